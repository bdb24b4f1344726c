// What each of our programs does first.
#include "platform/program_start.h"

#include <signal.h>

namespace orv::platform {

void start_program() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace orv::platform
