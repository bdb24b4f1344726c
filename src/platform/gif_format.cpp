// GIF89a encoder with variable-width LZW, and a block scanner for the stated frame delays.
#include "platform/gif_format.h"

#include <array>
#include <stdexcept>

namespace orv::gif_format {

namespace {

// Turns palette-index frames into a GIF89a byte string and reads frame delays back out of one.
// encode checks its whole input first, then appends header, colour table and frames to a single
// string. For the pixels of each frame, encode_pixels looks up strings in a CodeTable and hands
// the codes to a BitPacker, which cuts the bit stream into data sub-blocks. frame_delays_ms shares
// nothing with the encoder and steps from block to block without decompressing. Two-byte numbers
// go low byte first, and put16 drops higher bits, so encode checks or clamps its values
// beforehand.
void put16(std::string& out, int v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// Packs codes least-significant bit first and writes them as data sub-blocks.
class BitPacker {
 public:
  explicit BitPacker(std::string& out) : out_(out) {}

  // New codes go above the bits left from the last call. At most 7 bits stay behind, so a 12-bit
  // code makes 19 and fits the accumulator. At width 3, codes 4 and 1 give the bits 001100, and
  // the first byte leaves with the third code.
  void write(int code, int width) {
    acc_ |= static_cast<std::uint32_t>(code) << bits_;
    bits_ += width;
    while (bits_ >= 8) {
      push(static_cast<std::uint8_t>(acc_ & 0xFF));
      acc_ >>= 8;
      bits_ -= 8;
    }
  }

  void finish() {
    if (bits_ > 0) push(static_cast<std::uint8_t>(acc_ & 0xFF));
    acc_ = 0;
    bits_ = 0;
    flush_block();
    out_.push_back('\0');  // block terminator
  }

 private:
  void push(std::uint8_t byte) {
    block_[count_++] = byte;
    if (count_ == 255) flush_block();
  }
  void flush_block() {
    // An empty block must not go out: its length byte of 0 would read as the terminator.
    if (count_ == 0) return;
    out_.push_back(static_cast<char>(count_));
    out_.append(reinterpret_cast<const char*>(block_.data()), count_);
    count_ = 0;
  }

  std::string& out_;
  std::uint32_t acc_ = 0;
  int bits_ = 0;
  std::array<std::uint8_t, 255> block_{};
  int count_ = 0;
};

// String table of the LZW coder: (prefix code, next index) -> code, open addressing.
class CodeTable {
 public:
  CodeTable() { clear(); }
  // The codes can stay, because a code is read only after its key has matched.
  void clear() { keys_.fill(kEmpty); }
  // Probing ends because free slots remain: encode_pixels clears the table at code 4095, so at
  // most 4090 of the 8192 slots are taken.
  int find(std::uint32_t key) const {
    for (std::size_t slot = hash(key);; slot = (slot + 1) & kMask) {
      if (keys_[slot] == kEmpty) return -1;
      if (keys_[slot] == key) return codes_[slot];
    }
  }
  void insert(std::uint32_t key, int code) {
    std::size_t slot = hash(key);
    while (keys_[slot] != kEmpty) slot = (slot + 1) & kMask;
    keys_[slot] = key;
    codes_[slot] = static_cast<std::uint16_t>(code);
  }

 private:
  static constexpr std::size_t kSize = 8192;
  static constexpr std::size_t kMask = kSize - 1;
  // A key is a code of at most 12 bits shifted left by 8 plus a byte, so it stays below 2^20 and
  // cannot equal this mark.
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  // Keeps the top 13 bits of the 32-bit product, a slot from 0 to 8191.
  static std::size_t hash(std::uint32_t key) { return (key * 2654435761u) >> 19 & kMask; }
  std::array<std::uint32_t, kSize> keys_{};
  std::array<std::uint16_t, kSize> codes_{};
};

// Needs at least one pixel, and indices below the clear code; encode has checked both. With a
// minimum code size of 2, pixels 1 1 1 become clear (4), 1, 6 and end (5), where 6 was assigned to
// the pair 1 1 on the way.
void encode_pixels(std::string& out, const std::vector<std::uint8_t>& pixels, int min_code_size) {
  out.push_back(static_cast<char>(min_code_size));
  BitPacker packer(out);
  const int clear_code = 1 << min_code_size;
  const int end_code = clear_code + 1;
  CodeTable table;
  int code_size = min_code_size + 1;
  int max_code = end_code;
  packer.write(clear_code, code_size);
  int prefix = pixels.front();
  for (std::size_t i = 1; i < pixels.size(); ++i) {
    const int next = pixels[i];
    const std::uint32_t key =
        static_cast<std::uint32_t>(prefix) << 8 | static_cast<std::uint32_t>(next);
    const int found = table.find(key);
    if (found >= 0) {
      prefix = found;
      continue;
    }
    packer.write(prefix, code_size);
    table.insert(key, ++max_code);
    // A decoder's table runs one entry behind, so the width grows only when the assigned code no
    // longer fits: 7 keeps 3 bits, 8 moves to 4.
    if (max_code >= (1 << code_size)) ++code_size;
    // GIF codes end at 12 bits, so the table starts over here. The clear code still goes out at
    // the old width, which is reset afterwards.
    if (max_code == 4095) {
      packer.write(clear_code, code_size);
      table.clear();
      code_size = min_code_size + 1;
      max_code = end_code;
    }
    prefix = next;
  }
  packer.write(prefix, code_size);
  packer.write(end_code, code_size);
  packer.finish();
}

}  // namespace

std::string encode(int width, int height, const std::vector<std::uint32_t>& palette,
                   const std::vector<Frame>& frames) {
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535) {
    throw std::invalid_argument("GIF size must be between 1 and 65535 pixels per side.");
  }
  if (palette.empty() || palette.size() > 256) {
    throw std::invalid_argument("GIF palette must hold 1 to 256 colours.");
  }
  if (frames.empty()) throw std::invalid_argument("GIF needs at least one frame.");
  for (const auto& f : frames) {
    const int fw = f.width > 0 ? f.width : width;
    // The height counts only when a width is given; with width 0 both sides come from the picture,
    // and then x and y must be 0 to fit.
    const int fh = f.width > 0 ? f.height : height;
    if (f.x < 0 || f.y < 0 || fh <= 0 || f.x + fw > width || f.y + fh > height ||
        f.indices.size() != static_cast<std::size_t>(fw) * static_cast<std::size_t>(fh)) {
      throw std::invalid_argument("GIF frame does not fit the picture.");
    }
    for (std::uint8_t index : f.indices) {
      if (index >= palette.size())
        throw std::invalid_argument("GIF pixel index outside the palette.");
    }
  }

  int table_bits = 1;  // the colour table holds 2^table_bits entries
  while ((1u << table_bits) < palette.size()) ++table_bits;
  // GIF wants at least 2 here, even for a two-colour table.
  const int min_code_size = table_bits < 2 ? 2 : table_bits;

  std::string out = "GIF89a";
  put16(out, width);
  put16(out, height);
  // The low three bits hold the table size as an exponent less one: 5 colours need table_bits 3,
  // stored as 2, for 8 entries.
  out.push_back(static_cast<char>(0x80 | 0x70 | (table_bits - 1)));
  out.push_back('\0');  // background colour index
  out.push_back('\0');  // pixel aspect ratio
  for (std::size_t i = 0; i < (std::size_t{1} << table_bits); ++i) {
    // Entries past the palette are filled with black, since the table must have its full stated
    // size.
    const std::uint32_t rgb = i < palette.size() ? palette[i] : 0;
    out.push_back(static_cast<char>((rgb >> 16) & 0xFF));
    out.push_back(static_cast<char>((rgb >> 8) & 0xFF));
    out.push_back(static_cast<char>(rgb & 0xFF));
  }
  if (frames.size() > 1) {
    out += "\x21\xFF\x0B";
    out += "NETSCAPE2.0";
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    out += std::string("\x03\x01\x00\x00\x00", 5);  // loop forever
  }
  for (const auto& f : frames) {
    if (f.delay_ms >= 0 || f.transparent_index >= 0) {
      const bool transparent = f.transparent_index >= 0 && f.transparent_index < 256;
      out += "\x21\xF9\x04";
      out.push_back(static_cast<char>(1 << 2 | (transparent ? 1 : 0)));  // leave in place
      // Rounds to the nearest hundredth: 125 ms becomes 13, 4 ms becomes 0.
      const int centis = f.delay_ms < 0 ? 0 : (f.delay_ms + 5) / 10;
      put16(out, centis > 65535 ? 65535 : centis);
      out.push_back(static_cast<char>(transparent ? f.transparent_index : 0));
      out.push_back('\0');
    }
    out.push_back('\x2C');
    put16(out, f.x);
    put16(out, f.y);
    put16(out, f.width > 0 ? f.width : width);
    put16(out, f.width > 0 ? f.height : height);
    out.push_back('\0');  // no local colour table, not interlaced
    encode_pixels(out, f.indices, min_code_size);
  }
  out.push_back('\x3B');
  return out;
}

std::string solid(int width, int height, std::uint32_t rgb) {
  Frame frame;
  frame.indices.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  frame.delay_ms = -1;
  return encode(width, height, {rgb}, {frame});
}

std::vector<int> frame_delays_ms(const std::string& data) {
  std::vector<int> delays;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(data[i]); };
  if (data.size() < 13 || data.compare(0, 3, "GIF") != 0) return delays;
  std::size_t pos = 13;
  if (byte(10) & 0x80) pos += 3u * (std::size_t{1} << ((byte(10) & 0x07) + 1));
  // Skips data sub-blocks starting at `pos`; false when the data ends first.
  const auto skip_blocks = [&](std::size_t& p) {
    while (p < data.size()) {
      const std::size_t n = byte(p);
      ++p;
      if (n == 0) return true;
      p += n;
    }
    return false;
  };
  int pending_delay = -1;
  while (pos < data.size()) {
    const unsigned char tag = byte(pos++);
    if (tag == 0x3B) break;
    if (tag == 0x21) {
      if (pos >= data.size()) break;
      const unsigned char label = byte(pos++);
      // The five bytes are the block's length, flags, two delay bytes and transparent index.
      if (label == 0xF9 && pos + 5 <= data.size() && byte(pos) >= 4) {
        pending_delay = (byte(pos + 2) | byte(pos + 3) << 8) * 10;
      }
      // Starts at the length byte again, so a control block is skipped like other extensions.
      if (!skip_blocks(pos)) break;
    } else if (tag == 0x2C) {
      if (pos + 9 > data.size()) break;
      const unsigned char packed = byte(pos + 8);
      pos += 9;
      if (packed & 0x80) pos += 3u * (std::size_t{1} << ((packed & 0x07) + 1));
      ++pos;  // LZW minimum code size
      if (pos > data.size() || !skip_blocks(pos)) break;
      // Listed only once its data reached the terminator; the delay is then reset so that it
      // applies to one frame.
      delays.push_back(pending_delay);
      pending_delay = -1;
    } else {
      break;
    }
  }
  return delays;
}

}  // namespace orv::gif_format
