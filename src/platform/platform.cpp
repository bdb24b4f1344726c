// Platform services on Qt and POSIX.
#include "platform/platform.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryFile>
#include <QUrl>
#include <cerrno>
#include <cmath>
#include <mutex>
#include <system_error>
#include <vector>

#include "core/error.h"
#include "core/results_file.h"

namespace orv::platform {

namespace {

// Answers questions about the user's folders and screen, makes private results files, and starts
// programs or viewers. Both results-file functions go through open_results_file, which has
// private_temp_dir create or recheck the folder on each call. The data-folder functions build on
// home_dir and only compute paths. The one state kept between calls is the last dialog folder,
// guarded by a mutex. Trouble with the private folder or a results file throws OSError, while the
// launching functions return false.
std::string errno_text(int err) { return std::generic_category().message(err); }

[[noreturn]] void temp_dir_refused(const std::string& path, const char* why) {
  throw OSError(fmt::format("Private temporary folder '{}' {}", path, why));
}

// Opens a new exclusive results file in the private folder; the caller closes it.
void open_results_file(QTemporaryFile& file) {
  const std::string dir = private_temp_dir();
  file.setFileTemplate(QString::fromStdString(dir) + "/orv_results_XXXXXX");
  // The path outlives this object, whose destructor would otherwise delete the file.
  file.setAutoRemove(false);
  if (!file.open()) {
    throw OSError(fmt::format("Cannot create a temporary results file in '{}': {}", dir,
                              file.errorString().toStdString()));
  }
}

}  // namespace

std::string program_dir() { return QCoreApplication::applicationDirPath().toStdString(); }

std::string home_dir() {
  const QByteArray home = qgetenv("HOME");
  if (!home.isEmpty()) return home.toStdString();
  // Without HOME the password database knows the folder.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system states no limit, hence the fallback size.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  // ERANGE means the entry did not fit, so the call is repeated with twice the room.
  while (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr || found->pw_dir == nullptr) return {};
  // pw_dir points into the buffer, so it is copied into the returned string before the buffer
  // goes.
  return found->pw_dir;
}

namespace {

std::mutex g_dialog_dir_mutex;
std::string g_dialog_dir;  // folder of the last file chosen in a dialog

}  // namespace

std::string dialog_start_dir() {
  {
    const std::lock_guard lock(g_dialog_dir_mutex);
    // The remembered folder may have been deleted or unmounted since.
    if (!g_dialog_dir.empty() && QFileInfo(QString::fromStdString(g_dialog_dir)).isDir())
      return g_dialog_dir;
  }
  return home_dir();
}

void remember_dialog_choice(const std::string& chosen_path) {
  if (chosen_path.empty()) return;
  // Takes the parent of the chosen path, "/data/run/a.orv" giving "/data/run". A relative path is
  // resolved now, so a later change of working folder does not matter.
  const std::string dir =
      QFileInfo(QString::fromStdString(chosen_path)).absolutePath().toStdString();
  const std::lock_guard lock(g_dialog_dir_mutex);
  g_dialog_dir = dir;
}

std::string user_data_location() {
  const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
  // An unset, empty or relative value fails this test and falls through to the home folder.
  if (QDir::isAbsolutePath(xdg)) return QDir::cleanPath(xdg).toStdString();
  const std::string home = home_dir();
  if (home.empty()) return {};
  return QDir::cleanPath(QString::fromStdString(home) + "/.local/share").toStdString();
}

std::string user_data_anchor() {
  const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
  if (QDir::isAbsolutePath(xdg))
    return QFileInfo(QDir::cleanPath(xdg)).absolutePath().toStdString();
  return home_dir();
}

std::string user_data_dir() {
  const std::string base = user_data_location();
  // With an empty base the path below would start at the root folder.
  if (base.empty()) throw OSError("No per-user application-data folder is known");
  return QDir::cleanPath(QString::fromStdString(base) + "/Nembrik/Orvalis").toStdString();
}

bool write_all(QFileDevice& file, const char* data, long long size) {
  // A full disk first shows as a short write without an error; the next write names it.
  while (size > 0) {
    const qint64 written = file.write(data, size);
    // Zero counts as failure too, otherwise the loop could spin without progress.
    if (written <= 0) return false;
    data += written;
    size -= written;
  }
  // So too for what the file's buffer holds: a flush that wrote part of it goes on.
  for (;;) {
    const qint64 left = file.bytesToWrite();
    if (file.flush()) return true;
    // Tries again only while the buffer shrinks. If 16384 bytes wait and a flush writes 4096, the
    // next round starts with 12288; if that flush writes none, the result is false.
    if (file.bytesToWrite() >= left) return false;
  }
}

std::string private_temp_dir() {
  const uid_t uid = ::geteuid();
  const std::string path = fmt::format("{}/orvalis-{}", QDir::tempPath().toStdString(), uid);
  // An existing entry is accepted here and judged by the checks below.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    throw OSError(
        fmt::format("Cannot create private temporary folder '{}': {}", path, errno_text(errno)));
  }
  struct stat st {};
  // lstat describes the entry itself; stat would follow a link and hide it from the next check.
  if (::lstat(path.c_str(), &st) != 0) {
    throw OSError(
        fmt::format("Cannot use private temporary folder '{}': {}", path, errno_text(errno)));
  }
  if (S_ISLNK(st.st_mode)) temp_dir_refused(path, "is a symbolic link");
  if (!S_ISDIR(st.st_mode)) temp_dir_refused(path, "is not a folder");

  // Check and tighten through a descriptor so that a swapped entry cannot be followed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    throw OSError(
        fmt::format("Cannot use private temporary folder '{}': {}", path, errno_text(errno)));
  }
  // Closes the descriptor on each way out, including the throws below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // Overwrites the lstat result, so owner and mode are those of the folder actually opened.
  if (::fstat(fd, &st) != 0) {
    throw OSError(
        fmt::format("Cannot use private temporary folder '{}': {}", path, errno_text(errno)));
  }
  if (st.st_uid != uid) temp_dir_refused(path, "belongs to another user");
  // The mask includes the set-id and sticky bits, so 02700 is reset as well as 0755. The owner is
  // checked first, so another user's folder is not changed.
  if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
    throw OSError(
        fmt::format("Cannot protect private temporary folder '{}': {}", path, errno_text(errno)));
  }
  return path;
}

std::string create_results_temp_file() {
  QTemporaryFile file;
  open_results_file(file);
  // The real name is known only after opening, when the X's have been replaced.
  const std::string path = file.fileName().toStdString();
  file.close();
  return path;
}

std::string write_results_temp_file(const Record& record) {
  QTemporaryFile file;
  open_results_file(file);
  const QString path = file.fileName();
  // Written as it is encoded: no second copy of a large record is held.
  bool written = true;
  try {
    results_file::encode_to(record, [&](std::span<const std::uint8_t> bytes) {
      // After a failed write the encoder may go on calling; its further bytes are dropped, so the
      // first error stays the reported one.
      if (written) {
        written = write_all(file, reinterpret_cast<const char*>(bytes.data()),
                            static_cast<long long>(bytes.size()));
      }
    });
  } catch (...) {
    // An encoder exception passes on unchanged once the partial file is gone.
    file.close();
    QFile::remove(path);
    throw;
  }
  // Read before close, which resets the error string.
  std::string reason = file.errorString().toStdString();
  file.close();
  // Closing can fail as well; this is looked at only when the writes succeeded, so an earlier
  // reason is not replaced.
  if (written && file.error() != QFileDevice::NoError) {
    written = false;
    reason = file.errorString().toStdString();
  }
  if (!written) {
    QFile::remove(path);
    throw OSError(fmt::format("Cannot write results file '{}': {}", path.toStdString(), reason));
  }
  return path.toStdString();
}

bool start_detached(const std::string& program, const std::vector<std::string>& args,
                    std::string* why) {
  if (program.empty()) {
    if (why) *why = "no program given";
    return false;
  }
  QStringList list;
  list.reserve(static_cast<qsizetype>(args.size()));
  // Each argument stays one list entry, so "my file.txt" reaches the program unsplit.
  for (const auto& a : args) list << QString::fromStdString(a);
  // An object is used because its errorString holds the reason for a failed start; the detached
  // program outlives it.
  QProcess process;
  process.setProgram(QString::fromStdString(program));
  process.setArguments(list);
  if (process.startDetached()) return true;
  if (why) *why = process.errorString().toStdString();
  return false;
}

bool open_document(const std::string& path) {
  const QString p = QString::fromStdString(path);
  if (p.isEmpty() || !QFileInfo::exists(p)) return false;
  // The path is made absolute because the viewer may run in another working folder. fromLocalFile
  // keeps characters such as # as part of the name.
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(p).absoluteFilePath()));
}

DisplayScale display_scale() {
  DisplayScale scale;
  if (qGuiApp == nullptr) return scale;
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return scale;
  const double dpr = screen->devicePixelRatio();
  const double dpi = screen->logicalDotsPerInch();
  // Each value is tested by itself, so an unusable one leaves only its own default in place.
  if (std::isfinite(dpr) && dpr > 0.0) scale.device_pixel_ratio = dpr;
  if (std::isfinite(dpi) && dpi > 0.0) scale.logical_dpi = dpi;
  return scale;
}

}  // namespace orv::platform
