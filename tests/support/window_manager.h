// Test helper: the current test run again on a virtual X screen (Xvfb) whose windows openbox
// manages, so that it sees real window frames and placement.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QMargins>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QSize>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace orv::test {

inline constexpr const char* kWindowManagerVariable = "ORV_TEST_WINDOW_MANAGER";

// True in a run that rerun_under_window_manager started.
inline bool under_window_manager() { return qEnvironmentVariableIsSet(kWindowManagerVariable); }

// The programs a run under the window manager needs that are not installed, as "a, b".
inline QString window_manager_missing() {
  QStringList missing;
  for (const char* program : {"Xvfb", "openbox", "xwininfo", "xprop"})
    if (QStandardPaths::findExecutable(program).isEmpty()) missing << program;
  return missing.join(", ");
}

// Ends a helper process that this test started.
inline void end_process(QProcess& p) {
  if (p.state() == QProcess::NotRunning) return;
  p.terminate();
  if (!p.waitForFinished(5000)) {
    p.kill();
    p.waitForFinished(5000);
  }
}

// Runs the current test again in a program of its own on the xcb platform, on an X screen of
// `size` with openbox as its window manager, and expects it to pass; the child's output is
// shown when it does not. The X server picks a free display of its own.
inline void rerun_under_window_manager(QSize size) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string test = std::string(info->test_suite_name()) + "." + info->name();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());

  QProcess xvfb;
  xvfb.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                      QString("%1x%2x24").arg(size.width()).arg(size.height())});
  ASSERT_TRUE(xvfb.waitForStarted());
  QString display;
  while (!display.endsWith('\n') && xvfb.waitForReadyRead(10000)) display += xvfb.readAll();
  display = display.trimmed();
  ASSERT_FALSE(display.isEmpty()) << "Xvfb gave no display: "
                                  << xvfb.readAllStandardError().toStdString();

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", ":" + display);
  env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
  env.insert("XDG_CACHE_HOME", dir.filePath("cache"));
  env.insert("XDG_RUNTIME_DIR", dir.path());
  // openbox runs its start-up command once it manages the screen.
  const QString ready = dir.filePath("ready");
  QProcess openbox;
  openbox.setProcessEnvironment(env);
  openbox.setProcessChannelMode(QProcess::MergedChannels);
  openbox.start("openbox", {"--sm-disable", "--startup", "touch '" + ready + "'"});
  openbox.waitForStarted();
  const QDeadlineTimer deadline(20000);
  while (!QFile::exists(ready) && !deadline.hasExpired() && openbox.state() == QProcess::Running)
    QThread::msleep(10);
  if (!QFile::exists(ready)) {
    end_process(openbox);
    end_process(xvfb);
    FAIL() << "openbox did not start: " << openbox.readAll().toStdString();
  }

  QProcess child;
  env.insert("QT_QPA_PLATFORM", "xcb");
  // Qt's xcb start-up has libxkbcommon-x11 strndup() atom names that hold no NUL, which
  // AddressSanitizer's strict string checks take for an overflow (google/sanitizers#907).
  if (env.contains("ASAN_OPTIONS"))
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":strict_string_checks=0");
  env.insert(kWindowManagerVariable, QString("%1x%2").arg(size.width()).arg(size.height()));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {QString::fromStdString("--gtest_filter=" + test)});
  const bool started = child.waitForStarted();
  const bool finished = started && child.waitForFinished(240000);
  const std::string output = child.readAll().toStdString();
  end_process(child);
  end_process(openbox);
  end_process(xvfb);
  ASSERT_TRUE(finished) << test << " did not end under the window manager\n" << output;
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
  EXPECT_EQ(child.exitCode(), 0) << output;
}

// The screen size asked for in this run, as "WxH".
inline QString window_manager_screen() { return qEnvironmentVariable(kWindowManagerVariable); }

// A rectangle as "WxH+X+Y", for messages.
inline std::string rect_text(const QRect& r) {
  return QString("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()).toStdString();
}

// Runs the event loop until `done` holds; false when it has not after 10 s.
inline bool wait_until(const std::function<bool()>& done) {
  QDeadlineTimer deadline(10000);
  QTimer tick;
  tick.start(10);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// What an X utility prints about window `id` (a number), or empty.
inline QString x_window_info(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(10000)) {
    end_process(p);
    return {};
  }
  return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// The place and size of X window `id` on the screen, as the X server has them (xwininfo).
inline QRect x_window_geometry(const QString& id) {
  const QString info = x_window_info("xwininfo", {"-id", id});
  auto field = [&](const QString& name) {
    const QRegularExpressionMatch m =
        QRegularExpression("^\\s*" + QRegularExpression::escape(name) + ":\\s*(-?\\d+)\\s*$",
                           QRegularExpression::MultilineOption)
            .match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
  };
  return {field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
          field("Height")};
}

// The frame the window manager gives X window `id`, as it tells its clients
// (_NET_FRAME_EXTENTS: left, right, top, bottom), or none.
inline QMargins x_frame_extents(const QString& id) {
  const QString info = x_window_info("xprop", {"-id", id, "_NET_FRAME_EXTENTS"});
  const QRegularExpressionMatch m =
      QRegularExpression("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)").match(info);
  if (!m.hasMatch()) return {};
  return {m.captured(1).toInt(), m.captured(3).toInt(), m.captured(2).toInt(),
          m.captured(4).toInt()};
}

}  // namespace orv::test
