// Media lookup in the program folder, and the seam that points it elsewhere.
#include "ui/resources.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

namespace orv::ui {
namespace {

// Sets a base folder for each case and checks both the folder reported and the path built from it,
// including that dot segments are collapsed and that an absolute name replaces the base.
TEST(Resources, paths_are_built_in_the_chosen_folder_or_the_program_folder) {
  const std::string program =
      QDir(QCoreApplication::applicationDirPath()).absolutePath().toStdString();
  struct Case {
    std::string base, relative, expected;
  };
  const std::vector<Case> cases = {
      {"", "hover.wav", program + "/hover.wav"},
      {"/tmp/orv media", "hover.wav", "/tmp/orv media/hover.wav"},
      {"/tmp/orv", "media/../jet_art.gif", "/tmp/orv/jet_art.gif"},
      {"/tmp/orv", "/elsewhere/x.png", "/elsewhere/x.png"},
      {"", "", program},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base + " | " + c.relative);
    set_base_folder(c.base);
    EXPECT_EQ(base_folder(), c.base.empty() ? program : c.base);
    EXPECT_EQ(resource_path(c.relative), c.expected);
  }
  // The base folder outlives this test, so it is set once more for whatever runs next in the
  // process.
  set_base_folder("");
}

}  // namespace
}  // namespace orv::ui
