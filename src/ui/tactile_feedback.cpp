// Hover and click sounds for buttons.
#include "ui/tactile_feedback.h"

#include <QEvent>
#include <QFileInfo>
#include <QMouseEvent>
#include <QObject>
#include <QWidget>

#include "core/log.h"
#include "platform/widgets/sound.h"
#include "ui/resources.h"

namespace orv::ui {

namespace {

// Plays a sound when the pointer enters a fitted widget or the left button is pressed on it. An
// event filter maps the event to a file name, SoundManager::play() picks the stored path for that
// name, and play_if_set() passes it to the sound backend. Until initialize() has run the shared
// state holds no paths and playing does nothing, but widgets may be fitted before that.
struct SoundState {
  std::optional<std::string> hover_path;
  std::optional<std::string> click_path;
  bool initialized = false;
};

SoundState& state() {
  static SoundState s;
  return s;
}

std::optional<std::string> find_sound(const char* name, bool warn_missing) {
  const std::string path = resource_path(name);
  if (QFileInfo::exists(QString::fromStdString(path))) return path;
  if (warn_missing) log::out(std::string("Audio Warning: ") + name + " not found.\n");
  return std::nullopt;
}

void play_if_set(const std::optional<std::string>& path) {
  if (!state().initialized || !path || path->empty()) return;
  sound::play(*path);
}

// Watches one widget for pointer entry and left presses; lets every event through.
class TactileFilter : public QObject {
 public:
  explicit TactileFilter(QObject* parent) : QObject(parent) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // A null name means the event has no sound and is passed over.
    if (const char* sound = tactile_sound_for(*event)) SoundManager::play(sound);
    return false;
  }
};

}  // namespace

const char* tactile_sound_for(const QEvent& event) {
  if (event.type() == QEvent::Enter) return HOVER_SOUND_FILENAME;
  // Qt delivers the second press of a double click as a double-click event.
  if ((event.type() == QEvent::MouseButtonPress || event.type() == QEvent::MouseButtonDblClick) &&
      static_cast<const QMouseEvent&>(event).button() == Qt::LeftButton) {
    return CLICK_SOUND_FILENAME;
  }
  return nullptr;
}

bool sound_available() { return sound::available(); }

void SoundManager::initialize(bool warn_missing) {
  if (!sound_available()) return;
  auto& s = state();
  // Set even if neither file is found; a missing one leaves its path empty and only that sound
  // silent.
  s.initialized = true;
  // A repeated call overwrites both paths, so a file that has since gone falls silent.
  s.hover_path = find_sound(HOVER_SOUND_FILENAME, warn_missing);
  s.click_path = find_sound(CLICK_SOUND_FILENAME, warn_missing);
}

void SoundManager::play_hover() { play_if_set(state().hover_path); }
void SoundManager::play_click() { play_if_set(state().click_path); }

bool SoundManager::play(std::string_view name) {
  if (name == HOVER_SOUND_FILENAME) {
    play_hover();
  } else if (name == CLICK_SOUND_FILENAME) {
    play_click();
  } else {
    return false;
  }
  // True says that the name was known, not that a sound was heard.
  return true;
}

bool SoundManager::initialized() { return state().initialized; }
const std::optional<std::string>& SoundManager::hover_path() { return state().hover_path; }
const std::optional<std::string>& SoundManager::click_path() { return state().click_path; }

void add_tactile_feedback(QWidget* widget) {
  if (!widget || !sound_available()) return;
  // The widget is the filter's parent and deletes it. Each call adds another filter, so fitting a
  // widget twice requests each sound twice.
  widget->installEventFilter(new TactileFilter(widget));
}

}  // namespace orv::ui
