// Results file codec: exact round trips and refusal of anything that is not our file.
#include "core/results_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>

#include "allocation_meter.h"
#include "core/error.h"
#include "support/expect_throw_msg.h"

namespace orv {
namespace {

using json = nlohmann::json;
namespace rf = results_file;
// Checks the codec that turns a record into CBOR bytes and back, in memory and on disk. A sample
// record holding the awkward values goes through encode and decode and is compared bit by bit,
// while broken inputs, built with an independent JSON library or read from fixtures, must each
// raise an error with an exact message. The disk tests share a fixture that gives each test its
// own temporary folder. The memory tests take a baseline first, then run the codec and compare the
// peak with the payload or file size.
constexpr double INF = std::numeric_limits<double>::infinity();

// Bit-exact comparison (any NaN equals any NaN for scalars; array payloads byte for byte).
bool same(const Value& a, const Value& b);

// Walks both records in step, so equal content in a different order counts as different. The size
// check comes first because the loop tests only the end of a; without it ib could run past the end
// of b.
bool same_record(const Record& a, const Record& b) {
  if (a.size() != b.size()) return false;
  for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
    if (ia->first != ib->first || !same(ia->second, ib->second)) return false;
  }
  return true;
}

// Compares payload bytes, so 0.0 and -0.0 differ and a NaN matches only the same NaN bits. The
// shapes are compared as well, since {3, 0, 2} and {0} both hold nothing. Empty arrays skip
// memcmp, whose pointers must be valid even for a length of zero.
template <class T>
bool same_array(const NdArray<T>& a, const NdArray<T>& b) {
  return a.shape() == b.shape() && a.size() == b.size() &&
         (a.size() == 0 ||
          std::memcmp(a.data().data(), b.data().data(), a.size() * sizeof(a.data()[0])) == 0);
}

// Dispatches on the kind held by a. Equal indexes are established first, so each std::get on b
// finds the same alternative and cannot throw. Records recurse through same_record, and kinds
// without a special rule fall through to operator==.
bool same(const Value& a, const Value& b) {
  if (a.index() != b.index()) return false;
  if (const auto* x = std::get_if<double>(&a.base())) {
    const double y = std::get<double>(b.base());
    // The bit patterns separate 0.0 from -0.0, which == would treat as equal. NaN needs its own
    // test because it is unequal even to itself.
    return (std::isnan(*x) && std::isnan(y)) ||
           std::bit_cast<std::uint64_t>(*x) == std::bit_cast<std::uint64_t>(y);
  }
  if (const auto* x = std::get_if<Array>(&a.base()))
    return same_array(*x, std::get<Array>(b.base()));
  if (const auto* x = std::get_if<BoolArray>(&a.base())) {
    return same_array(*x, std::get<BoolArray>(b.base()));
  }
  if (const auto* x = std::get_if<Record>(&a.base()))
    return same_record(*x, std::get<Record>(b.base()));
  return a == b;
}

// Builds the shared input of the round-trip, truncation, limit and fixture tests. Its content and
// order must stay as they are: one test expects its encoding to equal the stored
// sample_record_v1.bin byte for byte, so adding, moving or changing an entry breaks that
// comparison.
Record sample_record() {
  Array grid({2, 3, 4}, NAN);
  for (std::size_t i = 0; i < grid.size(); ++i) grid(i) = 0.1 * static_cast<double>(i) - 0.7;
  grid(0, 0, 0) = NAN;
  grid(0, 1, 2) = INF;
  grid(1, 2, 3) = -INF;
  grid(1, 0, 1) = -0.0;
  // The smallest positive double; a codec that flushed subnormals to zero or went through a
  // narrower float would lose it.
  grid(1, 1, 1) = std::numeric_limits<double>::denorm_min();
  BoolArray choked({3, 2}, false);
  choked(0, 1) = true;
  choked(2, 0) = true;

  Record stations;  // integer keys, not in numeric order
  stations.set(std::int64_t{4}, "Compressor exit");
  stations.set(std::int64_t{0}, "Freestream");
  stations.set(std::int64_t{-2}, 1.5);
  Record inner;
  inner.set("deep", Record{});
  Record areas;
  areas.set("A0", 0.5);
  areas.set("nested", inner);

  Record r;
  r.set("z_first", Value{});
  r.set("flag", true);
  r.set("off", false);
  r.set("count", std::int64_t{-42});
  // The two ends of the 64-bit range must survive; one step beyond either end no longer fits the
  // value's type.
  r.set("int_max", std::numeric_limits<std::int64_t>::max());
  r.set("int_min", std::numeric_limits<std::int64_t>::min());
  r.set("nan", NAN);
  r.set("inf", INF);
  r.set("neg_inf", -INF);
  r.set("neg_zero", -0.0);
  r.set("tenth", 0.1);
  r.set("tiny", 1e-310);
  r.set("analyzer_type", "Turbojet with Afterburner");
  // The literal is split after the degree sign because C is a hexadecimal digit: written together,
  // the escape \xB0 would swallow it.
  r.set("unicode",
        "\xC2\xB0"
        "C \xE2\x80\x94 m\xC2\xB2");
  r.set("empty_text", "");
  // The empty string in the middle must keep its place, so that the list still has three items.
  r.set("labels", std::vector<std::string>{"Inlet", "", "Nozzle"});
  r.set("no_labels", std::vector<std::string>{});
  r.set("Alt_vec", Array::vector({0.0, 5000.0, 11000.0}));
  r.set("Ts", grid);
  r.set("choked", choked);
  r.set("empty_1d", Array({0}, 0.0));
  // One zero dimension leaves no elements, yet 3 and 2 must still come back, so the shape cannot
  // be worked out from the payload.
  r.set("empty_3d", Array({3, 0, 2}, 0.0));
  r.set("empty_bools", BoolArray({0, 5}, false));
  // No dimensions at all, as opposed to the arrays above that have a dimension of zero.
  r.set("scalar_array", Array({}, 2.5));
  // This key and the text key "3" after it must stay two entries; writing both as text would make
  // them collide on reading.
  r.set(std::int64_t{3}, "integer three");
  r.set("3", "text three");
  r.set("station_names", stations);
  r.set("Actual_Areas", areas);
  return r;
}

std::vector<std::uint8_t> cbor(const json& j) { return json::to_cbor(j); }

// A file holding one record entry "x" with the given value node.
std::vector<std::uint8_t> file_with(const json& value_node) {
  // The nesting is the file layout: magic text, version, then a root tagged "record" whose payload
  // is a list of key and value pairs. The node is inserted unchecked, so a test can place a
  // malformed value at a spot where the surroundings are valid.
  return cbor(
      json::array({"orvalis-results", 1,
                   json::array({"record", json::array({json::array({"x", value_node})})})}));
}

// Shape and byte count are given separately so that they can disagree. For example, shape {2, 3}
// needs 6 * 8 = 48 bytes, and the test passes 40.
json f8_node(json shape, std::size_t bytes) {
  return json::array(
      {"array", "f8", std::move(shape), json::binary(std::vector<std::uint8_t>(bytes, 0))});
}

// Gives each test an empty folder of its own, removed afterwards with its contents, so file names
// can repeat between tests and leftover files can be counted.
class ResultsFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orv_rf_test_XXXXXX").string();
    // mkdtemp replaces the six X characters in place, which is why it gets the string's own
    // buffer, and dir_ is set only once that has succeeded.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

// The whole record is compared first; the single checks after it do not rely on the helpers above,
// so a mistake in those helpers cannot hide a lost sign, NaN or shape.
TEST(ResultsFile, round_trips_every_kind_bit_exact_and_in_order) {
  const Record r = sample_record();
  const std::vector<std::uint8_t> bytes = rf::encode(r);
  const Record back = rf::decode(bytes);
  EXPECT_TRUE(same_record(r, back));
  EXPECT_EQ(back.keys(), r.keys());
  EXPECT_EQ(back.record("station_names").keys(), r.record("station_names").keys());
  EXPECT_TRUE(std::isnan(back.number("nan")));
  EXPECT_TRUE(std::signbit(back.number("neg_zero")));
  EXPECT_EQ(back.number("neg_inf"), -INF);
  EXPECT_TRUE(std::isnan(back.array("Ts")(0, 0, 0)));
  EXPECT_EQ(back.array("Ts")(0, 1, 2), INF);
  EXPECT_TRUE(std::signbit(back.array("Ts")(1, 0, 1)));
  EXPECT_EQ(back.array("empty_3d").shape(), (Shape{3, 0, 2}));
  EXPECT_EQ(back.bools("choked")(2, 0), 1);
  EXPECT_EQ(back.text(3), "integer three");
  EXPECT_EQ(back.text("3"), "text three");
  // Encoding the decoded record again must give the same bytes, which also shows that no entry
  // changed its order or number width on the way.
  EXPECT_EQ(rf::encode(back), bytes);  // the encoding is deterministic
}

TEST_F(ResultsFileOnDisk, write_file_and_read_file_round_trip) {
  const Record r = sample_record();
  const std::string p = path("results.bin");
  rf::write_file(r, p);
  EXPECT_TRUE(same_record(rf::read_file(p), r));
  Record small;
  small.set("only", 1.0);
  // The second record is much shorter than the first, so bytes left over from the old file would
  // show up as trailing data.
  rf::write_file(small, p);  // replaces, does not append
  EXPECT_TRUE(same_record(rf::read_file(p), small));
}

// Separates two refusals. Data that does not start like a results file is called foreign, while
// data that ends too soon or breaks the format after the magic is called corrupt, with the reason.
// A version other than 1 has its own message.
TEST(ResultsFile, refuses_foreign_data) {
  // The fixed seed gives the same bytes on each run, so the expected message cannot change from
  // one run to the next.
  std::mt19937 rng(1234);
  std::vector<std::uint8_t> random_bytes(4096);
  for (auto& b : random_bytes) b = static_cast<std::uint8_t>(rng());
  const std::string json_text = R"({"analyzer_type": "Turbojet", "F_total": [1.0, 2.0]})";
  const std::vector<std::uint8_t> json_file(json_text.begin(), json_text.end());
  std::vector<std::uint8_t> magic_only =
      cbor(json::array({"orvalis-results", 1, json::array({"record", json::array()})}));
  // Ten bytes are the array header, the text header and the first eight letters of the magic. What
  // is there matches, so the answer is a truncated file and not a foreign one.
  magic_only.resize(10);

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string message;
  };
  const std::string corrupt = "Results file is truncated or corrupt: ";
  // In the overflowing shape, 2^62 * 4 is 2^64, which wraps to 0 in 64 bits and would then agree
  // with the empty payload; the element count must therefore be checked for overflow before it is
  // compared. The shape {0} with 8 bytes covers the opposite mismatch, a payload larger than its
  // shape.
  const std::vector<Case> cases{
      {"random bytes", random_bytes, "Not an Orvalis results file"},
      {"json file", json_file, "Not an Orvalis results file"},
      {"cbor map", cbor(json{{"F_total", 1.0}}), "Not an Orvalis results file"},
      {"other magic", cbor(json::array({"orvalis-resultz", 1, 0})), "Not an Orvalis results file"},
      {"empty", {}, corrupt + "unexpected end of data"},
      {"part of the magic", magic_only, corrupt + "unexpected end of data"},
      {"newer version",
       cbor(json::array({"orvalis-results", 2, json::array({"record", json::array()})})),
       "Unsupported results file version: 2"},
      {"text version",
       cbor(json::array({"orvalis-results", "1", json::array({"record", json::array()})})),
       corrupt + "malformed header"},
      {"root not a record",
       cbor(json::array({"orvalis-results", 1, json::array({"texts", json::array()})})),
       corrupt + "expected a record, found 'texts'"},
      {"two-item header", cbor(json::array({"orvalis-results", 1})), "Not an Orvalis results file"},
      {"cbor tag",
       [] {
         // The array header takes 1 byte, the magic 1 + 15 and the version 1, so the root is byte
         // 19, counted from one as in the message. Here the root is the last byte, which makes
         // back() the one to replace.
         auto b = cbor(json::array({"orvalis-results", 1, 0}));
         b.back() = 0xC1;  // tag 1 (epoch time) in place of the root
         b.push_back(0x00);
         return b;
       }(),
       corrupt + "invalid data at byte 19"},
      {"unknown tag", file_with(json::array({"blob", 1})), corrupt + "unknown value tag 'blob'"},
      {"untagged value", file_with(1.5), corrupt + "value without a tag"},
      {"float holding an integer", file_with(json::array({"float", 1})),
       corrupt + "malformed 'float' value"},
      {"none with payload", file_with(json::array({"none", 0})),
       corrupt + "malformed 'none' value"},
      {"texts with a number", file_with(json::array({"texts", json::array({"a", 2})})),
       corrupt + "malformed 'texts' value"},
      {"int too large", file_with(json::array({"int", std::numeric_limits<std::uint64_t>::max()})),
       corrupt + "integer out of range"},
      {"shape larger than payload", file_with(f8_node({2, 3}, 40)),
       corrupt + "array of shape [2, 3] and dtype 'f8' does not match its 40 payload bytes"},
      {"shape smaller than payload", file_with(f8_node({0}, 8)),
       corrupt + "array of shape [0] and dtype 'f8' does not match its 8 payload bytes"},
      {"shape overflowing", file_with(f8_node({std::uint64_t{1} << 62, 4}, 0)),
       corrupt + "array of shape [4611686018427387904, 4] and dtype 'f8' does not match its 0 "
                 "payload bytes"},
      {"negative dimension", file_with(f8_node({-1}, 0)), corrupt + "malformed 'array' value"},
      {"payload not bytes", file_with(json::array({"array", "f8", {1}, json::array({1.0})})),
       corrupt + "malformed 'array' value"},
      {"unknown dtype", file_with(json::array({"array", "f4", {1}, json::binary({0, 0, 0, 0})})),
       corrupt + "unknown array dtype 'f4'"},
      {"bool byte not 0 or 1", file_with(json::array({"array", "b1", {2}, json::binary({1, 2})})),
       corrupt + "bool array holds a byte other than 0 or 1"},
      {"duplicate key",
       cbor(json::array(
           {"orvalis-results", 1,
            json::array({"record", json::array({json::array({7, json::array({"none"})}),
                                                json::array({7, json::array({"none"})})})})})),
       corrupt + "duplicate key 7"},
      {"float key",
       cbor(json::array(
           {"orvalis-results", 1,
            json::array({"record", json::array({json::array({1.5, json::array({"none"})})})})})),
       corrupt + "record key is neither text nor integer"},
      {"entry not a pair",
       cbor(json::array(
           {"orvalis-results", 1, json::array({"record", json::array({json::array({"x"})})})})),
       corrupt + "malformed 'record' value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW_MSG(rf::decode(c.bytes), ValueError, c.message);
  }
}

// Runs prepared files through read_file, for inputs that the JSON library would not write. A
// claimed item count must be checked against the data that is left before memory is reserved for
// it, or a few bytes could ask for a huge allocation.
TEST(ResultsFile, refuses_malformed_files_with_a_value_error) {
  const std::string corrupt = "Results file is truncated or corrupt: ";
  const std::string end = corrupt + "unexpected end of data";
  struct Case {
    const char* file;
    std::string message;
  };
  // A CBOR negative integer stands for -1 - n with n up to 2^64 - 1, so it reaches down to -2^64,
  // far below the smallest 64-bit integer. The version message prints that extreme in full, which
  // a 64-bit variable could not hold.
  const Case cases[] = {
      // Containers claiming more items than any container could hold (or the file has).
      {"array_count_huge.bin", end},
      {"map_count_huge.bin", end},
      {"entries_count_huge.bin", end},
      {"texts_count_huge.bin", end},
      {"shape_count_huge.bin", end},
      // Integers below the 64-bit range.
      {"int_far_below_range.bin", corrupt + "integer out of range"},
      {"int_just_below_range.bin", corrupt + "integer out of range"},
      {"key_below_range.bin", corrupt + "integer key out of range"},
      {"version_below_range.bin", "Unsupported results file version: -18446744073709551616"},
      // The encoder writes definite lengths only.
      {"indefinite_array.bin", corrupt + "invalid data at byte 19"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_THROW_MSG(rf::read_file(std::string(ORV_TEST_DATA_DIR) + "/results/" + c.file),
                     ValueError, c.message);
  }
}

// Guards against decoding through a large intermediate tree. The three records are made of many
// tiny items, where the overhead per item weighs most against the bytes in the file.
TEST(ResultsFile, decoding_holds_a_small_multiple_of_the_file_size) {
  Record many_keys;
  for (int i = 0; i < 20'000; ++i) many_keys.set(fmt::format("k{}", i), 0.5 * i);
  Record many_records;
  for (int i = 0; i < 5'000; ++i) {
    Record leaf;
    // Each of the 5,000 records holds a single array of one number, so containers outnumber
    // payload.
    leaf.set(std::int64_t{i}, Array::vector({1.0}));
    many_records.set(std::int64_t{i}, std::move(leaf));
  }
  Record many_texts;
  many_texts.set("labels", std::vector<std::string>(50'000, "Station"));
  const std::pair<const char*, const Record*> cases[] = {
      {"many keys", &many_keys}, {"many records", &many_records}, {"many texts", &many_texts}};
  for (const auto& [name, record] : cases) {
    SCOPED_TRACE(name);
    const std::vector<std::uint8_t> bytes = rf::encode(*record);
    test::reset_peak_allocation();
    // Taken after encoding, so the input bytes belong to the baseline. The decoded record is still
    // alive at the peak, so the limit covers the result together with all working memory.
    const std::size_t before = test::allocated_bytes();
    const Record back = rf::decode(bytes);
    const std::size_t held = test::peak_allocated_bytes() - before;
    EXPECT_EQ(back.size(), record->size());
    EXPECT_LE(held, 16 * bytes.size()) << bytes.size() << " bytes of file";
  }
}

TEST(ResultsFile, refuses_every_truncation_and_trailing_data) {
  const std::vector<std::uint8_t> bytes = rf::encode(sample_record());
  // Steps of 7 keep the run short and still cut inside headers, texts and payloads. The first cut,
  // at 0, is the empty input.
  for (std::size_t cut = 0; cut < bytes.size(); cut += 7) {
    SCOPED_TRACE(cut);
    const std::span<const std::uint8_t> part(bytes.data(), cut);
    EXPECT_THROW_MSG(rf::decode(part), ValueError,
                     "Results file is truncated or corrupt: unexpected end of data");
  }
  std::vector<std::uint8_t> longer = bytes;
  longer.push_back(0x00);
  // The extra byte sits just behind the complete root, at position size + 1 when counted from one.
  EXPECT_THROW_MSG(rf::decode(longer), ValueError,
                   "Results file is truncated or corrupt: invalid data at byte " +
                       std::to_string(bytes.size() + 1));
}

// Both limits are inclusive: a file of exactly max_bytes and a record of exactly max_depth levels
// are accepted, and one more is refused.
TEST(ResultsFile, limits_size_and_depth) {
  const std::vector<std::uint8_t> bytes = rf::encode(sample_record());
  const std::size_t n = bytes.size();
  EXPECT_NO_THROW(rf::decode(bytes, {.max_bytes = n}));
  EXPECT_THROW_MSG(rf::decode(bytes, {.max_bytes = n - 1}), ValueError,
                   "Results file is too large: " + std::to_string(n) + " bytes (limit " +
                       std::to_string(n - 1) + " bytes)");

  // The record with the leaf is level 1 and each pass wraps one more around it, so nested(11)
  // makes ten passes and yields 11 records. The inner record is moved, so the depth costs no
  // repeated copying.
  auto nested = [](int levels) {
    Record r;
    r.set("leaf", Array({1}, 1.0));
    for (int i = 1; i < levels; ++i) {
      Record outer;
      outer.set("inner", std::move(r));
      r = std::move(outer);
    }
    return r;
  };
  const auto eleven = rf::encode(nested(11));
  EXPECT_EQ(rf::decode(eleven, {.max_depth = 11}).record("inner").size(), 1u);
  EXPECT_THROW_MSG(rf::decode(eleven, {.max_depth = 10}), ValueError,
                   "Results file is nested too deeply (limit 10 levels)");

  // The writer refuses what the reader would refuse.
  EXPECT_NO_THROW(rf::decode(rf::encode(nested(64))));
  // The refusal comes while saving, when the data still exists, and not later when the file is
  // opened.
  EXPECT_THROW_MSG(rf::encode(nested(65)), ValueError,
                   "Record is nested too deeply to save (limit 64 levels)");

  // A hostile chain of a million nested arrays is refused without exhausting the stack.
  std::vector<std::uint8_t> hostile(bytes.begin(), bytes.begin() + 17);  // header and magic
  hostile.push_back(0x01);
  hostile.insert(hostile.end(), 1'000'000, 0x81);
  // A null closes the innermost array, so the data is complete and depth is the one reason left to
  // refuse it.
  hostile.push_back(0xF6);
  EXPECT_THROW_MSG(rf::decode(hostile), ValueError,
                   "Results file is nested too deeply (limit 64 levels)");
}

// Saving must put a new file under the name instead of opening what is there. One target is a
// symbolic link to another file and the other shares its content with a second name; in both cases
// the content behind the old name must stay untouched.
TEST_F(ResultsFileOnDisk, write_file_makes_a_new_private_file_and_never_writes_through) {
  const Record r = sample_record();
  const std::string p = path("results.bin");
  const std::string victim = path("victim.txt");
  { std::ofstream(victim) << "keep me"; }
  std::filesystem::create_symlink(victim, p);
  const std::string held = path("held.bin");  // a second name of the file first written
  rf::write_file(Record{}, path("first.bin"));
  std::filesystem::create_hard_link(path("first.bin"), held);

  for (const std::string& target : {p, path("first.bin")}) {
    SCOPED_TRACE(target);
    rf::write_file(r, target);
    struct stat st {};
    // lstat looks at the name itself. stat would follow a remaining link to victim.txt and report
    // a regular file even if the link had not been replaced.
    ASSERT_EQ(::lstat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The mask keeps the permission and special bits: the owner may read and write, and nobody
    // else has access.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    std::ifstream in(target, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    const json tree = json::from_cbor(bytes);  // an independent reader
    EXPECT_EQ(tree[0], "orvalis-results");
    // tree[2] is the root pair of tag and entries, so tree[2][1] is the entry list, with one item
    // per key.
    EXPECT_EQ(tree[2][1].size(), r.size());
  }
  std::ifstream kept(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
  EXPECT_TRUE(same_record(rf::read_file(held), Record{}));  // replaced, not truncated in place
  // The four names are results.bin, victim.txt, first.bin and held.bin; a temporary file left by
  // the writer would make a fifth.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 4);  // no leftovers
}

// Opening a pipe for reading normally blocks until someone opens it for writing. The read runs on
// its own thread, so that a blocked call is reported as a failure instead of hanging the whole
// test run.
TEST_F(ResultsFileOnDisk, read_file_refuses_a_named_pipe_without_waiting_for_a_writer) {
  const std::string fifo = path("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto reading = std::async(std::launch::async, [&] {
    EXPECT_THROW_MSG(rf::read_file(fifo), OSError,
                     "Cannot read results file '" + fifo + "': not a regular file");
  });
  if (reading.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
    ADD_FAILURE() << "read_file waits for a writer";
    ::close(::open(fifo.c_str(), O_WRONLY));  // let it go on
  }
  reading.get();
}

TEST_F(ResultsFileOnDisk, read_file_refuses_oversized_file_before_reading_it) {
  const std::string p = path("huge.bin");
  { std::ofstream(p, std::ios::binary) << "x"; }
  // One byte above the limit of 2^30 = 1073741824. The size must be taken from the file's
  // metadata, before any content is loaded.
  std::filesystem::resize_file(p, (std::uintmax_t{1} << 30) + 1);  // sparse: no disk used
  EXPECT_THROW_MSG(rf::read_file(p), ValueError,
                   "Results file is too large: 1073741825 bytes (limit 1073741824 bytes)");

  rf::write_file(sample_record(), p);
  // The same path now holds a valid file, so the refusal comes from the caller's smaller limit
  // alone.
  EXPECT_THROW(rf::read_file(p, {.max_bytes = 100}), ValueError);
}

// Pins the format in both directions against a stored file: old files must stay readable, and
// today's writer must produce the same bytes. A deliberate change of the format would need a new
// version number and a new fixture.
TEST(ResultsFile, a_file_written_before_reads_the_same_and_is_written_the_same) {
  // sample_record_v1.bin was written by the first encoder (a nlohmann-json tree to CBOR).
  const std::string fixture = std::string(ORV_TEST_DATA_DIR) + "/results/sample_record_v1.bin";
  std::ifstream in(fixture, std::ios::binary);
  const std::vector<std::uint8_t> before{std::istreambuf_iterator<char>(in), {}};
  // A missing fixture would read as empty; stopping here makes that the reported cause.
  ASSERT_FALSE(before.empty());
  EXPECT_TRUE(same_record(rf::read_file(fixture), sample_record()));
  EXPECT_EQ(rf::encode(sample_record()), before);
  // And every float width the writer picks, as nlohmann-json picks it.
  for (const double x : {0.0, -0.0, 1.5, 0.1, 3.0e38, 3.5e38, -3.5e38, 1e-45, 1e-310, double(NAN), INF,
                         -INF, 16777217.0, 1.0 / 3.0}) {
    SCOPED_TRACE(x);
    Record r;
    r.set("x", x);
    const json tree =
        json::array({"orvalis-results", 1, json::array({"record", json::array({json::array(
                                                           {"x", json::array({"float", x})})})})});
    // A double is written in a narrower float when nothing is lost. 1.5 fits in 32 bits, 0.1 does
    // not; 3.5e38 lies above the largest 32-bit float, about 3.4e38, while 3.0e38 is within its
    // range but not exact; 16777217 is 2^24 + 1, the first whole number a 32-bit float cannot
    // hold.
    EXPECT_EQ(rf::encode(r), cbor(tree));
  }
}

// A record of `n` grids of `cells` doubles each (about the shape of a results record).
Record grids(std::size_t n, std::size_t cells) {
  Record r;
  for (std::size_t k = 0; k < n; ++k) {
    // cells should be a multiple of 100, since the division drops the remainder: 250,000 gives a
    // shape of {2500, 100}.
    Array a({cells / 100, 100}, 0.0);
    // Adding k makes each grid differ from the others, so grids swapped by the codec would be
    // noticed.
    for (std::size_t i = 0; i < a.size(); ++i) a(i) = 1e-3 * double(i + k);
    r.set(fmt::format("grid_{}", k), std::move(a));
  }
  return r;
}

// Returns the number in kilobytes from a line such as "VmRSS:   1234 kB", or 0 if the field is
// absent. rfind with position 0 matches only at the start of the line, and stoul skips the blanks
// and stops before the unit.
std::size_t status_kb(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoul(line.substr(field.size() + 1));
  }
  return 0;
}

// The payload is 16 * 250,000 * 8 = 32,000,000 bytes, and a sixteenth of it, 2,000,000, is one
// grid. Writing may hold at most that much extra; reading may hold the new record plus the same
// margin.
TEST_F(ResultsFileOnDisk, writing_and_reading_hold_no_second_copy_of_the_record) {
  const Record r = grids(16, 250'000);  // 32 MB of payload
  const std::size_t payload = 16 * 250'000 * sizeof(double);
  const std::string p = path("big.bin");

  test::reset_peak_allocation();
  std::size_t before = test::allocated_bytes();
  rf::write_file(r, p);
  EXPECT_LE(test::peak_allocated_bytes() - before, payload / 16) << "held while writing";
  // encode builds the whole file in memory, so it is called only after the writing peak has been
  // checked.
  EXPECT_EQ(std::filesystem::file_size(p), rf::encode(r).size());

  test::reset_peak_allocation();
  before = test::allocated_bytes();
  const Record back = rf::read_file(p);
  EXPECT_LE(test::peak_allocated_bytes() - before, payload + payload / 16) << "held while reading";
  EXPECT_TRUE(same_record(back, r));
}

// Measures resident memory, which also counts file pages mapped into the process and so sees what
// the allocation meter cannot. The file is written from a temporary record that is gone before the
// baseline is taken.
TEST_F(ResultsFileOnDisk, reading_gives_the_file_memory_back_as_it_goes) {
  const std::string p = path("big.bin");
  const std::size_t payload = 16 * 250'000 * sizeof(double);
  rf::write_file(grids(16, 250'000), p);
  // Peak resident memory, reset through clear_refs (Linux 4.0 and later).
  if (!(std::ofstream("/proc/self/clear_refs") << "5")) GTEST_SKIP() << "no clear_refs";
  const std::size_t rss_kb = status_kb("VmRSS");
  // The write to clear_refs can succeed without lowering the peak. A mark still more than 1 MB
  // above current use would spoil the measurement, so the test is skipped.
  if (status_kb("VmHWM") > rss_kb + 1024) GTEST_SKIP() << "peak not reset";
  const Record back = rf::read_file(p);
  const std::size_t peak = (status_kb("VmHWM") - rss_kb) * 1024;
  EXPECT_EQ(back.size(), 16u);
  // The limit is 32 MB for the record plus 8 MB. Keeping the whole file resident beside the record
  // would come to about 64 MB.
  EXPECT_LE(peak, payload + payload / 4) << "resident at the peak of reading: " << peak;
}

// The same missing path component gives different errors by direction: reading an absent file
// raises FileNotFoundError, while writing into an absent folder raises OSError with the system's
// reason.
TEST_F(ResultsFileOnDisk, file_errors_name_the_path) {
  const std::string missing = path("missing.bin");
  EXPECT_THROW_MSG(rf::read_file(missing), FileNotFoundError,
                   "No such file or directory: '" + missing + "'");
  EXPECT_THROW_MSG(rf::read_file(dir_.string()), OSError,
                   "Cannot read results file '" + dir_.string() + "': not a regular file");
  const std::string no_folder = path("no/such/folder.bin");
  EXPECT_THROW_MSG(rf::write_file(Record{}, no_folder), OSError,
                   "Cannot write results file '" + no_folder + "': No such file or directory");
  EXPECT_THROW_MSG(rf::write_file(Record{}, dir_.string()), OSError,
                   "Cannot write results file '" + dir_.string() + "': Is a directory");
  // A foreign file on disk gets the same refusal as in memory.
  const std::string text = path("notes.txt");
  { std::ofstream(text) << "F_total,TSFC\n1,2\n"; }
  EXPECT_THROW_MSG(rf::read_file(text), ValueError, "Not an Orvalis results file");
}

}  // namespace
}  // namespace orv
