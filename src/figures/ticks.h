// Tick placement and tick-label formatting of the figure toolkit.
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

namespace orv::figures {

enum class Prune { None, Lower, Upper, Both };

// Ticks at "nice" evenly spaced values with at most `nbins` intervals over the view range.
// nbins 0 means automatic: as many as the axis length leaves room for (at most 9).
// Pruning drops the lowest and/or highest tick of the raw sequence.
class MaxNLocator {
 public:
  explicit MaxNLocator(int nbins = 0, Prune prune = Prune::None, std::vector<double> steps = {},
                       int min_n_ticks = 2);
  // The locator of plain axes: steps 1, 2, 2.5, 5, 10 and automatic bin count.
  static MaxNLocator automatic();

  int nbins() const { return nbins_; }
  Prune prune() const { return prune_; }
  // Tick values covering [vmin, vmax] (a tick beyond either end may be included; callers show
  // only ticks inside the view). `auto_nbins` is used when nbins is automatic.
  // `step_factor` widens the raw step (3-D axes use 1 + 2/48 + 0.02).
  std::vector<double> tick_values(double vmin, double vmax, int auto_nbins = 9,
                                  double step_factor = 1.0) const;

 private:
  std::vector<double> raw_ticks(double vmin, double vmax, int nbins, double step_factor) const;

  int nbins_;
  Prune prune_;
  std::vector<double> steps_;  // extended staircase
  int min_n_ticks_;
};

// Widens a zero or tiny interval and replaces non-finite ends, so that a range is never empty.
std::pair<double, double> nonsingular(double vmin, double vmax, double expander = 0.001,
                                      double tiny = 1e-15);

// Labels of the ticks `locs` on an axis showing [vmin, vmax], formatted alike with as few
// decimals as tell them apart, with a common offset ("+1e4") or order of magnitude ("1e6")
// moved into `offset_text` when the values need it (never an offset without `use_offset`);
// minus signs are U+2212.
struct TickLabels {
  std::vector<std::string> labels;
  std::string offset_text;
};
TickLabels format_ticks(std::span<const double> locs, double vmin, double vmax,
                        bool use_offset = true);

// One value as an axis would label it alone ("0.25", "−3", "1e+06").
std::string format_tick_value(double v, int decimals);

}  // namespace orv::figures
