// Colour specifications, colour maps and value normalisation.
#include "figures/colors.h"

#include "core/error.h"
#include "core/text.h"
#include "figures/colormap_data.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <mutex>
#include <optional>

namespace orv::figures {

namespace {

// Turns colour specifications into Rgba values and builds the shared table of named colour maps.
// Both to_rgba overloads and is_color_like rest on parse_color, which returns an empty optional
// for bad input, so the callers decide between throwing and answering false. The named maps are
// built together on the first lookup and handed out as shared pointers to const objects. A
// Colormap turns a value in 0..1 into a table entry by truncation, without blending between
// neighbouring entries.
constexpr std::array<std::uint32_t, 10> k_cycle = {0x1f77b4, 0xff7f0e, 0x2ca02c, 0xd62728,
                                                   0x9467bd, 0x8c564b, 0xe377c2, 0x7f7f7f,
                                                   0xbcbd22, 0x17becf};
constexpr std::array<const char*, 10> k_tab_names = {"blue",  "orange", "green", "red",   "purple",
                                                     "brown", "pink",   "gray",  "olive", "cyan"};

Rgba from_hex24(std::uint32_t v) {
  return {((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0, 1.0};
}

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast keeps tolower defined for bytes above 127 on platforms where char is signed.
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Upper-case digits give -1 like any other character, so the text has to be lowered first, as
// parse_color does.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<Rgba> parse_hex(const std::string& s) {
  // s starts with '#', already lower case.
  const std::size_t n = s.size() - 1;
  if (n != 3 && n != 4 && n != 6 && n != 8) return std::nullopt;
  std::array<int, 8> d{};
  for (std::size_t i = 0; i < n; ++i) {
    d[i] = hex_digit(s[i + 1]);
    if (d[i] < 0) return std::nullopt;
  }
  if (n <= 4) {
    // A short digit stands for itself doubled: "f" is 15 * 17 = 255 and "8" is 8 * 17 = 136, which
    // is 0x88.
    Rgba c{d[0] * 17 / 255.0, d[1] * 17 / 255.0, d[2] * 17 / 255.0, 1.0};
    if (n == 4) c.a = d[3] * 17 / 255.0;
    return c;
  }
  Rgba c{(d[0] * 16 + d[1]) / 255.0, (d[2] * 16 + d[3]) / 255.0, (d[4] * 16 + d[5]) / 255.0, 1.0};
  if (n == 8) c.a = (d[6] * 16 + d[7]) / 255.0;
  return c;
}

std::optional<Rgba> parse_color(std::string_view spec) {
  std::string s = lower(spec);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  if (s.empty()) return std::nullopt;
  if (s == "none") return Rgba{0, 0, 0, 0};
  if (s[0] == '#') return parse_hex(s);
  if (s.size() == 1) {
    switch (s[0]) {
      case 'b': return Rgba{0, 0, 1, 1};
      case 'g': return Rgba{0, 0.5, 0, 1};
      case 'r': return Rgba{1, 0, 0, 1};
      case 'c': return Rgba{0, 0.75, 0.75, 1};
      case 'm': return Rgba{0.75, 0, 0.75, 1};
      case 'y': return Rgba{0.75, 0.75, 0, 1};
      case 'k': return Rgba{0, 0, 0, 1};
      case 'w': return Rgba{1, 1, 1, 1};
      default: break;
    }
  }
  // The text is lower case by now, so "C3" arrives as "c3"; a lone "c" has already been taken as
  // cyan above.
  if (s.size() == 2 && s[0] == 'c' && std::isdigit(static_cast<unsigned char>(s[1]))) {
    return from_hex24(k_cycle[std::size_t(s[1] - '0')]);
  }
  if (s.rfind("tab:", 0) == 0) {
    for (std::size_t i = 0; i < k_tab_names.size(); ++i) {
      if (s.substr(4) == k_tab_names[i] || (i == 7 && s.substr(4) == "grey")) {
        return from_hex24(k_cycle[i]);
      }
    }
    return std::nullopt;
  }
  if (std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '.') {
    // A grey level between 0 and 1.
    const auto v = text::parse_float(s);
    // Written as a negated range test so that NaN is refused along with values outside 0..1.
    if (!v || !(*v >= 0.0 && *v <= 1.0)) return std::nullopt;
    return Rgba{*v, *v, *v, 1.0};
  }
  // Qt knows "transparent" as a colour name, so it has to be turned away before the lookup below.
  if (s == "transparent") return std::nullopt;
  const QString name = QString::fromStdString(s);
  if (!QColor::isValidColorName(name)) return std::nullopt;
  const QColor q = QColor::fromString(name);
  return Rgba{q.redF(), q.greenF(), q.blueF(), 1.0};
}

}  // namespace

Rgba to_rgba(std::string_view spec) {
  if (auto c = parse_color(spec)) return *c;
  throw ValueError(fmt::format("Invalid RGBA argument: '{}'", spec));
}

Rgba to_rgba(std::string_view spec, double alpha) {
  Rgba c = to_rgba(spec);
  // A fully transparent colour keeps its zero opacity, so "none" stays invisible whatever alpha is
  // passed; a NaN alpha leaves the parsed opacity alone.
  if (c.a > 0.0 && !std::isnan(alpha)) c.a = alpha;
  return c;
}

bool is_color_like(std::string_view spec) { return parse_color(spec).has_value(); }

Rgba cycle_color(std::size_t index) { return from_hex24(k_cycle[index % k_cycle.size()]); }

// --- Colour maps ---

Colormap::Colormap(std::string name, std::vector<Rgba> table)
    : name_(std::move(name)), table_(std::move(table)) {
  if (table_.empty()) throw ValueError("A colour map needs at least one colour");
}

Rgba Colormap::operator()(double t) const {
  if (std::isnan(t)) return {0, 0, 0, 0};
  const std::size_t n = table_.size();
  // NaN has to be handled before this line, because the negated test would take it for a low value
  // and return the first entry.
  if (!(t > 0.0)) return table_.front();
  if (!(t < 1.0)) return table_.back();
  // With 256 entries t = 0.5 gives index 128 and t = 0.999 gives 255. The cap at n - 1 covers a
  // product that rounds up to n.
  auto i = static_cast<std::size_t>(t * double(n));
  return table_[std::min(i, n - 1)];
}

Colormap Colormap::reversed() const {
  std::vector<Rgba> t(table_.rbegin(), table_.rend());
  return Colormap(name_ + "_r", std::move(t));
}

Colormap Colormap::from_list(std::string name, const Rgba& low, const Rgba& high, std::size_t n) {
  // At least two entries, so that the divisor n - 1 below cannot be zero.
  n = std::max<std::size_t>(n, 2);
  std::vector<Rgba> t(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double f = double(i) / double(n - 1);
    t[i] = {low.r + (high.r - low.r) * f, low.g + (high.g - low.g) * f,
            low.b + (high.b - low.b) * f, low.a + (high.a - low.a) * f};
  }
  return Colormap(std::move(name), std::move(t));
}

namespace {

const std::map<std::string, ColormapPtr>& registry() {
  // Initialisation of a function-local static runs once even when several threads arrive together.
  // The map is ordered, so colormap_names returns its names sorted.
  static const std::map<std::string, ColormapPtr> maps = [] {
    std::map<std::string, ColormapPtr> m;
    for (int k = 0; k < detail::k_colormap_table_count; ++k) {
      const auto& tab = detail::k_colormap_tables[k];
      std::vector<Rgba> t(256);
      for (int i = 0; i < 256; ++i)
        t[std::size_t(i)] = {tab.rgb[i][0], tab.rgb[i][1], tab.rgb[i][2], 1.0};
      auto cm = std::make_shared<const Colormap>(tab.name, std::move(t));
      // The reversed map is made first because the next line moves cm into the table and leaves it
      // empty.
      m.emplace(cm->name() + "_r", std::make_shared<const Colormap>(cm->reversed()));
      m.emplace(cm->name(), std::move(cm));
    }
    return m;
  }();
  return maps;
}

}  // namespace

ColormapPtr get_cmap(std::string_view name) {
  const auto& maps = registry();
  auto it = maps.find(std::string(name));
  if (it == maps.end()) {
    throw ValueError(fmt::format("'{}' is not a valid value for cmap; supported values are {}",
                                 name, fmt::join(colormap_names(), ", ")));
  }
  return it->second;
}

std::vector<std::string> colormap_names() {
  std::vector<std::string> names;
  for (const auto& [k, v] : registry()) names.push_back(k);
  return names;
}

ColormapPtr two_colour_map(std::string name, std::string_view low, std::string_view high) {
  return std::make_shared<const Colormap>(
      Colormap::from_list(std::move(name), to_rgba(low), to_rgba(high)));
}

}  // namespace orv::figures
