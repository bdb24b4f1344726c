// Hostile targets for the writers that save where the user chooses: a full disk (a file-size
// limit, and a small full tmpfs where mounting is permitted), a read-only file, a symbolic
// link, a folder and a missing folder; and file names as long as the file system allows.
#pragma once

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/error.h"
#include "support/environment.h"

namespace orv::test {

namespace fs = std::filesystem;

// Saves the writer's output at a path.
using Save = std::function<void(const std::string& path)>;

inline std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline mode_t file_mode(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

inline std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.insert(e.path().filename().string());
  return out;
}

// A new folder under the system temporary folder, removed with its content at the end.
class ScratchDir {
 public:
  ScratchDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/orv_writer_XXXXXX";
    if (::mkdtemp(templ.data())) path_ = templ;
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A 64 KiB tmpfs mounted at `dir` while it lives; mounted() is false where mounting is not
// permitted.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(const std::string& dir) : dir_(dir) {
    mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~SmallTmpfs() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  bool mounted() const { return mounted_; }
  // Fills the file system with `name` until no block is left.
  void fill(const std::string& name) const {
    std::FILE* f = std::fopen((dir_ + "/" + name).c_str(), "wb");
    if (!f) return;
    const std::string block(4096, 'x');
    std::setvbuf(f, nullptr, _IONBF, 0);
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
    }
    std::fwrite(block.data(), 1, 1, f);
    std::fclose(f);
  }

 private:
  std::string dir_;
  bool mounted_ = false;
};

struct SaveFailure {
  std::string kind;
  std::string message;
};

// Runs `save` and returns the error it raised (empty kind when it succeeded).
inline SaveFailure failure_of(const Save& save, const std::string& path) {
  try {
    save(path);
  } catch (const Error& e) {
    return {e.kind(), e.what()};
  } catch (const std::exception& e) {
    return {"foreign", e.what()};
  }
  return {};
}

// Expects `save` to fail on every hostile target with "<what> '<path>': <cause>" and the error
// kind of that cause, leaving the earlier file (bytes and permissions) as it was and nothing
// beside it. `file_name` gives the extension the writer needs.
inline void expect_refused_targets(const Save& save, const std::string& file_name,
                                   const std::string& what = "Cannot write") {
  const std::string earlier = "earlier file\n";
  struct Case {
    std::string name;
    // Prepares the folder and returns the path to save at.
    std::function<std::string(const std::string& dir)> prepare;
    std::string kind;
    std::string cause;
    bool size_limit = false;
    bool tmpfs = false;
  };
  auto earlier_at = [&](const std::string& path, mode_t mode) {
    std::ofstream(path, std::ios::binary) << earlier;
    ::chmod(path.c_str(), mode);
    return path;
  };
  const std::vector<Case> cases = {
      {"full disk (file-size limit)",
       [&](const std::string& dir) { return earlier_at(dir + "/" + file_name, 0640); }, "OSError",
       "File too large", true},
      {"full disk (tmpfs)",
       [&](const std::string& dir) { return earlier_at(dir + "/" + file_name, 0640); }, "OSError",
       "No space left on device", false, true},
      {"read-only target",
       [&](const std::string& dir) { return earlier_at(dir + "/" + file_name, 0444); },
       "PermissionError", "Permission denied"},
      {"link to a read-only target",
       [&](const std::string& dir) {
         earlier_at(dir + "/real_" + file_name, 0444);
         const std::string link = dir + "/" + file_name;
         fs::create_symlink("real_" + file_name, link);
         return link;
       },
       "PermissionError", "Permission denied"},
      {"target is a folder",
       [&](const std::string& dir) {
         const std::string folder = dir + "/" + file_name;
         fs::create_directory(folder);
         earlier_at(folder + "/inside.txt", 0640);
         return folder;
       },
       "OSError", "Is a directory"},
      {"missing folder",
       [&](const std::string& dir) {
         earlier_at(dir + "/" + file_name, 0640);
         return dir + "/missing/" + file_name;
       },
       "FileNotFoundError", "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    ASSERT_FALSE(scratch.path().empty());
    std::string dir = scratch.path() + "/out";
    fs::create_directory(dir);
    std::unique_ptr<SmallTmpfs> tmpfs;
    if (c.tmpfs) {
      tmpfs = std::make_unique<SmallTmpfs>(dir);
      if (!tmpfs->mounted()) {
        std::cout << "[  NOTE    ] tmpfs case skipped: mounting is not permitted\n";
        continue;
      }
    }
    const std::string path = c.prepare(dir);
    if (tmpfs) tmpfs->fill("filler");
    const std::set<std::string> before = entries(dir);
    std::vector<std::pair<std::string, std::string>> files;  // every earlier file and its bytes
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (e.is_regular_file() && e.path().filename() != "filler")
        files.emplace_back(e.path().string(), file_bytes(e.path().string()));
    }
    std::vector<mode_t> modes;
    for (const auto& f : files) modes.push_back(file_mode(f.first));

    SaveFailure failure;
    if (c.size_limit) {
      FileSizeLimit limit(256);
      failure = failure_of(save, path);
    } else {
      failure = failure_of(save, path);
    }
    EXPECT_EQ(failure.kind, c.kind);
    EXPECT_EQ(failure.message, what + " '" + path + "': " + c.cause);
    EXPECT_EQ(entries(dir), before);
    for (std::size_t k = 0; k < files.size(); ++k) {
      EXPECT_TRUE(file_bytes(files[k].first) == files[k].second) << files[k].first << " changed";
      EXPECT_EQ(file_mode(files[k].first), modes[k]) << files[k].first;
    }
  }
}

// Expects `save` through a symbolic link (relative, in another folder) to replace the file the
// link leads to, keeping the link and the file's permissions; and through a dangling link to
// create the file it names. `check` then reads each written file back.
inline void expect_written_through_links(const Save& save, const std::string& file_name,
                                         const std::function<void(const std::string&)>& check) {
  ScratchDir scratch;
  const std::string real_dir = scratch.path() + "/real";
  const std::string link_dir = scratch.path() + "/links";
  fs::create_directory(real_dir);
  fs::create_directory(link_dir);
  const std::string real = real_dir + "/" + file_name;
  std::ofstream(real, std::ios::binary) << "earlier file\n";
  ::chmod(real.c_str(), 0640);
  const std::string link = link_dir + "/" + file_name;
  fs::create_symlink("../real/" + file_name, link);
  const std::string dangling = link_dir + "/new_" + file_name;
  fs::create_symlink("../real/new_" + file_name, dangling);

  const SaveFailure through = failure_of(save, link);
  EXPECT_EQ(through.kind, "") << through.message;
  const SaveFailure created = failure_of(save, dangling);
  EXPECT_EQ(created.kind, "") << created.message;

  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link).string(), "../real/" + file_name);
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_EQ(file_mode(real), 0640u);
  EXPECT_EQ(entries(link_dir), (std::set<std::string>{file_name, "new_" + file_name}));
  EXPECT_EQ(entries(real_dir), (std::set<std::string>{file_name, "new_" + file_name}));
  EXPECT_TRUE(file_bytes(real) != "earlier file\n") << "the link's target was not replaced";
  check(real);
  check(real_dir + "/new_" + file_name);
}

// The longest file name [bytes] the file system of `dir` accepts.
inline std::size_t name_limit(const std::string& dir) {
  const long n = ::pathconf(dir.c_str(), _PC_NAME_MAX);
  return n > 0 ? static_cast<std::size_t>(n) : 255;
}

// A file name of exactly `bytes` bytes ending in `extension`: `unit` repeated, after as many
// "x" as put the start of one `unit` at byte `straddle` (so a multi-byte unit straddles the
// byte after it), padded with "x".
inline std::string long_name(std::size_t bytes, const std::string& unit,
                             const std::string& extension, std::size_t straddle = 0) {
  std::string name(unit.empty() ? 0 : straddle % unit.size(), 'x');
  while (name.size() + unit.size() + extension.size() <= bytes) name += unit;
  name.append(bytes - extension.size() - name.size(), 'x');
  return name + extension;
}

struct LongName {
  std::string what;
  std::string name;
};

// Names from 18 bytes below the folder's limit up to the limit, in one- to four-byte UTF-8,
// each with a multi-byte character across the byte where a temporary name of 18 more bytes
// would have to be cut.
inline std::vector<LongName> long_names(std::size_t limit, const std::string& extension) {
  const std::size_t cut = limit - 18;
  return {
      {"limit", long_name(limit, "n", extension)},
      {"limit - 1", long_name(limit - 1, "n", extension)},
      {"limit - 17", long_name(limit - 17, "n", extension)},
      {"limit - 18", long_name(limit - 18, "n", extension)},
      {"limit, two-byte UTF-8", long_name(limit, "\u00fc", extension, cut - 1)},
      {"limit, three-byte UTF-8", long_name(limit, "\u20ac", extension, cut - 1)},
      {"limit, four-byte UTF-8", long_name(limit, "\U0001F6E9", extension, cut - 1)},
      {"limit - 1, three-byte UTF-8", long_name(limit - 1, "\u20ac", extension, cut - 2)},
  };
}

// Expects `save` to write every name the file system accepts, up to its limit, and `check` to
// read the file back, with nothing left beside it; through a link of a short name to a
// target of the longest name as well. A name one byte longer than the limit is refused with
// "<what> '<path>': File name too long".
inline void expect_long_names_accepted(const Save& save, const std::string& extension,
                                       const std::function<void(const std::string&)>& check,
                                       const std::string& what = "Cannot write") {
  ScratchDir scratch;
  ASSERT_FALSE(scratch.path().empty());
  const std::size_t limit = name_limit(scratch.path());
  const std::vector<LongName> names = long_names(limit, extension);
  for (std::size_t k = 0; k < names.size(); ++k) {
    const LongName& n = names[k];
    SCOPED_TRACE(n.what);
    const std::string dir = scratch.path() + "/" + std::to_string(k);  // one folder per name
    fs::create_directory(dir);
    const std::string path = dir + "/" + n.name;
    const SaveFailure failure = failure_of(save, path);
    EXPECT_EQ(failure.kind, "") << failure.message;
    EXPECT_EQ(entries(dir), std::set<std::string>{n.name});
    if (failure.kind.empty()) check(path);
  }
  {
    SCOPED_TRACE("link to a target of the longest name");
    const std::string real_dir = scratch.path() + "/real", link_dir = scratch.path() + "/links";
    fs::create_directory(real_dir);
    fs::create_directory(link_dir);
    const std::string name = long_name(limit, "n", extension);
    std::ofstream(real_dir + "/" + name, std::ios::binary) << "earlier file\n";
    ::chmod((real_dir + "/" + name).c_str(), 0640);
    const std::string link = link_dir + "/short" + extension;
    fs::create_symlink("../real/" + name, link);
    const SaveFailure failure = failure_of(save, link);
    EXPECT_EQ(failure.kind, "") << failure.message;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(entries(link_dir), std::set<std::string>{"short" + extension});
    EXPECT_EQ(entries(real_dir), std::set<std::string>{name});
    EXPECT_EQ(file_mode(real_dir + "/" + name), 0640u);
    EXPECT_TRUE(file_bytes(real_dir + "/" + name) != "earlier file\n");
    if (failure.kind.empty()) check(real_dir + "/" + name);
  }
  {
    SCOPED_TRACE("one byte beyond the limit");
    const std::string dir = scratch.path() + "/beyond";
    fs::create_directory(dir);
    const std::string path = dir + "/" + long_name(limit + 1, "n", extension);
    const SaveFailure failure = failure_of(save, path);
    EXPECT_EQ(failure.kind, "OSError");
    EXPECT_EQ(failure.message, what + " '" + path + "': File name too long");
    EXPECT_TRUE(entries(dir).empty());
  }
}

}  // namespace orv::test
