// Offscreen tests of the turbofan analysis window: its table, texts and rules on the base.
#include "windows/turbofan_analyzer2.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <set>

#include "core/log.h"
#include "figures/widgets/figure_window.h"
#include "nozzle/nozzle_generator_window.h"
#include "platform/workers.h"
#include "window_test_support.h"
#include "windows/engine_diagram.h"

namespace orv::windows {
namespace {

using orv::test::any_result_button_enabled;
using orv::test::console;
using orv::test::pump;
using orv::test::run_to_end;
using orv::test::status;
using orv::test::status_style;
using orv::test::wait_until;

// The 31 inputs in form order: default text and the number it stands for.
struct Input {
  const char* key;
  const char* text;
  double value;
};
const std::vector<Input> kInputs = {
    {"BPR", "10", 10},
    {"FPR", "1.3", 1.3},
    {"OPR", "35", 35},
    {"T4_set", "1850", 1850},
    {"eta_diff", "0.95", 0.95},
    {"eta_fan_p", "0.9", 0.9},
    {"eta_comp_p", "0.85", 0.85},
    {"eta_comb", "0.98", 0.98},
    {"pi_comb", "0.96", 0.96},
    {"eta_turb_p", "0.88", 0.88},
    {"eta_nozz", "0.98", 0.98},
    {"mach_start", "0.3", 0.3},
    {"mach_step", "0.05", 0.05},
    {"mach_end", "0.85", 0.85},
    {"alt_start", "0", 0},
    {"alt_step", "500", 500},
    {"alt_end", "12000", 12000},
    {"target_thrust_des", "80000", 80000},
    {"alt_des", "0", 0},
    {"mach_des", "0.8", 0.8},
    {"area_ratio_A1A0", "1.2", 1.2},
    {"area_ratio_A2A0", "1.0", 1.0},
    {"area_ratio_A4A0", "0.5", 0.5},
    {"area_ratio_A5A0", "0.5", 0.5},
    {"area_ratio_A6A0", "0.7", 0.7},
    {"tolerance", "1e-6", 1e-6},
    {"max_iter", "50", 50},
    {"turbine_tol", "0.1", 0.1},
    {"max_iter_turb", "100", 100},
    {"R", "287", 287},
    {"LHV", "43e6", 43e6},
};

class TurbofanWindowTest : public orv::test::MasterWindowTest {
 protected:
  // A window on the turbofan cycle solver, or on `solver` when one is given.
  TurbofanAnalysisApp* open_window(Solver solver = {}) {
    return new TurbofanAnalysisApp(
        master_,
        [this](const RecordPtr& r, const std::string& type) {
          ++calls_;
          handed_over_ = r;
          type_ = type;
          on_ui_thread_ = QThread::currentThread() == QCoreApplication::instance()->thread();
        },
        std::move(solver));
  }

  int calls_ = 0;
  RecordPtr handed_over_;
  std::string type_;
  bool on_ui_thread_ = false;
};

// The result actions with this window's texts: what each says without results.
struct Action {
  std::function<void(TurbofanAnalysisApp*)> act;
  std::string name;
  std::string status;
  std::string console;
};
const std::vector<Action> kActions = {
    {[](TurbofanAnalysisApp* w) { w->show_plots_callback(); }, "Show Plots",
     "No analysis results available to plot.",
     "--- Launching Plots in Detached Process ---\nNo analysis results available to plot.\n"},
    {[](TurbofanAnalysisApp* w) { w->generate_nozzle_callback(); }, "Generate Nozzle",
     "Run an analysis before generating a nozzle.",
     "Nozzle generation failed: No analysis results available.\n"},
    {[](TurbofanAnalysisApp* w) { w->export_to_excel(); }, "Export Results to Excel",
     "No results available to export.", "Export Error: No results data found.\n"},
};

TEST_F(TurbofanWindowTest, default_run_is_solved_and_handed_over_once) {
  auto* w = open_window();
  EXPECT_EQ(w->windowTitle().toStdString(), "Turbofan Engine Analysis Setup");
  ASSERT_EQ(w->params().size(), kInputs.size());
  for (std::size_t i = 0; i < kInputs.size(); ++i) {
    SCOPED_TRACE(kInputs[i].key);
    EXPECT_EQ(w->params()[i].first, kInputs[i].key);
    EXPECT_EQ(w->params()[i].second->text().toStdString(), kInputs[i].text);
  }
  EXPECT_EQ(console(w),
            "GUI Initialized. Console output will appear here.\n"
            "Station Numbers: 0:Amb, 1:FanIn, (2:FanMid), 3:BypNozEx, 4:CompIn, 5:CompEx, "
            "6:TurbIn, 7:TurbEx, 8:CoreNozEx\n");
  for (const Action& a : kActions) {
    SCOPED_TRACE(a.name);
    w->console_output()->clear();
    a.act(w);
    EXPECT_EQ(status(w), a.status);
    EXPECT_EQ(status_style(w), "color: orange;");
    EXPECT_EQ(console(w), a.console);
  }
  EXPECT_TRUE(dialogs_.shown.empty());

  run_to_end(w);
  EXPECT_EQ(calls_, 1);
  EXPECT_EQ(type_, "Turbofan");
  EXPECT_TRUE(on_ui_thread_);
  ASSERT_TRUE(handed_over_);
  EXPECT_EQ(handed_over_.get(), w->results().get());
  const Record& r = *handed_over_;
  EXPECT_EQ(r.text("analyzer_type"), "Turbofan");
  EXPECT_EQ(r.array("Alt_vec").size(), 25u);   // 0 to 12000 m in 500 m steps
  EXPECT_EQ(r.array("Mach_vec").size(), 12u);  // 0.3 to 0.85 in 0.05 steps
  const Record& inputs = r.record("input_parameters");
  ASSERT_EQ(inputs.size(), kInputs.size());
  std::size_t i = 0;
  for (const auto& [key, value] : inputs) {
    SCOPED_TRACE(kInputs[i].key);
    EXPECT_EQ(std::get<std::string>(key), kInputs[i].key);
    EXPECT_EQ(std::get<double>(value), kInputs[i].value);
    ++i;
  }
  EXPECT_EQ(status(w), "Analysis complete. Click \"Show Plots\" or \"Export Results\".");
  EXPECT_EQ(status_style(w), "color: green;");
  const std::string text = console(w);
  EXPECT_EQ(text.rfind("--- Starting Analysis (Threaded) ---\n"
                       "--- Starting Turbofan Analysis with GUI Parameters ---\n",
                       0),
            0u)
      << text;
  const std::string done = "--- Analysis Complete ---\n";
  ASSERT_GE(text.size(), done.size());
  EXPECT_EQ(text.substr(text.size() - done.size()), done);
  EXPECT_TRUE(w->show_plots_button()->isEnabled());
  EXPECT_TRUE(w->generate_nozzle_button()->isEnabled());
  EXPECT_TRUE(w->export_button()->isEnabled());

  // With results the nozzle tool opens; Show Plots and the export have tests of their own
  // (show_plots_test.cpp, export_action_test.cpp).
  for (const Action& a : kActions) {
    if (a.name != "Generate Nozzle") continue;
    dialogs_.shown.clear();
    a.act(w);
    EXPECT_TRUE(dialogs_.shown.empty());
    EXPECT_NE(w->nozzle_window(), nullptr);
  }
  EXPECT_EQ(calls_, 1);
}

TEST_F(TurbofanWindowTest, first_bad_field_is_reported_with_its_text_as_typed) {
  struct Case {
    std::string key;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"BPR", " 1,3 "}, {"FPR", ""}, {"OPR", "0x10"}, {"T4_set", "1850 K"}, {"LHV", "43e"},
  };
  auto solver_calls = std::make_shared<std::atomic<int>>(0);
  const Solver counting = [solver_calls](const Record&, const ConsoleWriter&, std::stop_token) {
    ++*solver_calls;
    return Record();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " = '" + c.text + "'");
    auto* w = open_window(counting);
    w->entry(c.key)->setText(QString::fromStdString(c.text));
    if (c.key != "LHV") w->entry("LHV")->setText("also bad");  // later in the form: not read
    w->run_button()->click();
    pump(20);
    const std::string message =
        "Invalid input for " + c.key + ": \"" + c.text + "\". Must be a number.";
    EXPECT_EQ(console(w), "--- Starting Analysis (Threaded) ---\nInput Error: " + message + "\n");
    EXPECT_EQ(status(w), message);
    EXPECT_EQ(status_style(w), "color: red;");
    EXPECT_TRUE(w->run_button()->isEnabled());
    EXPECT_FALSE(any_result_button_enabled(w));
    EXPECT_EQ(w->progress_popup(), nullptr);
    w->close();
  }
  workers::join_all();
  EXPECT_EQ(solver_calls->load(), 0);
  EXPECT_EQ(calls_, 0);
}

TEST_F(TurbofanWindowTest, a_failed_run_keeps_the_earlier_results) {
  auto* w = open_window();
  run_to_end(w);
  const RecordPtr first = w->results();
  ASSERT_FALSE(first->empty());

  // A field that does not parse: nothing runs, the record stays, its buttons stay off.
  w->entry("BPR")->setText("ten");
  w->run_button()->click();
  pump(20);
  EXPECT_EQ(w->results().get(), first.get());
  EXPECT_FALSE(any_result_button_enabled(w));

  // The solver refuses: the error is shown with its kind, and the record stays.
  w->entry("BPR")->setText("10");
  w->entry("mach_des")->setText("-0.5");
  std::string out;
  {
    log::Capture captured;
    run_to_end(w);
    out = captured.out();
  }
  const std::string full = "Error (ValueError): Design Mach (-0.5) cannot be negative.";
  EXPECT_NE(out.find("Thread Error: Design Mach (-0.5) cannot be negative.\n"), std::string::npos)
      << out;
  EXPECT_EQ(status(w), full);
  EXPECT_EQ(status_style(w), "color: red;");
  const std::string text = console(w);
  const std::string block = "\n--- ERROR ---\n" + full + "\n";
  ASSERT_GE(text.size(), block.size());
  EXPECT_EQ(text.substr(text.size() - block.size()), block) << text;
  EXPECT_EQ(w->results().get(), first.get());
  EXPECT_EQ(first->text("analyzer_type"), "Turbofan");
  EXPECT_FALSE(any_result_button_enabled(w));
  EXPECT_EQ(calls_, 1);

  // The kept record still backs the result actions.
  w->generate_nozzle_callback();
  EXPECT_TRUE(dialogs_.shown.empty());
  EXPECT_NE(w->nozzle_window(), nullptr);
}

TEST_F(TurbofanWindowTest, run_start_and_close_close_only_the_figures_of_the_own_nozzle_tool) {
  auto& registry = figures::FigureRegistry::instance();
  registry.close_all();
  auto* a = open_window();
  QPointer<TurbofanAnalysisApp> b = open_window();
  run_to_end(a);
  run_to_end(b);
  const auto tool_of = [](TurbofanAnalysisApp* w) {
    w->generate_nozzle_callback();
    return qobject_cast<nozzle::NozzleGeneratorWindow*>(w->nozzle_window());
  };
  nozzle::NozzleGeneratorWindow* tool_a = tool_of(a);
  nozzle::NozzleGeneratorWindow* tool_b = tool_of(b);
  ASSERT_TRUE(tool_a && tool_b);
  const auto plot_both = [](nozzle::NozzleGeneratorWindow* tool) {
    tool->plot_2d();
    tool->plot_3d();
  };
  plot_both(tool_a);  // core nozzle
  tool_b->bypass_button()->click();
  plot_both(tool_b);                          // bypass nozzle: figures of other titles
  registry.figure("Mission Profile").show();  // another tool's figure
  const auto open_titles = [&] {
    std::set<std::string> t;
    for (const auto* win : registry.windows()) t.insert(win->figure().window_title);
    return t;
  };
  const std::set<std::string> a_figures = {"Nozzle 2D Profile (Core)", "Nozzle 3D Surface (Core)"};
  const std::set<std::string> b_figures = {"Nozzle 2D Profile (Bypass)",
                                           "Nozzle 3D Surface (Bypass)"};
  std::set<std::string> all = {"Mission Profile"};
  all.insert(a_figures.begin(), a_figures.end());
  all.insert(b_figures.begin(), b_figures.end());
  ASSERT_EQ(open_titles(), all);

  a->run_button()->click();  // a's run closes a's figures only
  std::set<std::string> rest = {"Mission Profile"};
  rest.insert(b_figures.begin(), b_figures.end());
  EXPECT_EQ(open_titles(), rest);
  ASSERT_TRUE(wait_until([&] { return a->run_button()->isEnabled(); }, 60000));

  b->close();  // b's close closes b's figures only
  EXPECT_EQ(open_titles(), std::set<std::string>{"Mission Profile"});
  registry.close_all();
}

TEST(TurbofanDiagram, fits_the_diagram_to_its_area_and_the_screen) {
  const bool cap_height = turbofan_variant().diagram_settings.cap_height;
  struct Case {
    const char* what;
    int container_w, container_h, screen_w, screen_h, gif_w, gif_h;
    int render_w, render_h, min_delay_ms;
  };
  const std::vector<Case> cases = {
      {"width limit", 1500, 800, 1920, 1080, 1000, 500, 1200, 600, 30},
      {"enlarged", 800, 600, 1920, 1080, 100, 50, 800, 400, 30},
      {"minimum height", 1000, 700, 1920, 1080, 2000, 100, 1000, 300, 30},
      {"height limit", 1000, 1000, 1920, 1200, 500, 1000, 450, 900, 30},
      {"area not laid out", 1, 1, 1280, 1024, 768, 716, 768, 716, 30},
      {"width 49 falls back", 49, 600, 1280, 1024, 100, 100, 600, 600, 30},
      {"width 50 is measured", 50, 600, 1280, 1024, 100, 100, 400, 300, 30},
      {"2000 px screen", 3000, 3000, 2000, 1500, 1000, 1000, 900, 900, 30},
      {"2001 px screen", 3000, 3000, 2001, 1000, 1000, 1000, 800, 800, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DiagramFit fit = fit_diagram(c.container_w, c.container_h, c.screen_w, c.screen_h,
                                       c.gif_w, c.gif_h, cap_height);
    EXPECT_EQ(fit.render_w, c.render_w);
    EXPECT_EQ(fit.render_h, c.render_h);
    EXPECT_EQ(fit.min_delay_ms, c.min_delay_ms);
  }
}

}  // namespace
}  // namespace orv::windows
