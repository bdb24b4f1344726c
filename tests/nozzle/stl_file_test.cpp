// Tests of the binary STL files: bytes read back by a parser of the test's own and by admesh.
#include "nozzle/stl_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <ctime>
#include <limits>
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

// (V2 − V1) × (V3 − V1) of stored vertices, in double precision.
std::array<double, 3> cross(const std::array<std::array<float, 3>, 3>& v) {
  double e1[3], e2[3];
  for (int a = 0; a < 3; ++a) {
    e1[a] = double(v[1][a]) - v[0][a];
    e2[a] = double(v[2][a]) - v[0][a];
  }
  return {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
          e1[0] * e2[1] - e1[1] * e2[0]};
}

double length_of(const std::array<float, 3>& n) { return std::hypot(n[0], n[1], n[2]); }

// A unit vector stored as three floats is of unit length to within float precision.
constexpr double kFloatEps = std::numeric_limits<float>::epsilon();

// admesh's report on `path` with `options`, and one figure of it by its label (-1: none).
struct AdmeshReport {
  int exit_code = -1;
  std::string out;
  double number(const std::string& label) const {
    std::smatch m;
    const std::regex re(label + R"(\s*[:=]\s*(-?[0-9.]+))");
    return std::regex_search(out, m, re) ? std::stod(m[1]) : -1.0;
  }
};
AdmeshReport admesh_report(const std::string& path, const QStringList& options) {
  QProcess admesh;
  admesh.start("admesh", options + QStringList{QString::fromStdString(path)});
  AdmeshReport r;
  if (!admesh.waitForFinished(60000)) return r;
  r.exit_code = admesh.exitCode();
  r.out = admesh.readAllStandardOutput().toStdString();
  return r;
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
    // The normal points away from the axis at the facet's centre, and it is the unit vector
    // of the edges' cross product.
    double c[3] = {0, 0, 0};
    for (int a = 0; a < 3; ++a) {
      for (int v = 0; v < 3; ++v) c[a] += t.v[v][a] / 3.0;
    }
    const std::array<double, 3> n = cross(t.v);
    const double length = std::hypot(n[0], n[1], n[2]);
    ASSERT_GT(t.normal[1] * c[1] + t.normal[2] * c[2], 0.0);
    ASSERT_NEAR(length_of(t.normal), 1.0, kFloatEps);
    for (int a = 0; a < 3; ++a) ASSERT_NEAR(t.normal[a], n[a] / length, kFloatEps);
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
  // Exact vertex matching and orientation only: no repair may be needed.
  const AdmeshReport report = admesh_report(path_, {"--exact", "--normal-directions"});
  ASSERT_NE(report.exit_code, -1) << "admesh (scripts/install-deps) did not run";
  const std::string& out = report.out;
  ASSERT_EQ(report.exit_code, 0) << out;
  auto number = [&](const std::string& label) { return report.number(label); };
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

// Every normal written is of unit length but those of facets of no area, and admesh, which
// recomputes every normal from its vertices (-v), finds none to mend: the nozzle of the tool,
// one with a zero inlet radius, whose first ring of facets has no area, and one whose edges'
// cross products overflow single precision.
TEST(StlNormals, admesh_finds_every_normal_of_unit_length_and_none_to_fix) {
  struct Case {
    const char* what;
    double R_in, R_t, R_e, L;
    std::size_t zero_normals;  // facets of no area
    bool admesh_judges;        // admesh's own single-precision normals overflow beyond 1e19 m
  };
  const double huge = std::sqrt(1e70 / std::numbers::pi);  // areas of 1e70 m²
  const std::vector<Case> cases = {
      {"the tool's nozzle", 0.5, 0.3, 0.4, 1.2, 0, true},
      {"zero inlet radius", 0.0, 0.3, 0.4, 1.2, 49, true},
      {"areas of 1e70 m2", huge, 0.7 * huge, huge, 3 * huge, 0, false},
  };
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.filePath("n.stl").toStdString();
    stl_file::write(path,
                    stl_file::bytes(geo::mesh_facets(geo::revolve(geo::generate_nozzle_profile(
                                        c.R_in, c.R_t, c.R_e, c.L))),
                                    stl_file::header_now("n.stl")));
    const AdmeshReport report = admesh_report(path, {"-e", "-v"});
    ASSERT_EQ(report.exit_code, 0) << report.out;
    EXPECT_EQ(report.number("Number of facets"), 19502) << report.out;
    if (c.admesh_judges) EXPECT_EQ(report.number("Normals fixed"), 0) << report.out;
    const test::StlFile f = test::read_stl(path);
    ASSERT_EQ(f.facets.size(), 19502u);
    std::size_t zero = 0;
    for (std::size_t k = 0; k < f.facets.size(); ++k) {
      SCOPED_TRACE(k);
      const test::StlFacet& t = f.facets[k];
      if (t.normal == std::array<float, 3>{}) {
        ++zero;
        ASSERT_EQ(t.v[0], t.v[1]) << "only the facets at the axis have no area";
        continue;
      }
      ASSERT_NEAR(length_of(t.normal), 1.0, kFloatEps);
    }
    EXPECT_EQ(zero, c.zero_normals);
  }
}

// The normal of a facet, from a facet of no area to facets whose cross products leave the
// range of single precision: the unit vector in the right-hand direction, or zero.
TEST(StlNormals, unit_vector_of_the_cross_product_or_zero) {
  using F = geo::Facet;
  const float r2 = float(1 / std::sqrt(2.0));
  struct Case {
    const char* what;
    F facet;
    std::array<float, 3> normal;
  };
  const std::vector<Case> cases = {
      {"a right triangle of area 1.5", F{{{0, 0, 0}, {3, 0, 0}, {0, 1, 0}}}, {0, 0, 1}},
      {"vertices the other way round", F{{{0, 0, 0}, {0, 1, 0}, {3, 0, 0}}}, {0, 0, -1}},
      {"tilted", F{{{1, 2, 3}, {2, 2, 3}, {1, 3, 4}}}, {0, -r2, r2}},
      {"edges of 1e-25 m", F{{{0, 0, 0}, {0, 1e-25f, 0}, {0, 0, 1e-25f}}}, {1, 0, 0}},
      {"edges of 1e30 m", F{{{0, 0, 0}, {0, 0, 1e30f}, {1e30f, 0, 0}}}, {0, 1, 0}},
      {"two vertices alike", F{{{0, 0, 0}, {0, 0, 0}, {0, 1, 0}}}, {0, 0, 0}},
      {"three vertices alike", F{{{5, 5, 5}, {5, 5, 5}, {5, 5, 5}}}, {0, 0, 0}},
      {"on one line", F{{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}}, {0, 0, 0}},
  };
  std::vector<geo::Facet> facets;
  for (const Case& c : cases) facets.push_back(c.facet);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string path = dir.filePath("facets.stl").toStdString();
  stl_file::write(path, stl_file::bytes(facets, std::string(80, ' ')));
  const test::StlFile f = test::read_stl(path);
  ASSERT_EQ(f.facets.size(), cases.size());
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].what);
    EXPECT_EQ(f.facets[k].v, cases[k].facet);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(f.facets[k].normal[a], cases[k].normal[a], kFloatEps);
    const std::array<float, 3> zero{0, 0, 0};
    EXPECT_EQ(f.facets[k].normal == zero, cases[k].normal == zero);
  }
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
