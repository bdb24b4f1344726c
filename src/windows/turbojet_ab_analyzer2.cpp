// The afterburning turbojet analysis window: its field table, texts and rules on the shared
// window.
#include "windows/turbojet_ab_analyzer2.h"

#include <utility>
#include <variant>

#include "nozzle/turbojet_ab_nozzle_generator.h"
#include "solvers/engine_layout.h"
#include "solvers/turbojet_ab_engine_calculations.h"
#include "windows/turbojet_analyzer2.h"

namespace orv::windows {

namespace {

// The type tag, the station map and the slot count handed to the solver all come from this one
// layout, so they cannot drift apart.
const engine_layout::Layout& kLayout = engine_layout::kTurbojetAb;

// Starting values by field key, as text. The afterburner, area and numerical keys recur in
// turbojet_ab_sections, and the two lists must agree on their spelling.
std::vector<std::pair<std::string, std::string>> turbojet_ab_defaults() {
  return {
      {"OPR", "10"},
      {"T4_set", "1600"},
      {"eta_inlet", "0.96"},
      {"eta_diff", "0.95"},
      {"eta_comp_p", "0.87"},
      {"eta_comb", "0.99"},
      {"pi_comb", "0.97"},
      {"eta_turb_p", "0.90"},
      {"eta_nozz", "0.98"},
      {"eta_ab", "0.96"},
      {"pi_ab", "0.97"},
      {"Tt_ab_max", "2000"},
      {"mach_start", "0.6"},
      {"mach_step", "0.1"},
      {"mach_end", "1.5"},
      {"alt_start", "0"},
      {"alt_step", "2000"},
      {"alt_end", "12000"},
      {"target_thrust_des", "70000"},
      {"alt_des", "5000"},
      {"mach_des", "0.8"},
      {"area_ratio_A2A0", "1.1"},
      {"area_ratio_A3A0", "0.5"},
      {"area_ratio_A4A0", "0.45"},
      {"area_ratio_A5A0", "0.5"},
      {"area_ratio_A6A0", "0.75"},
      {"tolerance", "1e-5"},
      {"max_iter", "150"},
      {"turbine_tol", "0.1"},
      {"max_iter_turb", "150"},
      {"max_area_ratio_mod_factor", "2.0"},
      {"max_anti_choke_iters", "10"},
      {"max_thrust_matching_iter", "10"},
      {"thrust_matching_tolerance", "0.10"},
      {"R", "287.0"},
      {"LHV", "43e6"},
      // In the table but in no field, so never sent: the solver keeps its own value.
      {"global_AxA0_increase_factor", "1.05"},
  };
}

// The engine section is the plain turbojet window's own, so an edit there changes this window too.
// The numerical rows are written out instead of taken from numerical_rows(), as they include the
// anti-choke and thrust matching fields.
std::vector<FormSection> turbojet_ab_sections() {
  using R = FormRow;
  return {
      turbojet_engine_section(),
      {"frame_ab",
       "Afterburner Parameters",
       false,
       "",
       QMargins(5, 5, 5, 5),
       {R::field("eta_ab", "AB Combustion Eff (eta_ab):"),
        R::field("pi_ab", "AB Pressure Ratio (pi_ab):"),
        R::field("Tt_ab_max", "AB Exit Total Temp Tt_ab_max (K):")}},
      flight_conditions_section(QMargins(0, 0, 0, 0)),
      reference_scaling_section("Reference Area Scaling (Dry Thrust)", QMargins(0, 5, 0, 5)),
      {"panel_areas",
       "Relative Duct Area Ratios (Ax/A0)",
       false,
       "",
       QMargins(5, 5, 5, 5),
       {R::field("area_ratio_A2A0", "A2/A0 (Comp Inlet):"),
        R::field("area_ratio_A3A0", "A3/A0 (Comb Inlet):"),
        R::field("area_ratio_A4A0", "A4/A0 (Turb Inlet):"),
        R::field("area_ratio_A5A0", "A5/A0 (AB Inlet/Turb Exit):"),
        R::field("area_ratio_A6A0", "A6/A0 (Nozz Inlet/AB Exit):")}},
      {"panel_numeric",
       "Numerical Parameters",
       false,
       "",
       QMargins(5, 5, 5, 5),
       {R::field("tolerance", "M-Solver Tol:"), R::field("max_iter", "M-Solver Max Iter:"),
        R::field("turbine_tol", "Turbine Tt Tol (K):"),
        R::field("max_iter_turb", "Max Turbine Iter:"),
        R::field("max_area_ratio_mod_factor", "AntiChoke Max Area Factor:"),
        R::field("max_anti_choke_iters", "AntiChoke Max Iter:"),
        R::field("max_thrust_matching_iter", "Thrust Match Max Iter:"),
        // The label says percent, but the field holds a fraction of the target: 0.10 is 10 %.
        R::field("thrust_matching_tolerance", "Thrust Match Tol (%):"),
        R::field("R", "Gas Constant R (J/kg\u00b7K):"), R::field("LHV", "Fuel LHV (J/kg):")}},
  };
}

// Serves as both the startup text and the text of each run. It is built during static
// initialisation, so turbojet_ab_variant must not be called from a static initialiser in another
// source file.
const std::vector<std::string> kStartLines = {
    "Turbojet (AB) GUI Initialized. Console output will appear here.\n",
    "Engine calculations will be performed by 'turbojet_ab_engine_calculations'.\n",
    "Stations: 0:Amb, 2:CompIn, 3:MainCombIn, 4:TurbIn, 5:AB_In, 6:NozzIn(AB_Out), 7:NozzEx\n",
};

// True only when the record holds the flag as a bool that is true. A missing flag, or a value of
// another type such as the number 1, counts as not modified; without the type test std::get would
// throw on such a value.
bool areas_modified(const Record& results) {
  if (!results.contains("Overall_Design_AxA0_Modified_Flag")) return false;
  const Value& flag = results.at("Overall_Design_AxA0_Modified_Flag");
  return std::holds_alternative<bool>(flag) && std::get<bool>(flag);
}

}  // namespace

// Builds the whole window table. Rules given as lambdas here replace the shared functions that the
// turbofan window uses, since this engine reports errors and modified areas in its own way.
WindowVariant turbojet_ab_variant(TurbojetABSolver solver) {
  WindowVariant v;
  v.analyzer_type = std::string(kLayout.type_tag);
  v.window_title = "Turbojet (Afterburner Enabled) Engine Analysis Setup";
  v.maximize_failed_message = "Maximization for Turbojet AB Analyzer failed. Using default size.";
  v.fallback_size = QSize(1200, 950);
  v.defaults = turbojet_ab_defaults();
  v.sections = turbojet_ab_sections();
  v.startup_console = kStartLines;
  v.run_console = kStartLines;
  // Changes the variant's own copy, so kStartLines and the startup text stay as they are. The
  // assignment above must come first, because back() needs a list that is not empty.
  v.run_console.back() += "\n";  // after a clear, the station line is followed by an empty line
  v.run_start_console = "--- GUI: Starting Turbojet (AB) Analysis (Threaded) ---\n";
  v.diagram_file = "turbojet_diagram2.gif";
  v.closing_console = "Closing Turbojet (AB) Analyzer window...\n";
  v.close_error_prefix = "Error during window close sequence: ";
  v.console_fallback_prefix = "Console Log (No Widget): ";
  v.console_error_prefix = "Console widget error: ";
  v.status_fallback_prefix = "Status Update (No Label): ";
  // success_outcome names this colour when areas were modified, so the name must be the same in
  // both places.
  v.extra_colours = {{"warn_yellow", "#B8860B", "#E1C300"}};
  // A standalone start has an invisible root; results are dropped at Run, and the diagram
  // keeps the base's defaults (no height cap, an empty GIF loads as an empty animation,
  // nothing after "Animation Error: <error>").
  v.hide_standalone_root = true;

  v.show_plots.results_test_first = true;
  v.show_plots.start_status = "Launching plots...";
  v.show_plots.banner_before_status = true;
  v.show_plots.no_results_status = "No results available to plot. Run analysis first.";
  v.show_plots.no_results_console = "Show Plots: No results available. Please run analysis.\n";
  v.show_plots.no_results_console_first = false;
  // The status line gets the message alone, while the console also gets the trace.
  v.show_plots.failure = [](const std::string&, const std::string& message,
                            const std::string& trace) {
    return LaunchErrorTexts{"Error launching plot process: " + message,
                            "ERROR during plot launch: " + message + "\n" + trace + "\n"};
  };
  v.show_plots.repaint_after = true;

  // Must come before the wrapper below takes the solver over. An empty function captured there
  // would throw std::bad_function_call at the first run.
  if (!solver) {
    solver = [](const Record& p, const Record& map, int n, const ConsoleWriter& w,
                std::stop_token stop) {
      return turbojet_ab_engine_calculations::perform_turbojet_ab_analysis(p, map, n, w, stop);
    };
  }
  // Fits a solver that also wants the station map and slot count to the shorter form the window
  // calls. The solver is moved into the lambda, which then owns it, so the local one must not be
  // used afterwards.
  v.solver = [solver = std::move(solver)](const Record& p, const ConsoleWriter& w,
                                          std::stop_token stop) {
    return solver(p, engine_layout::station_index_map(kLayout), static_cast<int>(kLayout.num_slots),
                  w, std::move(stop));
  };
  // For the field OPR the first text reads "Input Error: OPR: " plus the conversion error and a
  // newline. The second leaves out the key and the newline.
  v.input_error = [](const std::string& key, const std::string& text) {
    const std::string conversion = conversion_error_text(text);
    return InputErrorTexts{"Input Error: " + key + ": " + conversion + "\n",
                           "Input Error: " + conversion};
  };
  // Called with the record the solver returned, which can still describe a failure, so the "error"
  // entry is tested before anything else.
  v.success_outcome = [](const Record& results) {
    if (results.contains("error")) {
      // The solver reports its own failures in the record: shown here, never handed on.
      const std::string& error = results.text("error");
      return Outcome{false, "Engine Error: " + error, "r",
                     "--- GUI: Engine Analysis Failed: " + error + " ---\n", ""};
    }
    // Modified areas still count as a success: the outcome stays true and the console line is the
    // same. Only the status text and its colour change, from "g" to "warn_yellow".
    const bool modified = areas_modified(results);
    return Outcome{true,
                   modified ? "Analysis complete. WARNING: Internal areas were modified to "
                              "prevent choking."
                            : "Analysis complete.",
                   modified ? "warn_yellow" : "g", "--- GUI: Turbojet (AB) Analysis Complete ---\n",
                   ""};
  };
  // Handles a run that ended in an exception, as opposed to an "error" entry in the record. The
  // same message goes to the status line and, under a heading, to the console.
  v.failure_outcome = [](const std::exception_ptr& error) {
    const std::string message = "Error: " + error_message(error);
    return Outcome{false, message, "r", "\n--- ANALYSIS ERROR ---\n" + message + "\n", ""};
  };
  v.nozzle_variant = turbojet_ab_nozzle_generator::variant;
  // With these texts a cancelled save dialog leaves the status line alone, because
  // cancelled_status is empty.
  v.export_texts = turbojet_ab_export_texts();
  return v;
}

// The solver may be left empty; turbojet_ab_variant then puts in the default before the base sees
// the table.
TurbojetABAnalysisApp::TurbojetABAnalysisApp(QWidget* master,
                                             AnalysisCompleteCallback on_analysis_complete_callback,
                                             TurbojetABSolver solver)
    : AnalysisWindowBase(turbojet_ab_variant(std::move(solver)), master,
                         std::move(on_analysis_complete_callback)) {}

void launch_turbojet_ab_analysis_gui(QWidget* master_window,
                                     AnalysisCompleteCallback on_analysis_complete_callback) {
  // Takes no solver, so a window launched from here uses the default afterburning analysis.
  launch_analysis_window<TurbojetABAnalysisApp>(master_window,
                                                std::move(on_analysis_complete_callback));
}

}  // namespace orv::windows
