// Checks the layer order on the includes: a library folder of src/ includes headers of its own
// folder and of folders below it, never above; apps/ may include any of them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::layers {

// Library folders lowest first, as in ORV_MODULES: "core", "platform", "platform/widgets", ...
using Order = std::vector<std::string>;

// Splits "core,platform,platform/widgets" into its folders.
Order parse_order(std::string_view comma_separated);

// Place in `order` of the folder that holds `path` (relative to src/, or an include name):
// the longest folder that is a prefix of it, so "figures/widgets/x.h" is in "figures/widgets",
// not "figures". Nothing when no folder holds it.
std::optional<std::size_t> layer_of(std::string_view path, const Order& order);

struct Include {
  int line = 0;        // 1-based
  std::string header;  // as written between the quotes
};

// The `#include "..."` lines of a source text whose header names a folder ("x/y.h").
std::vector<Include> folder_includes(std::string_view text);

struct Violation {
  std::string file;  // relative to the tree's root: "src/core/a.cpp"
  int line = 0;
  std::string header;
  std::string reason;
};

struct Report {
  std::size_t files = 0;     // sources and headers read
  std::size_t includes = 0;  // folder includes checked
  std::vector<Violation> violations;
};

// Reads every .h and .cpp under root/src and root/apps and checks its folder includes.
Report check_tree(const std::filesystem::path& root, const Order& order);

}  // namespace orv::layers
