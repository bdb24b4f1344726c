// Results file: one results record serialized for the plot viewer (CBOR, data only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/record.h"

namespace orv::results_file {

// Limits the reader applies before it trusts a file.
struct Limits {
  std::size_t max_bytes = std::size_t{1} << 30;  // whole file [bytes]
  std::size_t max_depth = 64;                    // nesting of records, the top record is 1
};

// Encodes a record: the header ["orvalis-results", version, root] followed by a tagged
// tree. Each value is a CBOR array whose first item is its tag:
//   ["none"], ["bool", b], ["int", i], ["float", x], ["text", s], ["texts", [s, ...]],
//   ["array", "f8" | "b1", [d0, d1, ...], little-endian bytes],
//   ["record", [[key, value], ...]]  (text keys as CBOR text, integer keys as CBOR integers;
//   entries in insertion order).
// Throws ValueError for a record nested deeper than the default limit (it could not be read).
std::vector<std::uint8_t> encode(const Record& record);

// Receives encoded bytes, piece by piece.
using Sink = std::function<void(std::span<const std::uint8_t>)>;
// The same bytes handed to `sink` in pieces of about a megabyte at most, array payloads straight
// from their storage, so that no second copy of the record is made. The depth is checked before
// the first piece; an error that `sink` throws passes through.
void encode_to(const Record& record, const Sink& sink);

// Decodes and validates a results file; anything that is not exactly such a tree is refused
// with a ValueError ("Not an Orvalis results file", "Results file is truncated or corrupt: ...").
Record decode(std::span<const std::uint8_t> bytes, const Limits& limits = {});

// Writes the encoded record to a new file (mode 0600) beside path and renames it to path, so
// that a file or link already there is replaced, not written through. OSError naming the
// path on failure, with nothing left behind.
void write_file(const Record& record, const std::string& path);

// Reads and decodes a results file, copying each array payload into its array once and handing
// the file's memory back as it goes (the file and its record are not held twice).
// FileNotFoundError when missing, PermissionError when unreadable, OSError for other failures
// (a named pipe or device is refused without waiting), ValueError for an oversized file
// (checked before reading) and for everything decode refuses.
Record read_file(const std::string& path, const Limits& limits = {});

// Format version written by encode and accepted by decode.
inline constexpr std::int64_t VERSION = 1;

}  // namespace orv::results_file
