// Offscreen flow tests of the nozzle tool window: readout, figures and STL export outcomes.
#include "nozzle/nozzle_generator_window.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

#include "core/error.h"
#include "figures/render.h"
#include "figures/widgets/figure_window.h"
#include "nozzle/stl_file.h"
#include "nozzle/turbofan_nozzle_generator.h"
#include "nozzle/turbojet_ab_nozzle_generator.h"
#include "nozzle/turbojet_nozzle_generator.h"
#include "nozzle/turboprop_nozzle_generator.h"
#include "nozzle_fixtures.h"
#include "platform/widgets/dialogs.h"
#include "stl_reader.h"

namespace orv {
namespace {

using nozzle::NozzleGeneratorWindow;
using nozzle::NozzleVariant;

// Answers the save dialog and records what it was asked.
class SaveChooser : public dialogs::Provider {
 public:
  // Installs this object as the dialog provider and keeps the pointer that set_provider returns,
  // which the destructor hands back. Nested choosers must therefore be destroyed in reverse order
  // of creation, or a dead one could be reinstalled.
  SaveChooser() : previous_(dialogs::set_provider(this)) {}
  ~SaveChooser() override { dialogs::set_provider(previous_); }
  // Message boxes are dropped without a record, so a test that expects one cannot see it through
  // this class.
  void message(QWidget*, dialogs::MessageKind, const std::string&, const std::string&) override {}
  bool ask_yes_no(QWidget*, const std::string&, const std::string&) override { return false; }
  // Records the request before answering, so a test can inspect what was asked even when the
  // answer is a cancel.
  std::optional<std::string> save_file(QWidget*, const dialogs::FileRequest& r) override {
    requests.push_back(r);
    return answer;
  }
  std::optional<std::string> open_file(QWidget*, const dialogs::FileRequest&) override {
    return std::nullopt;
  }
  // Grows with each save dialog; tests that count requests clear it right before the action under
  // test.
  std::vector<dialogs::FileRequest> requests;
  // Stays in force until changed, so successive dialogs get the same path. An empty optional
  // stands for the user cancelling.
  std::optional<std::string> answer;

 private:
  dialogs::Provider* previous_;
};

// Shared ground for the window tests: a parent widget, the one open tool window, a log of console
// and status texts in order of arrival, and a chooser that stands in for the save dialog. A test
// opens a window with open(), acts on its widgets, then compares events_, the label, the figure
// registry or the chooser's requests.
class NozzleTool : public ::testing::Test {
 protected:
  // The registry outlives a single test, so figures left by an earlier one would upset the checks
  // on its size.
  void SetUp() override { figures::FigureRegistry::instance().close_all(); }
  void TearDown() override {
    // If the window has already been destroyed, as after on_close(), the QPointer is null and this
    // delete does nothing.
    delete tool_;
    figures::FigureRegistry::instance().close_all();
  }

  // Turns both callbacks into one ordered log: a console text becomes "C: text", a status text "S:
  // text [colour]", for example "S: No Data [orange]". The lambdas capture the fixture, so the
  // window must be gone before the fixture is.
  nozzle::NozzleHost host() {
    return {[this](const std::string& m) { events_.push_back("C: " + m); },
            [this](const std::string& m, const std::string& c) {
              events_.push_back("S: " + m + " [" + c + "]");
            }};
  }
  // Replaces the window of an earlier call. The log is cleared before opening, so events_
  // afterwards holds just what the opening itself reported. The record is moved into a shared
  // const copy; later changes to the caller's record do not reach the window. Returns null when
  // open_tool gives no window.
  NozzleGeneratorWindow* open(NozzleVariant v, Record r = test::nozzle_results()) {
    delete tool_;
    events_.clear();
    tool_ = nozzle::open_tool(std::move(v), &master_, host(),
                              std::make_shared<const Record>(std::move(r)));
    return tool_;
  }
  // Needs an open window: tool_ is dereferenced without a check.
  std::string label() const { return tool_->info_label()->text().toStdString(); }
  std::string label_style() const { return tool_->info_label()->styleSheet().toStdString(); }

  // Declared first and so destroyed last. It is the parent of the tool windows, which TearDown
  // deletes before it goes.
  QWidget master_;
  // Becomes null by itself when Qt destroys the window, which is how a test can observe that
  // closing really deleted it.
  QPointer<NozzleGeneratorWindow> tool_;
  std::vector<std::string> events_;
  // Installed for the whole life of the fixture, so a save request that goes through the provider
  // is answered here rather than by a real dialog.
  SaveChooser chooser_;
};

TEST_F(NozzleTool, opens_on_the_first_flight_point_with_its_variants_texts) {
  struct Case {
    NozzleVariant variant;
    QSize size;
    std::string title, readout;
  };
  // The inlet area differs by variant in the fixture record: 0.3 is Actual_Areas A5, 0.35 is Areas
  // A5, 0.45 is ratio 6 times the scaled A0 (0.5 × 0.9), and 0.4 is Areas A6. Throat and exit are
  // cell [0][0], 0.1 and 0.2. A radius is √(A/π), so 0.3 m² gives 0.309 m.
  const std::vector<Case> cases = {
      {turbojet_nozzle_generator::variant(),
       {450, 350},
       "Turbojet Nozzle Geometry Generator",
       "Inlet Area (A5): 0.3000 m²  |  Radius: 0.309 m\n"
       "Throat Area (At): 0.1000 m²  |  Radius: 0.178 m\n"
       "Exit Area (A6): 0.2000 m²   |  Radius: 0.252 m"},
      {turboprop_nozzle_generator::variant(),
       {450, 350},
       "Turboprop Core Nozzle Geometry",
       "Inlet Area (A5): 0.3500 m²  |  Radius: 0.334 m\n"
       "Throat Area (At): 0.1000 m²  |  Radius: 0.178 m\n"
       "Exit Area (A_exit): 0.2000 m²   |  Radius: 0.252 m"},
      {turbojet_ab_nozzle_generator::variant(),
       {450, 350},
       "AB Nozzle Geometry Generator",
       "Inlet Area (A6): 0.4500 m²  |  Radius: 0.378 m\n"
       "Req. Throat Area (A*): 0.1000 m²  |  Radius: 0.178 m\n"
       "Req. Exit Area (Ae): 0.2000 m²   |  Radius: 0.252 m"},
      {turbofan_nozzle_generator::variant(),
       {450, 400},
       "Nozzle Geometry Generator",
       "Selected Nozzle: Core\n"
       "Inlet Area (A_in): 0.4000 m²  |  Radius: 0.357 m\n"
       "Throat Area (A_t): 0.1000 m²  |  Radius: 0.178 m\n"
       "Exit Area (A_e): 0.2000 m²   |  Radius: 0.252 m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    NozzleGeneratorWindow* w = open(c.variant);
    ASSERT_NE(w, nullptr);
    // A successful opening is silent on both the console and the status line.
    EXPECT_TRUE(events_.empty());
    EXPECT_EQ(w->windowTitle().toStdString(), c.title);
    // Equal minimum and maximum sizes mean that the window cannot be resized.
    EXPECT_EQ(w->minimumSize(), c.size);
    EXPECT_EQ(w->maximumSize(), c.size);
    EXPECT_EQ(w->parentWidget(), &master_);
    EXPECT_TRUE(w->isVisible());
    ASSERT_EQ(w->alt_menu()->count(), 2);
    EXPECT_EQ(w->alt_menu()->itemText(1).toStdString(), "5000");
    ASSERT_EQ(w->mach_menu()->count(), 3);
    // Altitudes are shown without decimals and Mach numbers with two. These menu texts also go
    // into the default STL file name, so a change of format changes that name too.
    EXPECT_EQ(w->mach_menu()->currentText().toStdString(), "0.20");
    EXPECT_EQ(w->length_entry()->text().toStdString(), "3.0");
    EXPECT_EQ(label(), c.readout);
    EXPECT_EQ(label_style(), "");
    // Variants without a choice of nozzle have no core button at all, so the pointer is null
    // there.
    EXPECT_EQ(w->core_button() != nullptr, c.variant.nozzle_choice);
    // The readout is shown whole: each line unbroken, all lines within the label's height.
    w->layout()->activate();
    // The measurements below depend on the activate() above: it applies the pending layout,
    // without which the label might not yet have its final width and height.
    const QLabel* info = w->info_label();
    for (const QString& line : info->text().split('\n')) {
      EXPECT_LE(info->fontMetrics().horizontalAdvance(line), info->width()) << line.toStdString();
    }
    EXPECT_GE(info->height(), info->heightForWidth(info->width()));
  }
}

// The steps run on one window and build on each other. They visit core cells [0][1], [0][2],
// [1][2] and [1][0], then switch to bypass at [1][0], so moving or dropping a step changes the
// cell that the later ones read.
TEST_F(NozzleTool, readout_follows_the_selection) {
  Record r = test::nozzle_results();
  Array throat = r.array("A_core_throat_calc");
  // The square root of a negative area has no real value; the expected result is an error text in
  // red, not the orange text for missing data.
  throat(0, 1) = -0.1;  // a negative area
  // Zero is a valid area here: the readout shows it with radius 0.000 and no warning style.
  throat(0, 2) = 0.0;   // a zero area
  r.set("A_core_throat_calc", throat);
  Array exit = r.array("A_core_exit_calc");
  exit(0, 2) = 0.0;
  // Infinity has to count as missing data, just as NaN does in cell [1][2].
  exit(1, 0) = INFINITY;
  r.set("A_core_exit_calc", exit);
  NozzleGeneratorWindow* w = open(turbofan_nozzle_generator::variant(), r);

  struct Step {
    std::function<void()> act;
    std::string starts;
    std::string style;
  };
  // Each text is a prefix of the expected label, so lines left out at the end, such as the exit
  // area, go unchecked. The bypass step shows that the infinite core exit at [1][0] does not
  // affect the other nozzle. The last step shows that an unreadable length leaves the readout
  // alone, since it is made of areas.
  const std::vector<Step> steps = {
      {[&] { w->mach_menu()->setCurrentIndex(1); }, "Error updating data: math domain error",
       "color: red;"},
      {[&] { w->mach_menu()->setCurrentIndex(2); },
       "Selected Nozzle: Core\nInlet Area (A_in): 0.4000 m²  |  Radius: 0.357 m\n"
       "Throat Area (A_t): 0.0000 m²  |  Radius: 0.000 m",
       ""},
      {[&] { w->alt_menu()->setCurrentIndex(1); }, "N/A for selected flight condition.",
       "color: orange;"},  // [1][2]
      {[&] { w->mach_menu()->setCurrentIndex(0); }, "N/A for selected flight condition.",
       "color: orange;"},  // an infinite exit area
      {[&] { w->bypass_button()->click(); },
       "Selected Nozzle: Bypass\nInlet Area (A_in): 1.5000 m²  |  Radius: 0.691 m\n"
       "Throat Area (A_t): 0.5000 m²",
       ""},
      {[&] { w->length_entry()->setText("abc"); }, "Selected Nozzle: Bypass\n", ""},
  };
  for (std::size_t k = 0; k < steps.size(); ++k) {
    SCOPED_TRACE(k);
    steps[k].act();
    // rfind with position 0 can match at the start only, which makes this a "starts with" test.
    EXPECT_EQ(label().rfind(steps[k].starts, 0), 0u) << label();
    EXPECT_EQ(label_style(), steps[k].style);
  }
  // Readout problems appear in the label alone and leave console and status line untouched.
  EXPECT_TRUE(events_.empty());
}

// A nozzle whose coordinates overflow single precision takes the failure path before the
// dialog, like a non-finite length, and writes nothing. One whose coordinates fit, though the
// cross products of its edges would not, is written with unit normals.
TEST_F(NozzleTool, an_export_beyond_single_precision_fails_before_the_dialog) {
  struct Case {
    const char* what;
    double area_scale;
    std::string length;
    bool written;
  };
  // The largest float is about 3.4e38. With R_e = 0.252 m, the factor 2e39 gives a length of about
  // 5.0e38, too large. Areas scaled by 1e70 give R_e ≈ 2.5e34 and a length of about 7.6e34, which
  // fit, while products of two such edges do not. Scaling by 1e80 gives R_e ≈ 2.5e39, too large
  // again.
  const std::vector<Case> cases = {
      {"length factor 2e39", 1.0, "2e39", false},
      {"areas of 1e70 m2", 1e70, "3", true},
      {"areas of 1e80 m2", 1e80, "3", false},
  };
  const std::string msg = "The nozzle is too large for the single-precision coordinates of STL.";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Record r = test::nozzle_results();
    // Throat, exit and, below, the inlet are scaled by the same factor, so the proportions of the
    // nozzle stay as they were and its size alone changes.
    for (const char* key : {"A_throat_calc", "A_exit_calc"}) {
      Array a = r.array(key);
      for (double& v : a.data()) v *= c.area_scale;
      r.set(key, a);
    }
    Record actual;
    actual.set("A5", 0.3 * c.area_scale);
    r.set("Actual_Areas", actual);
    NozzleGeneratorWindow* w = open(turbojet_nozzle_generator::variant(), r);
    w->length_entry()->setText(QString::fromStdString(c.length));
    chooser_.requests.clear();
    const std::string path = dir.filePath("large.stl").toStdString();
    chooser_.answer = c.written ? path : "/nonexistent/never.stl";
    // Cleared after the length is set, so the three events counted below belong to the click.
    events_.clear();
    w->export_button()->click();
    ASSERT_EQ(events_.size(), 3u);
    EXPECT_EQ(events_[0], "C: --- Starting STL Export ---\n");
    if (c.written) {
      EXPECT_EQ(events_[1], "C: Nozzle geometry successfully exported to large.stl\n");
      EXPECT_EQ(events_[2], "S: Exported STL to large.stl [g]");
      const test::StlFile f = test::read_stl(path);
      // The surface has 49 × 199 quads of two triangles each: 9751 × 2 = 19502 facets.
      ASSERT_EQ(f.facets.size(), 19502u);
      for (const test::StlFacet& t : f.facets) {
        // The tolerance is just above the float epsilon of about 1.19e-7, as the stored normals
        // have single precision.
        ASSERT_NEAR(std::hypot(t.normal[0], t.normal[1], t.normal[2]), 1.0, 1.2e-7);
      }
      continue;
    }
    // This failure carries a trace after the message, hence the prefix check. A refused length
    // factor, by contrast, is reported as one sentence without a trace.
    EXPECT_EQ(events_[1].rfind("C: Error exporting STL file: " + msg + "\nTraceback", 0), 0u)
        << events_[1];
    EXPECT_EQ(events_[2], "S: Error exporting STL: " + msg + " [r]");
    EXPECT_TRUE(chooser_.requests.empty());
  }
}

// Every outcome of the three actions, with the console and status texts in order.
TEST_F(NozzleTool, action_outcomes) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The space in the name checks that the reported file name is neither cut nor quoted; the
  // messages name the file without its folder.
  const std::string saved = dir.filePath("my nozzle.stl").toStdString();
  struct Case {
    const char* what;
    int alt, mach;
    std::string length;
    std::optional<std::string> answer;
    std::vector<std::string> plot_2d, plot_3d, export_stl;  // event starts
    bool dialog;
  };
  const std::string no_data = "C: Cannot plot nozzle: data not available for this point.\n";
  const std::string start = "C: --- Starting STL Export ---\n";
  // The quoted text is the entry without surrounding blanks: " nan " is reported as "nan".
  const auto refused = [](const std::string& text) {
    return "Length / Exit Radius must be a positive number, not \"" + text + "\".";
  };
  // The first case fixes the order of the checks: at [1][2] there is no data, and that is reported
  // even though the length "abc" is unreadable as well. The dialog flag is true where both checks
  // pass, so cancelling and a failed write are the outcomes that still ask for a file. An empty
  // event list means that the action must say nothing.
  const std::vector<Case> cases = {
      {"no data, length unread",
       1,
       2,
       "abc",
       saved,
       {no_data},
       {no_data},
       {start, "C: Export failed: No valid nozzle data for this flight condition.\n",
        "S: Export failed: No data. [orange]"},
       false},
      {"length not a number",
       0,
       0,
       "abc",
       saved,
       {"C: " + refused("abc"), "S: " + refused("abc")},
       {"C: " + refused("abc"), "S: " + refused("abc")},
       {start, "C: " + refused("abc"), "S: " + refused("abc")},
       false},
      {"zero length",
       0,
       0,
       "0",
       saved,
       {"C: " + refused("0"), "S: " + refused("0")},
       {"C: " + refused("0"), "S: " + refused("0")},
       {start, "C: " + refused("0"), "S: " + refused("0")},
       false},
      {"length NaN",
       0,
       0,
       " nan ",
       saved,
       {"C: " + refused("nan"), "S: " + refused("nan")},
       {"C: " + refused("nan"), "S: " + refused("nan")},
       {start, "C: " + refused("nan"), "S: " + refused("nan")},
       false},
      {"cancelled",
       0,
       1,
       "3.0",
       std::nullopt,
       {},
       {},
       {start, "C: STL export cancelled by user.\n", "S: STL export cancelled. [b]"},
       true},
      {"saved",
       1,
       1,
       "2.5",
       saved,
       {},
       {},
       {start, "C: Nozzle geometry successfully exported to my nozzle.stl\n",
        "S: Exported STL to my nozzle.stl [g]"},
       true},
      {"negative length refused",
       0,
       0,
       "-1",
       saved,
       {"C: " + refused("-1"), "S: " + refused("-1")},
       {"C: " + refused("-1"), "S: " + refused("-1")},
       {start, "C: " + refused("-1"), "S: " + refused("-1")},
       false},
      {"folder missing",
       0,
       0,
       "3",
       dir.filePath("none/x.stl").toStdString(),
       {},
       {},
       {start, "C: Error exporting STL file: Cannot write '",
        "S: Error exporting STL: Cannot write '"},
       true},
  };
  // One window serves all the cases, so each also shows that the failure before it did no lasting
  // harm.
  NozzleGeneratorWindow* w = open(turbojet_nozzle_generator::variant());
  // Compares prefixes in order, then empties the log so that the next action is judged on its own
  // events.
  auto expect_events = [&](const std::vector<std::string>& starts) {
    ASSERT_EQ(events_.size(), starts.size());
    for (std::size_t k = 0; k < starts.size(); ++k) {
      EXPECT_EQ(events_[k].rfind(starts[k], 0), 0u) << events_[k];
    }
    events_.clear();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    w->alt_menu()->setCurrentIndex(c.alt);
    w->mach_menu()->setCurrentIndex(c.mach);
    w->length_entry()->setText(QString::fromStdString(c.length));
    chooser_.answer = c.answer;
    chooser_.requests.clear();
    // Removes the file of an earlier case, which would otherwise be taken for output of this one.
    QFile::remove(QString::fromStdString(saved));
    events_.clear();
    w->plot_2d_button()->click();
    expect_events(c.plot_2d);
    w->plot_3d_button()->click();
    expect_events(c.plot_3d);
    w->export_button()->click();
    expect_events(c.export_stl);
    ASSERT_EQ(chooser_.requests.size(), c.dialog ? 1u : 0u);
    if (c.dialog) {
      const dialogs::FileRequest& r = chooser_.requests[0];
      EXPECT_EQ(r.title, "Save Nozzle as STL");
      EXPECT_EQ(r.filter, "STL files (*.stl)");
      EXPECT_EQ(r.default_suffix, "stl");
      // Built from the current menu texts; the cancelled case at indices 0 and 1 gives
      // "turbojet_nozzle_0m_0.50M.stl".
      EXPECT_EQ(r.initial_name, "turbojet_nozzle_" + w->alt_menu()->currentText().toStdString() +
                                    "m_" + w->mach_menu()->currentText().toStdString() + "M.stl");
      EXPECT_TRUE(r.initial_dir.empty());
    }
    // The expectation hangs on the case's description: a case counts as written if its text
    // contains "saved", so take care when rewording one.
    const bool written = std::string(c.what).find("saved") != std::string::npos;
    // Read in the unwritten cases too, where the absent file has to come back with size 0.
    const test::StlFile f = test::read_stl(saved);
    // Binary STL takes an 80-byte header, a 4-byte count and 50 bytes per facet: 84 + 50 × 19502 =
    // 975184.
    EXPECT_EQ(f.size, written ? 975184u : 0u);
    if (written) {
      EXPECT_EQ(f.count, 19502u);
      // The exit plane of this point: x = L = length factor × R_e.
      const double R_e = nozzle_geometry::radius_of(c.alt == 1 ? 0.28 : 0.20);
      // For the saved case R_e = √(0.28/π) ≈ 0.2985 m, so the last facet's third vertex must lie
      // at x = 2.5 × 0.2985 ≈ 0.746 m.
      EXPECT_FLOAT_EQ(f.facets.back().v[2][0], float(std::stod(c.length) * R_e));
    }
  }
  EXPECT_EQ(w->alt_menu()->currentIndex(), 0);  // the window stays usable
}

// A length factor that is not a positive finite number, or one whose nozzle has no finite
// contour, is refused by each of the three actions with one plain sentence on the console and
// the status line: no trace, no figure, no dialog, no file.
TEST_F(NozzleTool, a_refused_length_factor_is_one_sentence_on_the_console_and_the_status_line) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string saved = dir.filePath("n.stl").toStdString();
  const auto positive = [](const std::string& t) {
    return "Length / Exit Radius must be a positive number, not \"" + t + "\".";
  };
  const auto too = [](const std::string& t, const std::string& what) {
    return "Length / Exit Radius \"" + t + "\" makes the nozzle too " + what + " to compute.";
  };
  struct Case {
    std::string typed, sentence;
  };
  // R_e is 0.252 m for both variants. At 1e155 the length is about 2.5e154 and still finite, but
  // its square, about 6.4e308, exceeds the largest double, 1.8e308. At 1e-160 the square is about
  // 6e-322, far below the normal range of a double. "-0" must fail like "0", and a decimal comma
  // is not read as a number.
  const std::vector<Case> cases = {
      {"-1", positive("-1")},
      {"0", positive("0")},
      {"-0", positive("-0")},
      {"nan", positive("nan")},
      {"inf", positive("inf")},
      {"-inf", positive("-inf")},
      {"abc", positive("abc")},
      {"", positive("")},
      {" 3,0 ", positive("3,0")},
      {"1e308", too("1e308", "long")},
      {"1e155", too("1e155", "long")},  // the squared length overflows
      {"1e-160", too("1e-160", "short")},
      {"1e-200", too("1e-200", "short")},
      {"4.9e-324", too("4.9e-324", "short")},
  };
  auto& registry = figures::FigureRegistry::instance();
  // One variant without a choice of nozzle and one with it, so that both kinds of window give the
  // same refusals.
  for (NozzleVariant v :
       {turbojet_nozzle_generator::variant(), turbofan_nozzle_generator::variant()}) {
    NozzleGeneratorWindow* w = open(v);
    // A writable path is on offer, so an export that slipped past the length check would leave a
    // file for the last check of the loop to find.
    chooser_.answer = saved;
    for (const Case& c : cases) {
      SCOPED_TRACE(v.window_title + ", length '" + c.typed + "'");
      w->length_entry()->setText(QString::fromStdString(c.typed));
      const std::vector<std::string> refusal = {"C: " + c.sentence + "\n",
                                                "S: " + c.sentence + " [r]"};
      events_.clear();
      w->plot_2d_button()->click();
      EXPECT_EQ(events_, refusal);
      events_.clear();
      w->plot_3d_button()->click();
      EXPECT_EQ(events_, refusal);
      events_.clear();
      w->export_button()->click();
      // The start line is printed before the length is checked, so a refused export has one event
      // more than a refused plot.
      std::vector<std::string> exported = {"C: --- Starting STL Export ---\n"};
      exported.insert(exported.end(), refusal.begin(), refusal.end());
      EXPECT_EQ(events_, exported);
      EXPECT_TRUE(chooser_.requests.empty());
      // SetUp empties the registry, so zero means that no refused plot has left a figure behind.
      EXPECT_EQ(registry.size(), 0u);
      EXPECT_FALSE(QFile::exists(QString::fromStdString(saved)));
    }
  }
}

// Lengths whose contour is finite, up to the largest, are drawn by both views; the export of
// a usual length writes the mesh of the geometry kernel for that length, byte for byte.
TEST_F(NozzleTool, lengths_with_a_finite_contour_are_drawn_and_exported_as_the_kernel_makes_them) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  auto& registry = figures::FigureRegistry::instance();
  NozzleGeneratorWindow* w = open(turbojet_nozzle_generator::variant());
  const nozzle_geometry::Areas a = w->get_areas();
  const double R_e = nozzle_geometry::radius_of(a.A_e);
  // The last two lie just inside the limits. For 4e154 the length is about 1.01e154 and its square
  // about 1.02e308, still finite; for 1e-150 the square is about 6e-302, still a normal double.
  // The blanks around 1e-150 must be ignored.
  for (const char* typed : {"3.0", "2.5", " 1e-150 ", "4e154"}) {
    SCOPED_TRACE(typed);
    w->length_entry()->setText(typed);
    events_.clear();
    w->plot_2d();
    w->plot_3d();
    // The streamed text is evaluated on failure alone, when the log has at least one entry;
    // front() is not called on an empty log.
    EXPECT_TRUE(events_.empty()) << events_.front();
    figures::FigureWindow* win2 = registry.find("Turbojet Nozzle 2D Profile");
    ASSERT_NE(win2, nullptr);
    ASSERT_NE(registry.find("Turbojet Nozzle 3D Surface"), nullptr);
    const auto lines = win2->figure().axes()[0]->artists_of<figures::Line2D>();
    ASSERT_FALSE(lines.empty());
    // Compared exactly: the last profile point has to be the very product of factor and exit
    // radius, with no rounding drift from stepping along the axis.
    EXPECT_EQ(lines[0]->x.back(), std::stod(typed) * R_e);
    // Drawing must also cope with axis ranges as extreme as 1e-151 and 1e154, which building the
    // figure alone would not show.
    figures::render_image(win2->figure());  // the picture is drawn
  }
  for (const char* typed : {"3.0", "2.5"}) {
    SCOPED_TRACE(typed);
    const std::string path = dir.filePath(QString("%1.stl").arg(typed)).toStdString();
    chooser_.answer = path;
    w->length_entry()->setText(typed);
    w->export_stl();
    // The expected file is made without the window: dimensions, profile, revolved surface, facets,
    // bytes. A match shows that the window adds no change of its own to the geometry.
    const nozzle_geometry::Dimensions d = nozzle_geometry::dimensions(a, std::stod(typed));
    const QByteArray expected =
        stl_file::bytes(nozzle_geometry::mesh_facets(nozzle_geometry::revolve(
                            nozzle_geometry::generate_nozzle_profile(d.R_in, d.R_t, d.R_e, d.L))),
                        std::string(80, ' '));
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray written = f.readAll();
    ASSERT_EQ(written.size(), expected.size());
    // The first 80 bytes are the free-text STL header, which the expected data merely fills with
    // blanks. The comparison therefore starts at the facet count.
    EXPECT_TRUE(written.mid(80) == expected.mid(80));
  }
}

TEST_F(NozzleTool, default_file_names_per_variant) {
  const std::vector<std::pair<NozzleVariant, std::string>> cases = {
      {turbojet_nozzle_generator::variant(), "turbojet_nozzle_5000m_0.80M.stl"},
      {turboprop_nozzle_generator::variant(), "turboprop_nozzle_5000m_0.80M.stl"},
      {turbojet_ab_nozzle_generator::variant(), "turbojet_ab_nozzle_5000m_0.80M.stl"},
      {turbofan_nozzle_generator::variant(), "bypass_nozzle_5000m_0.80M.stl"},
      {turbofan_nozzle_generator::variant(), "core_nozzle_0m_0.20M.stl"},
  };
  Record r = test::nozzle_results();
  // Cell [1][2] has no data in the standard fixture, which would end the export before the dialog.
  // These grids fill it so that 5000 m and Mach 0.80 can be exported; the bypass grids already
  // have values there.
  for (const char* k : {"A_throat_calc", "A_core_throat_calc", "A_exit_calc", "A_core_exit_calc"}) {
    r.set(k, test::grid({0.1, 0.1, 0.1, 0.1, 0.1, 0.2}));
  }
  for (const auto& [v, name] : cases) {
    SCOPED_TRACE(name);
    NozzleGeneratorWindow* w = open(v, r);
    // The expected name also steers the case: "core_" stays at the first flight point with the
    // core nozzle, the others move to [1][2] and choose bypass where that button exists.
    if (name.rfind("core_", 0) != 0) {
      w->alt_menu()->setCurrentIndex(1);
      w->mach_menu()->setCurrentIndex(2);
      if (w->bypass_button()) w->bypass_button()->click();
    }
    chooser_.requests.clear();
    // The dialog is cancelled, which is enough here: the proposed name is recorded and no file is
    // written.
    chooser_.answer.reset();
    w->export_stl();
    ASSERT_EQ(chooser_.requests.size(), 1u);
    EXPECT_EQ(chooser_.requests[0].initial_name, name);
  }
}

// Writes a figure as PNG into the build folder, for a look.
void keep_picture(const figures::Figure& fig, const std::string& name) {
  const QString folder = QCoreApplication::applicationDirPath() + "/nozzle_pictures";
  QDir().mkpath(folder);
  figures::save_figure(fig, (folder + "/" + QString::fromStdString(name)).toStdString());
}

TEST_F(NozzleTool, figures_of_both_views) {
  auto& registry = figures::FigureRegistry::instance();
  NozzleGeneratorWindow* w = open(turbofan_nozzle_generator::variant());
  w->plot_2d();
  w->plot_2d();  // replaces the figure
  w->plot_3d();
  EXPECT_TRUE(events_.empty());
  // Three plots but two figures, since the repeated 2D plot takes the place of the first.
  EXPECT_EQ(registry.size(), 2u);

  figures::FigureWindow* win2 = registry.find("Nozzle 2D Profile (Core)");
  ASSERT_NE(win2, nullptr);
  const figures::Figure& fig2 = win2->figure();
  // The dark style belongs to this figure alone; the process-wide style and the 3D figure below
  // must keep the default one.
  EXPECT_EQ(fig2.style.name, "dark_background");
  EXPECT_EQ(fig2.facecolor.r + fig2.facecolor.g + fig2.facecolor.b, 0.0);
  EXPECT_EQ(figures::current_style().name, "default");  // no process-wide change
  ASSERT_EQ(fig2.axes().size(), 1u);
  auto* ax = dynamic_cast<figures::Axes2D*>(fig2.axes()[0]);
  ASSERT_NE(ax, nullptr);
  EXPECT_EQ(ax->get_title(), "Core Nozzle 2D Profile");
  EXPECT_EQ(ax->xaxis.label, "Axial Distance (m)");
  EXPECT_EQ(ax->yaxis.label, "Radius (m)");
  EXPECT_TRUE(ax->equal_aspect);
  EXPECT_TRUE(ax->grid_x && ax->grid_y);
  EXPECT_EQ(ax->grid_linestyle, ":");
  const auto lines = ax->artists_of<figures::Line2D>();
  // Upper wall, its mirror image and a thin dashed line across the whole width of the axes, in
  // that order; the checks below rely on it.
  ASSERT_EQ(lines.size(), 3u);
  const figures::Rgba cyan = figures::to_rgba("c");
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(lines[k]->color.to_qcolor(), cyan.to_qcolor());
    ASSERT_EQ(lines[k]->x.size(), 200u);
  }
  for (std::size_t k = 0; k < 200; ++k) EXPECT_EQ(lines[1]->y[k], -lines[0]->y[k]);
  EXPECT_NEAR(lines[0]->x.back(), 3.0 * nozzle_geometry::radius_of(0.2), 1e-15);
  EXPECT_TRUE(lines[2]->spans_axes_x);
  EXPECT_EQ(lines[2]->linestyle, "--");
  EXPECT_EQ(lines[2]->linewidth, 0.5);
  keep_picture(fig2, "nozzle_2d.png");

  figures::FigureWindow* win3 = registry.find("Nozzle 3D Surface (Core)");
  ASSERT_NE(win3, nullptr);
  const figures::Figure& fig3 = win3->figure();
  EXPECT_EQ(fig3.style.name, "default");
  auto* ax3 = dynamic_cast<figures::Axes3D*>(fig3.axes()[0]);
  ASSERT_NE(ax3, nullptr);
  EXPECT_EQ(ax3->get_title(), "Core Nozzle 3D Surface");
  EXPECT_EQ(ax3->xaxis.label, "Axial (m)");
  EXPECT_EQ(ax3->zaxis.label, "Z (m)");
  const auto surfaces = ax3->artists_of<figures::Surface3D>();
  ASSERT_EQ(surfaces.size(), 1u);
  // 50 × 200 surface points leave 49 × 199 quads between them; 200 is also the number of profile
  // points in the 2D view.
  EXPECT_EQ(surfaces[0]->quads.size(), 49u * 199u);
  const auto [x0, x1] = ax3->get_xlim();
  const auto [y0, y1] = ax3->get_ylim();
  const auto [z0, z1] = ax3->get_zlim();
  // All three axes span the same length, so the round nozzle is not drawn squashed.
  EXPECT_NEAR(x1 - x0, y1 - y0, 1e-12);
  EXPECT_NEAR(x1 - x0, z1 - z0, 1e-12);
  EXPECT_NEAR((y0 + y1) / 2, 0.0, 1e-3);
  keep_picture(fig3, "nozzle_3d.png");

  // Bypass figures beside the core ones; closing with "Bypass" selected closes only those.
  w->bypass_button()->click();
  w->plot_2d();
  w->plot_3d();
  EXPECT_EQ(registry.size(), 4u);
  EXPECT_NE(registry.find("Nozzle 2D Profile (Bypass)"), nullptr);
  w->on_close();
  // The window's deletion is deferred, and no event loop runs in the test, so the pending deletes
  // are carried out by hand. After this w dangles, and tool_ is the one to ask.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(tool_.isNull());
  // Four figures less the two of the selected bypass nozzle.
  EXPECT_EQ(registry.size(), 2u);
  EXPECT_NE(registry.find("Nozzle 2D Profile (Core)"), nullptr);
  EXPECT_NE(registry.find("Nozzle 3D Surface (Core)"), nullptr);
}

TEST_F(NozzleTool, results_without_a_flight_point_open_nothing) {
  for (const char* key : {"Alt_vec", "Mach_vec"}) {
    SCOPED_TRACE(key);
    Record r = test::nozzle_results();
    r.set(key, Array({0}, 0.0));
    // Counted before opening, so that a half-built window left under the parent would show as an
    // extra child.
    const std::size_t children = master_.children().size();
    EXPECT_EQ(open(turbojet_nozzle_generator::variant(), r), nullptr);
    EXPECT_EQ(events_, (std::vector<std::string>{"S: No Data [orange]",
                                                 "C: Nozzle generation failed: No Data\n"}));
    EXPECT_EQ(master_.children().size(), children);
  }
  // Unlike the empty vectors above, this record lacks the keys altogether. That is not reported as
  // "No Data" but reaches the caller as a KeyError.
  Record failed;
  failed.set("error", "boom");
  EXPECT_THROW(open(turbojet_ab_nozzle_generator::variant(), failed), KeyError);
}

}  // namespace
}  // namespace orv
