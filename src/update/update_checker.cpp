// The update service.
#include "update/update_checker.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include "core/error.h"
#include "core/log.h"
#include "platform/platform.h"
#include "platform/termination_signals.h"
#include "platform/widgets/dialogs.h"
#include "platform/workers.h"
#include "ui/ui_thread.h"
#include "update/installer_signature.h"
#include "update/release_version.h"

namespace orv::update_checker {

using nlohmann::json;
using s3_client::S3Client;

namespace {

void say(const std::string& line) { log::out(line + "\n"); }

// A JSON value as the boxes and lines show it: a text as it is, anything else as JSON.
std::string text_of(const json& value) {
  return value.is_string() ? value.get<std::string>() : value.dump();
}

// True for a getter that failed, a JSON null and "". Other values, such as 0 or false, count as
// present and are left for parse_version to reject.
bool is_empty(const std::optional<json>& value) {
  return !value || value->is_null() || (value->is_string() && value->get<std::string>().empty());
}

// With `names_files` the text goes through parse_release, because it becomes part of an object key
// and a file name. A JSON number is refused: {"version": 1.2} throws TypeError, although text_of
// could still print it.
release_version::Version parse_version(const json& value, bool names_files) {
  if (!value.is_string()) throw TypeError("Invalid version: " + value.dump() + " is not a text");
  const std::string& text = value.get_ref<const std::string&>();
  return names_files ? release_version::parse_release(text) : release_version::parse(text);
}

// Whether a credential field may go into a request header: an access key of letters and
// digits, a secret or token of base64 characters ("-" and "_" included), none empty.
bool credential_field_ok(const std::string& name, const std::string& value) {
  if (value.empty()) return false;
  const bool access_key = name == "access_key";
  // For example "ab+/=" passes as a secret or token but not as an access key. Blanks and line
  // breaks fail for each field, so they can't end up in a header.
  return std::all_of(value.begin(), value.end(), [access_key](unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return !access_key && (c == '+' || c == '/' || c == '=' || c == '-' || c == '_');
  });
}

// Removes the private folder of a download that will not start, with what it holds.
void remove_download_dir(const std::string& installer_path) {
  // Without this return, an empty path would resolve to the working directory, and that would be
  // deleted. Otherwise the parent goes: /tmp/orv_update_ab12cd/x.run removes
  // /tmp/orv_update_ab12cd.
  if (installer_path.empty()) return;
  QDir(QFileInfo(QString::fromStdString(installer_path)).absolutePath()).removeRecursively();
}

// "version" of a version file's JSON text.
json version_of(const std::string& text) {
  const json data = json::parse(text);
  if (!data.is_object()) throw ValueError("The version file holds no JSON object");
  if (!data.contains("version")) throw KeyError("'version'");
  return data["version"];
}

// The speed limit set here is the one for the short requests of the check; run_download hands
// download_file its own limit. No deadline is set, since each call passes one.
s3_client::Endpoint endpoint_of(const Settings& settings) {
  s3_client::Endpoint endpoint;
  endpoint.url = settings.s3_endpoint;
  endpoint.transfer.ca_file = settings.ca_file;
  endpoint.transfer.slowest = settings.check_slowest;
  return endpoint;
}

// A fresh folder only this user can enter (mode 0700) in the system temporary folder.
std::string private_download_dir() {
  std::string pattern = QDir::tempPath().toStdString() + "/orv_update_XXXXXX";
  // mkdtemp replaces the six X's in the string's own buffer, so `pattern` holds the real folder
  // name afterwards.
  if (!::mkdtemp(pattern.data()))
    throw OSError("Cannot create a folder for the download: " + std::string(std::strerror(errno)));
  return pattern;
}

// What the dialog's timers and the download worker share.
struct Download {
  Settings settings;
  DownloadEnd on_end;
  std::shared_ptr<const S3Client> s3;
  std::string remote_version;
  std::string installer_path;
  std::shared_ptr<ProgressPercentage::Queue> progress_queue;
  std::shared_ptr<ProgressPercentage> progress_callback;
  QPointer<DownloadDialog> dialog;
  bool dialog_closed = false;  // by the download itself, not with its window
  QPointer<QWidget> parent_window;
  std::stop_source stop;  // the worker's
  // Written by the worker before it sets `ended`.
  std::string error;
  bool failed = false;
  std::string signature;
  // Under `state_lock`: the worker has ended; the download was given up (a cancel, or the
  // program quitting).
  std::mutex state_lock;
  bool ended = false;
  bool abandoned = false;

  // Taking the lock also makes the worker's earlier writes to `error`, `failed` and `signature`
  // visible, so the UI thread may read them without it once this has returned true.
  bool has_ended() {
    std::lock_guard lock(state_lock);
    return ended;
  }
  void finish(UpdateOutcome outcome) const {
    if (on_end) on_end(outcome);
  }
};

void close_dialog(Download& d) {
  if (DownloadDialog* dialog = d.dialog.data()) {
    // The pointer is cleared first, so a second close or a late cancel finds no dialog and does
    // nothing. `dialog_closed` must be set before the deletion, or the handler of the destroyed
    // signal would take it for a quitting program and abandon the download.
    d.dialog = nullptr;
    d.dialog_closed = true;
    dialog->hide();
    // Deletion waits for the event loop because this can run inside the dialog's own reject(),
    // through the cancel callback that the dialog holds.
    dialog->deleteLater();
  }
}

// Gives the download up (before its installer starts): its transfer stops at once, and its
// folder goes, now if the worker has ended, else as the worker ends.
void abandon(Download& d) {
  {
    std::lock_guard lock(d.state_lock);
    // A download can be given up twice, so the second call ends here.
    if (d.abandoned) return;
    d.abandoned = true;
    // Reading `ended` and setting `abandoned` under one lock leaves no gap: either the worker has
    // ended and the folder goes here, or the worker sees `abandoned` when it ends and removes the
    // folder itself.
    if (d.ended) remove_download_dir(d.installer_path);
  }
  // Requested after the lock is released, because stop callbacks run on the calling thread inside
  // this call.
  d.stop.request_stop();
}

// The dialog's "Cancel", close button and Escape key.
void cancel_download(Download& d) {
  if (!d.dialog) return;
  say("Download cancelled by user.");
  abandon(d);
  close_dialog(d);
  d.finish(UpdateOutcome::cancelled);
}

// Closes the modal dialog and removes the folder before the error box opens, then reports the end.
// For use on the UI thread, after the worker has ended.
void report_failure(Download& d, const std::string& reason) {
  const std::string message = "Failed to download or apply the update:\n" + reason;
  say(message);
  close_dialog(d);
  remove_download_dir(d.installer_path);
  dialogs::error(nullptr, "Update Failed", message);
  d.finish(UpdateOutcome::failed);
}

// Worker body: the installer, then its signature; no error leaves it. A download that
// failed or was given up leaves no folder.
void run_download(const std::shared_ptr<Download>& d, std::stop_token stop) {
  try {
    const std::string key = installer_key(d->remote_version);
    const std::int64_t size = d->progress_callback->size();
    // The time allowed grows with the size: a fixed part plus the whole seconds needed at the
    // least rate. 50,000,000 bytes at 1,000,000 bytes a second add 50,000 ms. std::max keeps a
    // rate of zero from dividing by zero.
    const auto deadline = https_transfer::deadline_in(
        d->settings.download_deadline_ms +
        size / std::max<std::int64_t>(d->settings.download_min_rate, 1) * 1000);
    // The announced size is also the byte limit, so an object that has grown since the size
    // request stops the transfer.
    d->s3->download_file(
        d->settings.s3_bucket_name, key, d->installer_path, size,
        [cb = d->progress_callback](std::int64_t n) { (*cb)(n); }, d->settings.download_slowest,
        d->settings.download_least, deadline, stop);
    // The size is read back from the disk, so a file that differs from the announced size fails
    // before its signature is fetched.
    const auto written = QFileInfo(QString::fromStdString(d->installer_path)).size();
    if (written != size)
      throw https_transfer::NetworkError("The download ended after " + std::to_string(written) +
                                         " of " + std::to_string(size) + " bytes");
    try {
      d->signature = d->s3->get_object(d->settings.s3_bucket_name, signature_key(d->remote_version),
                                       MAX_SIGNATURE_BYTES, deadline, stop);
    } catch (const s3_client::S3Error& e) {
      // S3 answers 403 instead of 404 for a missing key when the credentials may not list the
      // bucket, so both count as "no signature". Other refusals fail the download.
      if (e.status() != 403 && e.status() != 404) throw;
      d->signature.clear();  // none published: refused when the installer is to start
    }
  } catch (const https_transfer::StoppedError& e) {
    // A stop is an expected end, so unlike the errors below it leaves no trace in the log.
    d->error = e.what();
    d->failed = true;
  } catch (const std::exception& e) {
    log::err(trace(e));
    d->error = e.what();
    d->failed = true;
  }
  // The lock is held over the flag and the removal, to match abandon(). The stop token is tested
  // as well because a stop can come from elsewhere, without `abandoned` being set.
  std::lock_guard lock(d->state_lock);
  d->ended = true;
  if (d->failed || d->abandoned || stop.stop_requested()) remove_download_dir(d->installer_path);
}

// Runs on the UI thread once the worker has succeeded. The order matters: the signature is checked
// before the file becomes executable, and the file becomes executable before it is started. What
// is thrown here is caught by the timer callback in update_progress, which removes the folder and
// reports the failure.
void finalize_update(const std::shared_ptr<Download>& d) {
  close_dialog(*d);
  const std::string refused =
      installer_signature::refusal(d->installer_path, d->signature, d->settings.public_key_pem);
  if (!refused.empty()) {
    report_failure(*d, "The installer's signature was refused: " + refused + ".");
    return;
  }
  const QString path = QString::fromStdString(d->installer_path);
  // Mode 0700: the owner alone may read, write and run the file, and the start needs the execute
  // bit.
  if (!QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
    throw OSError("Cannot make the installer executable: " + d->installer_path);
  say("Download complete. Launching interactive installer.");
  if (!platform::start_detached(d->installer_path, {}))
    throw OSError("The installer could not be started: " + d->installer_path);
  // From here on the folder stays, because the installer runs from it.
  d->finish(UpdateOutcome::installer_started);
  auto end = d->settings.end_program;
  if (!end) end = [](int status) { QCoreApplication::exit(status); };
  // The exit is delayed and tied to the parent window: if that window is destroyed first, Qt drops
  // the timer.
  QTimer::singleShot(d->settings.exit_delay_ms, d->parent_window.data(), [end] { end(0); });
}

// One tick of a polling loop on the UI thread. Each tick shows at most one queued fraction and
// arms the next tick until the worker has ended; then it reports the failure or schedules
// finalize_update.
void update_progress(const std::shared_ptr<Download>& d) {
  if (!d->dialog) return;
  if (auto fraction = d->progress_queue->try_pop()) d->dialog->set_fraction(*fraction);
  if (!d->has_ended()) {
    // The dialog is the timer's context, so no tick fires once it is deleted. The captured pointer
    // keeps the download alive between ticks.
    QTimer::singleShot(ui::POLL_INTERVAL_MS, d->dialog.data(), [d] {
      ui::guarded("Error in update_progress", [&] { update_progress(d); });
    });
    return;
  }
  if (d->failed) {
    report_failure(*d, d->error);
    return;
  }
  // Fractions may still be queued when the worker ends, so the bar is set to full directly.
  d->dialog->set_fraction(1.0);
  d->dialog->status_label()->setText("Download complete. Starting installer...");
  // "Cancel" still works during this delay: it deletes the dialog, which is this timer's context,
  // and the installer is not started.
  QTimer::singleShot(d->settings.launch_delay_ms, d->dialog.data(), [d] {
    try {
      finalize_update(d);
    } catch (const std::exception& e) {
      ui::report_escaped("Error in finalize_update", e);
      remove_download_dir(d->installer_path);
      d->finish(UpdateOutcome::failed);
    }
  });
}

}  // namespace

// Settings built without this function need `public_key_pem` filled in, because finalize_update
// checks the installer's signature against it.
Settings default_settings() {
  Settings s;
  s.public_key_pem = installer_signature::pinned_public_key();
  return s;
}

// --- Sources ---

std::string get_application_path() {
  // Tavrune always runs as the built executable: its path as the system reports it.
  const QString path =
      QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
  if (path.isEmpty()) throw RuntimeError("The path of the running program is not known");
  return path.toStdString();
}

// Returns the server's whole JSON reply when its "status" is "success", else nullopt. Failures
// show their box here, so the caller adds none; a stop shows nothing.
std::optional<json> get_temporary_s3_credentials(const Settings& settings,
                                                 https_transfer::Deadline deadline) {
  say("Requesting temporary credentials from server...");
  const std::stop_token stop = platform::termination_stop_token();
  https_transfer::Reply reply;
  try {
    https_transfer::Options options;
    options.ca_file = settings.ca_file;
    options.slowest = settings.check_slowest;
    // The earlier of the two deadlines wins, so a caller can shorten the request's time but not
    // extend it.
    options.deadline = std::min(deadline, https_transfer::deadline_in(settings.check_deadline_ms));
    reply = https_transfer::perform({"POST", settings.credentials_api_url, {}}, options, {}, stop);
    // An HTTP error status comes back as an ordinary reply. Throwing here sends it down the same
    // path as a failed connection.
    if (reply.status >= 400 && reply.status <= 599)
      throw https_transfer::NetworkError("HTTP status " + std::to_string(reply.status) + " from " +
                                         settings.credentials_api_url);
  } catch (const https_transfer::StoppedError&) {
    return std::nullopt;  // the program is ending
  } catch (const https_transfer::NetworkError& e) {
    const std::string message =
        std::string("Network error while contacting update server:\n") + e.what();
    say(message);
    dialogs::error(nullptr, "Update Error", message);
    return std::nullopt;
  }
  json data;
  // A body that does not parse leaves `data` null, which the is_object() test below turns into the
  // "invalid response" message.
  try {
    data = json::parse(reply.body);
  } catch (const json::exception&) {
  }
  // Checks just the fields that are present and texts. A missing or non-text field passes here and
  // makes the `field` helper in check_for_updates throw.
  const auto bad_field = [&data] {
    for (const char* name : {"access_key", "secret_key", "session_token"}) {
      const auto it = data.find(name);
      if (it != data.end() && it->is_string() && !credential_field_ok(name, it->get<std::string>()))
        return true;
    }
    return false;
  };
  if (!data.is_object() || bad_field()) {
    const std::string message =
        "Update server returned an invalid response. Please contact support.";
    say(message);
    dialogs::error(nullptr, "Update Error", message);
    return std::nullopt;
  }
  const auto status = data.find("status");
  if (status != data.end() && status->is_string() && status->get<std::string>() == "success") {
    say("Successfully received temporary credentials.");
    return data;
  }
  const auto message = data.find("message");
  const std::string error_msg = message == data.end() ? "Unknown server error" : text_of(*message);
  dialogs::error(nullptr, "Update Error",
                 "Failed to get update credentials from server: " + error_msg);
  return std::nullopt;
}

// Returns "version" as raw JSON, not yet checked as a version. An error of any kind, a malformed
// file included, ends in a box and nullopt.
std::optional<json> get_remote_version(const S3Client& s3_client, const Settings& settings,
                                       https_transfer::Deadline deadline) {
  try {
    deadline = std::min(deadline, https_transfer::deadline_in(settings.check_deadline_ms));
    return version_of(s3_client.get_object(settings.s3_bucket_name, settings.s3_version_key,
                                           MAX_VERSION_FILE_BYTES, deadline,
                                           platform::termination_stop_token()));
  } catch (const https_transfer::StoppedError&) {
    return std::nullopt;  // the program is ending
  } catch (const std::exception& e) {
    dialogs::error(
        nullptr, "Update Error",
        std::string("Could not retrieve latest version info from server.\n\n") + e.what());
    return std::nullopt;
  }
}

std::optional<json> get_local_version(const Settings& settings) {
  try {
    const std::string app =
        settings.application_path.empty() ? get_application_path() : settings.application_path;
    // The version file lies beside the program: for /opt/app/bin/run it is looked up in
    // /opt/app/bin, whatever the working directory is.
    const std::string path = QDir(QFileInfo(QString::fromStdString(app)).absolutePath())
                                 .filePath(LOCAL_VERSION_FILENAME)
                                 .toStdString();
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FileNotFoundError("No such file or directory: '" + path + "'");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reading to the end sets eof but not bad, so this catches a real read error before a cut text
    // is parsed.
    if (in.bad()) throw OSError("Cannot read '" + path + "'");
    return version_of(text);
  } catch (const std::exception& e) {
    dialogs::error(nullptr, "Update Error",
                   std::string("Could not read local version information.\n\n") + e.what());
    return std::nullopt;
  }
}

// Version "1.4.0" gives "ORV_v1.4.0_setup.run", used both as the object key and as the local file
// name; the signature's key adds ".sig" to it.
std::string installer_key(const std::string& version) { return "ORV_v" + version + "_setup.run"; }
std::string signature_key(const std::string& version) { return installer_key(version) + ".sig"; }

// --- Check ---

UpdateOutcome check_for_updates(QWidget* parent_window, const Settings& settings,
                                DownloadEnd on_download_end) {
  // A signal that asks the program to end stops the request under way and ends the check
  // after the step it came in, a box that it closed included.
  const std::stop_token stop = platform::termination_stop_token();
  say("--- Starting Secure Update Check ---");
  // One deadline covers both the credentials request and the version request, so a slow first one
  // leaves less time for the second.
  const auto deadline = https_transfer::deadline_in(settings.check_deadline_ms);
  const std::optional<json> credentials = get_temporary_s3_credentials(settings, deadline);
  // The stop is tested before the result, because a stopped request also returns nullopt and would
  // otherwise count as a failure.
  if (stop.stop_requested()) return UpdateOutcome::interrupted;
  if (!credentials || credentials->empty()) return UpdateOutcome::failed;
  try {
    const std::string region = settings.aws_region;
    const auto field = [&credentials](const char* name) {
      const auto it = credentials->find(name);
      if (it == credentials->end()) throw KeyError(std::string("'") + name + "'");
      if (!it->is_string()) throw TypeError(std::string("'") + name + "' is not a text");
      return it->get<std::string>();
    };
    sigv4::Credentials keys;
    keys.access_key = field("access_key");
    keys.secret_key = field("secret_key");
    keys.session_token = field("session_token");
    auto s3 = std::make_shared<const S3Client>(region, std::move(keys), endpoint_of(settings));

    const std::optional<json> remote = get_remote_version(*s3, settings, deadline);
    if (stop.stop_requested()) return UpdateOutcome::interrupted;
    const std::optional<json> local = get_local_version(settings);
    if (stop.stop_requested()) return UpdateOutcome::interrupted;
    // A getter that failed has already shown its own box, so none is added here.
    if (is_empty(remote) || is_empty(local)) return UpdateOutcome::failed;
    const std::string remote_version_str = text_of(*remote);
    const std::string local_version_str = text_of(*local);
    say("Remote Version: " + remote_version_str);
    say("Local Version:  " + local_version_str);

    // The published text names the installer's key and file: it must be a plain version.
    const auto remote_version = parse_version(*remote, true);
    // The installed version takes the general parser because its text names no file or key.
    // Versions are compared as parsed values, not as texts, where "1.10" would sort before "1.9".
    const auto local_version = parse_version(*local, false);
    if (local_version < remote_version) {
      say("Update available.");
      const bool yes = dialogs::provider().ask_yes_no(
          nullptr, "Update Available",
          "A new version (" + remote_version_str +
              ") is available.\nYou are currently running "
              "version " +
              local_version_str +
              ".\n\nWould you like to download and install it "
              "now?\nThe application will close, and the installer will begin.");
      if (stop.stop_requested()) return UpdateOutcome::interrupted;
      if (!yes) return UpdateOutcome::up_to_date;
      // The client is shared, not borrowed, because the worker still uses it after this function
      // has returned.
      return download_and_apply_update(parent_window, s3, remote_version_str, settings,
                                       std::move(on_download_end));
    }
    say("No update available.");
    dialogs::information(nullptr, "Up to Date",
                         "You are running the latest version (" + local_version_str + ").");
    return stop.stop_requested() ? UpdateOutcome::interrupted : UpdateOutcome::up_to_date;
  } catch (const std::exception& e) {
    // An error raised while the program is ending is most likely a result of that, so no box is
    // shown.
    if (stop.stop_requested()) return UpdateOutcome::interrupted;
    dialogs::error(nullptr, "Update Check Failed",
                   std::string("An unexpected error occurred: ") + e.what());
    log::err(trace(e));
    return stop.stop_requested() ? UpdateOutcome::interrupted : UpdateOutcome::failed;
  }
}

// --- Download ---

UpdateOutcome download_and_apply_update(QWidget* parent_window,
                                        std::shared_ptr<const S3Client> s3_client,
                                        const std::string& remote_version, const Settings& settings,
                                        DownloadEnd on_download_end) {
  // Shared by the timers, the dialog's callbacks and the worker; it lives until the last of them
  // lets go. It refers to the dialog through a QPointer, so the two do not keep each other alive.
  auto d = std::make_shared<Download>();
  d->settings = settings;
  d->on_end = std::move(on_download_end);
  d->s3 = std::move(s3_client);
  d->remote_version = remote_version;
  d->parent_window = parent_window;
  const std::string key = installer_key(remote_version);
  // Created before the try block: if this throws, no dialog or folder exists yet, and the error
  // goes to the caller.
  d->installer_path = private_download_dir() + "/" + key;
  d->dialog = new DownloadDialog(parent_window, remote_version);
  // A fresh deadline, since the check's own may have run out while the user was reading the
  // question.
  const auto head_deadline = https_transfer::deadline_in(settings.check_deadline_ms);
  const std::stop_token stop = platform::termination_stop_token();
  try {
    say("Downloading new installer '" + key + "' to: " + d->installer_path);
    d->dialog->show();
    // Painted at once because the size request below blocks this thread before the event loop can
    // draw the dialog.
    d->dialog->repaint();
    d->progress_queue = std::make_shared<ProgressPercentage::Queue>();
    d->progress_callback = std::make_shared<ProgressPercentage>(
        *d->s3, settings.s3_bucket_name, key, d->progress_queue, head_deadline, stop);
    d->dialog->set_on_cancel([d] { cancel_download(*d); });
    // The dialog goes with its window when the program quits: the download with it.
    QObject::connect(d->dialog.data(), &QObject::destroyed, [d] {
      if (!d->dialog_closed) abandon(*d);
    });
    // The worker starts after the size is known and the cancel callback is in place. Its stop
    // source is kept so that abandon() can end the transfer.
    d->stop = workers::start([d](std::stop_token stop) { run_download(d, stop); });
    QTimer::singleShot(ui::POLL_INTERVAL_MS, d->dialog.data(), [d] {
      ui::guarded("Error in update_progress", [&] { update_progress(d); });
    });
    // The real outcome comes later through `on_end`. The failures below are reported by the return
    // value instead, without a call to `on_end`.
    return UpdateOutcome::download_started;
  } catch (const std::exception& e) {
    if (stop.stop_requested()) {  // the program is ending: nothing to tell
      close_dialog(*d);
      remove_download_dir(d->installer_path);
      return UpdateOutcome::interrupted;
    }
    const std::string message = std::string("Failed to download or apply the update:\n") + e.what();
    say(message);
    log::err(trace(e));
    close_dialog(*d);
    remove_download_dir(d->installer_path);
    dialogs::error(nullptr, "Update Failed", message);
    return UpdateOutcome::failed;
  }
}

ProgressPercentage::ProgressPercentage(const S3Client& s3_client, const std::string& bucket,
                                       const std::string& key,
                                       std::shared_ptr<Queue> progress_queue,
                                       https_transfer::Deadline deadline,
                                       std::stop_token stop)
    : size_(s3_client.head_object(bucket, key, deadline, std::move(stop))),
      queue_(std::move(progress_queue)) {
  // A size of zero would make operator() divide by zero. A size of exactly MAX_INSTALLER_BYTES is
  // still accepted.
  if (size_ <= 0) throw ValueError("The installer object '" + key + "' is empty");
  if (size_ > MAX_INSTALLER_BYTES) {
    throw ValueError("The installer object '" + key + "' announces " + std::to_string(size_) +
                     " bytes, more than the " + std::to_string(MAX_INSTALLER_BYTES) +
                     " bytes allowed");
  }
}

// Called by the transfer on the worker thread with the bytes since its last call. The sum becomes
// a fraction for the UI thread's queue: 300 and then 200 bytes of 1000 push 0.3 and 0.5.
void ProgressPercentage::operator()(std::int64_t bytes_amount) {
  std::lock_guard lock(lock_);
  seen_so_far_ += bytes_amount;
  queue_->push(static_cast<double>(seen_so_far_) / static_cast<double>(size_));
}

// --- Dialog ---

DownloadDialog::DownloadDialog(QWidget* parent_window, const std::string& remote_version)
    : QDialog(parent_window) {
  // Closing must not delete the dialog; close_dialog does that, after setting the flag that the
  // destroyed handler reads.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWindowTitle("Downloading Update");
  resize(400, 150);
  setWindowModality(Qt::ApplicationModal);
  auto* layout = new QVBoxLayout(this);
  title_label_ =
      new QLabel(QString::fromStdString("Downloading Version " + remote_version + "..."), this);
  // Plain text keeps Qt from reading the version as markup.
  title_label_->setTextFormat(Qt::PlainText);
  QFont font = title_label_->font();
  font.setPointSize(14);
  title_label_->setFont(font);
  progress_bar_ = new QProgressBar(this);
  progress_bar_->setOrientation(Qt::Horizontal);
  progress_bar_->setFixedWidth(350);
  progress_bar_->setRange(0, 1000);
  progress_bar_->setValue(0);
  progress_bar_->setTextVisible(false);
  status_label_ = new QLabel("The application will close to start the update.", this);
  cancel_button_ = new QPushButton("Cancel", this);
  // Without this, Enter could press the button and cancel the download.
  cancel_button_->setAutoDefault(false);
  connect(cancel_button_, &QPushButton::clicked, this, &DownloadDialog::reject);
  layout->addSpacing(20);
  layout->addWidget(title_label_, 0, Qt::AlignHCenter);
  layout->addSpacing(10);
  layout->addWidget(progress_bar_, 0, Qt::AlignHCenter);
  layout->addSpacing(10);
  layout->addWidget(status_label_, 0, Qt::AlignHCenter);
  layout->addSpacing(10);
  layout->addWidget(cancel_button_, 0, Qt::AlignHCenter);
  layout->addSpacing(10);
}

void DownloadDialog::set_fraction(double fraction) {
  fraction_ = fraction;
  // The bar counts in thousandths: 0.4567 gives 456. The clamp keeps the value within the bar's
  // range, while `fraction_` keeps the number as given.
  progress_bar_->setValue(static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 1000));
}

// The dialog stays until the cancel closes it.
void DownloadDialog::closeEvent(QCloseEvent* event) {
  event->ignore();
  reject();
}

// The button, Escape and the close event all arrive here. The base class is not called, so the
// dialog stays open until the callback closes it, and before set_on_cancel this does nothing.
void DownloadDialog::reject() {
  if (on_cancel_) on_cancel_();
}

}  // namespace orv::update_checker
