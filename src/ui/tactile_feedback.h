// Hover and click sounds for buttons, shared by the analysis windows and the shell.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class QEvent;
class QWidget;

namespace orv::ui {

inline constexpr const char* HOVER_SOUND_FILENAME = "hover.wav";
inline constexpr const char* CLICK_SOUND_FILENAME = "click.wav";

// True when WAV playback works here (an audio output device exists); fixed at the first call.
bool sound_available();

// Class-wide sound state; never instantiated. User-interface thread only.
class SoundManager {
 public:
  SoundManager() = delete;

  // Looks both sound files up in the program folder again. A missing file leaves its sound
  // silent; with `warn_missing` (the shell) it also prints "Audio Warning: <name> not found.".
  // Does nothing when sound is unavailable.
  static void initialize(bool warn_missing = false);

  static void play_hover();
  static void play_click();
  // Plays the sound whose file name is `name` (compared by value, not by address); false for
  // a name that is neither HOVER_SOUND_FILENAME nor CLICK_SOUND_FILENAME.
  static bool play(std::string_view name);

  static bool initialized();
  static const std::optional<std::string>& hover_path();
  static const std::optional<std::string>& click_path();
};

// The sound that `event` on a fitted widget plays: HOVER_SOUND_FILENAME when the pointer enters,
// CLICK_SOUND_FILENAME on every left press (the second press of a double click included),
// nullptr for any other event.
const char* tactile_sound_for(const QEvent& event);

// Plays the hover sound when the pointer enters `widget` and the click sound on a left press,
// in addition to the widget's own handling. Binds nothing when sound is unavailable.
void add_tactile_feedback(QWidget* widget);

}  // namespace orv::ui
