// The turbojet analysis window: its field table, texts and rules on the shared window.
#include "windows/turbojet_analyzer2.h"

#include "nozzle/turbojet_nozzle_generator.h"
#include "solvers/turbojet_engine_calculations.h"

namespace orv::windows {

namespace {

// Builds the table that turns the shared analysis window into a turbojet one: default texts, form
// sections, console and status wording, and the callbacks that solve and report. turbojet_variant
// gathers these parts, the TurbojetAnalysisApp constructor hands the result to AnalysisWindowBase,
// and the launcher opens the window through launch_analysis_window. String keys tie the table
// together: an engine or area key appears both as a default and as a form row, so renaming one
// means changing both.
std::vector<std::pair<std::string, std::string>> turbojet_defaults() {
  // Values are kept as text, in the form a user would type them. The Mach range of 0.5 to 1.2 by
  // 0.05 spans 14 steps and the altitude range of 0 to 12000 by 1000 spans 12; the design point,
  // Mach 0.9 at 5000, lies inside both.
  return {
      {"OPR", "8"},
      {"T4_set", "1700"},
      {"eta_inlet", "0.96"},
      {"eta_diff", "0.95"},
      {"eta_comp_p", "0.86"},
      {"eta_comb", "0.99"},
      {"pi_comb", "0.97"},
      {"eta_turb_p", "0.90"},
      {"eta_nozz", "0.98"},
      {"mach_start", "0.5"},
      {"mach_step", "0.05"},
      {"mach_end", "1.2"},
      {"alt_start", "0"},
      {"alt_step", "1000"},
      {"alt_end", "12000"},
      {"target_thrust_des", "80000"},
      {"alt_des", "5000"},
      {"mach_des", "0.9"},
      {"area_ratio_A2A0", "1.2"},
      {"area_ratio_A3A0", "0.5"},
      {"area_ratio_A4A0", "0.5"},
      {"area_ratio_A5A0", "0.85"},
      {"tolerance", "1e-4"},
      {"max_iter", "500"},
      {"turbine_tol", "0.1"},
      {"max_iter_turb", "100"},
      {"R", "287"},
      {"LHV", "43e6"},
  };
}

// Only the area panel is spelled out here; the other sections come from builder functions. Its
// ratios are relative to A0, so with the default A2/A0 of 1.2 an A0 of 2 stands for an A2 of 2.4.
std::vector<FormSection> turbojet_sections() {
  using R = FormRow;
  return {
      turbojet_engine_section(),
      flight_conditions_section(QMargins(0, 0, 0, 0)),
      reference_scaling_section("Reference Area Scaling", QMargins(0, 5, 0, 5)),
      {"panel_areas",
       "Relative Duct Area Ratios (Ax/A0)",
       false,
       "",
       QMargins(5, 5, 5, 5),
       {R::field("area_ratio_A2A0", "A2/A0 (Comp Inlet):"),
        R::field("area_ratio_A3A0", "A3/A0 (Comb Inlet):"),
        R::field("area_ratio_A4A0", "A4/A0 (Turb Inlet):"),
        R::field("area_ratio_A5A0", "A5/A0 (Nozz Inlet):")}},
      {"panel_numeric", "Numerical Parameters", false, "", QMargins(5, 5, 5, 5), numerical_rows()},
  };
}

}  // namespace

// Kept outside the unnamed namespace because the afterburning window needs it too. A key or label
// changed here changes there as well, and each window that shows this block needs defaults for the
// same keys.
FormSection turbojet_engine_section() {
  using R = FormRow;
  // QMargins takes left, top, right, bottom, so this block has a margin of 5 on every side but the
  // top.
  return {"frame_engine",
          "Engine Design Parameters",
          false,
          "",
          QMargins(5, 0, 5, 5),
          {R::field("OPR", "Overall Pressure Ratio (OPR):"),
           R::field("T4_set", "Turbine Inlet Temp Tt4 (K):"),
           R::field("eta_inlet", "Inlet Recovery (eta_inlet):"),
           R::field("eta_diff", "Diffuser Efficiency (eta_diff):"),
           R::field("eta_comp_p", "Comp Polytropic Eff (eta_comp_p):"),
           R::field("eta_comb", "Combustion Eff (eta_comb):"),
           R::field("pi_comb", "Combustor Press Ratio (pi_comb):"),
           R::field("eta_turb_p", "Turbine Polytropic Eff (eta_turb_p):"),
           R::field("eta_nozz", "Nozzle Velocity Eff (eta_nozz):")}};
}

// The callbacks written here capture nothing, so the returned table can be copied and can outlive
// this call without holding references into it.
WindowVariant turbojet_variant(Solver solver) {
  WindowVariant v;
  v.analyzer_type = "Turbojet";
  v.window_title = "Turbojet Engine Analysis Setup";
  v.maximize_failed_message = "Maximization for Turbojet Analyzer failed. Using default size.";
  v.fallback_size = QSize(1200, 950);
  v.defaults = turbojet_defaults();
  v.sections = turbojet_sections();
  // Station 1 has no array slot, so station numbers and indices part after 0: station 2 is at
  // index 1 and station 6 at index 5.
  v.startup_console = {
      "Turbojet GUI Initialized. Console output will appear here.\n",
      "Station Numbers (Conceptual): 0:Amb, (1:DiffIn), 2:CompIn, 3:CombIn, 4:TurbIn, 5:NozIn, "
      "6:NozEx\n",
      "Array Indices:              St0 St2 St3 St4 St5 St6\n",
  };
  v.run_start_console = "--- Starting Turbojet Analysis (Threaded) ---\n";
  v.diagram_file = "turbojet_diagram.gif";
  v.closing_console = "Closing Turbojet Analyzer window...\n";
  v.close_error_prefix = "Error during window close: ";
  v.console_fallback_prefix = "Internal Console Log: ";
  v.console_error_prefix = "Error writing to internal console: ";
  v.status_fallback_prefix = "Status Update: ";
  v.show_plots.start_status = "Displaying plots...";
  v.show_plots.no_results_status = "No analysis results available to plot.";
  v.show_plots.no_results_console = "No analysis results available to plot.\n";
  // The first argument is ignored. The bare message becomes one text, and the trace goes only into
  // the longer block.
  v.show_plots.failure = [](const std::string&, const std::string& message,
                            const std::string& trace) {
    return LaunchErrorTexts{
        message, "--- PLOT LAUNCH ERROR ---\nError: " + message + "\nTraceback:\n" + trace + "\n"};
  };
  // An empty std::function tests false, so the default argument selects run_analysis. The
  // parameter is moved from here and must not be read afterwards.
  v.solver = solver ? std::move(solver) : Solver(turbojet_engine_calculations::run_analysis);
  // The key goes in front so that the user can tell which field is wrong. The first text adds a
  // prefix and a newline for the console, the second is the message alone.
  v.input_error = [](const std::string& key, const std::string& text) {
    const std::string message = key + ": " + conversion_error_text(text);
    return InputErrorTexts{"Input Error: " + message + "\n", message};
  };
  // The results are not looked at: a solver that returned normally gets this text whatever the
  // record holds.
  v.success_outcome = [](const Record&) {
    return Outcome{true, "Analysis complete. Click \"Show Plots\" or \"Export\".", "g",
                   "--- Turbojet Analysis Complete ---\n", ""};
  };
  // One error text is worded three ways: "no convergence" gives the status "Error: no
  // convergence", a console block that repeats it under a heading, and the line "Thread Error: no
  // convergence".
  v.failure_outcome = [](const std::exception_ptr& error) {
    const std::string text = error_message(error);
    const std::string message = "Error: " + text;
    return Outcome{false, message, "r", "\n--- ANALYSIS ERROR ---\n" + message + "\n",
                   "Thread Error: " + text + "\n"};
  };
  v.nozzle_variant = turbojet_nozzle_generator::variant;
  v.export_texts = turbojet_export_texts();
  return v;
}

// The class adds no state of its own; what makes the window a turbojet one is the table passed to
// the base.
TurbojetAnalysisApp::TurbojetAnalysisApp(QWidget* master,
                                         AnalysisCompleteCallback on_analysis_complete_callback,
                                         Solver solver)
    : AnalysisWindowBase(turbojet_variant(std::move(solver)), master,
                         std::move(on_analysis_complete_callback)) {}

void launch_turbojet_analysis_gui(QWidget* master_window,
                                  AnalysisCompleteCallback on_analysis_complete_callback) {
  launch_analysis_window<TurbojetAnalysisApp>(master_window,
                                              std::move(on_analysis_complete_callback));
}

}  // namespace orv::windows
