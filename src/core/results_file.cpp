// Results file codec: a tagged CBOR tree with raw little-endian array payloads.
#include "core/results_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <limits>
#include <string_view>
#include <system_error>

#include "core/error.h"

namespace orv::results_file {

namespace {

// Turns a Record into CBOR bytes and back, and saves and loads such bytes as files. Writing checks
// the nesting depth first, then streams the tree through Encoder's buffer into a sink, which is
// either a vector or a temporary file. Reading checks size, prefix and CBOR structure in that
// order before Decoder builds anything, so the decoder walks data already known to be complete.
// When the bytes come from a file, each array payload's memory is given back once copied, which
// means a payload must not be read again after that point.
constexpr std::string_view MAGIC = "orvalis-results";
static_assert(MAGIC.size() < 24, "magic must fit a one-byte CBOR text header");

// Every file starts with these bytes: a 3-item CBOR array and the magic text.
std::vector<std::uint8_t> header_prefix() {
  std::string p = "\x83";
  // 0x60 is the head of a text string of length 0, and lengths up to 23 are added to it directly.
  // The 15 characters of the magic give 0x6F, so the whole prefix is 17 bytes.
  p += static_cast<char>(0x60 + MAGIC.size());
  p += MAGIC;
  return {p.begin(), p.end()};
}

[[noreturn]] void corrupt(const std::string& detail) {
  throw ValueError("Results file is truncated or corrupt: " + detail);
}

[[noreturn]] void too_deep(std::size_t max_depth) {
  throw ValueError(fmt::format("Results file is nested too deeply (limit {} levels)", max_depth));
}

[[noreturn]] void too_large(std::uint64_t size, std::size_t max_bytes) {
  throw ValueError(
      fmt::format("Results file is too large: {} bytes (limit {} bytes)", size, max_bytes));
}

std::string errno_text(int err) { return std::generic_category().message(err); }

// --- Encoding ---

// Writes the tagged tree as CBOR, item by item, in the bytes nlohmann-json's to_cbor gives
// for the same tree: shortest heads, floats as half (NaN, ±inf), single when exact, else
// double. Array payloads go out straight from their storage.
class Encoder {
 public:
  // Keeps a reference to the sink, which must outlive the encoder.
  explicit Encoder(const Sink& sink) : sink_(sink) { buffer_.reserve(kBufferBytes); }

  void file(const Record& record) {
    head(kArrayMajor, 3);
    text(MAGIC);
    integer(VERSION);
    record_value(record, 1, Limits{}.max_depth);
    // Hands over whatever is still buffered; without it the tail of the file would never reach the
    // sink.
    flush();
  }

 private:
  static constexpr std::size_t kBufferBytes = std::size_t{1} << 20;
  static constexpr std::uint8_t kUnsignedMajor = 0, kNegativeMajor = 1, kBytesMajor = 2,
                                kTextMajor = 3, kArrayMajor = 4;

  // Gathers small pieces into blocks of up to 1 MiB. A piece of that size or more goes to the sink
  // directly, without a copy. Earlier bytes still come out first: if anything is buffered, adding
  // such a piece exceeds the limit and so flushes the buffer beforehand.
  void put(std::span<const std::uint8_t> bytes) {
    if (buffer_.size() + bytes.size() > kBufferBytes) flush();
    if (bytes.size() >= kBufferBytes) {
      sink_(bytes);
    } else {
      buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    }
  }
  void put_byte(std::uint8_t b) { put({&b, 1}); }
  void flush() {
    if (!buffer_.empty()) sink_(buffer_);
    buffer_.clear();
  }

  void big_endian(std::uint64_t v, int bytes) {
    std::uint8_t out[8];
    // Takes the highest wanted byte first: 0x012C in 2 bytes is shifted by 8 and then by 0, giving
    // 01 2C.
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * (bytes - 1 - i)));
    put({out, static_cast<std::size_t>(bytes)});
  }

  // Writes the major type in the top three bits and the argument in the shortest form that holds
  // it. Up to 23 it sits in the head byte itself; above that the low bits 24 to 27 announce 1, 2,
  // 4 or 8 following bytes. A text of 300 bytes starts 79 01 2C.
  void head(std::uint8_t major, std::uint64_t arg) {
    const auto m = static_cast<std::uint8_t>(major << 5);
    if (arg <= 0x17) {
      put_byte(static_cast<std::uint8_t>(m | arg));
    } else if (arg <= 0xFF) {
      put_byte(m | 24);
      big_endian(arg, 1);
    } else if (arg <= 0xFFFF) {
      put_byte(m | 25);
      big_endian(arg, 2);
    } else if (arg <= 0xFFFFFFFF) {
      put_byte(m | 26);
      big_endian(arg, 4);
    } else {
      put_byte(m | 27);
      big_endian(arg, 8);
    }
  }

  void text(std::string_view s) {
    head(kTextMajor, s.size());
    put({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
  }

  void integer(std::int64_t v) {
    if (v >= 0) {
      head(kUnsignedMajor, static_cast<std::uint64_t>(v));
    } else {
      // CBOR stores a negative v as -1 - v, so -5 becomes 4 and is written as 0x24. The
      // subtraction cannot overflow: the lowest 64-bit value maps to the highest.
      head(kNegativeMajor, static_cast<std::uint64_t>(-1 - v));
    }
  }

  void number(double v) {
    // Every NaN is written as the same half-precision pattern, so its sign and payload bits are
    // lost here, while doubles() keeps them for array elements.
    if (std::isnan(v)) {
      put_byte(0xF9);
      put_byte(0x7E);
      put_byte(0x00);
    } else if (std::isinf(v)) {
      put_byte(0xF9);
      put_byte(v > 0 ? 0x7C : 0xFC);
      // The range test comes before the cast because converting a double outside float's range is
      // undefined. A value goes out as single only if it converts back unchanged: 0.5 takes 5
      // bytes, 0.1 needs the 9 of a double.
      put_byte(0x00);
    } else if (v >= double(std::numeric_limits<float>::lowest()) &&
               v <= double(std::numeric_limits<float>::max()) &&
               double(static_cast<float>(v)) == v) {
      put_byte(0xFA);
      big_endian(std::bit_cast<std::uint32_t>(static_cast<float>(v)), 4);
    } else {
      put_byte(0xFB);
      big_endian(std::bit_cast<std::uint64_t>(v), 8);
    }
  }

  // Opens a tagged value: an array of `items` items, the first being the tag's name. The count
  // includes the name, so the caller must write exactly items - 1 more.
  void tag(std::size_t items, std::string_view name) {
    head(kArrayMajor, items);
    text(name);
  }

  void key(const Key& k) {
    if (const auto* s = std::get_if<std::string>(&k)) {
      text(*s);
    } else {
      integer(std::get<std::int64_t>(k));
    }
  }

  void shape(const Shape& dims) {
    head(kArrayMajor, dims.size());
    for (std::size_t d : dims) head(kUnsignedMajor, d);
  }

  // Elements are stored little-endian, unlike the big-endian numbers in CBOR heads, so on a
  // little-endian machine the storage goes out as it is.
  void doubles(std::span<const double> values) {
    head(kBytesMajor, values.size() * 8);
    if constexpr (std::endian::native == std::endian::little) {
      put({reinterpret_cast<const std::uint8_t*>(values.data()), values.size() * 8});
    } else {
      for (double v : values) {
        const auto bits = std::bit_cast<std::uint64_t>(v);
        for (int b = 0; b < 8; ++b) put_byte(static_cast<std::uint8_t>(bits >> (8 * b)));
      }
    }
  }

  void flags(std::span<const std::uint8_t> values) {
    head(kBytesMajor, values.size());
    std::uint8_t chunk[4096];
    for (std::size_t i = 0; i < values.size(); i += sizeof chunk) {
      const std::size_t n = std::min(sizeof chunk, values.size() - i);
      // Any nonzero flag becomes 1, because the decoder refuses bool payloads holding other bytes.
      // The work goes through a small chunk so that the whole array is not copied.
      for (std::size_t k = 0; k < n; ++k) chunk[k] = values[i + k] ? 1 : 0;
      put({chunk, n});
    }
  }

  // Writes each kind under its own tag, with item counts and names that must match what
  // Decoder::value_item and array_body expect. A new alternative in ValueBase reaches the last
  // branch and stops the build at its static_assert.
  void value(const Value& v, std::size_t depth, std::size_t max_depth) {
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, std::monostate>) {
            tag(1, "none");
          } else if constexpr (std::is_same_v<T, bool>) {
            tag(2, "bool");
            put_byte(x ? 0xF5 : 0xF4);
          } else if constexpr (std::is_same_v<T, std::int64_t>) {
            tag(2, "int");
            integer(x);
          } else if constexpr (std::is_same_v<T, double>) {
            tag(2, "float");
            number(x);
          } else if constexpr (std::is_same_v<T, std::string>) {
            tag(2, "text");
            text(x);
          } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
            tag(2, "texts");
            head(kArrayMajor, x.size());
            for (const auto& s : x) text(s);
          } else if constexpr (std::is_same_v<T, Array>) {
            tag(4, "array");
            text("f8");
            shape(x.shape());
            doubles(x.data());
          } else if constexpr (std::is_same_v<T, BoolArray>) {
            tag(4, "array");
            text("b1");
            shape(x.shape());
            flags(x.data());
          } else {
            static_assert(std::is_same_v<T, Record>);
            record_value(x, depth + 1, max_depth);
          }
        },
        v.base());
  }

  // The depth was checked before the first byte went out (check_depth).
  void record_value(const Record& record, std::size_t depth, std::size_t max_depth) {
    tag(2, "record");
    head(kArrayMajor, record.size());
    // Each entry is a two-item array of key and value rather than a CBOR map pair, which keeps the
    // order explicit and lets text and integer keys mix.
    for (const auto& [k, v] : record) {
      head(kArrayMajor, 2);
      key(k);
      value(v, depth, max_depth);
    }
  }

  const Sink& sink_;
  std::vector<std::uint8_t> buffer_;
};

// Checks that a record nests no deeper than the reader accepts, before anything is written.
void check_depth(const Record& record, std::size_t depth, std::size_t max_depth) {
  if (depth > max_depth) {
    throw ValueError(
        fmt::format("Record is nested too deeply to save (limit {} levels)", max_depth));
  }
  for (const auto& [k, v] : record)
    if (const auto* inner = std::get_if<Record>(&v.base())) check_depth(*inner, depth + 1, max_depth);
}

// --- Reading CBOR ---

// Major types of CBOR items.
enum Major : std::uint8_t {
  kUnsigned = 0,
  kNegative = 1,
  kBytes = 2,
  kText = 3,
  kArray = 4,
  kMap = 5,
  kTag = 6,
  kSimple = 7,
};

// Simple values we accept (the low five bits of a major-7 head).
enum Simple : std::uint8_t {
  kFalse = 20,
  kTrue = 21,
  kNull = 22,
  kHalf = 25,
  kSingle = 26,
  kDouble = 27
};

// One item head: its major type, the low five bits and the argument (an integer, a length, a
// count, or the bits of a float).
struct Item {
  std::uint8_t major = 0;
  std::uint8_t info = 0;
  std::uint64_t arg = 0;
};

[[noreturn]] void end_of_data() { corrupt("unexpected end of data"); }

[[noreturn]] void invalid_at(std::size_t offset) {
  // Offsets are reported counting from 1, so a fault in the first byte reads "byte 1".
  corrupt(fmt::format("invalid data at byte {}", offset + 1));
}

// Splits the 16 bits into sign, 5 exponent bits and 10 mantissa bits. 0x3C00 has exponent 15 and
// mantissa 0, so it gives 1024 × 2^-10 = 1.0. Exponent 0 marks zero and the subnormals, which have
// no implied leading 1024; exponent 31 marks infinity or NaN.
double half_to_double(std::uint64_t bits) {
  const int exponent = static_cast<int>((bits >> 10) & 0x1F);
  const int mantissa = static_cast<int>(bits & 0x3FF);
  double v = 0.0;
  if (exponent == 0) {
    v = std::ldexp(mantissa, -24);
  } else if (exponent == 31) {
    v = mantissa == 0 ? std::numeric_limits<double>::infinity()
                      : std::numeric_limits<double>::quiet_NaN();
  } else {
    v = std::ldexp(mantissa + 1024, exponent - 25);
  }
  return (bits & 0x8000) ? -v : v;
}

// Reads the subset of CBOR the encoder writes: integers, byte and text strings, arrays and
// maps of definite length, false, true, null and floats. Tags, indefinite lengths and other
// simple values are invalid data.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t pos() const { return pos_; }
  // Does no range check, so the position must be one within the data, such as an earlier pos().
  void seek(std::size_t pos) { pos_ = pos; }
  bool at_end() const { return pos_ == bytes_.size(); }

  // Reads one head and leaves the position just after it, at the payload or first child. Longer
  // heads than necessary are accepted, so 18 05 reads as 5 just like 05.
  Item head() {
    if (at_end()) end_of_data();
    const std::size_t start = pos_;
    const std::uint8_t initial = bytes_[pos_++];
    Item item{static_cast<std::uint8_t>(initial >> 5), static_cast<std::uint8_t>(initial & 0x1F),
              0};
    if (item.major == kTag) invalid_at(start);
    if (item.major == kSimple) {
      // False, true and null are complete in their head byte and leave the argument 0; the
      // remaining accepted simple items are floats, whose bits follow as the argument.
      if (item.info >= kFalse && item.info <= kNull) return item;
      if (item.info < kHalf || item.info > kDouble) invalid_at(start);
    }
    if (item.info < 24) {
      item.arg = item.info;
    } else if (item.info <= 27) {
      // The low bits 24, 25, 26 and 27 mean 1, 2, 4 and 8 argument bytes. The head 19 01 2C
      // therefore yields 300.
      const std::size_t n = std::size_t{1} << (item.info - 24);
      if (bytes_.size() - pos_ < n) end_of_data();
      for (std::size_t i = 0; i < n; ++i) item.arg = (item.arg << 8) | bytes_[pos_++];
    } else {
      invalid_at(start);  // reserved, or an indefinite length
    }
    return item;
  }

  // The bytes of a string item whose head was just read.
  std::span<const std::uint8_t> payload(const Item& item) {
    // Compared as a 64-bit length against what is left, before narrowing or adding, so a huge
    // claimed length cannot wrap past the check. The span returned points into the input and
    // copies nothing.
    if (bytes_.size() - pos_ < item.arg) end_of_data();
    const auto out = bytes_.subspan(pos_, static_cast<std::size_t>(item.arg));
    pos_ += out.size();
    return out;
  }

  std::string_view text(const Item& item) {
    const auto p = payload(item);
    return {reinterpret_cast<const char*>(p.data()), p.size()};
  }

  // Skips n items with everything they hold.
  void skip(std::uint64_t n) {
    while (n > 0) {
      --n;
      const Item item = head();
      if (item.major == kBytes || item.major == kText) payload(item);
      if (item.major == kArray) n += item.arg;
      if (item.major == kMap) n += 2 * item.arg;
    }
  }

  std::size_t remaining() const { return bytes_.size() - pos_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// Checks that bytes hold exactly one well-formed item nested no deeper than records of
// max_depth levels can be. Nothing is built, so a container's claimed count costs nothing.
void check_well_formed(std::span<const std::uint8_t> bytes, std::size_t max_depth) {
  // Each record level takes three containers (value, entries, entry), its leaves two more.
  const std::size_t max_containers = 3 * max_depth + 4;
  Reader in(bytes);
  std::vector<std::uint64_t> left{1};  // items still to read at each open level
  while (!left.empty()) {
    if (left.back() == 0) {
      left.pop_back();
      continue;
    }
    --left.back();
    const Item item = in.head();
    if (item.major == kBytes || item.major == kText) {
      in.payload(item);
    } else if (item.major == kArray || item.major == kMap) {
      if (left.size() > max_containers) too_deep(max_depth);
      // Each pair needs at least two bytes, so a larger count cannot be met. Refusing it here also
      // keeps the doubling on the next line from overflowing.
      if (item.major == kMap && item.arg > in.remaining()) end_of_data();  // 2 × arg items
      left.push_back(item.major == kMap ? 2 * item.arg : item.arg);
    }
  }
  // Bytes left over after the single top-level item make the file invalid.
  if (!in.at_end()) invalid_at(in.pos());
}

// --- Decoding the tagged tree ---

// Each value's smallest encoding in a record entry is 8 bytes ([0, ["int", 0]]), so a count
// reserved up to the remaining bytes ÷ 8 is never larger than the data can fill.
constexpr std::size_t kMinEntryBytes = 8;

// Told the bytes of each array payload once they have been copied into the array.
using Consumed = std::function<void(std::span<const std::uint8_t>)>;

// Expects a length that is a multiple of 8, which array_body has established by matching the
// payload to the shape.
std::vector<double> bytes_to_doubles(std::span<const std::uint8_t> bytes) {
  std::vector<double> out(bytes.size() / 8);
  if constexpr (std::endian::native == std::endian::little) {
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
  } else {
    for (std::size_t i = 0; i < out.size(); ++i) {
      std::uint64_t bits = 0;
      for (int b = 0; b < 8; ++b) bits |= std::uint64_t{bytes[i * 8 + b]} << (8 * b);
      out[i] = std::bit_cast<double>(bits);
    }
  }
  return out;
}

class Decoder {
 public:
  // Holds the bytes as a view and the limits by reference, so both must outlive the decoder.
  Decoder(std::span<const std::uint8_t> bytes, const Limits& limits, Consumed consumed = {})
      : in_(bytes), limits_(limits), consumed_(std::move(consumed)) {}

  // The version and the root record after the header prefix of `prefix_size` bytes.
  Record file(std::size_t prefix_size) {
    in_.seek(prefix_size);
    const Item version = in_.head();
    if (version.major != kUnsigned && version.major != kNegative) corrupt("malformed header");
    if (version.major == kNegative || version.arg != static_cast<std::uint64_t>(VERSION)) {
      throw ValueError(fmt::format("Unsupported results file version: {}", integer_text(version)));
    }
    const Item root = in_.head();
    const std::string tag(tag_of(root));
    if (tag != "record") corrupt("expected a record, found '" + tag + "'");
    return record_body(root, 1);
  }

 private:
  [[noreturn]] static void malformed(std::string_view tag) {
    corrupt(fmt::format("malformed '{}' value", tag));
  }

  static std::string integer_text(const Item& item) {
    if (item.major == kUnsigned) return fmt::format("{}", item.arg);
    // -1 - arg, which may lie below the 64-bit range.
    if (item.arg == std::numeric_limits<std::uint64_t>::max()) return "-18446744073709551616";
    return fmt::format("-{}", item.arg + 1);
  }

  // Reads the tag of a value whose head is `node`; the items after the tag follow.
  std::string_view tag_of(const Item& node) {
    if (node.major != kArray || node.arg == 0) corrupt("value without a tag");
    const Item tag = in_.head();
    if (tag.major != kText) corrupt("value without a tag");
    return in_.text(tag);
  }

  static std::int64_t to_int64(const Item& item, const std::string& what) {
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (item.major != kUnsigned && item.major != kNegative) corrupt("malformed " + what);
    // One bound serves both signs: the largest argument allowed, 2^63 - 1, gives the highest
    // 64-bit integer when unsigned and the lowest, -2^63, when negative.
    if (item.arg > max) corrupt(what + " out of range");
    const auto v = static_cast<std::int64_t>(item.arg);
    return item.major == kUnsigned ? v : -1 - v;
  }

  // Caps a claimed count by what the remaining bytes could hold, so the reservation stays in
  // proportion to the input. With 80 bytes left and 8 per item, at most 10 are reserved.
  std::size_t bounded_reserve(std::uint64_t count, std::size_t min_bytes) const {
    return static_cast<std::size_t>(std::min<std::uint64_t>(count, in_.remaining() / min_bytes));
  }

  Record record_body(const Item& node, std::size_t depth) {
    // Checked on entry, before any child is read, which also bounds the recursion between
    // record_body and value_item.
    if (depth > limits_.max_depth) too_deep(limits_.max_depth);
    constexpr std::string_view tag = "record";
    if (node.arg != 2) malformed(tag);
    const Item entries = in_.head();
    if (entries.major != kArray) malformed(tag);
    std::vector<Record::Entry> out;
    out.reserve(bounded_reserve(entries.arg, kMinEntryBytes));
    for (std::uint64_t i = 0; i < entries.arg; ++i) {
      const Item entry = in_.head();
      if (entry.major != kArray || entry.arg != 2) malformed(tag);
      Key key = key_item();
      Value value = value_item(depth);
      out.emplace_back(std::move(key), std::move(value));
    }
    // Duplicates are found only once all entries are read. The KeyError is turned into the
    // ValueError of a corrupt file, so callers do not mistake it for a failed lookup.
    try {
      return Record::from_entries(std::move(out));
    } catch (const KeyError& e) {
      corrupt(std::string("duplicate key ") + e.what());
    }
  }

  Key key_item() {
    const Item item = in_.head();
    if (item.major == kText) return std::string(in_.text(item));
    if (item.major == kUnsigned || item.major == kNegative) return to_int64(item, "integer key");
    corrupt("record key is neither text nor integer");
  }

  Value value_item(std::size_t depth) {
    const Item node = in_.head();
    const std::string tag(tag_of(node));
    // Records, "none" and arrays are handled before the test for two items, since each checks an
    // item count of its own.
    if (tag == "record") return record_body(node, depth + 1);
    if (tag == "none") {
      if (node.arg != 1) malformed(tag);
      return Value{};
    }
    if (tag == "array") return array_body(node);
    if (node.arg != 2) malformed(tag);
    const Item v = in_.head();
    if (tag == "bool") {
      if (v.major != kSimple || (v.info != kFalse && v.info != kTrue)) malformed(tag);
      return v.info == kTrue;
    }
    if (tag == "int") return to_int64(v, "integer");
    if (tag == "float") {
      // Only a lower bound is needed, as Reader::head has already refused simple values above
      // kDouble.
      if (v.major != kSimple || v.info < kHalf) malformed(tag);
      if (v.info == kHalf) return half_to_double(v.arg);
      if (v.info == kSingle) {
        return static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(v.arg)));
      }
      return std::bit_cast<double>(v.arg);
    }
    if (tag == "text") {
      if (v.major != kText) malformed(tag);
      return std::string(in_.text(v));
    }
    if (tag == "texts") {
      if (v.major != kArray) malformed(tag);
      std::vector<std::string> out;
      // Even an empty text takes one byte, hence a minimum of 1 here.
      out.reserve(bounded_reserve(v.arg, 1));
      for (std::uint64_t i = 0; i < v.arg; ++i) {
        const Item s = in_.head();
        if (s.major != kText) malformed(tag);
        out.emplace_back(in_.text(s));
      }
      return out;
    }
    corrupt("unknown value tag '" + tag + "'");
  }

  Value array_body(const Item& node) {
    constexpr std::string_view tag = "array";
    if (node.arg != 4) malformed(tag);
    const Item dtype = in_.head();
    if (dtype.major != kText) malformed(tag);
    const std::string type(in_.text(dtype));
    const Item dims = in_.head();
    if (dims.major != kArray) malformed(tag);
    const std::size_t dims_at = in_.pos();
    // Passes over the dimensions to reach the payload first; they are read from dims_at further
    // down, when the payload's length is known.
    in_.skip(dims.arg);
    const Item payload = in_.head();
    if (payload.major != kBytes) malformed(tag);
    const std::span<const std::uint8_t> bytes = in_.payload(payload);
    const std::size_t end = in_.pos();

    std::size_t element_size = 0;
    if (type == "f8") {
      element_size = 8;
    } else if (type == "b1") {
      element_size = 1;
    } else {
      corrupt("unknown array dtype '" + type + "'");
    }

    in_.seek(dims_at);
    Shape shape;
    shape.reserve(static_cast<std::size_t>(dims.arg));  // each dimension took a byte or more
    std::string shape_text;
    for (std::uint64_t i = 0; i < dims.arg; ++i) {
      const Item d = in_.head();
      if (d.major != kUnsigned) malformed(tag);
      shape.push_back(static_cast<std::size_t>(d.arg));
      shape_text += (shape_text.empty() ? "" : ", ") + fmt::format("{}", d.arg);
    }
    // Reading the dimensions left the position at the payload's head, so it is put back behind the
    // payload, where the next item starts.
    in_.seek(end);
    // shape × element size must equal the payload, computed without overflow.
    std::size_t needed = element_size;
    bool fits = true;
    for (std::size_t d : shape) {
      if (d != 0 && needed > std::numeric_limits<std::size_t>::max() / d) {
        fits = false;
        break;
      }
      needed *= d;
    }
    if (!fits || needed != bytes.size()) {
      corrupt(fmt::format("array of shape [{}] and dtype '{}' does not match its {} payload bytes",
                          shape_text, type, bytes.size()));
    }

    if (element_size == 8) {
      Array out = Array::from_data(std::move(shape), bytes_to_doubles(bytes));
      // Called only after the elements are copied, because the callback may discard the memory
      // behind `bytes`.
      if (consumed_) consumed_(bytes);
      return out;
    }
    if (std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b > 1; })) {
      corrupt("bool array holds a byte other than 0 or 1");
    }
    BoolArray out = BoolArray::from_data(std::move(shape),
                                         std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    if (consumed_) consumed_(bytes);
    return out;
  }

  Reader in_;
  const Limits& limits_;
  Consumed consumed_;
};

// Writes all of bytes to fd; 0, or the errno of the failure.
int write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(w);
  }
  return 0;
}

}  // namespace

void encode_to(const Record& record, const Sink& sink) {
  // Runs before the encoder exists, so a record nested too deeply raises its error without a
  // single byte reaching the sink.
  check_depth(record, 1, Limits{}.max_depth);
  Encoder(sink).file(record);
}

std::vector<std::uint8_t> encode(const Record& record) {
  std::vector<std::uint8_t> out;
  encode_to(record, [&out](std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
  });
  return out;
}

namespace {

Record decode_file(std::span<const std::uint8_t> bytes, const Limits& limits,
                   Consumed consumed) {
  if (bytes.size() > limits.max_bytes) too_large(bytes.size(), limits.max_bytes);
  static const std::vector<std::uint8_t> prefix = header_prefix();
  // Compares only as much as both have, so an input that stops inside the prefix, even an empty
  // one, is reported as truncated rather than as some other kind of file.
  const std::size_t n = std::min(bytes.size(), prefix.size());
  if (!std::equal(bytes.begin(), bytes.begin() + n, prefix.begin())) {
    throw ValueError("Not an Orvalis results file");
  }
  if (bytes.size() <= prefix.size()) corrupt("unexpected end of data");

  // Must precede the decoder, which builds containers and recurses as it reads.
  check_well_formed(bytes, limits.max_depth);
  return Decoder(bytes, limits, std::move(consumed)).file(prefix.size());
}

// Memory of its own for a whole file, handed back to the system page by page as the payloads
// it holds are copied out, so that a file and its record are not held twice.
class FileBuffer {
 public:
  explicit FileBuffer(std::size_t size) : size_(size) {
    // mmap refuses a length of zero, so an empty buffer keeps a null pointer and the destructor
    // skips it.
    if (size_ == 0) return;
    void* p = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<std::uint8_t*>(p);
  }
  ~FileBuffer() {
    if (data_) ::munmap(data_, size_);
  }
  FileBuffer(const FileBuffer&) = delete;
  FileBuffer& operator=(const FileBuffer&) = delete;

  std::uint8_t* data() { return data_; }
  // The caller must keep n within the size mapped.
  std::span<const std::uint8_t> bytes(std::size_t n) const { return {data_, n}; }
  // Gives back the whole pages inside `part`.
  void release(std::span<const std::uint8_t> part) {
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(part.data());
    // Rounds the start up and the end down to page borders, so neighbouring items that share a
    // page with the payload survive. With 4096-byte pages, a part from address 5000 to 15000
    // releases only 8192 to 12288. A part without a whole page releases nothing.
    const std::uintptr_t first = (begin + page - 1) / page * page;
    const std::uintptr_t last = (begin + part.size()) / page * page;
    // The released range stays mapped but reads as zeros afterwards, so nothing in it may be
    // decoded again.
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
  }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_;
};

}  // namespace

Record decode(std::span<const std::uint8_t> bytes, const Limits& limits) {
  // Passes no callback, since the bytes belong to the caller and must stay as they are.
  return decode_file(bytes, limits, {});
}

void write_file(const Record& record, const std::string& path) {
  // Refuses a record nested too deeply before a temporary file is created.
  check_depth(record, 1, Limits{}.max_depth);
  auto fail = [&](int err) {
    throw OSError(fmt::format("Cannot write results file '{}': {}", path, errno_text(err)));
  };
  // A new private file beside the target, renamed over it once complete: whatever is at path
  // (a link, a file open elsewhere) is replaced, never followed or truncated.
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) fail(errno);
  int err = 0;
  try {
    encode_to(record, [&](std::span<const std::uint8_t> bytes) {
      // Keeps the first error and ignores the later blocks, since the sink has no way to stop the
      // encoder.
      if (err == 0) err = write_all(fd, bytes);
    });
  } catch (...) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw;
  }
  // Closing can report a write error that came late, so it is checked before the rename; an
  // earlier error takes precedence.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    fail(err);
  }
}

Record read_file(const std::string& path, const Limits& limits) {
  // Non-blocking, so that opening a named pipe returns at once and is refused below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) {
      throw FileNotFoundError(fmt::format("No such file or directory: '{}'", path));
    }
    if (err == EACCES || err == EPERM) {
      throw PermissionError(fmt::format("Permission denied: '{}'", path));
    }
    throw OSError(fmt::format("Cannot read results file '{}': {}", path, errno_text(err)));
  }
  // Closes the descriptor on every way out, including the exceptions thrown below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    throw OSError(fmt::format("Cannot read results file '{}': {}", path, errno_text(errno)));
  }
  if (!S_ISREG(st.st_mode)) {
    throw OSError(fmt::format("Cannot read results file '{}': not a regular file", path));
  }
  // Clears the non-blocking flag, which was needed only while the file's type was unknown.
  if (::fcntl(fd, F_SETFL, 0) != 0) {
    throw OSError(fmt::format("Cannot read results file '{}': {}", path, errno_text(errno)));
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > limits.max_bytes) too_large(size, limits.max_bytes);

  // Read to the end, but never past the limit even if the file grows meanwhile.
  std::size_t capacity =
      static_cast<std::size_t>(std::min<std::uint64_t>(size, limits.max_bytes) + 1);
  auto buffer = std::make_unique<FileBuffer>(capacity);
  std::size_t done = 0;
  for (;;) {
    if (done == capacity) {
      // A full buffer larger than the limit means that more bytes than allowed were really read.
      // Otherwise the capacity doubles, up to one byte above the limit.
      if (capacity > limits.max_bytes) too_large(capacity, limits.max_bytes);
      const std::size_t grown = std::min(capacity * 2, limits.max_bytes + 1);
      auto bigger = std::make_unique<FileBuffer>(grown);
      std::memcpy(bigger->data(), buffer->data(), done);
      buffer = std::move(bigger);
      capacity = grown;
    }
    const ssize_t r = ::read(fd, buffer->data() + done, capacity - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw OSError(fmt::format("Cannot read results file '{}': {}", path, errno_text(errno)));
    }
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  // Taken after the last replacement of the buffer, so the callback releases pages of the buffer
  // being decoded. The buffer itself is unmapped on return, when the record holds its own copies.
  FileBuffer& file = *buffer;
  return decode_file(file.bytes(done), limits,
                     [&file](std::span<const std::uint8_t> part) { file.release(part); });
}

}  // namespace orv::results_file
