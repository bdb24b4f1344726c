// SIGTERM and SIGINT reach the event loop through the self-pipe, and the earlier handlers
// come back afterwards.
#include "platform/termination_signals.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <signal.h>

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
  std::vector<int> received;
  {
    TerminationSignals watch([&received](int signal) { received.push_back(signal); });
    EXPECT_THROW(TerminationSignals([](int) {}), RuntimeError);  // one at a time
    ::raise(SIGTERM);
    ::raise(SIGINT);
    ::raise(SIGTERM);
    EXPECT_TRUE(received.empty());  // not in the handler: in the event loop
    QElapsedTimer t;
    t.start();
    while (received.size() < 3 && t.elapsed() < 5000) QCoreApplication::processEvents();
    EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGINT, SIGTERM}));
  }
  EXPECT_EQ(handler_of(SIGINT), SIG_IGN);
  EXPECT_EQ(handler_of(SIGTERM), SIG_DFL);
  ::signal(SIGINT, SIG_DFL);
  // A new watcher may follow the old one.
  TerminationSignals again([&received](int signal) { received.push_back(signal); });
  ::raise(SIGINT);
  QElapsedTimer t;
  t.start();
  while (received.size() < 4 && t.elapsed() < 5000) QCoreApplication::processEvents();
  EXPECT_EQ(received.back(), SIGINT);
}

}  // namespace
}  // namespace orv::platform
