// Tests of tick placement and tick-label formatting.
#include "figures/ticks.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orv::figures;

namespace {

// Checks tick positions against expected tables within 1e-9, and label and offset strings exactly.
// The locator tests pass their results through this helper, which compares the counts first, so
// the loop cannot read past the end of a shorter result. A count mismatch leaves only the helper,
// and the calling test goes on with its next case.
void expect_ticks(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size()) << ::testing::PrintToString(got);
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << i;
}

}  // namespace

TEST(Ticks, maxn_locator_places_nice_ticks_and_prunes) {
  struct Row {
    int nbins;
    Prune prune;
    double lo, hi;
    std::vector<double> want;
  };
  // On 0..1 with 3 bins the step is 0.4, so the unpruned ticks run 0.0, 0.4, 0.8, 1.2 and the last
  // lies beyond the range. Lower drops the 0.0 and Upper the 1.2.
  const std::vector<Row> rows = {
      // Three bins with both ends pruned, on 3-D ranges with 5 % margins (x: Mach, y: km).
      {3, Prune::Both, 0.465, 1.235, {0.6, 0.9, 1.2}},
      {3, Prune::Both, -0.6, 12.6, {0.0, 5.0, 10.0}},
      {3, Prune::Both, 0.2, 0.55, {0.3, 0.45}},
      {3, Prune::None, 0.0, 1.0, {0.0, 0.4, 0.8, 1.2}},
      {3, Prune::Lower, 0.0, 1.0, {0.4, 0.8, 1.2}},
      {3, Prune::Upper, 0.0, 1.0, {0.0, 0.4, 0.8}},
      {5, Prune::None, 0.5, 1.2, {0.45, 0.6, 0.75, 0.9, 1.05, 1.2}},
      {4, Prune::None, -1.5, 1.5, {-1.6, -0.8, 0.0, 0.8, 1.6}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.nbins << " bins on " << r.lo << ".." << r.hi);
    expect_ticks(MaxNLocator(r.nbins, r.prune).tick_values(r.lo, r.hi), r.want);
  }
}

TEST(Ticks, automatic_locator_uses_plain_steps_and_the_room_given) {
  const MaxNLocator a = MaxNLocator::automatic();
  // The third argument is the room for ticks. On 36.2..69.8 a room of 6 gives steps of 10, and 9
  // gives steps of 5. The end ticks may lie outside the range.
  expect_ticks(a.tick_values(0.465, 1.235, 9), {0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.1, 1.2, 1.3});
  expect_ticks(a.tick_values(36.2, 69.8, 6), {30, 40, 50, 60, 70});
  expect_ticks(a.tick_values(36.2, 69.8, 9), {35, 40, 45, 50, 55, 60, 65, 70});
  expect_ticks(a.tick_values(0, 100, 3), {0, 50, 100});
  // Far from zero the offset keeps the steps exact.
  expect_ticks(a.tick_values(100000.1, 100000.5, 4),
               {100000.1, 100000.2, 100000.3, 100000.4, 100000.5});
  EXPECT_TRUE(a.tick_values(std::nan(""), 1.0).empty());
}

TEST(Ticks, nonsingular_widens_empty_ranges) {
  // Zero has no size to widen by, so a fixed 0.001 each way is used.
  EXPECT_EQ(nonsingular(0, 0), std::make_pair(-0.001, 0.001));
  // The margin is relative to the value: 5 * 0.05 = 0.25 on either side.
  const auto [lo, hi] = nonsingular(5, 5, 0.05);
  EXPECT_DOUBLE_EQ(lo, 4.75);
  EXPECT_DOUBLE_EQ(hi, 5.25);
  // A NaN end falls back to the same default range; reversed ends are swapped.
  EXPECT_EQ(nonsingular(std::nan(""), 3), std::make_pair(-0.001, 0.001));
  EXPECT_EQ(nonsingular(2, 1), std::make_pair(1.0, 2.0));
}

TEST(Ticks, labels_share_the_fewest_decimals_that_tell_them_apart) {
  struct Row {
    std::vector<double> locs;
    double lo, hi;
    std::vector<std::string> labels;
    std::string offset;
  };
  // An offset text without a sign is a factor (2 with 1e6 is 2000000), one with a plus is added
  // (0.1 with +1e4 is 10000.1). Negative numbers take U+2212, not the ASCII hyphen.
  const std::vector<Row> rows = {
      {{0.5, 0.6, 0.7}, 0.45, 0.75, {"0.5", "0.6", "0.7"}, ""},
      {{0.0, 0.25, 0.5}, 0.0, 0.5, {"0.00", "0.25", "0.50"}, ""},
      {{40, 60, 80, 100}, 30, 105, {"40", "60", "80", "100"}, ""},
      {{0.138, 0.14, 0.142}, 0.137, 0.143, {"0.138", "0.140", "0.142"}, ""},
      {{-1, 0, 1}, -1, 1, {"\u22121", "0", "1"}, ""},
      {{-0.75, 0.0, 0.75}, -1, 1, {"\u22120.75", "0.00", "0.75"}, ""},
      {{1e6, 2e6, 3e6}, 1e6, 3e6, {"1", "2", "3"}, "1e6"},
      {{2e-5, 4e-5}, 1e-5, 5e-5, {"2", "4"}, "1e\u22125"},
      {{10000.1, 10000.2, 10000.3}, 10000.1, 10000.3, {"0.1", "0.2", "0.3"}, "+1e4"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.locs));
    const TickLabels tl = format_ticks(r.locs, r.lo, r.hi);
    EXPECT_EQ(tl.labels, r.labels);
    EXPECT_EQ(tl.offset_text, r.offset);
  }
}

TEST(Ticks, labels_without_offset_show_whole_values) {
  const std::vector<double> locs = {10000.1, 10000.2, 10000.3};
  // The last argument switches the offset off, so the values that shared +1e4 above are written
  // out in full.
  const TickLabels tl = format_ticks(locs, 10000.1, 10000.3, false);
  EXPECT_EQ(tl.labels, (std::vector<std::string>{"10000.1", "10000.2", "10000.3"}));
  EXPECT_EQ(tl.offset_text, "");
}
