// GIF89a files: encoding palette images (placeholder pictures, our media tool) and reading
// the frame delays a file states.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orv::gif_format {

// One frame: a palette index per pixel, row-major, covering the rectangle at (x, y) of
// width × height pixels (a width of 0 means the whole picture). Frames stay in place under
// the next one, which shows them through its transparent pixels.
struct Frame {
  std::vector<std::uint8_t> indices;
  int delay_ms = 100;  // display time [ms], stored in hundredths of a second; < 0: none stated
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int transparent_index = -1;  // palette index that leaves the pixel below showing, or -1
};

// Encodes `frames` of width × height pixels with one global palette (0xRRGGBB entries,
// 1 to 256 of them). More than one frame adds a loop-forever block. Throws
// std::invalid_argument for an empty or oversized palette, a bad size, a frame outside the
// picture or an index outside the palette.
std::string encode(int width, int height, const std::vector<std::uint32_t>& palette,
                   const std::vector<Frame>& frames);

// A one-frame picture of width × height pixels, all of colour `rgb` (0xRRGGBB).
std::string solid(int width, int height, std::uint32_t rgb);

// The delay each frame of the GIF file `data` states, in file order [ms]; -1 for a frame
// without a graphic-control block. Reading stops at the trailer or where the data ends or
// breaks off (the frames complete up to there are listed).
std::vector<int> frame_delays_ms(const std::string& data);

}  // namespace orv::gif_format
