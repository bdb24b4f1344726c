// Binary STL files of a triangle mesh.
#include "nozzle/stl_file.h"

#include <fmt/format.h>

#include <QList>
#include <QString>
#include <QtEndian>

#include <cstring>
#include <ctime>

#include "core/output_file.h"

#ifndef ORV_VERSION
// Builds a binary STL file in memory and hands it to output_file in one piece. header_now supplies
// the text of the first 80 bytes, bytes lays out header, facet count and facets in a zero-filled
// array, and write passes that array on.
#define ORV_VERSION "0.0.0"
#endif

namespace orv::stl_file {

namespace {

constexpr std::size_t kHeaderSize = 80;
constexpr std::size_t kFacetSize = 50;

void put_u32(char* at, std::uint32_t v) { qToLittleEndian(v, at); }
void put_f32(char* at, float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  qToLittleEndian(bits, at);
}

}  // namespace

std::string header(std::string_view software, std::string_view version,
                   std::chrono::system_clock::time_point when, std::string_view file_name) {
  using namespace std::chrono;
  const auto micros = duration_cast<microseconds>(when.time_since_epoch()).count();
  long long sub = micros % 1000000;
  std::time_t secs = static_cast<std::time_t>(micros / 1000000);
  // Division truncates towards zero, so a time before 1970 leaves a negative rest: -1 µs gives
  // secs 0 and sub -1, turned here into -1 and 999999.
  if (sub < 0) {
    sub += 1000000;
    --secs;
  }
  std::tm local{};
  localtime_r(&secs, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string text = fmt::format("{} ({}) {}", software, version, stamp);
  if (sub != 0) text += fmt::format(".{:06d}", sub);
  text += ' ';
  text.append(file_name);

  std::string ascii;
  // Goes by code point, not by byte, so that an é in the file name becomes one '?' and not two.
  for (char32_t c : QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUcs4()) {
    ascii += c < 128 ? static_cast<char>(c) : '?';
  }
  ascii.resize(kHeaderSize, ' ');
  return ascii;
}

std::string header_now(std::string_view file_name) {
  return header("Orvalis", ORV_VERSION, std::chrono::system_clock::now(), file_name);
}

QByteArray bytes(std::span<const nozzle_geometry::Facet> facets, std::string_view header_text) {
  QByteArray out(static_cast<qsizetype>(kHeaderSize + 4 + kFacetSize * facets.size()), '\0');
  char* p = out.data();
  // A shorter text leaves zero bytes behind it; a longer one is cut so that it cannot run into the
  // facet count.
  std::memcpy(p, header_text.data(), std::min(header_text.size(), kHeaderSize));
  put_u32(p + kHeaderSize, static_cast<std::uint32_t>(facets.size()));
  p += kHeaderSize + 4;
  for (const auto& f : facets) {
    const auto n = nozzle_geometry::facet_normal(f);
    for (int k = 0; k < 3; ++k) put_f32(p + 4 * k, n[k]);
    // Offsets in a facet: normal at 0, vertices at 12, 24 and 36, attribute at 48, 50 bytes in
    // all.
    for (int v = 0; v < 3; ++v) {
      for (int k = 0; k < 3; ++k) put_f32(p + 12 + 12 * v + 4 * k, f[v][k]);
    }
    p += kFacetSize;  // the attribute stays 0
  }
  return out;
}

void write(const std::string& path, const QByteArray& data) {
  output_file::write_file(
      path, std::string_view(data.constData(), static_cast<std::size_t>(data.size())));
}

}  // namespace orv::stl_file
