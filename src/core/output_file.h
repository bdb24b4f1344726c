// Files saved where the user chooses: written beside their target and put in its place only
// when complete, so that a failed save leaves the earlier file as it was.
#pragma once

#include <string>
#include <string_view>

namespace orv::output_file {

// The file a save to `path` replaces: `path` itself, or the file its symbolic links lead to
// (a link is written through, never replaced).
std::string resolve_target(const std::string& path);

// Raises the error of a failed save of `path` with the cause `err` (an errno value):
// "<what> '<path>': <cause>"; FileNotFoundError for a missing folder, PermissionError when
// access is denied, OSError otherwise.
[[noreturn]] void raise_error(const std::string& path, int err,
                              const std::string& what = "Cannot write");

// One save on its way to `path`.
class OutputFile {
 public:
  // Checks the target and creates the temporary file beside it. FileNotFoundError when the
  // folder is missing; PermissionError when the target (with no write permission for
  // anyone, or none for this process) or its folder is read-only; OSError when the target
  // is a folder. `what` begins every error text. The temporary's name fits the folder's
  // name limit whatever the length of the target's name.
  explicit OutputFile(std::string path, std::string what = "Cannot write");
  // Removes the temporary file unless it was committed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::string& path() const { return path_; }
  // The temporary file, for a library that writes the file itself by name.
  const std::string& temp_path() const { return temp_; }

  // Appends `bytes` to the temporary file.
  void write(std::string_view bytes);
  // Flushes the temporary file to disk, gives it the permissions of the file it replaces
  // and renames it over the target.
  void commit();
  // Drops the temporary file and raises the save's error with the cause `err`.
  [[noreturn]] void fail(int err);

 private:
  void drop() noexcept;

  std::string path_;
  std::string what_;
  std::string target_;
  std::string temp_;
  int fd_ = -1;
  int mode_ = -1;  // permissions of the file replaced, -1 for a new file
};

// Saves `bytes` at `path` as OutputFile does.
void write_file(const std::string& path, std::string_view bytes,
                const std::string& what = "Cannot write");

}  // namespace orv::output_file
