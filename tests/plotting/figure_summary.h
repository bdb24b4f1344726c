// What a test compares of a built figure: window title, super-title and each panel's kind
// and title, in the order the panels were added.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/record.h"
#include "figures/figure.h"

namespace orv::plotting_test {

// One panel as "3d:<title>" or "2d:<title>".
inline std::vector<std::string> panels(const figures::Figure& fig) {
  std::vector<std::string> out;
  for (const figures::Axes* ax : fig.axes())
    out.push_back((ax->is_3d() ? "3d:" : "2d:") + ax->get_title());
  return out;
}

inline std::vector<std::string> titles(const std::vector<std::shared_ptr<figures::Figure>>& figs) {
  std::vector<std::string> out;
  for (const auto& f : figs) out.push_back(f->window_title);
  return out;
}

// Collects console texts.
struct Console {
  std::vector<std::string> lines;
  ConsoleWriter writer() {
    return [this](const std::string& s) { lines.push_back(s); };
  }
};

inline const figures::Surface3D* surface_of(const figures::Axes& ax) {
  const auto s = ax.artists_of<figures::Surface3D>();
  return s.empty() ? nullptr : s.front();
}

}  // namespace orv::plotting_test
