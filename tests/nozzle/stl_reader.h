// An STL reader of its own for the tests: decodes the bytes of a binary STL file by hand.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace orv::test {

// Decodes a binary STL from memory: read_stl loads the whole file, takes the header and the stated
// facet count, then cuts the rest into 50-byte records, whose numbers le32 assembles low byte
// first whatever the host's byte order.
struct StlFacet {
  std::array<float, 3> normal;
  std::array<std::array<float, 3>, 3> v;
  std::uint16_t attribute;
};

struct StlFile {
  std::size_t size = 0;
  std::string header;
  std::uint32_t count = 0;
  std::vector<StlFacet> facets;
};

inline std::uint32_t le32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

inline StlFile read_stl(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
  StlFile f;
  f.size = b.size();
  // A file too short for header and count keeps only its size; the other fields stay empty or 0.
  if (b.size() < 84) return f;
  f.header.assign(b.begin(), b.begin() + 80);
  f.count = le32(&b[80]);
  // Bytes set the number of records, not f.count, so the two can be compared; a partial last
  // record is dropped.
  for (std::size_t at = 84; at + 50 <= b.size(); at += 50) {
    StlFacet t;
    auto fl = [&](std::size_t k) { return std::bit_cast<float>(le32(&b[at + 4 * k])); };
    t.normal = {fl(0), fl(1), fl(2)};
    for (int v = 0; v < 3; ++v) t.v[v] = {fl(3 + 3 * v), fl(4 + 3 * v), fl(5 + 3 * v)};
    t.attribute = static_cast<std::uint16_t>(b[at + 48] | b[at + 49] << 8);
    f.facets.push_back(t);
  }
  return f;
}

}  // namespace orv::test
