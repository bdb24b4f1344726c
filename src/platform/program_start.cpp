// What each of our programs does first.
#include "platform/program_start.h"

#include <signal.h>

namespace orv::platform {

namespace {

// Nothing to do: the write that raised the signal fails with EFBIG on its own.
extern "C" void on_file_size_limit(int) {}

}  // namespace

void start_program() {
  struct sigaction caught {};
  caught.sa_handler = &on_file_size_limit;
  sigemptyset(&caught.sa_mask);
  caught.sa_flags = SA_RESTART;
  ::sigaction(SIGXFSZ, &caught, nullptr);
}

}  // namespace orv::platform
