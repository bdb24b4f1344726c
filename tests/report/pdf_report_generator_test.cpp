// The performance report per engine type, read back with poppler and qpdf.
#include "report/pdf_report_generator.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "core/allocation_meter.h"
#include "core/error.h"
#include "core/log.h"
#include "core/text.h"
#include "pdf/pdf_readers.h"
#include "solvers/engine_layout.h"
#include "support/environment.h"

namespace orv::pdf_report_generator {
namespace {

using orv::test::pdf_page_count;
using orv::test::pdf_page_size;
using orv::test::pdf_pages;
constexpr double kInf = std::numeric_limits<double>::infinity();

// A small results record of `layout`'s engine: 3 altitudes × 4 Mach numbers, thrust
// 1000 N at the first point, station value = 100 × slot + point index, one unfinished point
// (NaN) and an infinite TSFC where the thrust is zero.
Record small_record(const engine_layout::Layout& layout, std::size_t na = 3, std::size_t nm = 4) {
  const std::size_t ns = layout.num_slots;
  Record r;
  // The second argument is the fill value; the loops below overwrite it with altitudes 1000, 2000,
  // 3000 m and Mach 0.2, 0.4, 0.6, 0.8 for the default size.
  Array alt({na}, 0), mach({nm}, 0);
  for (std::size_t i = 0; i < na; ++i) alt(i) = 1000.0 * i + 1000.0;
  for (std::size_t j = 0; j < nm; ++j) mach(j) = 0.2 * j + 0.2;
  r.set("Mach_vec", mach);
  r.set("Alt_vec", alt);
  // Each cell tells its own position: base + 10 * altitude index + Mach index. Thrust at (1, 1) is
  // 1000 + 10 + 1 = 1011, so a wrong row or column shows up as a wrong number.
  auto grid = [&](double base) {
    Array g({na, nm}, 0);
    for (std::size_t i = 0; i < na; ++i)
      for (std::size_t j = 0; j < nm; ++j) g(i, j) = base + 10.0 * i + j;
    return g;
  };
  Array thrust = grid(1000);
  Array tsfc = grid(0.1);
  // Fixed indices, so na must be at least 3 and nm at least 4.
  thrust(2, 3) = NAN;
  tsfc(2, 3) = NAN;
  thrust(1, 3) = 0.0;
  tsfc(1, 3) = kInf;
  r.set("F_total", thrust);
  r.set("TSFC", tsfc);
  r.set("mf", grid(2));
  // Each engine has its own set of keys. The turbofan splits the airflow into core and bypass, 20
  // + 80 = 100 kg/s at the first point; both turbojets share the last branch with a single total.
  if (layout.engine == engine_layout::Engine::turbofan) {
    r.set("F_core", grid(600));
    r.set("F_bypass", grid(400));
    r.set("ma_core", grid(20));
    r.set("ma_bypass", grid(80));
  } else if (layout.engine == engine_layout::Engine::turboprop) {
    r.set("F_prop", grid(800));
    r.set("F_core", grid(200));
    r.set("P_shaft", grid(1.5e6));
    r.set("PSFC", grid(0.3));
    r.set("ma_core", grid(20));
  } else {
    r.set("ma_total", grid(50));
  }
  // The seven station quantities get identical numbers, so one row of a station table repeats one
  // value. Slot 1 at (1, 1) holds 100 + 4 + 1 + 0.5 = 105.5, and the unfinished point keeps the
  // NaN it was filled with.
  for (const char* key : {"M", "Ts", "Ps", "Tt", "Pt", "Cp", "Gamma"}) {
    Array s({na, nm, ns}, NAN);
    for (std::size_t i = 0; i < na; ++i)
      for (std::size_t j = 0; j < nm; ++j)
        for (std::size_t k = 0; k < ns; ++k)
          if (!(i == 2 && j == 3)) s(i, j, k) = 100.0 * k + 4.0 * i + j + 0.5;
    r.set(key, s);
  }
  r.set("analyzer_type", std::string(layout.type_tag));
  // The design Mach number 0.41 is off the grid on purpose of the lookup: the report has to settle
  // on the nearest point, 0.4.
  Record inputs;
  inputs.set("alt_des", 2000.0);
  inputs.set("mach_des", 0.41);
  inputs.set("target_thrust_des", 12.0);
  inputs.set("eta_comp", 0.9);
  r.set("input_parameters", inputs);
  return r;
}

// Records each progress call in order. The callback holds a pointer to this object, so the object
// must stay in place and outlive it.
struct Progress {
  std::vector<std::pair<double, std::string>> calls;
  ProgressCallback callback() {
    return [this](double v, const std::string& t) { calls.emplace_back(v, t); };
  }
};

// Runs of blanks as one, so that texts compare whatever the reader's column layout.
std::string squeezed(const std::string& s) {
  std::string out;
  // A blank is added only when the last character kept is not one. Testing for empty first
  // protects the call to back(), and line breaks pass through unchanged.
  for (char c : s)
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  return out;
}
// Both sides are squeezed, so the expected texts can be written with wide gaps between columns for
// reading.
bool has(const std::string& text, const std::string& part) {
  return squeezed(text).find(squeezed(part)) != std::string::npos;
}

// The page whose text holds `part`, from 1; 0 when none.
int page_with(const std::vector<std::string>& pages, const std::string& part) {
  // The first match wins, so a text that occurs on several pages yields the earliest.
  for (std::size_t p = 0; p < pages.size(); ++p)
    if (has(pages[p], part)) return static_cast<int>(p) + 1;
  return 0;
}

// The tag must match to the letter: "turbofan" in lower case, an unknown name and an empty tag all
// give empty lists, not an error.
TEST(station_mappings, follow_the_engine_type_tag_exactly) {
  struct Case {
    std::string tag;
    std::vector<std::size_t> indices;
    std::vector<std::string> labels;
  };
  // The indices are slots in display order, which need not rise. The turbofan shows slot 3, the
  // bypass exit, after slot 7, and leaves slot 2 out.
  const std::vector<Case> cases = {
      {"Turbojet",
       {0, 1, 2, 3, 4, 5},
       {"St0_Ambient", "St2_CompInlet", "St3_CombInlet", "St4_TurbInlet", "St5_NozzInlet",
        "St6_NozzExit"}},
      {"Turbojet with Afterburner",
       {0, 1, 2, 3, 4, 5, 6},
       {"St0_Ambient", "St2_CompInlet", "St3_MainCombInlet", "St4_TurbInlet", "St5_AB_Inlet",
        "St6_NozzleInlet", "St7_NozzleExit"}},
      {"Turbofan",
       {0, 1, 4, 5, 6, 7, 3, 8},
       {"St0_Ambient", "St1_FanInlet", "St3_CompInlet", "St4_CompExit", "St5_TurbInlet",
        "St6_TurbExit", "St8_BypassExit", "St9_CoreExit"}},
      {"Turboprop",
       {0, 1, 2, 3, 4, 5},
       {"St0_Ambient", "St1_CompInlet", "St2_CompExit", "St3_TurbInlet", "St4_TurbExit",
        "St5_CoreNozExit"}},
      {"Engine", {}, {}},
      {"turbofan", {}, {}},
      {"", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    StationMappings m = get_station_mappings(c.tag);
    EXPECT_EQ(m.indices, c.indices);
    ASSERT_EQ(m.labels.size(), c.labels.size());
    for (std::size_t i = 0; i < c.indices.size(); ++i) {
      ASSERT_NE(m.label(c.indices[i]), nullptr);
      // label() looks up by slot number, while labels[i] goes by display position; both have to
      // lead to the same text.
      EXPECT_EQ(*m.label(c.indices[i]), c.labels[i]);
      EXPECT_EQ(m.labels[i].second, c.labels[i]);
    }
    // Emptying the returned copy must not affect what the next call returns.
    m.indices.clear();
    EXPECT_EQ(get_station_mappings(c.tag).indices, c.indices);
  }
  // Slot 2 exists in neither list of the turbofan, so the lookup returns null.
  EXPECT_EQ(get_station_mappings("Turbofan").label(2), nullptr);
}

// googletest builds a new fixture for each test, so each one has a temporary folder of its own,
// which is removed with its contents when the fixture ends.
class ReportTest : public testing::Test {
 protected:
  std::string path(const std::string& name) const {
    return dir.filePath(QString::fromStdString(name)).toStdString();
  }
  QTemporaryDir dir;
};

// Writes a whole report for each engine, reads it back as text and compares chapters, numbers,
// page sizes and the sequence of progress calls.
TEST_F(ReportTest, every_engine_type_in_both_unit_systems) {
  // Pages: inputs, design point and station tables (2 or 3), five of figures, Appendix A,
  // one per station.
  struct Case {
    const engine_layout::Layout* layout;
    std::string units;
    // For the turbojet 1 + 2 + 5 + 1 + 6 = 15. The turbofan has eight stations and a third page of
    // tables: 1 + 3 + 5 + 1 + 8 = 18.
    int pages;
    std::vector<std::string> front;     // texts of the design-point page
    std::vector<std::string> appendix;  // texts of Appendix A
    std::string appendix_size;          // orientation of Appendix A
  };
  // A4 in points, upright and turned. The appendix with the turboprop's extra columns is the one
  // expected on the wide page.
  const std::string portrait = "595.28 x 841.89", landscape = "841.89 x 595.28";
  // Design point: 2000 m, Mach 0.41 -> indices (1, 1): thrust 1011 N, TSFC 11.1.
  const std::vector<Case> cases = {
      {&engine_layout::kTurbojet,
       "SI",
       15,
       {"Total Thrust   1011.00   N", "TSFC   11.1000   kg/N.h",
        "Altitude = 2000.0 m, Mach = 0.400"},
       {"Alt (m)   Mach   Thrust (N)   TSFC (kg/N.h)   Fuel Flow (kg/s)   Airflow (kg/s)",
        "1000   0.200   1000.00   0.1000   2.0000   50.000", "2000   0.800   0.00   inf",
        "3000   0.800   nan   nan   25.0000   73.000"},
       portrait},
      {&engine_layout::kTurbojet,
       "Imperial",
       15,
       {"Total Thrust   227.28   lbf", "TSFC   108.8538   lb/lbf·h"},
       {"Alt (ft)   Mach   Thrust (lbf)   TSFC (lb/lbf·h)   Fuel Flow (lb/s)   Airflow (lb/s)",
        "3281   0.200   224.81   0.9807   4.4092   110.231"},
       portrait},
      {&engine_layout::kTurbojetAb,
       "SI",
       17,
       {"Design Point Details: St0_Ambient"},
       {"Airflow (kg/s)"},
       portrait},
      {&engine_layout::kTurbofan,
       "SI",
       18,
       {"Design Point Details: St1_FanInlet"},
       {"Core F (N)   Bypass F (N)   Fuel Flow (kg/s)   Airflow (kg/s)",
        "1000   0.200   1000.00   0.1000   600.00   400.00   2.0000   100.000"},
       portrait},
      {&engine_layout::kTurboprop,
       "SI",
       15,
       {"Shaft Power   1500.01   kW", "PSFC   11.3000   kg/kW.h"},
       {"Prop F (N)   Core F (N)   Shaft Power (kW)   PSFC (kg/kW.h)",
        "1000   0.200   1000.00   0.1000   800.00   200.00   1500.00   0.3000   2.0000   20.000"},
       landscape},
      {&engine_layout::kTurboprop,
       "Imperial",
       15,
       {"Shaft Power   2011.55   hp", "PSFC   18.5771   lb/hp·h"},
       {"Shaft Power (hp)   PSFC (lb/hp·h)",
        "3281   0.200   224.81   0.9807   179.85   44.96   2011.53   0.4932   4.4092   44.092"},
       landscape},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layout->type_tag) + " " + c.units);
    const Record record = small_record(*c.layout);
    const std::string file = path("report.pdf");
    Progress progress;
    // Collects log output during the run, so that a figure failing quietly inside the report is
    // noticed below.
    log::Capture capture;
    generate_full_report(file, record, c.units, progress.callback());
    // With this variable set, a copy of each report is left for viewing. QFile::copy does not
    // overwrite, so an older copy under the same name stays.
    if (qEnvironmentVariableIsSet("ORV_KEEP_REPORTS"))
      QFile::copy(
          QString::fromStdString(file),
          QString("/tmp/report_%1_%2.pdf").arg(c.layout->type_tag.data()).arg(c.units.c_str()));
    EXPECT_EQ(capture.out(), "");  // no figure failed
    std::string check;
    EXPECT_TRUE(orv::test::qpdf_check(file, &check)) << check;
    const auto pages = pdf_pages(file);
    const int count = pdf_page_count(file);
    EXPECT_EQ(count, c.pages);
    // Fatal, because the loop below indexes the texts by page number.
    ASSERT_EQ(static_cast<int>(pages.size()), count);
    for (int p = 0; p < count; ++p) {
      EXPECT_TRUE(has(pages[p], "Orvalis - Performance Report")) << p;
      EXPECT_TRUE(has(pages[p], fmt::format("Page {}/{}", p + 1, count))) << p;
    }
    // Chapters in order, each where it belongs.
    EXPECT_TRUE(has(pages[0], std::string(c.layout->type_tag) + " Performance Report"));
    EXPECT_TRUE(has(pages[0], "Input Parameters"));
    EXPECT_TRUE(has(pages[0], "target_thrust_des   12.0"));
    EXPECT_TRUE(has(pages[0], "eta_comp   0.9"));
    const int design = page_with(pages, "Performance Summary at Design Point");
    const int plots = page_with(pages, "Performance Plots");
    const int appendix_a = page_with(pages, "Appendix A: Full Performance Summary Data");
    EXPECT_EQ(design, 2);
    EXPECT_GT(plots, design);
    EXPECT_GT(appendix_a, plots);
    for (const std::string& t : c.front)
      EXPECT_TRUE(has(pages[design - 1], t)) << t << pages[design - 1];
    for (const std::string& t : c.appendix)
      EXPECT_TRUE(has(pages[appendix_a - 1], t)) << t << pages[appendix_a - 1];
    EXPECT_EQ(pdf_page_size(file, appendix_a), c.appendix_size);
    // At or after the heading's page, as the first figure may share that page.
    for (const char* figure : {"Performance Overview", "Local Mach Number", "Static Temperature",
                               "Static Pressure", "Total Temperature", "Total Pressure"})
      EXPECT_GE(page_with(pages, figure), plots) << figure;
    // One landscape Appendix B page per station, in display order, always SI.
    const StationMappings m = get_station_mappings(std::string(c.layout->type_tag));
    // Starts at Appendix A, so the first station page must follow it directly, and each further
    // station the one before, with no page between.
    int previous = appendix_a;
    for (std::size_t s = 0; s < m.indices.size(); ++s) {
      const std::string label = *m.label(m.indices[s]);
      const int p = page_with(pages, "Appendix B: Full Station Data - " + label);
      EXPECT_EQ(p, previous + 1) << label;
      EXPECT_EQ(pdf_page_size(file, p), landscape);
      // The slot number alone sets the value at the first flight point: slot 4 prints 400.500 in
      // each column.
      const double v = 100.0 * m.indices[s];
      EXPECT_TRUE(
          has(pages[p - 1], fmt::format("1000   0.200   {0:.3f}   {0:.3f}   {0:.3f}", v + 0.5)))
          << pages[p - 1];
      // The station tables print N/A for the unfinished point, where Appendix A prints nan.
      EXPECT_TRUE(has(pages[p - 1], "3000   0.800   N/A   N/A   N/A   N/A   N/A   N/A   N/A"));
      // The station tables take up to three pages from the design point on, depending on the
      // engine, so those three are searched as one text.
      EXPECT_TRUE(has(pages[design - 1] + pages[design] + pages[design + 1],
                      "Design Point Details: " + label));
      previous = p;
    }
    // Nothing may follow the last station page.
    EXPECT_EQ(previous, count);

    // The progress protocol.
    std::vector<std::pair<double, std::string>> expected = {
        {5, "Initializing report..."},
        {10, "Writing input parameters..."},
        {15, "Writing design point summary..."},
        {25, "Generating performance plots..."},
        {30, "Generating plot: Local Mach Number..."},
        {40, "Generating plot: Static Temperature..."},
        {50, "Generating plot: Static Pressure..."},
        {60, "Generating plot: Total Temperature..."},
        {70, "Generating plot: Total Pressure..."},
        {80, "Embedding plots into PDF..."},
        {85, "Writing performance data appendix..."}};
    // The stations share the stretch from 90 up to 98 evenly. With six stations the fourth is at
    // 90 + 8 * 3 / 6 = 94, and the last one stays below the 99 of the final step.
    for (std::size_t s = 0; s < m.indices.size(); ++s)
      expected.emplace_back(90 + 8.0 * s / m.indices.size(),
                            "Writing station data for " + *m.label(m.indices[s]) + "...");
    expected.emplace_back(99, "Finalizing and saving PDF file...");
    expected.emplace_back(100, "Report generation complete.");
    ASSERT_EQ(progress.calls.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_DOUBLE_EQ(progress.calls[i].first, expected[i].first) << i;
      EXPECT_EQ(progress.calls[i].second, expected[i].second) << i;
    }
  }
}

// First a report from a record with neither tag nor inputs, which works with less content, then
// failures at several stages, which must leave an existing file and the temporary folder as they
// were.
TEST_F(ReportTest, a_record_without_tag_or_inputs_and_failures_that_write_nothing) {
  Record record = small_record(engine_layout::kTurbojet);
  Record bare;
  for (const auto& [key, value] : record)
    if (key != Key("analyzer_type") && key != Key("input_parameters")) bare.set(key, value);
  const std::string file = path("bare.pdf");
  Progress progress;
  generate_full_report(file, bare, "imperial", progress.callback());  // lower case: SI
  const auto pages = pdf_pages(file);
  EXPECT_TRUE(has(pages[0], "Engine Performance Report"));
  const int design = page_with(pages, "Performance Summary at Design Point");
  // Without design inputs the report uses the first grid point, (0, 0), instead of searching for a
  // nearest one.
  EXPECT_TRUE(has(pages[design - 1], "Altitude = 1000.0 m, Mach = 0.200"));
  EXPECT_TRUE(has(pages[design - 1], "Total Thrust   1000.00   N"));
  // An unknown engine has no station mapping, so the parts built from it are absent: detail
  // tables, Appendix B and the station figures. The overview needs no stations and stays.
  EXPECT_EQ(page_with(pages, "Design Point Details"), 0);
  EXPECT_EQ(page_with(pages, "Appendix B"), 0);
  EXPECT_EQ(page_with(pages, "Local Mach Number"), 0);
  EXPECT_NE(page_with(pages, "Performance Overview"), 0);
  // The last three calls are 85, 99 and 100, which shows that no station step was announced in
  // between.
  EXPECT_EQ(progress.calls[progress.calls.size() - 3].first, 85);
  EXPECT_EQ(progress.calls[progress.calls.size() - 2].first, 99);

  // Failures: nothing written, the file already there kept, no temporary folder left.
  const std::string kept = path("kept.pdf");
  {
    QFile f(QString::fromStdString(kept));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("previous report");
  }
  Record no_mf = record, empty_sweep = record, bad_design = record;
  // Starts again from an empty record, since the loop adds each key except the fuel flow.
  no_mf = Record();
  for (const auto& [key, value] : record)
    if (key != Key("mf")) no_mf.set(key, value);
  // A sweep without altitudes has no point to report on.
  empty_sweep.set("Alt_vec", Array({0}, 0));
  // A 2 x 2 thrust grid does not fit the 3 x 4 sweep.
  bad_design.set("F_total", Array({2, 2}, 0));
  // A temporary folder of this test's own, so that reports made elsewhere meanwhile do not count.
  const QString own_temp = dir.filePath("tmp");
  ASSERT_TRUE(QDir().mkpath(own_temp));
  // On Unix QDir::tempPath() reads TMPDIR, so both the report and the count below use this folder.
  const test::ScopedEnv tmpdir("TMPDIR", own_temp.toStdString());
  // Counts only folders whose name starts with the report's prefix.
  const auto temp_folders = [] {
    return QDir(QDir::tempPath()).entryList({"orv_report_*"}, QDir::Dirs).size();
  };
  const auto before = temp_folders();
  log::Capture capture;
  for (const Record* r : {&no_mf, &empty_sweep, &bad_design}) {
    EXPECT_THROW(generate_full_report(kept, *r, "SI"), Error);
    // Read again after each failure, so the record that damaged the file can be told from the
    // others.
    QFile f(QString::fromStdString(kept));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(), "previous report");
  }
  EXPECT_EQ(temp_folders(), before);
  // Throws at the last step before saving, when the pages are done but the target is not yet
  // replaced. The caller's own error has to come through with its type.
  const auto callback_fails = [](double v, const std::string&) {
    if (v == 99) throw RuntimeError("stop");
  };
  EXPECT_THROW(generate_full_report(kept, record, "SI", callback_fails), RuntimeError);
  EXPECT_EQ(temp_folders(), before);
}

// Calls the figure step directly and loads the images it wrote, so size and content can be checked
// without going through a PDF.
TEST_F(ReportTest, figures_follow_the_sweep_shape_and_survive_infinite_tsfc) {
  // One altitude, several Mach numbers: lines; an infinite TSFC cell blanks nothing.
  Record record = small_record(engine_layout::kTurbofan);
  struct Case {
    const char* name;
    Record record;
    std::vector<std::string> titles;
  };
  Record single = record;
  // Only the sweep vectors shrink; the data grids remain 3 x 4. One flight point leaves no range
  // for the station figures.
  single.set("Alt_vec", Array({1}, 1000));
  single.set("Mach_vec", Array({1}, 0.2));
  Record broken = record;
  broken.set("Ts", Array({3, 4, 2}, 300));  // too few slots: that figure alone fails
  const std::vector<Case> cases = {
      {"full envelope",
       record,
       {"Performance Overview", "Local Mach Number", "Static Temperature", "Static Pressure",
        "Total Temperature", "Total Pressure"}},
      {"one flight point", single, {"Performance Overview"}},
      {"one station figure fails",
       broken,
       {"Performance Overview", "Local Mach Number", "Static Pressure", "Total Temperature",
        "Total Pressure"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir temp;
    Progress progress;
    log::Capture capture;
    const PlotPaths paths = _generate_plots_for_pdf(c.record, temp.path().toStdString(), false,
                                                    "Turbofan", progress.callback());
    std::vector<std::string> titles;
    for (const auto& [title, p] : paths) {
      titles.push_back(title);
      const QImage image(QString::fromStdString(p));
      ASSERT_FALSE(image.isNull()) << p;
      EXPECT_EQ(image.width(), 1200);
      EXPECT_EQ(image.height(), title == "Performance Overview" ? 500 : 800);
    }
    EXPECT_EQ(titles, c.titles);
    // One call for the overview and one for each of the five station figures, also when a figure
    // is skipped or fails. The progress does not depend on how many images result.
    EXPECT_EQ(progress.calls.size(), 6u);
    // Five titles occur only in the row with the broken temperature array, so the log line must be
    // there for that row and absent for the other two.
    EXPECT_EQ(has(capture.out(), "PDF Plot Gen Error (Static Temperature): "), c.titles.size() == 5)
        << capture.out();
  }
  // The TSFC surface of a grid with an infinite cell is still drawn in colour.
  QTemporaryDir temp;
  // The tag "Engine" has no station mapping, so the overview is the only image.
  const PlotPaths paths =
      _generate_plots_for_pdf(record, temp.path().toStdString(), true, "Engine");
  ASSERT_EQ(paths.size(), 1u);
  const QImage overview(QString::fromStdString(paths[0].second));
  // Counts clearly coloured pixels in the right half, where the TSFC panel is. White, black and
  // grey have nearly equal channels and do not count; a pixel of (200, 100, 50) differs by 100 and
  // does. Axes and text alone would stay far from the limit.
  int coloured = 0;
  for (int y = 0; y < overview.height(); ++y)
    for (int x = overview.width() / 2; x < overview.width(); ++x) {
      const QColor px = overview.pixelColor(x, y);
      if (std::abs(px.red() - px.green()) > 40 || std::abs(px.red() - px.blue()) > 40) ++coloured;
    }
  EXPECT_GT(coloured, 2000);
}

// A page break between a heading and its image would show as a page with more captions than
// images, followed by one with fewer.
TEST_F(ReportTest, a_caption_shares_its_page_with_its_figure) {
  const char* const captions[] = {"Performance Overview", "Local Mach Number", "Static Temperature",
                                  "Static Pressure",      "Total Temperature", "Total Pressure"};
  for (const engine_layout::Layout* layout :
       {&engine_layout::kTurbojet, &engine_layout::kTurbofan}) {
    SCOPED_TRACE(layout->type_tag);
    const std::string file = path("captions.pdf");
    generate_full_report(file, small_record(*layout), "SI");
    const auto pages = pdf_pages(file);
    const auto images = orv::test::pdf_images_per_page(file, static_cast<int>(pages.size()));
    int placed = 0;
    for (std::size_t p = 0; p < pages.size(); ++p) {
      SCOPED_TRACE(p + 1);
      int on_page = 0;
      // has() gives 0 or 1, so the sum is the number of different captions on the page.
      for (const char* caption : captions) on_page += has(pages[p], caption);
      EXPECT_EQ(images[p], on_page);
      placed += on_page;
    }
    // Needed besides the comparison per page, which a report with neither captions nor images
    // would also pass.
    EXPECT_EQ(placed, 6);
  }
}

// The count is worked out from the record alone and must agree with the finished file, since each
// page prints the total next to its own number.
TEST_F(ReportTest, the_page_count_is_known_before_the_report_is_drawn) {
  struct Case {
    const engine_layout::Layout* layout;
    std::size_t na, nm;
    bool tagged;
  };
  // The larger sweeps, 108 and 287 flight points, make the tables run over several pages, where a
  // wrong number of rows per page would show. The untagged one covers a report without station
  // pages.
  const Case cases[] = {
      {&engine_layout::kTurbojet, 3, 4, true},   {&engine_layout::kTurbojetAb, 3, 4, true},
      {&engine_layout::kTurbofan, 3, 4, true},   {&engine_layout::kTurboprop, 3, 4, true},
      {&engine_layout::kTurbojet, 3, 4, false},  {&engine_layout::kTurbojet, 12, 9, true},
      {&engine_layout::kTurboprop, 12, 9, true}, {&engine_layout::kTurbofan, 7, 41, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(
        fmt::format("{} {}x{}{}", c.layout->type_tag, c.na, c.nm, c.tagged ? "" : " untagged"));
    Record record = small_record(*c.layout, c.na, c.nm);
    if (!c.tagged) {
      Record bare;
      for (const auto& [key, value] : record)
        if (key != Key("analyzer_type")) bare.set(key, value);
      record = bare;
    }
    const std::string file = path("count.pdf");
    generate_full_report(file, record, "SI");
    EXPECT_EQ(report_page_count(record), static_cast<std::size_t>(pdf_page_count(file)));
  }
  Record no_sweep = small_record(engine_layout::kTurbojet);
  no_sweep.set("Alt_vec", Array({0}, 0));
  // A sweep without points gives zero, not an error.
  EXPECT_EQ(report_page_count(no_sweep), 0u);
}

// Compares the peak memory of two reports whose appendices differ ninefold in rows, 900 against
// 8100 points. Holding the whole document until the end would make the peak grow with the pages.
TEST_F(ReportTest, memory_stays_bounded_as_the_appendices_grow) {
  // The record is built before the starting level is read, so its own size is not counted; only
  // what the report adds at its highest point is returned. n must be at least 4 for small_record.
  const auto peak = [&](std::size_t n) {
    const Record record = small_record(engine_layout::kTurbojet, n, n);
    orv::test::reset_peak_allocation();
    const std::size_t before = orv::test::allocated_bytes();
    generate_full_report(path("bounded.pdf"), record, "SI");
    return orv::test::peak_allocated_bytes() - before;
  };
  peak(4);                                               // fonts loaded once per process
  // The two calls run from left to right, so the file left behind is the larger report, on which
  // the page check below relies.
  const std::size_t small = peak(30), large = peak(90);  // about 260 and 2300 pages
  EXPECT_GT(pdf_page_count(path("bounded.pdf")), 2000);
  // The larger run may exceed the smaller by at most 4,000,000 bytes, a fixed amount and not a
  // share of the pages.
  EXPECT_LT(large, small + 4'000'000) << small << " then " << large;
}

TEST_F(ReportTest, running_out_of_memory_is_a_clear_error_that_writes_nothing) {
  const std::string kept = path("kept.pdf");
  {
    QFile f(QString::fromStdString(kept));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("previous report");
  }
  // Stands in for a failed allocation: it throws bad_alloc at 85, when the figures exist and the
  // first appendix is about to be written.
  const auto exhausted = [](double v, const std::string&) {
    if (v == 85) throw std::bad_alloc();
  };
  // Written as try and catch because the message is compared too; reaching the line after the call
  // is a failure.
  try {
    generate_full_report(kept, small_record(engine_layout::kTurbofan), "SI", exhausted);
    ADD_FAILURE() << "no error";
  } catch (const RuntimeError& e) {
    // bad_alloc comes out as a RuntimeError that names the size of the sweep, here the default 3 x
    // 4 record.
    EXPECT_STREQ(e.what(), "Not enough memory to write the report of 3 altitudes x 4 Mach numbers");
  }
  QFile f(QString::fromStdString(kept));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll().toStdString(), "previous report");
}

}  // namespace
}  // namespace orv::pdf_report_generator
