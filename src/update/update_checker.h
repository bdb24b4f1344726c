// The update service: compares the installed version with the one published in the update
// bucket, offers a newer one, downloads its installer under a progress dialog, checks the
// installer's signature, starts it and ends the program.
#pragma once

#include <QDialog>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ui/polled_queue.h"
#include "update/s3_client.h"

class QCloseEvent;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace orv::update_checker {

// --- Settings ---

inline constexpr const char* S3_BUCKET_NAME = "nembrik-orvalis-updates";
inline constexpr const char* S3_VERSION_KEY = "version.json";
inline constexpr const char* AWS_REGION = "eu-central-1";
inline constexpr const char* CREDENTIALS_API_URL =
    "https://updates.nembrik.com/getupdatecredentials";
// Name of the installed version file in the program folder.
inline constexpr const char* LOCAL_VERSION_FILENAME = "version.json";
// Pause between the completed download and the installer's start, and between the start
// and the program's end [ms].
inline constexpr int LAUNCH_DELAY_MS = 1500;
inline constexpr int EXIT_DELAY_MS = 500;
// Longest time the check's requests may take together, from the credential request to the
// published version, and the size request of a download [ms].
inline constexpr int CHECK_DEADLINE_MS = 60000;
// A download may take this long plus one second for every DOWNLOAD_MIN_RATE bytes announced
// [ms], [bytes/s].
inline constexpr int DOWNLOAD_DEADLINE_MS = 60000;
inline constexpr std::int64_t DOWNLOAD_MIN_RATE = 32768;
// Slowest transfers taken, far below any working connection: a request that stays under
// SLOW_RATE for the window on end fails [bytes/s], [s]. The small requests (credentials,
// version file, sizes, signature) must also have their first reply bytes within their
// window; the installer download may pause for twice as long.
inline constexpr long SLOW_RATE = 1024;
inline constexpr long CHECK_SLOW_WINDOW_S = 15;
inline constexpr long DOWNLOAD_SLOW_WINDOW_S = 30;
// Least average rate of the installer download, so that bursts between long pauses cannot
// keep it alive: at least DOWNLOAD_LEAST_BYTES in every DOWNLOAD_LEAST_WINDOW_S after the
// first [bytes], [s].
inline constexpr long long DOWNLOAD_LEAST_BYTES = 32768;
inline constexpr long DOWNLOAD_LEAST_WINDOW_S = 30;
// Largest replies read: the published version file, an installer's signature, an installer
// [bytes].
inline constexpr std::size_t MAX_VERSION_FILE_BYTES = 4096;
inline constexpr std::size_t MAX_SIGNATURE_BYTES = 4096;
inline constexpr std::int64_t MAX_INSTALLER_BYTES = std::int64_t(1) << 30;

// What a check uses. The defaults are this build's; tests give their own server.
struct Settings {
  std::string s3_bucket_name = S3_BUCKET_NAME;
  std::string s3_version_key = S3_VERSION_KEY;
  std::string aws_region = AWS_REGION;
  std::string credentials_api_url = CREDENTIALS_API_URL;
  std::string s3_endpoint;       // empty: the bucket's own host
  std::string ca_file;           // empty: the system's certificate authorities
  std::string public_key_pem;    // key installers are signed with (the pinned one)
  std::string application_path;  // empty: get_application_path()
  int launch_delay_ms = LAUNCH_DELAY_MS;
  int exit_delay_ms = EXIT_DELAY_MS;
  int check_deadline_ms = CHECK_DEADLINE_MS;
  int download_deadline_ms = DOWNLOAD_DEADLINE_MS;
  std::int64_t download_min_rate = DOWNLOAD_MIN_RATE;
  https_transfer::SpeedLimit check_slowest{SLOW_RATE, CHECK_SLOW_WINDOW_S};
  https_transfer::SpeedLimit download_slowest{SLOW_RATE, DOWNLOAD_SLOW_WINDOW_S};
  https_transfer::LeastRate download_least{DOWNLOAD_LEAST_BYTES, DOWNLOAD_LEAST_WINDOW_S};
  std::function<void(int status)> end_program;  // empty: QCoreApplication::exit
};

// The settings of this build, with its pinned installer key.
Settings default_settings();

// How a check, or a download it started, ended.
enum class UpdateOutcome {
  up_to_date,         // nothing newer, or the user declined the newer version
  download_started,   // the download goes on under its dialog
  installer_started,  // the program ends itself shortly
  failed,             // a step failed and told the user
  cancelled,          // the user stopped the download; nothing of it is left
  interrupted,        // a signal asked the program to end; the check stopped, nothing is left
};
// Told how a download that a check left running ended: installer_started, failed or
// cancelled. Not told when the dialog goes with its window as the program quits.
using DownloadEnd = std::function<void(UpdateOutcome)>;

// --- Sources ---

// Absolute path of the running program's file.
std::string get_application_path();

// The credential endpoint's whole reply, or nothing after its "Update Error" box. A reply
// whose credential fields hold characters outside their alphabet is an invalid reply. The
// request ends by `deadline`, and within the settings' check deadline.
std::optional<nlohmann::json> get_temporary_s3_credentials(
    const Settings& settings, https_transfer::Deadline deadline = https_transfer::NO_DEADLINE);
// "version" of the published version file, or nothing after its "Update Error" box.
std::optional<nlohmann::json> get_remote_version(
    const s3_client::S3Client& s3_client, const Settings& settings,
    https_transfer::Deadline deadline = https_transfer::NO_DEADLINE);
// "version" of the installed version file, or nothing after its "Update Error" box.
std::optional<nlohmann::json> get_local_version(const Settings& settings);

// Object key (and file name) of the installer of `version`: "ORV_v<version>_setup.run".
std::string installer_key(const std::string& version);
// Key of its detached signature, beside it.
std::string signature_key(const std::string& version);

// --- Check and download ---

// One complete check with its questions and boxes; the download dialog belongs to
// `parent_window`. A SIGTERM, SIGINT or SIGHUP that the program watches
// (platform::TerminationSignals) stops the request under way at once and ends the check, with
// `interrupted`, after the step it came in, a box that it closed included.
UpdateOutcome check_for_updates(QWidget* parent_window,
                                const Settings& settings = default_settings(),
                                DownloadEnd on_download_end = {});

// Opens the download dialog over `parent_window` and starts the download on a worker;
// download_started, or failed after its "Update Failed" box.
UpdateOutcome download_and_apply_update(QWidget* parent_window,
                                        std::shared_ptr<const s3_client::S3Client> s3_client,
                                        const std::string& remote_version, const Settings& settings,
                                        DownloadEnd on_download_end);

// Transfer callback: turns byte counts into completed fractions (0 to 1) on a queue. Safe
// from any thread.
class ProgressPercentage {
 public:
  using Queue = ui::PolledQueue<double>;
  // Asks the bucket for the object's size; the error reaches the caller, also for an empty
  // object, whose fractions would be undefined, and for one above MAX_INSTALLER_BYTES. A
  // stop on `stop` ends the request (https_transfer::StoppedError).
  ProgressPercentage(const s3_client::S3Client& s3_client, const std::string& bucket,
                     const std::string& key, std::shared_ptr<Queue> progress_queue,
                     https_transfer::Deadline deadline = https_transfer::NO_DEADLINE,
                     std::stop_token stop = {});
  void operator()(std::int64_t bytes_amount);
  std::int64_t size() const { return size_; }

 private:
  std::int64_t size_;
  std::int64_t seen_so_far_ = 0;
  std::mutex lock_;
  std::shared_ptr<Queue> queue_;
};

// "Downloading Update": a modal dialog whose "Cancel" button, close button and Escape key
// cancel the download.
class DownloadDialog : public QDialog {
 public:
  DownloadDialog(QWidget* parent_window, const std::string& remote_version);
  QLabel* title_label() const { return title_label_; }
  QProgressBar* progress_bar() const { return progress_bar_; }
  QLabel* status_label() const { return status_label_; }
  QPushButton* cancel_button() const { return cancel_button_; }
  // What a cancel calls; the dialog stays until its owner closes it.
  void set_on_cancel(std::function<void()> on_cancel) { on_cancel_ = std::move(on_cancel); }
  // The bar's fraction as set, unclamped.
  double fraction() const { return fraction_; }
  void set_fraction(double fraction);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  QLabel* title_label_;
  QProgressBar* progress_bar_;
  QLabel* status_label_;
  QPushButton* cancel_button_;
  std::function<void()> on_cancel_;
  double fraction_ = 0;
};

}  // namespace orv::update_checker
