// Tests of saving through a temporary file beside the target.
#include "core/output_file.h"

#include <gtest/gtest.h>

#include "support/expect_throw_msg.h"
#include "support/writer_targets.h"

namespace orv::output_file {
namespace {

namespace fs = std::filesystem;

const std::string kBytes(5000, 'b');

TEST(OutputFile, refuses_every_hostile_target_and_keeps_the_earlier_file) {
  test::expect_refused_targets([](const std::string& path) { write_file(path, kBytes); },
                               "data.bin");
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
    EXPECT_EQ(test::entries(dir.path()).size(), 2u);
  }
  EXPECT_EQ(test::file_bytes(path), "earlier");
  EXPECT_EQ(test::entries(dir.path()), std::set<std::string>{"data.bin"});
}

TEST(OutputFile, a_loop_of_links_is_refused) {
  test::ScratchDir dir;
  const std::string a = dir.path() + "/a.bin";
  fs::create_symlink("b.bin", a);
  fs::create_symlink("a.bin", dir.path() + "/b.bin");
  EXPECT_THROW_MSG(write_file(a, kBytes), OSError,
                   "Cannot write '" + a + "': Too many levels of symbolic links");
}

}  // namespace
}  // namespace orv::output_file
