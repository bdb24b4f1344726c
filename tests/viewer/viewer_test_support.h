// Running a viewer program as its own process and looking at what it left behind.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orv::test {

struct ProgramRun {
  bool finished = false;
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs `program` with `args` in `folder` (offscreen, waiting up to 60 s). `during`, when set,
// is called with the running process and the output read so far (to wait for a line and send
// a signal); what it reads it adds to that text.
inline ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                              const std::string& folder,
                              const std::function<void(QProcess&, std::string&)>& during = {}) {
  QProcess p;
  QStringList list;
  for (const auto& a : args) list << QString::fromStdString(a);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  p.setProcessEnvironment(env);
  p.setWorkingDirectory(QString::fromStdString(folder));
  p.start(QString::fromStdString(program), list);
  ProgramRun run;
  if (!p.waitForStarted(30000)) return run;
  if (during) during(p, run.out);
  run.finished = p.waitForFinished(60000);
  if (!run.finished) {
    p.kill();
    p.waitForFinished(5000);
  }
  run.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  run.out += p.readAllStandardOutput().toStdString();
  run.err += p.readAllStandardError().toStdString();
  return run;
}

// Reads standard output of a running process until it holds `text` (30 s at most).
inline bool wait_for_output(QProcess& p, std::string& seen, const std::string& text) {
  for (int i = 0; i < 300 && seen.find(text) == std::string::npos; ++i) {
    p.waitForReadyRead(100);
    seen += p.readAllStandardOutput().toStdString();
  }
  return seen.find(text) != std::string::npos;
}

inline std::optional<std::string> read_text(const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  return f.readAll().toStdString();
}

}  // namespace orv::test
