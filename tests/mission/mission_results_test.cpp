// Tests of a mission's end: the results table, the summary, the result figures, and the PDF
// report and workbook of the window's actions, read back by poppler, qpdf and openpyxl.
#include "mission/mission_analysis.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>

#include "../export/export_test_support.h"
#include "../pdf/pdf_readers.h"
#include "figures/figure.h"
#include "windows/window_test_support.h"

namespace orv::mission_analysis {
namespace {

// A small engine: 3 altitudes × 3 Mach numbers (from 0.1), thrust falling with altitude.
RecordPtr small_engine() {
  // Thrust is laid out with one row per altitude and one column per Mach number: at 5000 m and
  // Mach 0.5 it is 58000. The specific fuel consumption is the same at each point, so it brings no
  // variation of its own.
  auto r = std::make_shared<Record>();
  r->set("Alt_vec", Array::vector({0.0, 5000.0, 11000.0}));
  r->set("Mach_vec", Array::vector({0.1, 0.5, 0.9}));
  r->set("F_total",
         Array::from_data({3, 3}, {90000, 85000, 80000, 60000, 58000, 56000, 35000, 34000, 33000}));
  r->set("TSFC", Array({3, 3}, 0.06));
  return r;
}

SegmentPtr seg(const char* type, std::vector<Record::Entry> props) {
  return std::make_shared<MissionSegment>(
      MissionSegment{type, Record::from_entries(std::move(props))});
}

// Takeoff, a climb to 1500 m, 30 km of cruise, a descent to 500 m and a landing.
std::vector<SegmentPtr> short_mission() {
  // Segments are flown in list order, each starting where the last one ended. The sink rate and
  // the braking deceleration are given as negative values.
  return {seg("Takeoff", {{"rotation_speed_ms", 80.0}, {"friction_coeff", 0.02}}),
          seg("Climb", {{"end_altitude_m", 1500.0}, {"mach", 0.4}, {"climb_rate_ms", 15.0}}),
          seg("Cruise", {{"mach", 0.45},
                         {"cruise_mode", "distance"},
                         {"distance_km", 30.0},
                         {"fuel_burn_kg", 10000.0}}),
          seg("Descend", {{"end_altitude_m", 500.0}, {"mach", 0.35}, {"descent_rate_ms", -10.0}}),
          seg("Landing", {{"braking_decel_ms2", -2.5}, {"friction_coeff", 0.04}})};
}

// Gives each test a fresh window with the small engine and the short mission, recorded dialogs, a
// folder for output files and a separate one for temporary files.
class MissionResults : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary folder is redirected before the window exists, so whatever a report leaves
    // behind lands in a folder of its own. Exported files go to the other folder and are not taken
    // for leftovers.
    old_tmpdir_ = qgetenv("TMPDIR");
    qputenv("TMPDIR", tmp_.path().toLocal8Bit());
    window_ = new MissionAnalysisApp(master_.get(), small_engine());
    // No waiting between the simulation's steps, so a flight takes only its computing time.
    window_->set_step_interval(0);
    window_->mission_segments() = short_mission();
  }
  // Puts the old value back, because the folder named now is deleted along with the fixture and
  // later tests run in the same process.
  void TearDown() override { qputenv("TMPDIR", old_tmpdir_); }
  // Writes the text into the field of that key as a user would type it. A key without a field
  // changes nothing, so a misspelt one leaves the default in place.
  void set_input(const char* key, const char* text) {
    for (const auto& [k, field] : window_->inputs()) {
      if (k == key) field->setText(text);
    }
  }
  // Starts the mission with its button and waits up to a minute for it to end. A timeout marks the
  // test as failed but returns from this helper only, so the caller still goes on.
  void fly() {
    window_->run_button()->click();
    ASSERT_TRUE(test::wait_until([this] { return !window_->simulation_running; }, 60000));
  }
  std::string out(const char* name) const { return dir_.filePath(name).toStdString(); }
  // Temporary folders the report left behind.
  QStringList leftovers() const {
    return QDir(tmp_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  }

  // Members are destroyed in reverse order, so declaring the dialogs and folders before the parent
  // widget keeps them alive until that widget is gone.
  test::RecordingDialogs dialogs_;
  QTemporaryDir dir_, tmp_;
  QByteArray old_tmpdir_;
  std::unique_ptr<QWidget> master_ = std::make_unique<QWidget>();
  MissionAnalysisApp* window_ = nullptr;
};

// Follows one flight through all its results: refusal before any data, table, summary, figures,
// workbook, report and a failing save. The later steps compare files with the log of that same
// flight, so their order matters.
TEST_F(MissionResults, a_landed_mission_gives_its_table_summary_and_figures) {
  MissionAnalysisApp& w = *window_;
  // Before any mission, both actions refuse without a dialog.
  dialogs_.file_answer = out("never.pdf");
  w.generate_pdf_callback();
  w.export_excel_callback();
  ASSERT_EQ(dialogs_.shown.size(), 2u);
  for (const auto& box : dialogs_.shown) {
    EXPECT_EQ(box.title, "No Data");
    EXPECT_EQ(box.text, "Please run a mission simulation first.");
  }
  // A file name was already waiting as the dialog's answer, so an action that went on past the
  // refusal could have written this file.
  EXPECT_FALSE(QFile::exists(QString::fromStdString(out("never.pdf"))));
  dialogs_.shown.clear();

  fly();
  // The message is only built when the assertion fails, so front() is never called on an empty
  // list.
  ASSERT_TRUE(dialogs_.shown.empty()) << dialogs_.shown.front().text;
  const MissionLog& log = w.flight()->log();
  const auto& table = w.mission_results_df;
  // The landing's last step, at rest, is in the log and in the table.
  ASSERT_EQ(table.num_rows(), log.size());
  // More than 20 rows also means that the report's thinned log below has at least three rows to
  // print: 0, 10 and 20.
  ASSERT_GT(table.num_rows(), 20u);
  EXPECT_EQ(log.segment.back(), "Landing/Braking");
  EXPECT_LE(log.velocity.back(), 0.5);
  EXPECT_EQ(table.columns().size(), 10u);
  EXPECT_EQ(table.columns().front(), "Time (s)");
  EXPECT_EQ(table.columns().back(), "Segment");
  // Reading a cell as the wrong type throws, so this also checks that the segment column holds
  // text and the weight column numbers.
  EXPECT_EQ(std::get<std::string>(table.at(0, 9)), "Start");
  EXPECT_EQ(std::get<double>(table.at(0, 3)), 75000.0);

  // The expected totals are worked out again from the last logged step: time in hours is seconds
  // divided by 3600, and burned fuel is the 22500 kg at the start less what remains.
  const std::vector<std::pair<std::string, std::string>> summary = {
      {"Total Distance (km)", fmt::format("{:.2f}", log.distance.back())},
      {"Total Time (hours)", fmt::format("{:.2f}", log.time.back() / 3600.0)},
      {"Total Fuel Burned (kg)", fmt::format("{:.2f}", 22500 - log.fuel_remaining.back())},
      {"Final Weight (kg)", fmt::format("{:.2f}", log.weight.back())}};
  ASSERT_EQ(w.mission_summary.size(), 4u);
  // The label's text is built from the same expected values, one line for each total, so the table
  // and the window cannot disagree unnoticed.
  std::string label = "Mission Summary:";
  std::size_t k = 0;
  for (const auto& [key, value] : w.mission_summary) {
    EXPECT_EQ(std::get<std::string>(key), summary[k].first);
    EXPECT_EQ(std::get<std::string>(value), summary[k].second);
    label += "\n - " + summary[k].first + ": " + summary[k].second;
    ++k;
  }
  // The cruise alone is 30 km, so the total must be longer by what the other segments cover.
  EXPECT_GT(log.distance.back(), 30.0);
  EXPECT_EQ(w.results_label()->text().toStdString(), label);
  EXPECT_TRUE(w.run_button()->isEnabled());
  EXPECT_FALSE(w.pause_button()->isEnabled());
  EXPECT_TRUE(w.export_pdf_button()->isEnabled());
  EXPECT_TRUE(w.export_excel_button()->isEnabled());

  const std::vector<std::string> titles = {"Mission Summary", "Live Mission Profile",
                                           "Flight Envelope", "3D Mission Trajectory"};
  ASSERT_EQ(w.plot_figures.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(w.plot_figures[i].first, titles[i]);
  // The list must hold the window's own envelope figure, not another one with the same title.
  EXPECT_EQ(w.plot_figures[2].second, w.fig_envelope());
  ASSERT_EQ(w.fig_summary()->axes().size(), 4u);
  // Summary: four gridded panels, the thrust one with its two curves.
  const char* const panels[] = {"Mission Profile", "Fuel Consumption", "Velocity Profile",
                                "Thrust Profile"};
  for (std::size_t i = 0; i < 4; ++i) {
    // The cast gives null for axes of another kind, and the assertion then stops before they are
    // used.
    const auto* ax = dynamic_cast<const figures::Axes2D*>(w.fig_summary()->axes()[i]);
    ASSERT_NE(ax, nullptr) << panels[i];
    EXPECT_EQ(ax->get_title(), panels[i]);
    EXPECT_TRUE(ax->grid_x && ax->grid_y) << panels[i];
    EXPECT_EQ(ax->artists_of<figures::Line2D>().size(), i == 3 ? 2u : 1u) << panels[i];
  }
  // Envelope: the thrust contours with their colour bar.
  ASSERT_EQ(w.fig_envelope()->colorbars().size(), 1u);

  // The workbook: the log under the display columns, every logged row; then the totals and
  // the outcome.
  dialogs_.file_answer = out("mission.xlsx");
  w.export_excel_callback();
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(dialogs_.shown[0].title, "Success");
  EXPECT_EQ(dialogs_.shown[0].text, "Excel file saved to:\n" + out("mission.xlsx"));
  const auto dump = test::openpyxl_dump(out("mission.xlsx"));
  ASSERT_EQ(test::sheet_names(dump), (std::vector<std::string>{"Mission Log", "Mission Summary"}));
  const auto& totals = dump["sheets"][1]["rows"];
  // One heading row, four totals and the outcome.
  ASSERT_EQ(totals.size(), 6u);
  EXPECT_EQ(totals[0], test::Json({"Metric", "Result"}));
  EXPECT_EQ(totals[1][0], "Total Distance (km)");
  // The workbook stores the total as a number, not as the rounded text of the summary, so it is
  // formatted here before the comparison.
  EXPECT_EQ(fmt::format("{:.2f}", totals[1][1].get<double>()), summary[0].second);
  EXPECT_EQ(totals[5], test::Json({"Outcome", "Completed"}));
  test::expect_titles_fit(dump);
  const auto& rows = dump["sheets"][0]["rows"];
  // The workbook has every logged step below its heading, unlike the report, which prints every
  // tenth one. The last step therefore stands at index log.size().
  ASSERT_EQ(rows.size(), log.size() + 1);
  EXPECT_EQ(rows[0], test::Json({"Time (s)", "Distance (km)", "Altitude (m)", "Weight (kg)",
                                 "Fuel Remaining (kg)", "Velocity (m/s)", "Thrust Required (N)",
                                 "Thrust Available (N)", "Fuel Flow (kg/s)", "Segment"}));
  EXPECT_EQ(rows[1], test::Json({0, 0, 0, 75000, 22500, 0, 0, 0, 0, "Start"}));
  const auto& last = rows[log.size()];
  EXPECT_EQ(last[0].get<double>(), log.time.back());
  EXPECT_DOUBLE_EQ(last[4].get<double>(), log.fuel_remaining.back());
  EXPECT_EQ(last[9], "Landing/Braking");

  // The report: an edited field shows its text as typed.
  set_input("ld_ratio", "seventeen");
  dialogs_.shown.clear();
  const std::string pdf = out("mission.pdf");
  dialogs_.file_answer = pdf;
  w.generate_pdf_callback();
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(dialogs_.shown[0].title, "Success") << dialogs_.shown[0].text;
  EXPECT_EQ(dialogs_.shown[0].text, "PDF Report saved to:\n" + pdf);
  // The temporary files made for the report must be gone once it is saved.
  EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();
  std::string report;
  EXPECT_TRUE(test::qpdf_check(pdf, &report)) << report;
  const int n = test::pdf_page_count(pdf);
  const std::vector<std::string> pages = test::pdf_pages(pdf);
  ASSERT_EQ(static_cast<int>(pages.size()), n);
  // The least possible report: a title page, four figure pages and one page of log.
  ASSERT_GE(n, 6);
  const std::string& first = pages[0];
  for (const char* text : {"Engine Mission Analysis Report", "Mission Performance Report",
                           "Mission Parameters", "Parameter", "Value", "Metric", "Result"}) {
    EXPECT_NE(first.find(text), std::string::npos) << text;
  }
  EXPECT_NE(first.find("Mission Outcome\nMission completed."), std::string::npos) << first;
  EXPECT_NE(first.find("seventeen"), std::string::npos);
  EXPECT_NE(first.find("initial_weight"), std::string::npos);
  EXPECT_NE(first.find(summary[0].second), std::string::npos);
  // A4 in points, upright. This call counts pages from 1, while the list of page texts starts at
  // 0.
  EXPECT_EQ(test::pdf_page_size(pdf, 1), "595.28 x 841.89");
  // Figure pages in order, each opening on its title, in its orientation.
  const char* const sizes[] = {"841.89 x 595.28", "841.89 x 595.28", "595.28 x 841.89",
                               "595.28 x 841.89"};
  // The search starts after the title page and only moves forwards, so figures in the wrong order
  // are not found. The line break after the title demands a heading, not a mention within a
  // sentence.
  int page = 1;
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(titles[i]);
    while (page < n &&
           pages[static_cast<std::size_t>(page)].find(titles[i] + "\n") == std::string::npos) {
      ++page;
    }
    ASSERT_LT(page, n);
    EXPECT_EQ(test::pdf_page_size(pdf, page + 1), sizes[i]);
  }
  // The log: landscape, every tenth row, one heading row.
  std::size_t log_page = 0;
  while (log_page < pages.size() &&
         pages[log_page].find("Detailed Mission Log") == std::string::npos)
    ++log_page;
  ASSERT_LT(log_page, pages.size());
  EXPECT_GT(static_cast<int>(log_page), page);
  EXPECT_EQ(test::pdf_page_size(pdf, static_cast<int>(log_page) + 1), "841.89 x 595.28");
  std::string log_text;
  // Joins all pages from the heading to the end, since the table may run over several pages.
  for (std::size_t p = log_page; p < pages.size(); ++p) log_text += pages[p];
  std::size_t printed = 0;
  for (std::size_t r = 0; r < log.size(); ++r) {
    const std::string time = fmt::format("{:.2f}", log.time[r]);
    // The time must start a line or follow a space, and a space must come after it; otherwise 1.00
    // would also be found inside 11.00.
    const bool shown = log_text.find(" " + time + " ") != std::string::npos ||
                       log_text.find("\n" + time + " ") != std::string::npos;
    if (r % 10 == 0) {
      EXPECT_TRUE(shown) << "row " << r;
      ++printed;
    } else {
      EXPECT_FALSE(shown) << "row " << r;
    }
  }
  // Rounds up, because row 0 is printed too: 21 rows give 30 / 10 = 3, the rows 0, 10 and 20.
  EXPECT_EQ(printed, (log.size() + 9) / 10);
  for (int p = 1; p <= n; ++p) {
    EXPECT_NE(pages[static_cast<std::size_t>(p - 1)].find(fmt::format("Page {}/{}", p, n)),
              std::string::npos);
  }

  // A report into a folder that does not exist fails in its box; nothing is left behind.
  dialogs_.shown.clear();
  dialogs_.file_answer = out("missing/mission.pdf");
  w.generate_pdf_callback();
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(dialogs_.shown[0].title, "PDF Error");
  // Searching backwards from position 0 can only match at the start, so this checks the prefix and
  // leaves the reason after it open.
  EXPECT_EQ(dialogs_.shown[0].text.rfind("Failed to generate PDF: ", 0), 0u);
  EXPECT_TRUE(leftovers().isEmpty());
}

// Flies the mission and writes the report at three window sizes, then compares the images in the
// files and looks at the foot of the live figure's page.
TEST_F(MissionResults, each_figure_is_drawn_at_its_own_size_on_the_page_of_its_title) {
  // Whatever the window's size, the live figure goes into the report at 10 x 6 in, below its
  // introduction, clear of the page break line and the footer.
  const std::pair<int, int> sizes[] = {{1920, 1080}, {1280, 1024}, {1024, 768}};
  std::string first_images;
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(fmt::format("{} x {}", width, height));
    // Leaves a maximised state first, in which the requested size would not take effect.
    window_->showNormal();
    window_->resize(width, height);
    // Applies the layout at once, so the canvas has its new size before the flight starts.
    window_->layout()->activate();
    fly();
    // Noted before the report is made, because the report uses the live figure at another size and
    // must not leave that size on the screen.
    const double shown_w = window_->fig_live()->width_in, shown_h = window_->fig_live()->height_in;
    const std::string pdf = out("sized.pdf");
    dialogs_.shown.clear();
    dialogs_.file_answer = pdf;
    window_->generate_pdf_callback();
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    ASSERT_EQ(dialogs_.shown[0].title, "Success") << dialogs_.shown[0].text;
    // The canvas keeps the size it shows.
    EXPECT_EQ(window_->fig_live()->width_in, shown_w);
    EXPECT_EQ(window_->fig_live()->height_in, shown_h);
    const std::vector<std::string> pages = test::pdf_pages(pdf);
    // Title page, four figure pages, then the log.
    ASSERT_GE(pages.size(), 6u);
    const char* const titles[] = {"Mission Summary", "Live Mission Profile", "Flight Envelope",
                                  "3D Mission Trajectory"};
    for (int i = 0; i < 4; ++i) {
      EXPECT_NE(pages[std::size_t(i + 1)].find(std::string(titles[i]) + "\n"), std::string::npos)
          << titles[i];
    }
    EXPECT_NE(pages[5].find("Detailed Mission Log"), std::string::npos);
    // One image on each figure page; the same pixels whatever the window's size.
    const test::Run images = test::run_program("pdfimages", {"-list", QString::fromStdString(pdf)});
    ASSERT_EQ(images.status, 0);
    std::string listed;
    std::istringstream lines(images.out);
    std::string line;
    for (int n = 0; std::getline(lines, line); ++n) {
      // The listing opens with two lines of column names and dashes.
      if (n < 2) continue;  // the heading lines
      std::istringstream cols(line);
      std::string page, num, type, w, h;
      cols >> page >> num >> type >> w >> h;
      // Other kinds of entry, such as the masks of transparent images, are left out. Each image
      // adds one item of the form page:widthxheight, so the number of colons below is the number
      // of images.
      if (type == "image") listed += page + ":" + w + "x" + h + " ";
    }
    // The first window size sets the reference for the other two.
    if (first_images.empty()) first_images = listed;
    EXPECT_EQ(listed, first_images);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), ':'), 4) << listed;
    // The live page at 20 px/in: the band from the break line (190 mm) to the footer is white.
    const test::Run render = test::run_program(
        "pdftoppm", {"-f", "3", "-l", "3", "-r", "20", "-gray", QString::fromStdString(pdf),
                     QString::fromStdString(out("live"))});
    ASSERT_EQ(render.status, 0);
    // Page 3 is the live figure, after the title page and the summary; the program adds the page
    // number to the name it is given.
    QImage page(QString::fromStdString(out("live-3.pgm")));
    ASSERT_FALSE(page.isNull());
    // The page lies on its side, so its height is the 210 mm edge of A4. At 20 pixels per inch
    // that is about 0.79 pixels per millimetre, and the band below is only a row or two high.
    const double px_per_mm = page.height() / 210.0;
    int dark = 0;
    for (int y = int(std::ceil(191 * px_per_mm)); y < int(194 * px_per_mm); ++y) {
      // Slightly grey pixels still count as white, so smoothing does not fail the test.
      for (int x = 0; x < page.width(); ++x) dark += qGray(page.pixel(x, y)) < 250;
    }
    EXPECT_EQ(dark, 0);
  }
}

// Without fuel the flight ends at its first step. The table, the label and the export buttons must
// still be there, with the reason placed above the totals.
TEST_F(MissionResults, a_mission_without_fuel_ends_aborted_at_rest) {
  set_input("initial_fuel", "0");
  fly();
  const auto& table = window_->mission_results_df;
  ASSERT_EQ(table.num_rows(), 2u);  // the start and the step that came to rest
  EXPECT_EQ(window_->results_label()->text().toStdString(),
            "Mission Aborted.\nFuel exhausted: the aircraft came to rest without fuel.\n\n"
            "Mission Summary:\n - Total Distance (km): 0.00\n"
            " - Total Time (hours): 0.00\n - Total Fuel Burned (kg): 0.00\n"
            " - Final Weight (kg): 75000.00");
  // An aborted mission has results as well, so its report can be saved.
  EXPECT_TRUE(window_->export_pdf_button()->isEnabled());
}

}  // namespace
}  // namespace orv::mission_analysis
