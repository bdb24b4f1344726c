// The turboprop analysis window: its field table, texts and rules on the shared window.
#include "windows/turboprop_analyzer2.h"

#include "nozzle/turboprop_nozzle_generator.h"
#include "solvers/turboprop_engine_calculations.h"

namespace orv::windows {

namespace {

// Describes the turboprop window to the shared analysis window as a table of defaults, form
// sections, wording and callbacks. turboprop_variant puts the table together, the
// TurbopropAnalysisApp constructor passes it to AnalysisWindowBase, and the launcher names that
// class to launch_analysis_window. Input errors, outcomes and plot launching are handled by shared
// helpers rather than by callbacks written here. The engine section is written out in full because
// it has rows for the turbine pressure ratio, propeller and gearbox.
std::vector<std::pair<std::string, std::string>> turboprop_defaults() {
  // The Mach range of 0.1 to 0.7 by 0.05 spans 12 steps and the altitude range of 0 to 10000 by
  // 500 spans 20. The design point, Mach 0.5 at 5000, lies inside both.
  return {
      {"OPR", "20"},
      {"TPR", "5.0"},
      {"T4_set", "1650"},
      {"eta_prop", "0.85"},
      {"eta_gearbox", "0.98"},
      {"eta_diff", "0.97"},
      {"eta_comp_p", "0.88"},
      {"eta_comb", "0.99"},
      {"pi_comb", "0.97"},
      {"eta_turb_p", "0.90"},
      {"eta_nozz", "0.98"},
      {"mach_start", "0.1"},
      {"mach_step", "0.05"},
      {"mach_end", "0.7"},
      {"alt_start", "0"},
      {"alt_step", "500"},
      {"alt_end", "10000"},
      {"target_thrust_des", "20000"},
      {"alt_des", "5000"},
      {"mach_des", "0.5"},
      {"area_ratio_A1A0", "1.0"},
      {"area_ratio_A3A0", "0.5"},
      {"area_ratio_A4A0", "0.5"},
      {"area_ratio_A5A0", "0.6"},
      {"tolerance", "1e-6"},
      {"max_iter", "50"},
      {"turbine_tol", "0.1"},
      {"max_iter_turb", "50"},
      {"R", "287"},
      {"LHV", "43e6"},
  };
}

// The first argument of a field is the key that must match an entry in the defaults; the second is
// only the label and may differ from it, as eta_gearbox does with its eta_gbx. The compressor
// inlet ratio is A1/A0 here, where the turbojet form has A2/A0.
std::vector<FormSection> turboprop_sections() {
  using R = FormRow;
  return {
      {"frame_engine",
       "Engine Design Parameters",
       false,
       "",
       QMargins(5, 0, 5, 5),
       {R::field("OPR", "Overall Pressure Ratio (OPR):"),
        R::field("TPR", "Turbine Pressure Ratio (TPR):"),
        R::field("T4_set", "Combustor Exit Temp Tt3 (K):"),
        R::field("eta_prop", "Propeller Efficiency (eta_prop):"),
        R::field("eta_gearbox", "Gearbox Efficiency (eta_gbx):"),
        R::field("eta_diff", "Diffuser Efficiency (eta_diff):"),
        R::field("eta_comp_p", "Comp Polytropic Eff (eta_comp_p):"),
        R::field("eta_comb", "Combustion Eff (eta_comb):"),
        R::field("pi_comb", "Combustor Press Ratio (pi_comb):"),
        R::field("eta_turb_p", "Turbine Polytropic Eff (eta_turb_p):"),
        R::field("eta_nozz", "Core Nozzle Vel Eff (eta_nozz):")}},
      flight_conditions_section(QMargins(0, 0, 0, 0)),
      reference_scaling_section("Reference Area Scaling", QMargins(0, 5, 0, 5)),
      {"panel_areas",
       "Relative Duct Area Ratios (Ax/A0)",
       false,
       "",
       QMargins(5, 5, 5, 5),
       {R::field("area_ratio_A1A0", "A1/A0 (Comp Inlet):"),
        R::field("area_ratio_A3A0", "A3/A0 (Comb Inlet):"),
        R::field("area_ratio_A4A0", "A4/A0 (Turb Inlet):"),
        R::field("area_ratio_A5A0", "A5/A0 (Noz Inlet):")}},
      {"panel_numeric", "Numerical Parameters", false, "", QMargins(5, 5, 5, 5), numerical_rows()},
  };
}

}  // namespace

// The table starts from WindowVariant's own defaults, and a member not assigned below keeps its
// default.
WindowVariant turboprop_variant(Solver solver) {
  WindowVariant v;
  v.analyzer_type = "Turboprop";
  v.window_title = "Turboprop Engine Analysis Setup";
  v.maximize_failed_message = "Maximization for Turboprop Analyzer failed. Using default size.";
  v.fallback_size = QSize(1250, 900);
  v.defaults = turboprop_defaults();
  v.sections = turboprop_sections();
  // The array has a slot for every station from 0 to 5, so index and station number agree: station
  // 3 is at index 3. In the turbojet table they do not, since station 1 is left out there.
  v.startup_console = {
      "Turboprop GUI Initialized. Console output will appear here.\n",
      "NOTE: Conceptual station numbers (Ax/A0 uses these):\n",
      " 0:Ambient, 1:CompIn, (2:CompMid), 3:CombIn, 4:TurbIn, 5:NozIn\n",
      "Array Indices: St0 St1 St2 St3 St4 St5\n",
  };
  v.run_start_console = "--- Starting Analysis (Threaded) ---\n";
  v.diagram_file = "turboprop_diagram.gif";
  v.closing_console = "Closing Turboprop Analyzer window.\n";
  v.close_error_prefix = "Error during window close sequence: ";
  v.console_fallback_prefix = "Internal Console Log (No Widget): ";
  v.console_error_prefix = "Error writing to internal console widget: ";
  v.status_fallback_prefix = "Status Update (No Label): ";
  // The turbojet table leaves this flag and the next at WindowVariant's defaults, so changing
  // those defaults affects that window but not this one.
  v.keep_results_at_run_start = true;         // a failed run leaves the last results behind
  v.diagram_settings.empty_gif_fails = true;  // rather than "GIF Loaded" with nothing to play
  v.show_plots = separate_window_show_plots();
  // With no solver given, the std::function is empty and run_analysis is used. A given one is
  // moved into the table, so `solver` must not be read below this line.
  v.solver = solver ? std::move(solver) : Solver(turboprop_engine_calculations::run_analysis);
  // This and the next two callbacks are shared functions, so a change to their wording reaches any
  // other window that uses them.
  v.input_error = invalid_number_texts;
  v.success_outcome = plots_or_export_outcome;
  v.failure_outcome = failure_with_kind_outcome;
  v.nozzle_variant = turboprop_nozzle_generator::variant;
  v.export_texts = turboprop_export_texts();
  return v;
}

// The table is complete before the base constructor runs, and nothing is left to set up
// afterwards. The solver and callback are taken by value and moved on.
TurbopropAnalysisApp::TurbopropAnalysisApp(QWidget* master,
                                           AnalysisCompleteCallback on_analysis_complete_callback,
                                           Solver solver)
    : AnalysisWindowBase(turboprop_variant(std::move(solver)), master,
                         std::move(on_analysis_complete_callback)) {}

void launch_turboprop_analysis_gui(QWidget* master_window,
                                   AnalysisCompleteCallback on_analysis_complete_callback) {
  launch_analysis_window<TurbopropAnalysisApp>(master_window,
                                               std::move(on_analysis_complete_callback));
}

}  // namespace orv::windows
