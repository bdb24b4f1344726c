// Developer tool: takes the user manual's screenshots from the real program, in process, and
// saves them as PNG files into OUTPUT_FOLDER.
//   manual_screenshots OUTPUT_FOLDER
// Refresh the manual's pictures from the top of the source tree:
//   build/tools/manual_screenshots assets/manual/images
// Every window is drawn with QWidget::grab() on the offscreen platform with a 1600 × 900 screen
// (no window frames), media come from the program folder, and the EULA record goes to a
// temporary data folder. Boxes and file choosers are answered at once; files go to a
// temporary folder.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "figures/widgets/figure_window.h"
#include "mission/mission_analysis.h"
#include "noise/noise_emissions_analyzer.h"
#include "platform/widgets/dialogs.h"
#include "platform/workers.h"
#include "plotting/turbojet_plotting.h"
#include "shell/data_visualizer.h"
#include "shell/engine_selector_gui2.h"
#include "shell/eula.h"
#include "shell/progress_dialog.h"
#include "shell/shell_resources.h"
#include "shell/splash_screens.h"
#include "windows/analysis_window_base.h"

namespace esg = orv::engine_selector_gui2;
using orv::windows::AnalysisWindowBase;

namespace {

constexpr int kScreenWidth = 1600;
constexpr int kScreenHeight = 900;
constexpr int kMaxPictureWidth = 1600;
constexpr int kWaitMs = 180000;              // longest wait for one condition
constexpr double kMissionShotTime_s = 3600;  // mission time of the picture of a run

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Answers every box at once (printing it) and every file chooser with a path in `folder`.
class Answers : public orv::dialogs::Provider {
 public:
  explicit Answers(QString folder) : folder_(std::move(folder)) {}

  std::vector<std::string> titles;         // of the boxes shown so far
  std::vector<std::string> files_to_open;  // answers of the next open choosers
  std::string last_saved;                  // the last path a save chooser returned

  void message(QWidget*, orv::dialogs::MessageKind, const std::string& title,
               const std::string& text) override {
    std::cout << "[box] " << title << ": " << text << "\n";
    titles.push_back(title);
  }
  bool ask_yes_no(QWidget*, const std::string& title, const std::string& text) override {
    std::cout << "[question, answered No] " << title << ": " << text << "\n";
    return false;
  }
  std::optional<std::string> save_file(QWidget*, const orv::dialogs::FileRequest& r) override {
    const std::string name = r.initial_name.empty() ? "saved." + r.default_suffix : r.initial_name;
    last_saved = QDir(folder_).filePath(QString::fromStdString(name)).toStdString();
    return last_saved;
  }
  std::optional<std::string> open_file(QWidget*, const orv::dialogs::FileRequest&) override {
    if (files_to_open.empty()) return std::nullopt;
    std::string path = files_to_open.front();
    files_to_open.erase(files_to_open.begin());
    return path;
  }
  bool shown(const std::string& title) const {
    return std::find(titles.begin(), titles.end(), title) != titles.end();
  }

 private:
  QString folder_;
};

// Runs the event loop until `done` holds; throws Failure naming `what` after kWaitMs.
void wait_until(const std::string& what, const std::function<bool()>& done) {
  if (done()) return;
  QEventLoop loop;
  QTimer poll;
  QElapsedTimer clock;
  clock.start();
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done() || clock.elapsed() > kWaitMs) loop.quit();
  });
  poll.start(20);
  loop.exec();
  if (!done()) throw Failure("gave up waiting for " + what);
}

// Lets the event loop deliver what is queued now (layout requests, new children's show).
void run_pending_events() {
  for (int pass = 0; pass < 2; ++pass) {
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
  }
}

// The visible top-level window of type T, or nullptr.
template <class T>
T* find_window() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) return t;
  }
  return nullptr;
}

template <class T>
T* wait_for_window(const std::string& what) {
  wait_until(what, [] { return find_window<T>() != nullptr; });
  return find_window<T>();
}

class Camera {
 public:
  explicit Camera(QString folder) : folder_(std::move(folder)) {}

  void save(QImage picture, const QString& name) {
    if (picture.width() > kMaxPictureWidth) {
      picture = picture.scaledToWidth(kMaxPictureWidth, Qt::SmoothTransformation);
    }
    const QString path = QDir(folder_).filePath(name);
    if (!picture.save(path, "PNG")) throw Failure("cannot write " + path.toStdString());
    std::cout << "saved " << path.toStdString() << " (" << picture.width() << " x "
              << picture.height() << ")\n";
  }
  // Waits until `w` is finished (a maximised window at the screen's size, pending layouts and
  // redraws run) and saves it.
  void shoot(QWidget* w, const QString& name) {
    QPointer<QWidget> p(w);
    wait_until("the window to take its size", [p] {
      return p && (!(p->windowState() & Qt::WindowMaximized) ||
                   p->geometry() == p->screen()->availableGeometry());
    });
    run_pending_events();
    save(w->grab().toImage(), name);
  }

 private:
  QString folder_;
};

// Closes `w` and waits until it is gone.
void close_window(QWidget* w) {
  QPointer<QWidget> p(w);
  p->close();
  wait_until("a window to close", [p] { return !p || !p->isVisible(); });
}

class Session {
 public:
  Session(Camera& camera, Answers& answers, QString scratch)
      : camera_(camera), answers_(answers), scratch_(std::move(scratch)) {}

  void run(esg::EngineSelectorApp* main) {
    main_ = main;
    camera_.shoot(main_, "main_window.png");
    range_calculator();
    close_window(
        engine_window([this] { main_->launch_turbojet_ab_module(); }, "turbojet_ab_window.png"));
    close_window(engine_window([this] { main_->launch_turbofan_module(); }, "turbofan_window.png"));
    close_window(
        engine_window([this] { main_->launch_turboprop_module(); }, "turboprop_window.png"));
    // The turbojet run goes last: its results are the main window's for the tools.
    AnalysisWindowBase* turbojet = engine_window([this] { main_->launch_turbojet_module(); },
                                                 "turbojet_window.png", "calculation_popup.png");
    const std::string workbook = turbojet_tools(turbojet);
    close_window(turbojet);
    plots();
    report();
    mission();
    noise();
    visualizer(workbook);
  }

 private:
  void range_calculator() {
    const std::pair<const char*, const char*> inputs[] = {
        {"cruise_v", "230"},          {"tsfc", "0.06"},     {"fuel_gallons", "5000"},
        {"weight_empty_kg", "40000"}, {"lift_n", "450000"}, {"drag_n", "25000"}};
    for (const auto& [key, text] : inputs) main_->range_input(key)->setText(text);
    main_->calculate_button()->click();
    QLabel* range = main_->range_result("range_km");
    if (range->text() == "---") throw Failure("the range calculator gave no result");
    QWidget* panel = main_->findChild<QWidget*>("range_analysis_frame");
    camera_.shoot(panel, "range_calculator.png");
  }

  // Opens an engine window from the main window, runs its defaults and saves it (and the
  // calculation popup as `popup_name`, if given).
  AnalysisWindowBase* engine_window(const std::function<void()>& launch, const QString& name,
                                    const QString& popup_name = {}) {
    launch();
    auto* w = wait_for_window<AnalysisWindowBase>("the engine window");
    wait_until("the engine diagram", [w] {
      return w->diagram() && w->diagram()->animation_active() && !w->diagram()->loading_overlay();
    });
    w->run_button()->click();
    if (!popup_name.isEmpty()) {
      wait_until("the calculation popup",
                 [w] { return w->progress_popup() && w->progress_popup()->isVisible(); });
      camera_.shoot(w->progress_popup(), popup_name);
    }
    wait_until("the end of the run", [w] { return !w->running(); });
    if (w->results()->empty()) {
      throw Failure("the default run failed: " + w->status_label()->text().toStdString());
    }
    wait_until("the popup to close",
               [w] { return !w->progress_popup() || !w->progress_popup()->isVisible(); });
    QScrollBar* bar = w->console_output()->verticalScrollBar();
    bar->setValue(bar->maximum());
    camera_.shoot(w, name);
    results_ = w->results();
    return w;
  }

  // Exports the turbojet results (for the visualizer) and saves the nozzle tool.
  std::string turbojet_tools(AnalysisWindowBase* w) {
    w->export_button()->click();
    const std::string workbook = answers_.last_saved;
    wait_until("the exported workbook", [&] {
      return !w->exporting() && QFile::exists(QString::fromStdString(workbook));
    });
    w->generate_nozzle_button()->click();
    wait_until("the nozzle tool",
               [w] { return w->nozzle_window() && w->nozzle_window()->isVisible(); });
    camera_.shoot(w->nozzle_window(), "nozzle_tool.png");
    close_window(w->nozzle_window());
    return workbook;
  }

  // The first figure of the turbojet plotting in its window, as the viewer shows it.
  void plots() {
    const auto figures =
        orv::turbojet_plotting::build_figures(*results_, [](const std::string&) {});
    if (figures.empty()) throw Failure("the turbojet plotting built no figure");
    auto* window = new orv::figures::FigureWindow(figures.front());
    window->show();
    wait_until("the figure window", [window] { return window->canvas()->paint_count() > 0; });
    camera_.shoot(window, "plots.png");
    window->close();
    delete window;
  }

  void report() {
    answers_.titles.clear();
    main_->pdf_report_button()->click();
    const std::string pdf = answers_.last_saved;
    auto* dialog = wait_for_window<orv::progress_dialog::ProgressDialog>("the report progress");
    QPointer<orv::progress_dialog::ProgressDialog> d(dialog);
    wait_until("report progress", [d] { return !d || d->fraction() > 0.2; });
    if (!d) throw Failure("the report was done before its progress could be seen");
    camera_.shoot(d, "report_progress.png");
    wait_until("the finished report", [this] { return answers_.shown("Success"); });
    render_report_page(pdf);
  }

  // Renders the first page of the report that holds a picture with pdftoppm.
  void render_report_page(const std::string& pdf) {
    QProcess list;
    list.start("pdfimages", {"-list", QString::fromStdString(pdf)});
    if (!list.waitForFinished(60000) || list.exitCode() != 0) throw Failure("pdfimages failed");
    int page = 0;
    const QStringList lines = QString::fromUtf8(list.readAllStandardOutput()).split('\n');
    for (const QString& line : lines.mid(2)) {
      const QStringList cols = line.split(' ', Qt::SkipEmptyParts);
      if (!cols.isEmpty() && cols[0].toInt() > 0) {
        page = cols[0].toInt();
        break;
      }
    }
    if (page == 0) throw Failure("the report holds no plot");
    const QString stem = QDir(scratch_).filePath("report_page");
    QProcess render;
    render.start("pdftoppm", {"-png", "-r", "110", "-singlefile", "-f", QString::number(page), "-l",
                              QString::number(page), QString::fromStdString(pdf), stem});
    if (!render.waitForFinished(60000) || render.exitCode() != 0) throw Failure("pdftoppm failed");
    camera_.save(QImage(stem + ".png"), "report_page.png");
  }

  void mission() {
    main_->mission_analysis_button()->click();
    auto* w = wait_for_window<orv::mission_analysis::MissionAnalysisApp>("the mission window");
    camera_.shoot(w, "mission_designer.png");
    // The picture is taken in the cruise, with the gauges and live plots moving.
    w->set_step_interval(1);
    w->run_button()->click();
    wait_until("the cruise of the mission", [w] {
      return !w->simulation_running || (w->flight() && !w->flight()->log().time.empty() &&
                                        w->flight()->log().time.back() >= kMissionShotTime_s);
    });
    if (!w->simulation_running) throw Failure("the mission ended before the cruise");
    camera_.shoot(w, "mission_run.png");
    wait_until("the end of the mission", [w] { return !w->simulation_running; });
    close_window(w);
  }

  void noise() {
    main_->noise_emissions_button()->click();
    auto* w = wait_for_window<orv::noise_emissions_analyzer::NoiseEmissionsApp>("the noise window");
    w->run_button()->click();
    wait_until("the noise estimate", [w] { return w->pdf_button()->isEnabled(); });
    camera_.shoot(w, "noise_window.png");
    close_window(w);
  }

  void visualizer(const std::string& workbook) {
    answers_.files_to_open = {workbook};
    main_->launch_3d_visualizer_module();
    auto* w = wait_for_window<orv::data_visualizer::DataVisualizerApp>("the visualizer");
    w->button("Import Excel File")->click();
    if (!w->df_dict()) throw Failure("the visualizer did not import " + workbook);
    w->plot_title_entry()->setText("Turbojet thrust");
    w->button("Plot Data")->click();
    camera_.shoot(w, "visualizer.png");
    close_window(w);
  }

  Camera& camera_;
  Answers& answers_;
  QString scratch_;
  esg::EngineSelectorApp* main_ = nullptr;
  orv::RecordPtr results_;
};

// The offscreen platform with one screen of a fixed size and no window frames, from a file in
// `folder`; false when the file cannot be written.
bool use_fixed_screen(const QString& folder) {
  const QString path = QDir(folder).filePath("screen.json");
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(QString(R"({"windowFrameMargins": false, "screens": [{"name": "manual", "x": 0,)"
                     R"( "y": 0, "width": %1, "height": %2, "logicalDpi": 96, "dpr": 1}]})")
                 .arg(kScreenWidth)
                 .arg(kScreenHeight)
                 .toUtf8());
  if (!file.flush()) return false;
  qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + path).toLocal8Bit());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: manual_screenshots OUTPUT_FOLDER\n";
    return 2;
  }
  QTemporaryDir scratch;
  const QString data_home = QDir(scratch.path()).filePath("data");
  const QString files = QDir(scratch.path()).filePath("files");
  QDir().mkpath(data_home);
  QDir().mkpath(files);
  qputenv("XDG_DATA_HOME", data_home.toLocal8Bit());
  if (!scratch.isValid() || !use_fixed_screen(scratch.path())) {
    std::cerr << "cannot write to the temporary folder\n";
    return 1;
  }
  QApplication app(argc, argv);

  const QString out = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(out)) {
    std::cerr << "cannot create " << argv[1] << "\n";
    return 1;
  }
  orv::shell_resources::set_base_folder(ORV_PROGRAM_DIR);
  Answers answers(files);
  orv::dialogs::set_provider(&answers);
  Camera camera(out);
  Session session(camera, answers, scratch.path());
  int status = 0;
  auto fail = [&status](const std::exception& e) {
    std::cerr << "manual_screenshots: " << e.what() << "\n";
    status = 1;
    QApplication::closeAllWindows();
  };

  esg::StartupOptions options;
  options.splash_duration_ms = 1500;
  options.media_splash_duration_ms = 1500;
  // Documents (the report) stay closed.
  options.services.open_document = [](const std::string& path) {
    std::cout << "[open document] " << path << "\n";
    return true;
  };
  options.on_eula_dialog = [&](orv::eula::EulaDialog* dialog) {
    QPointer<orv::eula::EulaDialog> d(dialog);
    QTimer::singleShot(0, d, [&, d] {
      try {
        wait_until("the EULA dialog", [d] { return d && d->isVisible(); });
        camera.shoot(d, "eula.png");
        d->_agree();
      } catch (const std::exception& e) {
        fail(e);
      }
    });
  };
  // The still splash has no hook: look for it while the start-up runs.
  bool splash_saved = false;
  QTimer splash_watch;
  QObject::connect(&splash_watch, &QTimer::timeout, [&] {
    auto* splash = find_window<orv::splash_screens::SplashScreen>();
    if (!splash || splash_saved) return;
    splash_saved = true;
    splash_watch.stop();
    try {
      camera.shoot(splash, "splash.png");
    } catch (const std::exception& e) {
      fail(e);
    }
  });
  splash_watch.start(20);
  options.on_main_window_ready = [&](esg::EngineSelectorApp* main_window) {
    QPointer<esg::EngineSelectorApp> w(main_window);
    QTimer::singleShot(0, w, [&, w] {
      try {
        session.run(w);
      } catch (const std::exception& e) {
        fail(e);
      }
      if (w) w->close();
    });
  };
  const int run_status = esg::run(QApplication::arguments(), options);
  orv::workers::join_all();
  if (!splash_saved) {
    std::cerr << "manual_screenshots: the still splash was not seen\n";
    status = 1;
  }
  return status != 0 ? status : run_status;
}
