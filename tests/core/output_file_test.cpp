// Tests of saving through a temporary file beside the target.
#include "core/output_file.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/expect_throw_msg.h"
#include "support/writer_targets.h"

namespace orv::output_file {
namespace {

namespace fs = std::filesystem;

// Checks that a save goes to a temporary file in the target's folder and replaces the target only
// on commit. write_file is the one-call form; tests that need to look at the state in between use
// OutputFile directly, in the order construct, write, commit. Many tests finish by listing the
// folder, so that a leftover temporary file fails them as surely as wrong contents would.
const std::string kBytes(5000, 'b');

TEST(OutputFile, refuses_every_hostile_target_and_keeps_the_earlier_file) {
  test::expect_refused_targets([](const std::string& path) { write_file(path, kBytes); },
                               "data.bin");
  // The same refusals again with a caller's own error wording, which is also given to the helper
  // as the expected text.
  test::expect_refused_targets(
      [](const std::string& path) { write_file(path, kBytes, "Cannot write PDF file"); },
      "data.pdf", "Cannot write PDF file");
}

TEST(OutputFile, writes_through_links_to_their_target) {
  test::expect_written_through_links(
      [](const std::string& path) { write_file(path, kBytes); }, "data.bin",
      [](const std::string& written) { EXPECT_EQ(test::file_bytes(written), kBytes); });
}

TEST(OutputFile, a_replaced_file_keeps_its_permissions) {
  test::ScratchDir dir;
  const std::string path = dir.path() + "/data.bin";
  // 0664 is the telling case: under the common umask of 022 a newly created file cannot get group
  // write, so the mode has to be set explicitly. The chmod below is needed for the same reason.
  for (mode_t mode : {0600, 0640, 0664}) {
    SCOPED_TRACE(mode);
    std::ofstream(path) << "earlier";
    ::chmod(path.c_str(), mode);
    write_file(path, kBytes);
    EXPECT_EQ(test::file_mode(path), mode);
    EXPECT_EQ(test::file_bytes(path), kBytes);
  }
  EXPECT_EQ(test::entries(dir.path()), std::set<std::string>{"data.bin"});
}

TEST(OutputFile, nothing_changes_before_commit_and_a_dropped_save_leaves_nothing) {
  test::ScratchDir dir;
  const std::string path = dir.path() + "/data.bin";
  std::ofstream(path) << "earlier";
  {
    OutputFile out(path);
    out.write(kBytes);
    EXPECT_EQ(test::file_bytes(path), "earlier");
    // The target and the temporary file. Leaving the block without a commit must remove the
    // second.
    EXPECT_EQ(test::entries(dir.path()).size(), 2u);
  }
  EXPECT_EQ(test::file_bytes(path), "earlier");
  EXPECT_EQ(test::entries(dir.path()), std::set<std::string>{"data.bin"});
}

// True when `s` is well-formed UTF-8.
bool valid_utf8(const std::string& s) {
  for (std::size_t k = 0; k < s.size();) {
    const auto c = static_cast<unsigned char>(s[k]);
    // The lead byte gives the length: 0xC3 >> 5 is 6, so 2 bytes; 0xE2 >> 4 is 14, so 3; 0xF0 >> 3
    // is 30, so 4. A stray continuation byte such as 0x80 matches none and gives 0.
    const std::size_t len = c < 0x80         ? 1
                            : (c >> 5) == 6  ? 2
                            : (c >> 4) == 14 ? 3
                            : (c >> 3) == 30 ? 4
                                             : 0;
    if (len == 0 || k + len > s.size()) return false;
    for (std::size_t j = 1; j < len; ++j) {
      // Continuation bytes have 10 as their top bits: 0xA9 & 0xC0 is 0x80.
      if ((static_cast<unsigned char>(s[k + j]) & 0xC0) != 0x80) return false;
    }
    k += len;
  }
  return true;
}

TEST(OutputFile, names_up_to_the_folders_limit_are_saved) {
  test::expect_long_names_accepted(
      [](const std::string& path) { write_file(path, kBytes); }, ".bin",
      [](const std::string& written) { EXPECT_EQ(test::file_bytes(written), kBytes); });
}

// The temporary file of a long name: in the target's folder, within the folder's limit, its
// stem the longest whole-character beginning of the target's name that fits, and exclusive.
TEST(OutputFile, the_temporary_of_a_long_name_fits_the_folder_and_keeps_whole_characters) {
  test::ScratchDir dir;
  const std::size_t limit = test::name_limit(dir.path());
  for (const test::LongName& n : test::long_names(limit, ".bin")) {
    SCOPED_TRACE(n.what);
    const std::string path = dir.path() + "/" + n.name;
    OutputFile out(path);
    OutputFile second(path);  // a save under way beside it
    for (const OutputFile* f : {&out, &second}) {
      const fs::path temp(f->temp_path());
      EXPECT_EQ(temp.parent_path().string(), dir.path());
      const std::string name = temp.filename().string();
      EXPECT_LE(name.size(), limit) << name;
      EXPECT_TRUE(valid_utf8(name)) << name;
      ASSERT_TRUE(name.starts_with(".")) << name;
      ASSERT_TRUE(name.ends_with(".tmp")) << name;
      // Besides the stem the name has 18 bytes: the leading dot and 17 after the stem, the last
      // four being ".tmp". A 255-byte name thus has a stem of 237.
      const std::string stem = name.substr(1, name.size() - 18);
      EXPECT_TRUE(n.name.starts_with(stem)) << name;
      // With a limit of 255 and a long name, the stem must have at least 234 of the 237 bytes
      // available. Backing up to a character boundary costs at most 3, as a UTF-8 character has at
      // most 4.
      EXPECT_GT(stem.size() + 4, std::min(n.name.size(), limit - 18)) << name;  // cut by < 4 bytes
    }
    EXPECT_NE(out.temp_path(), second.temp_path());
    out.write(kBytes);
    out.commit();
    // The first commit must leave the second save's temporary file intact; the later commit then
    // wins.
    second.write("second");
    second.commit();
    EXPECT_EQ(test::file_bytes(path), "second");
    EXPECT_EQ(test::entries(dir.path()), std::set<std::string>{n.name});
    // Empties the folder, so the next name's listing holds only its own file.
    fs::remove(path);
  }
}

TEST(OutputFile, a_loop_of_links_is_refused) {
  test::ScratchDir dir;
  const std::string a = dir.path() + "/a.bin";
  // Relative link targets are resolved from the link's own folder, so a.bin and b.bin point at
  // each other.
  fs::create_symlink("b.bin", a);
  fs::create_symlink("a.bin", dir.path() + "/b.bin");
  EXPECT_THROW_MSG(write_file(a, kBytes), OSError,
                   "Cannot write '" + a + "': Too many levels of symbolic links");
}

}  // namespace
}  // namespace orv::output_file
