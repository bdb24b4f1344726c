/*
 * Turns a turbojet results record into figures: thrust and fuel consumption, one figure per
 * station quantity, and nozzle geometry. Run::build looks up the arrays, works out the shape of
 * the sweep and then calls the drawing methods, which read that shape and the coordinate pointers
 * from members, so those have to be set first. A sweep over both altitude and Mach is drawn as
 * surfaces, a sweep over one of them as lines, and a single point yields no figures.
 * plot_all_results shows the finished list, while build_figures hands it back unshown.
 */
#include "plotting/turbojet_plotting.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>

#include <fmt/format.h>

#include "plotting/plot_common.h"
#include "solvers/engine_layout.h"

namespace orv::turbojet_plotting {

namespace {

using figures::Axes;
using figures::Axes2D;
using figures::Axes3D;
using figures::Figure;
using plotting::Sweep;
namespace layout = engine_layout;

const std::string kPrefix = "Turbojet GUI - ";
const layout::Layout& kLayout = layout::kTurbojet;

struct Built {
  std::vector<std::shared_ptr<Figure>> figures;
  // Set only for an empty record. A single point leaves it false with an empty figure list, so
  // plot_all_results still prints its closing line for that case.
  bool refused = false;
};

// One plot run: the record's sweeps and the figures made so far.
class Run {
 public:
  // rec_ must stay declared before r_: members are initialised in declaration order, and r_ refers
  // to what rec_ holds.
  Run(const Record& results, const ConsoleWriter& console)
      : rec_(plotting::shared_record(results)), r_(*rec_), console_(console) {}
  // Serves one call per Run, because the figure list is moved out of the member on return.
  Built build();

 private:
  void say(const std::string& text) const { write_console(console_, text); }
  // The figure joins the list before anything is drawn, so it stays in the result even if a caught
  // drawing error cuts it short.
  Figure& figure(const std::string& title, double w, double h) {
    out_.figures.push_back(plotting::new_figure(kPrefix + title, w, h));
    return *out_.figures.back();
  }
  void performance(const Array& F_total, const Array& TSFC);
  void plot_station_data(const plotting::Held& data_array, const std::string& zlabel_str,
                         const std::string& title_base_str,
                         const std::vector<std::size_t>& station_idx_list,
                         const std::map<std::size_t, std::string>& labels_dict,
                         const std::string& cmap_str = "viridis",
                         const std::map<std::size_t, const BoolArray*>* choke_info_dict = nullptr);
  void nozzle(const Array& AR_calc, const Array& A_exit_calc);
  void plot_nozzle_panel(Figure& fig, int subplot_idx_val, const Array& data_nozz,
                         const std::string& title_nozz, const std::string& zlabel_nozz,
                         const std::string& cmap_nozz = "plasma");

  const RecordPtr rec_;  // the record, shared with the figures that show its arrays
  const Record& r_;
  const ConsoleWriter& console_;
  // Both point into the record and are null until build sets them; the drawing methods dereference
  // them without a test.
  const Array* Mach_vec_ = nullptr;
  const Array* Alt_vec_ = nullptr;
  Sweep sw_;
  plotting::EnvelopeGrid grid_;  // 3-D only
  Built out_;
};

Built Run::build() {
  if (r_.empty()) {
    say("No results available to plot. Run analysis first.\n");
    out_.refused = true;
    return std::move(out_);
  }
  say("--- Generating Plots ---\n");
  const Array& Mach_vec = r_.array("Mach_vec");
  const Array& Alt_vec = r_.array("Alt_vec");
  const Array& F_total = r_.array("F_total");
  const Array& TSFC = r_.array("TSFC");
  const Array& M = r_.array("M");
  const Array& Ts = r_.array("Ts");
  const Array& Ps = r_.array("Ps");
  const Array& Tt = r_.array("Tt");
  const Array& Pt = r_.array("Pt");
  const Array& AR_calc = r_.array("AR_calc");
  const Array& A_exit_calc = r_.array("A_exit_calc");
  const BoolArray& Station2_Choked = r_.bools("Station2_Choked");
  const Array& Pt_loss_inlet = r_.array("Pt_loss_inlet_actual");
  Mach_vec_ = &Mach_vec;
  Alt_vec_ = &Alt_vec;
  // The later choice between lines, surfaces and nothing rests on this shape. Line plots take
  // their x values from sweep_axis, so they need no grids.
  sw_ = plotting::sweep_shape(Alt_vec, Mach_vec);
  if (sw_.is_3d_plot) grid_ = plotting::envelope_grid(Mach_vec, Alt_vec);

  // Thrust alone decides here: if F_total is all NaN the figure is dropped even where TSFC holds
  // numbers. The warning also appears for a single point.
  if (plotting::all_nan(F_total)) {
    say("Warning: No valid Performance data to plot.\n");
  } else if (sw_.has_multiple_points) {
    performance(F_total, TSFC);
  }

  if (!sw_.has_multiple_points) {
    say("Plotting skipped: Only a single data point (or no data range) was calculated for "
        "station/nozzle plots.\n");
    return std::move(out_);
  }

  const auto [plot_indices, labels] = plotting::station_tables(kLayout);
  const std::size_t st0 = layout::slot(kLayout, 0);
  Array Pt_plot_data = Pt;  // in kPa below
  const auto& ps = Pt.shape();
  const auto& ls = Pt_loss_inlet.shape();
  // The product needs one inlet factor per sweep point and an existing slot for station 0;
  // otherwise the station is drawn from Pt as stored. A Pt of 100000 Pa with a factor of 0.95
  // gives 95000 Pa, shown as 95 kPa after the scaling below.
  if (ps.at(0) == sw_.num_alt && ps.at(1) == sw_.num_mach && ls.at(0) == sw_.num_alt &&
      ls.at(1) == sw_.num_mach && st0 < ps.at(2)) {
    for (std::size_t i = 0; i < sw_.num_alt; ++i)
      for (std::size_t j = 0; j < sw_.num_mach; ++j)
        Pt_plot_data(i, j, st0) = Pt(i, j, st0) * Pt_loss_inlet(i, j);
  }
  // Only the total pressure figure uses these labels. The others keep the layout's text for
  // station 0, as their values are not multiplied by the inlet factor.
  std::map<std::size_t, std::string> labels_pt = labels;
  labels_pt[st0] = "0: Post-Inlet Recov.";
  // Keys are array slots, not station numbers, because plot_station_data looks them up by slot.
  const std::map<std::size_t, const BoolArray*> choke_info = {
      {layout::slot(kLayout, 2), &Station2_Choked}};

  for (double& v : Pt_plot_data.data()) v *= 1e-3;

  // Pairing an array with rec_ lets the figure keep the record alive while it shows slices of it.
  // The scaled arrays are new, so their Held takes them over instead.
  plot_station_data({rec_, M}, "Mach", "Local Mach Number", plot_indices, labels, "jet",
                    &choke_info);
  plot_station_data({rec_, Ts}, "Ts (K)", "Static Temperature", plot_indices, labels, "hot");
  plot_station_data(plotting::Held(plotting::scaled(Ps, 1e-3)), "Ps (kPa)", "Static Pressure",
                    plot_indices, labels, "coolwarm");
  plot_station_data({rec_, Tt}, "Tt (K)", "Total Temperature", plot_indices, labels, "hot");
  plot_station_data(plotting::Held(std::move(Pt_plot_data)), "Pt (kPa)",
                    "Total Pressure (Post-Recov at St0)", plot_indices, labels_pt, "coolwarm");

  nozzle(AR_calc, A_exit_calc);
  return std::move(out_);
}

// Has no try block, so an error here leaves build and reaches the caller, unlike errors in the
// station and nozzle figures, which end as console lines.
void Run::performance(const Array& F_total, const Array& TSFC) {
  Figure& fig1 = figure("Engine Performance", 10, 5);
  Axes* ax1 = &fig1.add_subplot(121);
  Axes* ax2 = &fig1.add_subplot(122);
  if (sw_.is_3d_plot) {
    Axes3D& a1 = fig1.replace_with_3d(*ax1);
    Axes3D& a2 = fig1.replace_with_3d(*ax2);
    auto& surf1 = a1.plot_surface(
        grid_.mach, grid_.alt_km, GridView(plotting::finite_or_nan(F_total, 1e-3)),
        {.cmap = "viridis", .rstride = 1, .cstride = 1, .linewidth = 0, .antialiased = false});
    a1.set_xlabel("Flight Mach");
    a1.set_ylabel("Altitude (km)");
    a1.set_zlabel("Total Thrust (kN)");
    a1.set_title("Total Thrust");
    fig1.colorbar(surf1, a1, {.shrink = 0.5, .aspect = 5, .label = "Thrust (kN)"});
    a1.view_init(20, -120);

    Array tsfc_plot = plotting::positive_or_nan(TSFC);
    if (plotting::none_finite(tsfc_plot)) {
      a2.set_title("TSFC (No Valid Data)");
    } else {
      // The limits are read before the next statement moves tsfc_plot away.
      const auto [vmin, vmax] = plotting::consumption_limits(tsfc_plot);
      auto& surf2 = a2.plot_surface(grid_.mach, grid_.alt_km, GridView(std::move(tsfc_plot)),
                                    {.cmap = "magma",
                                     .vmin = vmin,
                                     .vmax = vmax,
                                     .rstride = 1,
                                     .cstride = 1,
                                     .linewidth = 0,
                                     .antialiased = false});
      a2.set_xlabel("Flight Mach");
      a2.set_ylabel("Altitude (km)");
      a2.set_zlabel("TSFC (kg/N·h)");
      a2.set_title("Thrust Specific Fuel Consumption");
      fig1.colorbar(surf2, a2, {.shrink = 0.5, .aspect = 5, .label = "TSFC (kg/N·h)"});
      a2.view_init(20, -120);
    }
  } else {
    const plotting::SweepAxis xs = plotting::sweep_axis(*Alt_vec_, *Mach_vec_);
    // Column 0 along altitude, or row 0 along Mach; thrust in kN unfiltered.
    std::vector<double> y1 = plotting::sweep_line(F_total, sw_.num_alt);
    std::vector<double> y2 = plotting::sweep_line(TSFC, sw_.num_alt);
    for (double& v : y1) v /= 1000.0;
    // Unusable values become NaN instead of being removed, so y2 keeps the length of xs.x: 0.1, 0,
    // -0.2 turns into 0.1, NaN, NaN.
    for (double& v : y2)
      v = std::isfinite(v) && v > 0 ? v : std::numeric_limits<double>::quiet_NaN();
    auto& a1 = dynamic_cast<Axes2D&>(*ax1);
    auto& a2 = dynamic_cast<Axes2D&>(*ax2);
    a1.plot(xs.x, y1, "o-");
    a1.set_xlabel(xs.label);
    a1.set_ylabel("Total Thrust (kN)");
    a1.set_title("Thrust at " + xs.title_suffix);
    a1.grid(true);
    a2.plot(xs.x, y2, "ro-");
    a2.set_xlabel(xs.label);
    a2.set_ylabel("TSFC (kg/N·h)");
    a2.set_title("TSFC at " + xs.title_suffix);
    a2.grid(true);
  }
  fig1.tight_layout();
}

void Run::plot_station_data(const plotting::Held& data_array, const std::string& zlabel_str,
                            const std::string& title_base_str,
                            const std::vector<std::size_t>& station_idx_list,
                            const std::map<std::size_t, std::string>& labels_dict,
                            const std::string& cmap_str,
                            const std::map<std::size_t, const BoolArray*>* choke_info_dict) {
  if (plotting::all_nan(*data_array)) {
    say("Warning: No valid data for '" + title_base_str + "'. Skipping plot.\n");
    return;
  }
  try {
    Figure& fig_st = figure(title_base_str, 12, 7);
    fig_st.suptitle(title_base_str, 14);
    // The panel type follows sw_.is_3d_plot and the drawing branch follows this flag, so the two
    // must be opposites. On a mismatch the reference dynamic_cast throws std::bad_cast, which the
    // catch below reports.
    const bool is_2d_st_plot = sw_.num_alt == 1 || sw_.num_mach == 1;
    const plotting::SweepAxis xs = plotting::sweep_axis(*Alt_vec_, *Mach_vec_);
    // An array with fewer than three dimensions counts as having no slots, so its panels get the
    // index error title and the shape is not read past its end.
    const std::size_t num_slots = data_array->ndim() >= 3 ? data_array->shape()[2] : 0;
    for (std::size_t k = 0; k < station_idx_list.size(); ++k) {
      const std::size_t s = station_idx_list[k];
      // The subplot number follows k, so a skipped station keeps its place in the 2 x 3 grid,
      // which has room for six.
      Axes& ax = sw_.is_3d_plot ? static_cast<Axes&>(fig_st.add_subplot_3d(2, 3, int(k) + 1))
                                : static_cast<Axes&>(fig_st.add_subplot(2, 3, int(k) + 1));
      const auto label = labels_dict.find(s);
      if (s >= num_slots) {
        const std::string name =
            label != labels_dict.end() ? label->second : fmt::format("Idx {}", s);
        ax.set_title(name + " (Index Err)", {.fontsize = 9});
        continue;
      }
      const GridView slice = data_array.slice(s);
      std::string label_text =
          label != labels_dict.end() ? label->second : fmt::format("St Idx {}", s);
      // One choked point anywhere in the sweep is enough for the note: 20 cells with a single true
      // value still get it.
      if (choke_info_dict && !choke_info_dict->empty()) {
        const auto c = choke_info_dict->find(s);
        if (c != choke_info_dict->end() && c->second &&
            std::any_of(c->second->data().begin(), c->second->data().end(),
                        [](auto b) { return b != 0; }))
          label_text += "\n(May Choke)";
      }
      if (plotting::all_nan(slice)) {
        ax.set_title(label_text + " (No Data)", {.fontsize = 9});
      } else {
        if (is_2d_st_plot) {
          auto& a2 = dynamic_cast<Axes2D&>(ax);
          a2.plot(xs.x, plotting::sweep_line(slice, sw_.num_alt), {.marker = "."});
          a2.set_xlabel(xs.label);
          a2.set_ylabel(zlabel_str);
          a2.grid(true);
        } else {
          auto& a3 = dynamic_cast<Axes3D&>(ax);
          a3.plot_surface(
              grid_.mach, grid_.alt_km, slice,
              {.cmap = cmap_str, .rstride = 1, .cstride = 1, .linewidth = 0, .antialiased = false});
          a3.set_xlabel("M");
          a3.set_ylabel("Alt (km)");
          a3.set_zlabel(zlabel_str);
          a3.view_init(20, -120);
        }
        ax.set_title(label_text, {.fontsize = 9});
      }
      // Reached for panels without data too, but not for index error panels, which leave the loop
      // body early.
      plotting::station_ticks(ax, sw_.is_3d_plot);
    }
    fig_st.tight_layout({.rect = {0, 0.03, 1, 0.95}});
  } catch (const std::exception& e) {
    say("Error generating '" + title_base_str + "': " + e.what() + "\n");
  }
}

// Gives up only when both quantities are all NaN. If just one is, the figure is still made and
// that panel carries the no-data title.
void Run::nozzle(const Array& AR_calc, const Array& A_exit_calc) {
  if (plotting::all_nan(AR_calc) && plotting::all_nan(A_exit_calc)) {
    say("Warning: No valid Nozzle Geometry data to plot.\n");
    return;
  }
  try {
    Figure& fig_nozz_geom = figure("Calc Nozzle Geometry (Ideal Exp)", 10, 5);
    plot_nozzle_panel(fig_nozz_geom, 121, AR_calc, "Nozzle Ae/A* (Ideal Exp)", "Ae/A*");
    plot_nozzle_panel(fig_nozz_geom, 122, A_exit_calc, "Nozzle Ae (Ideal Exp)", "Ae (m^2)",
                      "viridis");
    fig_nozz_geom.tight_layout();
  } catch (const std::exception& e) {
    say(std::string("Error generating nozzle geometry plot: ") + e.what() + "\n");
  }
}

void Run::plot_nozzle_panel(Figure& fig, int subplot_idx_val, const Array& data_nozz,
                            const std::string& title_nozz, const std::string& zlabel_nozz,
                            const std::string& cmap_nozz) {
  const bool is_plot_2d = sw_.num_alt == 1 || sw_.num_mach == 1;
  // Here one flag picks both the panel type and the branch below, so the casts match. The surface
  // branch relies on grid_, which build fills only when sw_.is_3d_plot is set.
  Axes& ax = is_plot_2d ? static_cast<Axes&>(fig.add_subplot(subplot_idx_val))
                        : static_cast<Axes&>(fig.add_subplot_3d(subplot_idx_val));
  Array data_plot = plotting::finite_or_nan(data_nozz);
  if (plotting::all_nan(data_plot)) {
    ax.set_title(title_nozz + " (No Valid Data)");
    return;
  }
  if (is_plot_2d) {
    auto& a2 = dynamic_cast<Axes2D&>(ax);
    const plotting::SweepAxis xs = plotting::sweep_axis(*Alt_vec_, *Mach_vec_);
    a2.plot(xs.x, plotting::sweep_line(data_plot, sw_.num_alt), {.marker = "."});
    a2.set_xlabel(xs.label);
    a2.set_ylabel(zlabel_nozz);
    a2.grid(true);
  } else {
    auto& a3 = dynamic_cast<Axes3D&>(ax);
    auto [vmin, vmax] = plotting::finite_range(data_plot);
    // A constant grid would give a colour scale of zero width, so the top is raised: 0.25
    // everywhere gives 0.25 to 0.35.
    if (plotting::limits_close(vmin, vmax)) vmax = vmin + 0.1;
    auto& surf = a3.plot_surface(grid_.mach, grid_.alt_km, GridView(std::move(data_plot)),
                                 {.cmap = cmap_nozz,
                                  .vmin = vmin,
                                  .vmax = vmax,
                                  .rstride = 1,
                                  .cstride = 1,
                                  .linewidth = 0,
                                  .antialiased = false});
    a3.set_xlabel("M");
    a3.set_ylabel("Alt (km)");
    a3.set_zlabel(zlabel_nozz);
    fig.colorbar(surf, a3, {.shrink = 0.5, .aspect = 5, .label = zlabel_nozz});
    a3.view_init(20, -120);
  }
  ax.set_title(title_nozz);
}

}  // namespace

// Drops the refused flag, so an empty record and a single point both give an empty list and differ
// only in their console lines.
std::vector<std::shared_ptr<figures::Figure>> build_figures(
    const Record& results, const ConsoleWriter& console_writer_callback) {
  return Run(results, console_writer_callback).build().figures;
}

void plot_all_results(const Record& results, const ConsoleWriter& console_writer_callback) {
  Built built = Run(results, console_writer_callback).build();
  // build has already printed the reason, and the closing line is left out.
  if (built.refused) return;
  plotting::show_and_wait(built.figures);
  write_console(console_writer_callback, "--- Plotting Complete ---\n");
}

}  // namespace orv::turbojet_plotting
