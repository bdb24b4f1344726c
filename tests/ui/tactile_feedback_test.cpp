// Sounds stay off without an audio device, and the buttons work as before.
#include "ui/tactile_feedback.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

namespace orv::ui {
namespace {

// Checks that the sound layer stays inert on a machine without audio, and that events and file
// names map to the right sounds. The first test goes through SoundManager and a real button and is
// skipped where a device exists. The other two need no device, since they look only at the chosen
// name or at whether a name is known.
TEST(TactileFeedback, without_an_audio_device_nothing_is_bound_or_played) {
  if (sound_available()) GTEST_SKIP() << "this machine has an audio device";
  SoundManager::initialize(true);
  EXPECT_FALSE(SoundManager::initialized());
  EXPECT_FALSE(SoundManager::hover_path().has_value());
  QPushButton button("Run Analysis");
  int clicks = 0;
  QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
  // An event filter object owned by the button would appear among its children, so an unchanged
  // count shows that none was added.
  const auto filters_before = button.children().size();
  add_tactile_feedback(&button);
  EXPECT_EQ(button.children().size(), filters_before);
  SoundManager::play_hover();
  SoundManager::play_click();
  button.click();
  EXPECT_EQ(clicks, 1);
}

TEST(TactileFeedback, entry_and_every_left_press_have_their_sound) {
  const QPointF at(5, 5);
  auto mouse = [&](QEvent::Type type, Qt::MouseButton button) {
    return QMouseEvent(type, at, at, button, button, Qt::NoModifier);
  };
  const QEnterEvent enter(at, at, at);
  const QEvent leave(QEvent::Leave);
  const QMouseEvent press = mouse(QEvent::MouseButtonPress, Qt::LeftButton);
  // Qt delivers the second press of a quick pair as a double-click event in place of a press.
  // Handling only presses would leave every other fast click silent.
  const QMouseEvent second_press = mouse(QEvent::MouseButtonDblClick, Qt::LeftButton);
  const QMouseEvent right = mouse(QEvent::MouseButtonPress, Qt::RightButton);
  const QMouseEvent release = mouse(QEvent::MouseButtonRelease, Qt::LeftButton);
  const std::vector<std::pair<const QEvent*, const char*>> cases = {
      {&enter, HOVER_SOUND_FILENAME},        {&leave, nullptr}, {&press, CLICK_SOUND_FILENAME},
      {&second_press, CLICK_SOUND_FILENAME}, {&right, nullptr}, {&release, nullptr},
  };
  for (const auto& [event, sound] : cases) {
    SCOPED_TRACE(event->type());
    // EXPECT_STREQ accepts null pointers and matches null only with null, so the silent events
    // need no separate branch.
    EXPECT_STREQ(tactile_sound_for(*event), sound);
  }
}

TEST(TactileFeedback, sounds_are_found_by_name_not_by_address) {
  // Names built at run time never share an address with the constants.
  const std::string hover = std::string("hover") + ".wav";
  const std::string click = std::string("click.") + "wav";
  // Names must match exactly: a capital letter or a trailing space makes them unknown.
  const std::vector<std::pair<std::string, bool>> cases = {
      {hover, true}, {click, true}, {"Hover.wav", false}, {"hover.wav ", false}, {"", false},
  };
  for (const auto& [name, known] : cases) {
    SCOPED_TRACE(name);
    // The result tells whether the name is known, not whether anything was heard, as this test
    // never initializes the manager.
    EXPECT_EQ(SoundManager::play(name), known);
  }
}

}  // namespace
}  // namespace orv::ui
