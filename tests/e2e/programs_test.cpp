// The built programs, run as child processes the way a user's shell runs them.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <functional>
#include <string>
#include <vector>

namespace orv::programs {
namespace {

// A program folder holding a copy of one built program and nothing else.
QString program_copy(const QTemporaryDir& dir, const QString& name) {
  const QString folder = dir.filePath("program");
  QDir().mkpath(folder);
  const QString copy = folder + "/" + name;
  QFile::copy(QString(ORV_PROGRAM_DIR) + "/" + name, copy);
  return copy;
}

// Under a file-size limit (`ulimit -f`) a write past it fails with "File too large" and the
// program refuses the save as it would on a full disk, leaving nothing half-written, instead
// of SIGXFSZ ending it: Tavrune writing its placeholder licence text into a program folder
// that has none (the EULA dialog stays up until SIGTERM ends the program), Quillmere writing
// its failure log for a file it cannot read. The children start with SIGXFSZ at its default,
// as from a shell: what they do with it is their own start.
TEST(Programs, a_write_past_a_file_size_limit_is_refused_and_the_program_goes_on) {
  struct Case {
    const char* name;
    QString program;
    // Sets the case up in `dir`: the program's arguments.
    std::function<QStringList(const QTemporaryDir& dir)> prepare;
    // The line the refusal shows, in `dir`.
    std::function<std::string(const QTemporaryDir& dir)> refusal;
    bool on_stderr;
    bool ended_by_sigterm;  // else it ends by itself
    int status;
    // The files the program folder (or the results file's folder) holds at the end.
    QStringList files_left;
  };
  const std::vector<Case> cases = {
      {"Tavrune, placeholder EULA.txt", "Tavrune",
       [](const QTemporaryDir&) { return QStringList{}; },
       [](const QTemporaryDir& dir) {
         return "Failed to create dummy EULA file " +
                dir.filePath("program/EULA.txt").toStdString() + ": File too large";
       },
       false, true, 128 + SIGTERM, {"Tavrune"}},
      {"Quillmere, failure log", "Quillmere",
       [](const QTemporaryDir& dir) {
         const QString results = dir.filePath("program/orv_results_unreadable");
         QFile f(results);
         f.open(QIODevice::WriteOnly);
         f.write("not a results file\n");
         return QStringList{results};
       },
       [](const QTemporaryDir& dir) {
         return "Cannot write failure log '" +
                dir.filePath("program/quillmere_error.log").toStdString() + "': File too large";
       },
       true, false, 1, {"Quillmere", "quillmere_error.log"}},
  };
  constexpr rlim_t LIMIT = 16;  // [bytes]
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = program_copy(dir, c.program);
    ASSERT_TRUE(QFileInfo(program).isExecutable());
    const QStringList arguments = c.prepare(dir);
    QDir().mkpath(dir.filePath("home"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir.filePath("home"));
    env.insert("XDG_DATA_HOME", dir.filePath("home/data"));  // no licence accepted yet
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess p;
    p.setProcessEnvironment(env);
    p.setChildProcessModifier([] {
      ::signal(SIGXFSZ, SIG_DFL);
      const rlimit limit{LIMIT, LIMIT};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    p.start(program, arguments);
    ASSERT_TRUE(p.waitForStarted(10000));
    const std::string refusal = c.refusal(dir);
    std::string shown;
    while (shown.find(refusal) == std::string::npos && p.state() == QProcess::Running &&
           p.waitForReadyRead(30000)) {
      shown += (c.on_stderr ? p.readAllStandardError() : p.readAllStandardOutput()).toStdString();
    }
    if (c.ended_by_sigterm && p.state() == QProcess::Running) ::kill(p.processId(), SIGTERM);
    ASSERT_TRUE(p.state() == QProcess::NotRunning || p.waitForFinished(30000));
    shown += (c.on_stderr ? p.readAllStandardError() : p.readAllStandardOutput()).toStdString();
    ASSERT_EQ(p.exitStatus(), QProcess::NormalExit) << "ended by a signal:\n" << shown;
    EXPECT_EQ(p.exitCode(), c.status);
    EXPECT_NE(shown.find(refusal), std::string::npos) << shown;
    EXPECT_EQ(QDir(dir.filePath("program")).entryList(QDir::Files | QDir::Hidden), c.files_left);
    for (const QString& f : c.files_left) {
      if (f != c.program)  // what the program wrote stopped at the limit
        EXPECT_LE(QFileInfo(dir.filePath("program/" + f)).size(), qint64(LIMIT)) << f.toStdString();
    }
  }
}

// Closing the terminal Tavrune was started from (SIGHUP) ends it as SIGTERM does, through its
// handler: the "Received" line and status 128 + SIGHUP. Started under nohup, it keeps running
// when the terminal closes, until SIGTERM ends it.
TEST(Programs, a_closed_terminal_ends_tavrune_through_its_handler) {
  struct Case {
    const char* name;
    bool nohup;
    int ended_by;
    std::string said;
  };
  const Case cases[] = {
      {"from a terminal", false, SIGHUP, "Received SIGHUP: closing application.\n"},
      {"under nohup", true, SIGTERM, "Received SIGTERM: closing application.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = program_copy(dir, "Tavrune");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir.filePath("home"));
    env.insert("XDG_DATA_HOME", dir.filePath("home/data"));  // the licence dialog stays up
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess p;
    p.setProcessEnvironment(env);
    const bool nohup = c.nohup;
    p.setChildProcessModifier([nohup] { ::signal(SIGHUP, nohup ? SIG_IGN : SIG_DFL); });
    p.start(program, {});
    ASSERT_TRUE(p.waitForStarted(10000));
    std::string out;
    const std::string waiting = "EULA agreement not found. Displaying EULA.\n";
    while (out.find(waiting) == std::string::npos && p.waitForReadyRead(30000))
      out += p.readAllStandardOutput().toStdString();
    ASSERT_NE(out.find(waiting), std::string::npos) << out;
    ::kill(static_cast<pid_t>(p.processId()), SIGHUP);
    if (c.nohup) {
      EXPECT_FALSE(p.waitForFinished(500));
      ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    }
    ASSERT_TRUE(p.waitForFinished(30000));
    out += p.readAllStandardOutput().toStdString();
    ASSERT_EQ(p.exitStatus(), QProcess::NormalExit) << "ended by the signal itself:\n" << out;
    EXPECT_EQ(p.exitCode(), 128 + c.ended_by);
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace orv::programs
