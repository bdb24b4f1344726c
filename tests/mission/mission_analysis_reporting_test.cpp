// The mission report when its temporary folder is full: the figure image that cannot be
// written is named with the cause, and nothing is left behind.
#include "mission/mission_analysis_reporting.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/error.h"
#include "figures/figure.h"
#include "support/environment.h"
#include "support/writer_targets.h"

namespace orv::mission_analysis_reporting {
namespace {

namespace fs = std::filesystem;

// Runs generate_pdf_report under two conditions that make writing the figure image fail, then
// compares the exception text, the console messages and the contents of two folders. The report
// goes to one folder and the intermediate images to another, so a failed image can be told apart
// from a failed PDF. The small line plot built here is the report's single figure; its label
// "Altitude" at the call becomes the file name Altitude.png in the expected error.
std::shared_ptr<figures::Figure> altitude_figure() {
  auto fig = std::make_shared<figures::Figure>(figures::FigureOptions{.width = 4, .height = 3});
  fig->add_subplot(1, 1, 1).plot(std::vector<double>{0, 1, 2}, std::vector<double>{0, 900, 1500});
  return fig;
}

TEST(MissionReport, a_full_temporary_folder_names_the_figure_image_and_its_cause) {
  struct Case {
    const char* what;
    bool tmpfs;  // else a file-size limit
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"full tmpfs", true, "No space left on device"},
      {"file-size limit", false, "File too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir scratch;
    ASSERT_FALSE(scratch.path().empty());
    const std::string tmp = scratch.path() + "/tmp", out = scratch.path() + "/out";
    fs::create_directory(tmp);
    fs::create_directory(out);
    // Stays null in the file-size case. It is declared after scratch, so it is destroyed before
    // it.
    std::unique_ptr<test::SmallTmpfs> tmpfs;
    if (c.tmpfs) {
      tmpfs = std::make_unique<test::SmallTmpfs>(tmp);
      if (!tmpfs->mounted()) {
        std::cout << "[  NOTE    ] tmpfs case skipped: mounting is not permitted\n";
        continue;
      }
      tmpfs->fill("filler");
    }
    const std::string report = out + "/mission.pdf";
    std::ofstream(report) << "earlier report";
    // Taken after the filler is written, so the filler counts as expected content in the
    // comparison at the end.
    const std::set<std::string> in_tmp = test::entries(tmp);

    std::vector<std::string> console;
    test::SaveFailure failure;
    {
      // The variable and the limit last for this block only, so the checks below run in the normal
      // environment. The limit is declared second and is therefore lifted first.
      test::ScopedEnv env("TMPDIR", tmp);
      std::unique_ptr<test::FileSizeLimit> limit;
      if (!c.tmpfs) limit = std::make_unique<test::FileSizeLimit>(4096);
      failure = test::failure_of(
          [&](const std::string& path) {
            generate_pdf_report(path, Record{}, Record{}, MissionOutcome{}, ResultsTable{},
                                {{"Altitude", altitude_figure()}},
                                [&](const std::string& text) { console.push_back(text); });
          },
          report);
    }
    EXPECT_EQ(failure.kind, "OSError");
    // The part between lead and tail is the folder name's variable ending, which the test leaves
    // open.
    const std::string lead = "Cannot write '" + tmp + "/orv_mission_report_";
    const std::string tail = "/Altitude.png': " + c.cause;
    EXPECT_TRUE(failure.message.starts_with(lead) && failure.message.ends_with(tail))
        << failure.message;
    ASSERT_EQ(console.size(), 2u);
    EXPECT_EQ(console[0], "--- Starting Mission PDF Report Generation ---\n");
    EXPECT_TRUE(console[1].starts_with(
        "--- MISSION PDF EXPORT ERROR ---\nOSError: " + failure.message + "\n"))
        << console[1];
    EXPECT_EQ(test::file_bytes(report), "earlier report");
    EXPECT_EQ(test::entries(out), std::set<std::string>{"mission.pdf"});
    EXPECT_EQ(test::entries(tmp), in_tmp);  // the temporary folder is gone
  }
}

}  // namespace
}  // namespace orv::mission_analysis_reporting
