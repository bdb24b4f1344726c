// GIF encoding checked by decoding with Qt's reader, and the stated-delay scanner.
#include "platform/gif_format.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

namespace orv::gif_format {
namespace {

// Checks the encoder by a round trip through Qt's GIF reader, an independent decoder, and the
// delay scanner on encoded as well as hand-built bytes. The round-trip tests pass encode's result
// here, which reads frames until Qt returns a null image, so a damaged file shows as too few
// frames. Delays are checked through frame_delays_ms alone, where -1 stands for a frame that
// states none.
std::vector<QImage> decode(const std::string& gif) {
  QByteArray bytes(gif.data(), static_cast<qsizetype>(gif.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "gif");
  std::vector<QImage> frames;
  for (QImage f = reader.read(); !f.isNull(); f = reader.read()) frames.push_back(f);
  return frames;
}

TEST(gif_format, encoded_frames_decode_to_their_palette_colours) {
  struct Case {
    int width, height, colours;
  };
  // From a single pixel to the full 256 colours; 200 is not a power of two, so a colour table of
  // that size cannot match the palette exactly.
  const std::vector<Case> cases = {
      {1, 1, 1}, {7, 3, 2}, {100, 100, 1}, {301, 203, 200}, {640, 48, 256}};
  // A fixed seed gives the same palettes and noise on every run, so a failure can be repeated.
  std::mt19937 rng(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " with " << c.colours);
    std::vector<std::uint32_t> palette;
    for (int i = 0; i < c.colours; ++i) palette.push_back(rng() & 0xFFFFFF);
    std::vector<Frame> frames(3);
    for (std::size_t k = 0; k < frames.size(); ++k) {
      for (int i = 0; i < c.width * c.height; ++i) {
        // Long runs in the first frame, noise in the others: both code-table regimes.
        const auto index = k == 0 ? (i / 37) % c.colours : static_cast<int>(rng() % c.colours);
        frames[k].indices.push_back(static_cast<std::uint8_t>(index));
      }
    }
    const auto decoded = decode(encode(c.width, c.height, palette, frames));
    ASSERT_EQ(decoded.size(), frames.size());
    for (std::size_t k = 0; k < frames.size(); ++k) {
      int wrong = 0;
      for (int i = 0; i < c.width * c.height; ++i) {
        // QRgb carries alpha in its top byte, which the palette entries lack.
        const QRgb got = decoded[k].pixel(i % c.width, i / c.width) & 0xFFFFFF;
        if (got != palette[frames[k].indices[static_cast<std::size_t>(i)]]) ++wrong;
      }
      // One check per frame, as a check per pixel would flood the report with thousands of lines.
      EXPECT_EQ(wrong, 0) << "frame " << k;
    }
  }
}

TEST(gif_format, partial_frames_show_the_picture_below_through_transparent_pixels) {
  const std::vector<std::uint32_t> palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
  // Position and size are left at their defaults, which make the frame cover the whole picture.
  Frame base;
  base.indices.assign(16, 1);  // 4 × 4 red
  Frame patch;
  patch.x = 1;
  patch.y = 2;
  patch.width = 2;
  patch.height = 1;
  patch.transparent_index = 0;
  patch.indices = {2, 0};  // one green pixel, one unchanged
  const auto decoded = decode(encode(4, 4, palette, {base, patch}));
  ASSERT_EQ(decoded.size(), 2u);
  EXPECT_EQ(decoded[1].pixel(1, 2) & 0xFFFFFF, 0x00FF00u);
  // The patch's second pixel has the transparent index 0: the red below must show, not palette
  // entry 0, which is black.
  EXPECT_EQ(decoded[1].pixel(2, 2) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(decoded[1].pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
}

TEST(gif_format, frame_delays_lists_what_each_frame_states) {
  std::vector<Frame> frames(5);
  const int delays[] = {-1, 0, 20, 110, 44};
  for (std::size_t k = 0; k < frames.size(); ++k) {
    frames[k].indices.assign(6, 0);
    frames[k].delay_ms = delays[k];
  }
  const std::string gif = encode(3, 2, {0x123456}, frames);
  // GIF counts delays in hundredths of a second, so 44 ms comes back as 40. A stated delay of 0
  // stays distinct from none.
  EXPECT_EQ(frame_delays_ms(gif), (std::vector<int>{-1, 0, 20, 110, 40}));
  // A file cut off in its last frame lists only the complete frames.
  EXPECT_EQ(frame_delays_ms(gif.substr(0, gif.size() - 6)).size(), 4u);
  EXPECT_TRUE(frame_delays_ms("not a gif").empty());
}

// A 1 × 1 GIF; `frames` lists each frame's delay in hundredths, negative for no control block.
std::string tiny_gif(const std::vector<int>& frames, bool local_table = false) {
  // The lengths are given throughout because the literals contain zero bytes, at which a plain C
  // string would end.
  std::string g("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13);
  g.append("\xff\xff\xff\x00\x00\x00", 6);
  for (int cs : frames) {
    if (cs >= 0) {
      g.append("\x21\xf9\x04\x00", 4);
      // Low byte first: 300 is stored as 0x2C, 0x01.
      g.push_back(static_cast<char>(cs & 0xff));
      g.push_back(static_cast<char>(cs >> 8));
      g.append("\x00\x00", 2);
    }
    // Puts a colour table between the frame's descriptor and its data, which the scanner must step
    // over to find the next frame.
    if (local_table) {
      g.append("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x80", 10);
      g.append("\x00\x00\x00\xff\xff\xff", 6);
    } else {
      g.append("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
    }
    g.append("\x02\x02\x44\x01\x00", 5);
  }
  g.push_back(';');
  return g;
}

TEST(gif_format, frame_delays_reads_hand_built_files) {
  using D = std::vector<int>;
  EXPECT_EQ(frame_delays_ms(tiny_gif({5, -1, 0, 300})), (D{50, -1, 0, 3000}));
  EXPECT_EQ(frame_delays_ms(tiny_gif({2, 1}, true)), (D{20, 10}));
  std::string cut = tiny_gif({5, 7});
  // The last frame takes 8 + 10 + 5 bytes and the end mark one more. Cutting 12 stops inside the
  // descriptor: the delay of 7 is complete, but without its image it must not be listed.
  cut.resize(cut.size() - 12);
  EXPECT_EQ(frame_delays_ms(cut), D{50});
}

TEST(gif_format, solid_is_one_plain_frame_without_a_stated_delay) {
  const std::string gif = solid(100, 100, 0x0000FF);
  const auto decoded = decode(gif);
  ASSERT_EQ(decoded.size(), 1u);
  EXPECT_EQ(decoded[0].size(), QSize(100, 100));
  EXPECT_EQ(decoded[0].pixel(0, 0) & 0xFFFFFF, 0x0000FFu);
  // The opposite corner shows that the colour fills the whole picture.
  EXPECT_EQ(decoded[0].pixel(99, 99) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(frame_delays_ms(gif), std::vector<int>{-1});
}

TEST(gif_format, encode_refuses_inconsistent_input) {
  Frame ok;
  ok.indices.assign(4, 0);
  Frame bad_index;
  // Index 2 lies past a palette of two colours.
  bad_index.indices = {0, 0, 0, 2};
  Frame outside = ok;
  // One column to the right at width 2 reaches column 3 of a picture 2 wide.
  outside.x = 1;
  outside.width = 2;
  outside.height = 2;
  // In turn: no colours, more than 256, an index past the palette, a frame past the edge, no
  // width, no frames.
  EXPECT_THROW(encode(2, 2, {}, {ok}), std::invalid_argument);
  EXPECT_THROW(encode(2, 2, std::vector<std::uint32_t>(257, 0), {ok}), std::invalid_argument);
  EXPECT_THROW(encode(2, 2, {0, 1}, {bad_index}), std::invalid_argument);
  EXPECT_THROW(encode(2, 2, {0}, {outside}), std::invalid_argument);
  EXPECT_THROW(encode(0, 2, {0}, {ok}), std::invalid_argument);
  EXPECT_THROW(encode(2, 2, {0}, {}), std::invalid_argument);
}

}  // namespace
}  // namespace orv::gif_format
