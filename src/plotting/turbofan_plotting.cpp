/*
 * Turns a turbofan results record into a list of figures: performance first, then five station
 * quantities, then the nozzle area ratios. A run object looks up its arrays once, works out the
 * sweep shape and collects each figure as it is started; the drawing methods choose 2-D lines or
 * 3-D surfaces from that shape. Each figure catches its own drawing errors and reports them on the
 * console, so one failure doesn't stop the figures after it. Building and showing are separate
 * steps, and only plot_all_results opens windows.
 */
#include "plotting/turbofan_plotting.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/array.h"
#include "plotting/plot_common.h"
#include "solvers/engine_layout.h"

namespace orv::turbofan_plotting {

namespace {

using figures::Axes;
using figures::Axes2D;
using figures::Axes3D;
using figures::Figure;
using FigurePtr = std::shared_ptr<Figure>;
using namespace plotting;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const engine_layout::Layout& kLayout = engine_layout::kTurbofan;

// A TSFC value is drawn when finite and above 1e-9 kg/(N·h).
bool valid_tsfc(double v) { return std::isfinite(v) && v > 1e-9; }

// One plot run: the record's arrays, the sweep shape and the figures made so far.
class PlotRun {
 public:
  // The arrays are looked up here, so a missing key ends the run before a figure is made. The
  // initializers rely on the member order: rec_ comes first because the references point into it,
  // and sweep_ needs the altitude and Mach vectors before the two counts can be taken from it.
  PlotRun(const Record& results, const ConsoleWriter& console)
      : rec_(shared_record(results)),
        console_(console),
        mach_vec_(rec_->array("Mach_vec")),
        alt_vec_(rec_->array("Alt_vec")),
        f_total_(rec_->array("F_total")),
        tsfc_(rec_->array("TSFC")),
        m_data_(rec_->array("M")),
        ts_data_(rec_->array("Ts")),
        ps_data_(rec_->array("Ps")),
        tt_data_(rec_->array("Tt")),
        pt_data_(rec_->array("Pt")),
        ar_bypass_(rec_->array("AR_bypass_calc")),
        ar_core_(rec_->array("AR_core_calc")),
        sweep_(sweep_shape(alt_vec_, mach_vec_)),
        n_alt_(sweep_.num_alt),
        n_mach_(sweep_.num_mach) {}

  // Call this once per object, since it hands figures_ over at the end. Station and area-ratio
  // figures don't depend on the thrust test: a run with all-NaN thrust still gets them.
  std::vector<FigurePtr> run() {
    if (all_nan(f_total_)) {
      console_("Warning: No valid Total Thrust data to plot.\n");
    } else {
      try {
        performance_figure();
      } catch (const std::exception& e) {
        // The error goes to the console and the run continues with the station figures.
        console_(std::string("Error generating performance overview plot: ") + e.what() + "\n");
      }
    }
    // A single operating point gives neither a line nor a surface, so at least one of the two
    // sweeps must have several points.
    if (n_alt_ > 1 || n_mach_ > 1) {
      plot_station_data_func({rec_, m_data_}, "Mach", "Local Mach Number", "jet");
      plot_station_data_func({rec_, ts_data_}, "Ts (K)", "Static Temperature", "hot");
      // Pressures are scaled by 1e-3 into a new array, for example 101325 Pa to 101.325 kPa, and
      // that array is handed over. The unscaled quantities are passed together with rec_, which
      // owns them.
      plot_station_data_func(Held(scaled(ps_data_, 1e-3)), "Ps (kPa)", "Static Pressure",
                             "coolwarm");
      plot_station_data_func({rec_, tt_data_}, "Tt (K)", "Total Temperature", "hot");
      plot_station_data_func(Held(scaled(pt_data_, 1e-3)), "Pt (kPa)", "Total Pressure",
                             "coolwarm");
      area_ratio_figure();
    }
    // The explicit move is needed because a member, unlike a local variable, is not moved by a
    // plain return.
    return std::move(figures_);
  }

 private:
  // The figure joins the list before anything is drawn on it, so a figure whose drawing later
  // throws is still returned. The reference stays valid when the vector grows, because the vector
  // holds shared pointers and not the figures themselves.
  Figure& add_figure(const std::string& title, double width, double height) {
    figures_.push_back(new_figure(title, width, height));
    return *figures_.back();
  }

  // The envelope's coordinate grids, made at the first use and shared by every panel.
  const EnvelopeGrid& envelope() {
    // A run that draws only lines never builds the grids. Once built they are not replaced, so the
    // returned reference stays valid as long as this object.
    if (!grid_) grid_ = envelope_grid(mach_vec_, alt_vec_);
    return *grid_;
  }

  void performance_figure() {
    // The sweep flags pick one of three outcomes: two line plots, two surfaces, or a console line
    // with no figure. The single-Mach title wins if both single flags are set.
    if (sweep_.is_single_mach || sweep_.is_single_alt) {
      Figure& fig = add_figure(sweep_.is_single_mach ? "GUI - Engine Performance (Single Mach)"
                                                     : "GUI - Engine Performance (Single Alt)",
                               10, 5);
      const SweepAxis x = sweep_axis(alt_vec_, mach_vec_);
      // sweep_line fills a local vector, so the division to kN (25000 N becomes 25) leaves the
      // record's thrust as it was.
      std::vector<double> thrust = sweep_line(f_total_, n_alt_);
      for (double& v : thrust) v /= 1000.0;
      std::vector<double> tsfc = sweep_line(tsfc_, n_alt_);
      for (double& v : tsfc) {
        // Zero, negative and non-finite consumption values become NaN, while the vector keeps its
        // length and each value still lines up with its x position.
        if (!valid_tsfc(v)) v = kNaN;
      }
      Axes2D& left = fig.add_subplot(1, 2, 1);
      left.plot(x.x, thrust, "o-");
      left.set_xlabel(x.label);
      left.set_ylabel("Total Thrust (kN)");
      left.set_title("Thrust at " + x.title_suffix);
      left.grid(true);
      Axes2D& right = fig.add_subplot(1, 2, 2);
      right.plot(x.x, tsfc, "o-", {.color = "r"});
      right.set_xlabel(x.label);
      right.set_ylabel("TSFC (kg/N·h)");
      right.set_title("TSFC at " + x.title_suffix);
      right.grid(true);
      fig.tight_layout();
    } else if (sweep_.is_3d_plot) {
      const auto& [mach_grid_3d, alt_grid_km_3d] = envelope();
      Figure& fig = add_figure("GUI - Engine Performance Overview", 12, 5);
      Axes3D& left = fig.add_subplot_3d(1, 2, 1);
      auto& thrust_surf = left.plot_surface(
          mach_grid_3d, alt_grid_km_3d, GridView(finite_or_nan(f_total_, 1e-3)),
          {.cmap = "viridis", .rstride = 1, .cstride = 1, .linewidth = 0, .antialiased = false});
      left.set_xlabel("Flight Mach");
      left.set_ylabel("Altitude (km)");
      left.set_zlabel("Total Thrust (kN)");
      left.set_title("Total Thrust Distribution");
      fig.colorbar(thrust_surf, {.shrink = 0.5, .aspect = 5, .label = "Thrust (kN)"});
      left.view_init(20.0, -120);

      Axes3D& right = fig.add_subplot_3d(1, 2, 2);
      // This is a copy because the filter below overwrites elements, and tsfc_ refers to the
      // record's own array.
      Array tsfc_valid = tsfc_;
      for (double& v : tsfc_valid.data()) {
        if (!valid_tsfc(v)) v = kNaN;
      }
      if (all_nan(tsfc_valid)) {
        // The thrust surface on the left is kept even when no consumption value is valid; this
        // panel then shows only its title.
        right.set_title("TSFC (No Valid Data)");
      } else {
        auto [vmin_3d, vmax_3d] = finite_range(tsfc_valid);
        // A constant grid would give a colour range of almost no width. With every value at 0.05
        // the upper limit becomes 0.15, and the 10 percent headroom below makes it 0.165.
        if (limits_close(vmin_3d, vmax_3d)) vmax_3d = vmin_3d + 0.1;
        const double vmax_plot_3d = vmax_3d * 1.1;
        // The limits must be read before this call, because tsfc_valid is moved into the surface.
        auto& tsfc_surf = right.plot_surface(mach_grid_3d, alt_grid_km_3d,
                                             GridView(std::move(tsfc_valid)),
                                             {.cmap = "magma",
                                              .vmin = vmin_3d,
                                              .vmax = vmax_plot_3d,
                                              .rstride = 1,
                                              .cstride = 1,
                                              .linewidth = 0,
                                              .antialiased = false});
        right.set_xlabel("Flight Mach");
        right.set_ylabel("Altitude (km)");
        right.set_zlabel("TSFC (kg/N·h)");
        right.set_title("Thrust Specific Fuel Consumption");
        fig.colorbar(tsfc_surf, {.shrink = 0.5, .aspect = 5, .label = "TSFC (kg/N·h)"});
        right.view_init(20.0, -120);
      }
      fig.tight_layout();
    } else {
      console_("Plotting skipped: Only a single data point (or no data range) was calculated.\n");
    }
  }

  // One figure of a station quantity: a panel per drawn station on a 2 x 4 grid, 2-D lines
  // when one sweep has a single point, else 3-D surfaces. Reports its own drawing errors.
  void plot_station_data_func(const Held& data_array, const std::string& zlabel_str,
                              const std::string& title_base_str,
                              const std::string& cmap_str = "viridis") {
    // This test comes before add_figure, so a quantity without data leaves a console line and no
    // empty figure.
    if (all_nan(*data_array)) {
      console_("Warning: No valid data for '" + title_base_str + "'. Skipping plot.\n");
      return;
    }
    try {
      // One altitude or one Mach number is enough for lines. The caller has already ruled out the
      // case where both counts are 1.
      const bool is_plot_2d_station = n_alt_ == 1 || n_mach_ == 1;
      Figure& fig = add_figure("GUI - " + title_base_str, 12, 8);
      fig.suptitle(title_base_str, 14);
      const int rows_station = 2, cols_station = 4;
      EnvelopeGrid grids;
      // The grids are fetched only for surfaces, and the sweep axis below only for lines; the
      // unused one stays default-constructed and is not read.
      if (!is_plot_2d_station) grids = envelope();
      const SweepAxis x = is_plot_2d_station ? sweep_axis(alt_vec_, mach_vec_) : SweepAxis{};
      int plot_num_station = 1;
      for (const engine_layout::Station& station : kLayout.stations) {
        // The grid has 8 places, so a layout with more stations would stop after the eighth panel.
        if (plot_num_station > rows_station * cols_station) break;
        const std::size_t idx_station = station.slot;
        // Both branches are cast to the common base because a conditional expression can't join a
        // 2-D and a 3-D axes reference by itself.
        Axes& ax =
            is_plot_2d_station
                ? static_cast<Axes&>(fig.add_subplot(rows_station, cols_station, plot_num_station))
                : static_cast<Axes&>(
                      fig.add_subplot_3d(rows_station, cols_station, plot_num_station));
        // The data is indexed by the station's slot in the array, while plot_num_station only
        // gives the place on the page.
        const GridView slice = data_array.slice(idx_station);
        const std::vector<double> line =
            is_plot_2d_station ? sweep_line(slice, n_alt_) : std::vector<double>{};
        // With lines, the test looks at the values that would be drawn, not at the whole slice.
        const bool is_slice_empty_station =
            is_plot_2d_station
                ? std::all_of(line.begin(), line.end(), [](double v) { return std::isnan(v); })
                : all_nan(slice);
        const std::string station_label_text_val = label_of(idx_station);
        if (is_slice_empty_station) {
          ax.set_title(station_label_text_val + " (No Data)", {.fontsize = 9});
          // The cast result tells which kind of axes was made above. When it is null the axes are
          // 3-D, which is what makes the static_cast in the else branch valid.
          if (auto* ax2 = dynamic_cast<Axes2D*>(&ax)) {
            ax2->set_xlabel(x.label);
            ax2->yaxis.ticks_visible = false;
            ax2->yaxis.tick_labels_visible = false;
            ax2->yaxis.label.clear();
          } else {
            auto& ax3 = static_cast<Axes3D&>(ax);
            ax3.set_xlabel("Mach");
            ax3.set_ylabel("Alt (km)");
            ax3.zaxis.set_ticklabels({});
          }
        } else {
          if (auto* ax2 = dynamic_cast<Axes2D*>(&ax)) {
            ax2->plot(x.x, line, ".-");
            ax2->set_xlabel(x.label);
            ax2->set_ylabel(zlabel_str);
            ax2->grid(true);
          } else {
            auto& ax3 = static_cast<Axes3D&>(ax);
            ax3.plot_surface(grids.mach, grids.alt_km, slice,
                             {.cmap = cmap_str,
                              .rstride = 1,
                              .cstride = 1,
                              .linewidth = 0,
                              .antialiased = false});
            ax3.set_xlabel("M");
            ax3.set_ylabel("Alt");
            ax3.set_zlabel(zlabel_str);
            ax3.view_init(20, -120);
          }
          ax.set_title(station_label_text_val, {.fontsize = 9});
        }
        // An empty 3-D panel is passed on as false, the same as a line panel, since it has no
        // surface.
        const bool ticks_3d = !is_plot_2d_station && !is_slice_empty_station;
        station_ticks(ax, ticks_3d);
        // The choice hangs on the title text, which must stay equal to the one given in run(). The
        // cast holds because ticks_3d is true only for 3-D axes.
        if (ticks_3d && title_base_str == "Static Temperature")
          static_cast<Axes3D&>(ax).zaxis.use_offset = false;
        // The counter also moves on after an empty panel, so each station keeps its own place in
        // every figure.
        ++plot_num_station;
      }
      fig.tight_layout({.rect = {0, 0.03, 1, 0.95}});
    } catch (const std::exception& e) {
      console_("Error generating station plot '" + title_base_str + "': " + e.what() + "\n");
    }
  }

  // A slot that the layout doesn't know still gets a readable label: slot 9 would give "St 9?".
  static std::string label_of(std::size_t slot) {
    if (const auto* s = engine_layout::station_at_slot(kLayout, slot)) return std::string(s->label);
    return fmt::format("St {}?", slot);
  }

  void area_ratio_figure() {
    // The figure is dropped only when both ratios lack data. If just one does, its panel says so
    // and the other is drawn.
    if (all_nan(ar_bypass_) && all_nan(ar_core_)) {
      console_("Warning: No valid Area Ratio data to plot.\n");
      return;
    }
    try {
      Figure& fig = add_figure("GUI - Calc Nozzle Area Ratios (Ideal Exp)", 11, 5);
      plot_ar_panel_func(fig, 121, ar_bypass_, "Bypass Ae/A*");
      plot_ar_panel_func(fig, 122, ar_core_, "Core Ae/A*");
      fig.tight_layout();
    } catch (const std::exception& e) {
      console_(std::string("Error generating area ratio plot: ") + e.what() + "\n");
    }
  }

  // One area-ratio panel: valid ratios are finite and at least 1.0; colours start at 1.0.
  void plot_ar_panel_func(Figure& fig_ar_plot, int subplot_idx_val, const Array& data_ar,
                          const std::string& title_ar, const std::string& cmap_ar = "plasma") {
    const bool is_plot_2d_ar_val = n_alt_ == 1 || n_mach_ == 1;
    Axes& ax_ar = is_plot_2d_ar_val
                      ? static_cast<Axes&>(fig_ar_plot.add_subplot(subplot_idx_val))
                      : static_cast<Axes&>(fig_ar_plot.add_subplot_3d(subplot_idx_val));
    Array data_plot_ar = data_ar;
    for (double& v : data_plot_ar.data()) {
      // An exit area can't be smaller than the throat area A*, so a ratio such as 0.98 is treated
      // as no value. The negated test also catches NaN and infinities.
      if (!(std::isfinite(v) && v >= 1.0)) v = kNaN;
    }
    if (all_nan(data_plot_ar)) {
      ax_ar.set_title(title_ar + " (No Valid Data)");
      // Returning here leaves a panel with a title only, and finite_range further down is not
      // asked for the range of an all-NaN array.
      return;
    }
    if (auto* ax2 = dynamic_cast<Axes2D*>(&ax_ar)) {
      const SweepAxis x = sweep_axis(alt_vec_, mach_vec_);
      ax2->plot(x.x, sweep_line(data_plot_ar, n_alt_), ".-");
      ax2->set_xlabel(x.label);
      ax2->set_ylabel(title_ar);
      ax2->grid(true);
    } else {
      auto& ax3 = static_cast<Axes3D&>(ax_ar);
      const auto& [mach_grid_ar_plot, alt_grid_km_ar_plot] = envelope();
      const double vmin_ar = 1.0;
      const double vmax_ar = finite_range(data_plot_ar).second;
      // With a largest ratio of 3.0 the colours end at 3.15. If the largest is about 1.0, the end
      // is (1.0 + 0.1) * 1.05 = 1.155, so the range keeps some width.
      const double vmax_plot_ar_val =
          limits_close(vmin_ar, vmax_ar) ? (vmin_ar + 0.1) * 1.05 : vmax_ar * 1.05;
      // The array is moved into the surface here, so vmax_ar has to be worked out first.
      auto& surf_ar = ax3.plot_surface(mach_grid_ar_plot, alt_grid_km_ar_plot,
                                       GridView(std::move(data_plot_ar)),
                                       {.cmap = cmap_ar,
                                        .vmin = vmin_ar,
                                        .vmax = vmax_plot_ar_val,
                                        .rstride = 1,
                                        .cstride = 1,
                                        .linewidth = 0,
                                        .antialiased = false});
      ax3.set_xlabel("M");
      ax3.set_ylabel("Alt");
      ax3.set_zlabel(title_ar);
      fig_ar_plot.colorbar(surf_ar, {.shrink = 0.5, .aspect = 5, .label = "Ae/A*"});
      ax3.view_init(20, -120);
    }
    ax_ar.set_title(title_ar);
  }

  // Must stay the first member: the array references below are taken from it during construction
  // and are valid only while it holds the record.
  const RecordPtr rec_;  // the record, shared with the figures that show its arrays
  // Held by reference, so the caller's writer must outlive the run.
  const ConsoleWriter& console_;
  const Array &mach_vec_, &alt_vec_, &f_total_, &tsfc_;
  const Array &m_data_, &ts_data_, &ps_data_, &tt_data_, &pt_data_;
  const Array &ar_bypass_, &ar_core_;
  const Sweep sweep_;
  const std::size_t n_alt_, n_mach_;
  std::optional<EnvelopeGrid> grid_;
  std::vector<FigurePtr> figures_;
};

}  // namespace

std::vector<std::shared_ptr<figures::Figure>> build_figures(
    const Record& results, const ConsoleWriter& console_writer_callback) {
  if (results.empty()) {
    console_writer_callback("No results available to plot.\n");
    return {};
  }
  // The run object is a temporary that ends with this statement; the returned list keeps the
  // figures alive.
  return PlotRun(results, console_writer_callback).run();
}

void plot_all_results(const Record& results, const ConsoleWriter& console_writer_callback) {
  if (results.empty()) {
    // Checked here as well so that an empty record returns before the show step. The message is
    // still printed once, as build_figures isn't reached.
    console_writer_callback("No results available to plot.\n");
    return;
  }
  plotting::show_new_and_wait(build_figures(results, console_writer_callback));
}

}  // namespace orv::turbofan_plotting
