// SIGTERM, SIGINT and SIGHUP reach the event loop and the stop token through the self-pipe,
// and the earlier handlers come back afterwards.
#include "platform/termination_signals.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <vector>

#include "core/error.h"

namespace orv::platform {
namespace {

void (*handler_of(int signal))(int) {
  struct sigaction now {};
  ::sigaction(signal, nullptr, &now);
  return now.sa_handler;
}

TEST(TerminationSignals, signals_reach_the_event_loop_in_order_and_earlier_handlers_return) {
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGTERM, SIG_DFL);
  ::signal(SIGHUP, SIG_DFL);
  std::vector<int> received;
  {
    TerminationSignals watch([&received](int signal) { received.push_back(signal); });
    EXPECT_THROW(TerminationSignals([](int) {}), RuntimeError);  // one at a time
    ::raise(SIGTERM);
    ::raise(SIGINT);
    ::raise(SIGHUP);
    ::raise(SIGTERM);
    EXPECT_TRUE(received.empty());  // not in the handler: in the event loop
    QElapsedTimer t;
    t.start();
    while (received.size() < 4 && t.elapsed() < 5000) QCoreApplication::processEvents();
    EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGINT, SIGHUP, SIGTERM}));
  }
  EXPECT_EQ(handler_of(SIGINT), SIG_IGN);
  EXPECT_EQ(handler_of(SIGTERM), SIG_DFL);
  EXPECT_EQ(handler_of(SIGHUP), SIG_DFL);
  ::signal(SIGINT, SIG_DFL);
  // A new watcher may follow the old one.
  TerminationSignals again([&received](int signal) { received.push_back(signal); });
  ::raise(SIGINT);
  QElapsedTimer t;
  t.start();
  while (received.size() < 5 && t.elapsed() < 5000) QCoreApplication::processEvents();
  EXPECT_EQ(received.back(), SIGINT);
}

// A closed terminal ends the program through the watcher; started under nohup, the program
// keeps running: a SIGHUP ignored before the watcher was made stays ignored.
TEST(TerminationSignals, a_hangup_is_watched_unless_it_was_ignored_from_the_start) {
  struct Case {
    const char* name;
    void (*before)(int);
    std::vector<int> heard;
  };
  const Case cases[] = {
      {"default", SIG_DFL, {SIGHUP, SIGTERM}},
      {"nohup", SIG_IGN, {SIGTERM}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::signal(SIGHUP, c.before);
    std::vector<int> received;
    {
      TerminationSignals watch([&received](int signal) { received.push_back(signal); });
      ::raise(SIGHUP);
      ::raise(SIGTERM);
      QElapsedTimer t;
      t.start();
      while ((received.empty() || received.back() != SIGTERM) && t.elapsed() < 5000)
        QCoreApplication::processEvents();
      EXPECT_EQ(received, c.heard);
      EXPECT_EQ(watch.received(), c.heard.front());
    }
    EXPECT_EQ(handler_of(SIGHUP), c.before);
  }
  ::signal(SIGHUP, SIG_DFL);
}

// A signal stops the watcher's token at once, while the thread that made the watcher waits on
// it and runs no event loop (as in a request); the event loop hears of it when it next runs.
// Only the watcher in force has a token that can stop.
TEST(TerminationSignals, a_signal_stops_the_token_while_no_event_loop_runs) {
  EXPECT_FALSE(termination_stop_token().stop_possible());
  std::vector<int> received;
  {
    TerminationSignals watch([&received](int signal) { received.push_back(signal); });
    const std::stop_token token = termination_stop_token();
    EXPECT_TRUE(token.stop_possible());
    EXPECT_FALSE(token.stop_requested());
    EXPECT_EQ(watch.received(), 0);
    ::raise(SIGINT);
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    woken.wait_for(lock, token, std::chrono::seconds(10), [] { return false; });
    EXPECT_TRUE(token.stop_requested());
    EXPECT_EQ(watch.received(), SIGINT);
    EXPECT_TRUE(received.empty());
    ::raise(SIGTERM);
    QElapsedTimer t;
    t.start();
    while (received.size() < 2 && t.elapsed() < 5000) QCoreApplication::processEvents();
    EXPECT_EQ(received, (std::vector<int>{SIGINT, SIGTERM}));
    EXPECT_EQ(watch.received(), SIGINT);  // the first
  }
  EXPECT_FALSE(termination_stop_token().stop_possible());
  TerminationSignals again([](int) {});
  EXPECT_FALSE(termination_stop_token().stop_requested());
}

}  // namespace
}  // namespace orv::platform
