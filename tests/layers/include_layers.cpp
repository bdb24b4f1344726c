// Layer order on the includes of src/ and apps/.
#include "layers/include_layers.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

namespace orv::layers {

namespace fs = std::filesystem;

// Finds includes that point upwards in the layer order. parse_order turns the comma list into
// folders, and a folder's index is its height, so a larger index is a higher layer. check_tree
// walks src and then apps, gets each file's own layer from layer_of, and compares it with the
// layer of each header that folder_includes finds in the text. Violations are collected, not
// thrown, so one run reports them all.
Order parse_order(std::string_view comma_separated) {
  Order order;
  std::string item;
  std::istringstream in{std::string(comma_separated)};
  while (std::getline(in, item, ',')) {
    if (!item.empty()) order.push_back(item);
  }
  return order;
}

std::optional<std::size_t> layer_of(std::string_view path, const Order& order) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < order.size(); ++i) {
    // The slash makes the folder name match whole: "figures/" is no prefix of "figures_extra/x.h".
    const std::string folder = order[i] + "/";
    if (path.substr(0, folder.size()) != folder) continue;
    // For "platform/widgets/d.h" both "platform" and "platform/widgets" match, and the longer one
    // wins wherever it stands in the order.
    if (!best || order[i].size() > order[*best].size()) best = i;
  }
  return best;
}

std::vector<Include> folder_includes(std::string_view text) {
  // Anchored at the line start, so an include inside a string literal further along is passed
  // over. The re delimiter is needed because the pattern itself contains a parenthesis followed by
  // a quote.
  static const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]+/[^"]+)")re");
  std::vector<Include> found;
  std::istringstream in{std::string(text)};
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::smatch m;
    if (std::regex_search(line, m, include_line)) found.push_back({number, m[1].str()});
  }
  return found;
}

namespace {

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool is_source(const fs::path& file) {
  const std::string ext = file.extension().string();
  return ext == ".h" || ext == ".cpp";
}

// Sources and headers under `dir`, sorted so that reports read the same every run.
std::vector<fs::path> sources_under(const fs::path& dir) {
  std::vector<fs::path> files;
  // A missing folder counts as empty, so callers should check report.files to know that something
  // was read.
  if (!fs::is_directory(dir)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file() && is_source(entry.path())) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

Report check_tree(const fs::path& root, const Order& order) {
  Report report;
  for (const char* top : {"src", "apps"}) {
    const bool in_apps = std::string_view(top) == "apps";
    for (const fs::path& file : sources_under(root / top)) {
      ++report.files;
      const std::string name = fs::relative(file, root).generic_string();
      const std::string below_top = fs::relative(file, root / top).generic_string();
      // Files in apps get an index one past the last layer. No header can be above that, so
      // order[*own] below is never read with it.
      const std::optional<std::size_t> own =
          in_apps ? std::optional<std::size_t>(order.size()) : layer_of(below_top, order);
      if (!own) {
        report.violations.push_back({name, 0, "", "is in no library of the layer order"});
        // The includes of such a file are neither checked nor counted.
        continue;
      }
      for (const Include& inc : folder_includes(read_text(file))) {
        ++report.includes;
        const std::optional<std::size_t> theirs = layer_of(inc.header, order);
        if (!theirs) {
          report.violations.push_back(
              {name, inc.line, inc.header, "names no library of the layer order"});
        } else if (*theirs > *own) {
          report.violations.push_back({name, inc.line, inc.header,
                                       "includes a header of a higher layer: " + order[*theirs] +
                                           " is above " + order[*own]});
        }
      }
    }
  }
  return report;
}

}  // namespace orv::layers
