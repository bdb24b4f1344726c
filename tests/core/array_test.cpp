// Arrays: shapes whose element count cannot be held are refused, not wrapped.
#include "core/array.h"

#include <cstdint>
#include <limits>

#include "core/error.h"
#include "support/expect_throw_msg.h"

namespace orv {
namespace {

constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();

TEST(NdArray, refuses_shapes_too_large_to_hold) {
  struct Row {
    Shape shape;
    std::string message;
  };
  const Row rows[] = {
      {{std::size_t{1} << 32, std::size_t{1} << 32}, "[4294967296, 4294967296]"},  // wraps to 0
      {{std::size_t{1} << 63, 2, 5}, "[9223372036854775808, 2, 5]"},
      {{kMax, 3}, "[18446744073709551615, 3]"},
      {{kMax / 8 + 1}, "[2305843009213693952]"},  // fits size_t, not a vector of doubles
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.message);
    EXPECT_THROW_MSG(Array(r.shape, 0.0), ValueError,
                     "Array of shape " + r.message + " is too large");
    EXPECT_THROW_MSG(Array::from_data(r.shape, {}), ValueError,
                     "Array of shape " + r.message + " is too large");
  }
  // A zero dimension makes any shape empty.
  EXPECT_EQ(Array({kMax, 0, kMax}, 1.0).size(), 0u);
  EXPECT_EQ(BoolArray::from_data({0, kMax}, {}).shape(), (Shape{0, kMax}));
}

TEST(NdArray, from_data_refuses_a_count_that_does_not_match_with_a_value_error) {
  EXPECT_THROW_MSG(Array::from_data({2, 3}, std::vector<double>(5, 0.0)), ValueError,
                   "Array of shape [2, 3] does not match its 5 values");
  EXPECT_THROW_MSG(BoolArray::from_data({}, {}), ValueError,
                   "Array of shape [] does not match its 0 values");
  const Array a = Array::from_data({2, 1}, {1.5, -2.0});
  EXPECT_EQ(a(1, 0), -2.0);
}

}  // namespace
}  // namespace orv
