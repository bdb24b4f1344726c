// Small xls workbooks made byte by byte: BIFF8 records in a compound file of one stream.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace orv::xls_test {

inline void put16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}
inline std::string record(unsigned id, const std::string& data) {
  std::string r;
  put16(r, id);
  put16(r, static_cast<unsigned>(data.size()));
  return r + data;
}
inline std::string bof(unsigned kind) {  // 0x0005 globals, 0x0010 a worksheet
  std::string d;
  put16(d, 0x0600);
  put16(d, kind);
  d += std::string(12, '\0');
  return record(0x0809, d);
}
inline std::string code_page(unsigned cp) {
  std::string d;
  put16(d, cp);
  return record(0x0042, d);
}

struct SheetSpec {
  std::string name;
  std::uint32_t rows = 1;  // one past the last row and column, as DIMENSIONS states them
  unsigned cols = 1;
  bool number = true;  // a number in the last cell
};

// A BIFF8 workbook stream: globals with the given code pages and `extra` records, then each
// sheet with its DIMENSIONS and (unless told otherwise) one number in its last cell.
inline std::string workbook_stream(const std::vector<unsigned>& code_pages,
                                   const std::vector<SheetSpec>& sheets,
                                   const std::string& extra = "") {
  std::string globals = bof(0x0005);
  for (unsigned cp : code_pages) globals += code_page(cp);
  globals += extra;
  std::size_t size = globals.size() + 4;  // and EOF
  for (const auto& s : sheets) size += 4 + 8 + s.name.size();
  std::string bodies;
  std::vector<std::uint32_t> offsets;
  for (const auto& s : sheets) {
    offsets.push_back(static_cast<std::uint32_t>(size + bodies.size()));
    std::string dims, number;
    put32(dims, 0);
    put32(dims, s.rows);
    put16(dims, 0);
    put16(dims, s.cols);
    put16(dims, 0);
    put16(number, s.rows - 1);
    put16(number, s.cols - 1);
    put16(number, 0);
    const double v = 1.5;
    number.append(reinterpret_cast<const char*>(&v), sizeof v);
    bodies += bof(0x0010) + record(0x0200, dims) + (s.number ? record(0x0203, number) : "") +
              record(0x000A, "");
  }
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    std::string d;
    put32(d, offsets[i]);
    d += '\0';
    d += '\0';
    d += static_cast<char>(sheets[i].name.size());
    d += '\0';
    globals += record(0x0085, d + sheets[i].name);
  }
  return globals + record(0x000A, "") + bodies;
}

// A compound file (version 3, 512-byte sectors) that holds `stream` as "Workbook" in regular
// sectors; a stream shorter than 4096 bytes is padded with zeros to that size.
inline std::string compound_file(std::string stream) {
  if (stream.size() < 4096) stream.resize(4096, '\0');
  const auto stream_size = static_cast<std::uint32_t>(stream.size());
  stream.resize((stream.size() + 511) / 512 * 512, '\0');
  const std::uint32_t stream_sectors = static_cast<std::uint32_t>(stream.size() / 512);
  std::string header;
  header += std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(16, '\0');
  put16(header, 0x3E);
  put16(header, 3);
  put16(header, 0xFFFE);
  put16(header, 9);
  put16(header, 6);
  header += std::string(6, '\0');
  put32(header, 0);           // directory sectors (version 3: 0)
  put32(header, 1);           // FAT sectors
  put32(header, 1);           // first directory sector
  put32(header, 0);           // transaction
  put32(header, 4096);        // mini stream cut-off
  put32(header, 0xFFFFFFFE);  // no mini FAT
  put32(header, 0);
  put32(header, 0xFFFFFFFE);  // no DIFAT sectors
  put32(header, 0);
  put32(header, 0);  // FAT in sector 0
  while (header.size() < 512) put32(header, 0xFFFFFFFF);

  std::string fat;
  put32(fat, 0xFFFFFFFD);  // the FAT sector itself
  put32(fat, 0xFFFFFFFE);  // the directory
  for (std::uint32_t i = 0; i < stream_sectors; ++i)
    put32(fat, i + 1 == stream_sectors ? 0xFFFFFFFE : 3 + i);
  while (fat.size() < 512) put32(fat, 0xFFFFFFFF);

  const auto entry = [](const std::string& name, int type, std::uint32_t start,
                        std::uint32_t size) {
    std::string e;
    for (char c : name) put16(e, static_cast<unsigned char>(c));
    put16(e, 0);
    e.resize(64, '\0');
    put16(e, static_cast<unsigned>(2 * (name.size() + 1)));
    e += static_cast<char>(type);
    e += '\1';                             // black
    put32(e, 0xFFFFFFFF);                  // left
    put32(e, 0xFFFFFFFF);                  // right
    put32(e, type == 5 ? 1 : 0xFFFFFFFF);  // child
    e.resize(0x74, '\0');
    put32(e, start);
    put32(e, size);
    put32(e, 0);
    return e;
  };
  std::string directory =
      entry("Root Entry", 5, 0xFFFFFFFE, 0) + entry("Workbook", 2, 2, stream_size);
  directory.resize(512, '\0');
  return header + fat + directory + stream;
}

}  // namespace orv::xls_test
