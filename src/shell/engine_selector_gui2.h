// Tavrune's shell: the start-up sequence and the engine-selector main window, which launches
// the analysis windows and tools, keeps the last results, switches units and estimates range.
#pragma once

#include <QFrame>
#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/record.h"
#include "ui/gif_player.h"
#include "ui/polled_queue.h"
#include "update/update_checker.h"

class QButtonGroup;
class QCloseEvent;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QResizeEvent;
class QScrollArea;
class QTimer;

namespace orv::eula {
class EulaDialog;
}
namespace orv::progress_dialog {
class ProgressDialog;
}

namespace orv::engine_selector_gui2 {

// --- Start-up timings [ms] ---
inline constexpr int SPLASH_DURATION_MS = 4000;
inline constexpr int MEDIA_SPLASH_DURATION_MS = 8000;
inline constexpr int DISPLAY_SCALING_DELAY_MS = 200;
// How long after "Calculate Max Range" the column follows its answer rows as they settle [ms].
inline constexpr int RANGE_ANSWER_FOLLOW_MS = 1000;
// Title of the question asked when the main window closes while a workbook is being written.
inline constexpr const char* QUIT_WHILE_WRITING_TITLE = "Workbook Still Being Written";
// What the update-only start (`--perform-update`) prints before its check.
inline constexpr const char* UPDATE_ONLY_START_TEXT =
    "Update-only start: the update check runs with this user's own rights. Performing update "
    "check immediately.";

// --- What the main window starts ---

// Receives a finished analysis: the results record and its engine type tag.
using AnalysisCompleteCallback =
    std::function<void(const RecordPtr& results, const std::string& analyzer_type)>;
// Opens an analysis window (or the visualizer) over `master_window` and returns at once.
using ModuleLauncher = std::function<void(QWidget* master_window,
                                          AnalysisCompleteCallback on_analysis_complete_callback)>;
// Opens a tool over `master_window` for the results of the last analysis.
using ToolLauncher = std::function<void(QWidget* master_window, const RecordPtr& last_results)>;

// How an update check ended; download_started leaves the rest to the event loop, and
// `on_download_end` then hears how the download ended.
using UpdateOutcome = update_checker::UpdateOutcome;
using UpdateChecker = std::function<UpdateOutcome(QWidget* parent_window,
                                                  update_checker::DownloadEnd on_download_end)>;

// Called by a report generator at each step with a percentage (0 to 100, not always whole)
// and a display text.
using ProgressCallback = std::function<void(double value, const std::string& text)>;
// Writes the PDF report of `results` to `filepath`, in "SI" or "Imperial" units; throws on
// failure. Runs on a worker thread: it touches no widget.
using ReportGenerator =
    std::function<void(const std::string& filepath, const RecordPtr& results,
                       const std::string& unit_system, const ProgressCallback& progress_callback)>;

// One item of the main window's report queue, posted by a report job's worker.
struct ReportProgressMessage {
  std::string type;       // "progress", "done" or "error"
  double value = 0;       // "progress": percentage reached [%]
  std::string text;       // "progress": the step
  std::string error;      // "error": the error's text
  std::string traceback;  // "error": its trace
};
using ReportQueue = ui::PolledQueue<ReportProgressMessage>;
// Hands a document to the desktop's default viewer; false when that fails.
using DocumentOpener = std::function<bool(const std::string& path)>;

// The modules behind the main window's buttons. An empty entry is a module this version
// does not have yet: its button tells the user so.
struct Services {
  ModuleLauncher turbofan;
  ModuleLauncher turbojet;
  ModuleLauncher turbojet_ab;
  ModuleLauncher turboprop;
  ModuleLauncher visualizer_3d;
  ToolLauncher mission_analysis;
  ToolLauncher noise_emissions;
  UpdateChecker check_for_updates;
  ReportGenerator generate_full_report;
  DocumentOpener open_document;
};

// The modules of this build.
Services default_services();

// --- Frame preparation of the main window's animations ---

// Cockpit animation on a screen of screen_w × screen_h [px].
struct CockpitFit {
  int target_w = 0;  // display size: 80 % of the screen width by the screen height
  int target_h = 0;
  int render_w = 0;  // prepared frames: the display size scaled to fit 1280 × 720
  int render_h = 0;
  int min_frame_delay_ms = 30;  // 40 on screens wider than 2000 px
  bool high_dpi = false;
};
CockpitFit cockpit_fit(int screen_w, int screen_h);

// Display time of a cockpit frame: stated delay (100 when none) raised to the floor.
int cockpit_frame_delay_ms(int stated_ms, int min_frame_delay_ms);
// Display time of a media-panel frame: stated delay (100 when none), at least 33.
int main_frame_delay_ms(int stated_ms);

// Logical size of a media-panel frame, and the pixel size it is prepared at (1.5 ×).
inline constexpr QSize MAIN_GIF_LOGICAL_SIZE{440, 190};
inline constexpr QSize MAIN_GIF_RENDER_SIZE{660, 285};
inline constexpr int MAIN_GIF_MIN_DELAY_MS = 33;

// A picture shown at a display size, centred and stretched, or a wrapped coloured text.
class PictureLabel : public QWidget {
 public:
  explicit PictureLabel(QWidget* parent);
  void set_picture(const QPixmap& picture, QSize display_size);
  void set_message(const QString& text, const QString& colour, int wrap_width);
  const QPixmap& picture() const { return picture_; }
  const QString& message() const { return message_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap picture_;
  QSize display_size_;
  QString message_;
  QString message_colour_;
  int wrap_width_ = 200;
};

// --- The main window ---

class EngineSelectorApp : public QWidget {
  Q_OBJECT

 public:
  // A hidden top-level window with nothing built yet.
  explicit EngineSelectorApp(Services services = default_services());
  ~EngineSelectorApp() override;

  // Builds the whole window and shows it under a loading cover while the cockpit animation
  // is prepared (frame by frame, on the event loop); then removes the cover, stores the unit
  // table and calls `on_ready`.
  void setup_ui(std::function<void()> on_ready = {});
  bool ui_ready() const { return ui_ready_; }

  // --- Module launching and results hand-over ---
  void launch_module(const ModuleLauncher& module_launcher_func, const std::string& module_name);
  void launch_turbofan_module();
  void launch_turbojet_module();
  void launch_turbojet_ab_module();
  void launch_turboprop_module();
  void launch_3d_visualizer_module();
  void launch_mission_analysis_module();
  void launch_noise_emissions_module();
  // Keeps `results` (the same object) and its tag, enables the report, noise and mission
  // buttons and shows "Analysis Complete".
  void _receive_analysis_results(const RecordPtr& results, const std::string& analyzer_type);
  // Report job: asks for the file, then runs the generator on a worker behind the progress
  // dialog; the worker reaches the window only through the job's own queue.
  void _generate_pdf_report();
  // One poll of a job's queue; false when the job is over. Once the worker has ended, what it
  // left on the queue is still read.
  bool process_queue(const std::shared_ptr<ReportQueue>& queue,
                     const std::shared_ptr<std::atomic<bool>>& thread_ended,
                     QPointer<progress_dialog::ProgressDialog> dialog, const std::string& filepath);
  void _check_for_updates_handler();

  // --- Units and range ---
  // "SI" or "Imperial", as the unit radio buttons show it.
  std::string unit_system_var() const;
  // Selects a unit system as a click on its radio button does.
  void set_unit_system(const std::string& system);
  void _setup_unit_conversion_maps();
  // Relabels the range panel, converts its typed numbers and clears its results; acts only
  // when the selection differs from the system the panel shows.
  void _toggle_units();
  void calculate_flight_range();

  // --- Animations, scaling, help ---
  void load_and_play_main_gif();
  void update_main_gif_frame();
  void load_and_play_cockpit_gif();
  void update_cockpit_gif_frame();
  void check_display_scaling();
  void open_help_documentation();
  // Close request: stops both animations, releases their pictures and deletes the window.
  void _on_closing();
  // Whether a close of the window may end the program: true when no workbook is being written,
  // else asks whether to quit and discard it; on yes gives the exports up (their earlier files
  // stay as they were), on no the program stays open.
  bool may_quit();

  // --- State ---
  const RecordPtr& last_results() const { return last_results_; }
  const std::optional<std::string>& last_analyzer_type() const { return last_analyzer_type_; }
  const Record& unit_map() const { return unit_map_; }
  // The queue of the last report job (each job has its own).
  std::shared_ptr<ReportQueue> progress_queue() const { return progress_queue_; }
  Services& services() { return services_; }

  QPushButton* pdf_report_button() const { return pdf_report_button_; }
  QPushButton* mission_analysis_button() const { return mission_analysis_button_; }
  QPushButton* noise_emissions_button() const { return noise_emissions_button_; }
  QPushButton* help_button() const { return help_button_; }
  QPushButton* update_button() const { return update_button_; }
  QPushButton* calculate_button() const { return calculate_button_; }
  QPushButton* button(const std::string& text) const;
  QRadioButton* unit_radio(const std::string& system) const;
  QLineEdit* range_input(const std::string& key) const;
  QLabel* range_input_label(const std::string& key) const;
  QLabel* range_result(const std::string& key) const;
  QLabel* range_result_text_label(const std::string& key) const;
  QLabel* media_label() const { return media_label_; }
  PictureLabel* cockpit_gif_label() const { return cockpit_gif_label_; }
  QWidget* cockpit_gif_panel() const { return cockpit_gif_panel_; }
  QWidget* loading_overlay() const { return loading_overlay_; }

  bool main_gif_animation_active() const { return main_player_->active(); }
  bool cockpit_gif_animation_active() const { return cockpit_player_->active(); }
  int main_gif_frame_count() const { return main_player_->total_frames(); }
  const std::vector<int>& main_durations_ms() const { return main_player_->durations_ms(); }
  int cockpit_gif_total_frames_count() const { return cockpit_player_->total_frames(); }
  const std::vector<int>& cockpit_durations_ms() const { return cockpit_player_->durations_ms(); }
  std::size_t cockpit_frame_count() const { return cockpit_player_->frames().size(); }
  const CockpitFit& cockpit_fit_in_use() const { return cockpit_fit_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* build_left_panel();
  QWidget* build_engine_card(QWidget* parent);
  QWidget* build_post_card(QWidget* parent);
  QWidget* build_unit_bar(QWidget* parent);
  QWidget* build_range_panel(QWidget* parent);
  void build_cockpit_panel();
  void build_loading_overlay();
  QPushButton* large_button(QWidget* parent, const QString& text, const QString& face,
                            const QString& hover);
  void place_cockpit_buttons();
  // Scrolls the range answer rows into view on the next pass of the event loop, while
  // range_answer_follow_ runs.
  void follow_range_answer();
  void main_gif_failed(const std::string& gif_path, const std::exception& e);
  void cockpit_load_failed(const std::exception& e);
  void finish_setup();
  void maximize();
  void report_not_available(const std::string& what);
  void report_launch_error(const std::string& module_name, const std::exception& e);
  AnalysisCompleteCallback completion_callback();

  Services services_;
  bool ui_built_ = false;
  bool ui_ready_ = false;
  bool closing_ = false;
  std::function<void()> on_ready_;

  RecordPtr last_results_;
  std::optional<std::string> last_analyzer_type_;
  // The last job's queue, shared with its worker, which may outlive the window.
  std::shared_ptr<ReportQueue> progress_queue_ = std::make_shared<ReportQueue>();
  Record unit_map_;
  std::string units_in_panel_ = "SI";

  // The two animations: the media panel plays back and forth, the cockpit forward.
  ui::GifPlayer* main_player_ = nullptr;
  ui::GifPlayer* cockpit_player_ = nullptr;
  CockpitFit cockpit_fit_;
  std::string cockpit_gif_path_;

  QFrame* media_display_panel_ = nullptr;
  QLabel* media_label_ = nullptr;
  QScrollArea* left_scroll_frame_ = nullptr;
  QTimer* range_answer_follow_ = nullptr;  // runs while the answer rows settle after a press
  bool range_scroll_posted_ = false;
  QPushButton* pdf_report_button_ = nullptr;
  QPushButton* mission_analysis_button_ = nullptr;
  QPushButton* noise_emissions_button_ = nullptr;
  QPushButton* help_button_ = nullptr;
  QPushButton* update_button_ = nullptr;
  QPushButton* calculate_button_ = nullptr;
  std::map<std::string, QPushButton*> buttons_;
  QButtonGroup* unit_group_ = nullptr;
  QRadioButton* si_radio_ = nullptr;
  QRadioButton* imperial_radio_ = nullptr;
  std::vector<std::pair<std::string, QLineEdit*>> range_inputs_;
  std::map<std::string, QLabel*> range_input_labels_;
  std::vector<std::pair<std::string, QLabel*>> range_results_labels_;
  std::map<std::string, QLabel*> range_result_text_labels_;
  QFrame* cockpit_gif_panel_ = nullptr;
  PictureLabel* cockpit_gif_label_ = nullptr;
  QPointer<QFrame> loading_overlay_;
  QPointer<QLabel> loading_label_;
  QPointer<QProgressBar> loading_progress_;
};

// --- Start-up ---

struct StartupOptions {
  int splash_duration_ms = SPLASH_DURATION_MS;
  int media_splash_duration_ms = MEDIA_SPLASH_DURATION_MS;
  int display_scaling_delay_ms = DISPLAY_SCALING_DELAY_MS;
  Services services = default_services();
  // Called with the EULA dialog once it is shown (tests answer it from here).
  std::function<void(eula::EulaDialog*)> on_eula_dialog;
  // Called once the main window is set up, shown and its display scaling reported.
  std::function<void(EngineSelectorApp*)> on_main_window_ready;
};

// Runs Tavrune in the existing QApplication: "--perform-update" among `arguments` runs only
// the update check; otherwise EULA, still splash, animated splash and the main window, until
// the main window is closed. Returns the exit status (0 also when the EULA is declined; 128 +
// the signal when SIGTERM, SIGINT or SIGHUP ended the program, in whichever phase it came).
int run(const QStringList& arguments, StartupOptions options = {});

}  // namespace orv::engine_selector_gui2
