// Platform services: private temporary files, folders, detached processes, display scale.
#include "platform/platform.h"

#include <fmt/format.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>

#include "core/error.h"
#include "core/results_file.h"
#include "../core/allocation_meter.h"
#include "support/environment.h"
#include "support/expect_throw_msg.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

// Checks the platform layer against the real system: files and folders by their mode and content,
// started programs by what they leave on disk. Tests that need private folders use the
// PlatformFolders fixture, which redirects the environment to a scratch folder before the code
// under test looks at it. Limits on file size and changes to the environment or signal mask are
// kept to narrow scopes, because they affect the test process itself.
unsigned mode_of(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so the mode is that of the entry itself.
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  // Drops the file type and keeps the permission, set-id and sticky bits.
  return st.st_mode & 07777;
}

// Points the system temporary folder and the per-user data folder at a scratch folder.
class PlatformFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.isValid());
    QDir(scratch_.path()).mkpath("tmp");
    tmp_ = scratch_.path().toStdString() + "/tmp";
    // The folder the platform code is expected to choose: the effective user's id in the name
    // keeps users of one shared temporary folder apart.
    private_ = fmt::format("{}/orvalis-{}", tmp_, ::geteuid());
    tmpdir_.emplace("TMPDIR", tmp_);
    data_home_.emplace("XDG_DATA_HOME", scratch_.path().toStdString() + "/data");
  }

  QTemporaryDir scratch_;
  std::string tmp_;
  std::string private_;

 private:
  // Optional because the values depend on the scratch path and are set only in SetUp. Being
  // declared after scratch_, they are destroyed before the folder is removed.
  std::optional<test::ScopedEnv> tmpdir_, data_home_;
};

TEST_F(PlatformFolders, private_temp_dir_is_created_for_this_user_only) {
  EXPECT_EQ(platform::private_temp_dir(), private_);
  EXPECT_TRUE(fs::is_directory(private_));
  EXPECT_EQ(mode_of(private_), 0700u);
  EXPECT_EQ(platform::private_temp_dir(), private_);  // reused

  ::chmod(private_.c_str(), 0777);  // our own folder with loose rights is tightened
  EXPECT_EQ(platform::private_temp_dir(), private_);
  EXPECT_EQ(mode_of(private_), 0700u);
}

TEST_F(PlatformFolders, private_temp_dir_refuses_planted_entries) {
  // An empty folder that the link leads to; anything created through the link would show up in it.
  const std::string elsewhere = scratch_.path().toStdString() + "/elsewhere";
  fs::create_directory(elsewhere);
  fs::create_directory_symlink(elsewhere, private_);
  EXPECT_THROW_MSG(platform::private_temp_dir(), OSError,
                   "Private temporary folder '" + private_ + "' is a symbolic link");
  EXPECT_THROW(platform::create_results_temp_file(), OSError);
  // Refusing is not enough: nothing may have been written through the link before the error.
  EXPECT_TRUE(fs::is_empty(elsewhere));
  fs::remove(private_);

  { std::ofstream(private_) << "x"; }
  EXPECT_THROW_MSG(platform::private_temp_dir(), OSError,
                   "Private temporary folder '" + private_ + "' is not a folder");
  fs::remove(private_);

  // Only root can give a folder away, so the cases above run for everyone and this last one is
  // skipped otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  fs::create_directory(private_);
  ::chmod(private_.c_str(), 0700);
  // Rights of 0700 are already right here, so the owner alone must cause the refusal.
  ASSERT_EQ(::chown(private_.c_str(), 54321, 54321), 0);
  EXPECT_THROW_MSG(platform::private_temp_dir(), OSError,
                   "Private temporary folder '" + private_ + "' belongs to another user");
}

TEST_F(PlatformFolders, results_temp_files_are_new_private_and_kept) {
  const std::string a = platform::create_results_temp_file();
  const std::string b = platform::create_results_temp_file();
  EXPECT_NE(a, b);
  // Six varying characters after a fixed prefix make the names differ from call to call.
  const QRegularExpression name("^orv_results_[A-Za-z0-9]{6}$");
  for (const std::string& p : {a, b}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(fs::path(p).parent_path().string(), private_);
    EXPECT_TRUE(name.match(QString::fromStdString(fs::path(p).filename().string())).hasMatch());
    EXPECT_TRUE(fs::is_regular_file(p));
    EXPECT_EQ(fs::file_size(p), 0u);
    // Readable by the owner alone from the start, before any results are put in.
    EXPECT_EQ(mode_of(p), 0600u);
  }
  EXPECT_EQ(mode_of(private_), 0700u);
}

TEST_F(PlatformFolders, write_results_temp_file_round_trips_the_record) {
  Record r;
  r.set("analyzer_type", "Turbofan");
  // NaN everywhere and an infinity in the last element: values that a conversion through text
  // could lose, and a position that shows a wrong index order.
  Array grid({2, 3, 4}, NAN);
  grid(1, 2, 3) = -INFINITY;
  r.set("Pt", grid);
  r.set("choked", BoolArray({2, 3}, true));
  Record stations;
  // An integer key, to be told from the text keys used above.
  stations.set(std::int64_t{2}, 0);
  r.set("st_idx", stations);

  const std::string p = platform::write_results_temp_file(r);
  EXPECT_EQ(fs::path(p).parent_path().string(), private_);
  EXPECT_EQ(mode_of(p), 0600u);
  const Record back = results_file::read_file(p);
  EXPECT_EQ(back.keys(), r.keys());
  // NaN is unequal even to itself, so comparing with == would fail on a correct file.
  EXPECT_TRUE(std::isnan(back.array("Pt")(0, 0, 0)));
  EXPECT_EQ(back.array("Pt")(1, 2, 3), -INFINITY);
  EXPECT_EQ(back.bools("choked"), r.bools("choked"));
  EXPECT_EQ(back.record("st_idx"), stations);
}

TEST_F(PlatformFolders, write_results_temp_file_writes_as_it_encodes) {
  Record r;
  for (int k = 0; k < 8; ++k) r.set(fmt::format("grid_{}", k), Array({500, 1000}, 0.25 * k));
  const std::size_t payload = 8 * 500 * 1000 * sizeof(double);  // 32 MB
  test::reset_peak_allocation();
  const std::size_t before = test::allocated_bytes();
  const std::string p = platform::write_results_temp_file(r);
  // A sixteenth of 32 MB is 2 MB, half of one 4 MB grid, so not even a single grid may be copied
  // whole on the way to the file.
  EXPECT_LE(test::peak_allocated_bytes() - before, payload / 16) << "no copy of the record";
  // encode() builds the full byte string in memory, so it runs only after the peak has been
  // checked.
  EXPECT_EQ(fs::file_size(p), results_file::encode(r).size());
  EXPECT_EQ(results_file::read_file(p).array("grid_7")(499, 999), 0.25 * 7);
}

TEST_F(PlatformFolders, user_data_dir_lies_under_the_data_location_and_creates_nothing) {
  const std::string expected = scratch_.path().toStdString() + "/data/Nembrik/Orvalis";
  EXPECT_EQ(platform::user_data_dir(), expected);
  // Asking for the path must not create it; SetUp made only "tmp".
  EXPECT_FALSE(fs::exists(scratch_.path().toStdString() + "/data"));
}

TEST(Platform, home_folder_comes_from_the_password_database_without_home) {
  const std::string pw_home = ::getpwuid(::geteuid())->pw_dir;
  const std::string pw_data =
      QDir::cleanPath(QString::fromStdString(pw_home + "/.local/share")).toStdString();
  const std::optional<std::string> unset;
  struct Row {
    std::optional<std::string> home, xdg;
    std::string home_dir, location;
  };
  // An empty HOME counts as unset, and so does an empty or relative XDG_DATA_HOME; a trailing
  // slash is dropped.
  const Row rows[] = {
      {"/h/me", unset, "/h/me", "/h/me/.local/share"},
      {unset, unset, pw_home, pw_data},
      {"", unset, pw_home, pw_data},
      {unset, "/x/data/", pw_home, "/x/data"},
      {"/h/me", "relative/data", "/h/me", "/h/me/.local/share"},
      {"/h/me", "", "/h/me", "/h/me/.local/share"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.home.value_or("(HOME unset)") + " " + r.xdg.value_or("(XDG_DATA_HOME unset)"));
    // An empty optional stands for a variable that is not set at all, as opposed to one set to "".
    test::ScopedEnv home("HOME", r.home);
    test::ScopedEnv xdg("XDG_DATA_HOME", r.xdg);
    EXPECT_EQ(platform::home_dir(), r.home_dir);
    EXPECT_EQ(platform::user_data_location(), r.location);
    EXPECT_EQ(platform::user_data_dir(), r.location + "/Nembrik/Orvalis");
  }
}

TEST_F(PlatformFolders, a_results_file_cut_short_names_the_cause_and_is_removed) {
  Record r;
  r.set("grid", Array({100, 100}, 1.0));  // 80 kB
  platform::private_temp_dir();
  {
    // Far below the 80 kB of the record, so writing stops part-way. The limit ends with the block,
    // before the checks that follow.
    test::FileSizeLimit limit(4096);
    try {
      platform::write_results_temp_file(r);
      ADD_FAILURE() << "expected OSError";
    } catch (const OSError& e) {
      const std::string message = e.what();
      // rfind from position 0 tests for a prefix. The random end of the file name lies between the
      // two known parts, so the message cannot be compared whole.
      EXPECT_EQ(message.rfind("Cannot write results file '" + private_ + "/orv_results_", 0), 0u)
          << message;
      const std::string cause = "': File too large";
      // min() keeps the start of the substring inside a message shorter than the cause, where
      // substr would throw.
      EXPECT_EQ(message.substr(message.size() - std::min(message.size(), cause.size())), cause)
          << message;
    }
  }
  // The folder itself remains, but the half-written file is gone.
  EXPECT_TRUE(fs::is_empty(private_));
}

// Past a file-size limit write_all fails naming the cause, whether the bytes went straight to
// the file or first into its buffer (a text smaller than the buffer reaches the file only at
// the flush); a save file then leaves the earlier file as it was and no temporary beside it.
TEST(Platform, write_all_past_a_file_size_limit_names_the_cause) {
  struct Case {
    const char* name;
    long long size;  // [bytes]
    bool save_file;
  };
  const Case cases[] = {
      {"buffered, QFile", 600, false},
      {"buffered, QSaveFile", 600, true},
      {"unbuffered, QFile", 100'000, false},
      {"unbuffered, QSaveFile", 100'000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const QString path = dir.filePath("target.txt");
    std::ofstream(path.toStdString()) << "earlier file\n";
    const std::string bytes(static_cast<std::size_t>(c.size), 'x');
    std::unique_ptr<QFileDevice> file;
    if (c.save_file) {
      file = std::make_unique<QSaveFile>(path);
    } else {
      // A plain QFile truncates what it opens, so it gets a name of its own and target.txt serves
      // only as an untouched neighbour.
      file = std::make_unique<QFile>(dir.filePath("other.txt"));
    }
    ASSERT_TRUE(file->open(QIODevice::WriteOnly));
    {
      // Both sizes exceed 256 bytes: 600 is small enough to wait in the buffer first, 100,000 is
      // not.
      test::FileSizeLimit limit(256);
      EXPECT_FALSE(platform::write_all(*file, bytes.data(), c.size));
    }
    EXPECT_EQ(file->errorString().toStdString(), "File too large");
    // Destroying a QSaveFile without a commit discards its temporary file, so this must come
    // before the folder is listed.
    file.reset();
    std::ifstream in(path.toStdString());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier file\n");
    const QStringList left =
        c.save_file ? QStringList{"target.txt"} : QStringList{"other.txt", "target.txt"};
    // Hidden files are listed too, so a temporary whose name starts with a dot would be noticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), left);
  }
}

TEST(Platform, program_dir_is_the_folder_of_the_executable) {
  // The kernel's link to the running program gives the answer independently of the working
  // directory and of argv[0].
  EXPECT_EQ(fs::path(platform::program_dir()), fs::canonical("/proc/self/exe").parent_path());
}

TEST(Platform, start_detached_passes_arguments_without_a_shell) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // A shell would split this at the blank and the ";" and expand the "$(...)".
  const std::string target = dir.path().toStdString() + "/a b;c $(x) 'q'.txt";
  ASSERT_TRUE(platform::start_detached("/usr/bin/touch", {target}));
  // The started program runs on its own and there is nothing to wait on, so its file is polled for
  // up to 20 seconds.
  QElapsedTimer t;
  t.start();
  while (!fs::exists(target) && t.elapsed() < 20000) QThread::msleep(10);
  EXPECT_TRUE(fs::exists(target));
  // A single entry under the exact name: a split argument would have made touch create several
  // files.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path().toStdString()), {}), 1);

  // A refused start says why.
  const std::string plain_file = dir.path().toStdString() + "/not_a_program";
  std::ofstream(plain_file) << "data\n";
  // A missing program, a file without execute permission, a folder and an empty name; the system
  // words the first three reasons.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {dir.path().toStdString() + "/no_such_program", "No such file or directory"},
      {plain_file, "Permission denied"},
      {dir.path().toStdString(), "Permission denied"},
      {"", "no program given"},
  };
  for (const auto& [program, reason] : refused) {
    SCOPED_TRACE(program);
    std::string why;
    EXPECT_FALSE(platform::start_detached(program, {}, &why));
    EXPECT_NE(why.find(reason), std::string::npos) << why;
  }
}

// A program we start (an installer, Quillmere) begins as from a shell, with every signal at
// its default: none ignored, although this process, started as the programs are, catches
// SIGXFSZ, and none blocked, also when the thread that starts it blocks some.
TEST(Platform, a_started_program_begins_with_the_default_signal_dispositions) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string status = dir.path().toStdString() + "/status";
  sigset_t blocked, earlier;
  // Blocked in this thread only around the start, since a new process inherits the mask of the
  // thread that creates it.
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  sigaddset(&blocked, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &blocked, &earlier);
  // The status of cat, which the shell starts with what it was given itself. Not the shell's
  // own: dash blocks every signal while it starts a command, so a read of its status races it.
  const bool started = platform::start_detached(
      "/bin/sh", {"-c", R"(cat /proc/self/status > "$0.part" && mv "$0.part" "$0")", status});
  ::pthread_sigmask(SIG_SETMASK, &earlier, nullptr);
  // Asserted only after the earlier mask is back, as a failure returns at once and would leave the
  // signals blocked for later tests.
  ASSERT_TRUE(started);
  QElapsedTimer t;
  t.start();
  while (!fs::exists(status) && t.elapsed() < 20000) QThread::msleep(10);
  // The shell writes under another name and renames at the end, so once this file exists it is
  // complete.
  std::ifstream in(status);
  ASSERT_TRUE(in) << status;
  std::map<std::string, std::string> masks;
  for (std::string line; std::getline(in, line);) {
    const auto colon = line.find(':');
    const std::string name = line.substr(0, colon);
    // Each mask is a hexadecimal number with one bit per signal; the other lines of the status are
    // skipped.
    if (name == "SigIgn" || name == "SigBlk")
      masks[name] = QString::fromStdString(line.substr(colon + 1)).trimmed().toStdString();
  }
  // Had the mask been passed on, SigBlk would end in 4200: SIGUSR1 is signal 10 (0x200) and
  // SIGTERM 15 (0x4000).
  EXPECT_EQ(masks, (std::map<std::string, std::string>{{"SigBlk", "0000000000000000"},
                                                       {"SigIgn", "0000000000000000"}}));
}

TEST(Platform, open_document_refuses_a_missing_file) {
  EXPECT_FALSE(platform::open_document("/nonexistent/UserManual.pdf"));
  // An empty path must be refused too, not taken for the current folder.
  EXPECT_FALSE(platform::open_document(""));
}

TEST(Platform, display_scale_is_positive_and_finite) {
  const platform::DisplayScale s = platform::display_scale();
  // The actual values depend on the display the tests run on, so only what a caller needs to scale
  // by them is checked.
  EXPECT_TRUE(std::isfinite(s.device_pixel_ratio) && s.device_pixel_ratio > 0.0);
  EXPECT_TRUE(std::isfinite(s.logical_dpi) && s.logical_dpi > 0.0);
}

}  // namespace
}  // namespace orv
