// The window that the four engine analysis windows share: input form from a field table,
// threaded solver run behind a popup, live console, status line, hand-over, diagram, closing.
#pragma once

#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QMargins>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/record.h"
#include "nozzle/nozzle_generator_window.h"
#include "ui/elided_label.h"
#include "windows/calculation_progress_popup.h"
#include "windows/engine_diagram.h"
#include "windows/export_action.h"

class QCloseEvent;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace orv::windows {

class ConsoleFeed;
class EngineDiagram;

// A cycle solver: inputs record, console writer and stop token in, results record out; errors
// are thrown, and RunCancelled once a stop was requested (the window closed).
using Solver = std::function<Record(const Record& p, const ConsoleWriter& console_writer_callback,
                                    std::stop_token stop)>;

// Receives a successful run's results and the engine type tag, on the user-interface thread.
using AnalysisCompleteCallback =
    std::function<void(const RecordPtr& results, const std::string& analyzer_type)>;

// --- The per-variant table ---

// One row of a form section: an entry field (key set) or a plain-font sub-heading (key empty).
struct FormRow {
  std::string key;
  std::string label;
  int top_margin = 5;  // space above a sub-heading [px]

  static FormRow field(std::string key, std::string label) {
    return {std::move(key), std::move(label), 5};
  }
  static FormRow heading(std::string label, int top_margin) {
    return {std::string(), std::move(label), top_margin};
  }
};

// A titled block of the form. Consecutive sections with the same non-empty `group` are stacked
// in one transparent frame of that name (the flight and scaling panels).
struct FormSection {
  std::string name;     // object name, e.g. "frame_engine", "panel_flight"
  std::string heading;  // bold title in row 0
  bool filled = false;  // drawn in the panel colour instead of transparent
  std::string group;    // e.g. "frame_flight_scaling", or empty
  QMargins margins;     // space around the block [px]
  std::vector<FormRow> rows;
};

// Extra status colour code (beyond "g", "r", "b", "orange") with its light and dark colours.
struct StatusColour {
  std::string code;
  std::string light;
  std::string dark;
};

// How a finished run is reported. `hand_over` enables the result buttons and calls the
// completion callback; `stdout_text` (if any) is printed to standard output.
struct Outcome {
  bool hand_over = false;
  std::string status;
  std::string colour;
  std::string console;
  std::string stdout_text;
};

// Console and status texts of a field that does not parse.
struct InputErrorTexts {
  std::string console;
  std::string status;
};

// Status and console texts of a failed plot launch.
struct LaunchErrorTexts {
  std::string status;
  std::string console;
};

// The texts of "Show Plots" and their order.
struct ShowPlotsTexts {
  bool results_test_first = false;    // no results: nothing at all is written before
  std::string start_status;           // in "b", with the console banner
  bool banner_before_status = false;  // the banner goes first
  std::string no_results_status;      // in "orange"
  std::string no_results_console;
  bool no_results_console_first = true;
  // From the error's kind, text and trace.
  std::function<LaunchErrorTexts(const std::string& kind, const std::string& message,
                                 const std::string& trace)>
      failure;
  bool repaint_after = false;  // the window draws its pending updates at the end
};

// How Show Plots finds and starts the viewer; tests replace it.
struct ViewerLauncher {
  std::function<std::string()> program_dir;
  std::function<bool(const std::string& program, const std::vector<std::string>& args,
                     std::string* why)>
      start;
};
// The process-wide launcher: the platform's program folder and detached start by default.
ViewerLauncher& viewer_launcher();

// The viewer's file name in the program folder, and the text when it is not there.
inline constexpr const char* VIEWER_FILE_NAME = "Quillmere";
inline constexpr const char* VIEWER_MISSING_TEXT = "Could not locate the Quillmere.";

struct WindowVariant {
  std::string analyzer_type;  // engine type tag added to the results, "Turbojet"
  std::string window_title;
  std::string maximize_failed_message;  // printed when the window cannot be maximised
  QSize fallback_size;                  // size used then [px]

  std::vector<std::pair<std::string, std::string>> defaults;  // key -> default text
  std::vector<FormSection> sections;

  std::vector<std::string> startup_console;  // written when the window opens
  std::vector<std::string> run_console;      // written after the console is cleared at Run
  std::string run_start_console;             // "--- Starting ... (Threaded) ---\n"
  std::string diagram_file;                  // GIF in the program folder
  std::string closing_console;               // first line of the close sequence
  std::string close_error_prefix;            // "Error during window close: "
  std::string console_fallback_prefix;       // stderr prefix when there is no console
  std::string console_error_prefix;          // stderr prefix when writing the console fails
  std::string status_fallback_prefix;        // console prefix when there is no status line
  std::vector<StatusColour> extra_colours;

  // Where the windows differ in behaviour; the defaults are the turbojet window's.
  bool keep_results_at_run_start = false;  // a run keeps the last results until it succeeds
  DiagramSettings diagram_settings;
  bool hide_standalone_root = false;  // the root window of a standalone start stays hidden

  // The nozzle tool that "Generate Nozzle" opens.
  std::function<nozzle::NozzleVariant()> nozzle_variant;

  ShowPlotsTexts show_plots;

  Solver solver;
  std::function<InputErrorTexts(const std::string& key, const std::string& text)> input_error;
  std::function<Outcome(const Record& results)> success_outcome;
  std::function<Outcome(const std::exception_ptr& error)> failure_outcome;
  ExportTexts export_texts;
};

// The default text of `key` in `variant`, or the empty text.
std::string default_text(const WindowVariant& variant, const std::string& key);

// "could not convert 'abc' to a number": the conversion error of a field text.
std::string conversion_error_text(const std::string& text);

// Message and kind of an error handed over from a worker ("RuntimeError" for unknown ones).
std::string error_message(const std::exception_ptr& error);
std::string error_kind_name(const std::exception_ptr& error);

// --- Form blocks and texts that several windows share ---

// "Flight Conditions Range" ("panel_flight", filled, in the flight and scaling group): the
// Mach and altitude ranges, start, step and end each.
FormSection flight_conditions_section(const QMargins& margins);
// The design point block ("panel_scaling", filled, in the same group) under `heading`.
FormSection reference_scaling_section(const std::string& heading, const QMargins& margins);
// The Mach and turbine iteration rows, the gas constant and the fuel heating value.
std::vector<FormRow> numerical_rows();

// "Invalid input for KEY: "TEXT". Must be a number." on the status line and after
// "Input Error: " in the console.
InputErrorTexts invalid_number_texts(const std::string& key, const std::string& text);
// A finished run that points to "Show Plots" and "Export Results", in green, handed over.
Outcome plots_or_export_outcome(const Record& results);
// A failed run with its error kind: "Error (KIND): TEXT" under "--- ERROR ---", and
// "Thread Error: TEXT" on standard output.
Outcome failure_with_kind_outcome(const std::exception_ptr& error);
// A failed plot launch with its error kind: "Error launching plot process: KIND: TEXT", and the
// trace in a framed console block.
LaunchErrorTexts launch_error_with_kind(const std::string& kind, const std::string& message,
                                        const std::string& trace);
// "Launching plots in a separate window...", the plain refusal without results, and the
// launch failure with its error kind.
ShowPlotsTexts separate_window_show_plots();

// --- The window ---

class AnalysisWindowBase : public QWidget {
  Q_OBJECT

 public:
  // Builds and shows the window as a child window of `master` (none: a window of its own).
  AnalysisWindowBase(WindowVariant variant, QWidget* master, AnalysisCompleteCallback callback);
  ~AnalysisWindowBase() override;

  // --- Run and hand-over ---
  // Command of "Run Analysis": reads the form, opens the popup and starts the worker.
  void run_analysis_callback();
  // Completion notice, on the user-interface thread: `results` on success, else `error`.
  void _on_analysis_finished(RecordPtr results, std::exception_ptr error);

  // --- Console and status line ---
  // Appends `message` to the console unchanged; without a console, to standard error.
  void write_to_console(const std::string& message);
  // Callable from any thread while the window exists: queues `message` for write_to_console on
  // the user-interface thread; the text goes to standard error if the window is gone by then.
  // One post carries every text queued since the last one, and warnings repeated at many grid
  // points are shown a few times only, with a count in the closing text.
  void write_to_console_thread_safe(const std::string& message);
  // Shows `message` in the colour of `color_code` ("g", "r", "b", "orange", "default", ...).
  void _update_status(const std::string& message, const std::string& color_code = "default");

  // --- Result actions ---
  // Each refuses in the variant's texts while there are no results: none yet, or a record
  // holding `error` (a failed run).
  // Command of "Show Plots": writes the results to a new file in the private temporary folder
  // and starts the viewer on it, detached, not waited for. The file then belongs to the
  // viewer; when the start fails it is removed again.
  void show_plots_callback();
  // Command of "Export Results to Excel" (export_action.cpp): asks for the path, then writes
  // the workbook on a worker while the window shows a busy cursor and the export's progress.
  // Run and a second export are refused until the outcome is handed back; no export starts
  // while a run is going.
  void export_to_excel();
  // The export's outcome, on the user-interface thread: `error` when it failed.
  void _on_export_finished(const std::string& filepath, std::exception_ptr error);
  // Command of "Generate Nozzle" (nozzle_action.cpp).
  void generate_nozzle_callback();

  // --- Diagram and closing ---
  void load_and_play_diagram_gif();
  void update_gif_frame();
  void stop_gif_animation();
  // Close sequence: stops a run at its next grid point (nothing is handed over), stops the
  // diagram, closes figures, the nozzle tool and a standalone root, and deletes the window.
  // Runs once; later console texts go to standard error.
  void _on_close();

  // --- State ---
  const WindowVariant& variant() const { return variant_; }
  const std::vector<std::pair<std::string, QLineEdit*>>& params() const { return params_; }
  const std::vector<std::pair<std::string, std::string>>& defaults() const { return defaults_; }
  // The last successful results; an empty record before the first and, unless the variant
  // keeps them, from each Run on.
  const RecordPtr& results() const { return results_; }
  bool closed() const { return closed_; }
  QLineEdit* entry(const std::string& key) const;

  ui::ElidedLabel* status_label() const { return status_label_; }
  QPushButton* run_button() const { return run_button_; }
  QPushButton* show_plots_button() const { return show_plots_button_; }
  QPushButton* generate_nozzle_button() const { return generate_nozzle_button_; }
  QPushButton* export_button() const { return export_button_; }
  QPlainTextEdit* console_output() const { return console_output_; }
  QFrame* gif_container() const { return gif_container_; }
  QLabel* media_label() const { return media_label_; }
  CalculationProgressPopup* progress_popup() const { return progress_popup_; }
  EngineDiagram* diagram() const { return diagram_; }
  QWidget* nozzle_window() const { return nozzle_window_; }
  QWidget* dummy_root_for_standalone() const { return dummy_root_; }

  // True from the start of a run's worker until its completion notice has run.
  bool running() const { return running_; }
  // True from the start of a workbook export until its outcome has been shown.
  bool exporting() const { return exporting_; }
  // The line under the status line that shows a running export's progress (hidden otherwise).
  QWidget* export_progress() const { return export_progress_; }
  ui::ElidedLabel* export_progress_label() const { return export_progress_label_; }

  // Status colour that `color_code` selects now ("#3366CC", "green", ...).
  std::string status_colour(const std::string& color_code) const;

  void set_nozzle_window(QWidget* w) { nozzle_window_ = w; }
  void set_dummy_root_for_standalone(QWidget* root) { dummy_root_ = root; }

  // Runs a window of its own: a plain root window (hidden when the variant says so), the
  // window made by `make_window` as its child, and an event loop that ends when the root goes.
  // Closing either closes both.
  static void run_standalone(const std::function<AnalysisWindowBase*(QWidget* root)>& make_window);

 signals:
  // Emitted on the user-interface thread once an export's outcome has been shown.
  void export_finished(bool ok);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // True when the results can back a result action.
  bool has_results() const;
  // Result actions that need results first: reports and returns true when there are none.
  // The status goes first unless `console_first`.
  bool refuse_without_results(const std::string& status, const std::string& console,
                              bool console_first = false);
  // Raises the open nozzle tool, or opens one on the current results.
  void open_nozzle_tool();
  // Asks for a workbook path and starts writing the results there, reporting in the status
  // line and console with the variant's export texts.
  void export_results();
  // Starts the worker that writes the workbook at `filepath` and posts the outcome.
  void start_export(const std::string& filepath);
  // Shows or hides the busy cursor and the progress line, and locks Run and Export.
  void set_export_busy(bool busy);
  // The progress line: the export's last step and the time it has taken so far.
  void show_export_step(const std::string& step);
  QWidget* build_export_progress(QWidget* parent);
  void _create_label_entry(QWidget* parent, int row, const std::string& label_text,
                           const std::string& param_key);
  void build_layout();
  QWidget* build_diagram_area();
  QWidget* build_parameter_panel();
  QWidget* build_section(const FormSection& section, QWidget* parent);
  QWidget* build_status_bar();
  void maximize();
  bool dark_appearance() const;
  void set_result_buttons_enabled(bool enabled);
  // The thread-safe console writer that a worker keeps: it holds what it needs and stays
  // callable after the window is gone (its texts then go to standard error).
  ConsoleWriter detached_console_writer() const;
  // Starts the worker that runs the solver on `p` and posts the completion notice.
  void start_worker(Record p);
  // Writes the closing lines of the console feed's capped warnings.
  void write_warning_summary();

  WindowVariant variant_;
  AnalysisCompleteCallback on_analysis_complete_callback_;
  std::vector<std::pair<std::string, QLineEdit*>> params_;
  std::vector<std::pair<std::string, std::string>> defaults_;
  RecordPtr results_;
  QPointer<AnalysisWindowBase> self_;  // made on the user-interface thread, copied by workers
  std::shared_ptr<ConsoleFeed> console_feed_;  // shared with the workers
  std::stop_source run_stop_;                  // of the current run's worker
  bool running_ = false;                       // from the worker's start to its notice
  bool exporting_ = false;                     // from the export's start to its outcome
  bool closed_ = false;

  QFrame* media_frame_ = nullptr;
  QPointer<QFrame> gif_container_;
  QPointer<QLabel> media_label_;
  QPointer<ui::ElidedLabel> status_label_;
  QPushButton* run_button_ = nullptr;
  QPushButton* show_plots_button_ = nullptr;
  QPushButton* generate_nozzle_button_ = nullptr;
  QPushButton* export_button_ = nullptr;
  QWidget* export_progress_ = nullptr;
  ui::ElidedLabel* export_progress_label_ = nullptr;
  QProgressBar* export_progress_bar_ = nullptr;
  QTimer* export_clock_ = nullptr;  // redraws the elapsed time once a second
  QElapsedTimer export_elapsed_;
  std::string export_step_;
  QPointer<QPlainTextEdit> console_output_;
  QPointer<CalculationProgressPopup> progress_popup_;
  EngineDiagram* diagram_ = nullptr;
  QPointer<QWidget> nozzle_window_;
  QPointer<QWidget> dummy_root_;
};

// Opens a `Window` over `master_window` and returns at once; without a master, runs it
// standalone with a root window of its own and returns when both are closed.
template <class Window>
void launch_analysis_window(QWidget* master_window, AnalysisCompleteCallback callback) {
  if (master_window) {
    new Window(master_window, std::move(callback));
    return;
  }
  AnalysisWindowBase::run_standalone(
      [&](QWidget* root) -> AnalysisWindowBase* { return new Window(root, callback); });
}

}  // namespace orv::windows
