// The still and animated splash windows: sizes, frame times, closing on time.
#include "shell/splash_screens.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/gif_format.h"
#include "shell_test_support.h"

namespace orv::splash_screens {
namespace {

using orv::test::CapturedStdout;
using orv::test::ShellFolders;
using orv::test::wait_until;

// Tests the still and animated splash windows, from the pure size and delay rules to real windows
// run by the event loop. Each window takes a duration and a callback, starts its close timer
// during construction, then calls back and deletes itself. Tests therefore hold the windows in a
// QPointer, which turns null on deletion, and wait for that or for the callback. A picture that is
// missing or broken must change only what is shown, not when the window closes.
TEST(splash_screens, animated_splash_size_table) {
  struct Case {
    int screen_w, screen_h, w, h;
  };
  // The size is 95 % of the screen width at 16:9, within limits. A width of 800 gives 760 by
  // 427.5, cut to 427; wider screens than 1280 still get 1216 by 684; and 300 by 200 gets the
  // minimum of 320 by 180, although that is wider than the screen.
  const std::vector<Case> cases = {
      {1920, 1080, 1216, 684}, {1280, 720, 1216, 684}, {1024, 768, 972, 547},
      {800, 600, 760, 427},    {300, 200, 320, 180},   {2560, 1440, 1216, 684},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.screen_w << "x" << c.screen_h);
    EXPECT_EQ(gif_splash_size(c.screen_w, c.screen_h), QSize(c.w, c.h));
  }
}

TEST(splash_screens, frame_delay_table) {
  // Delays of 10 ms or less, and -1 for none stated, become 100 ms; from 11 ms on the stated value
  // is used.
  const std::vector<std::pair<int, int>> cases = {
      {-1, 100}, {0, 100}, {10, 100}, {11, 11}, {50, 50}};
  for (const auto& [stated, shown] : cases)
    EXPECT_EQ(splash_frame_delay_ms(stated), shown) << stated;
}

TEST(splash_screens, still_splash_shows_its_picture_and_closes_on_time) {
  ShellFolders folders;
  int calls = 0;
  QPointer<SplashScreen> splash;
  {
    CapturedStdout out;
    splash = new SplashScreen(nullptr, folders.program_file("ORV_Splash.png"), 60, [&] {
      ++calls;
      // The callback must find the window already hidden or gone, since the next start-up step may
      // open a window of its own.
      EXPECT_FALSE(splash && splash->isVisible());
    });
    EXPECT_EQ(out.take(), "Splash screen image 'ORV_Splash.png' loaded successfully.\n");
  }
  const QImage picture(QString::fromStdString(folders.program_file("ORV_Splash.png")));
  EXPECT_EQ(splash->size(), picture.size());
  EXPECT_TRUE(splash->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(splash->windowModality(), Qt::ApplicationModal);
  // The splash deletes itself, so the test must not. The large limit matters only when the window
  // fails to close.
  EXPECT_TRUE(wait_until([&] { return splash.isNull(); }, 20000));
  EXPECT_EQ(calls, 1);
}

TEST(splash_screens, both_splashes_close_on_a_precise_timer_of_their_full_length) {
  // Coarse timers of 2 s and more may fire 5 % late (3.80 s, 8.40 s seen).
  ShellFolders folders;
  CapturedStdout out;
  // The real durations are read from the timers instead of waited for, which saves twelve seconds.
  const std::vector<std::pair<QWidget*, int>> cases = {
      {new SplashScreen(nullptr, folders.program_file("ORV_Splash.png"), 4000, {}), 4000},
      {new GifSplashScreen(nullptr, "orvalisSplash.gif", 8000, {}), 8000},
  };
  for (const auto& [splash, ms] : cases) {
    SCOPED_TRACE(ms);
    // This lookup works only while the timer is a child of the splash and carries CLOSE_TIMER_NAME
    // as its object name.
    const auto* timer = splash->findChild<QTimer*>(CLOSE_TIMER_NAME);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->timerType(), Qt::PreciseTimer);
    EXPECT_TRUE(timer->isSingleShot());
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), ms);
    // Deleting the window takes its child timer along, so nothing fires later in another test.
    delete splash;
  }
}

TEST(splash_screens, still_splash_without_its_picture_still_closes_on_time) {
  ShellFolders folders(false);
  bool closed = false;
  CapturedStdout out;
  QPointer<SplashScreen> splash =
      new SplashScreen(nullptr, folders.program_file("gone.png"), 30, [&] { closed = true; });
  EXPECT_EQ(out.take(),
            "Error: Splash image file not found at '" + folders.program_file("gone.png") + "'\n");
  // With no picture to take a size from, the window falls back to 300 by 100.
  EXPECT_EQ(splash->size(), QSize(300, 100));
  EXPECT_TRUE(wait_until([&] { return closed; }, 20000));
}

TEST(splash_screens, animated_splash_loops_its_frames_and_closes_on_time) {
  ShellFolders folders(false);
  std::vector<gif_format::Frame> frames(3);
  for (std::size_t k = 0; k < frames.size(); ++k) {
    frames[k].indices.assign(16 * 9, static_cast<std::uint8_t>(k));
    // 20 ms lies above the 10 ms limit, so it is used unchanged; one loop of three frames takes 60
    // ms and several fit into the 400 ms.
    frames[k].delay_ms = 20;
  }
  const std::string gif = gif_format::encode(16, 9, {0x101010, 0x808080, 0xF0F0F0}, frames);
  folders.write_program_file("anim.gif",
                             QByteArray(gif.data(), static_cast<qsizetype>(gif.size())));
  bool closed = false;
  QPointer<GifSplashScreen> splash;
  {
    CapturedStdout out;
    splash = new GifSplashScreen(nullptr, "anim.gif", 400, [&] { closed = true; });
    const QSize display = splash->display_size();
    EXPECT_EQ(out.take(), fmt::format("GIF splash screen 'anim.gif' loaded. Native Res: 16x9, "
                                      "Display Res: ({}, {}).\n",
                                      display.width(), display.height()));
  }
  EXPECT_TRUE(splash->animation_active());
  EXPECT_EQ(splash->total_frames(), 3);
  EXPECT_EQ(splash->current_frame_index(), 1);  // the first frame is on before construction ends
  // The 16 by 9 frame is scaled up to the display size before it reaches the label.
  EXPECT_EQ(splash->gif_label()->pixmap().size(), splash->display_size());
  EXPECT_EQ(splash->frame_delay_ms(), 20);
  // The animation wraps from the last frame to the first.
  bool reached_last = false, wrapped = false;
  EXPECT_TRUE(wait_until(
      [&] {
        // The index names the frame to be shown next, so 0 means that the last one is on screen. A
        // splash that has closed reads as -1, which matches neither condition.
        const int next = splash ? splash->current_frame_index() : -1;
        reached_last = reached_last || next == 0;  // the last frame is on screen
        // reached_last stays true once set; without it, the index 1 seen right after construction
        // would pass for a wrap.
        wrapped = reached_last && next == 1;       // and then the first again
        return wrapped;
      },
      20000));
  EXPECT_TRUE(wait_until([&] { return closed; }, 20000));
  // The callback and the deletion are awaited separately, as the callback may run before the
  // object is destroyed.
  EXPECT_TRUE(wait_until([&] { return splash.isNull(); }, 20000));
}

TEST(splash_screens, an_unreadable_animation_shows_an_orange_error_and_closes_on_time) {
  ShellFolders folders(false);
  // The file exists, so no placeholder replaces it, and its GIF signature has no picture data
  // behind it, so decoding fails.
  folders.write_program_file("bad.gif", "GIF89a but nothing else");
  bool closed = false;
  QPointer<GifSplashScreen> splash;
  {
    CapturedStdout out;
    splash = new GifSplashScreen(nullptr, "bad.gif", 50, [&] { closed = true; });
    EXPECT_EQ(out.take().rfind("Error loading GIF splash 'bad.gif':\n", 0), 0u);
  }
  ASSERT_NE(splash->error_label(), nullptr);
  // The label opens with the same message as the console output.
  EXPECT_EQ(
      splash->error_label()->text().toStdString().rfind("Error loading GIF splash 'bad.gif':\n", 0),
      0u);
  EXPECT_NE(splash->error_label()->styleSheet().indexOf("orange"), -1);
  EXPECT_FALSE(splash->animation_active());
  EXPECT_EQ(splash->size(), QSize(450, 150));
  EXPECT_TRUE(wait_until([&] { return closed; }, 20000));
}

TEST(splash_screens, a_missing_animation_plays_the_blue_placeholder) {
  ShellFolders folders(false);
  bool closed = false;
  QPointer<GifSplashScreen> splash =
      new GifSplashScreen(nullptr, "orvalisSplash.gif", 50, [&] { closed = true; });
  // The placeholder is a single frame, yet it goes through the animation path and not the error
  // label. These checks run before the event loop does, so the 50 ms timer cannot close the window
  // first.
  EXPECT_EQ(splash->total_frames(), 1);
  EXPECT_TRUE(splash->animation_active());
  const QImage shown = splash->gif_label()->pixmap().toImage();
  EXPECT_EQ(shown.pixel(shown.width() / 2, shown.height() / 2) & 0xFFFFFF, 0x0000FFu);
  EXPECT_TRUE(wait_until([&] { return closed; }, 20000));
}

}  // namespace
}  // namespace orv::splash_screens
