// Developer tool: runs Tavrune's start-up with short splash times and saves pictures of the
// EULA dialog, both splash screens and the main window (as a user would see them) as PNG.
//   shell_screenshot <output folder> [settle ms] [program folder]
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <iostream>

#include "platform/workers.h"
#include "shell/engine_selector_gui2.h"
#include "shell/eula.h"
#include "shell/shell_resources.h"

namespace esg = orv::engine_selector_gui2;

namespace {

void save(const QPixmap& picture, const QString& path) {
  if (picture.save(path)) std::cout << "saved " << path.toStdString() << "\n";
}

// The whole screen where the platform can show it, else the widget alone.
QPixmap grab(QWidget* w) {
  QScreen* screen = QGuiApplication::primaryScreen();
  QPixmap shot = screen ? screen->grabWindow(0) : QPixmap();
  return shot.isNull() ? w->grab() : shot;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::cerr << "usage: shell_screenshot <output folder> [settle ms] [program folder]\n";
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  const int settle_ms = argc > 2 ? QString(argv[2]).toInt() : 1500;
  orv::shell_resources::set_base_folder(argc > 3 ? argv[3] : ORV_PROGRAM_DIR);
  QDir().mkpath(out);
  QTemporaryDir data_home;
  qputenv("XDG_DATA_HOME", data_home.path().toLocal8Bit());

  esg::StartupOptions options;
  options.splash_duration_ms = 1500;
  options.media_splash_duration_ms = 2500;
  options.on_eula_dialog = [&](orv::eula::EulaDialog* dialog) {
    QPointer<orv::eula::EulaDialog> d(dialog);
    QTimer::singleShot(600, [d, out] {
      if (!d) return;
      save(grab(d), out + "/eula.png");
      d->_agree();
    });
  };
  QTimer::singleShot(1200, [out] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() == "SplashScreen" && w->isVisible())
        save(grab(w), out + "/splash_still.png");
    }
  });
  QTimer::singleShot(600 + 1500 + 1800, [out] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() == "GifSplashScreen" && w->isVisible())
        save(grab(w), out + "/splash_gif.png");
    }
  });
  options.on_main_window_ready = [&](esg::EngineSelectorApp* main_window) {
    QPointer<esg::EngineSelectorApp> w(main_window);
    QTimer::singleShot(settle_ms, [w, out] {
      if (!w) return;
      save(grab(w), out + "/main_window.png");
      // A worked range estimate in Imperial units, the panel scrolled into view.
      w->set_unit_system("Imperial");
      const std::pair<const char*, const char*> inputs[] = {
          {"cruise_v", "754.5932"},       {"tsfc", "0.588399"},    {"fuel_gallons", "5000"},
          {"weight_empty_kg", "88184.8"}, {"lift_n", "101164.05"}, {"drag_n", "5620.225"}};
      for (const auto& [key, text] : inputs) w->range_input(key)->setText(text);
      w->calculate_flight_range();
      if (auto* scroll = w->findChild<QScrollArea*>("left_scroll_frame")) {
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
      }
      QTimer::singleShot(300, [w, out] {
        if (!w) return;
        save(grab(w), out + "/main_window_range.png");
        w->close();
      });
    });
  };
  const int status = esg::run(QApplication::arguments(), options);
  orv::workers::join_all();
  return status;
}
