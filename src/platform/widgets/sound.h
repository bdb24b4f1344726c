// Asynchronous WAV playback; without an audio device sound is off and a warning is printed once.
#pragma once

#include <string>

namespace orv::sound {

// True when an audio output device exists. Decided once, on the first call (user-interface
// thread, after the application object exists); a false answer prints one warning line.
bool available();

// Starts playing the WAV file at `path` and returns at once, stopping a sound still playing.
// Does nothing when sound is off or the file is missing; a file that cannot be played stays
// silent. User-interface thread only.
void play(const std::string& path);

}  // namespace orv::sound
