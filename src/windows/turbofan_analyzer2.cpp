// The turbofan analysis window: its field table, texts and rules on the shared window.
#include "windows/turbofan_analyzer2.h"

#include "nozzle/turbofan_nozzle_generator.h"
#include "solvers/turbofan_engine_calculations.h"

namespace orv::windows {

namespace {

// Starting values by field key, kept as text just as a user would type them, so "1e-6" and "43e6"
// are valid forms. The engine and area keys recur in turbofan_sections; a key renamed here must be
// renamed there as well.
std::vector<std::pair<std::string, std::string>> turbofan_defaults() {
  return {
      {"BPR", "10"},
      {"FPR", "1.3"},
      {"OPR", "35"},
      {"T4_set", "1850"},
      {"eta_diff", "0.95"},
      {"eta_fan_p", "0.9"},
      {"eta_comp_p", "0.85"},
      {"eta_comb", "0.98"},
      {"pi_comb", "0.96"},
      {"eta_turb_p", "0.88"},
      {"eta_nozz", "0.98"},
      {"mach_start", "0.3"},
      {"mach_step", "0.05"},
      {"mach_end", "0.85"},
      {"alt_start", "0"},
      {"alt_step", "500"},
      {"alt_end", "12000"},
      {"target_thrust_des", "80000"},
      {"alt_des", "0"},
      {"mach_des", "0.8"},
      {"area_ratio_A1A0", "1.2"},
      {"area_ratio_A2A0", "1.0"},
      {"area_ratio_A4A0", "0.5"},
      {"area_ratio_A5A0", "0.5"},
      {"area_ratio_A6A0", "0.7"},
      {"tolerance", "1e-6"},
      {"max_iter", "50"},
      {"turbine_tol", "0.1"},
      {"max_iter_turb", "100"},
      {"R", "287"},
      {"LHV", "43e6"},
  };
}

// The engine and area rows are spelled out because they belong to this engine. The flight, scaling
// and numerical rows come from shared builders, and the afterburning window uses the first two as
// well, so an edit in those builders shows up beyond this window.
std::vector<FormSection> turbofan_sections() {
  using R = FormRow;
  return {
      {"panel_engine",
       "Engine Design Parameters",
       true,
       "",
       QMargins(10, 5, 10, 10),
       {R::field("BPR", "Bypass Ratio (BPR):"), R::field("FPR", "Fan Pressure Ratio (FPR):"),
        R::field("OPR", "Overall Pressure Ratio (OPR):"),
        R::field("T4_set", "Combustor Exit Temp Tt5 (K):"),
        R::field("eta_diff", "Diffuser Efficiency (eta_diff):"),
        R::field("eta_fan_p", "Fan Polytropic Eff (eta_fan_p):"),
        R::field("eta_comp_p", "Comp Polytropic Eff (eta_comp_p):"),
        R::field("eta_comb", "Combustion Eff (eta_comb):"),
        R::field("pi_comb", "Combustor Press Ratio (pi_comb):"),
        R::field("eta_turb_p", "Turbine Polytropic Eff (eta_turb_p):"),
        R::field("eta_nozz", "Nozzle Velocity Eff (eta_nozz):")}},
      flight_conditions_section(QMargins(5, 5, 5, 5)),
      reference_scaling_section("Reference Area Scaling", QMargins(5, 5, 5, 5)),
      {"panel_areas",
       "Relative Duct Area Ratios (X/A0)",
       true,
       "",
       QMargins(10, 5, 10, 5),
       {R::field("area_ratio_A1A0", "A1/A0 (Fan Inlet):"),
        R::field("area_ratio_A2A0", "A2/A0 (Comp Inlet):"),
        R::field("area_ratio_A4A0", "A4/A0 (Comb Inlet):"),
        R::field("area_ratio_A5A0", "A5/A0 (Turb Inlet):"),
        R::field("area_ratio_A6A0", "A6/A0 (Core Noz Inlet):")}},
      {"panel_numeric", "Numerical Parameters", true, "", QMargins(10, 5, 10, 5), numerical_rows()},
  };
}

}  // namespace

// Fills a fresh WindowVariant; whatever is not assigned here keeps the default of the shared
// window. The result holds both the texts and the functions that the base calls during a run, an
// export or a nozzle command.
WindowVariant turbofan_variant(Solver solver) {
  WindowVariant v;
  v.analyzer_type = "Turbofan";
  v.window_title = "Turbofan Engine Analysis Setup";
  v.maximize_failed_message = "Maximization for Turbofan Analyzer failed. Using default size.";
  v.fallback_size = QSize(1200, 950);
  v.defaults = turbofan_defaults();
  v.sections = turbofan_sections();
  v.startup_console = {
      "GUI Initialized. Console output will appear here.\n",
      "Station Numbers: 0:Amb, 1:FanIn, (2:FanMid), 3:BypNozEx, 4:CompIn, 5:CompEx, 6:TurbIn, "
      "7:TurbEx, 8:CoreNozEx\n",
  };
  v.run_start_console = "--- Starting Analysis (Threaded) ---\n";
  v.diagram_file = "turbofan_diagram.gif";
  v.closing_console = "Closing Turbofan Analyzer window.\n";
  v.close_error_prefix = "Error during window close sequence: ";
  v.console_fallback_prefix = "Internal Console Log (No Widget): ";
  v.console_error_prefix = "Error writing to internal console widget: ";
  v.status_fallback_prefix = "Status Update (No Label): ";
  // Differs from the afterburning window, which drops its results at Run.
  v.keep_results_at_run_start = true;
  v.diagram_settings.cap_height = true;
  // By default an empty GIF loads as an empty animation; here it counts as a failure. The line
  // above likewise turns on the height cap that is off by default.
  v.diagram_settings.empty_gif_fails = true;
  v.diagram_settings.animation_error_end = "\n";
  v.show_plots = separate_window_show_plots();
  // An empty Solver converts to false and selects the turbofan cycle. The test happens before the
  // move, so a solver that was passed in is still intact when it is checked.
  v.solver = solver ? std::move(solver) : Solver(turbofan_engine_calculations::run_analysis);
  // This and the next two rules are shared functions, where the afterburning window supplies
  // lambdas of its own.
  v.input_error = invalid_number_texts;
  v.success_outcome = plots_or_export_outcome;
  v.failure_outcome = failure_with_kind_outcome;
  // Stored without being called: open_nozzle_tool calls it when it builds a tool. The export texts
  // below are built now instead, and the window keeps them.
  v.nozzle_variant = turbofan_nozzle_generator::variant;
  v.export_texts = turbofan_export_texts();
  return v;
}

// Adds no behaviour of its own: the complete variant is built first and handed to the base
// constructor, so what sets this window apart belongs in turbofan_variant.
TurbofanAnalysisApp::TurbofanAnalysisApp(QWidget* master,
                                         AnalysisCompleteCallback on_analysis_complete_callback,
                                         Solver solver)
    : AnalysisWindowBase(turbofan_variant(std::move(solver)), master,
                         std::move(on_analysis_complete_callback)) {}

void launch_turbofan_analysis_gui(QWidget* master_window,
                                  AnalysisCompleteCallback on_analysis_complete_callback) {
  // There is no solver parameter here, so a window opened this way runs the default turbofan
  // cycle.
  launch_analysis_window<TurbofanAnalysisApp>(master_window,
                                              std::move(on_analysis_complete_callback));
}

}  // namespace orv::windows
