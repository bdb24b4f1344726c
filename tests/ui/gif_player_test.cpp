// The GIF player: frames decoded in order, stepped with their own delays, in both orders.
#include "ui/gif_player.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/error.h"
#include "platform/gif_format.h"
#include "windows/window_test_support.h"

namespace orv::ui {
namespace {

using orv::test::pump;
using orv::test::wait_until;

// Drives GifPlayer with tiny GIFs built in memory, so that each frame can be recognised by its
// colour and its delay. A picture goes into open(), then either through decode_frames() and
// play(), which keep the frames, or through stream(), which does not. Both paths receive as_pixmap
// to convert a frame and floored to turn its stated delay into the one used. Stepwise decoding and
// playback advance only while the event loop runs, which is why the tests wait or pump between
// their checks.
constexpr std::uint32_t kColours[] = {0xFF0000, 0x00FF00, 0x0000FF};

// Three 4 × 2 frames, red, green and blue, stating 50 ms, nothing and 0 ms.
std::unique_ptr<Picture> three_frames() {
  std::vector<gif_format::Frame> frames(3);
  const int delays[] = {50, -1, 0};
  for (std::size_t k = 0; k < frames.size(); ++k) {
    // Each pixel of frame k holds palette index k, so the frame number can be read back from the
    // colour.
    frames[k].indices.assign(4 * 2, static_cast<std::uint8_t>(k));
    frames[k].delay_ms = delays[k];
  }
  const std::string gif = gif_format::encode(4, 2, {kColours[0], kColours[1], kColours[2]}, frames);
  // This QByteArray constructor copies the bytes, so the picture's data does not depend on the
  // local string.
  return Picture::from_data("three.gif",
                            QByteArray(gif.data(), static_cast<qsizetype>(gif.size())));
}

// A GIF header and trailer with no frame between them.
std::unique_ptr<Picture> no_frames() {
  const char bytes[] = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 2, 0, 0, 0, 0, ';'};
  // The array is a list of characters and not a string literal, so sizeof counts no terminating
  // null.
  return Picture::from_data("empty.gif", QByteArray(bytes, sizeof bytes));
}

// The mask drops the alpha byte, so that an opaque pixel compares equal to its entry in kColours.
std::uint32_t colour_of(const QPixmap& frame) { return frame.toImage().pixel(1, 1) & 0xFFFFFF; }

QPixmap as_pixmap(const QImage& rgba) { return QPixmap::fromImage(rgba); }
// A negative delay means that the frame states none. The three frames' 50, -1 and 0 become 50, the
// default, which the tests expect to be 100, and 30.
int floored(int stated) { return stated < 0 ? DEFAULT_GIF_FRAME_DELAY_MS : std::max(stated, 30); }

TEST(GifPlayer, decodes_every_frame_in_order_then_steps_forward_with_their_delays) {
  GifPlayer player;
  player.open(three_frames());
  ASSERT_EQ(player.total_frames(), 3);
  std::vector<int> decoded;
  bool done = false;
  player.decode_frames(
      as_pixmap, floored, [&](int i, const QPixmap&) { decoded.push_back(i); },
      [&] { done = true; }, [](const std::exception& e) { FAIL() << e.what(); },
      /*stepwise=*/true);
  EXPECT_TRUE(decoded.empty());  // one frame per pass of the event loop, none yet
  ASSERT_TRUE(wait_until([&] { return done; }));
  EXPECT_EQ(decoded, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(player.durations_ms(), (std::vector<int>{50, 100, 30}));
  ASSERT_EQ(player.frames().size(), 3u);

  std::vector<std::uint32_t> shown;
  player.play([&](const QPixmap& f) { shown.push_back(colour_of(f)); }, {});
  EXPECT_EQ(shown.size(), 1u);  // frame 0 at once
  // The index already names the frame to be shown next, not the one on display.
  EXPECT_EQ(player.current_index(), 1);
  ASSERT_TRUE(wait_until([&] { return shown.size() >= 5; }));
  // Five frames cover one full round and the wrap from blue back to red and green.
  EXPECT_EQ(std::vector<std::uint32_t>(shown.begin(), shown.begin() + 5),
            (std::vector<std::uint32_t>{kColours[0], kColours[1], kColours[2], kColours[0],
                                        kColours[1]}));

  player.stop();
  const std::size_t count = shown.size();
  // The pause is longer than the longest delay, 100 ms, so a step still scheduled at stop() falls
  // due within it.
  pump(250);  // a pending step finds playback stopped
  EXPECT_EQ(shown.size(), count);
  player.close();
  // close() releases the frames and the picture but keeps the list of durations.
  EXPECT_TRUE(player.frames().empty());
  EXPECT_EQ(player.durations_ms().size(), 3u);
  EXPECT_EQ(player.picture(), nullptr);
}

TEST(GifPlayer, streams_frames_decoded_as_they_are_shown) {
  GifPlayer player;
  player.open(three_frames());
  std::vector<std::pair<std::uint32_t, int>> shown;
  // The delay is read inside the callback, so last_delay_ms() must already belong to the frame
  // being shown, not to the one before.
  player.stream(as_pixmap, floored,
                [&](const QPixmap& f) { shown.emplace_back(colour_of(f), player.last_delay_ms()); },
                {});
  ASSERT_TRUE(wait_until([&] { return shown.size() >= 4; }));
  // Streaming must not fill the frame list, even after a full round.
  EXPECT_TRUE(player.frames().empty());
  const std::vector<std::pair<std::uint32_t, int>> expected = {
      {kColours[0], 50}, {kColours[1], 100}, {kColours[2], 30}, {kColours[0], 50}};
  EXPECT_EQ(std::vector(shown.begin(), shown.begin() + 4), expected);
}

TEST(GifPlayer, a_gif_with_no_frames_decodes_to_nothing_and_shows_nothing) {
  GifPlayer player;
  player.open(no_frames());
  EXPECT_EQ(player.total_frames(), 0);
  bool done = false;
  // Without stepwise the whole decoding happens inside the call, so done is checked at once with
  // no event loop in between.
  player.decode_frames(
      as_pixmap, floored, {}, [&] { done = true; }, {}, /*stepwise=*/false);
  EXPECT_TRUE(done);
  int shown = 0;
  player.play([&](const QPixmap&) { ++shown; }, {});
  pump(150);
  EXPECT_EQ(shown, 0);
  EXPECT_TRUE(player.frames().empty());
}

TEST(GifPlayer, closing_while_decoding_ends_it_silently) {
  GifPlayer player;
  player.open(three_frames());
  bool ended = false;
  // The player is closed from inside its own frame callback. Decoding has to notice this when the
  // callback returns and must report neither completion nor an error.
  player.decode_frames(
      as_pixmap, floored, [&](int, const QPixmap&) { player.close(); }, [&] { ended = true; },
      [&](const std::exception&) { ended = true; },
      /*stepwise=*/true);
  pump(100);
  EXPECT_FALSE(ended);
  EXPECT_TRUE(player.frames().empty());
}

TEST(GifPlayer, a_failed_step_ends_playback_or_restarts_at_frame_0) {
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart);
    GifPlayer player;
    player.open(three_frames());
    int failures = 0;
    int shown = 0;
    // All three callbacks are empty, so decoding has to work with nobody listening.
    player.decode_frames(as_pixmap, floored, {}, {}, {}, /*stepwise=*/false);
    player.play(
        [&](const QPixmap&) {
          // The first call comes from play() itself and the second from a timed step, which is the
          // one that fails. The count goes on rising after a restart, so the error is thrown only
          // once.
          if (++shown == 2) throw RuntimeError("label gone");
        },
        [&](const std::exception& e) -> std::optional<int> {
          EXPECT_STREQ(e.what(), "label gone");
          ++failures;
          // The handler decides what follows: a value restarts playback, an empty optional ends
          // it.
          return restart ? std::optional<int>(10) : std::nullopt;
        });
    // Restarted: frames are shown again; ended: the failed step was the last.
    ASSERT_TRUE(wait_until([&] { return failures == 1 && (!restart || shown > 2); }));
    pump(50);
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(player.active(), restart);
    EXPECT_EQ(shown > 2, restart);
  }
}

TEST(GifPlayer, back_and_forth_order) {
  const auto order = [](int total, int steps) {
    std::vector<int> shown;
    PingPong state;
    for (int i = 0; i < steps; ++i) {
      // The index is recorded before the step, so the sequence begins with the initial state,
      // frame 0.
      shown.push_back(state.index);
      state = next_ping_pong(state.index, state.forward, total);
    }
    return shown;
  };
  // The end frames are not repeated at the turn, so four frames make a cycle of 2 * (4 - 1) = 6
  // steps.
  EXPECT_EQ(order(4, 10), (std::vector<int>{0, 1, 2, 3, 2, 1, 0, 1, 2, 3}));
  EXPECT_EQ(order(2, 5), (std::vector<int>{0, 1, 0, 1, 0}));
  // A single frame has no neighbour to turn to, and the index must stay at 0.
  EXPECT_EQ(order(1, 3), (std::vector<int>{0, 0, 0}));
}

}  // namespace
}  // namespace orv::ui
