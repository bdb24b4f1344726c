// Saves through a temporary file beside the target.
#include "core/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

#include <fmt/format.h>

#include "core/error.h"

namespace orv::output_file {

namespace {

// Writes a file's new content to a temporary beside the target and renames it over the target at
// commit, so a failed write leaves the old content in place. The constructor resolves links,
// checks the target and opens the temporary; write() and then commit() follow. Failures in those
// two go through fail(), which removes the temporary before it throws, and the destructor removes
// one that was never committed.
constexpr int kMaxLinks = 40;

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // A slash at position 0 is the root itself: "/a" gives "/", while "x/a" gives "x".
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Longest file name [bytes] the file system of `folder` accepts.
std::size_t name_max(const std::string& folder) {
  const long n = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  // pathconf returns -1 both for an error and for no limit; 255 is used in either case.
  return n > 0 ? static_cast<std::size_t>(n) : 255;
}

// The temporary file's name takes kTempExtra bytes beside its stem: ".", ".<12 hex>.tmp".
constexpr std::size_t kTempExtra = 18;

// The target's name as the temporary's stem, cut where the whole temporary name would be
// longer than `limit`, never inside a UTF-8 sequence.
std::string temp_stem(const std::string& name, std::size_t limit) {
  const std::size_t room = limit > kTempExtra ? limit - kTempExtra : 0;
  if (name.size() <= room) return name;
  // name[cut] is the first byte left out; if it continues a sequence, the cut moves back to that
  // sequence's first byte.
  std::size_t cut = room;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut);
}

}  // namespace

std::string resolve_target(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    struct stat st {};
    // A missing path is returned too, so a dangling link leads to the file it names.
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    // The extra byte reveals truncation: when readlink fills the whole buffer, the link's text may
    // be longer than what was read.
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
    if (n < 0) raise_error(path, errno);
    if (static_cast<std::size_t>(n) >= link.size()) raise_error(path, ENAMETOOLONG);
    link.resize(static_cast<std::size_t>(n));
    current = (link.starts_with('/') ? link : folder_of(current) + "/" + link);
  }
  raise_error(path, ELOOP);
}

void raise_error(const std::string& path, int err, const std::string& what) {
  const std::string text =
      fmt::format("{} '{}': {}", what, path, std::generic_category().message(err));
  if (err == ENOENT || err == ENOTDIR) throw FileNotFoundError(text);
  if (err == EACCES || err == EPERM || err == EROFS) throw PermissionError(text);
  throw OSError(text);
}

OutputFile::OutputFile(std::string path, std::string what)
    : path_(std::move(path)), what_(std::move(what)) {
  if (path_.empty() || path_.ends_with('/')) raise_error(path_, EISDIR, what_);
  target_ = resolve_target(path_);
  struct stat st {};
  if (::stat(target_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) raise_error(path_, EISDIR, what_);
    // A file nobody may write is refused also where this process could replace it (root).
    if ((st.st_mode & 0222) == 0 || ::access(target_.c_str(), W_OK) != 0)
      raise_error(path_, EACCES, what_);
    mode_ = static_cast<int>(st.st_mode & 07777);
  } else if (errno != ENOENT) {
    raise_error(path_, errno, what_);
  }
  const std::string folder = folder_of(target_);
  const std::string stem = temp_stem(name_of(target_), name_max(folder));
  std::random_device rd;
  std::mt19937_64 gen(rd());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temp =
        fmt::format("{}/.{}.{:012x}.tmp", folder, stem, gen() & 0xffffffffffffULL);
    // O_EXCL refuses a name that exists, so no other file is overwritten; only EEXIST leads to
    // another random name.
    fd_ = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      temp_ = temp;
      return;
    }
    if (errno != EEXIST) raise_error(path_, errno, what_);
  }
  raise_error(path_, EEXIST, what_);
}

OutputFile::~OutputFile() { drop(); }

void OutputFile::drop() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

void OutputFile::fail(int err) {
  drop();
  raise_error(path_, err, what_);
}

void OutputFile::write(std::string_view bytes) {
  if (fd_ < 0) fail(EBADF);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    // ::write may take fewer bytes than asked, so the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void OutputFile::commit() {
  if (fd_ < 0) fail(EBADF);
  // open() applied the umask to 0666, so an existing target's permission bits are set explicitly.
  if (mode_ >= 0 && ::fchmod(fd_, static_cast<mode_t>(mode_)) != 0) fail(errno);
  // The data is flushed to disk before the rename makes it visible; EINVAL means the file does not
  // support syncing and is let pass.
  if (::fsync(fd_) != 0 && errno != EINVAL) fail(errno);
  const int fd = fd_;
  // Cleared before the close, so that fail() does not close the same descriptor twice.
  fd_ = -1;
  if (::close(fd) != 0) fail(errno);
  if (::rename(temp_.c_str(), target_.c_str()) != 0) fail(errno);
  // The temporary's name is gone after the rename; clearing it keeps drop() from unlinking that
  // path.
  temp_.clear();
}

void write_file(const std::string& path, std::string_view bytes, const std::string& what) {
  OutputFile out(path, what);
  out.write(bytes);
  out.commit();
}

}  // namespace orv::output_file
