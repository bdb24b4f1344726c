// A look at an xls workbook before libfreexl opens it: the compound file's workbook stream
// is walked record by record, and files that would make the library misread texts or hold
// more cells than a desktop program can are refused.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orv::xls_check {

// Largest xls file read [bytes].
inline constexpr std::size_t MAX_FILE_BYTES = std::size_t(64) << 20;
// Most cell slots that the sheets' DIMENSIONS records ask the library to hold, all sheets
// together (rows × columns).
inline constexpr std::size_t MAX_GRID_CELLS = 4000000;

// Why the compound file `file` (its whole content) must not be opened, or empty when it may.
// Refused: no workbook stream, a broken sector chain, a BIFF version other than 5 or 8, a
// password, a code page that is unknown or does not fit the BIFF version (BIFF8 stores its
// texts as UTF-16, code page 1200; BIFF5 never does), more sheets than the workbook reader
// allows, sheets spanning more than MAX_GRID_CELLS, records longer than the BIFF version
// allows, sheet names, formats, font names, labels and shared strings longer than their
// record, and sheets that do not begin where the workbook's sheet list says.
std::string refusal(std::string_view file);

}  // namespace orv::xls_check
