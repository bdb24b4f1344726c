// Media lookup in the program folder.
#include "ui/resources.h"

#include <QDir>
#include <QString>

#include <mutex>

#include "platform/platform.h"

namespace orv::ui {

namespace {

// Turns media names into cleaned absolute paths under a base folder, which is the program folder
// unless an override is set. The override is shared behind a mutex and read at each lookup, so a
// change takes effect at once.
struct State {
  std::mutex mutex;
  std::string base_override;
};

State& state() {
  static State s;
  return s;
}

}  // namespace

std::string base_folder() {
  {
    std::lock_guard lock(state().mutex);
    if (!state().base_override.empty()) return state().base_override;
  }
  return QDir(QString::fromStdString(platform::program_dir())).absolutePath().toStdString();
}

void set_base_folder(const std::string& folder) {
  std::lock_guard lock(state().mutex);
  state().base_override = folder;
}

std::string resource_path(const std::string& relative_path) {
  const QDir base(QString::fromStdString(base_folder()));
  // An absolute relative_path is kept as it is, without the base folder.
  return QDir::cleanPath(base.absoluteFilePath(QString::fromStdString(relative_path)))
      .toStdString();
}

}  // namespace orv::ui
