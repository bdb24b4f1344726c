// Binary STL files of a triangle mesh: the 80-byte header, the bytes, the safe write.
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <string_view>

#include <QByteArray>

#include "nozzle/nozzle_geometry.h"

namespace orv::stl_file {

// "<software> (<version>) <YYYY-MM-DD HH:MM:SS[.ffffff]> <file name>" in local time, every
// character outside ASCII as '?', cut or padded with blanks to 80 bytes.
std::string header(std::string_view software, std::string_view version,
                   std::chrono::system_clock::time_point when, std::string_view file_name);

// The header of a file written now by this program.
std::string header_now(std::string_view file_name);

// Header, facet count and 50 bytes per facet (normal, three vertices, attribute 0), all
// little-endian; the normals come from facet_normal.
QByteArray bytes(std::span<const nozzle_geometry::Facet> facets, std::string_view header_text);

// Writes `data` to `path` through a temporary file that replaces the target only when
// complete (a symbolic link is written through); FileNotFoundError, PermissionError or OSError
// when the file cannot be written, and an existing file stays as it was.
void write(const std::string& path, const QByteArray& data);

}  // namespace orv::stl_file
