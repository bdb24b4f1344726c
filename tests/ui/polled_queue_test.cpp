// The polled queue: first in, first out across threads, drained to the end after its producer.
#include "ui/polled_queue.h"

#include <QObject>

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

#include "core/error.h"
#include "windows/window_test_support.h"

namespace orv::ui {
namespace {

using orv::test::pump;
using orv::test::wait_until;

TEST(PolledQueue, takes_never_wait_and_keep_the_order) {
  PolledQueue<int> q;
  EXPECT_FALSE(q.try_pop().has_value());
  for (int i : {3, 1, 2}) q.push(i);
  EXPECT_FALSE(q.empty());
  std::vector<int> seen;
  while (auto item = q.try_pop()) seen.push_back(*item);
  EXPECT_EQ(seen, (std::vector<int>{3, 1, 2}));
  EXPECT_TRUE(q.empty());
}

TEST(PolledQueue, a_poll_after_the_producer_ended_reads_everything_it_left) {
  PolledQueue<int> q;
  std::atomic<bool> ended{false};
  std::vector<int> seen;
  int polls = 0;
  bool finished = false;
  QObject context;
  std::thread producer([&] {
    for (int i = 0; i < 5000; ++i) q.push(i);
    ended = true;
  });
  start_polling(&context, [&] {
    ++polls;
    const bool producer_done = ended.load();  // read before draining: nothing can follow
    while (auto item = q.try_pop()) seen.push_back(*item);
    finished = producer_done;
    return !finished;
  });
  ASSERT_TRUE(wait_until([&] { return finished; }));
  producer.join();
  std::vector<int> expected(5000);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(q.empty());
  const int polls_at_end = polls;
  pump(250);  // a poll that returned false is the last
  EXPECT_EQ(polls, polls_at_end);
}

TEST(PolledQueue, polling_ends_with_its_context_or_an_escaping_error) {
  int polls = 0;
  {
    QObject context;
    start_polling(&context, [&] {
      ++polls;
      return true;
    });
    EXPECT_EQ(polls, 1);  // the first poll runs at once
  }
  pump(250);
  EXPECT_EQ(polls, 1);

  QObject context;
  int failing_polls = 0;
  start_polling(&context, [&]() -> bool {
    ++failing_polls;
    throw RuntimeError("broken poll");
  });
  pump(250);
  EXPECT_EQ(failing_polls, 1);
}

}  // namespace
}  // namespace orv::ui
