// The log sink: standard output and error apart, replacements nest, lines from threads whole.
#include "core/log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace orv::log {
namespace {

// Checks that Capture and ScopedSink take over what out and err write while they are in scope.
// Separate streams, nested replacements and concurrent writers are each covered by one test.
TEST(Log, capture_keeps_output_and_error_apart_in_order) {
  struct Write {
    Stream stream;
    std::string text;
  };
  const std::vector<Write> writes = {{Stream::Out, "a\n"}, {Stream::Err, "x"},
                                     {Stream::Out, ""},    {Stream::Out, "b"},
                                     {Stream::Err, "y\n"}, {Stream::Out, "c\n"}};
  Capture captured;
  // The conditional picks the function, which is then called with the text; the empty write must
  // leave no trace.
  for (const auto& w : writes) (w.stream == Stream::Out ? out : err)(w.text);
  EXPECT_EQ(captured.out(), "a\nbc\n");
  EXPECT_EQ(captured.err(), "xy\n");
}

TEST(Log, an_inner_replacement_gives_the_outer_one_back_when_it_ends) {
  Capture outer;
  out("1\n");
  {
    std::vector<std::pair<Stream, std::string>> seen;
    // Declared after `seen`, so it is destroyed first and its callback cannot outlive the vector.
    ScopedSink inner([&](Stream s, std::string_view text) { seen.emplace_back(s, text); });
    out("2\n");
    err("3\n");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(Stream::Out, std::string("2\n")));
    EXPECT_EQ(seen[1], std::make_pair(Stream::Err, std::string("3\n")));
  }
  out("4\n");
  EXPECT_EQ(outer.out(), "1\n4\n");
  EXPECT_EQ(outer.err(), "");
}

TEST(Log, lines_written_from_several_threads_arrive_whole) {
  const std::string line = "Worker line with some length to it\n";
  constexpr int kThreads = 4, kLines = 200;
  Capture captured;
  {
    // The jthreads join at the end of this block, so all 800 lines are written before the check.
    // The lines are identical, so thread order does not matter, but a torn line would.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < kLines; ++i) err(line);
      });
    }
  }
  std::string expected;
  for (int i = 0; i < kThreads * kLines; ++i) expected += line;
  EXPECT_EQ(captured.err(), expected);
}

}  // namespace
}  // namespace orv::log
