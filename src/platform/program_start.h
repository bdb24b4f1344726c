// What each of our programs does first, before anything else runs.
#pragma once

namespace orv::platform {

// Catches SIGXFSZ with a handler that does nothing, so that a write past a file-size limit
// (`ulimit -f`, a quota set that way) fails with "File too large" and the save is refused like
// one to a full disk, its earlier file kept, instead of the signal ending the process. Caught,
// not ignored: a program we start gets the default back at its exec, as from a shell.
void start_program();

}  // namespace orv::platform
