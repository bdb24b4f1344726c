// Results file codec: a tagged CBOR tree with raw little-endian array payloads.
#include "core/results_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>
#include <system_error>

#include "core/error.h"

namespace orv::results_file {

namespace {

using json = nlohmann::json;

constexpr std::string_view MAGIC = "orvalis-results";
static_assert(MAGIC.size() < 24, "magic must fit a one-byte CBOR text header");

// Every file starts with these bytes: a 3-item CBOR array and the magic text.
std::vector<std::uint8_t> header_prefix() {
  std::string p = "\x83";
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

// --- Array payloads ---

std::vector<std::uint8_t> double_bytes(std::span<const double> values) {
  std::vector<std::uint8_t> out(values.size() * 8);
  if constexpr (std::endian::native == std::endian::little) {
    if (!values.empty()) std::memcpy(out.data(), values.data(), out.size());
  } else {
    for (std::size_t i = 0; i < values.size(); ++i) {
      const auto bits = std::bit_cast<std::uint64_t>(values[i]);
      for (int b = 0; b < 8; ++b) out[i * 8 + b] = static_cast<std::uint8_t>(bits >> (8 * b));
    }
  }
  return out;
}

std::vector<double> bytes_to_doubles(std::span<const std::uint8_t> bytes) {
  std::vector<double> out(bytes.size() / 8);
  if constexpr (std::endian::native == std::endian::little) {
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

// --- Encoding ---

json encode_key(const Key& key) {
  if (const auto* s = std::get_if<std::string>(&key)) return *s;
  return std::get<std::int64_t>(key);
}

json encode_shape(const Shape& shape) {
  json dims = json::array();
  for (std::size_t d : shape) dims.push_back(static_cast<std::uint64_t>(d));
  return dims;
}

json encode_record(const Record& record, std::size_t depth, std::size_t max_depth);

json encode_value(const Value& value, std::size_t depth, std::size_t max_depth) {
  return std::visit(
      [&](const auto& v) -> json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return json::array({"none"});
        } else if constexpr (std::is_same_v<T, bool>) {
          return json::array({"bool", v});
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return json::array({"int", v});
        } else if constexpr (std::is_same_v<T, double>) {
          return json::array({"float", v});
        } else if constexpr (std::is_same_v<T, std::string>) {
          return json::array({"text", v});
        } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
          return json::array({"texts", json(v)});
        } else if constexpr (std::is_same_v<T, Array>) {
          return json::array(
              {"array", "f8", encode_shape(v.shape()), json::binary(double_bytes(v.data()))});
        } else if constexpr (std::is_same_v<T, BoolArray>) {
          const auto d = v.data();
          std::vector<std::uint8_t> bytes(d.begin(), d.end());
          for (auto& b : bytes) b = b ? 1 : 0;
          return json::array(
              {"array", "b1", encode_shape(v.shape()), json::binary(std::move(bytes))});
        } else {
          static_assert(std::is_same_v<T, Record>);
          return encode_record(v, depth + 1, max_depth);
        }
      },
      value.base());
}

json encode_record(const Record& record, std::size_t depth, std::size_t max_depth) {
  if (depth > max_depth) {
    throw ValueError(
        fmt::format("Record is nested too deeply to save (limit {} levels)", max_depth));
  }
  json entries = json::array();
  for (const auto& [key, value] : record) {
    entries.push_back(json::array({encode_key(key), encode_value(value, depth, max_depth)}));
  }
  return json::array({"record", std::move(entries)});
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
  corrupt(fmt::format("invalid data at byte {}", offset + 1));
}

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
  void seek(std::size_t pos) { pos_ = pos; }
  bool at_end() const { return pos_ == bytes_.size(); }

  Item head() {
    if (at_end()) end_of_data();
    const std::size_t start = pos_;
    const std::uint8_t initial = bytes_[pos_++];
    Item item{static_cast<std::uint8_t>(initial >> 5), static_cast<std::uint8_t>(initial & 0x1F),
              0};
    if (item.major == kTag) invalid_at(start);
    if (item.major == kSimple) {
      if (item.info >= kFalse && item.info <= kNull) return item;
      if (item.info < kHalf || item.info > kDouble) invalid_at(start);
    }
    if (item.info < 24) {
      item.arg = item.info;
    } else if (item.info <= 27) {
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
      if (item.major == kMap && item.arg > in.remaining()) end_of_data();  // 2 × arg items
      left.push_back(item.major == kMap ? 2 * item.arg : item.arg);
    }
  }
  if (!in.at_end()) invalid_at(in.pos());
}

// --- Decoding the tagged tree ---

// Each value's smallest encoding in a record entry is 8 bytes ([0, ["int", 0]]), so a count
// reserved up to the remaining bytes ÷ 8 is never larger than the data can fill.
constexpr std::size_t kMinEntryBytes = 8;

class Decoder {
 public:
  Decoder(std::span<const std::uint8_t> bytes, const Limits& limits)
      : in_(bytes), limits_(limits) {}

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
    if (item.arg > max) corrupt(what + " out of range");
    const auto v = static_cast<std::int64_t>(item.arg);
    return item.major == kUnsigned ? v : -1 - v;
  }

  std::size_t bounded_reserve(std::uint64_t count, std::size_t min_bytes) const {
    return static_cast<std::size_t>(std::min<std::uint64_t>(count, in_.remaining() / min_bytes));
  }

  Record record_body(const Item& node, std::size_t depth) {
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

    if (element_size == 8) return Array::from_data(std::move(shape), bytes_to_doubles(bytes));
    if (std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b > 1; })) {
      corrupt("bool array holds a byte other than 0 or 1");
    }
    return BoolArray::from_data(std::move(shape),
                                std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  }

  Reader in_;
  const Limits& limits_;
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

std::vector<std::uint8_t> encode(const Record& record) {
  const json tree = json::array({MAGIC, VERSION, encode_record(record, 1, Limits{}.max_depth)});
  return json::to_cbor(tree);
}

Record decode(std::span<const std::uint8_t> bytes, const Limits& limits) {
  if (bytes.size() > limits.max_bytes) too_large(bytes.size(), limits.max_bytes);
  static const std::vector<std::uint8_t> prefix = header_prefix();
  const std::size_t n = std::min(bytes.size(), prefix.size());
  if (!std::equal(bytes.begin(), bytes.begin() + n, prefix.begin())) {
    throw ValueError("Not an Orvalis results file");
  }
  if (bytes.size() <= prefix.size()) corrupt("unexpected end of data");

  check_well_formed(bytes, limits.max_depth);
  return Decoder(bytes, limits).file(prefix.size());
}

void write_file(const Record& record, const std::string& path) {
  const std::vector<std::uint8_t> bytes = encode(record);
  auto fail = [&](int err) {
    throw OSError(fmt::format("Cannot write results file '{}': {}", path, errno_text(err)));
  };
  // A new private file beside the target, renamed over it once complete: whatever is at path
  // (a link, a file open elsewhere) is replaced, never followed or truncated.
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) fail(errno);
  int err = write_all(fd, bytes);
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
  if (::fcntl(fd, F_SETFL, 0) != 0) {
    throw OSError(fmt::format("Cannot read results file '{}': {}", path, errno_text(errno)));
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > limits.max_bytes) too_large(size, limits.max_bytes);

  // Read to the end, but never past the limit even if the file grows meanwhile.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size) + 1);
  std::size_t done = 0;
  for (;;) {
    if (done == bytes.size()) {
      if (bytes.size() > limits.max_bytes) too_large(bytes.size(), limits.max_bytes);
      bytes.resize(std::min(bytes.size() * 2, limits.max_bytes + 1));
    }
    const ssize_t r = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw OSError(fmt::format("Cannot read results file '{}': {}", path, errno_text(errno)));
    }
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  bytes.resize(done);
  return decode(bytes, limits);
}

}  // namespace orv::results_file
