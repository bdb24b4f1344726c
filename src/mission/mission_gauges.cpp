// Cockpit gauge panel of the mission window.
#include "mission/mission_gauges.h"

#include <array>

namespace orv::mission_gauges {

std::pair<std::shared_ptr<figures::Figure>, GaugeAxes> create_gauge_figure() {
  auto fig = std::make_shared<figures::Figure>(
      figures::FigureOptions{.width = 16, .height = 2.8, .facecolor = "#333333"});
  const figures::GridSpec grid = fig->add_gridspec(1, 6, {.wspace = 0.1});
  static constexpr std::array<const char*, 6> kKeys = {"alt", "spd", "thr", "fuel", "rng", "ff"};
  GaugeAxes axes;
  for (int i = 0; i < 6; ++i) {
    figures::Axes2D& ax = fig->add_subplot(grid(0, i));
    if (i < 4) {
      ax.set_facecolor("black");
      ax.set_aspect("equal");
    }
    ax.set_xticks({});
    ax.set_yticks({});
    ax.set_spines_visible(false);
    axes[kKeys[static_cast<std::size_t>(i)]] = &ax;
  }
  return {std::move(fig), std::move(axes)};
}

}  // namespace orv::mission_gauges
