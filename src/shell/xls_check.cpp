// Compound-file and BIFF record walk ahead of libfreexl.
#include "shell/xls_check.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "export/xlsx_reader.h"

namespace orv::xls_check {
namespace {

constexpr std::uint32_t END_OF_CHAIN = 0xFFFFFFFE;
constexpr std::uint32_t FREE_SECTOR = 0xFFFFFFFF;
// Rows and columns of a sheet, as the BIFF formats allow them.
constexpr std::size_t MAX_BIFF8_ROWS = 65536;
constexpr std::size_t MAX_COLUMNS = 256;
constexpr std::uint32_t NO_ENTRY = 0xFFFFFFFF;  // a directory link to no entry

// A refusal with its reason.
struct Refused {
  std::string why;
};

std::uint16_t u16(std::string_view s, std::size_t at) {
  if (at > s.size() || s.size() - at < 2) throw Refused{"it is cut short"};
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
                                    static_cast<unsigned char>(s[at + 1]) << 8);
}

std::uint32_t u32(std::string_view s, std::size_t at) {
  return static_cast<std::uint32_t>(u16(s, at)) | static_cast<std::uint32_t>(u16(s, at + 2)) << 16;
}

// The sectors of a compound file and its allocation tables. The header's fields and every
// directory entry are held to what the compound-file format allows.
class Compound {
 public:
  explicit Compound(std::string_view file) : f_(file) {
    static const char kMagic[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    if (f_.substr(0, 8) != std::string_view(kMagic, 8)) bad_header();
    const unsigned version = u16(f_, 0x1A);
    const unsigned shift = u16(f_, 0x1E);
    if ((version != 3 || shift != 9) && (version != 4 || shift != 12)) bad_header();
    if (u16(f_, 0x1C) != 0xFFFE || u16(f_, 0x20) != 6) bad_header();
    if (version == 3 && u32(f_, 0x28) != 0) bad_header();  // directory sectors
    if (u32(f_, 0x38) != mini_cutoff_) bad_header();
    sector_ = std::size_t(1) << shift;
    sectors_ = f_.size() / sector_;  // sector n starts at (n + 1) * sector_

    // The allocation table: its sectors are listed in the header, then in a chain of its own;
    // the header gives both counts, and every slot past the last sector is free.
    const std::uint32_t fat_count = u32(f_, 0x2C);
    const std::uint32_t difat_count = u32(f_, 0x48);
    const std::size_t per_difat = sector_ / 4 - 1;
    if (fat_count == 0 || fat_count > sectors_ || difat_count > sectors_ ||
        fat_count > 109 + difat_count * per_difat)
      bad_header();
    std::vector<std::uint32_t> slots;
    for (std::size_t i = 0; i < 109; ++i) slots.push_back(u32(f_, 0x4C + 4 * i));
    std::uint32_t difat = u32(f_, 0x44);
    for (std::size_t n = 0; n < difat_count; ++n) {
      const std::string_view s = sector(difat);
      for (std::size_t i = 0; i < per_difat; ++i) slots.push_back(u32(s, 4 * i));
      difat = u32(s, sector_ - 4);
    }
    if (difat != END_OF_CHAIN && difat != FREE_SECTOR)
      throw Refused{"its sector chains are broken"};
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (i >= fat_count) {
        if (slots[i] != FREE_SECTOR) bad_header();
        continue;
      }
      const std::string_view s = sector(slots[i]);
      for (std::size_t k = 0; k < sector_ / 4; ++k) fat_.push_back(u32(s, 4 * k));
    }
    directory_ = chain(fat_, u32(f_, 0x30), SIZE_MAX, false);
    if (directory_.empty()) throw Refused{"its sector chains are broken"};
    const std::uint32_t mini_fat_count = u32(f_, 0x40);
    mini_fat_data_ = chain(fat_, u32(f_, 0x3C), SIZE_MAX, false);
    if (mini_fat_data_.size() != std::size_t(mini_fat_count) * sector_) bad_header();
    for (std::size_t i = 0; i + 4 <= mini_fat_data_.size(); i += 4)
      mini_fat_.push_back(u32(mini_fat_data_, i));
    check_directory();
  }

  // The stream named `name` (letter case ignored), or nothing.
  bool stream(std::string_view name, std::string& out) {
    for (std::size_t at = 128; at + 128 <= directory_.size(); at += 128) {
      const std::string_view entry(directory_.data() + at, 128);
      if (static_cast<unsigned char>(entry[0x42]) != 2 || name_of(entry) != name) continue;
      const std::size_t size = u32(entry, 0x78);
      const bool mini = size < mini_cutoff_;
      out = chain(mini ? mini_fat_ : fat_, u32(entry, 0x74), size, mini);
      return true;
    }
    return false;
  }

 private:
  [[noreturn]] static void bad_header() { throw Refused{"its compound file header is damaged"}; }
  [[noreturn]] static void bad_directory() {
    throw Refused{"its compound file directory is damaged"};
  }

  // The name of a directory entry in lower case, characters beyond ASCII as '?'.
  static std::string name_of(std::string_view entry) {
    std::string name;
    for (std::size_t i = 0; i + 2 < u16(entry, 0x40); i += 2) {
      const std::uint16_t c = u16(entry, i);
      if (c == 0) break;
      name += c < 0x80 ? static_cast<char>(std::tolower(c)) : '?';
    }
    return name;
  }

  // Every entry: a name of at most 31 characters and its terminating zero, a known kind, a
  // colour, links to entries that exist, and streams that lie within the file. The first entry
  // is the root, which holds the mini stream.
  void check_directory() {
    const std::size_t entries = directory_.size() / 128;
    for (std::size_t n = 0; n < entries; ++n) {
      const std::string_view entry(directory_.data() + 128 * n, 128);
      const unsigned length = u16(entry, 0x40);
      const unsigned type = static_cast<unsigned char>(entry[0x42]);
      if (length > 64 || length % 2 != 0) bad_directory();
      if ((n == 0) != (type == 5) || (type != 0 && type != 1 && type != 2 && type != 5))
        bad_directory();
      if (type == 0) continue;  // an unused entry
      if (length < 2 || u16(entry, length - 2) != 0) bad_directory();
      if (static_cast<unsigned char>(entry[0x43]) > 1) bad_directory();
      for (const std::size_t link : {0x44, 0x48, 0x4C}) {
        const std::uint32_t id = u32(entry, link);
        if (id != NO_ENTRY && id >= entries) bad_directory();
      }
      if (type == 1) continue;  // a storage holds no data of its own
      const std::uint32_t start = u32(entry, 0x74);
      const std::size_t size = u32(entry, 0x78);
      if (size > f_.size()) bad_directory();
      const bool mini = type == 2 && size < mini_cutoff_;
      const std::size_t table = mini ? mini_fat_.size() : fat_.size();
      if (size == 0 ? start != END_OF_CHAIN && start >= table : start >= table) bad_directory();
      if (type == 5) mini_stream_ = chain(fat_, start, size, false);
    }
  }

  std::string_view sector(std::uint32_t id) const {
    if (id >= sectors_ || (std::size_t(id) + 2) * sector_ > f_.size())
      throw Refused{"its sector chains are broken"};
    return f_.substr((id + 1) * sector_, sector_);
  }
  std::string_view mini_sector(std::uint32_t id) const {
    const std::size_t at = std::size_t(id) * kMiniSector;
    if (at >= mini_stream_.size() || mini_stream_.size() - at < kMiniSector)
      throw Refused{"its sector chains are broken"};
    return std::string_view(mini_stream_).substr(at, kMiniSector);
  }
  // The bytes of the chain that starts at `first`, cut to `size`.
  std::string chain(const std::vector<std::uint32_t>& table, std::uint32_t first, std::size_t size,
                    bool mini) const {
    std::string out;
    const std::size_t step = mini ? kMiniSector : sector_;
    for (std::uint32_t id = first; id != END_OF_CHAIN && out.size() < size;) {
      if (id >= table.size() || out.size() > f_.size())
        throw Refused{"its sector chains are broken"};
      const std::string_view s = mini ? mini_sector(id) : sector(id);
      out.append(s.data(), std::min(step, size - out.size()));
      id = table[id];
    }
    if (size != SIZE_MAX && out.size() < size) throw Refused{"its workbook stream is cut short"};
    return out;
  }

  static constexpr std::size_t kMiniSector = 64;
  std::string_view f_;
  std::size_t sector_ = 512, mini_cutoff_ = 4096, sectors_ = 0;
  std::vector<std::uint32_t> fat_, mini_fat_;
  std::string directory_, mini_fat_data_, mini_stream_;
};

// Code pages that libfreexl converts from.
bool known_code_page(unsigned cp) {
  static const std::set<unsigned> known = {367,  437,  720,  737,  775,  850,  852,  855,  857,
                                           858,  860,  861,  862,  863,  864,  865,  866,  869,
                                           874,  932,  936,  949,  950,  1200, 1250, 1251, 1252,
                                           1253, 1254, 1255, 1256, 1257, 1258, 1361, 10000};
  return known.contains(cp);
}

// Whether the text at `at` in a record's `data` fits in it: `count_bytes` (1 or 2) give the
// character count, and in BIFF8 a flags byte follows whose bit 0 marks two-byte characters.
bool text_fits(std::string_view data, std::size_t at, int count_bytes, int biff) {
  if (data.size() < at + count_bytes) return false;
  std::size_t chars = count_bytes == 2 ? u16(data, at) : static_cast<unsigned char>(data[at]);
  at += count_bytes;
  if (biff == 8) {
    if (data.size() < at + 1) return false;
    if (data[at] & 1) chars *= 2;
    ++at;
  }
  return data.size() - at >= chars;
}

// Walks the strings of a BIFF8 shared-string table, `parts` being the SST record's data and
// that of the CONTINUE records after it; false when a string runs past the table.
bool sst_fits(const std::vector<std::string_view>& parts) {
  if (parts.empty() || parts[0].size() < 8) return false;
  const std::size_t count = u32(parts[0], 4);
  std::size_t part = 0, at = 8;
  // Moves to the next CONTINUE record when the current one is used up.
  const auto next = [&]() {
    while (part < parts.size() && at >= parts[part].size()) {
      ++part;
      at = 0;
    }
    return part < parts.size();
  };
  // Skips `n` bytes that may run on into later records.
  const auto skip = [&](std::size_t n) {
    while (n > 0) {
      if (!next()) return false;
      const std::size_t take = std::min(n, parts[part].size() - at);
      at += take;
      n -= take;
    }
    return true;
  };
  const auto read = [&](std::size_t n, std::uint32_t& value) {
    value = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (!next()) return false;
      value |= static_cast<std::uint32_t>(static_cast<unsigned char>(parts[part][at++])) << (8 * i);
    }
    return true;
  };
  for (std::size_t s = 0; s < count; ++s) {
    std::uint32_t chars = 0, flags = 0, runs = 0, ext = 0;
    if (!read(2, chars) || !read(1, flags)) return false;
    if ((flags & 0x08) && !read(2, runs)) return false;
    if ((flags & 0x04) && !read(4, ext)) return false;
    // Characters may continue in the next record, which then begins with a flags byte.
    for (std::size_t left = chars; left > 0;) {
      if (!next()) return false;
      if (at == 0 && part > 0) {
        flags = static_cast<unsigned char>(parts[part][0]);
        at = 1;
        if (!next()) return false;
      }
      const std::size_t width = (flags & 1) ? 2 : 1;
      const std::size_t fit = std::min(left, (parts[part].size() - at) / width);
      if (fit == 0) return false;
      at += fit * width;
      left -= fit;
    }
    if (!skip(4 * std::size_t(runs)) || !skip(ext)) return false;
  }
  return true;
}

void check_records(std::string_view stream) {
  int biff = 0;
  std::size_t sheets = 0;
  std::size_t grid = 0;
  std::vector<std::size_t> sheet_offsets;  // where the sheets' BOF records are said to be
  std::set<std::size_t> bofs;              // where BOF records are
  std::vector<std::string_view> sst;       // the shared-string table while it is being read
  bool in_sst = false;
  const auto end_sst = [&] {
    if (in_sst && !sst_fits(sst))
      throw Refused{"its shared-string table holds texts longer than itself"};
    in_sst = false;
    sst.clear();
  };
  for (std::size_t at = 0; at + 4 <= stream.size();) {
    const unsigned id = u16(stream, at);
    if (id == 0x0809) bofs.insert(at);
    const std::size_t length = u16(stream, at + 2);
    if (stream.size() - at - 4 < length) throw Refused{"its workbook stream ends inside a record"};
    const std::string_view data = stream.substr(at + 4, length);
    at += 4 + length;
    if (biff != 0 && length > (biff == 8 ? 8224u : 2080u)) {
      throw Refused{fmt::format("its record {:#06x} is longer than BIFF{} allows", id, biff)};
    }
    // Records whose texts libfreexl converts: the text must lie within the record.
    const auto text_at = [&](std::size_t offset, int count_bytes) {
      if (!text_fits(data, offset, count_bytes, biff)) {
        throw Refused{fmt::format("its record {:#06x} holds a text longer than itself", id)};
      }
    };
    if (id == 0x003C && in_sst) {  // CONTINUE
      sst.push_back(data);
      continue;
    }
    end_sst();
    if (id == 0x00FC && biff == 8) {
      in_sst = true;
      sst.push_back(data);
      continue;
    }
    switch (id) {
      case 0x041E: text_at(2, biff == 8 ? 2 : 1); break;  // FORMAT
      case 0x0031: text_at(14, 1); break;                 // FONT
      case 0x0204: text_at(6, 2); break;                  // LABEL
      default: break;
    }
    switch (id) {
      case 0x0809:  // BOF
        if (biff == 0) {
          const unsigned version = u16(data, 0);
          biff = version == 0x0600 ? 8 : version == 0x0500 ? 5 : -1;
          if (biff < 0) throw Refused{fmt::format("its BIFF version {:#06x} is not read", version)};
        }
        break;
      case 0x002F: throw Refused{"it is protected by a password"};  // FILEPASS
      case 0x0042: {                                                // CODEPAGE
        const unsigned cp = u16(data, 0);
        if (!known_code_page(cp))
          throw Refused{fmt::format("it names the unknown code page {}", cp)};
        if ((biff == 8) != (cp == 1200)) {
          throw Refused{fmt::format("its code page {} does not fit its BIFF{} format", cp, biff)};
        }
        break;
      }
      case 0x0085:  // BOUNDSHEET
        text_at(6, 1);
        sheet_offsets.push_back(u32(data, 0));
        if (++sheets > xlsx_reader::MAX_SHEETS) {
          throw Refused{
              fmt::format("it has more than the {} sheets allowed", xlsx_reader::MAX_SHEETS)};
        }
        break;
      case 0x0200: {  // DIMENSIONS: one past the last row and column
        const std::size_t rows = biff == 8 ? u32(data, 4) : u16(data, 2);
        const std::size_t cols = biff == 8 ? u16(data, 10) : u16(data, 6);
        // Each bound on its own: the rows of a sheet without columns are read all the same.
        if (biff == 8 && rows > MAX_BIFF8_ROWS) {
          throw Refused{fmt::format("a sheet of it claims {} rows, more than BIFF8 allows", rows)};
        }
        if (cols > MAX_COLUMNS) {
          throw Refused{
              fmt::format("a sheet of it claims {} columns, more than BIFF{} allows", cols, biff)};
        }
        grid += rows * cols;
        if (grid > MAX_GRID_CELLS) {
          throw Refused{
              fmt::format("its sheets span more than the {} cells allowed", MAX_GRID_CELLS)};
        }
        break;
      }
      default: break;
    }
  }
  end_sst();
  if (biff == 0) throw Refused{"it holds no workbook"};
  for (const std::size_t offset : sheet_offsets) {
    if (!bofs.contains(offset))
      throw Refused{"a sheet of it does not begin where the workbook says"};
  }
}

}  // namespace

std::string refusal(std::string_view file) {
  try {
    if (file.size() > MAX_FILE_BYTES) {
      return fmt::format("it is larger than the {} MiB allowed", MAX_FILE_BYTES >> 20);
    }
    Compound compound(file);
    std::string stream;
    if (!compound.stream("workbook", stream) && !compound.stream("book", stream))
      return "it holds no workbook";
    check_records(stream);
    return {};
  } catch (const Refused& r) {
    return r.why;
  }
}

}  // namespace orv::xls_check
