// Media lookup in the program folder.
#include "windows/resources.h"

#include <QDir>
#include <QString>

#include "platform/platform.h"

namespace orv::windows {

std::string resource_path(const std::string& relative_path) {
  const QDir base(QString::fromStdString(platform::program_dir()));
  return QDir::cleanPath(base.absoluteFilePath(QString::fromStdString(relative_path)))
      .toStdString();
}

}  // namespace orv::windows
