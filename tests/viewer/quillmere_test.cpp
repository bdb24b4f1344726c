// The viewer program run as a process on results files good and bad: what it prints, logs,
// deletes and returns. The stand-in program has test plotting modules; the real one, when
// built, runs the same cases that do not depend on them.
#include "viewer/quillmere.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "core/results_file.h"
#include "solvers/default_inputs.h"
#include "solvers/turbojet_engine_calculations.h"
#include "viewer_test_support.h"

namespace orv::quillmere {
namespace {

using test::ProgramRun;

std::vector<std::string> viewer_programs() {
  std::vector<std::string> programs = {ORV_FAKE_QUILLMERE};
#ifdef ORV_QUILLMERE
  programs.push_back(ORV_QUILLMERE);
#endif
  return programs;
}

// The search resumes after the inserted text, so a replacement that itself holds `from` is not
// expanded again. `from` must not be empty: an empty text is found at every position and the loop
// would not end.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (auto pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
  return s;
}

Record tagged(const Value& tag) {
  Record r;
  r.set("F_total", Array({2, 2}, NAN));
  r.set("input_parameters", Record());
  r.set("analyzer_type", tag);
  return r;
}

// Builds the whole log text, with the message both in the heading and on the last line. For path
// "a", message "bad", kind "ValueError" and the frame "in launch_plots" the lines are: "Failed to
// generate plots from file: a", "Error: bad", "Traceback (most recent call last):", "  in
// launch_plots", "ValueError: bad". The path may hold {dir}, which check() fills in later.
std::string log_of(const std::string& path, const std::string& message, const std::string& kind,
                   const std::vector<std::string>& frames) {
  std::string log = "Failed to generate plots from file: " + path + "\nError: " + message +
                    "\nTraceback (most recent call last):\n";
  for (const auto& f : frames) log += "  " + f + "\n";
  return log + kind + ": " + message + "\n";
}

class ViewerProgramTest : public ::testing::Test {
 public:
  std::string dir() const { return dir_.path().toStdString(); }
  std::string path(const std::string& name) const { return dir() + "/" + name; }
  std::string log_path() const { return path(ERROR_LOG_NAME); }

  std::string write_record(const std::string& name, const Record& r) const {
    results_file::write_file(r, path(name));
    return path(name);
  }
  // The stream is a temporary, closed at the end of its statement, so the bytes are in the file
  // before its path is handed to a program.
  std::string write_bytes(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
    return path(name);
  }
  // lstat looks at the path itself, so a link counts as existing even when its target is gone.
  static bool exists(const std::string& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
  }

 protected:
  QTemporaryDir dir_;
};

// One command line against what the program must do with it. In the texts, {dir} stands for
// the test's folder.
struct Case {
  std::string name;
  // Runs after the folder has been emptied and before the program starts. A first argument
  // beginning "--closed=" is taken out by check() and turned into shell redirections; the program
  // does not see it.
  std::function<std::vector<std::string>(ViewerProgramTest&)> setup;  // arguments after the program
  // The exact standard output, not a part of it.
  std::string out;
  // Takes precedence over log_prefix when both are set.
  std::optional<std::string> log;  // exact failure log; none: no log is written
  std::string log_prefix;          // when set, the log begins so instead
  // Empty skips this check.
  std::string file;                // a path that must be gone ("-" prefix: must remain)
  int exit_code = 0;
};

class ViewerProgramCases : public ViewerProgramTest {
 protected:
  // Runs one case from a clean folder: sets up the files, starts the program, then compares exit
  // status, output, log and the fate of one path. A fatal assertion returns from this method only,
  // so a caller's loop goes on to its next case.
  void check(const std::string& program, const Case& c) {
    SCOPED_TRACE(program + ": " + c.name);
    // Many cases share one fixture, and so one folder. Without this, a log or results file left by
    // the previous case would be counted against this one.
    QDir(dir_.path()).removeRecursively();
    QDir().mkpath(dir_.path());
    const std::vector<std::string> args = c.setup(*this);
    std::vector<std::string> command = {program};
    command.insert(command.end(), args.begin(), args.end());
    std::string shell_program = program;
    // rfind with position 0 tests for a prefix. The prefix is 9 characters long, so "--closed=>&-"
    // leaves ">&-" for the shell.
    if (command.size() > 1 && command[1].rfind("--closed=", 0) == 0) {
      // Standard streams closed, as when started without a console: "--closed=>&-".
      const std::string closing = command[1].substr(9);
      // Only the option goes; the program stays at index 0 and its file follows. With the two
      // entries put in front, sh receives -c, the script, the program, the file. It takes the
      // program as $0 and the rest as "$@", so paths with blanks stay whole, and exec makes the
      // exit status the program's own.
      command.erase(command.begin() + 1);
      command.insert(command.begin(), {"-c", "exec \"$0\" \"$@\" " + closing});
      shell_program = "/bin/sh";
    } else {
      // run_program takes the program separately, so the list must hold its arguments alone.
      command.erase(command.begin());
    }
    // The test's folder is also the working folder, so a log written for a bare file name lands
    // where log_path() looks.
    const ProgramRun run = test::run_program(shell_program, command, dir());
    ASSERT_TRUE(run.finished) << "the program opened a window or hung";
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    const auto fill = [&](const std::string& s) { return replace_all(s, "{dir}", dir()); };
    EXPECT_EQ(run.out, fill(c.out));
    // Other notes on standard error are allowed here; only a trace contradicts status 0.
    if (c.exit_code == 0) {
      EXPECT_EQ(run.err.find("Traceback"), std::string::npos) << run.err;
    }
    // Empty when the path cannot be opened as a file. A folder placed at the log's path therefore
    // counts as no log.
    const std::optional<std::string> log = test::read_text(log_path());
    if (c.log) {
      // Compares the optional itself, so an absent log fails the expectation instead of being
      // dereferenced.
      EXPECT_EQ(log, fill(*c.log));
    } else if (!c.log_prefix.empty()) {
      // Must be fatal, since the next line reads through the optional.
      ASSERT_TRUE(log.has_value());
      // A log shorter than the prefix gives a shorter text here and simply compares unequal.
      EXPECT_EQ(log->substr(0, fill(c.log_prefix).size()), fill(c.log_prefix)) << *log;
    } else {
      EXPECT_FALSE(log.has_value()) << *log;
    }
    if (!c.file.empty()) {
      const bool must_remain = c.file[0] == '-';
      EXPECT_EQ(exists(fill(must_remain ? c.file.substr(1) : c.file)), must_remain);
    }
    // lstat again, so that a link at the log's path shows up as a link and fails the regular-file
    // check. The mask 0777 keeps the permission bits alone: read and write for the owner, nothing
    // for others.
    if (log) {
      struct stat st {};
      ASSERT_EQ(::lstat(log_path().c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
  }
};

const std::string kCleaned = "Quillmere: Cleaned up temporary file '{dir}/orv_results_x'.\n";

// Each entry gives name, setup, output, exact log, log prefix, path to look for and exit status,
// in the order of Case. Entries with no exact log but a prefix are those where only the start of
// the message is fixed by the test.
std::vector<Case> common_cases() {
  const std::string x = "{dir}/orv_results_x";
  // The same words are expected on standard output and, where a refusal is logged, on the log's
  // last line.
  const std::string refused =
      "not a regular file whose name begins with 'orv_results_'; left in place";
  return {
      {"no argument", [](auto&) { return std::vector<std::string>{}; },
       "Quillmere Error: No data file path provided.\n", std::nullopt, "", "", 0},
      {"nothing at the path",
       [](ViewerProgramTest& t) { return std::vector<std::string>{t.path("orv_results_x")}; },
       "Quillmere Error: Data file not found at '" + x + "'\n", std::nullopt, "", "", 0},
      {"foreign file",
       [](ViewerProgramTest& t) {
         return std::vector<std::string>{t.write_bytes("orv_results_x", "hello, world\n")};
       },
       kCleaned,
       log_of(x, "Not an Orvalis results file", "ValueError",
              {"in launch_plots", "while reading '" + x + "'"}),
       "", x, 0},
      {"truncated file",
       [](ViewerProgramTest& t) {
         Record r = tagged("Turbojet");
         r.set("Ts", Array({3, 4, 6}, 288.15));
         // Cutting at half the length leaves the start of the file intact, so the expected message
         // is the one for a truncated file and not the one for a foreign file.
         const auto bytes = results_file::encode(r);
         return std::vector<std::string>{t.write_bytes(
             "orv_results_x", std::string(bytes.begin(), bytes.begin() + bytes.size() / 2))};
       },
       kCleaned, std::nullopt,
       "Failed to generate plots from file: " + x +
           "\nError: Results file is truncated or corrupt: ",
       x, 0},
      {"oversized file",
       [](ViewerProgramTest& t) {
         const std::string p = t.write_bytes("orv_results_x", "");
         // 1 << 30 is 1073741824, the limit named in the message; one more byte gives the
         // 1073741825 it reports. off_t{1} makes the shift in the type that truncate takes.
         EXPECT_EQ(::truncate(p.c_str(), (off_t{1} << 30) + 1), 0);  // sparse
         return std::vector<std::string>{p};
       },
       kCleaned,
       log_of(x, "Results file is too large: 1073741825 bytes (limit 1073741824 bytes)",
              "ValueError", {"in launch_plots", "while reading '" + x + "'"}),
       "", x, 0},
      {"record without a tag",
       [](ViewerProgramTest& t) {
         // The key is erased rather than left empty, so this covers absence itself. No "Received
         // request" line is expected, as there is no tag to announce.
         Record r = tagged("");
         r.erase("analyzer_type");
         return std::vector<std::string>{t.write_record("orv_results_x", r)};
       },
       kCleaned,
       log_of(x, "Results dictionary is missing 'analyzer_type' key.", "ValueError",
              {"in launch_plots"}),
       "", x, 0},
      {"tag with a trailing blank",
       [](ViewerProgramTest& t) {
         // Tags are not trimmed. Reading has succeeded by now, so the trace has no "while reading"
         // frame.
         return std::vector<std::string>{t.write_record("orv_results_x", tagged("Turbojet "))};
       },
       "Quillmere: Received request for 'Turbojet ' plots.\n" + kCleaned,
       log_of(x, "Unknown analyzer type for plotting: Turbojet ", "ValueError",
              {"in launch_plots"}),
       "", x, 0},
      {"afterburning record holding an error",
       [](ViewerProgramTest& t) {
         Record r;
         r.set("error", "Design point could not be sized");
         r.set("log_messages", std::vector<std::string>{"Stage 1 failed"});
         r.set("input_parameters", Record());
         r.set("analyzer_type", "Turbojet with Afterburner");
         return std::vector<std::string>{t.write_record("orv_results_x", r)};
       },
       // As the solver returns a failure: no thrust grid, so nothing to plot.
       "Quillmere: Received request for 'Turbojet with Afterburner' plots.\n"
       "No results available to plot. Run analysis first.\n\n" +
           kCleaned,
       std::nullopt, "", x, 0},
      {"bare file name logs in the working folder",
       [](ViewerProgramTest& t) {
         // The argument is relative and resolves in the working folder. Messages repeat it as
         // given, while the last check uses the full path.
         t.write_bytes("orv_results_x", "junk");
         return std::vector<std::string>{"orv_results_x"};
       },
       "Quillmere: Cleaned up temporary file 'orv_results_x'.\n",
       log_of("orv_results_x", "Not an Orvalis results file", "ValueError",
              {"in launch_plots", "while reading 'orv_results_x'"}),
       "", x, 0},
      {"a folder is logged and left in place",
       [](ViewerProgramTest& t) {
         // The name has the right beginning, but a folder is not a regular file: reading fails and
         // so does the cleanup, and the folder must remain.
         QDir().mkpath(QString::fromStdString(t.path("orv_results_x")));
         return std::vector<std::string>{t.path("orv_results_x")};
       },
       "Quillmere Error: Failed to clean up temp file '" + x + "': " + refused + "\n", std::nullopt,
       "Failed to generate plots from file: " + x + "\nError: Cannot read results file", "-" + x,
       0},
      {"a link is read but neither it nor its target is deleted",
       [](ViewerProgramTest& t) {
         // The link is followed for reading, hence the complaint about the contents, but refused
         // for deletion. The refusal is appended after the trace.
         const std::string target = t.write_bytes("victim.dat", "junk");
         EXPECT_EQ(::symlink(target.c_str(), t.path("orv_results_x").c_str()), 0);
         return std::vector<std::string>{t.path("orv_results_x")};
       },
       "Quillmere Error: Failed to clean up temp file '" + x + "': " + refused + "\n",
       log_of(x, "Not an Orvalis results file", "ValueError",
              {"in launch_plots", "while reading '" + x + "'"}) +
           "Refused to delete '" + x + "': " + refused + "\n",
       "", "-{dir}/victim.dat", 0},
      {"a file not named as a results file is left in place",
       [](ViewerProgramTest& t) {
         // The record is well formed and only its file name rules out deletion. The unknown tag
         // "Jet" also keeps the real viewer from opening figures, which would leave the run
         // waiting.
         return std::vector<std::string>{t.write_record("results.dat", tagged("Jet"))};
       },
       "Quillmere: Received request for 'Jet' plots.\n"
       "Quillmere Error: Failed to clean up temp file '{dir}/results.dat': " +
           refused + "\n",
       log_of("{dir}/results.dat", "Unknown analyzer type for plotting: Jet", "ValueError",
              {"in launch_plots"}) +
           "Refused to delete '{dir}/results.dat': " + refused + "\n",
       "", "-{dir}/results.dat", 0},
      {"an earlier log that is a link is replaced, its target untouched",
       [](ViewerProgramTest& t) {
         const std::string target = t.write_bytes("victim.dat", "keep");
         // Writing through the link would leave a link at the log's path, and the regular-file
         // check in check() would fail.
         EXPECT_EQ(::symlink(target.c_str(), t.log_path().c_str()), 0);
         return std::vector<std::string>{t.write_bytes("orv_results_x", "junk")};
       },
       kCleaned,
       log_of(x, "Not an Orvalis results file", "ValueError",
              {"in launch_plots", "while reading '" + x + "'"}),
       "", x, 0},
      {"a log that cannot be written ends with status 1",
       [](ViewerProgramTest& t) {
         // The file inside keeps the folder from being removed as an empty one, so no log can take
         // its place. The results file must still be deleted although logging fails.
         QDir().mkpath(QString::fromStdString(t.log_path()));
         QFile(QString::fromStdString(t.log_path() + "/keep")).open(QIODevice::WriteOnly);
         return std::vector<std::string>{t.write_bytes("orv_results_x", "junk")};
       },
       kCleaned, std::nullopt, "", x, 1},
      {"closed standard streams",
       [](ViewerProgramTest& t) {
         return std::vector<std::string>{"--closed=<&- >&- 2>&-",
                                         t.write_bytes("orv_results_x", "junk")};
       },
       "",
       log_of(x, "Not an Orvalis results file", "ValueError",
              {"in launch_plots", "while reading '" + x + "'"}),
       "", x, 0},
      {"closed standard output",  // lines printed later must not land in the log
       [](ViewerProgramTest& t) {
         // A newly opened file gets the lowest free descriptor. With standard output closed that
         // can be 1, and whatever is printed afterwards would go into that file; the exact
         // comparison of the log would show it.
         return std::vector<std::string>{"--closed=>&-", t.write_bytes("orv_results_x", "junk")};
       },
       "",
       log_of(x, "Not an Orvalis results file", "ValueError",
              {"in launch_plots", "while reading '" + x + "'"}),
       "", x, 0},
  };
}

TEST_F(ViewerProgramTest, plotting_gets_the_record_held_by_a_shared_pointer) {
  // So that the figures can keep the record's arrays alive instead of copying them.
  const std::string file = write_record("orv_results_shared", tagged("Turbojet"));
  bool shared = false;
  const Plotters plotters = {{"Turbojet", [&](const Record& results, const ConsoleWriter&) {
                                // lock() gives null for an object that no shared pointer owns, so
                                // this turns true only if the record passed in is itself held by
                                // one.
                                shared = results.weak_from_this().lock().get() == &results;
                              }}};
  std::ostringstream out;
  // The first element stands where the program's name does on a command line; the file is the
  // argument proper. This call runs inside the test process, which lets the lambda set a local
  // variable.
  launch_plots({"Quillmere", file}, plotters, out);
  EXPECT_TRUE(shared);
  EXPECT_FALSE(exists(file));
}

TEST_F(ViewerProgramCases, refuses_bad_files_logs_deletes_and_exits_with_the_right_status) {
  for (const std::string& program : viewer_programs()) {
    for (const Case& c : common_cases()) check(program, c);
  }
}

TEST_F(ViewerProgramCases, log_that_cannot_be_written_leaves_its_trace_on_standard_error) {
  for (const std::string& program : viewer_programs()) {
    SCOPED_TRACE(program);
    // On a second pass the folder and its file are already there and this changes nothing. The
    // results file is written anew for each program, since each run is expected to delete it.
    QDir().mkpath(QString::fromStdString(log_path()));
    QFile(QString::fromStdString(log_path() + "/keep")).open(QIODevice::WriteOnly);
    const ProgramRun run =
        test::run_program(program, {write_bytes("orv_results_x", "junk")}, dir());
    EXPECT_EQ(run.exit_code, 1);
    // The trace must open standard error, whereas the reason for the failed write may follow
    // anywhere after it, as its ending comes from the system.
    EXPECT_EQ(run.err.rfind("Traceback (most recent call last):\n", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("OSError: Cannot write failure log '" + log_path() + "': "),
              std::string::npos)
        << run.err;
  }
}

// The stand-in modules say which of them a tag reaches.
TEST_F(ViewerProgramCases, tags_select_their_plotting_by_exact_text) {
  const std::string x = "{dir}/orv_results_x";
  struct Tag {
    Value tag;
    std::string reached;  // module, or empty for an unknown tag
    // The tag as the program prints it: the number 5 becomes "5" and a list keeps its brackets and
    // quotes.
    std::string shown;
  };
  // Lower case "turbofan" and a list holding "Turbojet" are both unknown: neither case nor a valid
  // element inside a list is enough to match.
  const std::vector<Tag> tags = {
      {"Turbofan", "turbofan_plotting", "Turbofan"},
      {"Turbojet", "turbojet_plotting", "Turbojet"},
      {"Turbojet with Afterburner", "turbojet_ab_plotting", "Turbojet with Afterburner"},
      {"Turboprop", "turboprop_plotting", "Turboprop"},
      {"turbofan", "", "turbofan"},
      {std::int64_t{5}, "", "5"},
      {std::vector<std::string>{"Turbojet"}, "", "['Turbojet']"},
  };
  for (const Tag& t : tags) {
    const std::string request = "Quillmere: Received request for '" + t.shown + "' plots.\n";
    Case c{t.shown,
           [&](ViewerProgramTest& f) {
             return std::vector<std::string>{f.write_record("orv_results_x", tagged(t.tag))};
           },
           request + (t.reached.empty() ? "" : t.reached + " plots 3 keys\n\n") + kCleaned,
           std::nullopt,
           "",
           x,
           0};
    if (t.reached.empty()) {
      c.log = log_of(x, "Unknown analyzer type for plotting: " + t.shown, "ValueError",
                     {"in launch_plots"});
    }
    check(ORV_FAKE_QUILLMERE, c);
  }
  // None, false, zero and empty values count as a missing tag.
  for (const Value& empty : {Value(), Value(false), Value(std::int64_t{0}), Value(0.0), Value(""),
                             Value(std::vector<std::string>{})}) {
    // Unlike the unknown tags above, these give no "Received request" line, so emptiness is
    // decided before the tag is announced.
    check(ORV_FAKE_QUILLMERE,
          {std::string("empty ") + empty.kind_name(),
           [&](ViewerProgramTest& f) {
             return std::vector<std::string>{f.write_record("orv_results_x", tagged(empty))};
           },
           kCleaned,
           log_of(x, "Results dictionary is missing 'analyzer_type' key.", "ValueError",
                  {"in launch_plots"}),
           "", x, 0});
  }
}

TEST_F(ViewerProgramCases, error_leaving_the_plotting_is_logged_with_its_trace) {
  const std::string x = "{dir}/orv_results_x";
  check(ORV_FAKE_QUILLMERE,
        {"plotting raises",
         [](ViewerProgramTest& f) {
           Record r = tagged("Turbojet");
           r.set("fake_raise", true);
           return std::vector<std::string>{f.write_record("orv_results_x", r)};
         },
         "Quillmere: Received request for 'Turbojet' plots.\nturbojet_plotting plots 4 keys\n\n" +
             kCleaned,
         log_of(x, "'F_total'", "KeyError",
                {"in launch_plots", "in plot_all_results for 'Turbojet'"}),
         "", x, 0});
}

// With a figure window open, an interrupt or a termination request (SIGTERM, or SIGHUP from a
// closed terminal) closes it, deletes the file and ends with status 1 and the trace on
// standard error; nothing is logged. Started with SIGHUP ignored (nohup), the viewer keeps its
// window open when the terminal closes, until SIGTERM.
TEST_F(ViewerProgramTest, interrupt_with_figures_open_cleans_up_and_exits_with_status_1) {
  struct Signal {
    const char* name;
    int number;
    // The last line of the trace: an interrupt and a termination request end the program with
    // different errors.
    std::string trace_end;
    bool nohup = false;
  };
  const Signal cases[] = {
      {"SIGINT", SIGINT, "KeyboardInterrupt: interrupted\n"},
      {"SIGTERM", SIGTERM, "SystemExit: terminated\n"},
      {"SIGHUP", SIGHUP, "SystemExit: terminated\n"},
      {"SIGHUP under nohup, then SIGTERM", SIGHUP, "SystemExit: terminated\n", true},
  };
  for (const Signal& s : cases) {
    SCOPED_TRACE(s.name);
    Record r = tagged("Turbofan");
    r.set("fake_window", true);
    const std::string file = write_record("orv_results_x", r);
    bool window_opened = false;
    // Starts true so that rounds without nohup, which do not measure it, pass the check below.
    bool stayed_open = true;
    // The viewer inherits the ignored SIGHUP from this process, as from nohup.
    ::signal(SIGHUP, s.nohup ? SIG_IGN : SIG_DFL);
    const ProgramRun run =
        test::run_program(ORV_FAKE_QUILLMERE, {file}, dir(), [&](QProcess& p, std::string& out) {
          // Waiting for this line makes sure that the figure is registered before the signal goes
          // out. If it does not come within the time limit the signal is sent all the same, so the
          // process ends and the failure is reported after the run.
          window_opened = test::wait_for_output(p, out, "window open\n");
          ::kill(static_cast<pid_t>(p.processId()), s.number);
          if (!s.nohup) return;
          // waitForFinished returns false if the process is still running after 500 ms, which is
          // the wanted result when SIGHUP is ignored. SIGTERM then ends it.
          stayed_open = !p.waitForFinished(500);
          ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
        });
    ::signal(SIGHUP, SIG_DFL);
    // Checked only after SIGHUP has its default action back, since a fatal failure leaves the test
    // at once and the setting belongs to the whole test process.
    ASSERT_TRUE(window_opened);
    EXPECT_TRUE(stayed_open);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_code, 1);
    // "windows closed" shows that the wait returned to the plotting function, which then finished
    // normally. That is why the trace expected below has no plot_all_results frame.
    EXPECT_EQ(
        run.out,
        "Quillmere: Received request for 'Turbofan' plots.\nturbofan_plotting plots 4 keys\n\n"
        "window open\n\nwindows closed\n\nQuillmere: Cleaned up temporary file '" +
            file + "'.\n");
    const std::string trace =
        "Traceback (most recent call last):\n  in launch_plots\n" + s.trace_end;
    // Guards the subtraction on the next line: with a shorter text the unsigned difference would
    // wrap to a huge position and substr would throw.
    ASSERT_GE(run.err.size(), trace.size());
    EXPECT_EQ(run.err.substr(run.err.size() - trace.size()), trace);  // after Qt's own notes
    EXPECT_FALSE(exists(file));
    EXPECT_FALSE(exists(log_path()));
  }
}

#ifdef ORV_QUILLMERE
// The real viewer on a real turbojet run: its figure windows open, and an interrupt closes
// them, deletes the file and ends with status 1.
TEST_F(ViewerProgramTest, real_viewer_opens_the_figures_of_a_run_until_interrupted) {
  Record p = solver_defaults::turbojet();
  p.set("mach_end", 0.6);
  p.set("alt_end", 2000.0);
  Record r = turbojet_engine_calculations::run_analysis(p, {});
  // The viewer chooses the plotting by the tag, so the solver's result is completed with it and
  // with its inputs before it is written.
  r.set("input_parameters", p);
  r.set("analyzer_type", "Turbojet");
  const std::string file = write_record("orv_results_x", r);
  bool plotting = false;
  const ProgramRun run =
      test::run_program(ORV_QUILLMERE, {file}, dir(), [&](QProcess& proc, std::string& out) {
        // This line comes from the real plotting modules. The signal may arrive at any point after
        // it, so the checks below fix only the beginning and the end of the output and not what is
        // printed between.
        plotting = test::wait_for_output(proc, out, "--- Generating Plots ---\n");
        ::kill(static_cast<pid_t>(proc.processId()), SIGINT);
      });
  ASSERT_TRUE(plotting) << run.out;
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out.rfind("Quillmere: Received request for 'Turbojet' plots.\n", 0), 0u);
  const std::string cleaned = "Quillmere: Cleaned up temporary file '" + file + "'.\n";
  ASSERT_GE(run.out.size(), cleaned.size());
  EXPECT_EQ(run.out.substr(run.out.size() - cleaned.size()), cleaned);
  EXPECT_NE(run.err.find("KeyboardInterrupt: interrupted\n"), std::string::npos) << run.err;
  EXPECT_FALSE(exists(file));
  EXPECT_FALSE(exists(log_path()));
}
#endif

}  // namespace
}  // namespace orv::quillmere
