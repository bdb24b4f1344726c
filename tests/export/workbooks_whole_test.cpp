// Every workbook the windows save (the four engine workbooks, the mission and the noise
// workbook) is saved whole or refused: with its temporary folder full, or under a file-size
// limit that its parts pass and its zip does not, it is refused with the cause, the earlier
// file stays byte for byte and nothing is left in the target's folder or the temporary one.
#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/cancel.h"
#include "engine_records.h"
#include "export/turbofan_excel_export.h"
#include "export/turbojet_ab_excel_export.h"
#include "export/turbojet_excel_export.h"
#include "export/turboprop_excel_export.h"
#include "export_test_support.h"
#include "mission/mission_analysis_reporting.h"
#include "noise/noise_emissions_reporting.h"
#include "support/environment.h"
#include "support/writer_targets.h"

namespace orv {
namespace {

namespace el = engine_layout;
namespace fs = std::filesystem;

struct Book {
  std::string name;
  test::Save save;
};

using EngineExport = void (*)(const std::string&, const Record&, const ConsoleWriter&,
                              std::stop_token);

// The summary and the first station's sheet: the station sheet is the largest part, and
// several times the zip.
Book engine_book(const std::string& name, const el::Layout& layout, EngineExport write) {
  Record r = test::sample_record(layout, 12, 20);
  for (const char* key : {"Ts", "Ps", "Tt", "Pt", "M", "Cp", "Gamma"}) {
    Array g = r.array(key);
    for (std::size_t n = 0; n < g.size(); ++n)
      if (n % layout.num_slots != layout.stations[0].slot) g(n) = NAN;
    r.set(key, g);
  }
  auto record = std::make_shared<const Record>(std::move(r));
  return {name, [record, write](const std::string& path) { write(path, *record, {}, {}); }};
}

mission_analysis_reporting::ResultsTable mission_table(std::size_t rows) {
  mission_analysis::MissionLog log;
  for (std::size_t r = 0; r < rows; ++r) {
    const double t = 10.0 * double(r);
    log.time.push_back(t);
    log.distance.push_back(0.25 * t);
    log.altitude.push_back(r < rows / 2 ? 20.0 * t : 20.0 * double(rows) * 5.0 - 20.0 * t);
    log.weight.push_back(70000.0 - 0.5 * t);
    log.fuel_remaining.push_back(15000.0 - 0.5 * t);
    log.velocity.push_back(230.0 + 0.01 * t);
    log.thrust_req.push_back(90000.0 - t);
    log.thrust_avail.push_back(120000.0 - 2.0 * t);
    log.fuel_rate.push_back(1.5 + 1e-4 * t);
    log.segment.push_back(r < rows / 2 ? "Climb" : "Descent");
  }
  return mission_analysis_reporting::ResultsTable(std::move(log));
}

Book mission_book() {
  auto table = std::make_shared<const mission_analysis_reporting::ResultsTable>(mission_table(300));
  Record summary;
  summary.set("Total Fuel Burned (kg)", 1497.5);
  summary.set("Total Distance (km)", 747.5);
  return {"Mission", [table, summary](const std::string& path) {
            mission_analysis_reporting::export_to_excel(path, *table, summary,
                                                        {.aborted = true, .reason = "Fuel"}, {});
          }};
}

Book noise_book() {
  constexpr std::size_t na = 13, nm = 15;
  Array alt({na}, 0.0), mach({nm}, 0.0);
  for (std::size_t i = 0; i < na; ++i) alt(i) = 1000.0 * double(i);
  for (std::size_t j = 0; j < nm; ++j) mach(j) = 0.05 * double(j + 1);
  Record results;
  results.set("analyzer_type", "Turbofan");
  results.set("Alt_vec", alt);
  results.set("Mach_vec", mach);
  Record grids;
  for (const auto& m : noise_emissions_reporting::kMetrics) {
    Array g({na, nm}, 0.0);
    for (std::size_t i = 0; i < na; ++i)
      for (std::size_t j = 0; j < nm; ++j) g(i, j) = 90.0 + double(i) / 7.0 + double(j) / 3.0;
    grids.set(std::string(m.key), g);
  }
  return {"Noise", [results, grids](const std::string& path) {
            noise_emissions_reporting::export_to_excel(path, results, grids, {});
          }};
}

std::vector<Book> books() {
  return {
      engine_book("Turbojet", el::kTurbojet, turbojet_excel_export::export_results_to_excel),
      engine_book("Turbojet with Afterburner", el::kTurbojetAb,
                  turbojet_ab_excel_export::export_results_to_excel),
      engine_book("Turbofan", el::kTurbofan, turbofan_excel_export::export_results_to_excel),
      engine_book("Turboprop", el::kTurboprop, turboprop_excel_export::export_results_to_excel),
      mission_book(),
      noise_book(),
  };
}

// The unpacked parts of the workbook at `path`, by name.
std::map<std::string, std::string> parts_of(const std::string& path) {
  std::map<std::string, std::string> parts;
  unzFile zip = unzOpen64(path.c_str());
  if (!zip) {
    ADD_FAILURE() << "not a zip: " << path;
    return parts;
  }
  for (int at = unzGoToFirstFile(zip); at == UNZ_OK; at = unzGoToNextFile(zip)) {
    char name[512];
    unz_file_info64 info{};
    unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
    std::string bytes(info.uncompressed_size, '\0');
    EXPECT_EQ(unzOpenCurrentFile(zip), UNZ_OK) << name;
    const int n = unzReadCurrentFile(zip, bytes.data(), static_cast<unsigned>(bytes.size()));
    EXPECT_EQ(n, static_cast<int>(bytes.size())) << name;
    EXPECT_EQ(unzCloseCurrentFile(zip), UNZ_OK) << name;  // checks the CRC
    parts[name] = bytes;
  }
  unzClose(zip);
  return parts;
}

std::size_t largest_part(const std::map<std::string, std::string>& parts) {
  std::size_t largest = 0;
  for (const auto& [name, bytes] : parts) largest = std::max(largest, bytes.size());
  return largest;
}

// The parts without the save's time stamp.
std::map<std::string, std::string> timeless(std::map<std::string, std::string> parts) {
  parts.erase("docProps/core.xml");
  return parts;
}

struct Folders {
  test::ScratchDir scratch;
  std::string tmp = scratch.path() + "/tmp";
  std::string out = scratch.path() + "/out";
  Folders() {
    fs::create_directory(tmp);
    fs::create_directory(out);
  }
};

const std::string kEarlier = "earlier workbook\n";

// The files in `dir` this process holds open, unlinked ones included.
std::vector<std::string> held_in(const std::string& dir) {
  std::vector<std::string> held;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = fs::read_symlink(e.path(), ec).string();
    if (!ec && target.starts_with(dir + "/")) held.push_back(target);
  }
  return held;
}

// Saves `book` at `path` over an earlier file with TMPDIR at `tmp` (under `limit` bytes when
// given) and expects it refused with `message`, leaving both folders as they were.
void expect_refused(const Book& book, const Folders& f, const std::string& path,
                    std::optional<rlim_t> limit, const std::string& message) {
  std::ofstream(path, std::ios::binary) << kEarlier;
  const std::set<std::string> in_out = test::entries(f.out), in_tmp = test::entries(f.tmp);
  test::SaveFailure failure;
  {
    const test::ScopedEnv env("TMPDIR", f.tmp);
    std::unique_ptr<test::FileSizeLimit> held;
    if (limit) held = std::make_unique<test::FileSizeLimit>(*limit);
    failure = test::failure_of(book.save, path);
  }
  EXPECT_EQ(failure.kind, "OSError");
  EXPECT_EQ(failure.message, message);
  EXPECT_TRUE(test::file_bytes(path) == kEarlier) << "the earlier file changed";
  EXPECT_EQ(test::entries(f.out), in_out);
  EXPECT_EQ(test::entries(f.tmp), in_tmp);
  EXPECT_EQ(held_in(f.tmp), std::vector<std::string>{})
      << "room still held in the temporary folder";
}

TEST(Workbooks, a_full_temporary_folder_refuses_each_workbook_and_keeps_the_earlier_file) {
  for (const Book& book : books()) {
    SCOPED_TRACE(book.name);
    Folders f;
    ASSERT_FALSE(f.scratch.path().empty());
    test::SmallTmpfs tmpfs(f.tmp);
    if (!tmpfs.mounted()) GTEST_SKIP() << "mounting is not permitted";
    tmpfs.fill("filler");
    const std::string path = f.out + "/" + book.name + ".xlsx";
    expect_refused(book, f, path, std::nullopt,
                   "Cannot write '" + path +
                       "': No space left on device in the temporary folder '" + f.tmp + "'");
  }
}

// Limits the zip fits in but a part does not, down to one byte short of the largest part;
// at the largest part's size the workbook is saved, part for part as without a limit.
TEST(Workbooks, a_file_size_limit_below_the_largest_part_refuses_each_workbook) {
  for (const Book& book : books()) {
    SCOPED_TRACE(book.name);
    Folders f;
    ASSERT_FALSE(f.scratch.path().empty());
    const std::string reference = f.scratch.path() + "/reference.xlsx";
    {
      const test::ScopedEnv env("TMPDIR", f.tmp);
      book.save(reference);
    }
    test::read_back(reference);  // openpyxl and our reader agree on every cell
    const auto parts = parts_of(reference);
    const std::size_t zip = fs::file_size(reference), largest = largest_part(parts);
    ASSERT_LT(zip + 2, largest) << "the parts are too small to test";
    const std::string path = f.out + "/" + book.name + ".xlsx";
    for (const std::size_t limit : {zip + 1, (zip + largest) / 2, largest - 1}) {
      SCOPED_TRACE("limit " + std::to_string(limit) + " B, zip " + std::to_string(zip) +
                   " B, largest part " + std::to_string(largest) + " B");
      expect_refused(book, f, path, limit, "Cannot write '" + path + "': File too large");
    }
    SCOPED_TRACE("limit at the largest part");
    test::SaveFailure failure;
    {
      const test::ScopedEnv env("TMPDIR", f.tmp);
      const test::FileSizeLimit limit(largest);
      failure = test::failure_of(book.save, path);
    }
    EXPECT_EQ(failure.kind, "") << failure.message;
    EXPECT_TRUE(timeless(parts_of(path)) == timeless(parts)) << "parts differ";
    EXPECT_EQ(test::entries(f.out), std::set<std::string>{book.name + ".xlsx"});
    EXPECT_TRUE(test::entries(f.tmp).empty());
  }
}

// A workbook given up after a sheet was added gives its sheet's temporary file back at once.
TEST(Workbooks, a_given_up_workbook_holds_no_temporary_file) {
  Folders f;
  ASSERT_FALSE(f.scratch.path().empty());
  const std::string path = f.out + "/Turbojet.xlsx";
  const Record r = test::sample_record(el::kTurbojet, 12, 20);
  std::stop_source stop;
  const ConsoleWriter console = [&](const std::string& text) {
    if (text.starts_with(" Preparing St")) stop.request_stop();
  };
  const test::ScopedEnv env("TMPDIR", f.tmp);
  EXPECT_THROW(turbojet_excel_export::export_results_to_excel(path, r, console, stop.get_token()),
               RunCancelled);
  EXPECT_EQ(held_in(f.tmp), std::vector<std::string>{});
  EXPECT_TRUE(test::entries(f.out).empty());
}

}  // namespace
}  // namespace orv
