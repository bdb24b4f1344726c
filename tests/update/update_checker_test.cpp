// The update service against a loopback credential endpoint and bucket.
#include "update/update_checker.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "core/log.h"
#include "platform/termination_signals.h"
#include "platform/workers.h"
#include "shell/engine_selector_gui2.h"
#include "shell/eula.h"
#include "shell/shell_test_support.h"
#include "support/environment.h"
#include "update/installer_signature.h"
#include "update_fixture.h"

namespace orv::update_checker::test {
namespace {

using nlohmann::json;

class UpdateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new UpdateServer();
    server_->credential_case("ok", 200, credential_reply());
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void TearDown() override { workers::join_all(); }

  static UpdateServer& server() { return *server_; }
  static std::shared_ptr<const s3_client::S3Client> client(const Settings& s) {
    s3_client::Endpoint endpoint;
    endpoint.url = s.s3_endpoint;
    endpoint.transfer.ca_file = s.ca_file;
    return std::make_shared<const s3_client::S3Client>(
        s.aws_region, sigv4::Credentials{TEST_ACCESS_KEY, TEST_SECRET_KEY, TEST_SESSION_TOKEN},
        endpoint);
  }

  static UpdateServer* server_;
};
UpdateServer* UpdateTest::server_ = nullptr;

const std::string REQUESTING = "Requesting temporary credentials from server...\n";
const std::string RECEIVED = "Successfully received temporary credentials.\n";
const std::string NETWORK = "Network error while contacting update server:\n";
const std::string INVALID = "Update server returned an invalid response. Please contact support.";

TEST_F(UpdateTest, credential_replies) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string url;  // empty: the server's endpoint for this case
    bool handed_back;
    std::string box_start;  // start of the one "Update Error" box, or empty for none
    bool printed_box;       // the box text is printed too
  };
  const std::string refused_prefix = "Failed to get update credentials from server: ";
  const std::vector<Case> cases = {
      {"extra", 200, credential_reply({{"expires", "soon"}}), "", true, "", false},
      {"letter_case", 200, R"({"status": "Success", "message": "try later"})", "", false,
       refused_prefix + "try later", false},
      {"no_message", 200, R"({"status": "denied"})", "", false,
       refused_prefix + "Unknown server error", false},
      {"status_not_text", 200, R"({"status": true, "message": 42})", "", false,
       refused_prefix + "42", false},
      {"forbidden", 403, "{}", "", false, NETWORK + "HTTP status 403 from ", true},
      {"server_error", 500, credential_reply(), "", false, NETWORK + "HTTP status 500 from ", true},
      {"html", 200, "<html><body>Gateway</body></html>", "", false, INVALID, true},
      {"empty", 200, "", "", false, INVALID, true},
      {"array", 200, "[1, 2]", "", false, INVALID, true},
      {"bare_text", 200, "\"success\"", "", false, INVALID, true},
      {"plain_http", 200, credential_reply(), "http://127.0.0.1:9/ok/getupdatecredentials", false,
       NETWORK, true},
      {"closed_port", 200, credential_reply(), "https://127.0.0.1:9/ok/getupdatecredentials", false,
       NETWORK, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server().credential_case(c.name, c.status, c.body);
    Settings settings = server().settings("unused", c.name);
    if (!c.url.empty()) settings.credentials_api_url = c.url;
    BoxRecorder boxes;
    log::Capture out;
    const auto reply = get_temporary_s3_credentials(settings);
    ASSERT_EQ(reply.has_value(), c.handed_back);
    if (c.handed_back) {
      EXPECT_EQ(*reply, json::parse(c.body));
      EXPECT_EQ(out.out(), REQUESTING + RECEIVED);
      EXPECT_TRUE(boxes.boxes.empty());
      continue;
    }
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].kind, "error");
    EXPECT_EQ(boxes.boxes[0].title, "Update Error");
    EXPECT_EQ(boxes.boxes[0].text.rfind(c.box_start, 0), 0u) << boxes.boxes[0].text;
    EXPECT_EQ(out.out(), REQUESTING + (c.printed_box ? boxes.boxes[0].text + "\n" : ""));
    EXPECT_EQ(out.out().find(TEST_SECRET_KEY), std::string::npos);
  }
  // The requests that reached the server were empty POSTs without headers of their own.
  const auto requests = server().take_requests();
  ASSERT_EQ(requests.size(), cases.size() - 2);
  for (const json& r : requests) {
    EXPECT_EQ(r["method"], "POST");
    EXPECT_EQ(r["content_length"], "0");
    EXPECT_TRUE(r["content_type"].is_null());
  }
}

TEST_F(UpdateTest, the_server_certificate_must_be_trusted) {
  Settings settings = server().settings("unused");
  settings.ca_file.clear();  // the system's authorities do not know the test authority
  BoxRecorder boxes;
  log::Capture out;
  EXPECT_FALSE(get_temporary_s3_credentials(settings));
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text.rfind(NETWORK, 0), 0u);
  EXPECT_TRUE(server().take_requests().empty());
}

TEST_F(UpdateTest, the_installed_version_is_read_beside_the_program) {
  EXPECT_EQ(get_application_path(), QCoreApplication::applicationFilePath().toStdString());
  const QString here = QDir::currentPath();
  QDir::setCurrent(QDir::tempPath());
  EXPECT_EQ(get_application_path(), QCoreApplication::applicationFilePath().toStdString());
  QDir::setCurrent(here);
  // The build's version file carries the project's version.
  Settings settings = server().settings("unused");
  settings.application_path = std::string(ORV_PROGRAM_DIR) + "/Tavrune";
  settings.s3_version_key = "other.json";  // never the installed file's name
  BoxRecorder boxes;
  EXPECT_EQ(get_local_version(settings), json(ORV_PROJECT_VERSION));
  EXPECT_TRUE(boxes.boxes.empty());
}

// One whole check, answering No to a question.
TEST_F(UpdateTest, check_outcomes) {
  struct Case {
    const char* bucket;
    std::optional<std::string> remote;  // the published version file, or none
    std::optional<std::string> local;   // the installed one, or none
    std::string cred_case;
    std::string printed;  // after the credential lines
    std::vector<Box> boxes;
    UpdateOutcome outcome;
  };
  const auto v = [](const char* version) {
    return json{{"version", version}, {"notes", "x"}}.dump();
  };
  const auto offer = [](const std::string& remote, const std::string& local) {
    return Box{"question", "Update Available",
               "A new version (" + remote + ") is available.\nYou are currently running version " +
                   local +
                   ".\n\nWould you like to download and install it now?\nThe application "
                   "will close, and the installer will begin."};
  };
  const auto lines = [](const std::string& remote, const std::string& local, const char* last) {
    return "Remote Version: " + remote + "\nLocal Version:  " + local + "\n" + last + "\n";
  };
  const auto latest = [](const std::string& local) {
    return Box{"information", "Up to Date", "You are running the latest version (" + local + ")."};
  };
  server().credential_case(
      "no_token", 200,
      json{{"status", "success"}, {"access_key", "a"}, {"secret_key", "b"}}.dump());
  const std::vector<Case> cases = {
      {"c1",
       v("1.10.0"),
       v("1.9.3"),
       "ok",
       lines("1.10.0", "1.9.3", "Update available."),
       {offer("1.10.0", "1.9.3")},
       UpdateOutcome::up_to_date},
      {"c2",
       v("2.0"),
       v("2.0.0"),
       "ok",
       lines("2.0", "2.0.0", "No update available."),
       {latest("2.0.0")},
       UpdateOutcome::up_to_date},
      {"c3",
       v("2.1rc1"),
       v("2.0"),
       "ok",
       lines("2.1rc1", "2.0", "Update available."),
       {offer("2.1rc1", "2.0")},
       UpdateOutcome::up_to_date},
      {"c4",
       v("2.1rc1"),
       v("2.1"),
       "ok",
       lines("2.1rc1", "2.1", "No update available."),
       {latest("2.1")},
       UpdateOutcome::up_to_date},
      {"c5",
       v("1.4"),
       v("1.5"),
       "ok",
       lines("1.4", "1.5", "No update available."),
       {latest("1.5")},
       UpdateOutcome::up_to_date},
      {"c6",
       v("v2.2"),
       v("2.1"),
       "ok",
       lines("v2.2", "2.1", "Update available."),
       {offer("v2.2", "2.1")},
       UpdateOutcome::up_to_date},
      {"c7",
       v("latest"),
       v("2.1"),
       "ok",
       "Remote Version: latest\nLocal Version:  2.1\n",
       {{"error", "Update Check Failed",
         "An unexpected error occurred: Invalid version: 'latest'"}},
       UpdateOutcome::failed},
      {"c8", v(""), v("2.1"), "ok", "", {}, UpdateOutcome::failed},
      {"c9", v("2.1"), v(""), "ok", "", {}, UpdateOutcome::failed},
      {"c10",
       std::nullopt,
       std::nullopt,
       "ok",
       "",
       {{"error", "Update Error",
         "Could not retrieve latest version info from server.\n\nAn error occurred (NoSuchKey) "
         "when calling the GetObject operation: The specified key does not exist."},
        {"error", "Update Error",
         "Could not read local version information.\n\nNo such file or "
         "directory: '" +
             server().root() + "/app/c10/version.json'"}},
       UpdateOutcome::failed},
      {"c11", std::string("\xff{"), R"(["2.0"])", "ok", "", {}, UpdateOutcome::failed},
      {"c12",
       v("2.1"),
       v("2.0"),
       "no_token",
       "",
       {{"error", "Update Check Failed", "An unexpected error occurred: 'session_token'"}},
       UpdateOutcome::failed},
      {"c13",
       R"({"version": 3})",
       v("2.0"),
       "ok",
       "Remote Version: 3\nLocal Version:  2.0\n",
       {{"error", "Update Check Failed",
         "An unexpected error occurred: Invalid version: 3 is not "
         "a text"}},
       UpdateOutcome::failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bucket);
    if (c.remote) server().put(c.bucket, "version.json", *c.remote);
    if (c.local) server().local_version(c.bucket, *c.local);
    BoxRecorder boxes(false);
    log::Capture out;
    EXPECT_EQ(check_for_updates(nullptr, server().settings(c.bucket, c.cred_case)), c.outcome);
    EXPECT_EQ(out.out(),
              "--- Starting Secure Update Check ---\n" + REQUESTING + RECEIVED + c.printed);
    if (std::string(c.bucket) == "c11") {
      // Neither file holds a version: a box for each, the published one's first.
      ASSERT_EQ(boxes.boxes.size(), 2u);
      EXPECT_EQ(
          boxes.boxes[0].text.rfind("Could not retrieve latest version info from server.\n\n", 0),
          0u);
      EXPECT_EQ(boxes.boxes[1].text.rfind("Could not read local version information.\n\n", 0), 0u);
    } else {
      EXPECT_EQ(boxes.boxes, c.boxes);
    }
    EXPECT_EQ(out.out().find(TEST_SECRET_KEY), std::string::npos);
    EXPECT_EQ(out.err().find(TEST_SECRET_KEY), std::string::npos);
    EXPECT_EQ(out.out().find(TEST_SESSION_TOKEN), std::string::npos);
  }
  // Every bucket request was signed with the temporary keys and their session token.
  int bucket_requests = 0;
  for (const json& r : server().take_requests()) {
    if (r["method"] == "POST") continue;
    ++bucket_requests;
    EXPECT_EQ(r["signature"], "ok") << r.dump();
    EXPECT_EQ(r["method"], "GET");
  }
  EXPECT_EQ(bucket_requests, static_cast<int>(cases.size()) - 1);  // none without a token
}

TEST_F(UpdateTest, progress_fractions_follow_the_bytes) {
  server().put("progress", "ORV_v1_setup.run", std::string(1000, 'x'));
  server().put("progress", "empty.run", "");
  const auto s3 = client(server().settings("progress"));
  auto queue = std::make_shared<ProgressPercentage::Queue>();
  ProgressPercentage progress(*s3, "progress", "ORV_v1_setup.run", queue);
  EXPECT_EQ(progress.size(), 1000);
  for (int n : {250, 250, 0, 500, 100}) progress(n);
  std::vector<double> fractions;
  while (auto f = queue->try_pop()) fractions.push_back(*f);
  EXPECT_EQ(fractions, (std::vector<double>{0.25, 0.5, 0.5, 1.0, 1.1}));  // never clamped

  // From several threads at once, the fractions still enter in the order of their sums.
  auto shared = std::make_shared<ProgressPercentage::Queue>();
  ProgressPercentage many(*s3, "progress", "ORV_v1_setup.run", shared);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&many] {
        for (int i = 0; i < 250; ++i) many(1);
      });
  }
  double last = 0;
  int count = 0;
  while (auto f = shared->try_pop()) {
    EXPECT_GT(*f, last);
    last = *f;
    ++count;
  }
  EXPECT_EQ(count, 1000);
  EXPECT_EQ(last, 1.0);

  // A missing object and an empty one make no callback.
  EXPECT_THROW(ProgressPercentage(*s3, "progress", "missing.run", queue), s3_client::S3Error);
  EXPECT_THROW(ProgressPercentage(*s3, "progress", "empty.run", queue), ValueError);
}

// An installer that leaves a marker file when it runs; given `signal_lines`, it first writes there
// the lines of its status that tell which signals it blocks and ignores, as grep, which it starts
// with what it was given, reads them (dash blocks every signal while it starts a command, so its
// own status would race that).
std::string installer_script(const std::string& marker, const std::string& signal_lines = {}) {
  std::string script = "#!/bin/sh\n";
  if (!signal_lines.empty())
    script += "grep -E '^Sig(Blk|Ign)' /proc/self/status > '" + signal_lines + "'\n";
  return script + "printf started > '" + marker + "'\n";
}

const std::string FAILED = "Failed to download or apply the update:\n";

// One check that answers Yes to its question, with the ends of the program and of the
// download it may start recorded.
struct CheckRun {
  explicit CheckRun(Settings s) : settings(std::move(s)) {
    settings.end_program = [this](int status) { exits.push_back(status); };
  }
  UpdateOutcome start(QWidget* parent_window = nullptr) {
    return check_for_updates(parent_window, settings,
                             [this](UpdateOutcome o) { ends.push_back(o); });
  }

  Settings settings;
  std::vector<int> exits;
  std::vector<UpdateOutcome> ends;
  BoxRecorder boxes{true};
  log::Capture out;
};

TEST_F(UpdateTest, download_and_launch) {
  struct Case {
    const char* bucket;
    std::string box;  // the "Update Failed" box, or empty when the installer starts
    std::function<void(const std::string& bucket, const std::string& installer)> publish;
    bool pinned_key = true;
  };
  const std::string key = installer_key("2.1.0");
  const std::vector<Case> cases = {
      {"good", "",
       [&](const std::string& b, const std::string& installer) {
         server().put(b, key + ".sig", server().sign(installer));
       }},
      {"cut", FAILED + "transfer closed with ",
       [&](const std::string& b, const std::string& installer) {
         server().put(b, key + ".sig", server().sign(installer));
         server().cut(b, key, 20);
       }},
      {"bad_signature",
       FAILED +
           "The installer's signature was refused: the signature does not match the installer.",
       [&](const std::string& b, const std::string& installer) {
         server().put(b, key + ".sig", server().sign(installer + "tampered"));
       }},
      {"no_signature",
       FAILED + "The installer's signature was refused: the installer carries no signature.",
       [](const std::string&, const std::string&) {}},
      {"no_pinned_key",
       FAILED +
           "The installer's signature was refused: this build has no key to check installers with.",
       [&](const std::string& b, const std::string& installer) {
         server().put(b, key + ".sig", server().sign(installer));
       },
       false},
      {"no_installer", FAILED + "An error occurred (404) when calling the HeadObject operation",
       [&](const std::string& b, const std::string&) {
         QFile::remove(QString::fromStdString(server().object_path(b, key)));
       }},
      {"empty_installer", FAILED + "The installer object '" + key + "' is empty",
       [&](const std::string& b, const std::string&) { server().put(b, key, ""); }},
  };
  const std::string tmp = server().root() + "/tmp";
  QDir().mkpath(QString::fromStdString(tmp));
  orv::test::ScopedEnv tmpdir("TMPDIR", tmp);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bucket);
    const std::string marker = server().root() + "/ran_" + c.bucket;
    const std::string signal_lines = marker + ".signals";
    const std::string installer =
        installer_script(marker, signal_lines) + std::string(200000, '#') + "\n";
    server().put(c.bucket, "version.json", json{{"version", "2.1.0"}}.dump());
    server().local_version(c.bucket, json{{"version", "2.0"}}.dump());
    server().put(c.bucket, key, installer);
    c.publish(c.bucket, installer);
    CheckRun run(server().settings(c.bucket));
    if (!c.pinned_key) run.settings.public_key_pem.clear();
    const auto& ends = run.ends;
    const auto& exits = run.exits;
    const auto& boxes = run.boxes;
    const UpdateOutcome outcome = run.start();
    if (std::string(c.bucket) == "no_installer" || std::string(c.bucket) == "empty_installer") {
      EXPECT_EQ(outcome, UpdateOutcome::failed);
    } else {
      ASSERT_EQ(outcome, UpdateOutcome::download_started);
      // The dialog is up while the download runs.
      DownloadDialog* dialog = nullptr;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<DownloadDialog*>(w); d && d->isVisible()) dialog = d;
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->windowTitle(), "Downloading Update");
      EXPECT_EQ(dialog->title_label()->text(), "Downloading Version 2.1.0...");
      EXPECT_EQ(dialog->status_label()->text(), "The application will close to start the update.");
      EXPECT_TRUE(dialog->isModal());
      EXPECT_EQ(dialog->cancel_button()->text(), "Cancel");
      EXPECT_TRUE(QTest::qWaitFor([&] { return !ends.empty(); }, 30000));
    }
    ASSERT_EQ(boxes.boxes.size(), c.box.empty() ? 1u : 2u);  // the question, then any failure
    const std::string printed = run.out.out();
    const auto at =
        printed.find("Downloading new installer '" + key + "' to: " + tmp + "/orv_update_");
    ASSERT_NE(at, std::string::npos) << printed;
    const std::string path =
        printed.substr(printed.find(tmp, at), printed.find('\n', at) - printed.find(tmp, at));
    const QString folder = QFileInfo(QString::fromStdString(path)).absolutePath();
    EXPECT_EQ(QFileInfo(QString::fromStdString(path)).fileName().toStdString(), key);
    if (c.box.empty()) {
      struct stat st {};
      ASSERT_EQ(::stat(folder.toLocal8Bit().constData(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u);  // a private folder of its own
      EXPECT_EQ(ends, std::vector<UpdateOutcome>{UpdateOutcome::installer_started});
      EXPECT_TRUE(QTest::qWaitFor([&] { return !exits.empty(); }, 10000));
      EXPECT_EQ(exits, std::vector<int>{0});
      EXPECT_NE(printed.find("Download complete. Launching interactive installer.\n"),
                std::string::npos);
      // The installer ran from the downloaded file, which holds the object byte for byte.
      EXPECT_TRUE(
          QTest::qWaitFor([&] { return QFile::exists(QString::fromStdString(marker)); }, 20000));
      EXPECT_EQ(read_file(marker), "started");
      // As from a shell: no signal blocked or ignored (this process catches SIGXFSZ).
      EXPECT_EQ(read_file(signal_lines), "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
      run_program("cmp", {QString::fromStdString(path),
                          QString::fromStdString(server().object_path(c.bucket, key))});
      EXPECT_EQ(QFileInfo(QString::fromStdString(path)).permissions() & 0x7777,
                QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                    QFile::WriteUser | QFile::ExeUser);
    } else {
      EXPECT_EQ(boxes.boxes[1].kind, "error");
      EXPECT_EQ(boxes.boxes[1].title, "Update Failed");
      EXPECT_EQ(boxes.boxes[1].text.rfind(c.box, 0), 0u) << boxes.boxes[1].text;
      EXPECT_NE(printed.find(boxes.boxes[1].text + "\n"), std::string::npos);
      if (outcome == UpdateOutcome::download_started) {
        EXPECT_EQ(ends, std::vector<UpdateOutcome>{UpdateOutcome::failed});
      }
      EXPECT_TRUE(exits.empty());
      EXPECT_FALSE(QFile::exists(QString::fromStdString(marker)));
      EXPECT_FALSE(QFileInfo::exists(folder));  // a refused download leaves nothing behind
    }
    // No dialog is left.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget* w : QApplication::topLevelWidgets())
      EXPECT_EQ(dynamic_cast<DownloadDialog*>(w), nullptr);
    workers::join_all();
  }
  for (const json& r : server().take_requests()) {
    if (r["method"] != "POST") {
      EXPECT_EQ(r["signature"], "ok") << r.dump();
    }
  }
}

// A hostile or broken server: each reply ends in the step's own failure box, within the
// limits, with nothing left in the temporary folder.
TEST_F(UpdateTest, hostile_replies) {
  struct Expected {
    std::string title;
    std::string text_start;
  };
  struct Case {
    const char* bucket;
    std::function<void(const std::string& bucket, Settings&)> publish;
    std::vector<Expected> boxes;
  };
  const std::string key = installer_key("2.1.0");
  const std::string installer = installer_script("/dev/null") + std::string(5000, '#') + "\n";
  const auto hostile = [&](const std::string& b, const std::string& object, const json& reply) {
    server().put(b, object + ".hostile", reply.dump());
  };
  const auto with_credentials = [&](const std::string& b, Settings& s, const json& fields) {
    server().credential_case(b, 200, credential_reply(fields));
    s.credentials_api_url = server().base_url() + "/" + b + "/getupdatecredentials";
  };
  const std::string flood = "<Error><Code>" + std::string(60000, 'A');
  const Expected offer{"Update Available", "A new version (2.1.0) is available."};
  const Expected remote_failed{"Update Error",
                               "Could not retrieve latest version info from server.\n\n"};
  const auto invalid_key = [&](const char* field, const char* value) {
    return [&, field, value](const std::string& b, Settings& s) {
      with_credentials(b, s, {{field, value}});
    };
  };
  const std::vector<Case> cases = {
      {"long_version",
       [&](const std::string& b, Settings&) {
         std::string version = "1";
         for (int i = 0; i < 30000; ++i) version += ".1";
         server().put(b, "version.json", json{{"version", version}}.dump());
       },
       {{remote_failed.title, remote_failed.text_start +
                                  "The object 'version.json' is larger than the 4096 bytes "
                                  "allowed"}}},
      {"error_code_flood",
       [&](const std::string& b, Settings&) {
         hostile(b, "version.json", {{"status", 500}, {"body", flood}});
       },
       {{remote_failed.title, remote_failed.text_start +
                                  "An error occurred (500) when calling the GetObject operation"}}},
      {"signature_error_flood",
       [&](const std::string& b, Settings&) {
         hostile(b, key + ".sig", {{"status", 500}, {"body", flood}});
       },
       {offer,
        {"Update Failed",
         FAILED + "An error occurred (500) when calling the GetObject operation"}}},
      {"signature_too_large",
       [&](const std::string& b, Settings&) {
         server().put(b, key + ".sig", std::string(5000, 's'));
       },
       {offer,
        {"Update Failed",
         FAILED + "The object '" + key + ".sig' is larger than the 4096 bytes allowed"}}},
      {"longer_than_announced",
       [&](const std::string& b, Settings&) {
         hostile(b, key, {{"head_length", 62}, {"chunked", 64 << 20}});
       },
       {offer,
        {"Update Failed",
         FAILED + "The download of '" + key + "' was longer than the 62 bytes announced"}}},
      {"announced_too_large",
       [&](const std::string& b, Settings&) {
         hostile(b, key, {{"head_length", std::int64_t(1) << 31}});
       },
       {offer,
        {"Update Failed", FAILED + "The installer object '" + key +
                              "' announces 2147483648 bytes, more than the 1073741824 bytes "
                              "allowed"}}},
      {"injected_token",
       invalid_key("session_token", "tok\r\nX-Injected: evil"),
       {{"Update Error", INVALID}}},
      {"access_key_blank", invalid_key("access_key", "AKID ORV"), {{"Update Error", INVALID}}},
      {"access_key_slash", invalid_key("access_key", "AKID/ORV"), {{"Update Error", INVALID}}},
      {"access_key_comma", invalid_key("access_key", "AKID,ORV"), {{"Update Error", INVALID}}},
      {"secret_key_control", invalid_key("secret_key", "se\tcret"), {{"Update Error", INVALID}}},
      {"oversized_credentials",
       [&](const std::string& b, Settings& s) {
         with_credentials(b, s, {{"padding", std::string(20000, 'p')}});
       },
       {{"Update Error", NETWORK + "The reply was larger than the 8192 bytes allowed"}}},
      {"blank_version",
       [&](const std::string& b, Settings&) {
         server().put(b, "version.json", json{{"version", " 9.0\n"}}.dump());
       },
       {{"Update Check Failed", "An unexpected error occurred: Invalid version: ' 9.0\n'"}}},
      {"trickled_credentials",
       [&](const std::string& b, Settings& s) {
         server().credential_case(b, 200, credential_reply());
         json trickle = json::parse(read_file(server().root() + "/cred/" + b + ".json"));
         trickle["trickle"] = true;
         write_file(server().root() + "/cred/" + b + ".json", trickle.dump());
         s.credentials_api_url = server().base_url() + "/" + b + "/getupdatecredentials";
         s.check_deadline_ms = 1000;
       },
       {{"Update Error", NETWORK + "Operation timed out after "}}},
      {"trickled_version",
       [&](const std::string& b, Settings& s) {
         hostile(b, "version.json", {{"trickle", true}});
         s.check_deadline_ms = 1000;
       },
       {{remote_failed.title, remote_failed.text_start + "Operation timed out after "}}},
      {"trickled_download",
       [&](const std::string& b, Settings& s) {
         hostile(b, key, {{"trickle", true}});
         s.download_deadline_ms = 1000;
         s.download_min_rate = std::int64_t(1) << 40;
       },
       {offer, {"Update Failed", FAILED + "Operation timed out after "}}},
  };
  const std::string tmp = server().root() + "/tmp_hostile";
  QDir().mkpath(QString::fromStdString(tmp));
  orv::test::ScopedEnv tmpdir("TMPDIR", tmp);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bucket);
    server().put(c.bucket, "version.json", json{{"version", "2.1.0"}}.dump());
    server().local_version(c.bucket, json{{"version", "2.0"}}.dump());
    server().put(c.bucket, key, installer);
    server().put(c.bucket, key + ".sig", server().sign(installer));
    CheckRun run(server().settings(c.bucket));
    c.publish(c.bucket, run.settings);
    const auto& ends = run.ends;
    const auto& boxes = run.boxes;
    const UpdateOutcome outcome = run.start();
    if (outcome == UpdateOutcome::download_started) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return !ends.empty(); }, 30000));
      EXPECT_EQ(ends, std::vector<UpdateOutcome>{UpdateOutcome::failed});
    } else {
      EXPECT_EQ(outcome, UpdateOutcome::failed);
    }
    workers::join_all();
    EXPECT_EQ(boxes.boxes.size(), c.boxes.size());
    for (std::size_t i = 0; i < std::min(c.boxes.size(), boxes.boxes.size()); ++i) {
      EXPECT_EQ(boxes.boxes[i].title, c.boxes[i].title);
      EXPECT_EQ(boxes.boxes[i].text.rfind(c.boxes[i].text_start, 0), 0u) << boxes.boxes[i].text;
    }
    EXPECT_TRUE(run.exits.empty());
    // Nothing of a refused download stays behind.
    EXPECT_TRUE(QDir(QString::fromStdString(tmp))
                    .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                    .isEmpty());
  }
  for (const json& r : server().take_requests()) EXPECT_TRUE(r["injected"].is_null()) << r.dump();
}

// A server that trickles one of the check's or the download's replies at 2 bytes a second:
// the step fails at the speed limit, which its text names, long before the deadlines; a
// fast server passes the same limits.
TEST_F(UpdateTest, trickles_end_at_the_speed_limit) {
  struct Case {
    const char* bucket;
    std::function<void(const std::string& bucket)> publish;
    std::vector<Box> boxes;  // after the question, when one is asked
  };
  const std::string key = installer_key("2.1.0");
  const auto trickle = [&](const std::string& b, const std::string& object, const char* what) {
    server().put(b, object + ".hostile", json{{what, true}}.dump());
  };
  const auto slower = [](const std::string& what, const char* window) {
    return what + " was slower than 1024 bytes per second for " + window;
  };
  const Box offer{"question", "Update Available",
                  "A new version (2.1.0) is available.\nYou are currently running version "
                  "2.0.\n\nWould you like to download and install it now?\nThe application "
                  "will close, and the installer will begin."};
  const std::vector<Case> cases = {
      {"slow_credentials",
       [&](const std::string& b) {
         json reply = {{"status", 200}, {"body", credential_reply()}, {"trickle", true}};
         write_file(server().root() + "/cred/" + b + ".json", reply.dump());
       },
       {{"error", "Update Error", NETWORK + slower("The reply", "1 second")}}},
      {"slow_version",
       [&](const std::string& b) { trickle(b, "version.json", "trickle"); },
       {{"error", "Update Error",
         "Could not retrieve latest version info from server.\n\n" +
             slower("The download of 'version.json'", "1 second")}}},
      {"slow_size",
       [&](const std::string& b) { trickle(b, key, "trickle_head"); },
       {offer, {"error", "Update Failed", FAILED + slower("The reply", "1 second")}}},
      {"slow_installer",
       [&](const std::string& b) { trickle(b, key, "trickle"); },
       {offer,
        {"error", "Update Failed", FAILED + slower("The download of '" + key + "'", "2 seconds")}}},
      {"slow_signature",
       [&](const std::string& b) { trickle(b, key + ".sig", "trickle"); },
       {offer,
        {"error", "Update Failed",
         FAILED + slower("The download of '" + key + ".sig'", "1 second")}}},
      {"fast", [](const std::string&) {}, {offer}},
  };
  const std::string tmp = server().root() + "/tmp_slow";
  QDir().mkpath(QString::fromStdString(tmp));
  orv::test::ScopedEnv tmpdir("TMPDIR", tmp);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bucket);
    const std::string marker = server().root() + "/ran_" + c.bucket;
    const std::string installer = installer_script(marker) + std::string(4 << 20, '#') + "\n";
    server().put(c.bucket, "version.json", json{{"version", "2.1.0"}}.dump());
    server().local_version(c.bucket, json{{"version", "2.0"}}.dump());
    server().put(c.bucket, key, installer);
    server().put(c.bucket, key + ".sig", server().sign(installer));
    server().credential_case(c.bucket, 200, credential_reply());
    c.publish(c.bucket);
    CheckRun run(server().settings(c.bucket, c.bucket));
    run.settings.check_slowest = {1024, 1};
    run.settings.download_slowest = {1024, 2};
    // Deadlines a trickle would reach a few seconds after the speed limit, whatever the size.
    run.settings.check_deadline_ms = 8000;
    run.settings.download_deadline_ms = 8000;
    run.settings.download_min_rate = std::int64_t(1) << 40;
    const auto& ends = run.ends;
    const UpdateOutcome outcome = run.start();
    if (outcome == UpdateOutcome::download_started) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return !ends.empty(); }, 30000));
    }
    workers::join_all();
    EXPECT_EQ(run.boxes.boxes, c.boxes);
    if (std::string(c.bucket) == "fast") {
      EXPECT_EQ(ends, std::vector<UpdateOutcome>{UpdateOutcome::installer_started});
      EXPECT_TRUE(QTest::qWaitFor([&] { return !run.exits.empty(); }, 10000));
      EXPECT_TRUE(
          QTest::qWaitFor([&] { return QFile::exists(QString::fromStdString(marker)); }, 20000));
      continue;
    }
    EXPECT_NE(outcome, UpdateOutcome::installer_started);
    if (outcome == UpdateOutcome::download_started) {
      EXPECT_EQ(ends, std::vector<UpdateOutcome>{UpdateOutcome::failed});
    }
    EXPECT_TRUE(run.exits.empty());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(marker)));
    // The partial file and its folder are gone.
    EXPECT_TRUE(QDir(QString::fromStdString(tmp))
                    .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                    .isEmpty());
  }
}

// Publishes version 2.1.0 with `installer`, signed, to a program of version 2.0; `hostile`
// tells the server how to send the installer.
void publish_update(const UpdateServer& server, const std::string& bucket,
                    const std::string& installer, const json& hostile) {
  const std::string key = installer_key("2.1.0");
  server.put(bucket, "version.json", json{{"version", "2.1.0"}}.dump());
  server.local_version(bucket, json{{"version", "2.0"}}.dump());
  server.put(bucket, key, installer);
  server.put(bucket, key + ".sig", server.sign(installer));
  server.put(bucket, key + ".hostile", hostile.dump());
}

// A system temporary folder of the test's own, under the server's folder.
struct ScopedTmp {
  ScopedTmp(const UpdateServer& server, const std::string& name)
      : path(server.root() + "/" + name) {
    QDir().mkpath(QString::fromStdString(path));
  }
  std::string path;
  orv::test::ScopedEnv env{"TMPDIR", path};
};

// The download folders in the temporary folder `tmp`.
QStringList download_folders(const std::string& tmp) {
  return QDir(QString::fromStdString(tmp)).entryList({"orv_update_*"}, QDir::AllEntries);
}

// The partial installer of the one download under way in `tmp`, once it holds `bytes`.
bool partial_file_holds(const std::string& tmp, const std::string& key, qint64 bytes) {
  const QStringList folders = download_folders(tmp);
  if (folders.size() != 1) return false;
  const QFileInfo file(
      QDir(QString::fromStdString(tmp)).filePath(folders[0] + "/" + QString::fromStdString(key)));
  return file.exists() && file.size() == bytes;
}

// The download dialog on screen, if any.
DownloadDialog* shown_download_dialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = dynamic_cast<DownloadDialog*>(w); d && d->isVisible()) return d;
  return nullptr;
}

// Servers that send the installer in bursts with pauses between them, in time scaled by
// 1/30: the window of the least rate is one second instead of 30. Bursts that leave some
// span of the window below 32 KiB end the download at the least rate, which the box names,
// although each burst passes curl's own low-speed limit; bursts above it pass.
TEST_F(UpdateTest, bursts_below_the_least_rate_end_naming_it) {
  struct Case {
    const char* bucket;
    int burst_bytes;
    double every_s;
    int installer_bytes;
    bool passes;
  };
  const Case cases[] = {
      {"bursts_6k_34s", 6 << 10, 34.0 / 30, 200 << 10, false},
      {"bursts_31k_29s", 31 << 10, 29.0 / 30, 200 << 10, false},
      {"bursts_40k_15s", 40 << 10, 15.0 / 30, 160 << 10, true},
  };
  const std::string key = installer_key("2.1.0");
  const ScopedTmp tmp_folder(server(), "tmp_bursts");
  const std::string& tmp = tmp_folder.path;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bucket);
    const std::string marker = server().root() + "/ran_" + c.bucket;
    std::string installer = installer_script(marker);
    installer += std::string(c.installer_bytes - installer.size() - 1, '#') + "\n";
    publish_update(server(), c.bucket, installer,
                   {{"bursts", json::array({c.burst_bytes, c.every_s})}});
    CheckRun run(server().settings(c.bucket));
    run.settings.download_least = {32768, 1};
    // A deadline that bursts left alone reach, whatever the size.
    run.settings.download_deadline_ms = 8000;
    run.settings.download_min_rate = std::int64_t(1) << 40;
    ASSERT_EQ(run.start(), UpdateOutcome::download_started);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !run.ends.empty(); }, 30000));
    workers::join_all();
    ASSERT_EQ(run.boxes.boxes.size(), c.passes ? 1u : 2u);
    EXPECT_EQ(run.boxes.boxes[0].title, "Update Available");
    if (c.passes) {
      EXPECT_EQ(run.ends, std::vector<UpdateOutcome>{UpdateOutcome::installer_started});
      EXPECT_TRUE(
          QTest::qWaitFor([&] { return QFile::exists(QString::fromStdString(marker)); }, 20000));
      continue;
    }
    EXPECT_EQ(run.boxes.boxes[1], (Box{"error", "Update Failed",
                                       FAILED + "The download of '" + key +
                                           "' was slower than 32768 bytes in 1 second"}));
    EXPECT_EQ(run.ends, std::vector<UpdateOutcome>{UpdateOutcome::failed});
    EXPECT_TRUE(run.exits.empty());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(marker)));
    EXPECT_TRUE(download_folders(tmp).isEmpty());  // the partial file and its folder are gone
  }
}

// A download that has its first 4 KiB and then waits for a server that stays silent for a
// minute, well inside every limit: each way of stopping it ends the transfer within a
// second, removes the partial file and its folder, starts nothing and shows no box. So does
// a cancel after a complete download, before the installer starts.
TEST_F(UpdateTest, a_cancel_or_the_window_closing_stops_the_download_within_a_second) {
  struct Case {
    const char* bucket;
    std::function<void(DownloadDialog*, std::unique_ptr<QWidget>& window)> stop;
    bool cancelled;         // told as cancelled (the window closing tells nothing)
    bool complete = false;  // stopped once the whole installer is in
  };
  const std::vector<Case> cases = {
      {"cancel_button",
       [](DownloadDialog* d, auto&) { QTest::mouseClick(d->cancel_button(), Qt::LeftButton); },
       true},
      {"close_request", [](DownloadDialog* d, auto&) { d->close(); }, true},
      {"escape_key", [](DownloadDialog* d, auto&) { QTest::keyClick(d, Qt::Key_Escape); }, true},
      {"window_closed", [](DownloadDialog*, auto& window) { window.reset(); }, false},
      {"cancel_when_complete",
       [](DownloadDialog* d, auto&) { QTest::mouseClick(d->cancel_button(), Qt::LeftButton); },
       true, true},
  };
  const std::string key = installer_key("2.1.0");
  const ScopedTmp tmp_folder(server(), "tmp_cancel");
  const std::string& tmp = tmp_folder.path;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bucket);
    const std::string marker = server().root() + "/ran_" + c.bucket;
    const std::string installer = installer_script(marker) + std::string(200 << 10, '#') + "\n";
    publish_update(server(), c.bucket, installer,
                   c.complete ? json::object() : json{{"bursts", json::array({4096, 60})}});
    auto window = std::make_unique<QWidget>();
    window->show();
    CheckRun run(server().settings(c.bucket));
    run.settings.launch_delay_ms = 60000;
    ASSERT_EQ(run.start(window.get()), UpdateOutcome::download_started);
    DownloadDialog* dialog = shown_download_dialog();
    ASSERT_NE(dialog, nullptr);
    if (c.complete) {
      ASSERT_TRUE(QTest::qWaitFor(
          [&] {
            return dialog->status_label()->text() == "Download complete. Starting installer...";
          },
          20000));
      ASSERT_TRUE(partial_file_holds(tmp, key, static_cast<qint64>(installer.size())));
    } else {
      ASSERT_TRUE(QTest::qWaitFor([&] { return partial_file_holds(tmp, key, 4096); }, 20000));
    }
    c.stop(dialog, window);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return workers::running() == 0 && download_folders(tmp).isEmpty(); }, 1000));
    EXPECT_EQ(shown_download_dialog(), nullptr);
    EXPECT_EQ(run.boxes.boxes.size(), 1u);  // the question alone
    EXPECT_EQ(run.ends, c.cancelled ? std::vector<UpdateOutcome>{UpdateOutcome::cancelled}
                                    : std::vector<UpdateOutcome>{});
    EXPECT_EQ(run.out.out().find("Download cancelled by user.\n") != std::string::npos,
              c.cancelled);
    EXPECT_TRUE(run.exits.empty());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(marker)));
    workers::join_all();
    EXPECT_TRUE(download_folders(tmp).isEmpty());
  }
}

// Tavrune's start with short splashes, the licence agreed and, once the main window is ready,
// its update button pressed; the checks use `settings`, which must outlive the start.
engine_selector_gui2::StartupOptions start_to_update(const Settings& settings) {
  engine_selector_gui2::StartupOptions options;
  options.splash_duration_ms = 10;
  options.media_splash_duration_ms = 10;
  options.display_scaling_delay_ms = 10;
  options.services.check_for_updates = [&settings](QWidget* parent_window, DownloadEnd on_end) {
    return check_for_updates(parent_window, settings, std::move(on_end));
  };
  options.on_eula_dialog = [](eula::EulaDialog* dialog) {
    QTimer::singleShot(0, dialog, [dialog] { dialog->_agree(); });
  };
  options.on_main_window_ready = [](engine_selector_gui2::EngineSelectorApp* window) {
    QTimer::singleShot(0, window, [window] { window->update_button()->click(); });
  };
  return options;
}

// Tavrune quitting while the download waits for a silent server: closing the main window,
// SIGTERM or SIGINT end the event loop; the download stops within a second and leaves no
// folder, and nothing starts. A cancel in the update-only start ends it too, with status 0.
TEST_F(UpdateTest, quitting_during_a_download_stops_it_and_leaves_no_folder) {
  struct Case {
    const char* bucket;
    QStringList arguments;
    std::function<void()> quit;  // once the download is under way
    int status;
  };
  const auto main_window = [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* m = qobject_cast<engine_selector_gui2::EngineSelectorApp*>(w)) return m;
    return static_cast<engine_selector_gui2::EngineSelectorApp*>(nullptr);
  };
  const std::vector<Case> cases = {
      {"quit_main_window", {"Tavrune"}, [&] { main_window()->close(); }, 0},
      {"quit_sigterm", {"Tavrune"}, [] { ::raise(SIGTERM); }, 128 + SIGTERM},
      {"quit_sigint_update_only",
       {"Tavrune", "--perform-update"},
       [] { ::raise(SIGINT); },
       128 + SIGINT},
      {"quit_cancel_update_only",
       {"Tavrune", "--perform-update"},
       [] { shown_download_dialog()->cancel_button()->click(); },
       0},
  };
  const std::string key = installer_key("2.1.0");
  const ScopedTmp tmp_folder(server(), "tmp_quit");
  const std::string& tmp = tmp_folder.path;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bucket);
    orv::test::ShellFolders folders;
    const std::string marker = server().root() + "/ran_" + c.bucket;
    publish_update(server(), c.bucket,
                   installer_script(marker) + std::string(200 << 10, '#') + "\n",
                   {{"bursts", json::array({4096, 60})}});
    const Settings settings = server().settings(c.bucket);
    const engine_selector_gui2::StartupOptions options = start_to_update(settings);
    // Quits once the first bytes are in.
    QTimer watch;
    QElapsedTimer since_quit;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (!partial_file_holds(tmp, key, 4096)) return;
      watch.stop();
      since_quit.start();
      c.quit();
    });
    watch.start(10);
    BoxRecorder boxes(true);
    log::Capture out;
    EXPECT_EQ(engine_selector_gui2::run(c.arguments, options), c.status);
    ASSERT_TRUE(since_quit.isValid());
    EXPECT_LT(since_quit.elapsed(), 1000);  // the event loop has ended
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return workers::running() == 0 && download_folders(tmp).isEmpty(); }, 1000));
    workers::join_all();
    EXPECT_EQ(boxes.boxes.size(), 1u);  // the question alone
    EXPECT_FALSE(QFile::exists(QString::fromStdString(marker)));
    EXPECT_TRUE(download_folders(tmp).isEmpty());
  }
}

TEST_F(UpdateTest, perform_update_exit_statuses) {
  struct Case {
    const char* bucket;
    const char* remote;
    const char* cred_case;
    bool answer;
    bool cut;
    int status;
  };
  const Case cases[] = {
      {"exit_latest", "2.0", "ok", true, false, 0},
      {"exit_declined", "2.1", "ok", false, false, 0},
      {"exit_refused", "2.1", "refused", true, false, 1},
      {"exit_cut", "2.1", "ok", true, true, 1},
      {"exit_installed", "2.1", "ok", true, false, 0},
  };
  server().credential_case("refused", 200, R"({"status": "error", "message": "closed"})");
  const std::string tmp = server().root() + "/tmp";
  QDir().mkpath(QString::fromStdString(tmp));
  orv::test::ScopedEnv tmpdir("TMPDIR", tmp);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bucket);
    const std::string key = installer_key(c.remote);
    const std::string marker = server().root() + "/ran_" + c.bucket;
    const std::string installer = installer_script(marker);
    server().put(c.bucket, "version.json", json{{"version", c.remote}}.dump());
    server().local_version(c.bucket, json{{"version", "2.0"}}.dump());
    server().put(c.bucket, key, installer);
    server().put(c.bucket, key + ".sig", server().sign(installer));
    if (c.cut) server().cut(c.bucket, key, 10);
    const Settings settings = server().settings(c.bucket, c.cred_case);
    engine_selector_gui2::StartupOptions options;
    options.services = {};
    options.services.check_for_updates = [&settings](QWidget* parent_window, DownloadEnd on_end) {
      return check_for_updates(parent_window, settings, std::move(on_end));
    };
    BoxRecorder boxes(c.answer);
    log::Capture out;
    EXPECT_EQ(engine_selector_gui2::run({"Tavrune", "--perform-update"}, options), c.status);
    workers::join_all();
    if (std::string(c.bucket) == "exit_installed") {
      EXPECT_TRUE(
          QTest::qWaitFor([&] { return QFile::exists(QString::fromStdString(marker)); }, 20000));
    } else {
      EXPECT_FALSE(QFile::exists(QString::fromStdString(marker)));
    }
  }
}

// SIGTERM and SIGINT while none of them is expected end the test process instead of being
// ignored by it: ignored while the guard lives, so that one a test sends too late is lost.
class IgnoredTerminationSignals {
 public:
  IgnoredTerminationSignals() {
    ::signal(SIGTERM, SIG_IGN);
    ::signal(SIGINT, SIG_IGN);
  }
  ~IgnoredTerminationSignals() {
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
  }
};

// A signal that ends a box's own loop before the program's loop has run leaves Qt's quit
// request standing, which ends every later loop of the process at once; the process ends
// then, but this test process goes on: its own loop clears it.
void clear_quit_request() {
  QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
}

// Sends `signal` to this process once the test server has logged `request` in its log of
// requests at `log_path` (never for an empty one), from a thread of its own: the
// user-interface thread is then waiting in the request. Stops looking when it goes.
class SignalAtRequest {
 public:
  SignalAtRequest(std::string log_path, std::string request, int signal) {
    if (request.empty()) return;
    thread_ =
        std::thread([this, log_path = std::move(log_path), request = std::move(request), signal] {
          while (!over_) {
            std::ifstream in(log_path);
            for (std::string line; std::getline(in, line);) {
              const json r = json::parse(line);
              if (r["method"].get<std::string>() + " " + r["path"].get<std::string>() == request) {
                ::kill(::getpid(), signal);
                return;
              }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        });
  }
  ~SignalAtRequest() { stop(); }
  SignalAtRequest(const SignalAtRequest&) = delete;
  SignalAtRequest& operator=(const SignalAtRequest&) = delete;

  void stop() {
    over_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> over_{false};
  std::thread thread_;
};

// The update-only start ends with 128 + the signal whichever box is up when the signal comes:
// the box closes, and nothing after it happens (no download, no second box).
TEST_F(UpdateTest, perform_update_ends_with_the_signal_while_a_box_is_up) {
  struct Case {
    const char* bucket;
    const char* remote;  // nullptr: no published version file
    const char* cred_case;
    const char* box;     // the title of the box the signal comes under
    int signal;
  };
  const Case cases[] = {
      {"sig_question", "2.1", "ok", "Update Available", SIGTERM},
      {"sig_up_to_date", "2.0", "ok", "Up to Date", SIGINT},
      {"sig_refused", "2.1", "refused", "Update Error", SIGTERM},
      {"sig_no_remote", nullptr, "ok", "Update Error", SIGINT},
      {"sig_hup_question", "2.1", "ok", "Update Available", SIGHUP},
  };
  server().credential_case("refused", 200, R"({"status": "error", "message": "closed"})");
  const ScopedTmp tmp_folder(server(), "tmp_signal_boxes");
  const IgnoredTerminationSignals ignored;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bucket);
    if (c.remote) server().put(c.bucket, "version.json", json{{"version", c.remote}}.dump());
    server().local_version(c.bucket, json{{"version", "2.0"}}.dump());
    const std::string key = installer_key("2.1");
    const std::string installer = installer_script(server().root() + "/ran_" + c.bucket);
    server().put(c.bucket, key, installer);
    server().put(c.bucket, key + ".sig", server().sign(installer));
    const Settings settings = server().settings(c.bucket, c.cred_case);
    engine_selector_gui2::StartupOptions options;
    options.services = {};
    options.services.check_for_updates = [&settings](QWidget* parent_window, DownloadEnd on_end) {
      return check_for_updates(parent_window, settings, std::move(on_end));
    };
    // The program's own boxes, each in its own loop; the signal comes once the box is up.
    std::vector<std::string> seen;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      const std::string title = box->windowTitle().toStdString();
      if (!seen.empty() && seen.back() == title) return;
      seen.push_back(title);
      if (title == c.box) ::raise(c.signal);
    });
    watch.start(10);
    log::Capture out;
    EXPECT_EQ(engine_selector_gui2::run({"Tavrune", "--perform-update"}, options),
              128 + c.signal);
    watch.stop();
    clear_quit_request();
    EXPECT_EQ(seen, std::vector<std::string>{c.box});
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    const std::string said =
        std::string("Received ") + platform::signal_name(c.signal) + ": closing application.\n";
    EXPECT_NE(out.out().find(said), std::string::npos) << out.out();
    EXPECT_EQ(out.out().find("Downloading new installer"), std::string::npos) << out.out();
    EXPECT_TRUE(download_folders(tmp_folder.path).isEmpty());
  }
}

// A signal while the check waits for a server that trickles its reply (the credential
// request, the published version, the installer's size) stops the request at once: no box
// tells of a failed request, and the start ends with 128 + the signal. The main window's
// check stops so too, and its start ends the same.
TEST_F(UpdateTest, a_signal_stops_the_check_while_it_waits_for_the_server) {
  struct Case {
    const char* bucket;
    QStringList arguments;
    std::function<void(const std::string& bucket)> slow;  // makes one reply trickle
    std::string request;                                  // the request the signal comes in
    int signal;
  };
  const std::string key = installer_key("2.1.0");
  const auto trickle = [&](const std::string& b, const std::string& object, const char* what) {
    server().put(b, object + ".hostile", json{{what, true}}.dump());
  };
  const auto slow_credentials = [&](const std::string& b) {
    json reply = {{"status", 200}, {"body", credential_reply()}, {"trickle", true}};
    write_file(server().root() + "/cred/" + b + ".json", reply.dump());
  };
  const std::vector<Case> cases = {
      {"wait_credentials",
       {"Tavrune", "--perform-update"},
       slow_credentials,
       "POST /wait_credentials/getupdatecredentials",
       SIGTERM},
      {"wait_version",
       {"Tavrune", "--perform-update"},
       [&](const std::string& b) { trickle(b, "version.json", "trickle"); },
       "GET /wait_version/version.json",
       SIGINT},
      {"wait_size",
       {"Tavrune", "--perform-update"},
       [&](const std::string& b) { trickle(b, key, "trickle_head"); },
       "HEAD /wait_size/" + key,
       SIGTERM},
      {"wait_credentials_hup",
       {"Tavrune", "--perform-update"},
       slow_credentials,
       "POST /wait_credentials_hup/getupdatecredentials",
       SIGHUP},
      {"wait_main_window", {"Tavrune"}, slow_credentials,
       "POST /wait_main_window/getupdatecredentials", SIGTERM},
  };
  const ScopedTmp tmp_folder(server(), "tmp_signal_waits");
  const IgnoredTerminationSignals ignored;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bucket);
    orv::test::ShellFolders folders;
    publish_update(server(), c.bucket, installer_script(server().root() + "/ran_" + c.bucket),
                   json::object());
    server().credential_case(c.bucket, 200, credential_reply());
    c.slow(c.bucket);
    const Settings settings = server().settings(c.bucket, c.bucket);
    const engine_selector_gui2::StartupOptions options = start_to_update(settings);
    // The user-interface thread waits in the request: the signal comes from another thread
    // once the server has the request.
    server().take_requests();
    SignalAtRequest signaller(server().root() + "/requests.log", c.request, c.signal);
    BoxRecorder boxes(true);
    log::Capture out;
    const int status = engine_selector_gui2::run(c.arguments, options);
    signaller.stop();
    clear_quit_request();
    EXPECT_EQ(status, 128 + c.signal);
    workers::join_all();
    // The question alone, when the signal came after it.
    std::vector<std::string> titles;
    for (const Box& b : boxes.boxes) titles.push_back(b.title);
    EXPECT_EQ(titles, std::string(c.bucket) == "wait_size"
                          ? std::vector<std::string>{"Update Available"}
                          : std::vector<std::string>{});
    EXPECT_EQ(out.out().find(NETWORK), std::string::npos) << out.out();
    EXPECT_EQ(out.out().find(FAILED), std::string::npos) << out.out();
    EXPECT_NE(out.out().find(std::string("Received ") + platform::signal_name(c.signal) +
                             ": closing application.\n"),
              std::string::npos)
        << out.out();
    EXPECT_TRUE(download_folders(tmp_folder.path).isEmpty());
  }
}

// A closed terminal (SIGHUP) ends the update-only start as SIGTERM does in each phase that
// holds a download folder: the size request, the download, the signature request and the
// pause after "Download complete. Starting installer...". The start ends through its handler
// with 128 + SIGHUP, the folder goes and nothing starts.
TEST_F(UpdateTest, a_hangup_ends_the_update_only_start_in_every_download_phase) {
  struct Case {
    const char* bucket;
    json hostile;                 // how the server sends the installer
    const char* sig_hostile;      // how it sends the signature, or nullptr
    std::string request;          // the signal comes once the server has this request, else
    std::function<bool()> ready;  // once this holds, on the user-interface thread
  };
  const std::string key = installer_key("2.1.0");
  const ScopedTmp tmp_folder(server(), "tmp_hangup");
  const std::string& tmp = tmp_folder.path;
  const std::vector<Case> cases = {
      {"hup_size", {{"trickle_head", true}}, nullptr, "HEAD /hup_size/" + key, {}},
      {"hup_download",
       {{"bursts", json::array({4096, 60})}},
       nullptr,
       "",
       [&] { return partial_file_holds(tmp, key, 4096); }},
      {"hup_signature", json::object(), "trickle", "GET /hup_signature/" + key + ".sig", {}},
      {"hup_starting", json::object(), nullptr, "",
       [] {
         const DownloadDialog* d = shown_download_dialog();
         return d && d->status_label()->text() == "Download complete. Starting installer...";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bucket);
    const std::string marker = server().root() + "/ran_" + c.bucket;
    publish_update(server(), c.bucket, installer_script(marker) + std::string(200 << 10, '#'),
                   c.hostile);
    if (c.sig_hostile)
      server().put(c.bucket, key + ".sig.hostile", json{{c.sig_hostile, true}}.dump());
    Settings settings = server().settings(c.bucket);
    settings.launch_delay_ms = 60000;
    engine_selector_gui2::StartupOptions options;
    options.services = {};
    options.services.check_for_updates = [&settings](QWidget* parent_window, DownloadEnd on_end) {
      return check_for_updates(parent_window, settings, std::move(on_end));
    };
    server().take_requests();
    SignalAtRequest signaller(server().root() + "/requests.log", c.request, SIGHUP);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (!c.ready || !c.ready()) return;
      watch.stop();
      ::raise(SIGHUP);
    });
    watch.start(10);
    BoxRecorder boxes(true);
    log::Capture out;
    const int status = engine_selector_gui2::run({"Tavrune", "--perform-update"}, options);
    signaller.stop();
    watch.stop();
    clear_quit_request();
    EXPECT_EQ(status, 128 + SIGHUP);
    EXPECT_NE(out.out().find("Received SIGHUP: closing application.\n"), std::string::npos)
        << out.out();
    EXPECT_NE(out.out().find("Downloading new installer '" + key + "'"), std::string::npos);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return workers::running() == 0 && download_folders(tmp).isEmpty(); }, 1000));
    workers::join_all();
    EXPECT_TRUE(download_folders(tmp).isEmpty());
    std::vector<std::string> titles;
    for (const Box& b : boxes.boxes) titles.push_back(b.title);
    EXPECT_EQ(titles, std::vector<std::string>{"Update Available"});
    EXPECT_FALSE(QFile::exists(QString::fromStdString(marker)));
  }
}

}  // namespace
}  // namespace orv::update_checker::test
