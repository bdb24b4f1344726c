// Test helper: a user's home folder and the program folder, with the program started from its
// own folder (the working folder), for as long as the guard lives.
#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <string>

#include "support/environment.h"

namespace orv::test {

class StartedInProgramFolder {
 public:
  // `home_sub`: a folder made inside home, to choose files in.
  explicit StartedInProgramFolder(const QString& home_sub)
      : home(root_.filePath("home")),
        program(root_.filePath("program")),
        sub(root_.filePath("home/" + home_sub)),
        home_env_("HOME", home.toStdString()),
        old_cwd_(QDir::currentPath()) {
    for (const QString& d : {home, program, sub}) QDir().mkpath(d);
    QDir::setCurrent(program);
  }
  ~StartedInProgramFolder() { QDir::setCurrent(old_cwd_); }
  StartedInProgramFolder(const StartedInProgramFolder&) = delete;
  StartedInProgramFolder& operator=(const StartedInProgramFolder&) = delete;

  static QString canonical(const QString& dir) { return QDir(dir).canonicalPath(); }

 private:
  QTemporaryDir root_;

 public:
  const QString home, program, sub;

 private:
  ScopedEnv home_env_;
  QString old_cwd_;
};

}  // namespace orv::test
