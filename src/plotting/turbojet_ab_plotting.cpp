/*
 * Builds and shows the figures for a turbojet results record whose engine has an afterburner
 * layout: performance, five station quantities with choking notes, and nozzle geometry. The build
 * step first refuses records that are empty or report an error, then sets the sweep shape, vectors
 * and grids that the drawing methods read, so those methods can't be called before it. Station
 * figures catch and report their own errors, while errors elsewhere pass to the caller. The
 * refusal flag travels with the figures, so that the show step can stop without opening anything.
 */
#include "plotting/turbojet_ab_plotting.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/error.h"
#include "core/text.h"
#include "plotting/plot_common.h"
#include "solvers/engine_layout.h"

namespace orv::turbojet_ab_plotting {

namespace {

using figures::Axes;
using figures::Axes2D;
using figures::Axes3D;
using figures::Figure;
using plotting::Sweep;
namespace layout = engine_layout;

// Put in front of each window title by figure(); the heading drawn inside a station figure goes
// without it.
const std::string kPrefix = "Turbojet (AB) - ";
const layout::Layout& kLayout = layout::kTurbojetAb;

// What one build gives back. An empty list alone doesn't mean refusal: a single-point run also has
// no figures, yet refused stays false and plot_all_results goes on to its closing line.
struct Built {
  std::vector<std::shared_ptr<Figure>> figures;
  bool refused = false;
};

// A value as its ordinary text: texts as they are, numbers as written back, flags as True/False.
std::string value_text(const Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* d = std::get_if<double>(&v)) return text::repr(*d);
  if (const auto* i = std::get_if<std::int64_t>(&v)) return fmt::format("{}", *i);
  if (const auto* b = std::get_if<bool>(&v)) return *b ? "True" : "False";
  if (std::holds_alternative<std::monostate>(v)) return "None";
  // Kinds without a plain text form, such as arrays, appear as their kind name in angle brackets.
  return std::string("<") + v.kind_name() + ">";
}

// True when a value holds at least one true (non-zero) element, whatever its kind.
bool any_true(const Value& v) {
  if (const auto* b = std::get_if<BoolArray>(&v))
    return std::any_of(b->data().begin(), b->data().end(), [](auto e) { return e != 0; });
  // NaN is unequal to 0.0, so a NaN element counts as true here and in the plain double case
  // below.
  if (const auto* a = std::get_if<Array>(&v))
    return std::any_of(a->data().begin(), a->data().end(), [](double e) { return e != 0.0; });
  if (const auto* f = std::get_if<bool>(&v)) return *f;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i != 0;
  if (const auto* d = std::get_if<double>(&v)) return *d != 0.0;
  // Texts, None and any other kind count as not true.
  return false;
}

// One plotting run, good for a single call of build(), which moves out_ to the caller. The vector
// pointers, sw_ and grid_ are filled in by build() and read by the drawing methods.
class Run {
 public:
  // r_ is bound to the record that rec_ holds, so rec_ must be declared before it.
  Run(const Record& results, const ConsoleWriter& console)
      : rec_(plotting::shared_record(results)), r_(*rec_), console_(console) {}
  Built build();

 private:
  void say(const std::string& text) const { write_console(console_, text); }
  // The figure is stored before it is drawn on, so it remains in the list if drawing throws. The
  // reference survives later additions, because the vector holds shared pointers.
  Figure& figure(const std::string& title, double w, double h) {
    out_.figures.push_back(plotting::new_figure(kPrefix + title, w, h));
    return *out_.figures.back();
  }
  void performance(const Array& F_total, const Array& TSFC);
  void plot_station_data(const plotting::Held& data_array, const std::string& z_axis_label,
                         const std::string& fig_title_base,
                         const std::vector<std::size_t>& indices_to_plot,
                         const std::map<std::size_t, std::string>& display_labels_map,
                         const std::string& color_map_name,
                         const std::map<std::size_t, const Value*>* choke_info_map,
                         const Value* nozzle_throat_choke_flags);
  void nozzle(const Array& AR_calc, const Array& A_exit_calc);
  void plot_nozzle_panel(Figure& fig, int subplot_idx, const Array& data_to_plot,
                         const std::string& panel_title, const std::string& z_axis_label_n,
                         const std::string& cmap_name_n = "plasma");

  const RecordPtr rec_;  // the record, shared with the figures that show its arrays
  const Record& r_;
  const ConsoleWriter& console_;
  const Array* Mach_vec_ = nullptr;
  const Array* Alt_vec_ = nullptr;
  Sweep sw_;
  plotting::EnvelopeGrid grid_;  // 3-D only
  Built out_;
};

Built Run::build() {
  const Value* f = r_.find("F_total");
  // A record that has the F_total key but None as its value is treated like one without results.
  if (r_.empty() || !f || std::holds_alternative<std::monostate>(*f)) {
    say("No results available to plot. Run analysis first.\n");
    out_.refused = true;
    return std::move(out_);
  }
  // The key alone refuses the run, whatever value it holds; value_text turns that value into text
  // for the message.
  if (const Value* err = r_.find("error")) {
    say("Cannot plot: Engine analysis reported an error: " + value_text(*err) + "\n");
    out_.refused = true;
    return std::move(out_);
  }
  say("--- GUI: Generating Plots ---\n");
  // These lookups come after the opening console line, so a missing key reaches the caller when
  // that line has already been printed.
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
  // Named locals stand in for the optional entries. The references below bind to them, so they
  // have to live until the end of the build. No flags means no choking notes, and a loss factor of
  // 1.0 leaves the pressure unchanged.
  const Record no_flags;
  const Record& station_choked_flags =
      r_.contains("Station_Choked_Flags") ? r_.record("Station_Choked_Flags") : no_flags;
  const Array ones(F_total.shape(), 1.0);
  const Array& pt_loss_inlet =
      r_.contains("Pt_loss_inlet_actual") ? r_.array("Pt_loss_inlet_actual") : ones;
  Mach_vec_ = &Mach_vec;
  Alt_vec_ = &Alt_vec;
  // Must be set before the first drawing call, since each drawing method picks lines or surfaces
  // from sw_. The grids are needed only for surfaces and stay empty otherwise.
  sw_ = plotting::sweep_shape(Alt_vec, Mach_vec);
  if (sw_.is_3d_plot) grid_ = plotting::envelope_grid(Mach_vec, Alt_vec);

  // All-NaN thrust costs only the performance figure; the station and nozzle figures are still
  // tried.
  if (plotting::all_nan(F_total)) {
    say("Warning: No valid Performance data (Thrust/TSFC) to plot.\n");
  } else if (sw_.has_multiple_points) {
    performance(F_total, TSFC);
  }

  // With one operating point the run ends here without a figure and without a refusal.
  if (!sw_.has_multiple_points) {
    say("Plotting skipped: Only a single data point was calculated for station/nozzle plots.\n");
    return std::move(out_);
  }

  const auto [plot_indices, labels] = plotting::station_tables(kLayout);
  const std::size_t st0 = layout::slot(kLayout, 0);
  // Works on a copy, so the record keeps its total pressure in Pa and without the inlet loss.
  Array Pt_plot_adjusted = Pt;  // in kPa below
  if (Pt.ndim() != 3) throw IndexError("too many indices for array");
  // When the array has no slot for station 0, the correction is skipped, and plot_station_data
  // marks that slot as an index error if it is among the panels.
  if (st0 < Pt.shape()[2]) {
    // The loss array must have one factor for each altitude and Mach pair, because the loop below
    // uses the same i and j for both.
    if (pt_loss_inlet.shape() != Shape{Pt.shape()[0], Pt.shape()[1]})
      throw ValueError("operands could not be broadcast together");
    for (std::size_t i = 0; i < Pt.shape()[0]; ++i)
      for (std::size_t j = 0; j < Pt.shape()[1]; ++j)
        Pt_plot_adjusted(i, j, st0) = Pt(i, j, st0) * pt_loss_inlet(i, j);
  }
  std::map<std::size_t, std::string> labels_pt = labels;
  // Only the total pressure figure uses this label map, as the other quantities at station 0 carry
  // no inlet loss.
  labels_pt[st0] = "0: Post-Inlet (Pt0_eff)";

  // Translates flags keyed by station number into flags keyed by array slot. Keys that aren't
  // integers, and numbers the layout doesn't contain, are left out. The map stores pointers to the
  // values, so the flags record must outlive it.
  std::map<std::size_t, const Value*> choke_notes;
  for (const auto& [key, value] : station_choked_flags) {
    const auto* number = std::get_if<std::int64_t>(&key);
    if (!number) continue;
    for (const layout::Station& st : kLayout.stations) {
      // emplace keeps the entry already present if a slot comes up twice.
      if (st.number == *number) choke_notes.emplace(st.slot, &value);
    }
  }
  const Value* throat = r_.find("Nozzle_Choked_At_Throat");
  // None is treated like a missing entry, so later code needs only a null test.
  if (throat && std::holds_alternative<std::monostate>(*throat)) throat = nullptr;

  // Scales the whole copy to kPa, station 0 included.
  for (double& v : Pt_plot_adjusted.data()) v *= 1e-3;

  // Unscaled arrays are passed with the record that owns them; scaled ones are new arrays handed
  // over to the figure code.
  plot_station_data({rec_, M}, "Mach", "Local Mach Number", plot_indices, labels, "jet",
                    &choke_notes, throat);
  plot_station_data({rec_, Ts}, "Ts (K)", "Static Temperature", plot_indices, labels, "hot",
                    &choke_notes, throat);
  plot_station_data(plotting::Held(plotting::scaled(Ps, 1e-3)), "Ps (kPa)", "Static Pressure",
                    plot_indices, labels, "coolwarm", &choke_notes, throat);
  plot_station_data({rec_, Tt}, "Tt (K)", "Total Temperature", plot_indices, labels, "hot",
                    &choke_notes, throat);
  // The adjusted copy is moved away here, so it can't be read after this call.
  plot_station_data(plotting::Held(std::move(Pt_plot_adjusted)), "Pt (kPa)", "Total Pressure",
                    plot_indices, labels_pt, "coolwarm", &choke_notes, throat);

  nozzle(AR_calc, A_exit_calc);
  return std::move(out_);
}

// Called only for sweeps with several points. There is no handler here, so a drawing error ends
// the build and passes to the caller.
void Run::performance(const Array& F_total, const Array& TSFC) {
  Figure& fig1 = figure("Engine Performance", 11, 5.5);
  Axes* ax1 = &fig1.add_subplot(121);
  Axes* ax2 = &fig1.add_subplot(122);
  // Both panels start as 2-D axes and are swapped for 3-D ones when the sweep covers both
  // directions. From here on the code must use a1 and a2, not the old pointers.
  if (sw_.is_3d_plot) {
    Axes3D& a1 = fig1.replace_with_3d(*ax1);
    Axes3D& a2 = fig1.replace_with_3d(*ax2);
    Array f_plot_kn = plotting::finite_or_nan(F_total, 1e-3);
    // Each panel is tested by itself, so missing thrust doesn't hide the fuel consumption, and the
    // reverse.
    if (plotting::all_nan(f_plot_kn)) {
      a1.set_title("Total Thrust (No Valid Data)");
    } else {
      auto& surf1 =
          a1.plot_surface(grid_.mach, grid_.alt_km, GridView(std::move(f_plot_kn)),
                          {.cmap = "viridis", .rstride = 1, .cstride = 1, .edgecolor = "none"});
      a1.set_xlabel("Flight Mach");
      a1.set_ylabel("Altitude (km)");
      a1.set_zlabel("Total Thrust (kN)");
      a1.set_title("Total Thrust (Pe=P0)");
      fig1.colorbar(surf1, a1, {.shrink = 0.6, .aspect = 10, .label = "Thrust (kN)"});
      a1.view_init(20, -120);
    }
    Array tsfc_plot = plotting::positive_or_nan(TSFC);
    if (plotting::none_finite(tsfc_plot)) {
      a2.set_title("TSFC (No Valid Data)");
    } else {
      // The limits are read first because the next call moves tsfc_plot into the surface.
      const auto [vmin_tsfc, vmax_tsfc] = plotting::consumption_limits(tsfc_plot);
      auto& surf2 = a2.plot_surface(grid_.mach, grid_.alt_km, GridView(std::move(tsfc_plot)),
                                    {.cmap = "magma",
                                     .vmin = vmin_tsfc,
                                     .vmax = vmax_tsfc,
                                     .rstride = 1,
                                     .cstride = 1,
                                     .edgecolor = "none"});
      a2.set_xlabel("Flight Mach");
      a2.set_ylabel("Altitude (km)");
      a2.set_zlabel("TSFC (kg/N·h)");
      a2.set_title("TSFC");
      fig1.colorbar(surf2, a2, {.shrink = 0.6, .aspect = 10, .label = "TSFC (kg/N·h)"});
      a2.view_init(20, -120);
    }
    fig1.tight_layout({.pad = 2.0});
  } else {
    const plotting::SweepAxis xs = plotting::sweep_axis(*Alt_vec_, *Mach_vec_);
    // Column 0 along altitude, or row 0 along Mach; both lines keep only drawable values.
    const std::vector<double> y1_plot = plotting::values(
        plotting::finite_or_nan(Array::vector(plotting::sweep_line(F_total, sw_.num_alt)), 1e-3));
    const std::vector<double> y2_plot = plotting::values(
        plotting::positive_or_nan(Array::vector(plotting::sweep_line(TSFC, sw_.num_alt))));
    // A reference cast throws std::bad_cast on the wrong kind of axes; here both are still the 2-D
    // ones made at the top.
    auto& a1 = dynamic_cast<Axes2D&>(*ax1);
    auto& a2 = dynamic_cast<Axes2D&>(*ax2);
    a1.plot(xs.x, y1_plot, "o-");
    a1.set_xlabel(xs.label);
    a1.set_ylabel("Total Thrust (kN)");
    a1.set_title("Thrust at " + xs.title_suffix);
    a1.grid(true);
    a2.plot(xs.x, y2_plot, "ro-");
    a2.set_xlabel(xs.label);
    a2.set_ylabel("TSFC (kg/N·h)");
    a2.set_title("TSFC at " + xs.title_suffix);
    a2.grid(true);
    // Fixes the lower end at zero and gives no upper limit.
    a2.set_ylim(0, std::nullopt);
    fig1.tight_layout({.pad = 1.5});
  }
}

// Draws one quantity, with a panel for each slot in indices_to_plot. Slots the data doesn't have
// and slots without values keep their place with a note in the title, so a station sits in the
// same place in each figure.
void Run::plot_station_data(const plotting::Held& data_array, const std::string& z_axis_label,
                            const std::string& fig_title_base,
                            const std::vector<std::size_t>& indices_to_plot,
                            const std::map<std::size_t, std::string>& display_labels_map,
                            const std::string& color_map_name,
                            const std::map<std::size_t, const Value*>* choke_info_map,
                            const Value* nozzle_throat_choke_flags) {
  // Tested before the figure is made, so a quantity without data adds nothing to the list.
  if (plotting::all_nan(*data_array)) {
    say("Plotting skipped for '" + fig_title_base + "': No data or all NaN.\n");
    return;
  }
  try {
    // The handler below passes the same text to short_trace, so change both together.
    ContextFrame frame("in plot_station_data");
    Figure& fig_st = figure(fig_title_base, 12, 10);
    fig_st.suptitle(fig_title_base, 14);
    const plotting::SweepAxis xs = plotting::sweep_axis(*Alt_vec_, *Mach_vec_);
    // Data with fewer than three dimensions counts as having no slots, which sends each panel to
    // the index error branch instead of reading a missing axis.
    const std::size_t num_slots = data_array->ndim() >= 3 ? data_array->shape()[2] : 0;
    const std::size_t nozzle_inlet = layout::slot(kLayout, 6),
                      nozzle_exit = layout::slot(kLayout, 7);
    // k sets the panel position and s the array slot. For k = 4 the panel is number 5, the middle
    // of the 3 x 3 grid, whatever slot it shows.
    for (std::size_t k = 0; k < indices_to_plot.size(); ++k) {
      const std::size_t s = indices_to_plot[k];
      Axes& ax = sw_.is_3d_plot ? static_cast<Axes&>(fig_st.add_subplot_3d(3, 3, int(k) + 1))
                                : static_cast<Axes&>(fig_st.add_subplot(3, 3, int(k) + 1));
      const auto label = display_labels_map.find(s);
      if (s >= num_slots) {
        const std::string name =
            label != display_labels_map.end() ? label->second : fmt::format("Idx {}", s);
        ax.set_title(name + " (Index Err)", {.fontsize = 9});
        // Moves on before the slice is taken, since s lies beyond the last axis.
        continue;
      }
      const GridView slice = data_array.slice(s);
      std::string full_label =
          label != display_labels_map.end() ? label->second : fmt::format("St Idx {}", s);
      if (choke_info_map && !choke_info_map->empty()) {
        const auto c = choke_info_map->find(s);
        // One choked point anywhere in the sweep is enough for the note; it doesn't mean that the
        // whole sweep is choked.
        if (c != choke_info_map->end() && c->second && any_true(*c->second))
          full_label += "\n(Duct Choked)";
      }
      // The throat flag belongs to the nozzle, so it is shown at stations 6 and 7 only. A panel
      // can carry both notes, one under the other.
      if (nozzle_throat_choke_flags && (s == nozzle_inlet || s == nozzle_exit) &&
          any_true(*nozzle_throat_choke_flags))
        full_label += "\n(Fixed Throat Choked)";
      if (plotting::all_nan(slice)) {
        ax.set_title(full_label + " (No Data)", {.fontsize = 9});
      } else {
        if (sw_.is_3d_plot) {
          auto& a3 = dynamic_cast<Axes3D&>(ax);
          a3.plot_surface(
              grid_.mach, grid_.alt_km, slice,
              {.cmap = color_map_name, .rstride = 1, .cstride = 1, .edgecolor = "none"});
          a3.set_xlabel("M");
          a3.set_ylabel("Alt (km)");
          a3.set_zlabel(z_axis_label);
          a3.view_init(20, -120);
        } else {
          auto& a2 = dynamic_cast<Axes2D&>(ax);
          // The slice is cut to the same sweep direction as xs, so the line and its x values
          // match.
          a2.plot(xs.x, plotting::sweep_line(slice, sw_.num_alt),
                  {.linestyle = "-", .marker = "."});
          a2.set_xlabel(xs.label);
          a2.set_ylabel(z_axis_label);
          a2.grid(true);
        }
        ax.set_title(full_label, {.fontsize = 9});
      }
      // Also reached by panels without data, but not by those with an index error.
      plotting::station_ticks(ax, sw_.is_3d_plot);
    }
    // Grid positions after the last panel hold no panel and stay blank.
    fig_st.tight_layout({.rect = {0, 0.03, 1, 0.95}});
  } catch (const std::exception& e) {
    // The error ends this figure only. Panels drawn so far stay in the list, and the build goes on
    // with the next quantity.
    say("Error generating '" + fig_title_base + "': " + e.what() + "\n" +
        plotting::short_trace(e, "in plot_station_data", 2) + "\n");
  }
}

void Run::nozzle(const Array& AR_calc, const Array& A_exit_calc) {
  // Returns without a console line, and without a figure, when neither array has data. If one of
  // them has some, the other panel is marked as having no data.
  if (plotting::all_nan(AR_calc) && plotting::all_nan(A_exit_calc)) return;
  Figure& fig_nozz = figure("Req. Variable Nozzle Geometry", 10, 5);
  plot_nozzle_panel(fig_nozz, 121, plotting::finite_or_nan(AR_calc),
                    "Req Nozzle Area Ratio (Ae/A*)", "Ae/A*");
  plot_nozzle_panel(fig_nozz, 122, plotting::finite_or_nan(A_exit_calc),
                    "Req Nozzle Exit Area (Ae)", "Ae (m^2)", "viridis");
  fig_nozz.tight_layout({.pad = 1.5});
}

// Draws one nozzle quantity as a line or a surface on the given subplot. The 2-D axes are made
// first, so an empty panel needs no 3-D axes.
void Run::plot_nozzle_panel(Figure& fig, int subplot_idx, const Array& data_to_plot,
                            const std::string& panel_title, const std::string& z_axis_label_n,
                            const std::string& cmap_name_n) {
  Axes* ax_n = &fig.add_subplot(subplot_idx);
  if (plotting::all_nan(data_to_plot)) {
    ax_n->set_title(panel_title + " (No Data)");
    return;
  }
  if (sw_.is_3d_plot) {
    Axes3D& a3 = fig.replace_with_3d(*ax_n);
    // Points ax_n at the new axes so that the title set on the last line goes to them and not to
    // the replaced ones.
    ax_n = &a3;
    Array data_finite = plotting::finite_or_nan(data_to_plot);
    std::optional<double> vmin_n, vmax_n;
    // The word "Ratio" in the title turns on the fixed colour range, so rewording a title can
    // change the colours. For the exit area both limits stay unset.
    if (panel_title.find("Ratio") != std::string::npos) {
      // Starting from minus infinity makes it visible afterwards that no ratio of at least 1.0 was
      // found.
      double largest = -std::numeric_limits<double>::infinity();
      for (double v : data_finite.data())
        if (std::isfinite(v) && v >= 1.0) largest = std::max(largest, v);
      vmin_n = 1.0;
      // The upper limit is never below 1.1, which keeps it above vmin_n. A largest ratio of 3.0
      // gives 3.15; 1.02 gives 1.071 and is raised to 1.1; no usable ratio gives 1.1.
      vmax_n = std::isfinite(largest) ? std::max(1.1, 1.05 * largest) : 1.1;
    }
    auto& surf =
        a3.plot_surface(grid_.mach, grid_.alt_km, GridView(std::move(data_finite)),
                        {.cmap = cmap_name_n, .vmin = vmin_n, .vmax = vmax_n, .edgecolor = "none"});
    a3.set_xlabel("M");
    a3.set_ylabel("Alt (km)");
    a3.set_zlabel(z_axis_label_n);
    fig.colorbar(surf, a3, {.shrink = 0.6, .aspect = 10, .label = z_axis_label_n});
    a3.view_init(20, -120);
  } else {
    auto& a2 = dynamic_cast<Axes2D&>(*ax_n);
    const plotting::SweepAxis xs = plotting::sweep_axis(*Alt_vec_, *Mach_vec_);
    // The line is cut from the grid first and then filtered, so the record's array is not touched.
    const Array line =
        plotting::finite_or_nan(Array::vector(plotting::sweep_line(data_to_plot, sw_.num_alt)));
    a2.plot(xs.x, plotting::values(line), {.linestyle = "-", .marker = "."});
    a2.set_xlabel(xs.label);
    a2.set_ylabel(z_axis_label_n);
    a2.grid(true);
  }
  ax_n->set_title(panel_title);
}

}  // namespace

std::vector<std::shared_ptr<figures::Figure>> build_figures(
    const Record& results, const ConsoleWriter& console_writer_callback) {
  // The refused flag is dropped here: a refused run simply returns an empty list, and the reason
  // is on the console.
  return Run(results, console_writer_callback).build().figures;
}

void plot_all_results(const Record& results, const ConsoleWriter& console_writer_callback) {
  Built built = Run(results, console_writer_callback).build();
  // A refused run has already printed its reason, so it ends without the show step and the closing
  // line.
  if (built.refused) return;
  plotting::show_and_wait(built.figures);
  // Printed once show_and_wait has returned.
  write_console(console_writer_callback, "--- GUI: Plotting Complete ---\n");
}

}  // namespace orv::turbojet_ab_plotting
