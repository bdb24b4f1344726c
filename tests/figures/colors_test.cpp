// Tests of colour specifications, colour maps and normalisation.
#include "figures/colors.h"

#include "support/expect_throw_msg.h"

#include "core/error.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orv::figures;

namespace {

// Each channel is matched within 1e-6, so tables printed to six decimals can serve as expected
// values. Alpha is expected to be opaque unless given.
void expect_rgba(const Rgba& c, double r, double g, double b, double a = 1.0) {
  EXPECT_NEAR(c.r, r, 1e-6);
  EXPECT_NEAR(c.g, g, 1e-6);
  EXPECT_NEAR(c.b, b, 1e-6);
  EXPECT_NEAR(c.a, a, 1e-6);
}

}  // namespace

TEST(Colors, parses_the_colour_forms_plotting_code_uses) {
  struct Row {
    const char* spec;
    double r, g, b, a;
  };
  // "Green" and "g" differ on purpose: 128 / 255 is about 0.50196, the letter gives 0.5, and the
  // gap of 0.002 is far above the tolerance. The capital also shows that names match in either
  // case.
  const std::vector<Row> rows = {
      {"red", 1, 0, 0, 1},
      {"r", 1, 0, 0, 1},
      {"Green", 0, 128 / 255.0, 0, 1},
      {"g", 0, 0.5, 0, 1},
      {"c", 0, 0.75, 0.75, 1},
      {"wheat", 245 / 255.0, 222 / 255.0, 179 / 255.0, 1},
      {"darkorange", 1, 140 / 255.0, 0, 1},
      {"C0", 0x1f / 255.0, 0x77 / 255.0, 0xb4 / 255.0, 1},
      {"C1", 1, 0x7f / 255.0, 0x0e / 255.0, 1},
      {"tab:orange", 1, 0x7f / 255.0, 0x0e / 255.0, 1},
      {"#222222", 0x22 / 255.0, 0x22 / 255.0, 0x22 / 255.0, 1},
      {"#FF000080", 1, 0, 0, 128 / 255.0},
      {"#0f0", 0, 1, 0, 1},
      {"0.8", 0.8, 0.8, 0.8, 1},
      {"none", 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.spec);
    expect_rgba(to_rgba(row.spec), row.r, row.g, row.b, row.a);
  }
  // The second argument sets the alpha of a plain colour, but "none" stays fully transparent
  // whatever alpha is asked for.
  expect_rgba(to_rgba("white", 0.7), 1, 1, 1, 0.7);
  expect_rgba(to_rgba("none", 0.7), 0, 0, 0, 0);
}

TEST(Colors, rejects_unknown_colours) {
  // Near misses: five hexadecimal digits, a grey level above 1, a known prefix with an unknown
  // name, and digits beyond "f".
  for (const char* bad : {"notacolour", "#12345", "1.5", "", "tab:teal", "#gggggg"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(is_color_like(bad));
    EXPECT_THROW_MSG(to_rgba(bad), orv::ValueError,
                     std::string("Invalid RGBA argument: '") + bad + "'");
  }
}

TEST(Colors, named_maps_hold_the_published_tables) {
  for (const char* name :
       {"viridis", "magma", "plasma", "inferno", "cividis", "jet", "hot", "coolwarm"}) {
    SCOPED_TRACE(name);
    const ColormapPtr m = get_cmap(name);
    EXPECT_EQ(m->size(), 256u);
    EXPECT_EQ(m->name(), name);
    const ColormapPtr r = get_cmap(std::string(name) + "_r");
    EXPECT_EQ(r->entry(0), m->entry(255));
  }
  const ColormapPtr v = get_cmap("viridis");
  expect_rgba((*v)(0.0), 0.267004, 0.004874, 0.329415);
  expect_rgba((*v)(1.0), v->entry(255).r, v->entry(255).g, v->entry(255).b);
  expect_rgba(get_cmap("jet")->entry(0), 0, 0, 0.5);
  // Out-of-range values take the end colours; NaN is transparent.
  EXPECT_EQ((*v)(-3.0), v->entry(0));
  EXPECT_EQ((*v)(7.0), v->entry(255));
  // With 256 entries 0.5 lands on 0.5 * 256 = 128. The same product for 1.0 is 256, one past the
  // end, so the top value has to be held at entry 255.
  EXPECT_EQ((*v)(0.5), v->entry(128));
  EXPECT_TRUE((*v)(std::nan("")).transparent());
}

TEST(Colors, unknown_map_name_is_a_value_error) {
  try {
    get_cmap("rainbowish");
    FAIL() << "expected ValueError";
  } catch (const orv::ValueError& e) {
    // rfind from position 0 can match only at the start, so this fixes the message's beginning and
    // leaves the list of names free to grow.
    EXPECT_EQ(std::string(e.what()).rfind(
                  "'rainbowish' is not a valid value for cmap; supported values are ", 0),
              0u);
  }
}

TEST(Colors, two_colour_maps_blend_linearly) {
  const ColormapPtr m = two_colour_map("custom_cmap", "blue", "red");
  EXPECT_EQ(m->name(), "custom_cmap");
  expect_rgba((*m)(0.0), 0, 0, 1);
  expect_rgba((*m)(1.0), 1, 0, 0);
  // Entry i lies at i / 255 of the way, so entry 128 has 128 / 255 of red and the remaining 127 /
  // 255 of blue.
  const Rgba mid = m->entry(128);
  EXPECT_NEAR(mid.r, 128 / 255.0, 1e-9);
  EXPECT_NEAR(mid.b, 127 / 255.0, 1e-9);
  EXPECT_THROW_MSG(two_colour_map("x", "blue", "bleu"), orv::ValueError,
                   "Invalid RGBA argument: 'bleu'");
}

TEST(Colors, normalize_maps_the_range_and_a_flat_range_to_zero) {
  EXPECT_DOUBLE_EQ((Normalize{10, 20})(15), 0.5);
  // Values outside the range are not clamped here: (30 - 10) / 10 = 2. The colour map does the
  // clamping.
  EXPECT_DOUBLE_EQ((Normalize{10, 20})(30), 2.0);
  // A flat range would otherwise divide 0 by 0.
  EXPECT_DOUBLE_EQ((Normalize{5, 5})(5), 0.0);
  EXPECT_TRUE(std::isnan((Normalize{0, 1})(std::nan(""))));
}
