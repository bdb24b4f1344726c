/*
 * Draws a turboprop results record as figures: performance metrics, thrust components, five
 * station quantities and core nozzle geometry. The PlotRun constructor binds the arrays and fixes
 * the plotting mode, and run then adds the figures in order. A panel gets its 2-D or 3-D axes from
 * add_panel and is filled by safe_plot_func, which draws a surface, a line or a no-data note from
 * the shared coordinates. The public functions turn away an empty record before a PlotRun exists,
 * as its constructor looks up the arrays at once.
 */
#include "plotting/turboprop_plotting.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/array.h"
#include "core/error.h"
#include "plotting/plot_common.h"
#include "solvers/engine_layout.h"

namespace orv::turboprop_plotting {

namespace {

using figures::Axes;
using figures::Axes2D;
using figures::Axes3D;
using figures::Figure;
using figures::MaxNLocator;
using figures::Prune;
using FigurePtr = std::shared_ptr<Figure>;
using namespace plotting;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const engine_layout::Layout& kLayout = engine_layout::kTurboprop;

// One plot run: the record's arrays, the plotting mode and the figures made so far.
class PlotRun {
 public:
  // Members are initialised in declaration order, so rec_ has to stay first, as the array
  // references point into it, and ar_core_ has to precede throat_core_, whose fallback takes its
  // shape. A record without A_core_throat_calc gets an all-NaN array, so that panel shows the
  // no-data note.
  PlotRun(const Record& results, const ConsoleWriter& console)
      : rec_(shared_record(results)),
        console_writer_callback_(console),
        mach_vec_(rec_->array("Mach_vec")),
        alt_vec_(rec_->array("Alt_vec")),
        f_total_(rec_->array("F_total")),
        tsfc_(rec_->array("TSFC")),
        p_shaft_(rec_->array("P_shaft")),
        psfc_(rec_->array("PSFC")),
        f_prop_(rec_->array("F_prop")),
        f_core_(rec_->array("F_core")),
        m_(rec_->array("M")),
        ts_(rec_->array("Ts")),
        ps_(rec_->array("Ps")),
        tt_(rec_->array("Tt")),
        pt_(rec_->array("Pt")),
        ar_core_(rec_->array("AR_core_calc")),
        throat_core_(rec_->contains("A_core_throat_calc") ? rec_->array("A_core_throat_calc")
                                                          : Array(ar_core_.shape(), kNaN)) {
    const Sweep sweep = sweep_shape(alt_vec_, mach_vec_);
    is_single_mach_plot_ = sweep.is_single_mach;
    is_single_alt_plot_ = sweep.is_single_alt;
    has_multiple_points_plot_ = sweep.has_multiple_points;
    // A single point enters neither branch and leaves the coordinates and labels empty; run then
    // draws nothing. The title suffix is filled only for a line, so surface titles gain no
    // addition.
    if (sweep.is_3d_plot) {
      EnvelopeGrid grid = envelope_grid(mach_vec_, alt_vec_);
      x_grid_ = std::move(grid.mach);
      y_grid_ = std::move(grid.alt_km);
      is_3d_flag_perf_ = true;
      x_label_plot_str_ = "Flight Mach";
      y_label_plot_str_ = "Altitude (km)";
    } else if (has_multiple_points_plot_) {
      SweepAxis axis = sweep_axis(alt_vec_, mach_vec_);
      x_line_ = std::move(axis.x);
      x_label_plot_str_ = std::move(axis.label);
      title_suffix_plot_ = std::move(axis.title_suffix);
    }
  }

  // Performance is drawn if either total thrust or shaft power holds a value, and the thrust
  // figure if either component does. Errors in these two and in the nozzle figure pass to the
  // caller, while station figures report their own. The list is moved out at the end, so run
  // serves for one call.
  std::vector<FigurePtr> run() {
    const bool performance_invalid = all_nan(f_total_) && all_nan(p_shaft_);
    if (!performance_invalid && has_multiple_points_plot_) {
      // These limits matter for surfaces only; a line panel ignores them.
      const auto [vmin_tsfc, vmax_tsfc] = consumption_limits(tsfc_);
      const auto [vmin_psfc, vmax_psfc] = consumption_limits(psfc_);
      Figure& fig = add_figure("Turboprop GUI - Performance Overview", 11, 9,
                               "Turboprop Performance Metrics");
      // The factor turns newtons into kilonewtons, and watts into kilowatts for shaft power:
      // 1500000 W is shown as 1500 kW. Title bases end in a space because panel appends the suffix
      // directly.
      panel(fig, 2, 2, 1, scaled(f_total_, 1e-3), "Total Thrust ", "Thrust (kN)", "viridis");
      panel(fig, 2, 2, 2, tsfc_, "TSFC ", "TSFC (kg/N·h)", "magma", vmin_tsfc, vmax_tsfc);
      panel(fig, 2, 2, 3, scaled(p_shaft_, 1e-3), "Shaft Power ", "Power (kW)", "plasma");
      panel(fig, 2, 2, 4, psfc_, "PSFC ", "PSFC (kg/kW·h)", "cividis", vmin_psfc, vmax_psfc);
      fig.tight_layout({.rect = {0, 0.03, 1, 0.95}});
    }
    const bool thrust_invalid = all_nan(f_prop_) && all_nan(f_core_);
    if (!thrust_invalid && has_multiple_points_plot_) {
      Figure& fig =
          add_figure("Turboprop GUI - Thrust Components", 10, 5, "Thrust Component Distribution");
      panel(fig, 1, 2, 1, scaled(f_prop_, 1e-3), "Propeller Thrust ", "Thrust (kN)", "viridis");
      panel(fig, 1, 2, 2, scaled(f_core_, 1e-3), "Core Nozzle Thrust ", "Thrust (kN)", "plasma");
      fig.tight_layout({.rect = {0, 0.03, 1, 0.93}});
    }
    if (has_multiple_points_plot_) {
      plot_station_data_func({rec_, m_}, "Mach", "Local Mach Number", "jet");
      plot_station_data_func({rec_, ts_}, "Ts (K)", "Static Temperature", "hot");
      plot_station_data_func(Held(scaled(ps_, 1e-3)), "Ps (kPa)", "Static Pressure", "coolwarm");
      plot_station_data_func({rec_, tt_}, "Tt (K)", "Total Temperature", "hot");
      plot_station_data_func(Held(scaled(pt_, 1e-3)), "Pt (kPa)", "Total Pressure", "coolwarm");
      nozzle_figure();
    } else {
      console_writer_callback_(
          "Plotting skipped: Only a single data point or no plottable range defined.\n");
    }
    return std::move(figures_);
  }

 private:
  // The reference stays valid when the list grows, since the list holds pointers and the figures
  // themselves do not move.
  Figure& add_figure(const std::string& title, double width, double height,
                     const std::string& heading) {
    figures_.push_back(new_figure(title, width, height));
    figures_.back()->suptitle(heading, 14);
    return *figures_.back();
  }

  // The drawing code casts the result to Axes3D or Axes2D by the same flag, so the choice made
  // here must agree with it.
  Axes& add_panel(Figure& fig, int rows, int cols, int index) const {
    if (is_3d_flag_perf_) return fig.add_subplot_3d(rows, cols, index);
    return fig.add_subplot(rows, cols, index);
  }

  // A panel of figures 1, 2 and the nozzle figure: the grid reduced to the plotted line, the
  // title base followed by the mode's suffix.
  void panel(Figure& fig, int rows, int cols, int index, const Array& grid,
             const std::string& title_base, const std::string& zlabel, const std::string& cmap,
             std::optional<double> vmin_val = {}, std::optional<double> vmax_val = {}) {
    Axes& ax = add_panel(fig, rows, cols, index);
    safe_plot_func(ax, plot_data_slice_func(grid), title_base + title_suffix_plot_, zlabel, cmap,
                   vmin_val, vmax_val);
  }

  // The series along the one swept variable, or the whole grid on a grid sweep.
  Array plot_data_slice_func(const Array& data_in_slice_2d_val) const {
    if (!is_single_mach_plot_ && !is_single_alt_plot_) return data_in_slice_2d_val;
    // The second argument is 1 when altitude is fixed, where the series runs along Mach, and 0
    // when Mach is fixed, where it runs along altitude. Five altitudes at one Mach number give
    // five values, one for each entry of x_line_.
    return Array::vector(sweep_line(data_in_slice_2d_val, is_single_alt_plot_ ? 1 : 0));
  }

  // Draws one quantity into one panel: a surface with a colour bar in 3-D, a line in 2-D, or a
  // "No Data" note when it holds no finite value. Catches nothing.
  void safe_plot_func(Axes& ax_plot, const Array& z_data, const std::string& title_str,
                      const std::string& zlabel_str, const std::string& cmap_str,
                      std::optional<double> vmin_val = {},
                      std::optional<double> vmax_val = {}) const {
    // Infinities turn into NaN before the test, so a grid of nothing but NaN and infinities ends
    // in the note and not in an empty plot.
    Array z_plot_data = finite_or_nan(z_data);
    if (all_nan(z_plot_data)) {
      no_data(ax_plot, title_str);
      return;
    }
    if (is_3d_flag_perf_) {
      surface_panel(dynamic_cast<Axes3D&>(ax_plot), GridView(std::move(z_plot_data)), zlabel_str,
                    cmap_str, vmin_val, vmax_val);
    } else {
      auto& ax2 = dynamic_cast<Axes2D&>(ax_plot);
      // x_line_ is filled only for a sweep over one variable, which is the only case in which run
      // reaches this branch.
      ax2.plot(x_line_, z_plot_data.data(), ".-");
      ax2.set_xlabel(x_label_plot_str_);
      ax2.set_ylabel(zlabel_str);
      ax2.grid(true);
    }
    ax_plot.set_title(title_str);
  }

  // The same for a grid the figure shares: drawn as it stands when it holds no infinity, else
  // through a copy with the infinite cells as NaN.
  void safe_plot_func(Axes3D& ax3, const GridView& z_data, const std::string& title_str,
                      const std::string& zlabel_str, const std::string& cmap_str) const {
    // The scan stops at the first infinity. The replacement works on a copy because the view may
    // show the record's own array, which must keep its values.
    bool infinite = false;
    for (std::size_t i = 0; i < z_data.rows() && !infinite; ++i)
      for (std::size_t j = 0; j < z_data.cols() && !infinite; ++j)
        infinite = std::isinf(z_data(i, j));
    const GridView z_plot_data = infinite ? GridView(finite_or_nan(z_data.copy())) : z_data;
    if (all_nan(z_plot_data)) {
      no_data(ax3, title_str);
      return;
    }
    surface_panel(ax3, z_plot_data, zlabel_str, cmap_str, {}, {});
    ax3.set_title(title_str);
  }

  static void no_data(Axes& ax_plot, const std::string& title_str) {
    ax_plot.set_title(title_str + " (No Valid Data)");
    ax_plot.text(0.5, 0.5, "No Data",
                 {.coords = figures::Coords::Axes, .ha = "center", .va = "center"});
  }

  // A colour-mapped surface over the sweep grids with its colour bar.
  void surface_panel(Axes3D& ax3, GridView z_plot_data, const std::string& zlabel_str,
                     const std::string& cmap_str, std::optional<double> vmin_val,
                     std::optional<double> vmax_val) const {
    // The view is moved in, so z_plot_data must not be read after this call.
    auto& surf_plot = ax3.plot_surface(x_grid_, y_grid_, std::move(z_plot_data),
                                       {.cmap = cmap_str,
                                        .vmin = vmin_val,
                                        .vmax = vmax_val,
                                        .rstride = 1,
                                        .cstride = 1,
                                        .edgecolor = "none",
                                        .linewidth = 0,
                                        .antialiased = false});
    ax3.set_xlabel(x_label_plot_str_);
    ax3.set_ylabel(y_label_plot_str_);
    ax3.set_zlabel(zlabel_str);
    ax3.figure().colorbar(surf_plot, ax3, {.shrink = 0.6, .aspect = 10, .label = zlabel_str});
    ax3.view_init(20.0, -120);
  }

  // Falls back to the slot number, for example "Idx 7", when the layout has no station in that
  // slot.
  static std::string label_of(std::size_t slot) {
    if (const auto* s = engine_layout::station_at_slot(kLayout, slot)) return std::string(s->label);
    return fmt::format("Idx {}", slot);
  }

  // One figure of a station quantity: a panel per station on a 2 x 3 grid. Reports its own
  // drawing errors.
  void plot_station_data_func(const Held& data_station_in, const std::string& zlabel_station_str,
                              const std::string& title_base_station_str,
                              const std::string& cmap_station_str) {
    if (all_nan(*data_station_in)) {
      console_writer_callback_("Warn: No data for '" + title_base_station_str + "'.\n");
      return;
    }
    try {
      Figure& fig =
          add_figure("Turboprop GUI - " + title_base_station_str, 12, 7, title_base_station_str);
      const int rows_st = 2, cols_st = 3;
      // The slot count is the third dimension, so any other rank is refused before shape()[2] is
      // read. The catch below turns the exception into a console line, and run goes on to the next
      // quantity.
      if (data_station_in->ndim() != 3) throw IndexError("tuple index out of range");
      const std::size_t num_slots = data_station_in->shape()[2];
      // Counts panels, not slots: it advances for a skipped station as well, so the others keep
      // their places in the grid.
      int cell = 1;
      for (const engine_layout::Station& station : kLayout.stations) {
        const std::size_t s = station.slot;
        Axes& ax_st_plot = add_panel(fig, rows_st, cols_st, cell++);
        if (s >= num_slots) {
          ax_st_plot.set_title(label_of(s) + " (Index Err)", {.fontsize = 9});
          continue;
        }
        const GridView data_slice_st_plot = data_station_in.slice(s);
        if (is_3d_flag_perf_) {
          safe_plot_func(dynamic_cast<Axes3D&>(ax_st_plot), data_slice_st_plot, label_of(s),
                         zlabel_station_str, cmap_station_str);
        } else {
          safe_plot_func(ax_st_plot,
                         Array::vector(sweep_line(data_slice_st_plot, is_single_alt_plot_ ? 1 : 0)),
                         label_of(s), zlabel_station_str, cmap_station_str);
        }
        // The pointer cast gives null for a line panel, which keeps its default ticks. Few ticks
        // per axis, with the end ones pruned, leave room for the labels on these small surfaces.
        if (auto* ax3 = dynamic_cast<Axes3D*>(&ax_st_plot)) {
          ax3->tick_params({.axis = "z", .labelsize = 8});
          for (figures::Axis* axis : {&ax3->xaxis, &ax3->yaxis, &ax3->zaxis}) {
            axis->set_major_locator(MaxNLocator(3, Prune::Both));
          }
        }
      }
      fig.tight_layout({.rect = {0, 0.03, 1, 0.95}});
    } catch (const std::exception& e) {
      console_writer_callback_("Error generating '" + title_base_station_str + "': " + e.what() +
                               "\n");
    }
  }

  void nozzle_figure() {
    // Exit area over throat area cannot be below 1 when the throat is the narrowest section, so
    // lower values such as 0.98 become NaN. A NaN already there fails the comparison and stays.
    Array ar_plot_core = ar_core_;
    for (double& v : ar_plot_core.data()) {
      if (v < 1.0) v = kNaN;
    }
    const Array ar_finite = positive_or_nan(ar_plot_core);
    double vmin_ar = 1.0, vmax_ar = 1.1;
    if (!all_nan(ar_finite)) {
      const auto [mn, mx] = finite_range(ar_finite);
      // Widens the range by 5 percent at each end but never starts it below 1: ratios from 1.02 to
      // 2.0 give 0.969, raised to 1.0, and 2.1.
      vmin_ar = std::max(1.0, 0.95 * mn);
      vmax_ar = 1.05 * mx;
    }
    // Nearly equal limits would leave the colour scale without width, so the top is put 0.1 above
    // the bottom.
    if (limits_close(vmin_ar, vmax_ar)) vmax_ar = vmin_ar + 0.1;
    Array throat_plot_core = throat_core_;
    // Zero and negative areas are blanked. The all-NaN fallback passes through unchanged, since
    // NaN <= 0 is false.
    for (double& v : throat_plot_core.data()) {
      if (v <= 0) v = kNaN;
    }
    Figure& fig =
        add_figure("Turboprop GUI - Core Nozzle Geometry", 10, 5, "Core Nozzle Dynamic Geometry");
    panel(fig, 1, 2, 1, ar_plot_core, "Area Ratio (Ae/At) ", "Ae/At (Ideal)", "plasma", vmin_ar,
          vmax_ar);
    panel(fig, 1, 2, 2, throat_plot_core, "Throat Area (At) ", "At (m^2)", "viridis");
    fig.tight_layout({.rect = {0, 0.03, 1, 0.93}});
  }

  const RecordPtr rec_;  // the record, shared with the figures that show its arrays
  const ConsoleWriter& console_writer_callback_;
  const Array &mach_vec_, &alt_vec_, &f_total_, &tsfc_, &p_shaft_, &psfc_, &f_prop_, &f_core_;
  const Array &m_, &ts_, &ps_, &tt_, &pt_, &ar_core_;
  // Held by value, unlike the references above, because the fallback array exists nowhere in the
  // record.
  const Array throat_core_;
  bool is_single_mach_plot_ = false, is_single_alt_plot_ = false, has_multiple_points_plot_ = false;
  // Plotting state shared by the panels: the sweep coordinates (grids of a grid sweep, or the
  // x values of a line), their labels and the title suffix.
  GridView x_grid_, y_grid_;
  std::vector<double> x_line_;
  std::string x_label_plot_str_, y_label_plot_str_, title_suffix_plot_;
  bool is_3d_flag_perf_ = false;
  std::vector<FigurePtr> figures_;
};

}  // namespace

std::vector<std::shared_ptr<figures::Figure>> build_figures(
    const Record& results, const ConsoleWriter& console_writer_callback) {
  if (results.empty()) {
    console_writer_callback("No results to plot.\n");
    return {};
  }
  // The PlotRun ends with this statement. The figures live on, since those showing the record's
  // arrays hold a share of the record.
  return PlotRun(results, console_writer_callback).run();
}

void plot_all_results(const Record& results, const ConsoleWriter& console_writer_callback) {
  // Tested here as well as in build_figures so that an empty record returns before the closing
  // line; the message still appears only once.
  if (results.empty()) {
    console_writer_callback("No results to plot.\n");
    return;
  }
  plotting::show_new_and_wait(build_figures(results, console_writer_callback));
  console_writer_callback("--- Plotting Complete ---\n");
}

}  // namespace orv::turboprop_plotting
