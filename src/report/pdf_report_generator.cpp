// Performance report: document frame, station mappings, front chapters, figures, appendices.
#include "report/pdf_report_generator.h"

#include <QDateTime>
#include <QDir>
#include <QImage>

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "core/error.h"
#include "core/log.h"
#include "core/text.h"
#include "figures/figure.h"
#include "figures/render.h"
#include "solvers/engine_layout.h"

namespace orv::pdf_report_generator {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// SI to imperial: multiply by these, divide watts by kWPerHp.
constexpr double kLbfPerN = 0.224809;
// Altitudes are held in metres, so 10000 m prints as 32808 ft.
constexpr double kFtPerM = 3.28084;
constexpr double kLbPerKg = 2.20462;
// A divisor, unlike its neighbours: 1491400 W / 745.7 gives 2000 hp. Multiplying by it would be
// wrong by a factor of more than half a million.
constexpr double kWPerHp = 745.7;
constexpr double kTsfcImperial = 9.80665;  // lb/(lbf h) per kg/(N h)
constexpr double kPsfcImperial = 1.64399;  // lb/(hp h) per kg/(kW h)

// Element [i, j] (and [i, j, k]) of a grid, with its shape checked.
double at(const Array& a, std::size_t i, std::size_t j) {
  // The rank is tested first, so the short circuit keeps shape()[1] from being read on a
  // one-dimensional array; the message repeats the same test for that reason.
  if (a.ndim() < 2 || i >= a.shape()[0] || j >= a.shape()[1])
    throw IndexError(
        fmt::format("index [{}, {}] is out of bounds for a grid of shape {}", i, j,
                    a.ndim() < 2 ? "?" : fmt::format("{}x{}", a.shape()[0], a.shape()[1])));
  return a(i, j);
}
double at(const Array& a, std::size_t i, std::size_t j, std::size_t k) {
  // Station grids need exactly three axes: altitude, Mach, station slot. A slot the engine layout
  // names but the record's grid lacks ends here as an IndexError.
  if (a.ndim() != 3 || i >= a.shape()[0] || j >= a.shape()[1] || k >= a.shape()[2])
    throw IndexError(
        fmt::format("index [{}, {}, {}] is out of bounds for a station grid", i, j, k));
  return a(i, j, k);
}
// Rejects an empty axis by name. design_point() calls it on both axes before nearest(), which
// would return 0 for an empty vector and so give an index with no element behind it.
double first(const Array& v, const char* key) {
  if (v.size() == 0) throw IndexError(fmt::format("'{}' is empty", key));
  return v(0);
}

// Index of the element nearest to `target`; a NaN difference counts as the smallest.
std::size_t nearest(const Array& v, double target) {
  // The strict comparison keeps the earlier element on a tie: for {0, 5000, 10000} and target 7500
  // the differences are 7500, 2500, 2500 and the result is 1. A NaN target makes the first
  // difference NaN and gives 0.
  std::size_t best = 0;
  double best_diff = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < v.size(); ++i) {
    const double d = std::abs(v(i) - target);
    if (std::isnan(d)) return i;
    if (d < best_diff) {
      best_diff = d;
      best = i;
    }
  }
  return best;
}

// Text of one input parameter for the table cell. The alternatives are tried one by one; a value
// that is none of these four kinds leaves its cell empty instead of failing the report.
std::string value_text(const Value& v) {
  if (const auto* d = std::get_if<double>(&v)) return text::repr(*d);
  if (const auto* n = std::get_if<std::int64_t>(&v)) return fmt::format("{}", *n);
  if (const auto* b = std::get_if<bool>(&v)) return *b ? "True" : "False";
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return "";
}

// Falls back to the slot number, as in "Station_4", when the mappings hold no label for it.
std::string station_title(const StationMappings& m, std::size_t k) {
  const std::string* l = m.label(k);
  return l ? *l : fmt::format("Station_{}", k);
}

// A converted number with its imperial unit. The unit is empty when nothing was converted, so the
// caller has to supply the SI unit itself.
struct Converted {
  double value;
  std::string unit;
};

// Figures in report order: title, file name and the figure, handed over inside the step that
// drew it (a failure of the taker counts as a failure of that figure).
using TakeFigure = std::function<void(const std::string& title, const std::string& file_name,
                                      const figures::Figure& fig)>;
// Declared ahead because _generate_plots_for_pdf() calls it before its definition. The definition
// has to stay in an unnamed namespace too, or it would be a different function.
void draw_figures(const Record& results, bool is_imperial, const std::string& analyzer_type,
                  const ProgressCallback& progress_callback, const TakeFigure& take);

}  // namespace

// --- Document frame ---

void PDF::header() {
  // The cell of 10 mm and the gap of 5 mm are part of the 25 mm that table_pages() reckons as page
  // header. A change of height here has to be carried over there, or the predicted page count
  // drifts.
  set_font("Arial", "B", 12);
  cell(0, 10, "Orvalis - Performance Report", false, 1, 'C');
  ln(5);
}

void PDF::footer() {
  set_y(page_height() - 15);
  set_font("Arial", "I", 8);
  // fmt turns the doubled braces into single ones, so page 3 prints "Page 3/{nb}". The {nb} mark
  // is the alias for the total page count, which is why alias_nb_pages() is called before the
  // first page is added.
  const std::string page_num_text = fmt::format("Page {}/{{nb}}", page_no());
  cell(0, 10, page_num_text, false, 0, 'C');
  // The page number cell does not end the line, so the time stamp goes on the same line: x moves
  // to 60 mm from the right edge and the zero width lets the cell run to the right margin.
  set_x(page_width() - 60);
  cell(0, 10, QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss").toStdString(), false, 0,
       'R');
}

// Takes 10 + 4 mm whatever the font size; table_pages() counts on both numbers.
void PDF::chapter_title(const std::string& title, double size) {
  set_font("Arial", "B", size);
  cell(0, 10, title, false, 1, 'L');
  ln(4);
}

void PDF::chapter_body(const std::string& body) {
  set_font("Arial", "", 12);
  multi_cell(0, 5, body, false, 'J');
  ln();
}

void PDF::create_table(const std::vector<std::string>& header, const Rows& data,
                       const std::vector<double>& col_widths,
                       const std::optional<std::vector<char>>& align) {
  // Wraps the finished rows in a row source, so both overloads share one drawing routine. Each row
  // is copied into the reused buffer when its turn comes; `data` is only read during this call.
  create_table(
      header, data.size(), [&](std::size_t i, std::vector<std::string>& cells) { cells = data[i]; },
      col_widths, align);
}

// Draws the header once and then pulls the body row by row, so a long table need never exist in
// memory as a whole. A page break in the body does not repeat the header, which is why
// table_pages() gives later pages more rows than the first.
void PDF::create_table(const std::vector<std::string>& header, std::size_t rows,
                       const RowSource& row, const std::vector<double>& col_widths,
                       const std::optional<std::vector<char>>& align) {
  // Widths may outnumber the columns, and the surplus is ignored; too few raise an IndexError.
  // Appendix A relies on this when it passes eight widths for a six-column table.
  const auto width = [&](std::size_t i) {
    if (i >= col_widths.size()) throw IndexError("list index out of range");
    return col_widths[i];
  };
  set_font("Arial", "B", 9);
  set_fill_color(200, 220, 255);
  // Without an alignment list each column is left-aligned. The list covers header.size() columns,
  // so a row with more cells than the header fails in the loop below.
  const std::vector<char> aligns = align.value_or(std::vector<char>(header.size(), 'L'));
  for (std::size_t i = 0; i < header.size(); ++i) cell(width(i), 7, header[i], true, 0, 'C', true);
  ln();
  set_font("Arial", "", 8);
  // Grey for the striped body rows. `fill` starts false, so the first row is plain and the second
  // one shaded.
  set_fill_color(240, 240, 240);
  bool fill = false;
  // One buffer serves all rows and is not cleared between them. A row source must therefore set
  // its size and write each cell, or text of the row before would be printed again.
  std::vector<std::string> cells;
  for (std::size_t r = 0; r < rows; ++r) {
    row(r, cells);
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i >= aligns.size()) throw IndexError("list index out of range");
      cell(width(i), 6, cells[i], true, 0, aligns[i], fill);
    }
    ln();
    fill = !fill;
  }
}

// --- Station mappings ---

const std::string* StationMappings::label(std::size_t slot) const {
  // Linear search that returns the first match. The pointer refers into `labels` and holds only as
  // long as these mappings live and the vector is not changed; null means the slot has no label.
  for (const auto& [s, l] : labels) {
    if (s == slot) return &l;
  }
  return nullptr;
}

// Collects the slots and sheet names of the layout whose tag equals the engine type exactly. An
// unknown type, such as the "Engine" that report_of() uses as default, gives empty mappings: no
// station figures and no station tables.
StationMappings get_station_mappings(const std::string& analyzer_type) {
  StationMappings m;
  for (const auto* l : {&engine_layout::kTurbojet, &engine_layout::kTurbojetAb,
                        &engine_layout::kTurbofan, &engine_layout::kTurboprop}) {
    if (l->type_tag != analyzer_type) continue;
    for (const engine_layout::Station& s : l->stations) {
      // Slot and label are added together, so each listed index has its label. The order of the
      // layout becomes the order of the panels, design-point tables and appendix tables.
      m.indices.push_back(s.slot);
      m.labels.emplace_back(s.slot, std::string(s.sheet));
    }
  }
  return m;
}

// --- Figures ---

PlotPaths _generate_plots_for_pdf(const Record& results, const std::string& temp_dir,
                                  bool is_imperial, const std::string& analyzer_type,
                                  const ProgressCallback& progress_callback) {
  PlotPaths plot_paths;
  draw_figures(
      results, is_imperial, analyzer_type, progress_callback,
      [&](const std::string& title, const std::string& file_name, const figures::Figure& fig) {
        const std::string path = QDir(QString::fromStdString(temp_dir))
                                     .filePath(QString::fromStdString(file_name))
                                     .toStdString();
        // Saving comes before the path is recorded, so the result names only files whose save did
        // not throw. The exception is caught and logged by the figure step in draw_figures(),
        // which then goes on.
        figures::save_figure(fig, path);
        plot_paths.emplace_back(title, path);
      });
  return plot_paths;
}

namespace {

void draw_figures(const Record& results, bool is_imperial, const std::string& analyzer_type,
                  const ProgressCallback& progress_callback, const TakeFigure& take) {
  namespace fg = figures;
  // An empty callback is allowed; calling an empty std::function would throw
  // std::bad_function_call.
  const auto update_progress = [&](double value, const std::string& text) {
    if (progress_callback) progress_callback(value, text);
  };
  const auto report_error = [](const std::string& what, const std::exception& e) {
    log::out("PDF Plot Gen Error (" + what + "): " + e.what() + "\n" + trace(e));
  };
  // Works on a copy, since the record's grids are still needed in SI by the tables and appendices.
  const auto scaled = [](const Array& a, double factor) {
    Array out = a;
    for (double& v : out.data()) v *= factor;
    return out;
  };
  const auto row0 = [](const Array& grid) {  // first altitude row
    std::vector<double> out;
    for (std::size_t j = 0; j < grid.shape()[1]; ++j) out.push_back(grid(0, j));
    return out;
  };
  const auto col0 = [](const Array& grid) {  // first Mach column
    std::vector<double> out;
    for (std::size_t i = 0; i < grid.shape()[0]; ++i) out.push_back(grid(i, 0));
    return out;
  };
  // Run before row0(), col0() and plot_surface(), which index the grid by the lengths of the two
  // axes without checking them.
  const auto check_grid = [](const Array& g, std::size_t na, std::size_t nm, const char* key) {
    if (g.ndim() != 2 || g.shape()[0] != na || g.shape()[1] != nm)
      throw IndexError(fmt::format("'{}' does not match the sweep ({} x {})", key, na, nm));
  };
  // Each figure has its own try block, so one that fails is logged and missing from the report
  // while the others are still drawn.
  try {
    update_progress(25, "Generating performance plots...");
    const Array& mach_vec = results.array("Mach_vec");
    const Array& alt_vec = results.array("Alt_vec");
    const Array& f_total = results.array("F_total");
    const Array& tsfc = results.array("TSFC");
    const std::size_t na = alt_vec.size(), nm = mach_vec.size();
    // Two real axes give surfaces, one gives lines, a single point neither. With 5 altitudes and 4
    // Mach numbers the figure is 3D, with 1 and 8 it is a line over Mach, and with 1 and 1 two
    // titled but empty panels remain.
    const bool is_3d_plot = na > 1 && nm > 1;
    const bool is_2d_plot = !is_3d_plot && (na > 1 || nm > 1);
    fg::Figure fig({.width = 12, .height = 5});
    const std::string thrust_unit = is_imperial ? "lbf" : "N";
    const std::string tsfc_unit = is_imperial ? "lb/lbf·h" : "kg/N·h";
    const std::string alt_unit_km = is_imperial ? "ft" : "km";
    // 10000 m becomes 32808.4 ft or 10 km, to match the unit text chosen above.
    const Array alt_vec_plot = scaled(alt_vec, is_imperial ? kFtPerM : 0.001);
    const std::vector<double> mach(mach_vec.data().begin(), mach_vec.data().end());
    const std::vector<double> alt(alt_vec_plot.data().begin(), alt_vec_plot.data().end());
    struct Side {
      Array data;
      std::string zlabel, title, cmap, colour;
    };
    // A single point draws no data, so its grid shapes need no check here.
    if (is_3d_plot || is_2d_plot) {
      check_grid(f_total, na, nm, "F_total");
      check_grid(tsfc, na, nm, "TSFC");
    }
    // The data are scaled in the same entry that names their unit; keep the two together when
    // changing either. An empty colour leaves the line at the default colour.
    const std::vector<Side> sides = {
        {scaled(f_total, is_imperial ? kLbfPerN : 1.0), "Total Thrust (" + thrust_unit + ")",
         "Total Thrust vs. Flight Condition", "viridis", ""},
        {scaled(tsfc, is_imperial ? kTsfcImperial : 1.0), "TSFC (" + tsfc_unit + ")",
         "TSFC vs. Flight Condition", "magma", "red"}};
    for (std::size_t p = 0; p < sides.size(); ++p) {
      const Side& s = sides[p];
      // Subplot positions count from 1, left to right.
      const int index = static_cast<int>(p) + 1;
      if (is_3d_plot) {
        fg::Axes3D& ax = fig.add_subplot_3d(1, 2, index);
        const auto [X, Y] = fg::meshgrid(mach, alt);
        ax.plot_surface(X, Y, s.data, {.cmap = s.cmap});
        ax.set_xlabel("Mach Number");
        ax.set_ylabel("Altitude (" + alt_unit_km + ")");
        ax.set_zlabel(s.zlabel);
        ax.set_title(s.title);
      } else {
        fg::Axes2D& ax = fig.add_subplot(1, 2, index);
        if (is_2d_plot) {
          fg::LineOptions o{.marker = "o"};
          if (!s.colour.empty()) o.color = s.colour;
          // In the 2D case only one axis has more than one value. If it is Mach there is a single
          // altitude row and row0() holds the whole sweep; otherwise col0() does.
          if (nm > 1) {
            ax.plot(mach, row0(s.data), "-", o);
            ax.set_xlabel("Mach Number");
          } else {
            ax.plot(alt, col0(s.data), "-", o);
            ax.set_xlabel("Altitude (" + alt_unit_km + ")");
          }
          ax.set_ylabel(s.zlabel);
          ax.grid(true);
        }
        ax.set_title(s.title);
      }
    }
    fig.tight_layout();
    // Called inside the try block, so an error while saving or rendering is reported under this
    // figure's name.
    take("Performance Overview", "performance_overview.png", fig);
  } catch (const std::exception& e) {
    report_error("Performance Overview", e);
  }

  const StationMappings mappings = get_station_mappings(analyzer_type);
  const std::vector<std::size_t>& plot_indices_station = mappings.indices;
  struct Descriptor {  // the record's grid, scaled slice by slice (no copy of the grid)
    const Array& data;
    double factor;
    std::string label, title, cmap;
  };
  // These lookups stand outside the try blocks, so an exception from one of them leaves the
  // function instead of being logged as a failed figure. Pressures go from Pa to kPa; the units
  // here do not follow is_imperial.
  const std::vector<Descriptor> station_plots_to_generate = {
      {results.array("M"), 1.0, "Mach", "Local Mach Number", "jet"},
      {results.array("Ts"), 1.0, "Ts (K)", "Static Temperature", "hot"},
      {results.array("Ps"), 1 / 1000.0, "Ps (kPa)", "Static Pressure", "coolwarm"},
      {results.array("Tt"), 1.0, "Tt (K)", "Total Temperature", "hot"},
      {results.array("Pt"), 1 / 1000.0, "Pt (kPa)", "Total Pressure", "coolwarm"},
  };
  const std::size_t num_station_plots = station_plots_to_generate.size();
  const std::size_t num_plots = plot_indices_station.size();
  // Up to 4 stations give 2 x 2 panels, 5 or 6 give 2 x 3, 7 to 9 give 3 x 3. More than nine do
  // not fit, and the check in the panel loop raises an error.
  const int grid_rows = num_plots <= 6 ? 2 : 3;
  const int grid_cols = num_plots <= 4 ? 2 : 3;
  for (std::size_t k = 0; k < num_station_plots; ++k) {
    const Descriptor& plot_info = station_plots_to_generate[k];
    // The first figure reports 30, the second 40 and the fifth 70, which leaves room below the 80
    // that write_report() sends next.
    update_progress(30 + static_cast<int>(static_cast<double>(k) / num_station_plots * 50),
                    "Generating plot: " + plot_info.title + "...");
    try {
      const Array& mach_vec = results.array("Mach_vec");
      const Array& alt_vec = results.array("Alt_vec");
      const std::size_t na = alt_vec.size(), nm = mach_vec.size();
      const bool is_3d_plot = na > 1 && nm > 1;
      const bool is_2d_plot = !is_3d_plot && (na > 1 || nm > 1);
      // A single operating point has no curve to show, and an engine without mapped stations has
      // no panels; both skip the figure without a log entry. report_page_count() repeats these
      // conditions and must change with them.
      if (!is_3d_plot && !is_2d_plot) continue;
      if (num_plots == 0) continue;
      const Array& d = plot_info.data;
      if (d.ndim() != 3 || d.shape()[0] != na || d.shape()[1] != nm)
        throw IndexError("The station grid does not match the sweep");
      fg::Figure fig({.width = 12, .height = 8});
      fig.suptitle(plot_info.title, 14);
      const std::vector<double> mach(mach_vec.data().begin(), mach_vec.data().end());
      std::vector<double> alt_km;
      // Station figures show altitude in km in either unit system, unlike the performance
      // overview.
      for (double a : alt_vec.data()) alt_km.push_back(a * 0.001);
      for (std::size_t i = 0; i < num_plots; ++i) {
        const std::size_t idx_station = plot_indices_station[i];
        // The shape test above covers only the two sweep axes, so the slot is checked against the
        // third axis here, before the grid is read.
        if (idx_station >= d.shape()[2]) throw IndexError("station slot out of range");
        if (static_cast<int>(i) >= grid_rows * grid_cols)
          throw ValueError(fmt::format("num must be an integer with 1 <= num <= {}, not {}",
                                       grid_rows * grid_cols, i + 1));
        const std::string* label = mappings.label(idx_station);
        const std::string title = label ? *label : "";
        Array slice({na, nm}, NAN);
        // Becomes true at the first value that is not NaN. A station that is NaN over the whole
        // sweep keeps its panel, so the others stay in place, but is marked "(No Data)".
        bool any = false;
        for (std::size_t a = 0; a < na; ++a)
          for (std::size_t m = 0; m < nm; ++m) {
            slice(a, m) = d(a, m, idx_station) * plot_info.factor;
            any = any || !std::isnan(slice(a, m));
          }
        const int index = static_cast<int>(i) + 1;
        // Both kinds of axes share the title and tick calls below, which go through this base
        // pointer. It is set in either branch before use.
        fg::Axes* panel = nullptr;
        if (is_3d_plot) {
          fg::Axes3D& ax = fig.add_subplot_3d(grid_rows, grid_cols, index);
          panel = &ax;
          if (any) {
            const auto [X, Y] = fg::meshgrid(mach, alt_km);
            ax.plot_surface(X, Y, slice, {.cmap = plot_info.cmap});
            ax.set_xlabel("M", {.fontsize = 8});
            ax.set_ylabel("Alt (km)", {.fontsize = 8});
            ax.set_zlabel(plot_info.label, {.fontsize = 8});
          }
        } else {
          fg::Axes2D& ax = fig.add_subplot(grid_rows, grid_cols, index);
          panel = &ax;
          if (any) {
            if (nm > 1)
              ax.plot(mach, row0(slice), ".-");
            else
              ax.plot(alt_km, col0(slice), ".-");
            ax.set_xlabel(nm > 1 ? "Mach" : "Alt (km)");
            ax.set_ylabel(plot_info.label);
            ax.grid(true);
          }
        }
        if (!any) {
          panel->set_title(title + " (No Data)", {.fontsize = 9});
          continue;
        }
        panel->set_title(title, {.fontsize = 9});
        panel->tick_params({.labelsize = 8});
      }
      // The rectangle keeps the top 5 % of the figure free for the common title and 3 % at the
      // bottom.
      fig.tight_layout({.rect = {0, 0.03, 1, 0.95}});
      std::string file = plot_info.title;
      // Blanks become underscores: "Local Mach Number" is handed over as
      // station_Local_Mach_Number.png.
      for (char& c : file) c = c == ' ' ? '_' : c;
      take(plot_info.title, "station_" + file + ".png", fig);
    } catch (const std::exception& e) {
      report_error(plot_info.title, e);
    }
  }
}

}  // namespace

// --- The report ---

namespace {

// What the chapters share: the record, its engine type, units, design point and stations.
struct Report {
  // References into the caller's record, which has to outlive the Report and everything made from
  // it.
  const Record& results;
  std::string analyzer_type;
  bool is_imperial;
  const Record& params;
  const Array& alt_vec;
  const Array& mach_vec;
  // The grid point nearest to the design condition. This pair and `stations` are empty defaults
  // until design_point() fills them, so that chapter has to run before anything that reads them.
  std::size_t i_alt = 0, j_mach = 0;
  StationMappings stations;
};

const Record& inputs_of(const Record& results) {
  // Static, because a reference to it is returned and kept in Report::params; a local record would
  // be gone by then. Without input parameters the table has no body rows and the design point
  // falls back to the first grid values.
  static const Record empty;
  return results.contains("input_parameters") ? results.record("input_parameters") : empty;
}

Report report_of(const Record& results, const std::string& unit_system) {
  // Only the exact text "Imperial" selects imperial units; anything else gives SI. The indices and
  // stations are left at zero and empty for design_point().
  Report r{results,
           results.contains("analyzer_type") ? results.text("analyzer_type") : "Engine",
           unit_system == "Imperial",
           inputs_of(results),
           results.array("Alt_vec"),
           results.array("Mach_vec"),
           0,
           0,
           {}};
  return r;
}

// The title block on the first page.
void title_block(PDF& pdf, const Report& r) {
  pdf.set_font("Arial", "B", 18);
  pdf.cell(0, 10, r.analyzer_type + " Performance Report", false, 1, 'C');
  pdf.ln(10);
}

void inputs_table(PDF& pdf, const Report& r) {
  pdf.chapter_title("Input Parameters");
  Rows param_data;
  for (const auto& [key, value] : r.params) {
    // A key is either text or an integer, and an integer key is printed as its number. Values go
    // out as stored, without unit conversion.
    const std::string* name = std::get_if<std::string>(&key);
    param_data.push_back(
        {name ? *name : fmt::format("{}", std::get<std::int64_t>(key)), value_text(value)});
  }
  pdf.create_table({"Parameter", "Value"}, param_data, {95, 95});
}

// The design-point page: nearest grid point, summary and one table per station.
void design_point(PDF& pdf, Report& r) {
  pdf.add_page();
  pdf.chapter_title("Performance Summary at Design Point");
  // Both axes are tested even if the inputs name a design point, because the nearest() results
  // below index them.
  const double alt_first = first(r.alt_vec, "Alt_vec");
  const double mach_first = first(r.mach_vec, "Mach_vec");
  const double alt_des = r.params.contains("alt_des") ? r.params.number("alt_des") : alt_first;
  const double mach_des = r.params.contains("mach_des") ? r.params.number("mach_des") : mach_first;
  // Written back into the shared Report; the local copies below only shorten the code.
  r.i_alt = nearest(r.alt_vec, alt_des);
  r.j_mach = nearest(r.mach_vec, mach_des);
  const std::size_t i_alt = r.i_alt, j_mach = r.j_mach;
  const bool is_imperial = r.is_imperial;
  const Record& results = r.results;
  // Converts for imperial output only. A NaN or infinite value comes back unchanged with an empty
  // unit. Example: 50000 N as "force" gives 11240.45 lbf.
  const auto convert = [&](double value, const std::string& unit_type) -> Converted {
    if (!is_imperial || !std::isfinite(value)) return {value, ""};
    if (unit_type == "force") return {value * kLbfPerN, "lbf"};
    if (unit_type == "power") return {value / kWPerHp, "hp"};
    if (unit_type == "tsfc") return {value * kTsfcImperial, "lb/lbf·h"};
    if (unit_type == "psfc") return {value * kPsfcImperial, "lb/hp·h"};
    return {value, ""};
  };
  pdf.set_font("Arial", "", 10);
  pdf.multi_cell(0, 5,
                 "Displaying results for the closest calculated point to the design condition:\n"
                 "Altitude = " +
                     text::fixed(r.alt_vec(i_alt), 1) +
                     " m, Mach = " + text::fixed(r.mach_vec(j_mach), 3) + "\n");
  pdf.ln(5);

  Rows summary_data;
  const Converted thrust = convert(at(results.array("F_total"), i_alt, j_mach), "force");
  const Converted tsfc = convert(at(results.array("TSFC"), i_alt, j_mach), "tsfc");
  // convert() returns no unit for SI, so the SI text is put in here.
  summary_data.push_back(
      {"Total Thrust", text::fixed(thrust.value, 2), is_imperial ? thrust.unit : "N"});
  summary_data.push_back({"TSFC", text::fixed(tsfc.value, 4), is_imperial ? tsfc.unit : "kg/N.h"});
  // P_shaft decides whether both shaft rows appear; once it is present, PSFC is read as well. In
  // SI the power is divided by 1000 to show kW, while PSFC is already per kW and stays as it is.
  if (results.contains("P_shaft")) {
    const double p_shaft = at(results.array("P_shaft"), i_alt, j_mach);
    const double psfc = at(results.array("PSFC"), i_alt, j_mach);
    if (is_imperial) {
      const Converted p = convert(p_shaft, "power");
      const Converted s = convert(psfc, "psfc");
      summary_data.push_back({"Shaft Power", text::fixed(p.value, 2), p.unit});
      summary_data.push_back({"PSFC", text::fixed(s.value, 4), s.unit});
    } else {
      summary_data.push_back({"Shaft Power", text::fixed(p_shaft / 1000.0, 2), "kW"});
      summary_data.push_back({"PSFC", text::fixed(psfc, 4), "kg/kW.h"});
    }
  }
  pdf.create_table({"Metric", "Value", "Units"}, summary_data, {60, 65, 65}, {{'L', 'R', 'L'}});
  pdf.ln(5);

  // Appendix B and the page count use this list later, so it is filled even if the loop below has
  // nothing to print.
  r.stations = get_station_mappings(r.analyzer_type);
  struct StationRow {
    const char* name;
    const char* key;
    int decimals;
    const char* unit;
  };
  // Rows of each station table with their record key and decimals. Units are fixed SI texts and
  // the values are not converted, also in an imperial report.
  static constexpr StationRow kStationRows[] = {
      {"Total Temp (Tt)", "Tt", 2, "K"},  {"Total Press (Pt)", "Pt", 2, "Pa"},
      {"Static Temp (Ts)", "Ts", 2, "K"}, {"Static Press (Ps)", "Ps", 2, "Pa"},
      {"Local Mach (M)", "M", 3, ""},     {"Cp", "Cp", 2, "J/kgK"},
      {"Gamma", "Gamma", 4, ""}};
  for (std::size_t k : r.stations.indices) {
    pdf.chapter_title("Design Point Details: " + station_title(r.stations, k), 12);
    Rows station_data;
    for (const StationRow& row : kStationRows)
      station_data.push_back(
          {row.name, text::fixed(at(results.array(row.key), i_alt, j_mach, k), row.decimals),
           row.unit});
    pdf.create_table({"Parameter", "Value", "Units"}, station_data, {60, 65, 65},
                     {{'L', 'R', 'L'}});
    pdf.ln(5);
  }
}

using Pictures = std::vector<std::pair<std::string, QImage>>;

// Each figure under its caption, 180 mm wide; a caption and its figure share a page.
void place_figures(PDF& pdf, const Pictures& pictures) {
  constexpr double kWidth = 180, kCaption = 10;
  for (const auto& [title, picture] : pictures) {
    // Only the ratio of the picture counts, not its pixel size: a 12 x 5 figure becomes 75 mm high
    // and a 12 x 8 figure 120 mm. report_page_count() depends on this when it passes tiny
    // pictures.
    const double h = kWidth * picture.height() / picture.width();
    // Tested before the caption is drawn, so it cannot be left alone at the foot of a page. With
    // the break line at 277 mm a 120 mm figure needs y of at most 147; for a 75 mm figure the
    // limit of 180 applies first.
    if (pdf.get_y() > 180 || pdf.get_y() + kCaption + h > pdf.page_break_trigger()) pdf.add_page();
    pdf.set_font("Arial", "B", 11);
    pdf.cell(0, kCaption, title, false, 1, 'C');
    pdf.image(picture, std::nullopt, std::nullopt, kWidth);
    pdf.ln(5);
  }
}

// Appendix A's header, widths and row maker.
struct AppendixA {
  std::vector<std::string> header;
  std::vector<double> widths;
  // Holds references to the Report and the record's grids, so both must outlive the table drawing.
  PDF::RowSource row;
};

AppendixA appendix_a(const Report& r) {
  const Record& results = r.results;
  const bool is_imperial = r.is_imperial;
  const std::string& analyzer_type = r.analyzer_type;
  AppendixA a;
  std::vector<std::string>& header = a.header;
  // The headers are built in the same order in which the row maker fills its cells. A column added
  // here needs its value at the same place there, and a width as well.
  header = is_imperial
               ? std::vector<std::string>{"Alt (ft)", "Mach", "Thrust (lbf)", "TSFC (lb/lbf·h)"}
               : std::vector<std::string>{"Alt (m)", "Mach", "Thrust (N)", "TSFC (kg/N.h)"};
  const bool turbofan = analyzer_type == "Turbofan", turboprop = analyzer_type == "Turboprop";
  const std::string force_unit = is_imperial ? "lbf" : "N";
  if (turbofan) {
    header.push_back("Core F (" + force_unit + ")");
    header.push_back("Bypass F (" + force_unit + ")");
  } else if (turboprop) {
    header.push_back("Prop F (" + force_unit + ")");
    header.push_back("Core F (" + force_unit + ")");
    header.push_back(is_imperial ? "Shaft Power (hp)" : "Shaft Power (kW)");
    header.push_back(is_imperial ? "PSFC (lb/hp·h)" : "PSFC (kg/kW.h)");
  }
  header.push_back(is_imperial ? "Fuel Flow (lb/s)" : "Fuel Flow (kg/s)");
  header.push_back(is_imperial ? "Airflow (lb/s)" : "Airflow (kg/s)");
  // The turboprop widths add up to 275 mm and need the landscape page that write_report() opens
  // for this type. The other list adds up to 190 mm; an engine without extra columns uses just its
  // first six entries.
  a.widths = turboprop ? std::vector<double>{25, 20, 30, 30, 30, 30, 30, 30, 25, 25}
                       : std::vector<double>{20, 15, 25, 25, 25, 25, 25, 30};
  const double force = is_imperial ? kLbfPerN : 1.0, mass = is_imperial ? kLbPerKg : 1.0;
  const Array& f_total = results.array("F_total");
  const Array& tsfc_grid = results.array("TSFC");
  // The fuel flow may be stored under either key; "mf" wins if both are there.
  const Array& fuel = results.array(results.contains("mf") ? "mf" : "mdot_f_total");
  const Array* air1 = nullptr;
  const Array* air2 = nullptr;
  const Array *extra_f1 = nullptr, *extra_f2 = nullptr, *p_shaft = nullptr, *psfc = nullptr;
  // All grids are looked up once, before the first row, and the row maker only follows pointers. A
  // null pointer later tells it that the engine has no such column.
  if (turbofan) {
    air1 = &results.array("ma_core");
    air2 = &results.array("ma_bypass");
    extra_f1 = &results.array("F_core");
    extra_f2 = &results.array("F_bypass");
  } else {
    // A single airflow grid: the core flow if the record has one, else the total. air2 stays null,
    // so nothing is added to it.
    air1 = &results.array(results.contains("ma_core") ? "ma_core" : "ma_total");
    if (turboprop) {
      extra_f1 = &results.array("F_prop");
      extra_f2 = &results.array("F_core");
      p_shaft = &results.array("P_shaft");
      psfc = &results.array("PSFC");
    }
  }
  const std::size_t nm = r.mach_vec.size(), columns = header.size();
  // The references captured here are bound to objects that live outside this function, so the row
  // maker can be used after it returns. Locals such as the pointers and factors are captured by
  // value for the same reason.
  a.row = [&r, &f_total, &tsfc_grid, &fuel, air1, air2, extra_f1, extra_f2, p_shaft, psfc, force,
           mass, nm, columns](std::size_t n, std::vector<std::string>& row) {
    // Row number to grid point, with Mach running fastest: for nm = 4, row 9 is altitude 2, Mach
    // 1. With nm = 0 the table has no rows, so the division is not reached.
    const std::size_t i = n / nm, j = n % nm;
    const bool is_imperial = r.is_imperial;
    row.resize(columns);
    std::size_t c = 0;
    // Writes the next cell and moves on, so the order of the calls below is the order of the
    // columns.
    const auto put = [&](double v, int decimals) { text::fixed_into(row[c++], v, decimals); };
    put(r.alt_vec(i) * (is_imperial ? kFtPerM : 1.0), 0);
    put(r.mach_vec(j), 3);
    put(at(f_total, i, j) * force, 2);
    put(at(tsfc_grid, i, j) * (is_imperial ? kTsfcImperial : 1.0), 4);
    // extra_f1 and extra_f2 are set together, as are p_shaft and psfc, so testing the first of
    // each pair is enough.
    if (extra_f1) {
      put(at(*extra_f1, i, j) * force, 2);
      put(at(*extra_f2, i, j) * force, 2);
    }
    if (p_shaft) {
      put(at(*p_shaft, i, j) / (is_imperial ? kWPerHp : 1000.0), 2);
      put(at(*psfc, i, j) * (is_imperial ? kPsfcImperial : 1.0), 4);
    }
    put(at(fuel, i, j) * mass, 4);
    // For a turbofan the airflow is the sum of core and bypass.
    const double air = air2 ? at(*air1, i, j) + at(*air2, i, j) : at(*air1, i, j);
    put(air * mass, 3);
  };
  return a;
}

// The first "Mach" is the flight Mach number of the sweep, the second the local one from grid "M".
// From the third column on, the order has to match `keys` in write_report().
const std::vector<std::string> kStationHeader = {"Alt (m)", "Mach", "Ts (K)", "Ps (Pa)", "Tt (K)",
                                                 "Pt (Pa)", "Mach", "Cp",     "Gamma"};
// One width per header column, 269 mm in all, which is why the station tables are on landscape
// pages.
const std::vector<double> kStationWidths = {25, 20, 32, 32, 32, 32, 32, 32, 32};

// Pages of a table of `rows` body rows under a chapter title on a new page of break line
// `trigger` [mm]: title 10 + 4 mm and header row 7 mm below the 25 mm of page header, rows
// of 6 mm.
std::size_t table_pages(std::size_t rows, double trigger) {
  constexpr double kTop = 25, kRow = 6;
  const auto first = static_cast<std::size_t>((trigger - (kTop + 10 + 4 + 7)) / kRow);
  const auto next = static_cast<std::size_t>((trigger - kTop) / kRow);
  // The remainder is rounded up to whole pages: 100 rows at 277 give 1 + (62 + 41) / 42 = 3. No
  // rows still take one page for title and header, and the test keeps the unsigned subtraction
  // from wrapping.
  return rows <= first ? 1 : 1 + (rows - first + next - 1) / next;
}

}  // namespace

namespace {

void write_report(const std::string& filepath, const Record& results,
                  const std::string& unit_system, const ProgressCallback& progress_callback) {
  const auto update_progress = [&](double value, const std::string& text) {
    if (progress_callback) progress_callback(value, text);
  };
  update_progress(5, "Initializing report...");
  PDF pdf('P');
  pdf.alias_nb_pages();
  pdf.write_to(filepath);
  pdf.add_page();
  // The Report refers into `results` and is used until the last appendix row is written.
  Report r = report_of(results, unit_system);
  title_block(pdf, r);
  update_progress(10, "Writing input parameters...");
  inputs_table(pdf, r);
  update_progress(15, "Writing design point summary...");
  // Has to come before the appendices, as it finds the stations they are written for.
  design_point(pdf, r);

  pdf.add_page();
  pdf.chapter_title("Performance Plots");
  // The figures are rendered to images in memory, so the file name is not used. They are all drawn
  // before the first is placed, which keeps the drawing progress ahead of the embedding step.
  Pictures pictures;
  draw_figures(results, r.is_imperial, r.analyzer_type, progress_callback,
               [&](const std::string& title, const std::string&, const figures::Figure& fig) {
                 pictures.emplace_back(title, figures::render_image(fig));
               });
  update_progress(80, "Embedding plots into PDF...");
  place_figures(pdf, pictures);
  // Releases this list of images before the long appendix tables are written.
  pictures.clear();

  // Appendix A: the performance grid.
  const std::size_t na = r.alt_vec.size(), nm = r.mach_vec.size();
  // Orientation sets the break line, 277 mm upright and 190 mm landscape; report_page_count()
  // makes the same choice and has to follow any change.
  pdf.add_page(r.analyzer_type == "Turboprop" ? 'L' : 'P');
  update_progress(85, "Writing performance data appendix...");
  pdf.chapter_title("Appendix A: Full Performance Summary Data");
  const AppendixA a = appendix_a(r);
  pdf.create_table(a.header, na * nm, a.row, a.widths, std::vector<char>(a.header.size(), 'R'));

  // Appendix B: one table per station, always SI.
  const std::size_t num_station_tables = r.stations.indices.size();
  // Order of the cells from the third column on, matching kStationHeader.
  const char* const keys[] = {"Ts", "Ps", "Tt", "Pt", "M", "Cp", "Gamma"};
  for (std::size_t s = 0; s < num_station_tables; ++s) {
    const std::size_t k = r.stations.indices[s];
    const std::string* label = r.stations.label(k);
    // Runs from 90 to just under 98: with five stations the last one reports 96.4.
    update_progress(
        90 + static_cast<double>(s) / static_cast<double>(num_station_tables) * 8,
        "Writing station data for " + (label ? *label : fmt::format("St_{}", k)) + "...");
    pdf.add_page('L');
    pdf.chapter_title("Appendix B: Full Station Data - " + station_title(r.stations, k));
    // The grids are fetched once per table instead of once per cell; they cover all stations, and
    // `k` picks the slot.
    std::vector<const Array*> grids;
    for (const char* key : keys) grids.push_back(&results.array(key));
    pdf.create_table(
        kStationHeader, na * nm,
        [&](std::size_t n, std::vector<std::string>& row) {
          const std::size_t i = n / nm, j = n % nm;
          // Two sweep columns plus the seven keys. Each of the nine cells is written below, as the
          // reused buffer requires.
          row.resize(9);
          text::fixed_into(row[0], r.alt_vec(i), 0);
          text::fixed_into(row[1], r.mach_vec(j), 3);
          for (std::size_t g = 0; g < grids.size(); ++g) {
            const double v = at(*grids[g], i, j, k);
            // Points without a finite result keep their row, with "N/A" in place of the number.
            if (std::isfinite(v))
              text::fixed_into(row[2 + g], v, 3);
            else
              row[2 + g] = "N/A";
          }
        },
        kStationWidths, std::vector<char>(9, 'R'));
  }

  update_progress(99, "Finalizing and saving PDF file...");
  pdf.output(filepath);
  update_progress(100, "Report generation complete.");
}

}  // namespace

void generate_full_report(const std::string& filepath, const Record& results,
                          const std::string& unit_system,
                          const ProgressCallback& progress_callback) {
  // Only running out of memory is turned into an error that names the size of the sweep. Other
  // exceptions reach the caller unchanged.
  try {
    write_report(filepath, results, unit_system, progress_callback);
  } catch (const std::bad_alloc&) {
    // Reads a length for the message only; an axis the record does not contain counts as 0 instead
    // of raising a second error.
    const auto length = [&](const char* key) {
      return results.contains(key) ? results.array(key).size() : 0;
    };
    throw RuntimeError(
        fmt::format("Not enough memory to write the report of {} altitudes x {} "
                    "Mach numbers",
                    length("Alt_vec"), length("Mach_vec")));
  }
}

// Predicts the length of the report without writing a file: the front chapters run through the
// same functions as the real report, while the appendices, which may be very long, are only
// calculated.
std::size_t report_page_count(const Record& results) {
  try {
    // The front chapters laid out for real, the figures as blank pictures of their shape.
    PDF pdf('P');
    pdf.alias_nb_pages();
    pdf.add_page();
    // The unit system changes texts but not the number of table rows, so SI serves for either
    // report.
    Report r = report_of(results, "SI");
    title_block(pdf, r);
    inputs_table(pdf, r);
    // Needed before the station count below, since it fills r.stations.
    design_point(pdf, r);
    pdf.add_page();
    pdf.chapter_title("Performance Plots");
    const std::size_t na = r.alt_vec.size(), nm = r.mach_vec.size();
    const std::size_t station_count = r.stations.indices.size();
    Pictures pictures;
    // Same proportions as the real figure of 12 x 5, which is all place_figures() uses for the
    // layout.
    pictures.emplace_back("Performance Overview", QImage(12, 5, QImage::Format_RGB32));
    // Mirrors the cases in which draw_figures() produces station figures: a sweep, at least one
    // station, and no more than the nine panels that fit. A figure that fails for another reason
    // is still counted.
    if ((na > 1 || nm > 1) && station_count > 0 && station_count <= 9) {
      for (const char* title : {"Local Mach Number", "Static Temperature", "Static Pressure",
                                "Total Temperature", "Total Pressure"})
        pictures.emplace_back(title, QImage(12, 8, QImage::Format_RGB32));
    }
    // A new QImage has uninitialised pixels, so they are given a defined colour before use.
    for (auto& [title, picture] : pictures) picture.fill(Qt::white);
    place_figures(pdf, pictures);
    const std::size_t rows = na * nm;
    const bool landscape_a = r.analyzer_type == "Turboprop";
    // Each appendix table starts on a new page, so whole page counts can be added. For 50 grid
    // points and six stations on landscape pages, each table takes 2 pages: 2 for Appendix A and
    // 12 for Appendix B, on top of the front pages.
    return static_cast<std::size_t>(pdf.page_no()) + table_pages(rows, landscape_a ? 190 : 277) +
           station_count * table_pages(rows, 190);
  } catch (const std::exception&) {
    // Zero stands for "not known": a record that cannot be laid out gives no page count instead of
    // an error.
    return 0;
  }
}

}  // namespace orv::pdf_report_generator
