// Test helpers for what a user sees at the screen sizes we support: the names a user may give a
// file, and a test run again on an offscreen screen of a given size.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QSize>
#include <QTemporaryDir>
#include <QToolTip>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv::test {

// The screens the windows must fit: a large, a small and a square one [px].
inline const std::vector<QSize>& screen_sizes() {
  static const std::vector<QSize> sizes = {{1920, 1080}, {1366, 768}, {1280, 1024}};
  return sizes;
}

// A file name a user may choose, and the folders (relative, "/"-separated, or empty) it is in.
struct ChosenName {
  std::string what;
  std::string folders;
  std::string name;
};

// `lead` repeated and cut so that `lead…` + `extension` is `bytes` long; `lead` must be ASCII.
inline std::string name_of_bytes(const std::string& lead, std::size_t bytes,
                                 const std::string& extension) {
  std::string base;
  while (base.size() + extension.size() < bytes) base += lead;
  base.resize(bytes - extension.size());
  return base + extension;
}

// Short, 240 and 255 bytes (the longest a Linux file system allows), multi-byte UTF-8 (two-,
// three- and four-byte characters, 250 bytes), and a long name in long folders.
inline std::vector<ChosenName> chosen_names(const std::string& extension) {
  std::string utf8 = "Schubd\u00fcse_";  // 11 bytes
  const std::vector<std::string> cycle = {"\u00e9", "\u4e2d", "\u2708", "\U0001F6E9", "_"};
  for (std::size_t i = 0; utf8.size() + 4 + extension.size() <= 250; ++i) {
    utf8 += cycle[i % cycle.size()];
  }
  while (utf8.size() + extension.size() < 250) utf8 += "x";
  utf8 += extension;
  return {
      {"short", "", "run1" + extension},
      {"240 bytes", "", name_of_bytes("turbojet_cruise_", 240, extension)},
      {"255 bytes", "", name_of_bytes("turbojet_cruise_", 255, extension)},
      {"250 bytes of multi-byte UTF-8", "", utf8},
      {"long folders",
       name_of_bytes("Projekt_Hyperschall_", 200, "") + "/" + name_of_bytes("\u00c9tude_", 180, ""),
       name_of_bytes("nozzle_", 230, extension)},
  };
}

// The absolute path of `n` under `root`, its folders made.
inline std::string chosen_path(const QString& root, const ChosenName& n) {
  QDir dir(root);
  EXPECT_TRUE(dir.mkpath("."));
  if (!n.folders.empty()) {
    EXPECT_TRUE(dir.mkpath(QString::fromStdString(n.folders)));
    dir.cd(QString::fromStdString(n.folders));
  }
  return dir.filePath(QString::fromStdString(n.name)).toStdString();
}

// True when `tip` is `whole` broken into lines, each within `width` pixels in the tooltip font.
inline bool is_broken_into_lines(const QString& tip, const QString& whole, int width) {
  const QFontMetrics fm(QToolTip::font());
  for (const QString& line : tip.split('\n')) {
    if (fm.horizontalAdvance(line) > width) return false;
  }
  return QString(tip).remove('\n') == QString(whole).remove('\n');
}

// --- The same test on another screen ---

inline constexpr const char* kScreenVariable = "ORV_TEST_SCREEN";

// True in a run that rerun_on_screen started: the screen is the one asked for.
inline bool on_requested_screen() { return qEnvironmentVariableIsSet(kScreenVariable); }

// Runs the current test again in a program of its own whose one offscreen screen is `size`,
// and expects it to pass; its output is shown when it does not.
inline void rerun_on_screen(QSize size) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string test = std::string(info->test_suite_name()) + "." + info->name();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString config = dir.filePath("screen.json");
  QFile file(config);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(
      QString(R"({"screens": [{"name": "test", "x": 0, "y": 0, "width": %1, "height": %2}]})")
          .arg(size.width())
          .arg(size.height())
          .toUtf8());
  file.close();
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config);
  env.insert(kScreenVariable, QString("%1x%2").arg(size.width()).arg(size.height()));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {QString::fromStdString("--gtest_filter=" + test)});
  ASSERT_TRUE(child.waitForStarted());
  ASSERT_TRUE(child.waitForFinished(240000)) << test << " did not end";
  const std::string output = child.readAll().toStdString();
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
  EXPECT_EQ(child.exitCode(), 0) << output;
}

// Outside such a run: runs the current test again on each of screen_sizes() and returns true;
// the test then returns. Inside one: returns false, and the test checks this screen.
inline bool rerun_on_each_screen() {
  if (on_requested_screen()) return false;
  for (const QSize& size : screen_sizes()) {
    SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
    rerun_on_screen(size);
  }
  return true;
}

// The size of this run's screen, checked against the one asked for.
inline QSize requested_screen() {
  const QSize shown = QGuiApplication::primaryScreen()->availableGeometry().size();
  EXPECT_EQ(QString("%1x%2").arg(shown.width()).arg(shown.height()),
            qEnvironmentVariable(kScreenVariable));
  return shown;
}

}  // namespace orv::test
