// The worker registry joins every worker, also those started while it joins.
#include "platform/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "core/log.h"

namespace orv::workers {
namespace {

TEST(Workers, join_all_waits_for_every_worker_including_late_ones) {
  std::atomic<int> done{0};
  for (int i = 0; i < 4; ++i) {
    start([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ++done;
    });
  }
  // A worker that starts another while join_all is already waiting.
  start([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    start([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      ++done;
    });
    ++done;
  });
  join_all();
  EXPECT_EQ(done.load(), 6);
  EXPECT_EQ(running(), 0u);
}

TEST(Workers, an_escaping_error_ends_only_its_worker) {
  log::Capture captured;
  std::atomic<bool> other{false};
  start([] { throw std::runtime_error("boom"); });
  start([&] { other = true; });
  join_all();
  EXPECT_EQ(captured.err(), "Worker thread failed: boom\n");
  EXPECT_TRUE(other.load());
}

}  // namespace
}  // namespace orv::workers
