// Tests of the binary STL files: bytes read back by a parser of the test's own and by admesh.
#include "nozzle/stl_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <ctime>
#include <map>
#include <numbers>
#include <regex>

#include "core/error.h"
#include "stl_reader.h"
#include "support/writer_targets.h"

namespace orv {
namespace {

namespace geo = nozzle_geometry;

std::chrono::system_clock::time_point local_time(int y, int mo, int d, int h, int mi, int s,
                                                 int micros) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  t.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&t)) +
         std::chrono::microseconds(micros);
}

TEST(StlHeader, text_time_name_and_length) {
  struct Case {
    std::string name;
    int micros;
    std::string expected;  // before padding
  };
  const std::vector<Case> cases = {
      {"turbojet_nozzle_10000m_0.80M.stl", 123456,
       "Orvalis (1.2.3) 2025-01-31 14:25:07.123456 turbojet_nozzle_10000m_0.80M.stl"},
      {"n.stl", 0, "Orvalis (1.2.3) 2025-01-31 14:25:07 n.stl"},
      {"n.stl", 50, "Orvalis (1.2.3) 2025-01-31 14:25:07.000050 n.stl"},
      {"düse_µ.stl", 0, "Orvalis (1.2.3) 2025-01-31 14:25:07 d?se_?.stl"},
      {std::string(100, 'x'), 0, "Orvalis (1.2.3) 2025-01-31 14:25:07 " + std::string(44, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string h =
        stl_file::header("Orvalis", "1.2.3", local_time(2025, 1, 31, 14, 25, 7, c.micros), c.name);
    ASSERT_EQ(h.size(), 80u);
    EXPECT_EQ(h, c.expected + std::string(80 - c.expected.size(), ' '));
  }
  EXPECT_NE(stl_file::header_now("solid.stl").rfind("solid", 0), 0u);
}

// Facet k of the file as the grid gives it, rounded to single precision.
std::array<float, 3> point(const geo::SurfaceGrid& g, std::size_t i, std::size_t j) {
  return {float(g.x(i, j)), float(g.y(i, j)), float(g.z(i, j))};
}

class StlNozzleFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    profile_ = geo::generate_nozzle_profile(0.5, 0.3, 0.4, 1.2);
    grid_ = geo::revolve(profile_);
    path_ = dir_.filePath("nozzle.stl").toStdString();
    stl_file::write(path_,
                    stl_file::bytes(geo::mesh_facets(grid_), stl_file::header_now("nozzle.stl")));
  }
  QTemporaryDir dir_;
  geo::Profile profile_;
  geo::SurfaceGrid grid_;
  std::string path_;
};

TEST_F(StlNozzleFile, reads_back_facet_by_facet) {
  const test::StlFile f = test::read_stl(path_);
  EXPECT_EQ(f.size, 975184u);
  EXPECT_EQ(f.count, 19502u);
  ASSERT_EQ(f.facets.size(), 19502u);
  EXPECT_NE(f.header.rfind("solid", 0), 0u);
  EXPECT_TRUE(std::regex_match(
      f.header,
      std::regex(R"(Orvalis \([0-9.]+\) \d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d{6})? nozzle\.stl *)")))
      << f.header;

  // Facet 0: (P(0,0), P(1,0), P(0,1)); the last: (P(48,199), P(0,198), P(0,199)) on the seam.
  using P = std::array<std::array<float, 3>, 3>;
  EXPECT_EQ(f.facets[0].v, (P{point(grid_, 0, 0), point(grid_, 1, 0), point(grid_, 0, 1)}));
  EXPECT_EQ(f.facets[0].v[0], (std::array<float, 3>{0.0f, 0.5f, 0.0f}));
  EXPECT_EQ(f.facets[1].v, (P{point(grid_, 0, 1), point(grid_, 1, 0), point(grid_, 1, 1)}));
  EXPECT_EQ(f.facets.back().v,
            (P{point(grid_, 48, 199), point(grid_, 0, 198), point(grid_, 0, 199)}));
  EXPECT_GT(f.facets[0].normal[1], 0.0f);

  for (std::size_t k = 0; k < f.facets.size(); ++k) {
    const test::StlFacet& t = f.facets[k];
    SCOPED_TRACE(k);
    ASSERT_EQ(t.attribute, 0);
    // The normal points away from the axis at the facet's centre, and its length is twice
    // the facet's area.
    double c[3] = {0, 0, 0}, e1[3], e2[3];
    for (int a = 0; a < 3; ++a) {
      for (int v = 0; v < 3; ++v) c[a] += t.v[v][a] / 3.0;
      e1[a] = double(t.v[1][a]) - t.v[0][a];
      e2[a] = double(t.v[2][a]) - t.v[0][a];
    }
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                         e1[0] * e2[1] - e1[1] * e2[0]};
    ASSERT_GT(t.normal[1] * c[1] + t.normal[2] * c[2], 0.0);
    for (int a = 0; a < 3; ++a) ASSERT_NEAR(t.normal[a], n[a], 1e-9);
    // Converging part leans towards the exit, diverging part towards the inlet.
    if (c[0] < 0.3) {
      ASSERT_GT(t.normal[0], 0.0f);
    }
    if (c[0] > 0.42) {
      ASSERT_LT(t.normal[0], 0.0f);
    }
  }
}

TEST_F(StlNozzleFile, every_edge_is_shared_by_two_facets_but_the_open_ends) {
  const test::StlFile f = test::read_stl(path_);
  using V = std::array<float, 3>;
  std::map<std::pair<V, V>, int> directed;
  for (const auto& t : f.facets) {
    for (int e = 0; e < 3; ++e) ++directed[{t.v[e], t.v[(e + 1) % 3]}];
  }
  std::size_t boundary = 0;
  for (const auto& [edge, n] : directed) {
    ASSERT_EQ(n, 1) << "an edge used twice in one direction";
    const bool back = directed.count({edge.second, edge.first}) != 0;
    if (!back) {
      // Only the inlet and exit circles are open.
      ++boundary;
      ASSERT_EQ(edge.first[0], edge.second[0]);
      ASSERT_TRUE(edge.first[0] == 0.0f || edge.first[0] == 1.2f) << edge.first[0];
    }
  }
  EXPECT_EQ(boundary, 2u * 49u);
  EXPECT_EQ(directed.size(), 3u * 19502u);
}

TEST_F(StlNozzleFile, admesh_reads_the_same_mesh) {
  QProcess admesh;
  // Exact vertex matching and orientation only: no repair may be needed.
  admesh.start("admesh", {"--exact", "--normal-directions", QString::fromStdString(path_)});
  ASSERT_TRUE(admesh.waitForFinished(60000)) << "admesh (scripts/install-deps) did not run";
  const std::string out = admesh.readAllStandardOutput().toStdString();
  ASSERT_EQ(admesh.exitCode(), 0) << out;
  auto number = [&](const std::string& label) {
    std::smatch m;
    const std::regex re(label + R"(\s*[:=]\s*(-?[0-9.]+))");
    return std::regex_search(out, m, re) ? std::stod(m[1]) : -1.0;
  };
  EXPECT_EQ(number("Number of facets"), 19502) << out;
  EXPECT_EQ(number("Facets with 1 disconnected edge"), 2 * 49) << out;  // the open ends
  EXPECT_EQ(number("Facets with 2 disconnected edges"), 0) << out;
  EXPECT_EQ(number("Facets reversed"), 0) << out;
  EXPECT_EQ(number("Facets added"), 0) << out;
  EXPECT_EQ(number("Degenerate facets"), 0) << out;
  EXPECT_EQ(number("Backwards edges"), 0) << out;
  EXPECT_EQ(number("Number of parts"), 1) << out;
  EXPECT_NEAR(number("Max X"), 1.2, 1e-6) << out;
  EXPECT_NEAR(number("Max Y"), 0.5, 1e-6) << out;
  EXPECT_NEAR(number("Min Z"), -0.5, 1e-3) << out;
}

TEST(StlWrite, a_failed_write_leaves_the_file_as_it_was) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string kept = dir.filePath("kept.stl").toStdString();
  {
    QFile f(QString::fromStdString(kept));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old contents");
  }
  const QByteArray data = stl_file::bytes({}, std::string(80, ' '));
  EXPECT_EQ(data.size(), 84);
  // A folder in the way of the file, and a path under a file.
  ASSERT_TRUE(QDir(dir.path()).mkdir("taken.stl"));
  for (const std::string& bad : {dir.filePath("taken.stl").toStdString(), kept + "/x.stl",
                                 dir.filePath("missing/x.stl").toStdString()}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(stl_file::write(bad, data), OSError);
  }
  QFile f(QString::fromStdString(kept));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("old contents"));
  f.close();
  stl_file::write(kept, data);
  EXPECT_EQ(test::read_stl(kept).size, 84u);
}

// admesh reads the file written at `written` as the whole 19,502-facet nozzle mesh.
void expect_admesh_reads_whole_mesh(const std::string& written) {
  QProcess admesh;
  admesh.start("admesh", {"--exact", QString::fromStdString(written)});
  ASSERT_TRUE(admesh.waitForFinished(60000));
  EXPECT_EQ(admesh.exitCode(), 0);
  const std::string out = admesh.readAllStandardOutput().toStdString();
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(Number of facets\s*:\s*19502\b)"))) << out;
}

TEST(StlWrite, hostile_targets_fail_with_their_cause_and_links_are_written_through) {
  const geo::SurfaceGrid grid = geo::revolve(geo::generate_nozzle_profile(0.5, 0.3, 0.4, 1.2));
  const QByteArray data =
      stl_file::bytes(geo::mesh_facets(grid), stl_file::header_now("nozzle.stl"));
  const test::Save save = [&](const std::string& path) { stl_file::write(path, data); };
  test::expect_refused_targets(save, "nozzle.stl");
  test::expect_written_through_links(save, "nozzle.stl", expect_admesh_reads_whole_mesh);
}

TEST(StlWrite, names_up_to_the_folders_limit_are_saved) {
  const geo::SurfaceGrid grid = geo::revolve(geo::generate_nozzle_profile(0.5, 0.3, 0.4, 1.2));
  const QByteArray data =
      stl_file::bytes(geo::mesh_facets(grid), stl_file::header_now("nozzle.stl"));
  test::expect_long_names_accepted([&](const std::string& path) { stl_file::write(path, data); },
                                   ".stl", expect_admesh_reads_whole_mesh);
}

}  // namespace
}  // namespace orv
