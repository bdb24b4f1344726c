// The layer order on the includes of the whole tree, and the checker on trees made to break it.
#include "layers/include_layers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace orv::layers {
namespace {

namespace fs = std::filesystem;

// Tests the layer checker from its parts up to the real tree. The first tests call parse_order,
// layer_of and folder_includes on literals; then a small tree with known faults is written to disk
// and check_tree's whole report is compared. The last test runs the same check on the project's
// sources, with the order the build passes in. kOrder serves the made-up cases only, and the
// expected layer numbers are indexes into it.
const Order kOrder = {"core",    "platform", "platform/widgets", "figures", "figures/widgets",
                      "windows", "shell"};

TEST(LayerOrder, the_order_reads_as_the_build_gives_it) {
  EXPECT_EQ(parse_order("core,platform,platform/widgets"),
            (Order{"core", "platform", "platform/widgets"}));
  // Empty items, between two commas or after the last one, are dropped and do not take up an
  // index.
  EXPECT_EQ(parse_order("core,,shell,"), (Order{"core", "shell"}));
  EXPECT_TRUE(parse_order("").empty());
}

TEST(LayerOrder, a_path_belongs_to_the_longest_folder_that_holds_it) {
  struct Case {
    const char* path;
    std::optional<std::size_t> layer;
  };
  const std::vector<Case> cases = {
      {"core/log.h", 0},
      {"platform/platform.h", 1},
      {"platform/widgets/dialogs.h", 2},
      {"figures/widgets/figure_window.h", 4},
      {"figures/tools/demo.cpp", 3},
      {"figures_extra/x.h", std::nullopt},  // a folder name is matched whole
      {"shell.h", std::nullopt},
      {"nosuch/x.h", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(layer_of(c.path, kOrder), c.layer);
  }
}

TEST(LayerOrder, only_quoted_includes_that_name_a_folder_are_read) {
  const std::string text =
      "// A file.\n"
      "#include \"core/a.h\"\n"
      "#include <QWidget>\n"
      "#include \"local.h\"\n"
      "  #  include \"shell/b.h\"  // spaced\n"
      "const char* s = \"#include \\\"windows/c.h\\\"\";\n";
  const std::vector<Include> found = folder_includes(text);
  // The include inside the string literal on the last line must not be counted. ASSERT, because
  // found[0] and found[1] are read next.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].line, 2);
  EXPECT_EQ(found[0].header, "core/a.h");
  EXPECT_EQ(found[1].line, 5);
  EXPECT_EQ(found[1].header, "shell/b.h");
}

// A tree of its own in the temporary folder, removed afterwards.
class Tree {
 public:
  // The random number in the folder name keeps test runs going on at the same time out of each
  // other's trees.
  Tree() {
    std::random_device seed;
    root_ = fs::temp_directory_path() / ("orv_layers_" + std::to_string(seed()));
    fs::create_directories(root_);
  }
  ~Tree() { fs::remove_all(root_); }
  // Takes a path relative to the root and creates its parent folders. The stream is a temporary
  // that closes at the end of the statement, so the text is on disk before check_tree reads it.
  void write(const std::string& name, const std::string& text) const {
    fs::create_directories((root_ / name).parent_path());
    std::ofstream(root_ / name) << text;
  }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

TEST(LayerOrder, every_kind_of_bad_include_is_reported_with_its_place) {
  Tree tree;
  tree.write("src/core/a.cpp", "#include \"core/a.h\"\n\n#include \"shell/b.h\"\n");
  tree.write("src/core/a.h", "#pragma once\n");
  tree.write("src/shell/b.h", "#include \"core/a.h\"\n#include \"figures/widgets/w.h\"\n");
  tree.write("src/figures/f.cpp", "#include \"figures/f.h\"\n#include \"figures/widgets/w.h\"\n");
  tree.write("src/figures/widgets/w.cpp", "#include \"figures/f.h\"\n#include \"platform/x.h\"\n");
  tree.write("src/platform/x.cpp", "#include \"platform/widgets/d.h\"\n");
  tree.write("src/ghost/g.cpp", "#include \"core/a.h\"\n");
  tree.write("src/figures/notes.txt", "#include \"shell/b.h\"\n");
  // An app may include the shell, but a header from an unknown folder is still reported.
  tree.write("apps/app/main.cpp", "#include \"shell/b.h\"\n#include \"nosuch/y.h\"\n");

  const Report report = check_tree(tree.root(), kOrder);
  struct Expected {
    const char* file;
    int line;
    const char* header;
    const char* reason;
  };
  // Listed in the order of the report: src before apps, and sorted by path within each.
  const std::vector<Expected> expected = {
      {"src/core/a.cpp", 3, "shell/b.h",
       "includes a header of a higher layer: shell is above core"},
      {"src/figures/f.cpp", 2, "figures/widgets/w.h",
       "includes a header of a higher layer: figures/widgets is above figures"},
      {"src/ghost/g.cpp", 0, "", "is in no library of the layer order"},
      {"src/platform/x.cpp", 1, "platform/widgets/d.h",
       "includes a header of a higher layer: platform/widgets is above platform"},
      {"apps/app/main.cpp", 2, "nosuch/y.h", "names no library of the layer order"},
  };
  ASSERT_EQ(report.violations.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].file);
    const Violation& v = report.violations[i];
    EXPECT_EQ(v.file, expected[i].file);
    EXPECT_EQ(v.line, expected[i].line);
    EXPECT_EQ(v.header, expected[i].header);
    EXPECT_EQ(v.reason, expected[i].reason);
  }
  EXPECT_EQ(report.files, 8u);  // the .txt is not read
  // By file: a.cpp 2, b.h 2, f.cpp 2, w.cpp 2, x.cpp 1 and main.cpp 2. a.h has none, and g.cpp is
  // skipped.
  EXPECT_EQ(report.includes, 11u);
}

TEST(LayerOrder, no_library_of_the_project_includes_a_higher_one) {
  const Order order = parse_order(ORV_LAYER_ORDER);
  // Guards against a cut-off or empty order, and makes front() and back() valid to call.
  ASSERT_GE(order.size(), 10u);
  EXPECT_EQ(order.front(), "core");
  EXPECT_EQ(order.back(), "shell");  // so only apps/ include the shell
  const Report report = check_tree(ORV_SOURCE_DIR, order);
  // A tree that was not found would pass with nothing read.
  EXPECT_GT(report.files, 50u);
  EXPECT_GT(report.includes, 100u);
  for (const Violation& v : report.violations) {
    // Adds one failure per violation and carries on, so a single run lists every include to mend.
    ADD_FAILURE() << v.file << ":" << v.line << ": " << v.header << " " << v.reason;
  }
}

}  // namespace
}  // namespace orv::layers
