// Published 256-entry colour map tables (generated into colormap_data.cpp).
#pragma once

namespace orv::figures::detail {

struct ColormapTable {
  const char* name;
  const float (*rgb)[3];  // 256 entries, r, g, b in 0..1, low to high value
};

extern const ColormapTable k_colormap_tables[];
extern const int k_colormap_table_count;

}  // namespace orv::figures::detail
