// Offscreen flow tests of the noise and emissions window: launcher, opening state, runs and
// their failures, the design-point table, the surface plot, the image export and the report
// and workbook actions.
#include "noise/noise_emissions_analyzer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWindow>

#include <unistd.h>

#include <cmath>
#include <memory>

#include "core/log.h"
#include "figures/figure.h"
#include "figures/widgets/figure_window.h"
#include "noise_fixtures.h"
#include "platform/widgets/dialogs.h"
#include "solvers/default_inputs.h"
#include "solvers/turbojet_engine_calculations.h"
#include "support/environment.h"
#include "support/screens.h"
#include "support/window_manager.h"
#include "support/writer_targets.h"

namespace orv {
namespace {

using noise_emissions_analyzer::NoiseEmissionsApp;

// One recorded message box. The parent is kept so that tests can check which window owns the box,
// besides its kind and wording.
struct Box {
  QWidget* parent;
  dialogs::MessageKind kind;
  std::string title, text;
};

// Answers the save dialog and records every box and request.
class Answers : public dialogs::Provider {
 public:
  // Installing the object in its own constructor means that a test only has to own one.
  // set_provider hands back the provider it replaces, which the destructor puts back, so a nested
  // or later provider setup finds what it had before.
  Answers() : previous_(dialogs::set_provider(this)) {}
  ~Answers() override { dialogs::set_provider(previous_); }
  void message(QWidget* parent, dialogs::MessageKind kind, const std::string& title,
               const std::string& text) override {
    boxes.push_back({parent, kind, title, text});
  }
  // A yes/no question is answered with no and leaves no trace in the records.
  bool ask_yes_no(QWidget*, const std::string&, const std::string&) override { return false; }
  // The reply stays in force until a test changes it: two clicks in a row get the same path.
  // Parent and request are stored at the same index, so save_parents[0] belongs to requests[0].
  std::optional<std::string> save_file(QWidget* parent, const dialogs::FileRequest& r) override {
    save_parents.push_back(parent);
    requests.push_back(r);
    return answer;
  }
  std::optional<std::string> open_file(QWidget*, const dialogs::FileRequest&) override {
    return std::nullopt;
  }
  std::vector<Box> boxes;
  std::vector<dialogs::FileRequest> requests;
  std::vector<QWidget*> save_parents;
  // Path returned by the save dialog. Empty, as it is at the start of each test, stands for a
  // cancelled dialog.
  std::optional<std::string> answer;

 private:
  dialogs::Provider* previous_;
};

// The turbojet window's default run with its inputs and tag, as the main window keeps it.
RecordPtr turbojet_run() {
  // The analysis runs once per process and every caller shares the same pointer. The launcher test
  // relies on this when it compares a window's results() with turbojet_run() by address.
  static const RecordPtr record = [] {
    const Record p = solver_defaults::turbojet();
    Record r = turbojet_engine_calculations::run_analysis(p, {});
    // The solver's result is completed here, before it becomes const: the inputs and the engine
    // tag are added by hand under the keys that the window's results carry.
    r.set("input_parameters", p);
    r.set("analyzer_type", "Turbojet");
    return std::make_shared<const Record>(std::move(r));
  }();
  return record;
}

// Contents of the text artists on the axes, in drawing order. The axes title is not among them: a
// drawn surface has a title and still gives an empty list, so a non-empty list means that a notice
// is shown.
std::vector<std::string> texts_of(const figures::Axes& ax) {
  std::vector<std::string> out;
  for (const auto* t : ax.artists_of<figures::Text>()) out.push_back(t->text);
  return out;
}

// The table's labels by grid row and column.
std::vector<std::vector<std::string>> table_texts(const NoiseEmissionsApp& w) {
  auto* grid = static_cast<QGridLayout*>(w.table_frame()->layout());
  // The grid may report more rows than are in use, because QGridLayout does not shrink its row
  // count when widgets are removed. The rows start out empty and grow as labels are found.
  std::vector<std::vector<std::string>> rows(grid->rowCount());
  for (int k = 0; k < grid->count(); ++k) {
    int r = 0, c = 0, rs = 0, cs = 0;
    grid->getItemPosition(k, &r, &c, &rs, &cs);
    auto* label = qobject_cast<QLabel*>(grid->itemAt(k)->widget());
    // Spacers and widgets other than labels are passed over. Their cell stays an empty string if a
    // label further right widens the row, and is absent otherwise.
    if (label == nullptr) continue;
    // Items come in the order they were added, not by column, so the row is widened to fit and
    // never cut: a label in column 1 followed by one in column 0 leaves the size at 2.
    rows[r].resize(std::max<std::size_t>(rows[r].size(), c + 1));
    rows[r][c] = label->text().toStdString();
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  // Trailing rows without labels have been dropped by now, so the result can be compared whole
  // with an expected table. An empty row between filled ones would remain and make that comparison
  // fail.
  return rows;
}

bool buttons_enabled(const NoiseEmissionsApp& w) {
  return w.pdf_button()->isEnabled() && w.excel_button()->isEnabled() &&
         w.save_plot_button()->isEnabled();
}
// Not the negation of buttons_enabled: if one button differs from the other two, both functions
// return false. Tests that must rule out such a mixed state check both.
bool buttons_disabled(const NoiseEmissionsApp& w) {
  return !w.pdf_button()->isEnabled() && !w.excel_button()->isEnabled() &&
         !w.save_plot_button()->isEnabled();
}

// Exact comparison of two grids in which NaN matches NaN. Plain == would report a difference
// between two untouched grids, since they hold nothing but NaN before the first run.
bool same_cells(const Array& a, const Array& b) {
  if (a.shape() != b.shape()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    const double x = a.data()[k], y = b.data()[k];
    // The shapes are equal at this point, so one index is valid for both arrays.
    if (!(x == y || (std::isnan(x) && std::isnan(y)))) return false;
  }
  return true;
}

// Chooses a plot as a user would. QComboBox emits activated for user actions but not for
// setCurrentText, so the signal is sent by hand; without it the selection would change and the
// plot would not be redrawn.
void pick(NoiseEmissionsApp& w, const char* entry) {
  w.plot_menu()->setCurrentText(entry);
  emit w.plot_menu()->activated(w.plot_menu()->currentIndex());
}

// Runs an external program and returns its output without surrounding white space, so that a
// result such as "svg" can be compared directly. Standard error is merged in, which puts a tool's
// own complaint into the failure message of the test.
std::string run_tool(const QString& program, const QStringList& args, int* exit_code) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  // Up to 20 s are allowed. A program that cannot be started or takes longer yields this text
  // instead of output, and exit_code is not written.
  if (!p.waitForFinished(20000)) return "did not finish";
  *exit_code = p.exitCode();
  return QString::fromUtf8(p.readAll()).trimmed().toStdString();
}

// Gives each test a fresh parent window and a fresh dialog provider. Members are destroyed in
// reverse order, so the provider goes before master_; windows made by the launcher are therefore
// deleted in TearDown, while the provider is still installed.
class NoiseWindow : public ::testing::Test {
 protected:
  void TearDown() override {
    // Windows opened by the launcher belong to no test variable. For other top-level widgets,
    // master_ among them, the cast gives null and delete does nothing. Windows from open() are
    // already gone, as the test body's locals end before TearDown.
    for (QWidget* w : QApplication::topLevelWidgets()) delete qobject_cast<NoiseEmissionsApp*>(w);
  }
  // The window is built directly, without the launcher, and is not shown. The caller owns it
  // although it has master_ as parent; Qt allows this because a child deleted first detaches
  // itself from its parent.
  std::unique_ptr<NoiseEmissionsApp> open(RecordPtr r) {
    return std::make_unique<NoiseEmissionsApp>(&master_, std::move(r));
  }
  QWidget master_;
  Answers answers_;
};

TEST_F(NoiseWindow, launcher_opens_a_window_only_on_results) {
  const std::string no_results =
      "No engine analysis results found. Please run an engine analysis first.";
  // A null pointer and a record without entries count alike as no results.
  for (const RecordPtr& r : {RecordPtr{}, std::make_shared<const Record>()}) {
    noise_emissions_analyzer::launch_noise_emissions_gui(&master_, r);
    ASSERT_EQ(answers_.boxes.size(), 1u);
    EXPECT_EQ(answers_.boxes[0].parent, &master_);
    EXPECT_EQ(answers_.boxes[0].kind, dialogs::MessageKind::Error);
    EXPECT_EQ(answers_.boxes[0].title, "Error");
    EXPECT_EQ(answers_.boxes[0].text, no_results);
    EXPECT_TRUE(master_.findChildren<NoiseEmissionsApp*>().empty());
    answers_.boxes.clear();
  }
  noise_emissions_analyzer::launch_noise_emissions_gui(&master_, turbojet_run());
  // Launching twice on the same results gives two independent windows; an open window is not
  // reused.
  noise_emissions_analyzer::launch_noise_emissions_gui(&master_, turbojet_run());
  const auto windows = master_.findChildren<NoiseEmissionsApp*>();
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_TRUE(answers_.boxes.empty());
  for (NoiseEmissionsApp* w : windows) {
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->isWindow());
    EXPECT_TRUE(w->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(w->results(), turbojet_run());  // the very record, not a copy
  }
  // A calculation in one window leaves the other's grids NaN.
  windows[0]->run_full_analysis();
  // One cell is enough to tell the states apart: the grid is NaN until a calculation fills it.
  EXPECT_TRUE(std::isfinite(windows[0]->grids().jet_noise_oaspl(0, 0)));
  EXPECT_TRUE(std::isnan(windows[1]->grids().jet_noise_oaspl(0, 0)));
  // A record holding nothing but input parameters is not empty, so it gets past the check for
  // missing results. The absent result keys then surface as a KeyError thrown to the caller, not
  // as a message box.
  EXPECT_THROW(noise_emissions_analyzer::launch_noise_emissions_gui(
                   &master_, std::make_shared<const Record>(
                                 test::marker_results("x", 6).record("input_parameters"))),
               KeyError);
}

TEST_F(NoiseWindow, opens_with_its_controls_placeholder_and_nan_grids) {
  Record untagged = test::marker_results("Turbofan", 9);
  // Without the tag the window has to fall back on "Unknown", which also decides the values in the
  // last check of this test.
  untagged.erase("analyzer_type");
  auto w = open(std::make_shared<const Record>(untagged));
  EXPECT_EQ(w->analyzer_type(), "Unknown");
  EXPECT_EQ(w->windowTitle().toStdString(), "Noise and Emissions Modeler");
  EXPECT_EQ(w->size(), QSize(1100, 750));
  EXPECT_EQ(w->parentWidget(), &master_);
  EXPECT_EQ(w->control_panel()->minimumWidth(), 280);
  EXPECT_EQ(w->control_panel()->maximumWidth(), 280);
  EXPECT_EQ(w->distance_var(), "150");
  EXPECT_EQ(w->plot_selection_var(), "Total Noise (OASPL)");
  ASSERT_EQ(w->plot_menu()->count(), 5);
  EXPECT_EQ(w->plot_menu()->itemText(3).toStdString(), "NOx Emissions Index");
  EXPECT_EQ(w->run_button()->text().toStdString(), "Calculate && Plot");  // shows one "&"
  EXPECT_TRUE(w->run_button()->isEnabled());
  EXPECT_TRUE(buttons_disabled(*w));
  EXPECT_EQ(w->save_plot_button()->text().toStdString(), "Save Current Plot");
  // Before a run the table consists of its heading alone; the value rows come with the first
  // calculation.
  EXPECT_EQ(table_texts(*w), (std::vector<std::vector<std::string>>{{"Results at Design Point"}}));
  EXPECT_EQ(texts_of(w->ax()), std::vector<std::string>{"Run calculation to generate plot."});
  EXPECT_EQ(w->figure().width_in, 5.0);
  EXPECT_EQ(w->figure().height_in, 4.0);
  EXPECT_EQ(w->figure().dpi, 100.0);
  const auto& g = w->grids();
  for (const Array* a : {&g.jet_noise_oaspl, &g.fan_noise_oaspl, &g.total_noise_oaspl, &g.ei_nox,
                         &g.nox_flow_rate}) {
    // The grids have their full shape from the start, so they can be read before any run and give
    // NaN instead of failing.
    EXPECT_EQ(a->shape(), (Shape{2, 4}));
    for (double v : a->data()) EXPECT_TRUE(std::isnan(v));
  }
  // A pick before any calculation shows the no-data notice and enables nothing.
  pick(*w, "Jet Noise (OASPL)");
  EXPECT_EQ(texts_of(w->ax()),
            std::vector<std::string>{"No valid data to plot for this selection."});
  EXPECT_TRUE(buttons_disabled(*w));
  // Unknown engine type: noise NaN, NOx 0.
  w->run_full_analysis();
  // The run completes although the noise levels are NaN. Total and jet levels print as "nan",
  // while the fan row reads "N/A", so the two wordings are not interchangeable.
  EXPECT_EQ(table_texts(*w),
            (std::vector<std::vector<std::string>>{{"Results at Design Point"},
                                                   {"Total Noise (dB):", "nan"},
                                                   {"Jet Noise (dB):", "nan"},
                                                   {"Fan Noise (dB):", "N/A"},
                                                   {"EI_NOx (g/kg fuel):", "0.000"},
                                                   {"NOx Flow (g/s):", "0.000"}}));
}

// Under a window manager the window opens with its frame within the screen: at its own size
// (1100 x 750) where that fits, else as tall as the screen allows, over the maximised main
// window as the launcher opens it.
TEST_F(NoiseWindow, under_a_window_manager_it_opens_within_the_screen) {
  // The test has two roles. Outside a window manager it starts itself again once for each screen
  // size and returns; inside one it goes on to the measurements below. The outer process skips if
  // a needed program is not installed.
  if (!test::under_window_manager()) {
    const QString missing = test::window_manager_missing();
    if (!missing.isEmpty()) GTEST_SKIP() << "not installed: " << missing.toStdString();
    for (const QSize& size : test::screen_sizes()) {
      SCOPED_TRACE(QString("%1x%2").arg(size.width()).arg(size.height()).toStdString());
      test::rerun_under_window_manager(size);
    }
    return;
  }
  master_.setWindowTitle("Orvalis");
  master_.showMaximized();
  noise_emissions_analyzer::launch_noise_emissions_gui(&master_, turbojet_run());
  const auto windows = master_.findChildren<NoiseEmissionsApp*>();
  ASSERT_EQ(windows.size(), 1u);
  NoiseEmissionsApp* w = windows[0];
  // Exposure alone is not enough: the window manager adds the frame on its own schedule, and until
  // then the margins are null and the checks would measure a bare window.
  ASSERT_TRUE(test::wait_until([w] {
    return w->windowHandle()->isExposed() && !w->windowHandle()->frameMargins().isNull();
  })) << "never framed";
  const QRect room = w->screen()->availableGeometry();
  const QString id = QString::number(w->winId());
  QRect client, frame;
  // Moves and resizes arrive asynchronously, so the geometry is polled until Qt and the X server
  // agree on the size and the frame fits. The rectangles live outside the lambda so that the last
  // measurement appears in the failure message.
  const bool on_screen = test::wait_until([&] {
    client = test::x_window_geometry(id);
    frame = client.marginsAdded(test::x_frame_extents(id));
    return client.size() == w->size() && room.contains(frame);
  });
  EXPECT_TRUE(on_screen) << "frame " << test::rect_text(frame) << " on " << test::rect_text(room);
  // With null extents the frame would equal the client area, and the fit checked above would say
  // nothing about the title bar.
  EXPECT_FALSE(test::x_frame_extents(id).isNull());
  // On a screen 768 px high, a window of 750 px leaves 18 px for its frame and anything the
  // desktop reserves. There the width is kept and the framed window takes the whole available
  // height; on the other sizes it keeps 1100 x 750.
  if (test::window_manager_screen() != "1366x768") {
    EXPECT_EQ(client.size(), QSize(1100, 750));
  } else {
    EXPECT_EQ(client.width(), 1100);
    EXPECT_EQ(frame.height(), room.height());
  }
}

TEST_F(NoiseWindow, runs_draw_the_chosen_surface_and_fill_the_table) {
  auto w = open(turbojet_run());
  w->run_full_analysis();
  // The streamed text is evaluated only when the assertion fails, that is when a box exists, so
  // boxes[0] is not read from an empty list.
  ASSERT_TRUE(answers_.boxes.empty()) << answers_.boxes[0].text;
  EXPECT_TRUE(buttons_enabled(*w));
  const auto rows = table_texts(*w);
  // One heading and five value rows, which is why the names below are compared from row 1 on.
  ASSERT_EQ(rows.size(), 6u);
  const std::vector<std::string> names = {"Total Noise (dB):", "Jet Noise (dB):", "Fan Noise (dB):",
                                          "EI_NOx (g/kg fuel):", "NOx Flow (g/s):"};
  for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(rows[k + 1][0], names[k]);
  EXPECT_EQ(rows[3][1], "N/A");
  EXPECT_EQ(rows[1][1], rows[2][1]);  // a turbojet's total is its jet level
  // std::stod accepts "nan" without an error, so the finiteness check is what rejects a level that
  // was not computed.
  EXPECT_TRUE(std::isfinite(std::stod(rows[2][1]))) << rows[2][1];

  struct Case {
    const char* entry;
    const char* z_label;
    std::string cmap;
  };
  const std::vector<Case> cases = {
      {"Total Noise (OASPL)", "Total Noise (OASPL dB)", "viridis"},
      {"Jet Noise (OASPL)", "Jet Noise (OASPL dB)", "plasma"},
      {"NOx Emissions Index", "EI_NOx (g/kg fuel)", "magma"},
      {"NOx Mass Flow Rate", "NOx Flow Rate (g/s)", "inferno"},
  };
  const Record& r = *turbojet_run();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    // Every case starts from a selection without data. The notice must replace the previous
    // surface, and the next pick must replace the notice, so a plot left over from an earlier case
    // cannot pass.
    pick(*w, "Fan Noise (OASPL)");  // all NaN for a turbojet
    EXPECT_EQ(texts_of(w->ax()),
              std::vector<std::string>{"No valid data to plot for this selection."});
    EXPECT_TRUE(w->ax().artists_of<figures::Surface3D>().empty());
    pick(*w, c.entry);
    const auto& ax = w->ax();
    // Exactly one surface: a second would mean that the earlier drawing was not cleared. The
    // assertion also guards the index on the following line.
    ASSERT_EQ(ax.artists_of<figures::Surface3D>().size(), 1u);
    const figures::Surface3D& s = *ax.artists_of<figures::Surface3D>()[0];
    EXPECT_TRUE(texts_of(ax).empty());
    // The title repeats the menu entry, whereas the z label has its own wording with the unit.
    EXPECT_EQ(ax.get_title(), c.entry);
    EXPECT_EQ(ax.xaxis.label, "Flight Mach");
    EXPECT_EQ(ax.yaxis.label, "Altitude (km)");
    EXPECT_EQ(ax.zaxis.label, c.z_label);
    EXPECT_EQ(s.cmap->name(), c.cmap);
    EXPECT_EQ(s.rstride, 1);
    EXPECT_EQ(s.cstride, 1);
    EXPECT_FALSE(s.antialiased);
    EXPECT_EQ(ax.elev, 20);
    EXPECT_EQ(ax.azim, -120);
    EXPECT_TRUE(w->figure().tight.has_value());
    EXPECT_TRUE(w->figure().colorbars().empty());
    // Mach unscaled along x, altitude in km along y.
    const Array& alt = r.array("Alt_vec");
    const Array& mach = r.array("Mach_vec");
    // The extent is ordered x first, x last, y first, y last, so the first two values are Mach
    // numbers and the last two are altitudes.
    EXPECT_DOUBLE_EQ(s.extent[0], mach(0));
    EXPECT_DOUBLE_EQ(s.extent[1], mach(mach.size() - 1));
    EXPECT_DOUBLE_EQ(s.extent[2], alt(0) / 1000.0);
    EXPECT_DOUBLE_EQ(s.extent[3], alt(alt.size() - 1) / 1000.0);
  }
  // A second run leaves exactly five value rows.
  w->run_full_analysis();
  EXPECT_EQ(table_texts(*w), rows);
}

TEST_F(NoiseWindow, refuses_bad_distances_and_keeps_the_last_complete_run) {
  auto w = open(turbojet_run());
  struct Case {
    const char* distance;
    std::string title, text_start;
  };
  // Two kinds of refusal. Text that parses as a number but is not positive and finite gets
  // "Invalid Input"; " inf " shows that surrounding blanks do not prevent parsing. Text that does
  // not parse, or a failure during the sweep, gets "Calculation Error". In the last case the
  // square would be 1e-340, below the smallest double of about 4.9e-324, and becomes 0.
  const std::vector<Case> refused = {
      {"0", "Invalid Input", "Observer distance must be a positive number."},
      {"-150", "Invalid Input", "Observer distance must be a positive number."},
      {"-inf", "Invalid Input", "Observer distance must be a positive number."},
      {"nan", "Invalid Input", "Observer distance must be a positive number."},
      {" inf ", "Invalid Input", "Observer distance must be a positive number."},
      {"Infinity", "Invalid Input", "Observer distance must be a positive number."},
      {"abc", "Calculation Error",
       "An error occurred during analysis: could not convert string to float: 'abc'"},
      {"", "Calculation Error", "An error occurred during analysis: "},
      // Spreading of a distance whose square underflows: the sweep fails at its first point.
      {"1e-170", "Calculation Error", "An error occurred during analysis: math domain error"},
  };
  // The first pass starts from a window that has not calculated, with NaN grids and disabled
  // buttons; the second from a complete run at 1000 m. A refusal must preserve either state.
  for (bool after_a_run : {false, true}) {
    if (after_a_run) {
      answers_.boxes.clear();
      w->distance_entry()->setText(" 1e3 ");
      w->run_full_analysis();
      ASSERT_TRUE(answers_.boxes.empty());
    }
    const noise_models::NoiseGrids before = w->grids();
    const auto table_before = table_texts(*w);
    for (const Case& c : refused) {
      SCOPED_TRACE(testing::Message() << "'" << c.distance << "' after a run: " << after_a_run);
      answers_.boxes.clear();
      w->distance_entry()->setText(c.distance);
      // A new capture for each case, so the log checked below holds the output of this run alone.
      log::Capture capture;
      w->run_full_analysis();
      ASSERT_EQ(answers_.boxes.size(), 1u);
      EXPECT_EQ(answers_.boxes[0].parent, w.get());
      EXPECT_EQ(answers_.boxes[0].kind, dialogs::MessageKind::Error);
      EXPECT_EQ(answers_.boxes[0].title, c.title);
      EXPECT_TRUE(answers_.boxes[0].text.starts_with(c.text_start)) << answers_.boxes[0].text;
      // A rejected number writes nothing to the error log, while an exception caught during the
      // analysis does. The comparison requires both directions.
      EXPECT_EQ(capture.err().empty(), c.title == "Invalid Input");
      EXPECT_TRUE(same_cells(w->grids().jet_noise_oaspl, before.jet_noise_oaspl));
      EXPECT_TRUE(same_cells(w->grids().ei_nox, before.ei_nox));
      EXPECT_EQ(table_texts(*w), table_before);
      // Both predicates are checked because a partly enabled set of buttons would make each of
      // them false.
      EXPECT_EQ(buttons_enabled(*w), after_a_run);
      EXPECT_EQ(buttons_disabled(*w), !after_a_run);
    }
  }
  // 1000 m is 16.48 dB below the default 150 m.
  const double far = w->grids().jet_noise_oaspl(0, 0);
  w->distance_entry()->setText("150");
  w->run_full_analysis();
  EXPECT_NEAR(w->grids().jet_noise_oaspl(0, 0) - far, 16.4781748, 1e-6);
}

TEST_F(NoiseWindow, saves_the_plot_as_images_that_other_readers_accept) {
  const QString python = QStandardPaths::findExecutable("python3");
  const QString xmllint = QStandardPaths::findExecutable("xmllint");
  // The external readers are required here: a machine without them fails the test instead of
  // skipping it.
  ASSERT_FALSE(python.isEmpty());
  ASSERT_FALSE(xmllint.isEmpty());
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  auto w = open(turbojet_run());
  w->run_full_analysis();

  // Cancel: nothing written, no box.
  answers_.answer.reset();
  w->save_plot_callback();
  ASSERT_EQ(answers_.requests.size(), 1u);
  EXPECT_EQ(answers_.requests[0].title, "Save Current Plot As");
  EXPECT_EQ(answers_.requests[0].filter,
            "PNG Image (*.png);;JPEG Image (*.jpg);;SVG Vector Image (*.svg)");
  EXPECT_EQ(answers_.requests[0].default_suffix, "png");
  // The save dialog is opened without a parent, unlike the message boxes below, which belong to
  // the window.
  EXPECT_EQ(answers_.save_parents[0], nullptr);
  EXPECT_TRUE(answers_.boxes.empty());

  const std::string png = dir.filePath("plot.png").toStdString();
  const std::string svg = dir.filePath("plot.svg").toStdString();
  const std::string jpg = dir.filePath("plot.jpg").toStdString();
  for (const std::string& path : {png, svg, jpg}) {
    SCOPED_TRACE(path);
    answers_.boxes.clear();
    answers_.answer = path;
    w->save_plot_callback();
    ASSERT_EQ(answers_.boxes.size(), 1u);
    EXPECT_EQ(answers_.boxes[0].parent, w.get());
    EXPECT_EQ(answers_.boxes[0].kind, dialogs::MessageKind::Information);
    EXPECT_EQ(answers_.boxes[0].title, "Success");
    EXPECT_EQ(answers_.boxes[0].text, "Plot saved successfully to:\n" + path);
  }
  // PNG: signature and header read by Python's standard library; 300 dpi, cropped.
  int code = -1;
  const std::string ihdr =
      run_tool(python,
               {"-c",
                "import struct,sys\n"
                "b=open(sys.argv[1],'rb').read()\n"
                "assert b[:8]==b'\\x89PNG\\r\\n\\x1a\\n' and b[12:16]==b'IHDR'\n"
                "w,h=struct.unpack('>II',b[16:24])\n"
                "print(w,h)",
                QString::fromStdString(png)},
               &code);
  ASSERT_EQ(code, 0) << ihdr;
  int width = 0, height = 0;
  ASSERT_EQ(std::sscanf(ihdr.c_str(), "%d %d", &width, &height), 2) << ihdr;
  // Cropping makes the exact size unknown, so it is bounded by the full figure at 300 dpi and half
  // of that. For a figure 5 in wide the range is 750 to 1500 px; an image at 100 dpi would have at
  // most 500 px and fail.
  const double w_px = w->figure().width_in * 300, h_px = w->figure().height_in * 300;
  EXPECT_GT(width, w_px / 2);
  EXPECT_LE(width, w_px);
  EXPECT_GT(height, h_px / 2);
  EXPECT_LE(height, h_px);
  // JPEG: start-of-image marker.
  QFile jpeg(QString::fromStdString(jpg));
  ASSERT_TRUE(jpeg.open(QIODevice::ReadOnly));
  // The first two bytes are the marker; the third, ff, begins the next one.
  EXPECT_EQ(jpeg.read(3).toHex().toStdString(), "ffd8ff");
  // SVG: well-formed XML with an svg root holding the title.
  const std::string root =
      run_tool(xmllint, {"--xpath", "local-name(/*)", QString::fromStdString(svg)}, &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(root, "svg");
  const std::string title =
      run_tool(xmllint,
               {"--xpath", "count(//*[local-name()='text' and contains(., 'Total Noise (OASPL)')])",
                QString::fromStdString(svg)},
               &code);
  EXPECT_EQ(code, 0);
  EXPECT_NE(title, "0");

  // Failures: the error box with the writer's message, never "Success".
  struct Failure {
    std::string path, message_start;
  };
  // A missing folder is tried for a raster and for a vector format, then a suffix that has no
  // writer.
  const std::vector<Failure> failures = {
      {dir.filePath("missing/plot.png").toStdString(), "Failed to save plot: "},
      {dir.filePath("missing/plot.svg").toStdString(), "Failed to save plot: "},
      {dir.filePath("plot.xyz").toStdString(),
       "Failed to save plot: Format 'xyz' is not supported"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.path);
    answers_.boxes.clear();
    answers_.answer = f.path;
    log::Capture capture;
    w->save_plot_callback();
    ASSERT_EQ(answers_.boxes.size(), 1u);
    EXPECT_EQ(answers_.boxes[0].title, "Error");
    EXPECT_EQ(answers_.boxes[0].kind, dialogs::MessageKind::Error);
    EXPECT_TRUE(answers_.boxes[0].text.starts_with(f.message_start)) << answers_.boxes[0].text;
    // The fixed prefix by itself is not enough; some cause has to follow it.
    EXPECT_GT(answers_.boxes[0].text.size(), std::string("Failed to save plot: ").size());
    EXPECT_FALSE(capture.err().empty());
    // A failed save must not leave a partial or empty file at the chosen path.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(f.path)));
  }
}

// A file that even root cannot open for appending: sysfs refuses the write by its mode.
std::string unwritable_file(const QTemporaryDir& dir) {
  // Root is not held back by permission bits, so a read-only file of our own would not refuse it.
  // Other users get such a file; root gets one from sysfs, or an empty string where that does not
  // exist, and the caller then passes over the check.
  if (::geteuid() != 0) {
    const QString path = dir.filePath("locked.pdf");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old");
    f.close();
    // The permission is withdrawn after the content is written and the file closed, as the file
    // could not be opened for writing afterwards.
    f.setPermissions(QFile::ReadOwner);
    return path.toStdString();
  }
  return QFile::exists("/sys/kernel/notes") ? "/sys/kernel/notes" : "";
}

TEST_F(NoiseWindow, report_and_workbook_actions) {
  auto w = open(turbojet_run());
  w->run_full_analysis();
  QTemporaryDir dir;
  const std::string probe_text =
      "\n\nPlease ensure the file is not open in another program and that you have permission "
      "to write to this location.";

  {
    SCOPED_TRACE("cancelled dialogs");
    log::Capture capture;
    answers_.answer = std::nullopt;
    w->pdf_button()->click();
    w->excel_button()->click();
    ASSERT_EQ(answers_.requests.size(), 2u);
    EXPECT_EQ(answers_.requests[0].title, "Save PDF Report");
    EXPECT_EQ(answers_.requests[0].filter, "PDF Documents (*.pdf)");
    EXPECT_EQ(answers_.requests[0].default_suffix, "pdf");
    EXPECT_EQ(answers_.requests[1].title, "Export Data to Excel");
    EXPECT_EQ(answers_.requests[1].filter, "Excel Files (*.xlsx)");
    EXPECT_EQ(answers_.requests[1].default_suffix, "xlsx");
    EXPECT_EQ(answers_.save_parents, (std::vector<QWidget*>{nullptr, nullptr}));
    EXPECT_TRUE(answers_.boxes.empty());
    // The start banner belongs to an accepted path; a cancelled dialog prints nothing.
    EXPECT_TRUE(capture.out().empty());
  }
  {
    SCOPED_TRACE("probe refused");
    const std::string locked = unwritable_file(dir);
    if (!locked.empty()) {
      answers_.boxes.clear();
      log::Capture capture;
      answers_.answer = locked;
      w->pdf_button()->click();
      ASSERT_EQ(answers_.boxes.size(), 1u);
      EXPECT_EQ(answers_.boxes[0].title, "Permission Error");
      EXPECT_EQ(answers_.boxes[0].parent, w.get());
      EXPECT_EQ(answers_.boxes[0].text,
                "Cannot write to the selected file:\n" + locked + probe_text);
      // The chosen path is tested for writing before the report begins, so the start banner must
      // not appear.
      EXPECT_TRUE(capture.out().empty());
    }
  }
  {
    SCOPED_TRACE("probe fails otherwise: the Error box");
    answers_.boxes.clear();
    log::Capture capture;
    // A folder cannot be opened as a file, whoever runs the test. This gives a failure other than
    // a refused permission and so leads to the general "Error" box.
    answers_.answer = dir.path().toStdString();  // a folder
    w->pdf_button()->click();
    ASSERT_EQ(answers_.boxes.size(), 1u);
    EXPECT_EQ(answers_.boxes[0].title, "Error");
    EXPECT_TRUE(answers_.boxes[0].text.starts_with("Failed to generate PDF report: "));
    EXPECT_TRUE(capture.out().empty());
  }
  {
    SCOPED_TRACE("report onto an existing file");
    answers_.boxes.clear();
    const QString path = dir.filePath("noise.pdf");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    log::Capture capture;
    answers_.answer = path.toStdString();
    // The entry is changed without a new run. The report must describe the distance that its
    // levels were computed for, so page 2 has to say 150 m and not 999 m.
    w->distance_entry()->setText("999");  // the levels are those of the run at 150 m
    w->pdf_button()->click();
    ASSERT_EQ(answers_.boxes.size(), 1u);
    EXPECT_EQ(answers_.boxes[0].title, "Success");
    EXPECT_EQ(answers_.boxes[0].text, "PDF Report saved successfully to:\n" + path.toStdString());
    EXPECT_TRUE(capture.out().starts_with("--- Starting PDF Report Generation ---\n\n"));
    // The console line carries the bare file name, the message box the full path.
    EXPECT_TRUE(capture.out().ends_with("--- PDF Report successfully saved to noise.pdf ---\n\n"));
    int code = -1;
    // pdfinfo must recognise the document, which it could not if the "old" content were still
    // there.
    EXPECT_NE(run_tool("pdfinfo", {path}, &code).find("Pages:"), std::string::npos);
    EXPECT_EQ(code, 0);
    // The report is already on disk, so resetting the entry does not affect the text extracted
    // next.
    w->distance_entry()->setText("150");
    const std::string overview = run_tool("pdftotext", {"-f", "2", "-l", "2", path, "-"}, &code);
    EXPECT_NE(overview.find("observer 150 m from"), std::string::npos) << overview;
  }
  {
    SCOPED_TRACE("workbook, then one that cannot be written");
    answers_.boxes.clear();
    log::Capture capture;
    const std::string path = dir.filePath("noise.xlsx").toStdString();
    answers_.answer = path;
    w->excel_button()->click();
    // The second export goes to a folder that does not exist. Both clicks share one capture, hence
    // the search for each banner anywhere in the output.
    answers_.answer = dir.filePath("gone/noise.xlsx").toStdString();
    w->excel_button()->click();
    ASSERT_EQ(answers_.boxes.size(), 2u);
    EXPECT_EQ(answers_.boxes[0].title, "Success");
    EXPECT_EQ(answers_.boxes[0].text, "Excel file saved successfully to:\n" + path);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(path)));
    EXPECT_EQ(answers_.boxes[1].title, "Error");
    EXPECT_TRUE(answers_.boxes[1].text.starts_with("Failed to export to Excel: "));
    EXPECT_NE(capture.out().find("--- Excel Export Complete ---\n\n"), std::string::npos);
    EXPECT_NE(capture.out().find("--- EXCEL EXPORT ERROR ---\n"), std::string::npos);
    EXPECT_FALSE(capture.err().empty());
  }
}

// A workbook whose sheet cannot be written whole (its temporary folder full, or a file-size
// limit that the zip passes and the sheet does not) is refused in the error box with the
// cause, and the earlier workbook stays as it was.
TEST_F(NoiseWindow, a_workbook_that_cannot_be_written_whole_is_refused_in_the_error_box) {
  auto w = open(turbojet_run());
  w->run_full_analysis();
  struct Case {
    const char* what;
    bool tmpfs;  // else a file-size limit
    std::string cause;
  };
  // The order matters: where mounting is not permitted, the second case skips the rest of the
  // test, and the file-size limit has been checked by then.
  const std::vector<Case> cases = {
      {"file-size limit", false, "File too large"},
      {"full temporary folder", true, "No space left on device in the temporary folder '{tmp}'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Temporary files and the workbook get separate folders, so leftovers can be looked for in
    // each.
    test::ScratchDir scratch;
    const std::string tmp = scratch.path() + "/tmp", out = scratch.path() + "/out";
    std::filesystem::create_directory(tmp);
    std::filesystem::create_directory(out);
    const std::string path = out + "/noise.xlsx";
    answers_.boxes.clear();
    answers_.answer = path;
    // This export runs without restrictions. It supplies both the file that must survive and the
    // size from which the limit is worked out.
    w->excel_button()->click();  // the earlier workbook
    ASSERT_EQ(answers_.boxes.size(), 1u);
    ASSERT_EQ(answers_.boxes[0].title, "Success");
    const std::string earlier = test::file_bytes(path);
    std::unique_ptr<test::SmallTmpfs> tmpfs;
    if (c.tmpfs) {
      // The small file system is mounted over the temporary folder and then filled, so writing the
      // sheet there runs out of space while the output folder still has room.
      tmpfs = std::make_unique<test::SmallTmpfs>(tmp);
      if (!tmpfs->mounted()) GTEST_SKIP() << "mounting is not permitted";
      tmpfs->fill("filler");
    }
    answers_.boxes.clear();
    {
      // The inner scope confines the changed environment and the limit to the one export; they end
      // before the checks read files.
      const test::ScopedEnv env("TMPDIR", tmp);
      // The sheet is about four times the zip.
      std::unique_ptr<test::FileSizeLimit> limit;
      // Twice the zip lies between the two sizes: with a zip of 10 kB the limit is 20 kB, which
      // the zip would pass and a sheet of about 40 kB does not. The failure therefore comes from
      // the sheet.
      if (!c.tmpfs) limit = std::make_unique<test::FileSizeLimit>(2 * earlier.size());
      w->excel_button()->click();
    }
    std::string cause = c.cause;
    // The folder's path is known only at run time, so the five characters of the placeholder are
    // replaced here.
    if (c.tmpfs) cause.replace(cause.find("{tmp}"), 5, tmp);
    ASSERT_EQ(answers_.boxes.size(), 1u);
    EXPECT_EQ(answers_.boxes[0].kind, dialogs::MessageKind::Error);
    EXPECT_EQ(answers_.boxes[0].title, "Error");
    EXPECT_EQ(answers_.boxes[0].text,
              "Failed to export to Excel: Cannot write '" + path + "': " + cause);
    // Compared inside EXPECT_TRUE so that a mismatch prints the short message and not the bytes of
    // two workbooks.
    EXPECT_TRUE(test::file_bytes(path) == earlier) << "the earlier workbook changed";
    // Neither folder may keep a partly written file: the output holds just the earlier workbook,
    // and the temporary folder just what the test put there.
    EXPECT_EQ(test::entries(out), std::set<std::string>{"noise.xlsx"});
    EXPECT_EQ(test::entries(tmp),
              c.tmpfs ? std::set<std::string>{"filler"} : std::set<std::string>{});
  }
}

}  // namespace
}  // namespace orv
