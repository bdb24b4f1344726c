// Sounds stay off without an audio device, and the buttons work as before.
#include "windows/tactile_feedback.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace orv::windows {
namespace {

TEST(TactileFeedback, without_an_audio_device_nothing_is_bound_or_played) {
  if (sound_available()) GTEST_SKIP() << "this machine has an audio device";
  SoundManager::initialize(true);
  EXPECT_FALSE(SoundManager::initialized());
  EXPECT_FALSE(SoundManager::hover_path().has_value());
  QPushButton button("Run Analysis");
  int clicks = 0;
  QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
  const auto filters_before = button.children().size();
  add_tactile_feedback(&button);
  EXPECT_EQ(button.children().size(), filters_before);
  SoundManager::play_hover();
  SoundManager::play_click();
  button.click();
  EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace orv::windows
