// Media lookup in the program folder.
#include "windows/resources.h"

#include <QCoreApplication>
#include <QDir>

namespace orv::windows {

std::string resource_path(const std::string& relative_path) {
  const QDir base(QCoreApplication::applicationDirPath());
  return QDir::cleanPath(base.absoluteFilePath(QString::fromStdString(relative_path))).toStdString();
}

}  // namespace orv::windows
