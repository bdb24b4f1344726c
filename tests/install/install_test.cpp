// cmake --install lays out exactly the program folder, and the installed programs run from it.
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include "install/manual_checks.h"

namespace orv::test {
namespace {

// Installs the build tree once into a temporary prefix, then examines the result from several
// sides. The prefix is shared by every test of the suite through a static pointer, set before the
// first test and deleted after the last, which also removes the folder from disk. The tests read
// that tree, and the one that starts a program gives it a separate working folder, so they do not
// depend on each other's order.
class installed_folder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = new QTemporaryDir;
    const Ran r =
        run_capture(ORV_CMAKE_COMMAND, {"--install", ORV_BUILD_DIR, "--prefix", prefix_->path()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  static void TearDownTestSuite() { delete prefix_; }
  static QString bin(const QString& name = {}) { return prefix_->filePath("bin/" + name); }
  static QTemporaryDir* prefix_;
};
QTemporaryDir* installed_folder::prefix_ = nullptr;

TEST_F(installed_folder, holds_the_programs_media_manual_and_nothing_else) {
  QStringList found;
  // Directories are listed along with files, so "bin" itself is an expected entry and even a stray
  // empty folder fails the comparison.
  for (QDirIterator it(
           prefix_->path(),
           QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
           QDirIterator::Subdirectories);
       it.hasNext();)
    found << QDir(prefix_->path()).relativeFilePath(it.next());
  QStringList expected = {"bin"};
  for (const char* name :
       {"Tavrune", "Quillmere", "ORV_Splash.png", "orvalisSplash.gif", "jet_art.gif",
        "cockpit_view.gif", "MissIonAnalysisIcon.png", "NoiseEMicon.png", "splash_audio1.wav",
        "splash_audio2.wav", "turbojet_diagram.gif", "turbojet_diagram2.gif",
        "turbofan_diagram.gif", "turboprop_diagram.gif", "hover.wav", "click.wav", "UserManual.pdf",
        "EULA.txt", "version.json"})
    expected << QString("bin/") + name;
  // The iterator promises no order, so both lists are sorted before they are compared whole.
  found.sort();
  expected.sort();
  EXPECT_EQ(found, expected);
  for (const char* program : {"Tavrune", "Quillmere"})
    EXPECT_TRUE(QFileInfo(bin(program)).isExecutable()) << program;
}

TEST_F(installed_folder, files_match_the_build_program_folder) {
  // Walks the installed names, so a file that was not installed goes unnoticed here; the exact
  // listing above covers that case.
  for (const QString& name : QDir(bin()).entryList(QDir::Files)) {
    if (name == "Tavrune" || name == "Quillmere") continue;  // install rewrites the run path
    SCOPED_TRACE(name.toStdString());
    QFile a(bin(name)), b(QString(ORV_PROGRAM_DIR "/") + name);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    EXPECT_TRUE(a.readAll() == b.readAll());
  }
  EXPECT_GT(pdf_page_count(bin("UserManual.pdf").toStdString()), 2);
}

TEST_F(installed_folder, version_file_holds_the_project_version) {
  const Ran r = run_capture(
      "/usr/bin/python3", {"-c", "import json, sys; print(json.load(open(sys.argv[1]))['version'])",
                           bin("version.json")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(trimmed(r.out), ORV_PROJECT_VERSION);
}

TEST_F(installed_folder, quillmere_runs_from_it_and_logs_a_bad_results_file) {
  QTemporaryDir work;
  const QString results = work.filePath("orv_results_bad");
  {
    QFile f(results);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a results file");
  }
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Lets Qt start on a machine without a display.
  env.insert("QT_QPA_PLATFORM", "offscreen");
  p.setProcessEnvironment(env);
  // The log is looked for in this folder below, so the program must run from here.
  p.setWorkingDirectory(work.path());
  p.start(bin("Quillmere"), {results});
  ASSERT_TRUE(p.waitForFinished(60000));
  // An exit code means something only after a normal exit, so that is checked first.
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  QFile log(work.filePath("quillmere_error.log"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_TRUE(log.readAll().contains("Not an Orvalis results file"));
  EXPECT_FALSE(QFile::exists(results)) << "the results file is Quillmere's to delete";
}

}  // namespace
}  // namespace orv::test
