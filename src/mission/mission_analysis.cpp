// Mission analysis window: construction, engine performance lookup, layout, mission designer,
// segment list, segment tree and segment editor.
#include "mission/mission_analysis.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <limits>
#include <numeric>
#include <tuple>

#include "core/error.h"
#include "core/log.h"
#include "core/text.h"
#include "figures/figure.h"
#include "figures/widgets/figure_window.h"
#include "platform/widgets/dialogs.h"
#include "ui/ui_thread.h"

namespace orv::mission_analysis {

namespace {

// Stands for "no value": a hole in a grid, the state of a filling pass before it has met a number,
// and the answer of an interpolation that has nothing to work from. NaN compares unequal even to
// itself, so the code tests for it with std::isnan.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Lines of text the status area shows without scrolling: an aborted mission's reason over
// three lines and its summary.
constexpr int kStatusLines = 10;

// Entry point for the button slots and the resize redraw. It is noexcept, so an exception that got
// past ui::guarded would end the program instead of travelling on into Qt's event loop, which is
// not built to carry one.
template <class F>
void guarded(const F& command) noexcept {
  ui::guarded("Exception in a command of the mission window", command);
}

// --- Lookup helpers ---

std::vector<double> axis_values(const Record& results, const char* key) {
  // Copies the sweep out of the results. The values must be finite because locate() searches them
  // by order and divides by their differences. An empty vector passes here; _setup_interpolators
  // then stops on it, since an empty grid holds no finite thrust.
  const Array& a = results.array(key);
  if (a.ndim() != 1) {
    throw ValueError(fmt::format("'{}' must be a vector, not an array of {} axes", key, a.ndim()));
  }
  std::vector<double> v(a.data().begin(), a.data().end());
  for (double x : v) {
    if (!std::isfinite(x))
      throw ValueError(fmt::format("'{}' holds a value that is not finite", key));
  }
  return v;
}

// Rows are altitudes and columns are Mach numbers, in the sweeps' own order. The result is a
// reference into `results`, so it must not outlive that record. The shape must match exactly,
// because the table builder indexes the grid by positions taken from the two sweeps.
const Array& grid_values(const Record& results, const char* key, std::size_t na, std::size_t nm) {
  const Array& g = results.array(key);
  if (g.shape() != Shape{na, nm}) {
    throw ValueError(fmt::format("'{}' does not fit the sweeps of {} altitudes and {} Mach numbers",
                                 key, na, nm));
  }
  return g;
}

// Order that sorts a sweep ascending: identity when ascending, reversed when descending.
std::vector<std::size_t> ascending_order(const std::vector<double>& v, const char* key) {
  // The result maps a position in the sorted axis to the index in the original sweep: {11000,
  // 5000, 0} gives {2, 1, 0}.
  std::vector<std::size_t> order(v.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Both flags start true and strict comparisons knock them out, so a repeated value clears both:
  // {0, 0, 1} is refused. Equal neighbours would make a cell of zero width, and locate() would
  // divide by zero. Sweeps of no or one value skip the test and keep the identity order.
  bool up = true, down = true;
  for (std::size_t i = 1; i < v.size(); ++i) {
    up = up && v[i] > v[i - 1];
    down = down && v[i] < v[i - 1];
  }
  if (v.size() > 1 && !up && !down) {
    throw ValueError(fmt::format("'{}' must be strictly ascending or descending", key));
  }
  if (v.size() > 1 && down) std::reverse(order.begin(), order.end());
  return order;
}

// The cell of `v` (ascending) that holds x, or the edge cell, and x's position in it.
std::pair<std::size_t, double> locate(const std::vector<double>& v, double x) {
  // A single value spans no cell, so position 0 puts the whole weight on it. `v` must not be
  // empty: the subtraction of 2 below would wrap around. The interpolator checks for that before
  // it calls.
  if (v.size() == 1) return {0, 0.0};
  // upper_bound finds the first value above x, so the cell starts one before it. With {0, 5000,
  // 10000}, x = 5000 gives cell 1 at position 0. For x = 10000 the index would be 2; the limit to
  // size - 2 makes it cell 1 at position 1. An x outside the axis gets a position below 0 or above
  // 1, which extrapolates the edge cell.
  const auto up = std::upper_bound(v.begin(), v.end(), x);
  std::size_t i = up == v.begin() ? 0 : static_cast<std::size_t>(up - v.begin()) - 1;
  i = std::min(i, v.size() - 2);
  return {i, (x - v[i]) / (v[i + 1] - v[i])};
}

// --- Segment helpers ---

// x + n, an integer only when x is one.
Value plus(const Value& x, std::int64_t n) {
  // The kind of number is kept so that the segment list shows an integer altitude as an integer:
  // 10000 plus 3000 stays the integer 13000, and 50.0 gives 3050.0. A value that is neither
  // integer nor float comes back unchanged.
  if (const auto* i = std::get_if<std::int64_t>(&x)) return Value(*i + n);
  if (const auto* d = std::get_if<double>(&x)) return Value(*d + static_cast<double>(n));
  return x;
}

// The larger of 0 and x: x above 0, else the integer 0.
Value at_least_zero(const Value& x) {
  // Used for the end of a new Descend: 50.0 - 3000 = -2950.0 becomes the integer 0. NaN and values
  // that are not numbers fail both tests and give 0 as well.
  if (const auto* i = std::get_if<std::int64_t>(&x); i && *i > 0) return x;
  if (const auto* d = std::get_if<double>(&x); d && *d > 0) return x;
  return Value(std::int64_t{0});
}

// Altitude at which `segment` ends, as the next segment starts from it.
Value predecessor_end_altitude(const MissionSegment& segment) {
  // A Climb or Descend ends at its own setting, while a Cruise ends at the `altitude_m` that
  // _sync_segment_altitudes wrote into it. Other types have no altitude key and give 50.0, the
  // height that summary_text names as a takeoff's outcome. A missing setting counts as the integer
  // 0.
  const char* key = nullptr;
  if (segment.type == "Climb" || segment.type == "Descend") key = "end_altitude_m";
  if (segment.type == "Cruise") key = "altitude_m";
  if (!key) return Value(50.0);
  const Value* v = segment.properties.find(key);
  return v ? *v : Value(std::int64_t{0});
}

// "braking_decel_ms2" -> "Braking Decel Ms2:".
std::string editor_label(const std::string& key) {
  std::string out;
  // A letter is upper case when the character before it was not a letter, so digits start a new
  // word just as spaces do. The casts to unsigned char are required: the <cctype> functions have
  // undefined behaviour for negative char values, such as the bytes of UTF-8 text.
  bool after_letter = false;
  for (char c : key) {
    const char ch = c == '_' ? ' ' : c;
    const bool letter = std::isalpha(static_cast<unsigned char>(ch)) != 0;
    if (letter) {
      out += static_cast<char>(after_letter ? std::tolower(static_cast<unsigned char>(ch))
                                            : std::toupper(static_cast<unsigned char>(ch)));
    } else {
      out += ch;
    }
    after_letter = letter;
  }
  return out + ":";
}

// Builds the one-line summary under a row's title. Takeoff, Landing and Cruise show chosen
// settings; the other types list every property in the record's order, so a property added to a
// Climb or Descend appears without a change here.
std::string summary_text(const MissionSegment& segment) {
  const Record& p = segment.properties;
  auto text_of = [&p](const char* key) {
    const Value* v = p.find(key);
    return v ? value_text(*v) : std::string("N/A");
  };
  std::vector<std::string> pieces;
  if (segment.type == "Takeoff") {
    pieces = {"V_rot: " + text_of("rotation_speed_ms") + " m/s", "Outcome: 50m Alt"};
  } else if (segment.type == "Landing") {
    pieces = {"Braking: " + text_of("braking_decel_ms2") + " m/s²"};
  } else if (segment.type == "Cruise") {
    const Value* mode = p.find("cruise_mode");
    // A missing mode counts as "distance", which matches the cruise editor, whose menu then stays
    // on its first item. Any other text, or a value that is not text, shows the fuel limit.
    const bool by_distance = !mode || (std::holds_alternative<std::string>(*mode) &&
                                       std::get<std::string>(*mode) == "distance");
    pieces = {"Mach: " + text_of("mach") + ", Alt: " + text_of("altitude_m") + "m",
              by_distance ? "Limit: " + text_of("distance_km") + " km"
                          : "Limit: " + text_of("fuel_burn_kg") + " kg fuel"};
  } else {
    for (const auto& [key, value] : p) {
      std::string name = key_text(key);
      std::replace(name.begin(), name.end(), '_', ' ');
      pieces.push_back(name + ": " + value_text(value));
    }
  }
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) out += (i ? ", " : "") + pieces[i];
  return out;
}

// A word-wrapped label of one fixed width. QLabel gives a layout the height of its text at the
// width of the layout's cell, which may be wider than the label, and one line as its least
// height, so a row could cut its last lines; this label answers for its own width.
class WrappedLabel : public QLabel {
 public:
  // setFixedWidth sets the minimum and maximum width alike, which is why the overrides below can
  // read the wrapping width back from maximumWidth().
  WrappedLabel(const QString& text, int width, QWidget* parent) : QLabel(text, parent) {
    setWordWrap(true);
    setFixedWidth(width);
  }
  // The width offered by the layout is ignored on purpose: the text wraps at the label's fixed
  // width, so only that width gives the right height.
  int heightForWidth(int) const override { return QLabel::heightForWidth(maximumWidth()); }
  QSize minimumSizeHint() const override {
    return {maximumWidth(), heightForWidth(maximumWidth())};
  }
  QSize sizeHint() const override { return minimumSizeHint(); }
};

// The parent owns the frame, so callers keep a bare pointer and never delete it.
QFrame* plain_frame(QWidget* parent, bool transparent = false) {
  auto* f = new QFrame(parent);
  if (transparent) f->setStyleSheet("QFrame { background: transparent; }");
  return f;
}

// A canvas for `fig` filling `parent` from the top.
figures::FigureCanvas* fill_with_canvas(QWidget* parent, std::shared_ptr<figures::Figure> fig) {
  // The canvas shares ownership of the figure with the window's own pointer. `parent` must not
  // have a layout yet, since a QWidget takes only one and the box here is installed on
  // construction.
  auto* canvas = new figures::FigureCanvas(std::move(fig), parent);
  auto* box = new QVBoxLayout(parent);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(canvas, 1);
  return canvas;
}

std::shared_ptr<figures::Figure> new_figure(std::pair<double, double> size_in) {
  return std::make_shared<figures::Figure>(
      figures::FigureOptions{.width = size_in.first, .height = size_in.second, .dpi = 100});
}

}  // namespace

// --- Engine performance lookup ---

GridInterpolator::GridInterpolator(std::vector<double> alt, std::vector<double> mach, Array values)
    : alt_(std::move(alt)), mach_(std::move(mach)), values_(std::move(values)) {}

// Bilinear blend of the four corners of the cell around (a, m). Corner weights are products of the
// positions in the cell: with ya = 0.25 and ym = 0.5 they are 0.375, 0.375, 0.125 and 0.125, which
// add up to 1.
double GridInterpolator::operator()(double a, double m) const {
  if (std::isnan(a) || std::isnan(m) || alt_.empty() || mach_.empty()) return kNan;
  const auto [i, ya] = locate(alt_, a);
  const auto [j, ym] = locate(mach_, m);
  // On an axis with one value the second corner is the first again. locate() gives position 0
  // there, so the repeated corner has weight 0 and the blend runs along the other axis alone.
  const std::size_t i1 = alt_.size() > 1 ? i + 1 : i;
  const std::size_t j1 = mach_.size() > 1 ? j + 1 : j;
  const std::array<std::pair<double, double>, 4> corners = {{
      {values_(i, j), (1 - ya) * (1 - ym)},
      {values_(i, j1), (1 - ya) * ym},
      {values_(i1, j), ya * (1 - ym)},
      {values_(i1, j1), ya * ym},
  }};
  double sum = 0, weight = 0, heaviest = 0, heaviest_value = kNan;
  bool dropped = false;
  for (const auto& [v, w] : corners) {
    // Must come before the multiplication: 0 times infinity is NaN, so a query exactly on a grid
    // line would otherwise be spoilt by an infinite neighbour that has no share in it. It also
    // keeps such a neighbour from counting as dropped.
    if (w == 0) continue;
    if (std::abs(w) > heaviest) {
      heaviest = std::abs(w);
      heaviest_value = v;
    }
    if (!std::isfinite(v)) {
      dropped = true;
      continue;
    }
    sum += v * w;
    weight += w;
  }
  // With no corner dropped the weights add up to 1 and the sum is the answer. Otherwise it is
  // scaled up by the remaining weight: if a corner of weight 0.125 is left out, the sum is divided
  // by 0.875, so the result stays an average of the finite corners.
  if (!dropped) return sum;
  // Infinite corners (TSFC at zero thrust) are left out of the blend; with none left the
  // point takes the value of its heaviest corner.
  return weight > 0 ? sum / weight : heaviest_value;
}

// Replaces each NaN with the nearest earlier value along its row, then along its column, working
// on a copy. Infinite values are not holes: they are kept and may be spread, and the interpolator
// deals with them later. A grid that is NaN throughout stays so.
Array fill_grid_holes(const Array& grid) {
  Array g = grid;
  const std::size_t na = g.shape().at(0), nm = g.shape().at(1);
  // One sweep over the grid in one direction. `last` starts as NaN on every line, so holes before
  // the first number stay open for the pass in the other direction: {NaN, 3, NaN, 5} becomes {NaN,
  // 3, 3, 5} going forward and {3, 3, 3, 5} going back.
  auto pass = [&g](std::size_t n_lines, std::size_t n_cells, bool along_rows, bool forward) {
    for (std::size_t line = 0; line < n_lines; ++line) {
      double last = kNan;
      for (std::size_t step = 0; step < n_cells; ++step) {
        const std::size_t k = forward ? step : n_cells - 1 - step;
        double& cell = along_rows ? g(line, k) : g(k, line);
        if (std::isnan(cell)) {
          cell = last;
        } else {
          last = cell;
        }
      }
    }
  };
  // The order of the passes decides which neighbour wins. Rows go first, so a hole takes a value
  // from its own altitude when that row has one; the column passes then fill the rows that were
  // empty from other altitudes at the same Mach number.
  pass(na, nm, true, true);
  pass(na, nm, true, false);
  // For columns the counts change places: there are `nm` lines of `na` cells each, and the pass
  // swaps its indices to match.
  pass(nm, na, false, true);
  pass(nm, na, false, false);
  return g;
}

// A key is text or an integer; std::get would throw for any third kind.
std::string key_text(const Key& key) {
  if (const auto* s = std::get_if<std::string>(&key)) return *s;
  return std::to_string(std::get<std::int64_t>(key));
}

std::vector<double> scaled(const std::vector<double>& v, double divisor) {
  std::vector<double> out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) out[i] = v[i] / divisor;
  return out;
}

// Gives the text shown in the segment list and placed in the editor's fields. The editors parse
// that text again on Save, so a number has to be written in a form that text::parse_float reads
// back. Kinds of value not tested here come out as "None".
std::string value_text(const Value& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&value)) return text::repr(*d);
  if (const auto* s = std::get_if<std::string>(&value)) return *s;
  if (const auto* b = std::get_if<bool>(&value)) return *b ? "True" : "False";
  return "None";
}

// --- Construction and closing ---

MissionAnalysisApp::MissionAnalysisApp(QWidget* master, RecordPtr analysis_results)
    : QWidget(master, Qt::Window), engine_results_(std::move(analysis_results)) {
  // Checked before any use of the record; _setup_interpolators dereferences the pointer without a
  // test of its own.
  if (!engine_results_) throw ValueError("No engine analysis results to fly a mission on");
  setWindowTitle("Mission Analysis Module - Mission Designer");
  setWindowState(windowState() | Qt::WindowMaximized);
  grid_ = new QGridLayout(this);
  grid_->setContentsMargins(10, 10, 10, 10);
  grid_->setHorizontalSpacing(20);
  grid_->setColumnStretch(0, 1);
  grid_->setColumnStretch(1, 3);
  grid_->setRowStretch(0, 1);
  // The order of these three calls matters. The interpolators come first, so unusable engine
  // results throw before the panels and canvases are built. The default mission comes last,
  // because adding a segment draws rows into the tree layout that _setup_gui creates.
  _setup_interpolators();
  _setup_gui();
  _initialize_default_mission();
  // The panel shows its instruments at rest from the start, not empty cells.
  std::optional<double> fuel;
  // The starting fuel is read back from its input field, so the gauge at rest agrees with the
  // number on screen. A text that is not a finite number gives a gauge at 0.
  for (const auto& [key, field] : inputs_) {
    if (key == "initial_fuel") fuel = text::parse_float(field->text().toStdString());
  }
  draw_gauges_at_rest(fuel && std::isfinite(*fuel) ? *fuel : 0.0);
  canvas_gauges_->draw_idle();
  // Installed only once the gauges have been drawn, so the filter does not redraw them while the
  // window is still being put together.
  canvas_gauges_->installEventFilter(this);
  show();
  QPointer<MissionAnalysisApp> self(this);
  // The timer is not tied to the window, so it fires even when the window has been closed and
  // deleted within the 100 ms. The QPointer turns null in that case and the call is skipped.
  QTimer::singleShot(100, [self] {
    if (!self) {
      log::out("Could not force window to front.\n");
      return;
    }
    self->_bring_to_front();
  });
}

MissionAnalysisApp::~MissionAnalysisApp() = default;

void MissionAnalysisApp::_bring_to_front() {
  raise();
  activateWindow();
  setFocus(Qt::ActiveWindowFocusReason);
}

bool MissionAnalysisApp::eventFilter(QObject* watched, QEvent* event) {
  // The last two tests keep a late resize harmless after _on_close, which empties the axes and
  // lets go of the figure while the canvas may still receive events.
  if (watched == canvas_gauges_ && event->type() == QEvent::Resize && axes_gauges_.size() > 0 &&
      fig_gauges_) {
    // The filter runs before the canvas takes its new size: the figure takes it here.
    const QSize size = static_cast<QResizeEvent*>(event)->size();
    // Pixels divided by dots per inch give inches: at 100 dpi a canvas 800 pixels wide makes the
    // figure 8 inches wide.
    fig_gauges_->set_size_inches(size.width() / fig_gauges_->dpi, size.height() / fig_gauges_->dpi);
    // Before the first run there is no flight and both gauges show 0. Once there is one, back() is
    // valid because a mission log begins with an entry for the start state.
    const MissionLog* log = flight_ ? &flight_->log() : nullptr;
    guarded([&] {
      mission_gauges::draw_range_odometer(axes_gauges_.at("rng"), log ? log->distance.back() : 0);
      mission_gauges::draw_fuel_flow_gauge(axes_gauges_.at("ff"), log ? log->fuel_rate.back() : 0);
    });
  }
  // The event is passed on, not consumed, so the canvas still handles its own resize afterwards.
  return QWidget::eventFilter(watched, event);
}

void MissionAnalysisApp::closeEvent(QCloseEvent* event) {
  // Accepted first, so Qt goes on with the close; the clean-up then runs once through _on_close,
  // whichever way it is reached.
  event->accept();
  _on_close();
}

void MissionAnalysisApp::_on_close() {
  // Makes a second call do nothing, so the figures are not cleared twice and the deletion is not
  // requested again.
  if (closed_) return;
  closed_ = true;
  // The run is stopped before the figures go: the flag and the timer come first so that no further
  // tick draws on a figure that has been released.
  simulation_running = false;
  if (after_id_) after_id_->stop();
  // The canvases go with the window; the window lets go of its own hold on the figures.
  for (auto* fig : {&fig_gauges_, &fig_live_, &fig_summary_, &fig_envelope_, &fig_3d_}) {
    // Cleared before the pointer is dropped, because a canvas holds its own share of the figure
    // and would otherwise keep its contents alive until the canvas itself is destroyed.
    if (*fig) (*fig)->clear();
    fig->reset();
  }
  axes_gauges_ = {};
  plot_figures.clear();
  hide();
  // Deletion waits for the event loop. This function can run inside closeEvent, and deleting the
  // window at once would destroy an object whose methods are still on the call stack.
  deleteLater();
}

// --- Engine performance lookup ---

void MissionAnalysisApp::_setup_interpolators() {
  const Record& results = *engine_results_;
  const std::vector<double> alt = axis_values(results, "Alt_vec");
  const std::vector<double> mach = axis_values(results, "Mach_vec");
  const Array& thrust = grid_values(results, "F_total", alt.size(), mach.size());
  const Array& tsfc = grid_values(results, "TSFC", alt.size(), mach.size());
  // Tested on the raw grid, before holes are filled: one finite value is enough to go on, since
  // the filling can spread it. An empty grid also ends here, because none_of is true for an empty
  // range.
  if (std::none_of(thrust.data().begin(), thrust.data().end(),
                   [](double v) { return std::isfinite(v); })) {
    throw ValueError(
        "The engine results hold no finite thrust value ('F_total'): no mission can be flown on "
        "them. Run an engine analysis that solves at least one flight point.");
  }
  // The Mach floor is the larger of 0.01 and the lowest Mach number of the sweep.
  min_mach_interp_ = 0.01;
  // A sweep that starts at Mach 0 gives a floor of 0.01, and one that starts at 0.2 gives 0.2.
  // min_element is used because the sweep may still be in descending order here.
  if (!mach.empty()) min_mach_interp_ = std::max(*std::min_element(mach.begin(), mach.end()), 0.01);

  // Holes are filled in the sweeps' own order; the tables then run over ascending axes.
  const std::vector<std::size_t> ia = ascending_order(alt, "Alt_vec");
  const std::vector<std::size_t> im = ascending_order(mach, "Mach_vec");
  // Fills one grid and rearranges it to ascending axes. For altitudes {10000, 0} `ia` is {1, 0},
  // so row 0 of the sorted table is row 1 of the filled one. The axis values go through the same
  // index lists, which keeps each value beside its row or column.
  auto table = [&](const Array& grid) {
    const Array filled = fill_grid_holes(grid);
    Array sorted({alt.size(), mach.size()}, kNan);
    for (std::size_t r = 0; r < ia.size(); ++r) {
      for (std::size_t c = 0; c < im.size(); ++c) sorted(r, c) = filled(ia[r], im[c]);
    }
    std::vector<double> a(ia.size()), m(im.size());
    for (std::size_t r = 0; r < ia.size(); ++r) a[r] = alt[ia[r]];
    for (std::size_t c = 0; c < im.size(); ++c) m[c] = mach[im[c]];
    return GridInterpolator(std::move(a), std::move(m), std::move(sorted));
  };
  thrust_interp_ = table(thrust);
  tsfc_interp_ = table(tsfc);
}

// Returns the thrust of one engine and its fuel consumption per newton and second. The thrust
// table's axes serve for both lookups, since the two tables are built from the same sweeps.
// Altitudes and speeds outside the sweeps are held at the nearest edge, so the aircraft can fly
// beyond them without extrapolated thrust.
std::pair<double, double> MissionAnalysisApp::_get_performance(double alt, double mach) const {
  const std::vector<double>& a = thrust_interp_.alt();
  const std::vector<double>& m = thrust_interp_.mach();
  if (a.empty() || m.empty()) throw ValueError("The engine results have an empty sweep");
  // std::clamp keeps NaN, which then gives NaN.
  const double c_alt = std::clamp(alt, a.front(), a.back());
  const double c_mach = std::clamp(mach, m.front(), m.back());
  // At standstill the flight Mach number is 0; with a sweep from 0 to 0.9 the tables are then read
  // at 0.01. NaN goes round the floor so that it reaches the caller as NaN.
  const double interp_mach = std::isnan(c_mach) ? c_mach : std::max(c_mach, min_mach_interp_);
  const double thrust_per_engine = thrust_interp_(c_alt, interp_mach);
  // The table holds consumption per hour, while the flight integrates in seconds: 0.072 per hour
  // becomes 0.00002 per second.
  const double tsfc_per_second = tsfc_interp_(c_alt, interp_mach) / 3600.0;
  return {thrust_per_engine, tsfc_per_second};
}

// --- Layout ---

void MissionAnalysisApp::_setup_gui() {
  // Builds the two columns: the control panel on the left and the tabs on the right. The panel is
  // only created here; its contents come from _setup_mission_designer_gui at the end, which needs
  // `control_panel_` to exist.
  control_panel_ = new QFrame(this);
  control_panel_->setObjectName("control_panel");
  grid_->addWidget(control_panel_, 0, 0);

  tab_view_ = new QTabWidget(this);
  grid_->addWidget(tab_view_, 0, 1);

  // The pages are made without a parent because addTab hands them to the tab widget, which then
  // owns them.
  auto* live_view_tab = new QWidget;
  auto* summary_tab = new QWidget;
  auto* adv_frame = new QWidget;
  tab_view_->addTab(live_view_tab, "Live Mission View");
  tab_view_->addTab(summary_tab, "Mission Summary Plots");
  tab_view_->addTab(adv_frame, "Flight Envelope && 3D Path");  // "&&" shows one "&"

  auto* live_grid = new QGridLayout(live_view_tab);
  live_grid->setContentsMargins(0, 0, 0, 0);
  live_grid->setSpacing(5);
  live_grid->setRowStretch(0, 1);
  live_grid->setRowStretch(1, 2);
  live_grid->setColumnStretch(0, 1);
  QFrame* gauges_frame = plain_frame(live_view_tab, true);
  live_grid->addWidget(gauges_frame, 0, 0);
  // The axes belong to the gauge figure, so the two are stored together and dropped together in
  // _on_close.
  auto [gauge_figure, gauge_axes] = mission_gauges::create_gauge_figure();
  fig_gauges_ = std::move(gauge_figure);
  axes_gauges_ = std::move(gauge_axes);
  canvas_gauges_ = fill_with_canvas(gauges_frame, fig_gauges_);
  QFrame* plots_frame = plain_frame(live_view_tab, true);
  live_grid->addWidget(plots_frame, 1, 0);
  fig_live_ = new_figure(mission_analysis_reporting::kLiveFigureSize);
  canvas_live_ = fill_with_canvas(plots_frame, fig_live_);

  fig_summary_ = new_figure(mission_analysis_reporting::kSummaryFigureSize);
  canvas_summary_ = fill_with_canvas(summary_tab, fig_summary_);

  auto* adv_grid = new QGridLayout(adv_frame);
  adv_grid->setContentsMargins(5, 5, 5, 5);
  adv_grid->setSpacing(10);
  adv_grid->setRowStretch(0, 1);
  adv_grid->setColumnStretch(0, 1);
  adv_grid->setColumnStretch(1, 1);
  fig_envelope_ = new_figure(mission_analysis_reporting::kEnvelopeFigureSize);
  canvas_envelope_ = new figures::FigureCanvas(fig_envelope_, adv_frame);
  adv_grid->addWidget(canvas_envelope_, 0, 0);
  fig_3d_ = new_figure(mission_analysis_reporting::k3dFigureSize);
  canvas_3d_ = new figures::FigureCanvas(fig_3d_, adv_frame);
  adv_grid->addWidget(canvas_3d_, 0, 1);
  // The canvases share the space their tabs give them, whatever the figures' own sizes.
  for (figures::FigureCanvas* c :
       {canvas_gauges_, canvas_live_, canvas_summary_, canvas_envelope_, canvas_3d_}) {
    c->setMinimumSize(50, 50);
    c->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  }

  _setup_mission_designer_gui();
}

QLineEdit* MissionAnalysisApp::_create_input(QWidget* parent, int row,
                                             const std::string& label_text,
                                             const std::string& default_value) {
  // The parent's layout must already be a QGridLayout: for any other layout, or none, the cast
  // gives null and the lines below would dereference it.
  auto* grid = qobject_cast<QGridLayout*>(parent->layout());
  auto* label = new QLabel(qs(label_text), parent);
  grid->addWidget(label, row, 0, Qt::AlignRight);
  auto* entry = new QLineEdit(parent);
  entry->insert(qs(default_value));
  // Moves the view back to the start, so a text longer than the field shows its beginning and not
  // its end.
  entry->setCursorPosition(0);
  grid->addWidget(entry, row, 1, Qt::AlignLeft);
  return entry;
}

void MissionAnalysisApp::_setup_mission_designer_gui() {
  auto* panel = new QVBoxLayout(control_panel_);
  panel->setContentsMargins(0, 0, 0, 0);
  panel->setSpacing(10);

  // Aircraft and simulation inputs.
  QFrame* top_panel = plain_frame(control_panel_);
  auto* top_grid = new QGridLayout(top_panel);
  top_grid->setContentsMargins(5, 5, 5, 5);
  top_grid->setVerticalSpacing(4);
  top_grid->setHorizontalSpacing(10);
  top_grid->setColumnStretch(1, 1);
  panel->addWidget(top_panel);
  inputs_.clear();
  auto* heading = new QLabel("Aircraft & Sim Parameters", top_panel);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  top_grid->addWidget(heading, 0, 0, 1, 2, Qt::AlignCenter);
  // Each row holds the label, the default and the key. The rows follow the order of the fields in
  // SimParams, and the key becomes both the widget's object name and the name under which
  // `inputs_` finds the field, as the constructor does for "initial_fuel".
  const std::array<std::array<const char*, 3>, 6> rows = {{
      {"Initial Gross Weight (kg):", "75000", "initial_weight"},
      {"Initial Fuel on Board (kg):", "22500", "initial_fuel"},
      {"Lift-to-Drag Ratio (L/D):", "17.0", "ld_ratio"},
      {"Number of Engines:", "2", "num_engines"},
      {"Report Time Step (s):", "5", "time_step"},
      {"Takeoff Acceleration (g):", "0.25", "takeoff_acceleration_g"},
  }};
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // Rows start at 1 because the heading takes row 0 across both columns.
    QLineEdit* entry = _create_input(top_panel, static_cast<int>(r) + 1, rows[r][0], rows[r][1]);
    entry->setObjectName(rows[r][2]);
    inputs_.emplace_back(rows[r][2], entry);
  }

  // Segment buttons.
  QFrame* add_segment_panel = plain_frame(control_panel_, true);
  auto* add_row = new QHBoxLayout(add_segment_panel);
  add_row->setContentsMargins(5, 5, 5, 5);
  add_row->setSpacing(4);
  add_row->addWidget(new QLabel("Add Segment:", add_segment_panel));
  add_row->addSpacing(6);
  // Takeoff and Landing have no button: they come with the default mission, and their rows offer
  // neither removal nor moving.
  for (const auto& [type, width] : {std::pair{"Climb", 70}, {"Cruise", 70}, {"Descend", 80}}) {
    auto* b = new QPushButton(type, add_segment_panel);
    b->setFixedWidth(width);
    // A copy of its own for the slot, which runs long after this loop has ended.
    const std::string segment_type = type;
    connect(b, &QPushButton::clicked, this,
            [this, segment_type] { guarded([&] { _add_segment(segment_type); }); });
    add_row->addWidget(b);
  }
  add_row->addStretch(1);
  panel->addWidget(add_segment_panel);

  // Mission profile list.
  QFrame* tree_container = plain_frame(control_panel_);
  auto* tree_box = new QVBoxLayout(tree_container);
  tree_box->setContentsMargins(5, 0, 5, 0);
  auto* caption = new QGroupBox("Mission Profile", tree_container);
  auto* caption_box = new QVBoxLayout(caption);
  caption_box->setContentsMargins(2, 2, 2, 2);
  auto* scroll = new QScrollArea(caption);
  tree_scroll_ = scroll;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  mission_tree_frame_ = new QWidget;
  mission_tree_frame_->setObjectName("mission_tree_frame");
  tree_layout_ = new QVBoxLayout(mission_tree_frame_);
  tree_layout_->setContentsMargins(5, 3, 5, 3);
  tree_layout_->setSpacing(6);
  // The stretch stays the last item of the layout. Rows are inserted at their list index, ahead of
  // it, so it takes up the spare height below them and a short list stays at the top.
  tree_layout_->addStretch(1);
  scroll->setWidget(mission_tree_frame_);
  caption_box->addWidget(scroll);
  tree_box->addWidget(caption);
  panel->addWidget(tree_container, 1);

  // Actions and status.
  QFrame* bottom_panel = plain_frame(control_panel_);
  auto* bottom = new QVBoxLayout(bottom_panel);
  bottom->setContentsMargins(5, 5, 5, 5);
  bottom->setSpacing(4);
  // Adds one button to the bottom panel. The order of the calls below is the order of the buttons
  // on screen.
  auto action = [&](const char* text, bool enabled) {
    auto* b = new QPushButton(text, bottom_panel);
    b->setEnabled(enabled);
    bottom->addWidget(b);
    return b;
  };
  run_button_ = action("Run Mission Simulation", true);
  connect(run_button_, &QPushButton::clicked, this,
          [this] { guarded([this] { run_simulation(); }); });
  // Report, export and pause begin disabled, since no mission has been flown yet when the panel is
  // built.
  export_pdf_button_ = action("Generate PDF Report", false);
  connect(export_pdf_button_, &QPushButton::clicked, this,
          [this] { guarded([this] { generate_pdf_callback(); }); });
  export_excel_button_ = action("Export Data to Excel", false);
  connect(export_excel_button_, &QPushButton::clicked, this,
          [this] { guarded([this] { export_excel_callback(); }); });
  pause_button_ = action("Pause", false);
  connect(pause_button_, &QPushButton::clicked, this,
          [this] { guarded([this] { _toggle_pause_simulation(); }); });
  // The status has one height whatever its number of lines, so the buttons above it stay in
  // place; a longer text scrolls, and a long word cannot widen the panel.
  auto* status = new QScrollArea(bottom_panel);
  status->setObjectName("status_area");
  status->setFrameShape(QFrame::NoFrame);
  status->setWidgetResizable(true);
  status->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  results_label_ = new QLabel("Define mission and run simulation.");
  results_label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // A long abort reason wraps within the panel.
  results_label_->setWordWrap(true);
  status->setWidget(results_label_);
  // Both fills are turned off after setWidget, because QScrollArea turns on the background fill of
  // the widget it is given. In the other order the label would be painted with a background of its
  // own.
  status->viewport()->setAutoFillBackground(false);
  results_label_->setAutoFillBackground(false);
  // The height follows the font, not a fixed number of pixels: with a line spacing of 15 pixels,
  // ten lines make 150, plus the label's margins.
  status->setFixedHeight(kStatusLines * results_label_->fontMetrics().lineSpacing() +
                         results_label_->contentsMargins().top() +
                         results_label_->contentsMargins().bottom());
  bottom->addSpacing(3);
  bottom->addWidget(status);
  panel->addWidget(bottom_panel);
}

// --- Segment list ---

void MissionAnalysisApp::_initialize_default_mission() {
  // Starts from an empty list, so calling this again replaces the mission and does not append to
  // it.
  mission_segments_.clear();
  auto props = [](std::vector<Record::Entry> entries) {
    return Record::from_entries(std::move(entries));
  };
  using I = std::int64_t;
  _add_segment("Takeoff", props({{"rotation_speed_ms", 80.0}, {"friction_coeff", 0.02}}));
  _add_segment("Climb", props({{"start_altitude_m", I{50}},
                               {"end_altitude_m", I{10000}},
                               {"mach", 0.75},
                               {"climb_rate_ms", 15.0}}));
  // The Cruise is given no altitude: _add_segment has it filled in from the Climb before it, here
  // 10000 m. It carries both limits from the start, so switching its mode later finds a value in
  // either field.
  _add_segment("Cruise", props({{"mach", 0.82},
                                {"cruise_mode", "distance"},
                                {"distance_km", I{3000}},
                                {"fuel_burn_kg", I{10000}}}));
  _add_segment("Descend",
               props({{"end_altitude_m", I{500}}, {"mach", 0.7}, {"descent_rate_ms", -10.0}}));
  // Comes last, because from now on _add_segment places new segments in front of a Landing that
  // ends the list. The braking rate is negative, as is the descent rate above: both are signed
  // rates of change.
  _add_segment("Landing", props({{"braking_decel_ms2", -2.5}, {"friction_coeff", 0.04}}));
  _redraw_mission_tree();
}

Record MissionAnalysisApp::_get_default_params_for_segment(
    const std::string& segment_type, const MissionSegment* previous_segment) const {
  // Without a predecessor the altitude falls back to 50.0, the same value as after a Takeoff.
  const Value end_alt =
      previous_segment ? predecessor_end_altitude(*previous_segment) : Value(50.0);
  Record p;
  if (segment_type == "Climb") {
    p.set("start_altitude_m", end_alt);
    // New segments cover 3000 m: a Climb after a Takeoff runs from 50.0 to 3050.0, and a Descend
    // after a Cruise at 10000 ends at 7000. A Descend from 2000 would end below zero and is held
    // at 0.
    p.set("end_altitude_m", plus(end_alt, 3000));
    p.set("mach", 0.7);
    p.set("climb_rate_ms", 12.0);
  } else if (segment_type == "Cruise") {
    // The altitude is left out here, since _sync_segment_altitudes sets it right after the segment
    // joins the list.
    p.set("mach", 0.8);
    p.set("cruise_mode", "distance");
    p.set("distance_km", std::int64_t{1000});
    p.set("fuel_burn_kg", std::int64_t{5000});
  } else if (segment_type == "Descend") {
    p.set("end_altitude_m", at_least_zero(plus(end_alt, -3000)));
    p.set("mach", 0.7);
    p.set("descent_rate_ms", -10.0);
  }
  return p;
}

// Appends a segment, or puts it before a closing Landing. In [Takeoff, Climb, Landing] a new
// Cruise goes to index 2 and its predecessor is the Climb. Given parameters are used as they are;
// without them the defaults are worked out from the predecessor.
void MissionAnalysisApp::_add_segment(const std::string& segment_type,
                                      std::optional<Record> default_params) {
  const bool landing_last =
      !mission_segments_.empty() && mission_segments_.back()->type == "Landing";
  const MissionSegment* previous = nullptr;
  if (!mission_segments_.empty() && !landing_last) {
    // The predecessor is looked up before the insertion. The pointer aims at the segment itself,
    // which the list's shared pointer keeps alive, so it is good until the defaults have been
    // made.
    previous = mission_segments_.back().get();
  } else if (mission_segments_.size() > 1) {
    // Reached with a Landing at the end or an empty list. A Landing that stands alone has nothing
    // before it, so `previous` stays null.
    previous = mission_segments_[mission_segments_.size() - 2].get();
  }
  auto segment = std::make_shared<MissionSegment>();
  segment->type = segment_type;
  segment->properties = default_params ? std::move(*default_params)
                                       : _get_default_params_for_segment(segment_type, previous);
  if (landing_last) {
    mission_segments_.insert(mission_segments_.end() - 1, std::move(segment));
  } else {
    mission_segments_.push_back(std::move(segment));
  }
  // Must precede the redraw, because the rows print the altitudes that the sync writes.
  _sync_segment_altitudes();
  _redraw_mission_tree();
}

// Rewrites each start or cruise altitude from the segment before. It has to run from front to
// back: a Cruise passes on the altitude it has just received, so after a Climb to 10000 two
// cruises in a row both get 10000. It must be called after every change to the list or to an end
// altitude.
void MissionAnalysisApp::_sync_segment_altitudes() {
  for (std::size_t i = 1; i < mission_segments_.size(); ++i) {
    const Value start = predecessor_end_altitude(*mission_segments_[i - 1]);
    MissionSegment& s = *mission_segments_[i];
    if (s.type == "Climb" || s.type == "Descend") {
      s.properties.set("start_altitude_m", start);
    } else if (s.type == "Cruise") {
      s.properties.set("altitude_m", start);
    }
  }
}

void MissionAnalysisApp::_remove_segment(std::size_t index) {
  // An index past the end removes nothing; the altitudes and the tree are still refreshed.
  if (index < mission_segments_.size()) {
    mission_segments_.erase(mission_segments_.begin() + static_cast<std::ptrdiff_t>(index));
  }
  _sync_segment_altitudes();
  // The row that takes the removed one's place, or the new last row.
  if (mission_segments_.empty()) {
    _redraw_mission_tree();
  } else {
    // With five segments, removing index 2 keeps row 2 in view, now the former row 3. Removing
    // index 4 leaves four rows, so row 3 is shown.
    redraw_tree_keeping(std::min(index, mission_segments_.size() - 1));
  }
}

void MissionAnalysisApp::_move_segment(std::size_t index, int direction) {
  const std::size_t n = mission_segments_.size();
  std::size_t moved = index;
  // The limit index > 1 keeps the first place, held by the Takeoff, from being swapped away, and
  // index < n - 2 below does the same for the last place. In a list of five, index 3 cannot move
  // down and index 1 cannot move up. The test n >= 2 comes first because n is unsigned and the
  // subtraction would wrap.
  if (direction == -1 && index > 1 && index < n) {
    std::swap(mission_segments_[index - 1], mission_segments_[index]);
    moved = index - 1;
  } else if (direction == 1 && n >= 2 && index < n - 2) {
    std::swap(mission_segments_[index], mission_segments_[index + 1]);
    moved = index + 1;
  }
  _sync_segment_altitudes();
  // False only for an index outside the list; the tree is then redrawn without a row to scroll to.
  if (moved < n) {
    redraw_tree_keeping(moved);
  } else {
    _redraw_mission_tree();
  }
}

// --- Segment tree ---

void MissionAnalysisApp::_redraw_mission_tree() { redraw_tree_keeping(std::nullopt); }

void MissionAnalysisApp::redraw_tree_keeping(std::optional<std::size_t> in_view) {
  // The focus, on the button that was clicked or after an editor on the row it edited, goes to
  // the same button of the new row before the old rows are hidden: a hidden focus widget would
  // hand the focus down the old rows, and the list would follow it to its end.
  QWidget* focus = focusWidget();
  std::optional<std::size_t> focus_row;
  QString focus_text;
  // Finds the old row that holds the focus. The rows are QPointers, so one that Qt has already
  // deleted reads as null and is passed over. `focus_text` stays empty when the focus is on
  // something other than a button.
  for (std::size_t i = 0; i < tree_rows_.size(); ++i) {
    if (tree_rows_[i] && focus && tree_rows_[i]->isAncestorOf(focus)) {
      focus_row = i;
      if (auto* b = qobject_cast<QPushButton*>(focus)) focus_text = b->text();
    }
  }
  std::vector<QPointer<QFrame>> old_rows;
  // Leaves `tree_rows_` empty for the new rows while the old ones are kept aside until the focus
  // has moved.
  old_rows.swap(tree_rows_);
  for (QPointer<QFrame>& row : old_rows) {
    // The old rows leave the layout before the new ones enter; otherwise the insertion indices
    // below would count them too.
    if (row) tree_layout_->removeWidget(row);
  }
  for (std::size_t i = 0; i < mission_segments_.size(); ++i) {
    QFrame* row = build_tree_row(i);
    tree_layout_->insertWidget(static_cast<int>(i), row);
    tree_rows_.emplace_back(row);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    // In a list not yet visible, the rows appear with it.
    if (mission_tree_frame_->isVisible()) row->show();
  }
  if (focus_row && !tree_rows_.empty()) {
    // The focus follows a moved segment to its new row, or keeps its row number, limited to the
    // last row when the list has become shorter.
    QFrame* row = tree_rows_[std::min(in_view.value_or(*focus_row), tree_rows_.size() - 1)];
    QPushButton* to = nullptr;
    for (auto* b : row->findChildren<QPushButton*>()) {
      if (b->text() == "Edit" && !to) to = b;
      // The button with the same text wins if it is enabled, else "Edit" takes the focus. Moving
      // row 2 up puts it at row 1, where "▲" is disabled, so the focus lands on "Edit"; a disabled
      // button could not take it.
      if (b->text() == focus_text && b->isEnabled()) to = b;
    }
    if (to) to->setFocus(Qt::OtherFocusReason);
  }
  // Old rows go later: the button whose click led here may be one of theirs.
  for (QPointer<QFrame>& row : old_rows) {
    if (!row) continue;
    row->hide();
    row->deleteLater();
  }
  if (in_view && *in_view < tree_rows_.size()) {
    // The new rows take their places now, so that the list can scroll to one of them.
    tree_layout_->activate();
    tree_scroll_->ensureWidgetVisible(tree_rows_[*in_view], 0, 0);
  }
  // The list scrolls only up and down: it is as wide as its widest row. The rows are measured
  // one by one, since a shown list's layout counts new rows as empty until they are shown.
  int widest = 0;
  for (const QPointer<QFrame>& row : tree_rows_) {
    widest = std::max(widest, row->minimumSizeHint().width());
  }
  const QMargins margins = tree_layout_->contentsMargins();
  // Room for the vertical scroll bar is added even while it is hidden, so the rows are not cut off
  // when it appears.
  tree_scroll_->setMinimumWidth(widest + margins.left() + margins.right() +
                                tree_scroll_->verticalScrollBar()->sizeHint().width());
}

QFrame* MissionAnalysisApp::build_tree_row(std::size_t i) {
  // The Edit slot captures this shared pointer, so it edits the same segment wherever that stands
  // and keeps it alive. The remove and move slots capture the index instead, which holds because
  // each of those changes rebuilds all the rows.
  const SegmentPtr segment = mission_segments_[i];
  const std::size_t n = mission_segments_.size();
  const bool last = i + 1 == n;
  const bool fixed = segment->type == "Takeoff" || segment->type == "Landing";

  auto* row = new QFrame(mission_tree_frame_);
  row->setObjectName("segment_row");
  row->setFrameShape(QFrame::Box);
  row->setLineWidth(1);
  auto* grid = new QGridLayout(row);
  grid->setContentsMargins(5, 3, 5, 3);
  grid->setColumnStretch(0, 1);

  auto* title = new QLabel(qs(fmt::format("{}: {}", i + 1, segment->type)), row);
  title->setObjectName("title");
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  grid->addWidget(title, 0, 0, Qt::AlignLeft);
  auto* summary = new WrappedLabel(qs(summary_text(*segment)), 250, row);
  summary->setObjectName("summary");
  summary->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  grid->addWidget(summary, 1, 0, Qt::AlignLeft);

  QFrame* buttons = plain_frame(row, true);
  auto* box = new QHBoxLayout(buttons);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(4);
  // Spans both grid rows, so the buttons sit centred beside the title and the summary.
  grid->addWidget(buttons, 0, 1, 2, 1, Qt::AlignRight | Qt::AlignVCenter);
  auto button = [&](const char* text, int width) {
    auto* b = new QPushButton(QString::fromUtf8(text), buttons);
    b->setFixedWidth(width);
    box->addWidget(b);
    return b;
  };
  QPushButton* edit = button("Edit", 50);
  connect(edit, &QPushButton::clicked, this,
          [this, segment] { guarded([&] { _edit_segment(segment); }); });
  if (!fixed) {
    QPushButton* remove = button("X", 25);
    remove->setStyleSheet(
        "QPushButton { background-color: #D32F2F; color: white; border: none; padding: 4px; }"
        "QPushButton:hover { background-color: #B71C1C; }");
    connect(remove, &QPushButton::clicked, this,
            [this, i] { guarded([&] { _remove_segment(i); }); });
    QPushButton* up = button("▲", 25);
    // Enabled under the same limit that _move_segment applies: index 1 would have to change places
    // with the Takeoff.
    up->setEnabled(i > 1);
    connect(up, &QPushButton::clicked, this, [this, i] { guarded([&] { _move_segment(i, -1); }); });
    QPushButton* down = button("▼", 25);
    // `last` is tested first, because there is no segment i + 1 to look at for the final row.
    down->setEnabled(!last && mission_segments_[i + 1]->type != "Landing");
    connect(down, &QPushButton::clicked, this,
            [this, i] { guarded([&] { _move_segment(i, 1); }); });
  }
  return row;
}

// --- Segment editor ---

void MissionAnalysisApp::_edit_segment(const SegmentPtr& segment) {
  auto* dialog = new QDialog(this);
  dialog->setObjectName("segment_editor");
  // show() returns at once and nobody keeps the dialog, so it deletes itself when closed. Being
  // application modal, it blocks the other windows meanwhile, and the list cannot be changed
  // behind it.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(qs("Edit " + segment->type + " Segment"));
  dialog->setWindowModality(Qt::ApplicationModal);
  if (segment->type == "Cruise") {
    build_cruise_editor(dialog, segment);
  } else {
    build_generic_editor(dialog, segment);
  }
  dialog->show();
}

namespace {

QLabel* editor_label_widget(QGridLayout* grid, QWidget* parent, int row, const std::string& text) {
  auto* label = new QLabel(qs(text), parent);
  grid->addWidget(label, row, 0, Qt::AlignRight);
  return label;
}

QLineEdit* editor_entry(QWidget* parent, const std::string& key, const Value* value) {
  auto* entry = new QLineEdit(parent);
  entry->setObjectName(qs(key));
  // Without a value the field starts empty, as for a Cruise that lacks one of its settings.
  if (value) entry->insert(qs(value_text(*value)));
  entry->setCursorPosition(0);
  return entry;
}

QPushButton* save_button(QGridLayout* grid, QWidget* parent, int row) {
  auto* save = new QPushButton("Save", parent);
  save->setObjectName("save");
  grid->addWidget(save, row, 0, 1, 2);
  grid->setRowMinimumHeight(row, save->sizeHint().height() + 20);
  return save;
}

// Every field's finite number, or nothing (after the "Invalid Input" box) when one is not.
std::optional<std::vector<double>> parse_fields(QWidget* dialog,
                                                const std::vector<QLineEdit*>& fields) {
  // The values come out in the order of `fields`, and the callers rely on that to match them to
  // their keys. The first bad field ends the reading, so the user sees one box however many are
  // wrong.
  std::vector<double> values;
  for (QLineEdit* f : fields) {
    const std::optional<double> v = text::parse_float(f->text().toStdString());
    if (!v || !std::isfinite(*v)) {
      dialogs::error(dialog, "Invalid Input", "All properties must be numbers.");
      return std::nullopt;
    }
    values.push_back(*v);
  }
  return values;
}

}  // namespace

void MissionAnalysisApp::build_cruise_editor(QWidget* dialog, const SegmentPtr& segment) {
  Record& props = segment->properties;
  auto* grid = new QGridLayout(dialog);
  grid->setContentsMargins(10, 5, 10, 5);
  grid->setHorizontalSpacing(20);
  grid->setVerticalSpacing(10);

  editor_label_widget(grid, dialog, 0, "Mach:");
  QLineEdit* mach = editor_entry(dialog, "mach", props.find("mach"));
  grid->addWidget(mach, 0, 1);
  editor_label_widget(grid, dialog, 1, "Altitude (m):");
  QLineEdit* altitude = editor_entry(dialog, "altitude_m", props.find("altitude_m"));
  // Shown for information only: the altitude comes from the segment before and would be
  // overwritten by the next sync.
  altitude->setEnabled(false);
  grid->addWidget(altitude, 1, 1);
  editor_label_widget(grid, dialog, 2, "Limit Cruise By:");
  auto* mode_menu = new QComboBox(dialog);
  mode_menu->setObjectName("mode_menu");
  mode_menu->addItems({"distance", "fuel"});
  const Value* mode = props.find("cruise_mode");
  // A text that matches no item leaves the menu on its first one, "distance".
  if (mode && std::holds_alternative<std::string>(*mode)) {
    mode_menu->setCurrentText(qs(std::get<std::string>(*mode)));
  }
  grid->addWidget(mode_menu, 2, 1);
  editor_label_widget(grid, dialog, 3, "Distance (km):");
  QLineEdit* distance = editor_entry(dialog, "distance_km", props.find("distance_km"));
  grid->addWidget(distance, 3, 1);
  editor_label_widget(grid, dialog, 4, "Fuel to Burn (kg):");
  QLineEdit* fuel = editor_entry(dialog, "fuel_burn_kg", props.find("fuel_burn_kg"));
  grid->addWidget(fuel, 4, 1);

  auto toggle_cruise_mode = [mode_menu, distance, fuel] {
    const bool by_distance = mode_menu->currentText() == "distance";
    distance->setEnabled(by_distance);
    fuel->setEnabled(!by_distance);
  };
  connect(mode_menu, &QComboBox::currentTextChanged, dialog, toggle_cruise_mode);
  // Called once by hand, because the menu was set before the signal was connected, and without
  // this both limit fields would start enabled.
  toggle_cruise_mode();

  QPushButton* save = save_button(grid, dialog, 5);
  // Every field is read before any value is written: a bad one leaves the segment as it was.
  auto save_cruise_changes = [this, dialog, segment, mach, mode_menu, distance, fuel] {
    // The disabled limit is read as well, so both must hold numbers, whichever one the mode uses.
    // parse_fields returns doubles, so an integer setting is stored as a float after Save.
    const auto values = parse_fields(dialog, {mach, distance, fuel});
    if (!values) return;
    Record& p = segment->properties;
    p.set("mach", (*values)[0]);
    p.set("cruise_mode", mode_menu->currentText().toStdString());
    p.set("distance_km", (*values)[1]);
    p.set("fuel_burn_kg", (*values)[2]);
    // No sync is needed here: none of the saved settings changes the altitude at which the Cruise
    // ends.
    _redraw_mission_tree();
    dialog->close();
  };
  // The dialog is the context of the connection, so the slot goes away with it, along with the
  // field pointers it holds.
  connect(save, &QPushButton::clicked, dialog,
          [save_cruise_changes] { guarded(save_cruise_changes); });
}

void MissionAnalysisApp::build_generic_editor(QWidget* dialog, const SegmentPtr& segment) {
  auto* grid = new QGridLayout(dialog);
  grid->setContentsMargins(10, 5, 10, 5);
  grid->setHorizontalSpacing(20);
  grid->setVerticalSpacing(10);
  const bool chained_start = segment->type == "Climb" || segment->type == "Descend";
  // Key, field and whether Save writes it (the chained start altitude is shown only).
  std::vector<std::tuple<std::string, QLineEdit*, bool>> entries;
  int row = 0;
  // One row per property, in the record's order, so the form adapts to whatever settings the
  // segment holds. All editable ones must be numbers, since parse_fields accepts nothing else;
  // that is why a Cruise, with its text mode, has an editor of its own.
  for (const auto& [key, value] : segment->properties) {
    const std::string name = key_text(key);
    editor_label_widget(grid, dialog, row, editor_label(name));
    QLineEdit* entry = editor_entry(dialog, name, &value);
    const bool editable = !(chained_start && name == "start_altitude_m");
    entry->setEnabled(editable);
    grid->addWidget(entry, row, 1, Qt::AlignLeft);
    entries.emplace_back(name, entry, editable);
    ++row;
  }
  QPushButton* save = save_button(grid, dialog, row);
  // Captures copies of the entries and of the shared pointer, since the locals of this function
  // are gone by the time Save is clicked.
  auto save_generic_changes = [this, dialog, segment, entries] {
    std::vector<std::string> keys;
    std::vector<QLineEdit*> fields;
    for (const auto& [key, entry, editable] : entries) {
      if (!editable) continue;
      keys.push_back(key);
      fields.push_back(entry);
    }
    const auto values = parse_fields(dialog, fields);
    if (!values) return;
    // A separate loop ahead of the writing one: a Descend that would end at -100 is refused here
    // with the dialog left open and the segment untouched.
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (segment->type != "Descend" || keys[k] != "end_altitude_m") continue;
      if (const auto problem = descend_end_problem((*values)[k])) {
        dialogs::error(dialog, "Invalid Input", editor_label(keys[k]) + " " + *problem);
        return;
      }
    }
    for (std::size_t k = 0; k < keys.size(); ++k) segment->properties.set(keys[k], (*values)[k]);
    // A new end altitude moves the start of the next segment, and cruises hand it further down the
    // list, so the sync comes before the redraw.
    _sync_segment_altitudes();
    _redraw_mission_tree();
    dialog->close();
  };
  connect(save, &QPushButton::clicked, dialog,
          [save_generic_changes] { guarded(save_generic_changes); });
}

// --- Launcher ---

void launch_mission_analysis_gui(QWidget* master_window, const RecordPtr& last_results) {
  // The null test must come first, as empty() is called through the pointer. Results that are
  // present but unusable get past this point, and the constructor then throws a ValueError that
  // goes on to the caller.
  if (!last_results || last_results->empty()) {
    dialogs::error(master_window, "Error",
                   "No engine analysis results found. Please run an engine analysis first.");
    return;
  }
  // The window belongs to the widget tree of its master and deletes itself when closed.
  new MissionAnalysisApp(master_window, last_results);
}

}  // namespace orv::mission_analysis
