// Developer tool: opens the 3-D data visualizer on a workbook, plots its first three columns
// and saves a picture of the window and the exported view as PNG.
//   visualizer_screenshot <workbook> <output folder> [title]
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <iostream>

#include "platform/widgets/dialogs.h"
#include "shell/data_visualizer.h"

namespace {

// Answers every file dialog with the next path and prints every box.
class Answers : public orv::dialogs::Provider {
 public:
  std::vector<std::string> paths;
  void message(QWidget*, orv::dialogs::MessageKind, const std::string& title,
               const std::string& text) override {
    std::cout << title << ": " << text << "\n";
  }
  bool ask_yes_no(QWidget*, const std::string&, const std::string&) override { return false; }
  std::optional<std::string> save_file(QWidget*, const orv::dialogs::FileRequest&) override {
    return next();
  }
  std::optional<std::string> open_file(QWidget*, const orv::dialogs::FileRequest&) override {
    return next();
  }

 private:
  std::optional<std::string> next() {
    if (paths.empty()) return std::nullopt;
    std::string p = paths.front();
    paths.erase(paths.begin());
    return p;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 3) {
    std::cerr << "usage: visualizer_screenshot <workbook> <output folder> [title]\n";
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[2]);
  QDir().mkpath(out);
  Answers answers;
  answers.paths = {argv[1], (out + "/exported_view.png").toStdString()};
  orv::dialogs::set_provider(&answers);

  QWidget master;
  master.setWindowTitle("Main window");
  master.resize(400, 300);
  master.show();
  auto* v = orv::data_visualizer::launch_3d_data_visualizer_gui(&master);
  QTimer::singleShot(800, [&] {
    v->button("Import Excel File")->click();
    if (argc > 3) v->plot_title_entry()->setText(argv[3]);
    v->button("Plot Data")->click();
    QTimer::singleShot(800, [&] {
      QScreen* screen = QGuiApplication::primaryScreen();
      QPixmap shot = screen ? screen->grabWindow(0) : QPixmap();
      if (shot.isNull()) shot = v->grab();
      if (shot.save(out + "/visualizer.png")) std::cout << "saved visualizer.png\n";
      v->button("Export View")->click();
      v->close();
      app.quit();
    });
  });
  return app.exec();
}
