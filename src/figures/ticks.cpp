// Tick placement (MaxN locator) and tick-label formatting.
#include "figures/ticks.h"

#include "core/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orv::figures {

namespace {

// Floor division and remainder with the sign rules of Python floats.
std::pair<double, double> float_divmod(double vx, double wx) {
  // fmod takes the sign of vx, so a remainder of the other sign than wx is moved up by one wx and
  // the quotient lowered by one: for -7 and 3, -1 and -2 become 2 and -3.
  double mod = std::fmod(vx, wx);
  double div = (vx - mod) / wx;
  if (mod != 0.0) {
    if ((wx < 0) != (mod < 0)) {
      mod += wx;
      div -= 1.0;
    }
  } else {
    mod = std::copysign(0.0, wx);
  }
  double floordiv;
  if (div != 0.0) {
    floordiv = std::floor(div);
    // div is meant to be whole, but rounding can leave it a hair low; 2.9999999 floors to 2 and is
    // raised back to 3.
    if (div - floordiv > 0.5) floordiv += 1.0;
  } else {
    floordiv = std::copysign(0.0, vx / wx);
  }
  return {floordiv, mod};
}

double floordiv(double a, double b) { return float_divmod(a, b).first; }

// Integer multiples of `step` that bracket a value, with a tolerance that grows with the offset.
struct EdgeInteger {
  double step;
  double offset;
  // Subtracting a large offset costs digits, so the tolerance grows with it: offset 1e6 and step 1
  // give 1e-6 instead of 1e-10. The cap of 0.4999 keeps a value from matching two neighbouring
  // multiples.
  bool closeto(double ms, double edge) const {
    double tol = 1e-10;
    if (offset > 0) {
      const double digits = std::log10(offset / step);
      tol = std::max(1e-10, std::pow(10.0, digits - 12));
      tol = std::min(0.4999, tol);
    }
    return std::abs(ms - edge) < tol;
  }
  // Index of the last multiple at or below x. An x just short of the next one counts as on it:
  // with step 1, 2.9999999999999 gives 3.
  double le(double x) const {
    auto [d, m] = float_divmod(x, step);
    return closeto(m / step, 1) ? d + 1 : d;
  }
  double ge(double x) const {
    auto [d, m] = float_divmod(x, step);
    return closeto(m / step, 0) ? d : d + 1;
  }
};

// The offset is taken out when the range is narrow beside its distance from zero. For 10000 to
// 10010 and n = 9 the mean is about 1000 widths, so offset is 10000, and 10 / 9 gives scale 1. The
// ends must differ; tick_values ensures that through nonsingular.
std::pair<double, double> scale_range(double vmin, double vmax, int n, double threshold = 100) {
  const double dv = std::abs(vmax - vmin);
  const double meanv = (vmax + vmin) / 2;
  double offset = 0;
  if (!(std::abs(meanv) / dv < threshold)) {
    offset = std::copysign(std::pow(10.0, floordiv(std::log10(std::abs(meanv)), 1.0)), meanv);
  }
  const double scale = std::pow(10.0, floordiv(std::log10(dv / n), 1.0));
  return {scale, offset};
}

std::string with_unicode_minus(std::string s) {
  if (!s.empty() && s[0] == '-') s.replace(0, 1, "\u2212");
  return s;
}

}  // namespace

// steps must ascend and hold at least two entries, because raw_ticks takes the first one large
// enough and steps[1] is read here. From 1, 2, 2.5, 5, 10 the list becomes 0.1, 0.2, 0.25, 0.5, 1,
// 2, 2.5, 5, 10, 20.
MaxNLocator::MaxNLocator(int nbins, Prune prune, std::vector<double> steps, int min_n_ticks)
    : nbins_(nbins), prune_(prune), min_n_ticks_(min_n_ticks) {
  if (steps.empty()) steps = {1, 1.5, 2, 2.5, 3, 4, 5, 6, 8, 10};
  // Staircase: a decade below and the next step of the decade above.
  for (std::size_t i = 0; i + 1 < steps.size(); ++i) steps_.push_back(0.1 * steps[i]);
  for (double s : steps) steps_.push_back(s);
  steps_.push_back(10 * steps[1]);
}

MaxNLocator MaxNLocator::automatic() { return MaxNLocator(0, Prune::None, {1, 2, 2.5, 5, 10}); }

std::vector<double> MaxNLocator::raw_ticks(double vmin, double vmax, int nbins,
                                           double step_factor) const {
  auto [scale, offset] = scale_range(vmin, vmax, nbins);
  const double lo = vmin - offset;
  const double hi = vmax - offset;
  const double raw_step = (hi - lo) / nbins * step_factor;
  // Falls back to the largest step when none is wide enough. For 0 to 10 with 9 bins and the
  // automatic steps, the raw step is 1.11, so 2 is chosen and the ticks are 0, 2, ... 10.
  std::size_t istep = steps_.size() - 1;
  for (std::size_t i = 0; i < steps_.size(); ++i) {
    if (steps_[i] * scale >= raw_step) {
      istep = i;
      break;
    }
  }
  std::vector<double> ticks;
  // Moves to finer steps until min_n_ticks_ ticks lie inside the range; if none manages it, the
  // ticks of the finest step remain.
  for (std::size_t k = istep + 1; k-- > 0;) {
    const double step = steps_[k] * scale;
    const double best_vmin = floordiv(lo, step) * step;
    const EdgeInteger edge{step, std::abs(offset)};
    const double low = edge.le(lo - best_vmin);
    const double high = edge.ge(hi - best_vmin);
    ticks.clear();
    int nticks = 0;
    for (double n = low; n <= high; n += 1) {
      const double t = n * step + best_vmin;
      ticks.push_back(t);
      if (t <= hi && t >= lo) ++nticks;
    }
    if (nticks >= min_n_ticks_) break;
  }
  for (double& t : ticks) t += offset;
  return ticks;
}

std::vector<double> MaxNLocator::tick_values(double vmin, double vmax, int auto_nbins,
                                             double step_factor) const {
  if (!std::isfinite(vmin) || !std::isfinite(vmax)) return {};
  if (vmax < vmin) std::swap(vmin, vmax);
  std::tie(vmin, vmax) = nonsingular(vmin, vmax, 1e-13, 1e-14);
  const int n = nbins_ > 0 ? nbins_ : std::max(std::min(auto_nbins, 9), 1);
  std::vector<double> locs = raw_ticks(vmin, vmax, n, step_factor);
  // Pruning acts on the raw ends, which may already lie outside the view: of ticks 0 to 10 for a
  // view of 0.5 to 9.5, Upper drops 10 and 9 stays.
  switch (prune_) {
    case Prune::Lower:
      if (!locs.empty()) locs.erase(locs.begin());
      break;
    case Prune::Upper:
      if (!locs.empty()) locs.pop_back();
      break;
    case Prune::Both:
      if (!locs.empty()) locs.erase(locs.begin());
      if (!locs.empty()) locs.pop_back();
      break;
    case Prune::None: break;
  }
  return locs;
}

std::pair<double, double> nonsingular(double vmin, double vmax, double expander, double tiny) {
  if (!std::isfinite(vmin) || !std::isfinite(vmax)) return {-expander, expander};
  if (vmax < vmin) std::swap(vmin, vmax);
  const double maxabs = std::max(std::abs(vmin), std::abs(vmax));
  if (maxabs < (1e6 / tiny) * std::numeric_limits<double>::min()) {
    return {-expander, expander};
  }
  // The width is lost in rounding beside the magnitude, so each end moves by a fraction of itself:
  // 5 to 5 becomes 4.995 to 5.005 by default.
  if (vmax - vmin <= maxabs * tiny) {
    if (vmax == 0 && vmin == 0) return {-expander, expander};
    vmin -= expander * std::abs(vmin);
    vmax += expander * std::abs(vmax);
  }
  return {vmin, vmax};
}

std::string format_tick_value(double v, int decimals) {
  // Rounding residue such as -1e-17 becomes a plain zero and loses its minus sign.
  if (std::abs(v) < 1e-8) v = 0.0;
  return with_unicode_minus(text::fixed(v, std::max(decimals, 0)));
}

namespace {

// Offset shared by every visible tick, when it saves at least four digits.
double compute_offset(const std::vector<double>& locs) {
  if (locs.empty()) return 0;
  const auto [mn, mx] = std::minmax_element(locs.begin(), locs.end());
  const double lmin = *mn, lmax = *mx;
  if (lmin == lmax || (lmin <= 0 && 0 <= lmax)) return 0;
  double abs_min = std::abs(lmin), abs_max = std::abs(lmax);
  if (abs_min > abs_max) std::swap(abs_min, abs_max);
  const double sign = std::copysign(1.0, lmin);
  const double oom_max = std::ceil(std::log10(abs_max));
  double oom = oom_max;
  // Goes down the decades until the smallest and largest tick differ, then back up one. 100000 to
  // 100010 part at the tens, so p is 100 and the offset 1000 * 100; 10000 to 10010 reaches only
  // 100 * 100 and gets none.
  for (int guard = 0; guard < 700; ++guard, oom -= 1) {
    const double p = std::pow(10.0, oom);
    if (floordiv(abs_min, p) != floordiv(abs_max, p)) break;
  }
  oom += 1;
  // Close ticks can straddle a round number: 99999 and 100001 already part at 1e5. Asking for a
  // difference above one goes down to the units instead, and the offset is again 100000.
  if ((abs_max - abs_min) / std::pow(10.0, oom) <= 1e-2) {
    oom = oom_max;
    for (int guard = 0; guard < 700; ++guard, oom -= 1) {
      const double p = std::pow(10.0, oom);
      if (floordiv(abs_max, p) - floordiv(abs_min, p) > 1) break;
    }
    oom += 1;
  }
  const double p = std::pow(10.0, oom);
  return floordiv(abs_max, p) >= 1000 ? sign * floordiv(abs_max, p) * p : 0;
}

std::string format_offset_value(double value) {
  const int e = int(std::floor(std::log10(std::abs(value))));
  double s = value / std::pow(10.0, e);
  s = std::round(s * 1e10) / 1e10;
  std::string significand =
      std::fmod(s, 1.0) == 0 ? fmt::format("{}", static_cast<long long>(s)) : text::general(s, 11);
  if (e == 0) return significand;
  return fmt::format("{}e{}", significand, e);
}

}  // namespace

TickLabels format_ticks(std::span<const double> all_locs, double vmin, double vmax,
                        bool use_offset) {
  TickLabels out;
  out.labels.resize(all_locs.size());
  if (all_locs.empty()) return out;
  if (vmax < vmin) std::swap(vmin, vmax);
  // Only ticks inside the view decide the offset and the order of magnitude, yet every tick gets a
  // label.
  std::vector<double> visible;
  for (double v : all_locs) {
    if (v >= vmin && v <= vmax) visible.push_back(v);
  }
  const double offset = use_offset ? compute_offset(visible) : 0.0;
  int oom = 0;
  if (!visible.empty()) {
    int o = 0;
    if (offset != 0) {
      o = int(std::floor(std::log10(vmax - vmin)));
    } else {
      double val = 0;
      for (double v : visible) val = std::max(val, std::abs(v));
      o = val == 0 ? 0 : int(std::floor(std::log10(val)));
    }
    // Ticks up to 2000000 have o = 6 and are labelled in units of 1e6; up to 200000, o is 5 and
    // they are written out.
    if (o <= -5 || o >= 6) oom = o;
  }
  const double scale = std::pow(10.0, oom);
  // Decimals: as few as keep every tick within a thousandth of the range of its exact value.
  std::vector<double> locs;
  for (double v : all_locs) locs.push_back((v - offset) / scale);
  std::vector<double> range_locs = locs;
  if (range_locs.size() < 2) {
    range_locs.push_back((vmin - offset) / scale);
    range_locs.push_back((vmax - offset) / scale);
  }
  const auto [mn, mx] = std::minmax_element(range_locs.begin(), range_locs.end());
  double loc_range = *mx - *mn;
  if (loc_range == 0) {
    for (double v : range_locs) loc_range = std::max(loc_range, std::abs(v));
  }
  if (loc_range == 0 || !std::isfinite(loc_range)) loc_range = 1;
  const int range_oom = int(std::floor(std::log10(loc_range)));
  int sigfigs = std::max(0, 3 - range_oom);
  const double thresh = 1e-3 * std::pow(10.0, range_oom);
  // Drops decimals while rounding stays within thresh. For 0, 0.25, ... 1 it passes 3 and 2 and
  // fails at 1, where 0.25 is off by 0.05; the increment below restores 2. Passing at 0 leaves -1,
  // which becomes 0.
  while (sigfigs >= 0) {
    double worst = 0;
    const double f = std::pow(10.0, sigfigs);
    for (double v : locs) worst = std::max(worst, std::abs(v - std::nearbyint(v * f) / f));
    if (worst < thresh) {
      --sigfigs;
    } else {
      break;
    }
  }
  ++sigfigs;
  for (std::size_t i = 0; i < locs.size(); ++i) out.labels[i] = format_tick_value(locs[i], sigfigs);
  if (oom != 0 || offset != 0) {
    std::string s;
    if (oom != 0) s += fmt::format("1e{}", oom);
    if (offset != 0) s += (offset > 0 ? "+" : "") + format_offset_value(offset);
    for (std::size_t pos = s.find('-'); pos != std::string::npos; pos = s.find('-', pos))
      s.replace(pos, 1, "\u2212");
    out.offset_text = s;
  }
  return out;
}

}  // namespace orv::figures
