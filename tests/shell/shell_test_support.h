// Helpers of the shell tests: a private program folder with copies of our media, a
// private per-user data folder, recorded message boxes and captured standard output.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "core/log.h"
#include "platform/widgets/sound.h"
#include "shell/shell_resources.h"
#include "support/environment.h"
#include "windows/window_test_support.h"

namespace orv::test {

// Every media file the shell reads.
inline const std::initializer_list<const char*> kShellMedia = {
    "ORV_Splash.png",    "orvalisSplash.gif",       "jet_art.gif",
    "cockpit_view.gif",  "MissIonAnalysisIcon.png", "NoiseEMicon.png",
    "splash_audio1.wav", "splash_audio2.wav",       "EULA.txt"};

// A program folder of its own (media copied in, or none) and a per-user data folder of its
// own for the test's lifetime.
class ShellFolders {
 public:
  explicit ShellFolders(bool with_media = true) {
    if (with_media) {
      for (const char* name : kShellMedia) copy_media(name);
    }
    shell_resources::set_base_folder(program_dir());
  }
  ~ShellFolders() { shell_resources::set_base_folder(""); }

  std::string program_dir() const { return program_.path().toStdString(); }
  std::string data_dir() const { return data_.path().toStdString(); }
  std::string program_file(const std::string& name) const {
    return QDir(program_.path()).filePath(QString::fromStdString(name)).toStdString();
  }
  std::string record_path() const {
    return QDir(data_.path()).filePath("Nembrik/Orvalis/EULA_agreed.txt").toStdString();
  }

  void copy_media(const char* name) {
    const QString source = QDir(ORV_ASSETS_DIR).filePath(name);
    const QString target = QDir(program_.path()).filePath(name);
    QFile::remove(target);
    ASSERT_TRUE(QFile::copy(source, target)) << name;
  }
  void write_program_file(const std::string& name, const QByteArray& bytes) const {
    QFile f(QString::fromStdString(program_file(name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }

 private:
  QTemporaryDir program_;
  QTemporaryDir data_;
  ScopedEnv data_home_{"XDG_DATA_HOME", data_.path().toStdString()};
};

// Standard output of a block, as text. The one-time sound probe (which may print a line)
// runs before the capture starts.
class CapturedStdout {
 public:
  std::string take() const { return capture_.out(); }

 private:
  bool probed_ = (sound::available(), true);
  log::Capture capture_;
};

}  // namespace orv::test
