// Tavrune as a user runs it: the real start-up with the real modules, the EULA agreed, each
// engine run with its defaults, the last result exported, reported, flown as a mission and
// estimated for noise, and the program closed from its main window.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/text.h"
#include "export/export_test_support.h"
#include "mission/mission_analysis.h"
#include "noise/noise_emissions_analyzer.h"
#include "pdf/pdf_readers.h"
#include "platform/workers.h"
#include "shell/engine_selector_gui2.h"
#include "shell/eula.h"
#include "shell/progress_dialog.h"
#include "shell/shell_resources.h"
#include "solvers/engine_layout.h"
#include "support/environment.h"
#include "windows/window_test_support.h"

namespace orv {
namespace {

using engine_selector_gui2::EngineSelectorApp;
using engine_selector_gui2::StartupOptions;
using mission_analysis::MissionAnalysisApp;
using noise_emissions_analyzer::NoiseEmissionsApp;
using windows::AnalysisWindowBase;

// A solver run or a report that has not ended within this time has failed (each takes about a
// second, also in the sanitizer build).
constexpr int kStepLimitMs = 60000;

// The shown top-level windows of type W.
template <class W>
std::vector<W*> open_windows() {
  // A closed window stays among the top-level widgets until it is deleted, so hidden ones are left
  // out. The dynamic_cast accepts derived classes too: asked for AnalysisWindowBase, this finds
  // the windows of the different engines alike.
  std::vector<W*> found;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* typed = dynamic_cast<W*>(w); typed && w->isVisible()) found.push_back(typed);
  }
  return found;
}

// The one shown window of type W, or nullptr (with a failure) when there are none or several.
template <class W>
W* the_open_window(const char* what) {
  const std::vector<W*> found = open_windows<W>();
  if (found.size() == 1) return found.front();
  // ADD_FAILURE records the failure without ending the test, so the caller has to assert on the
  // pointer before it uses it.
  ADD_FAILURE() << found.size() << " windows open of " << what;
  return nullptr;
}

// The shown button inside `root` that reads `text`, enabled or not.
QPushButton* button_with_text(const QWidget* root, const QString& text) {
  // Compares the text as the button stores it, so a caller writes && where the user sees one
  // ampersand. isVisible() also requires the parents to be shown. A disabled button is returned as
  // well, and click() on it does nothing.
  for (QPushButton* b : root->findChildren<QPushButton*>()) {
    if (b->text() == text && b->isVisible()) return b;
  }
  return nullptr;
}

// Text for the failure message of the closing check. That check counts hidden widgets too, so a
// window listed here without the "(shown)" mark is hidden but still alive.
std::string names_of_windows_left() {
  std::string names;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    names += "\n  " + std::string(w->metaObject()->className()) + " '" +
             w->windowTitle().toStdString() + "'" + (w->isVisible() ? " (shown)" : "");
  }
  return names;
}

// One finite value is enough, because grid points without a solution hold NaN. An empty array
// gives false.
bool any_finite(const Array& a) {
  for (double v : a.data()) {
    if (std::isfinite(v)) return true;
  }
  return false;
}

// Index of `value` in `axis` to the precision a workbook keeps, or nothing.
std::optional<std::size_t> index_in(const Array& axis, double value) {
  // The tolerance is relative above 1 and absolute below it: 1e-9 for an altitude of 1000 m, 1e-12
  // for a Mach number of 0.5. A NaN matches no axis value.
  for (std::size_t k = 0; k < axis.size(); ++k) {
    if (std::abs(axis(k) - value) <= 1e-12 * std::max(1.0, std::abs(value))) return k;
  }
  return std::nullopt;
}

// Ties a button to the engine type that must come back from its run, so a button wired to the
// wrong window is noticed.
struct EngineButton {
  const char* text;      // as the main window shows it
  std::string_view tag;  // the results' engine type
};

// The order is the run order. The turboprop comes last, so its result is the one that the export,
// the report, the mission and the noise steps work on; changing the order changes what those steps
// cover.
const EngineButton kEngines[] = {
    {"TURBOFAN ANALYSIS", engine_layout::kTurbofan.type_tag},
    {"TURBOJET ANALYSIS", engine_layout::kTurbojet.type_tag},
    {"TURBOJET (AB) ANALYSIS", engine_layout::kTurbojetAb.type_tag},
    {"TURBOPROP ANALYSIS", engine_layout::kTurboprop.type_tag},
};

// The test body starts the program and the walk does the checks from inside its event loop. They
// share the recorded boxes, the opened documents and the two walk flags, which the body reads
// after the program has ended.
class WholeProgram : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so the program is not started without
    // its temporary folders.
    ASSERT_TRUE(data_home_.isValid() && out_.isValid());
    shell_resources::set_base_folder(ORV_PROGRAM_DIR);
  }
  // The base folder is held outside the fixture and would otherwise carry over into later tests of
  // the same process.
  void TearDown() override { shell_resources::set_base_folder(""); }

  std::string out_path(const char* name) const { return out_.filePath(name).toStdString(); }

  // A count and not a yes or no, because titles repeat: each engine run adds another "Analysis
  // Complete". A caller compares counts from before and after its action.
  std::size_t boxes_titled(const std::string& title) const {
    std::size_t n = 0;
    for (const auto& box : dialogs_.shown) n += box.title == title;
    return n;
  }

  // Every box so far is an information box (no warning, no error).
  void expect_no_warning_or_error() const {
    // Goes through the boxes from the start of the test, so a warning raised between two calls is
    // still found at the next one.
    for (const auto& box : dialogs_.shown) {
      EXPECT_EQ(box.kind, dialogs::MessageKind::Information) << box.title << ": " << box.text;
    }
  }

  // The walk, on the event loop once the main window is ready. Each step stops the walk at
  // its first fatal failure.
  void walk(EngineSelectorApp* main) {
    // Set before the first step, so the test body can tell a walk that failed from one that never
    // began.
    walked_ = true;
    // The steps capture this by reference: each engine run stores its window here and the export
    // step reads it only when its turn comes. The steps therefore must not outlive this function.
    AnalysisWindowBase* last = nullptr;
    std::vector<std::pair<std::string, std::function<void()>>> steps = {
        {"the main window after start-up", [&] { check_main_window_at_start(main); }}};
    for (const EngineButton& engine : kEngines) {
      // The captured engine refers to the element of kEngines itself, so it stays valid after the
      // loop has moved on.
      steps.emplace_back(std::string("run of ") + engine.text,
                         [&] { run_engine(main, engine, last); });
    }
    // From here on the steps need a result. The export works on the window of the last run, the
    // later ones on the result the main window holds.
    steps.emplace_back("Export Results to Excel of the last run", [&] { export_workbook(last); });
    steps.emplace_back("Generate PDF Report of the main window", [&] { generate_report(main); });
    steps.emplace_back("mission analysis on the last result", [&] { open_mission(main); });
    steps.emplace_back("noise and emissions on the last result", [&] { open_noise(main); });
    steps.emplace_back("the user manual from \"?\"", [&] { open_manual(main); });
    for (const auto& [name, step] : steps) {
      SCOPED_TRACE("step: " + name);
      // A missing key or cell throws; it must end the walk here, not the event loop.
      try {
        step();
      } catch (const std::exception& e) {
        // This failure is not a fatal one, so HasFatalFailure() would not stop the walk; the
        // return does.
        ADD_FAILURE() << "threw " << e.what();
        return;
      }
      // An ASSERT inside a step returns from that helper only, so the walk has to ask here whether
      // to go on.
      if (HasFatalFailure()) return;
    }
    // Reached when no step threw or failed fatally; failed EXPECTs do not prevent it. The test
    // body looks for the hand-over lines only when this is set.
    walk_finished_ = true;
  }

  // The state before any run. The three buttons must be disabled here, or finding them enabled
  // after the first engine run would prove nothing.
  void check_main_window_at_start(EngineSelectorApp* main) {
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(main->ui_ready());
    EXPECT_FALSE(main->last_results());
    for (QPushButton* b : {main->pdf_report_button(), main->mission_analysis_button(),
                           main->noise_emissions_button()}) {
      ASSERT_NE(b, nullptr);
      EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
    }
    EXPECT_TRUE(dialogs_.shown.empty());
  }

  // Opens the engine's window from its button, runs it with the defaults and checks the
  // hand-over; `window` is the window opened.
  void run_engine(EngineSelectorApp* main, const EngineButton& engine,
                  AnalysisWindowBase*& window) {
    const std::string tag(engine.tag);
    QPushButton* engine_button = button_with_text(main, engine.text);
    ASSERT_NE(engine_button, nullptr) << "no button " << engine.text << " in the main window";
    // The analysis windows already open are noted first, so the new one is found by difference and
    // not by its place in the list.
    std::set<AnalysisWindowBase*> before;
    for (AnalysisWindowBase* w : open_windows<AnalysisWindowBase>()) before.insert(w);
    engine_button->click();
    // This is the walk's own variable and still names the previous engine's window. Cleared, it
    // cannot pass for the new one when the button opens nothing.
    window = nullptr;
    for (AnalysisWindowBase* w : open_windows<AnalysisWindowBase>()) {
      if (before.count(w)) continue;
      EXPECT_EQ(window, nullptr) << "the button opened more than one window";
      window = w;
    }
    ASSERT_NE(window, nullptr) << "the button opened no analysis window";
    EXPECT_EQ(window->variant().analyzer_type, tag);

    QPushButton* run = button_with_text(window, "Run Analysis");
    ASSERT_NE(run, nullptr) << "no Run Analysis button";
    // Earlier runs have left boxes with the same title, so only a higher count shows that this run
    // has ended. For the second engine the count has to go from 1 to 2.
    const std::size_t complete_before = boxes_titled("Analysis Complete");
    run->click();
    // Waits for both signs of the end, the new box and the engine type in the main window, so the
    // checks below do not read a result that is half handed over.
    ASSERT_TRUE(test::wait_until(
        [&] {
          return main->last_analyzer_type() == tag &&
                 boxes_titled("Analysis Complete") > complete_before;
        },
        kStepLimitMs))
        << "no result handed over; window status: " << test::status(window) << "\nconsole:\n"
        << test::console(window);

    // Green, or the afterburner's warning colour when it had to widen its areas.
    EXPECT_EQ(test::status(window).rfind("Analysis complete.", 0), 0u) << test::status(window);
    // Asks for the absence of red rather than for green, because two colours are acceptable here.
    // The rfind calls with position 0 can match at the very start only, which makes them prefix
    // tests.
    EXPECT_EQ(test::status_style(window).find(window->status_colour("r")), std::string::npos);
    EXPECT_FALSE(test::console(window).empty());
    EXPECT_EQ(dialogs_.shown.back().text.rfind(tag + " analysis is complete.", 0), 0u)
        << dialogs_.shown.back().text;

    // The main window holds the very record the window holds.
    const RecordPtr& received = main->last_results();
    ASSERT_TRUE(received);
    // Compares addresses, not contents: a copy with equal values would fail.
    EXPECT_EQ(received.get(), window->results().get());
    EXPECT_EQ(received->text("analyzer_type"), tag);
    const Record& inputs = received->record("input_parameters");
    // Equal sizes together with the lookup of each window key below mean that the record has no
    // input too many and none too few.
    EXPECT_EQ(inputs.size(), window->params().size());
    for (const auto& [key, entry] : window->params()) {
      SCOPED_TRACE(key);
      // An entry that does not parse becomes NaN, which equals nothing, so it fails here instead
      // of passing unnoticed.
      EXPECT_EQ(inputs.number(key), text::parse_float(entry->text().toStdString()).value_or(NAN));
    }
    EXPECT_TRUE(any_finite(received->array("F_total")));

    for (QPushButton* b : {main->pdf_report_button(), main->mission_analysis_button(),
                           main->noise_emissions_button()}) {
      EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();
    }
    expect_no_warning_or_error();
  }

  // Presses the enabled button `text` of `root`, with the save chooser answering `path`.
  void press_saving_to(const QWidget* root, const QString& text, const std::string& path) {
    // The ASSERTs leave this helper only. A caller has to check HasFatalFailure() before it looks
    // for the file.
    ASSERT_NE(root, nullptr);
    QPushButton* b = button_with_text(root, text);
    ASSERT_NE(b, nullptr) << "no button " << text.toStdString();
    ASSERT_TRUE(b->isEnabled()) << text.toStdString();
    // Set before the click, because the chooser is answered while the click is being handled.
    dialogs_.file_answer = path;
    b->click();
  }

  // Compares the saved workbook with the window's results in both directions: each summary row
  // must lead back to a grid point with the same thrust, and each point with a finite thrust must
  // have a row.
  void export_workbook(AnalysisWindowBase* window) {
    const std::string path = out_path("last_run.xlsx");
    press_saving_to(window, "Export Results to Excel", path);
    if (HasFatalFailure()) return;
    // The workbook is written on a worker; the window reports the outcome when it ends.
    ASSERT_TRUE(test::wait_until([&] { return !window->exporting(); }, 60000))
        << test::status(window);
    ASSERT_TRUE(QFile::exists(QString::fromStdString(path))) << test::status(window);
    EXPECT_NE(test::status_style(window).find(window->status_colour("g")), std::string::npos)
        << test::status(window);

    const Record& results = *window->results();
    const Array& alt = results.array("Alt_vec");
    const Array& mach = results.array("Mach_vec");
    const Array& thrust = results.array("F_total");
    const test::Json book = test::openpyxl_dump(path);
    const test::Json& rows = test::sheet(book, "Performance Summary")["rows"];
    ASSERT_GT(rows.size(), 1u);
    // Columns are found by title since their places differ by engine: the total thrust is the
    // third column for a turbojet and the fifth for a turboprop.
    std::size_t alt_col = 0, mach_col = 0, thrust_col = 0;
    const std::pair<const char*, std::size_t*> columns[] = {
        {"Altitude (m)", &alt_col}, {"Flight Mach", &mach_col}, {"Total Thrust (N)", &thrust_col}};
    for (const auto& [title, at] : columns) {
      const auto& header = rows[0];
      const auto found = std::find(header.begin(), header.end(), title);
      ASSERT_NE(found, header.end()) << "no column " << title;
      *at = static_cast<std::size_t>(found - header.begin());
    }

    std::set<std::pair<std::size_t, std::size_t>> points;
    for (std::size_t r = 1; r < rows.size(); ++r) {
      // Rows are counted from 1 in a spreadsheet, so index 1, the first row under the titles, is
      // reported as row 2.
      SCOPED_TRACE("summary row " + std::to_string(r + 1));
      ASSERT_TRUE(rows[r][alt_col].is_number() && rows[r][mach_col].is_number()) << rows[r].dump();
      const auto i = index_in(alt, rows[r][alt_col].get<double>());
      const auto j = index_in(mach, rows[r][mach_col].get<double>());
      ASSERT_TRUE(i && j) << rows[r].dump();
      points.insert({*i, *j});
      const double f = thrust(*i, *j);
      const test::Json& cell = rows[r][thrust_col];
      // A row can be there without a thrust when another value of the point kept it, for instance
      // the shaft power of a turboprop. The cell must then hold the placeholder and not a number.
      if (std::isfinite(f)) {
        ASSERT_TRUE(cell.is_number()) << cell.dump();
        // The tolerance follows the size of the value: 1e-8 N for a thrust of 10000 N.
        EXPECT_NEAR(cell.get<double>(), f, 1e-12 * std::abs(f));
      } else {
        EXPECT_EQ(cell, "N/A");
      }
    }
    // Every point with a thrust has its row.
    for (std::size_t i = 0; i < alt.size(); ++i) {
      for (std::size_t j = 0; j < mach.size(); ++j) {
        if (std::isfinite(thrust(i, j))) {
          EXPECT_TRUE(points.count({i, j})) << i << ", " << j;
        }
      }
    }
  }

  void generate_report(EngineSelectorApp* main) {
    const std::string path = out_path("report.pdf");
    press_saving_to(main, "Generate PDF Report", path);
    if (HasFatalFailure()) return;
    // Looked for right after the click, before the event loop gets another turn, so the dialog has
    // to be up by the time the click returns.
    EXPECT_EQ(open_windows<progress_dialog::ProgressDialog>().size(), 1u)
        << "no progress dialog while the report is written";
    const bool ended = test::wait_until(
        [&] {
          // Either outcome ends the wait, so a failed report is told at once with its message
          // instead of running into the time limit. The progress dialog has to be gone as well.
          return boxes_titled("Success") + boxes_titled("PDF Generation Error") > 0 &&
                 open_windows<progress_dialog::ProgressDialog>().empty();
        },
        kStepLimitMs);
    ASSERT_TRUE(ended) << "the report job did not end";
    ASSERT_EQ(boxes_titled("Success"), 1u) << dialogs_.shown.back().text;
    EXPECT_EQ(dialogs_.shown.back().text, "PDF report saved to:\n" + path);

    const int pages = test::pdf_page_count(path);
    EXPECT_GT(pages, 1);
    const std::string text = test::pdf_text(path);
    const std::string type = main->last_results()->text("analyzer_type");
    // The page label is built from the counted pages, so the total printed in the report must
    // agree with the file: "Page 1/4" for four pages.
    const std::vector<std::string> lines = {"Orvalis - Performance Report",
                                            type + " Performance Report", "Input Parameters",
                                            "Page 1/" + std::to_string(pages)};
    for (const std::string& line : lines) {
      EXPECT_NE(text.find(line), std::string::npos) << line;
    }
  }

  void open_mission(EngineSelectorApp* main) {
    // With none open beforehand, the one window found after the click is the one this click
    // opened.
    ASSERT_TRUE(open_windows<MissionAnalysisApp>().empty());
    main->mission_analysis_button()->click();
    MissionAnalysisApp* mission = the_open_window<MissionAnalysisApp>("the mission analysis");
    ASSERT_NE(mission, nullptr);
    const RecordPtr& results = main->last_results();
    EXPECT_EQ(mission->engine_results().get(), results.get());
    EXPECT_FALSE(mission->mission_segments().empty());
    EXPECT_EQ(mission->tree_rows().size(), mission->mission_segments().size());
    EXPECT_NE(button_with_text(mission, "Run Mission Simulation"), nullptr);

    // The engine's thrust table is the one of the result: at each solved grid point it gives
    // the result's thrust.
    const Array& alt = results->array("Alt_vec");
    const Array& mach = results->array("Mach_vec");
    const Array& thrust = results->array("F_total");
    // Counts the comparisons, because the loop skips unsolved points and would pass without
    // comparing anything if all of them were skipped.
    int checked = 0;
    for (std::size_t i = 0; i < alt.size(); ++i) {
      for (std::size_t j = 0; j < mach.size(); ++j) {
        if (!std::isfinite(thrust(i, j))) continue;
        // The tolerance is relative, 2e-5 N for a thrust of 20000 N, and leaves room for the
        // rounding of the interpolation.
        EXPECT_NEAR(mission->thrust_interp()(alt(i), mach(j)), thrust(i, j),
                    1e-9 * std::abs(thrust(i, j)))
            << i << ", " << j;
        ++checked;
      }
    }
    EXPECT_GT(checked, 0);
    expect_no_warning_or_error();
  }

  void open_noise(EngineSelectorApp* main) {
    ASSERT_TRUE(open_windows<NoiseEmissionsApp>().empty());
    main->noise_emissions_button()->click();
    NoiseEmissionsApp* noise = the_open_window<NoiseEmissionsApp>("noise and emissions");
    ASSERT_NE(noise, nullptr);
    EXPECT_EQ(noise->results().get(), main->last_results().get());
    EXPECT_EQ(noise->analyzer_type(), *main->last_analyzer_type());

    // Qt shows the doubled ampersand as a single one, while text() returns it doubled.
    QPushButton* calculate = button_with_text(noise, "Calculate && Plot");
    ASSERT_NE(calculate, nullptr);
    calculate->click();
    expect_no_warning_or_error();
    // Read straight after the click without a wait, so the calculation has to be complete when the
    // click returns.
    EXPECT_TRUE(any_finite(noise->grids().total_noise_oaspl));
    for (QPushButton* b : {noise->pdf_button(), noise->excel_button(), noise->save_plot_button()}) {
      EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();
    }

    // The design-point table as the user reads it: name and value on each row.
    auto* table = qobject_cast<QGridLayout*>(noise->table_frame()->layout());
    ASSERT_NE(table, nullptr);
    std::vector<std::pair<std::string, std::string>> shown;
    // Row 0 is not compared. rowCount() can include rows without cells, for which itemAtPosition()
    // gives nullptr, so these are passed over.
    for (int row = 1; row < table->rowCount(); ++row) {
      QLayoutItem* name_item = table->itemAtPosition(row, 0);
      QLayoutItem* value_item = table->itemAtPosition(row, 1);
      if (!name_item || !value_item) continue;
      auto* name = qobject_cast<QLabel*>(name_item->widget());
      auto* value = qobject_cast<QLabel*>(value_item->widget());
      ASSERT_TRUE(name && value) << "row " << row << " holds no text";
      shown.emplace_back(name->text().toStdString(), value->text().toStdString());
    }
    const std::vector<std::string> names = {
        "Total Noise (dB):", "Jet Noise (dB):", "Fan Noise (dB):", "EI_NOx (g/kg fuel):",
        "NOx Flow (g/s):"};
    ASSERT_EQ(shown.size(), names.size());
    for (std::size_t k = 0; k < names.size(); ++k) {
      SCOPED_TRACE(names[k]);
      EXPECT_EQ(shown[k].first, names[k]);
      // A turboprop has no fan: its fan row alone has no number.
      const bool fan_row = names[k] == "Fan Noise (dB):";
      // With the turboprop as the last engine of the walk, this branch is the one taken for the
      // fan row.
      if (fan_row && noise->analyzer_type() == engine_layout::kTurboprop.type_tag) {
        EXPECT_EQ(shown[k].second, "N/A");
      } else {
        const std::optional<double> v = text::parse_float(shown[k].second);
        EXPECT_TRUE(v && std::isfinite(*v)) << shown[k].second;
      }
    }
  }

  // "?" hands the program folder's manual to the desktop's viewer, without a box.
  void open_manual(EngineSelectorApp* main) {
    const std::size_t boxes = dialogs_.shown.size();
    ASSERT_NE(main->help_button(), nullptr);
    main->help_button()->click();
    EXPECT_EQ(dialogs_.shown.size(), boxes) << "a box came up";
    const std::string manual =
        QFileInfo(ORV_PROGRAM_DIR "/UserManual.pdf").canonicalFilePath().toStdString();
    // Compares the whole list, so the manual must have been opened exactly once and no other
    // document before it. The path has to be the canonical one, without links or "..".
    ASSERT_EQ(opened_documents_, std::vector<std::string>{manual});
    EXPECT_NE(test::pdf_text(manual, 1, 1).find("Orvalis User Manual"), std::string::npos);
  }

  QTemporaryDir data_home_;
  QTemporaryDir out_;
  // Declared after data_home_ because its initialiser reads that folder's path. Members are
  // destroyed in reverse order, so the folder also outlives this one.
  test::ScopedEnv xdg_data_home_{"XDG_DATA_HOME", data_home_.path().toStdString()};
  test::RecordingDialogs dialogs_;
  std::vector<std::string> opened_documents_;
  bool walked_ = false;
  bool walk_finished_ = false;
};

TEST_F(WholeProgram, a_user_runs_every_module_from_the_main_window_and_closes_it) {
  // Stands before the start of the program so that the lines printed during start-up are caught
  // too.
  log::Capture printed;
  StartupOptions options;
  options.services = engine_selector_gui2::default_services();
  // The desktop's PDF viewer stands outside the test.
  options.services.open_document = [this](const std::string& path) {
    opened_documents_.push_back(path);
    return true;
  };
  options.splash_duration_ms = 50;
  options.media_splash_duration_ms = 80;
  options.display_scaling_delay_ms = 20;
  // Captured by reference in callbacks that run inside run(), which returns before this variable
  // goes out of scope.
  bool agreed = false;
  options.on_eula_dialog = [&agreed](eula::EulaDialog* dialog) {
    QPointer<eula::EulaDialog> d(dialog);
    // The zero timer puts the click off until this callback has returned and an event loop is
    // running. With the dialog as its context, the timer is dropped if the dialog is destroyed
    // first.
    QTimer::singleShot(0, dialog, [d, &agreed] {
      SCOPED_TRACE("step: the EULA dialog");
      QPushButton* agree = button_with_text(d, "I Agree");
      EXPECT_NE(agree, nullptr) << "no I Agree button";
      if (!agree) {
        // Without an answer the dialog would stay open and run() would not return; closing it lets
        // the test end with the failure above.
        d->close();
        return;
      }
      agree->click();
      agreed = true;
    });
  };
  options.on_main_window_ready = [this](EngineSelectorApp* main) {
    // Becomes null when the window is deleted, which can happen before the timer fires or within
    // the nested event loops of the walk. Hence the second check before closing.
    QPointer<EngineSelectorApp> m(main);
    // Off the main window's own timer: the walk runs nested event loops.
    QTimer::singleShot(0, qApp, [this, m] {
      if (m) walk(m);
      SCOPED_TRACE("step: closing the main window");
      if (m) {
        // Closing is tried after a failed walk as well, because the program runs until its main
        // window is closed.
        EXPECT_TRUE(m->close());
      }
    });
  };

  const int status = engine_selector_gui2::run({"Tavrune"}, options);
  // The order matters: workers are joined first, then the deletions still queued when the event
  // loop ended are carried out. Without that, windows waiting for deleteLater() would be counted
  // as left over below.
  workers::join_all();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(agreed);
  EXPECT_TRUE(walked_) << "the main window never became ready; printed:\n" << printed.out();
  EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty())
      << "windows left:" << names_of_windows_left();
  EXPECT_EQ(workers::running(), 0u);

  // The agreement is recorded in the user's own data folder, as the dialog showed it.
  QFile record(QDir(data_home_.path()).filePath("Nembrik/Orvalis/EULA_agreed.txt"));
  QFile shown(QDir(ORV_PROGRAM_DIR).filePath(eula::EULA_FILENAME));
  ASSERT_TRUE(record.open(QIODevice::ReadOnly)) << record.fileName().toStdString();
  ASSERT_TRUE(shown.open(QIODevice::ReadOnly));
  // Neither file is opened in text mode, so this compares them byte for byte.
  EXPECT_EQ(record.readAll(), shown.readAll());

  const std::string out = printed.out();
  EXPECT_NE(out.find("Closing application..."), std::string::npos);
  // Each hand-over, once every step was walked.
  if (!walk_finished_) return;
  // A walk that stopped early has failed already, and the engines it did not reach would only add
  // further failures here.
  for (const EngineButton& engine : kEngines) {
    EXPECT_NE(out.find("Received results from " + std::string(engine.tag) + " analyzer."),
              std::string::npos)
        << engine.tag;
  }
}

}  // namespace
}  // namespace orv
