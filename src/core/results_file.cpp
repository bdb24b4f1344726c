// Results file codec: a tagged CBOR tree with raw little-endian array payloads.
#include "core/results_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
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

std::vector<double> bytes_to_doubles(const std::vector<std::uint8_t>& bytes) {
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

// --- Parsing with a depth limit ---

// Builds the CBOR tree like nlohmann's DOM parser, but stops at a container depth so that
// a hostile file cannot exhaust the stack, and keeps the first parse error.
class BoundedSax {
 public:
  using Dom = nlohmann::detail::json_sax_dom_parser<json>;

  BoundedSax(json& root, std::size_t max_containers) : dom_(root, false), max_(max_containers) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(json::number_float_t v, const json::string_t& s) {
    return dom_.number_float(v, s);
  }
  bool string(json::string_t& v) { return dom_.string(v); }
  bool binary(json::binary_t& v) { return dom_.binary(v); }
  bool start_object(std::size_t n) { return enter() && dom_.start_object(n); }
  bool key(json::string_t& v) { return dom_.key(v); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string&, const Exception&) {
    if (!error_position_) error_position_ = position == 0 ? 1 : position;
    return false;
  }

  bool depth_exceeded() const { return depth_exceeded_; }
  std::size_t error_position() const { return error_position_; }

 private:
  bool enter() {
    if (++depth_ > max_) {
      depth_exceeded_ = true;
      return false;
    }
    return true;
  }

  Dom dom_;
  std::size_t max_;
  std::size_t depth_ = 0;
  bool depth_exceeded_ = false;
  std::size_t error_position_ = 0;
};

// --- Decoding the tagged tree ---

class Decoder {
 public:
  explicit Decoder(const Limits& limits) : limits_(limits) {}

  Record record_node(const json& node, std::size_t depth) {
    if (depth > limits_.max_depth) too_deep(limits_.max_depth);
    const std::string tag = tag_of(node);
    if (tag != "record") corrupt("expected a record, found '" + tag + "'");
    expect_items(node, 2, tag);
    const json& entries = node[1];
    if (!entries.is_array()) malformed(tag);
    Record out;
    for (const json& entry : entries) {
      if (!entry.is_array() || entry.size() != 2) malformed(tag);
      Key key = decode_key(entry[0]);
      if (out.contains(key)) corrupt("duplicate key " + key_repr(key));
      out.set(std::move(key), value_node(entry[1], depth));
    }
    return out;
  }

 private:
  [[noreturn]] static void malformed(const std::string& tag) {
    corrupt("malformed '" + tag + "' value");
  }

  static std::string tag_of(const json& node) {
    if (!node.is_array() || node.empty() || !node[0].is_string()) corrupt("value without a tag");
    return node[0].get<std::string>();
  }

  static void expect_items(const json& node, std::size_t n, const std::string& tag) {
    if (node.size() != n) malformed(tag);
  }

  static std::int64_t to_int64(const json& j, const std::string& what) {
    if (j.is_number_unsigned()) {
      const auto u = j.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        corrupt(what + " out of range");
      }
      return static_cast<std::int64_t>(u);
    }
    if (j.is_number_integer()) return j.get<std::int64_t>();
    corrupt("malformed " + what);
  }

  static Key decode_key(const json& j) {
    if (j.is_string()) return j.get<std::string>();
    if (j.is_number_integer()) return to_int64(j, "integer key");
    corrupt("record key is neither text nor integer");
  }

  Value value_node(const json& node, std::size_t depth) {
    const std::string tag = tag_of(node);
    if (tag == "record") return record_node(node, depth + 1);
    if (tag == "none") {
      expect_items(node, 1, tag);
      return Value{};
    }
    if (tag == "array") return array_node(node);
    expect_items(node, 2, tag);
    const json& v = node[1];
    if (tag == "bool") {
      if (!v.is_boolean()) malformed(tag);
      return v.get<bool>();
    }
    if (tag == "int") return to_int64(v, "integer");
    if (tag == "float") {
      if (!v.is_number_float()) malformed(tag);
      return v.get<double>();
    }
    if (tag == "text") {
      if (!v.is_string()) malformed(tag);
      return v.get<std::string>();
    }
    if (tag == "texts") {
      if (!v.is_array()) malformed(tag);
      std::vector<std::string> out;
      out.reserve(v.size());
      for (const json& s : v) {
        if (!s.is_string()) malformed(tag);
        out.push_back(s.get<std::string>());
      }
      return out;
    }
    corrupt("unknown value tag '" + tag + "'");
  }

  static Value array_node(const json& node) {
    const std::string tag = "array";
    expect_items(node, 4, tag);
    const json& dtype = node[1];
    const json& dims = node[2];
    const json& payload = node[3];
    if (!dtype.is_string() || !dims.is_array() || !payload.is_binary()) malformed(tag);
    const std::string type = dtype.get<std::string>();
    std::size_t element_size = 0;
    if (type == "f8") {
      element_size = 8;
    } else if (type == "b1") {
      element_size = 1;
    } else {
      corrupt("unknown array dtype '" + type + "'");
    }

    Shape shape;
    std::string shape_text;
    for (const json& d : dims) {
      if (!d.is_number_unsigned()) malformed(tag);
      shape.push_back(static_cast<std::size_t>(d.get<std::uint64_t>()));
      shape_text += (shape_text.empty() ? "" : ", ") + fmt::format("{}", shape.back());
    }
    const auto& bytes = payload.get_binary();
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

  const Limits& limits_;
};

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

  // Each record level takes three CBOR containers (value, entries, entry), its leaves two more.
  json tree;
  BoundedSax sax(tree, 3 * limits.max_depth + 4);
  const bool ok =
      json::sax_parse(bytes.begin(), bytes.end(), &sax, json::input_format_t::cbor, true);
  if (sax.depth_exceeded()) too_deep(limits.max_depth);
  if (!ok) {
    if (sax.error_position() > bytes.size()) corrupt("unexpected end of data");
    corrupt(fmt::format("invalid data at byte {}", sax.error_position()));
  }

  if (!tree.is_array() || tree.size() != 3) corrupt("malformed header");
  if (!tree[1].is_number_integer()) corrupt("malformed header");
  if (!tree[1].is_number_unsigned() ||
      tree[1].get<std::uint64_t>() != static_cast<std::uint64_t>(VERSION)) {
    throw ValueError(fmt::format("Unsupported results file version: {}", tree[1].dump()));
  }
  return Decoder(limits).record_node(tree[2], 1);
}

void write_file(const Record& record, const std::string& path) {
  const std::vector<std::uint8_t> bytes = encode(record);
  auto fail = [&](int err) {
    throw OSError(fmt::format("Cannot write results file '{}': {}", path, errno_text(err)));
  };
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      fail(err);
    }
    done += static_cast<std::size_t>(w);
  }
  if (::close(fd) != 0) fail(errno);
}

Record read_file(const std::string& path, const Limits& limits) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
