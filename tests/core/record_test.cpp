// Keyed records: order, keys, typed access and errors.
#include "core/record.h"

#include <cmath>

#include "core/error.h"
#include "support/expect_throw_msg.h"

namespace orv {
namespace {

// Drives the ordered map of text or integer keys to typed values: values go in through set or
// from_entries and come back through accessors that check the stored kind. The expectations cover
// entry order, replacement, nesting, equality and the exact text of errors. Keys and order are
// compared together, so a result with the right values in another order fails. The last test
// concerns errors alone: how the context frames active at a throw end up in the printed trace.
TEST(Record, keeps_insertion_order_and_replaces_in_place) {
  Record r;
  r.set("b", 1.0);
  r.set("a", 2);
  // The key's type is spelled out so that it is stored as an integer, which text(3) finds below.
  r.set(std::int64_t{3}, "x");
  r.set("b", 5.0);
  std::vector<Key> expected{Key{"b"}, Key{"a"}, Key{std::int64_t{3}}};
  EXPECT_EQ(r.keys(), expected);
  EXPECT_EQ(r.number("b"), 5.0);
  EXPECT_EQ(r.number("a"), 2.0);
  EXPECT_EQ(r.text(3), "x");
}

TEST(Record, missing_key_and_wrong_kind_raise_named_errors) {
  Record r;
  r.set("F_total", Array({2, 3}, NAN));
  r.set(2, 1.5);
  EXPECT_THROW_MSG(r.at("TSFC"), KeyError, "'TSFC'");
  // Integer keys appear bare in the message and text keys in quotes, so the two spellings can be
  // told apart.
  EXPECT_THROW_MSG(r.number(7), KeyError, "7");
  EXPECT_THROW_MSG(r.text("F_total"), TypeError, "'F_total' is array, not str");
  EXPECT_THROW_MSG(r.number("F_total"), TypeError, "'F_total' is array, not a number");
  // The fallback stands only for a missing key, never for a value of the wrong kind.
  r.set("n", std::int64_t{4});
  r.set("on", true);
  EXPECT_EQ(r.number_or("TSFC", -1.0), -1.0);
  EXPECT_EQ(r.number_or(2, -1.0), 1.5);
  EXPECT_EQ(r.number_or("n", -1.0), 4.0);
  // A bool counts as a number here: true reads as 1.0 instead of raising TypeError.
  EXPECT_EQ(r.number_or("on", -1.0), 1.0);
  EXPECT_THROW_MSG(r.number_or("F_total", -1.0), TypeError, "'F_total' is array, not a number");
  EXPECT_EQ(r.array("F_total").shape(), (Shape{2, 3}));
  EXPECT_TRUE(std::isnan(r.array("F_total")(1, 2)));
}

TEST(Record, nests_and_compares_by_value) {
  Record inner;
  inner.set("A0", 0.5);
  Record outer;
  outer.set("Actual_Areas", inner);
  outer.set("flags", BoolArray({2, 2}, false));
  Record copy = outer;
  EXPECT_EQ(copy, outer);
  EXPECT_EQ(copy.record("Actual_Areas").number("A0"), 0.5);
  // Changing inner after it was stored must not reach outer; the last check would fail if the two
  // shared it.
  inner.set("A0", 0.7);
  copy.set("Actual_Areas", inner);
  EXPECT_FALSE(copy == outer);
}

TEST(Record, integer_and_text_keys_of_same_spelling_are_distinct) {
  Record r;
  r.set("3", 1.0);
  r.set(3, 2.0);
  EXPECT_EQ(r.size(), 2u);
  EXPECT_EQ(r.number("3"), 1.0);
  EXPECT_EQ(r.number(3), 2.0);
  EXPECT_TRUE(r.erase(3));
  EXPECT_FALSE(r.contains(3));
  EXPECT_THROW_MSG(r.at(3), KeyError, "3");
  EXPECT_EQ(r.number("3"), 1.0);
}

TEST(Record, from_entries_keeps_their_order_and_refuses_a_repeated_key) {
  using E = Record::Entry;
  const Record r = Record::from_entries({E{"b", 1.0}, E{std::int64_t{3}, "x"}, E{"3", 2}});
  EXPECT_EQ(r.keys(), (std::vector<Key>{Key{"b"}, Key{std::int64_t{3}}, Key{"3"}}));
  EXPECT_EQ(r.text(3), "x");
  EXPECT_EQ(r.number("3"), 2.0);
  // The third entry repeats the first key, so the message names 'a'.
  EXPECT_THROW_MSG(Record::from_entries({E{"a", 1}, E{"b", 2}, E{"a", 3}}), KeyError, "'a'");
  EXPECT_THROW_MSG(Record::from_entries({E{std::int64_t{-7}, 1}, E{std::int64_t{-7}, 2}}), KeyError,
                   "-7");
}

TEST(Record, erase_keeps_the_order_of_the_rest) {
  Record r;
  for (const char* k : {"a", "b", "c", "d"}) r.set(k, Value{});
  EXPECT_TRUE(r.erase("b"));
  EXPECT_FALSE(r.erase("b"));
  r.set("b", 1);  // appended again, not back in its old slot
  EXPECT_EQ(r.keys(), (std::vector<Key>{Key{"a"}, Key{"c"}, Key{"d"}, Key{"b"}}));
}

TEST(Record, moving_a_grid_in_keeps_its_buffer) {
  Array grid({40, 40, 20}, NAN);
  const double* buffer = grid.data().data();
  Record r;
  r.set("Tt", std::move(grid));
  // With "Tt" this makes the 101 entries counted below.
  for (int i = 0; i < 100; ++i) r.set(i, i);  // the entries reallocate; the grid must move
  EXPECT_EQ(r.array("Tt").data().data(), buffer);

  Record moved = std::move(r);
  EXPECT_EQ(moved.array("Tt").data().data(), buffer);
  EXPECT_EQ(moved.size(), 101u);
}

TEST(Error, trace_lists_frames_and_kind) {
  try {
    // The frame is destroyed while the throw unwinds, before the handler runs, so trace can list
    // it only if the error recorded it earlier.
    ContextFrame f("in run_analysis");
    throw ValueError("bad input");
  } catch (const Error& e) {
    EXPECT_STREQ(e.kind(), "ValueError");
    EXPECT_EQ(trace(e),
              "Traceback (most recent call last):\n  in run_analysis\nValueError: bad input\n");
  }
}

}  // namespace
}  // namespace orv
