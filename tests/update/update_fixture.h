// Test helpers of the update service: the loopback update server, a box recorder and
// openssl runs.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/widgets/dialogs.h"
#include "update/update_checker.h"

namespace orv::update_checker::test {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::string& path, const std::string& data) {
  QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
  std::ofstream(path, std::ios::binary) << data;
}

// Runs a program to its end; its standard output, or a test failure.
inline std::string run_program(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    ADD_FAILURE() << program.toStdString() << " " << args.join(' ').toStdString()
                  << " failed: " << p.readAllStandardError().toStdString();
    return {};
  }
  return p.readAllStandardOutput().toStdString();
}

// The keys the test server expects; test values, valid for nothing else.
inline const char* TEST_ACCESS_KEY = "AKIDORVALISTEST";
inline const char* TEST_SECRET_KEY = "orvalis-test-secret/+key";
inline const char* TEST_SESSION_TOKEN = "orvalis-test-session-token";
inline const char* TEST_REGION = "eu-central-1";

inline std::string credential_reply(nlohmann::json extra = nlohmann::json::object()) {
  nlohmann::json reply = {{"status", "success"},
                          {"access_key", TEST_ACCESS_KEY},
                          {"secret_key", TEST_SECRET_KEY},
                          {"session_token", TEST_SESSION_TOKEN}};
  reply.update(extra);
  return reply.dump();
}

// The loopback server (tests/update/update_server.py) over a fresh folder, and an Ed25519
// key pair to sign installers with.
class UpdateServer {
 public:
  UpdateServer() {
    root_ = dir_.path().toStdString();
    write_file(root_ + "/keys.json", nlohmann::json{{"access_key", TEST_ACCESS_KEY},
                                                    {"secret_key", TEST_SECRET_KEY},
                                                    {"session_token", TEST_SESSION_TOKEN},
                                                    {"region", TEST_REGION}}
                                         .dump());
    QString python = "/usr/bin/python3";
    if (!QFile::exists(python)) python = QStandardPaths::findExecutable("python3");
    process_.start(python, {ORV_UPDATE_SERVER, "--root", QString::fromStdString(root_)});
    if (!process_.waitForStarted(30000)) throw std::runtime_error("update server did not start");
    while (!process_.canReadLine() && process_.waitForReadyRead(30000)) {
    }
    const QString line = QString::fromUtf8(process_.readLine()).trimmed();
    port_ = line.section(' ', 0, 0).toInt();
    ca_file_ = line.section(' ', 1).toStdString();
    if (port_ <= 0) throw std::runtime_error("update server gave no port: " + line.toStdString());
    run_program("openssl", {"genpkey", "-algorithm", "ed25519", "-out", key_path()});
    public_key_ = run_program("openssl", {"pkey", "-in", key_path(), "-pubout"});
  }
  ~UpdateServer() {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished(5000);
  }

  const std::string& root() const { return root_; }
  std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }
  const std::string& public_key() const { return public_key_; }

  // Settings that reach this server: bucket `bucket`, credential reply `cred_case`, the
  // installed version file in <root>/app/<bucket>.
  Settings settings(const std::string& bucket, const std::string& cred_case = "ok") const {
    Settings s;
    s.s3_bucket_name = bucket;
    s.aws_region = TEST_REGION;
    s.credentials_api_url = base_url() + "/" + cred_case + "/getupdatecredentials";
    s.s3_endpoint = base_url();
    s.ca_file = ca_file_;
    s.public_key_pem = public_key_;
    s.application_path = root_ + "/app/" + bucket + "/Tavrune";
    s.launch_delay_ms = 0;
    s.exit_delay_ms = 0;
    return s;
  }

  void credential_case(const std::string& name, int status, const std::string& body) const {
    write_file(root_ + "/cred/" + name + ".json",
               nlohmann::json{{"status", status}, {"body", body}}.dump());
  }
  void put(const std::string& bucket, const std::string& key, const std::string& data) const {
    write_file(object_path(bucket, key), data);
  }
  // The object's reply ends after `bytes` bytes, its full length announced.
  void cut(const std::string& bucket, const std::string& key, int bytes) const {
    write_file(object_path(bucket, key) + ".cut", std::to_string(bytes));
  }
  void local_version(const std::string& bucket, const std::string& data) const {
    write_file(root_ + "/app/" + bucket + "/version.json", data);
  }
  std::string object_path(const std::string& bucket, const std::string& key) const {
    return root_ + "/s3/" + bucket + "/" + key;
  }
  // A detached Ed25519 signature of `data`, made by openssl.
  std::string sign(const std::string& data) const {
    const std::string in = root_ + "/to_sign", out = root_ + "/signature";
    write_file(in, data);
    run_program("openssl", {"pkeyutl", "-sign", "-rawin", "-inkey", key_path(), "-in",
                            QString::fromStdString(in), "-out", QString::fromStdString(out)});
    return read_file(out);
  }

  // The requests logged since the last call.
  std::vector<nlohmann::json> take_requests() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(root_ + "/requests.log");
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    in.close();
    QFile::remove(QString::fromStdString(root_ + "/requests.log"));
    return out;
  }

 private:
  QString key_path() const { return QString::fromStdString(root_ + "/installer_key.pem"); }

  QTemporaryDir dir_;
  std::string root_;
  QProcess process_;
  int port_ = 0;
  std::string ca_file_;
  std::string public_key_;
};

struct Box {
  std::string kind;  // "information", "error", "question"
  std::string title;
  std::string text;
  bool operator==(const Box&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Box& b) {
  return os << "{" << b.kind << ", " << b.title << ", " << b.text << "}";
}

// Answers the boxes (questions with `answer`) and records them.
class BoxRecorder : public dialogs::Provider {
 public:
  explicit BoxRecorder(bool answer = false) : answer(answer) {
    previous_ = dialogs::set_provider(this);
  }
  ~BoxRecorder() override { dialogs::set_provider(previous_); }
  void message(QWidget*, dialogs::MessageKind kind, const std::string& title,
               const std::string& text) override {
    boxes.push_back({kind == dialogs::MessageKind::Error ? "error" : "information", title, text});
  }
  bool ask_yes_no(QWidget*, const std::string& title, const std::string& text) override {
    boxes.push_back({"question", title, text});
    return answer;
  }
  std::optional<std::string> save_file(QWidget*, const dialogs::FileRequest&) override {
    return {};
  }
  std::optional<std::string> open_file(QWidget*, const dialogs::FileRequest&) override {
    return {};
  }

  bool answer;
  std::vector<Box> boxes;

 private:
  dialogs::Provider* previous_ = nullptr;
};

}  // namespace orv::update_checker::test
