// Figure canvas, navigation toolbar, figure windows and their registry.
#include "figures/widgets/figure_window.h"

#include "core/error.h"
#include "core/text.h"
#include "figures/render.h"
#include "platform/platform.h"
#include "platform/widgets/dialogs.h"
#include "platform/widgets/screen_fit.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace orv::figures {

// --- Dialogs ---

FigureDialogs FigureDialogs::defaults() {
  // The braces fill the struct's members in declaration order, save_path first and then error, so
  // the two lambdas cannot change places.
  return {[](QWidget* parent, const QString& suggested) {
            // In the folder last used, else home: never the working folder by chance.
            const QString start =
                QDir(QString::fromStdString(platform::dialog_start_dir())).filePath(suggested);
            const QString path = QFileDialog::getSaveFileName(
                parent, "Save the figure", start,
                "PNG Image (*.png);;JPEG Image (*.jpg *.jpeg);;SVG Vector Image "
                "(*.svg);;PDF Document (*.pdf)");
            // A cancelled dialog gives an empty path and leaves the remembered folder as it was.
            if (!path.isEmpty()) platform::remember_dialog_choice(path.toStdString());
            return path;
          },
          [](QWidget* parent, const QString& title, const QString& text) {
            dialogs::error(parent, title.toStdString(), text.toStdString());
          }};
}

// The static is built from defaults() on the first call and handed out by reference, so a callback
// assigned here serves the toolbars from then on.
FigureDialogs& FigureDialogs::instance() {
  static FigureDialogs d = defaults();
  return d;
}

// --- Canvas ---

struct FigureCanvas::ViewState {
  // A plain pointer that does not keep the panel alive: home() looks it up among the figure's
  // present panels before it is dereferenced.
  Axes* axes;
  // One entry per axis in the order of axes_axes(): x, y and, for a 3-D panel, z.
  std::vector<AxisLimits> limits;
  // Filled for 3-D panels; a 2-D panel keeps these defaults and home() ignores them.
  double elev = 0, azim = 0, zoom = 1;
};

namespace {

// The order x, y, z is a contract: current_limits() and ViewState::limits use the same one, so an
// index means the same axis in all three. A panel that is not an Axes3D is taken to be an Axes2D
// without a check, so a further kind of panel needs its own case here.
std::vector<Axis*> axes_axes(Axes* ax) {
  if (auto* a3 = dynamic_cast<Axes3D*>(ax)) return {&a3->xaxis, &a3->yaxis, &a3->zaxis};
  auto* a2 = static_cast<Axes2D*>(ax);
  return {&a2->xaxis, &a2->yaxis};
}

// Gives plain number pairs from the getters, while remember_home() copies the AxisLimits objects
// themselves. Index 0 is x, which the 2-D drag code relies on.
std::vector<std::pair<double, double>> current_limits(Axes* ax) {
  if (auto* a3 = dynamic_cast<Axes3D*>(ax)) return {a3->get_xlim(), a3->get_ylim(), a3->get_zlim()};
  auto* a2 = static_cast<Axes2D*>(ax);
  return {a2->get_xlim(), a2->get_ylim()};
}

std::string number_text(double v) { return text::general(v, 4); }

}  // namespace

FigureCanvas::FigureCanvas(std::shared_ptr<Figure> figure, QWidget* parent)
    : QWidget(parent), figure_(std::move(figure)) {
  // Tests the member, because the parameter has been moved from by now. The other methods
  // dereference figure_ without a check and depend on this throw.
  if (!figure_) throw ValueError("FigureCanvas needs a figure");
  // Without tracking, Qt sends move events only while a button is down, and the cursor read-out
  // needs them while the mouse merely hovers.
  setMouseTracking(true);
  // Qt no longer clears the background before a paint, so paintEvent() has to cover the area
  // itself on each of its paths.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setMinimumSize(50, 50);
}

// Defaulted here and not in the header, because the unique_ptr to the home views needs the
// complete ViewState, which the header only declares.
FigureCanvas::~FigureCanvas() = default;

// Follows the figure's present size. Once a resize has fitted the figure to the widget, this is
// about the widget's own size and no longer the size the figure was built with.
QSize FigureCanvas::sizeHint() const {
  return QSize(int(std::lround(figure_->width_px())), int(std::lround(figure_->height_px())));
}

void FigureCanvas::draw() { repaint(); }
void FigureCanvas::draw_idle() { update(); }

void FigureCanvas::set_mode(Mode m) {
  // An unchanged mode emits nothing, so listeners hear of real changes only.
  if (mode_ == m) return;
  mode_ = m;
  set_mode_cursor();
  emit mode_changed(m);
}

void FigureCanvas::set_mode_cursor() {
  // The busy cursor stays during a hold. release_drawing() clears held_ before it calls this, so a
  // mode chosen in the meantime gets its cursor then.
  if (held_) return;
  setCursor(mode_ == Mode::Pan ? Qt::OpenHandCursor
                               : (mode_ == Mode::Zoom ? Qt::CrossCursor : Qt::ArrowCursor));
}

// Sets state and asks for no paint; the callback waits for the next paint that Qt sends, such as
// the first one after the window is shown. Clearing painted_held_ lets the callback fire again for
// a new hold.
void FigureCanvas::hold_drawing(std::function<void()> on_screen) {
  held_ = true;
  painted_held_ = false;
  on_screen_ = std::move(on_screen);
  setCursor(Qt::WaitCursor);
}

void FigureCanvas::release_drawing() {
  if (!held_) return;
  // Read before the flags are cleared. True means that a held paint has left just the face colour
  // on screen, so the figure must be drawn now; a canvas not yet painted draws with its first
  // ordinary paint.
  const bool on_screen = painted_held_;
  held_ = painted_held_ = false;
  // The callback may refer to the object that set the hold, as DrawQueue's does, so it must not
  // outlive the hold.
  on_screen_ = nullptr;
  set_mode_cursor();
  if (on_screen) repaint();
}

// Inches are widget pixels over dpi: 800 px at a dpi of 100 make 8 in. A widget with an empty side
// leaves the figure at its last size.
void FigureCanvas::fit_figure_to_widget() {
  if (width() > 0 && height() > 0)
    figure_->set_size_inches(width() / figure_->dpi, height() / figure_->dpi);
}

void FigureCanvas::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  fit_figure_to_widget();
}

// Renders at the dpi times the device pixel ratio. A canvas of 800 x 600 at dpi 100 and ratio 2 is
// a figure of 8 x 6 in drawn at 200 dpi, so 1600 x 1200 pixels. The fit comes first because code
// that holds the figure may have changed its size since the last resize event.
QImage FigureCanvas::grab_figure() {
  fit_figure_to_widget();
  const double dpr = devicePixelRatioF();
  try {
    QImage img =
        render_image(*figure_, SaveOptions{.dpi = figure_->dpi * dpr,
                                           .screen_surface_side = SCREEN_SURFACE_SIDE});
    // Tells Qt that these are device pixels; without it the picture would be painted twice too
    // large at a ratio of 2.
    img.setDevicePixelRatio(dpr);
    return img;
  } catch (const std::exception&) {
    // A failed rendering becomes a null image, which paintEvent() detects and turns into a
    // message.
    return {};
  }
}

void FigureCanvas::paintEvent(QPaintEvent*) {
  ++paints_;
  QPainter p(this);
  if (held_) {
    p.fillRect(rect(), figure_->facecolor.to_qcolor());
    if (!painted_held_) {
      // Set before the callback runs, so waiting_to_draw() is already true inside it and further
      // held paints do not call it again.
      painted_held_ = true;
      if (on_screen_) on_screen_();
    }
    return;
  }
  ++figure_paints_;
  try {
    const QImage img = grab_figure();
    // Thrown to reach the handler below, which paints the text in place of the figure; no
    // std::exception leaves the event handler.
    if (img.isNull()) throw RuntimeError("the figure could not be drawn");
    p.drawImage(QPointF(0, 0), img);
  } catch (const std::exception& e) {
    p.fillRect(rect(), Qt::white);
    p.setPen(Qt::darkRed);
    p.drawText(rect(), Qt::AlignCenter, QString::fromStdString(e.what()));
  }
}

// Computes the layout anew for each query, so the hit test fits the figure's present size and
// panels. Positions are widget pixels, which match layout pixels because the figure is fitted to
// the widget. Off the panels it returns null and leaves `box` untouched.
Axes* FigureCanvas::axes_at(QPointF pos, QRectF* box) const {
  const FigureLayout lay = compute_layout(*figure_);
  const auto* panel = lay.panel_at(pos);
  if (!panel) return nullptr;
  if (box) *box = panel->box;
  // The layout refers to its panels as const, but the figure belongs to this canvas as non-const,
  // and the mouse handlers need to change the panel.
  return const_cast<Axes*>(panel->axes);
}

void FigureCanvas::remember_home() {
  // The first call alone takes the snapshot, so Home leads back to the view before any navigation
  // and not to the one before the last drag. Panels added afterwards have no entry, and home()
  // leaves them as they are.
  if (home_) return;
  home_ = std::make_unique<std::vector<ViewState>>();
  for (Axes* ax : figure_->axes()) {
    ViewState s{ax, {}};
    // Copies the value behind the pointer; home() writes it back into the same object and does not
    // replace the pointer.
    for (Axis* a : axes_axes(ax)) s.limits.push_back(*a->limits);
    if (auto* a3 = dynamic_cast<Axes3D*>(ax)) {
      s.elev = a3->elev;
      s.azim = a3->azim;
      s.zoom = a3->zoom;
    }
    home_->push_back(std::move(s));
  }
}

void FigureCanvas::home() {
  if (!home_) return;
  const auto now = figure_->axes();
  for (const ViewState& s : *home_) {
    // Compares addresses without following the saved pointer, so a panel that has since left the
    // figure is skipped.
    if (std::find(now.begin(), now.end(), s.axes) == now.end()) continue;
    const auto axs = axes_axes(s.axes);
    for (std::size_t i = 0; i < axs.size() && i < s.limits.size(); ++i)
      *axs[i]->limits = s.limits[i];
    if (auto* a3 = dynamic_cast<Axes3D*>(s.axes)) {
      a3->elev = s.elev;
      a3->azim = s.azim;
      a3->zoom = s.zoom;
    }
  }
  update();
}

void FigureCanvas::mousePressEvent(QMouseEvent* e) {
  // A non-null drag_axes_ also means that a drag is in progress. After a press outside the panels
  // it stays null and moves go on feeding the read-out.
  drag_axes_ = axes_at(e->position(), &drag_box_);
  if (!drag_axes_) return;
  // Must come before the drag changes a limit or an angle.
  remember_home();
  drag_start_ = drag_last_ = e->position();
  drag_button_ = e->button();
  // 2-D panning and the zoom rectangle compute from these limits at the press, so rounding does
  // not add up from move to move.
  drag_limits_ = current_limits(drag_axes_);
  if (!drag_axes_->is_3d() && mode_ == Mode::Zoom && e->button() == Qt::LeftButton) {
    // Made on first use, owned by the canvas as its Qt parent and reused. Its visibility tells the
    // move and release handlers that a rectangle is being drawn.
    if (!band_) band_ = new QRubberBand(QRubberBand::Rectangle, this);
    band_->setGeometry(QRect(e->position().toPoint(), QSize()));
    band_->show();
  }
  if (mode_ == Mode::Pan) setCursor(Qt::ClosedHandCursor);
}

void FigureCanvas::mouseMoveEvent(QMouseEvent* e) {
  const QPointF pos = e->position();
  if (!drag_axes_) {
    QRectF box;
    Axes* ax = axes_at(pos, &box);
    QString text;
    if (auto* a2 = dynamic_cast<Axes2D*>(ax)) {
      const auto [x0, x1] = a2->get_xlim();
      const auto [y0, y1] = a2->get_ylim();
      // Linear from the panel's box to its limits: with a box starting at 100 px, 400 px wide, and
      // limits 0 to 10, a mouse at 300 px reads x = 5. The y line measures from the bottom,
      // because pixel rows count downwards.
      const double x = x0 + (pos.x() - box.left()) / box.width() * (x1 - x0);
      const double y = y0 + (box.bottom() - pos.y()) / box.height() * (y1 - y0);
      text = QString::fromStdString(fmt::format("x={}, y={}", number_text(x), number_text(y)));
    } else if (auto* a3 = dynamic_cast<Axes3D*>(ax)) {
      text =
          QString::fromStdString(fmt::format("azimuth={}\u00b0, elevation={}\u00b0",
                                             text::fixed(a3->azim, 0), text::fixed(a3->elev, 0)));
    }
    // Off the panels the text is empty, which clears the read-out.
    emit cursor_text(text);
    return;
  }
  // The step since the last move drives the 3-D changes, which build on the current view; 2-D
  // panning uses the total since the press.
  const QPointF d = pos - drag_last_;
  const QPointF total = pos - drag_start_;
  drag_last_ = pos;
  if (auto* a3 = dynamic_cast<Axes3D*>(drag_axes_)) {
    // On a 3-D panel the middle button pans and the right one zooms in any mode. The left one
    // follows the mode and rotates when that is None or Rotate.
    const bool pan =
        (mode_ == Mode::Pan && drag_button_ == Qt::LeftButton) || drag_button_ == Qt::MiddleButton;
    const bool zoom =
        (mode_ == Mode::Zoom && drag_button_ == Qt::LeftButton) || drag_button_ == Qt::RightButton;
    if (zoom) {
      // The exponential makes equal drags equal factors: half the panel's height upwards gives
      // exp(1), about 2.7, and the same way back undoes it unless the clamp was reached.
      a3->zoom = std::clamp(a3->zoom * std::exp(-d.y() / drag_box_.height() * 2.0), 0.1, 20.0);
    } else if (pan) {
      const View3D v = view_of(*figure_, *a3);
      // Pixel motion to a motion in the view plane, in box units.
      const double du = -d.x() / v.scale * 10.0, dv = d.y() / v.scale * 10.0;
      Axis* axs[3] = {&a3->xaxis, &a3->yaxis, &a3->zaxis};
      const auto lims = current_limits(a3);
      for (std::size_t k = 0; k < 3; ++k) {
        const double span = lims[k].second - lims[k].first;
        // The view's two directions u and v give the part of the motion along axis k, and span /
        // pb[k] scales it to data units: a part of 0.5 with span 12 and pb 4 shifts by 1.5. Both
        // ends move alike, so the span is kept.
        const double shift = (du * v.u[k] + dv * v.v[k]) * span / v.pb[k];
        *axs[k]->limits = {lims[k].first + shift, lims[k].second + shift};
      }
    } else if (drag_button_ == Qt::LeftButton) {
      // A drag across the whole panel turns the view by 180 degrees; 100 px in a box 400 px wide
      // change the azimuth by 45.
      a3->azim -= d.x() / drag_box_.width() * 180.0;
      a3->elev += d.y() / drag_box_.height() * 180.0;
    }
    update();
    // 3-D panels must leave here, since the code below casts to Axes2D unchecked.
    return;
  }
  auto* a2 = static_cast<Axes2D*>(drag_axes_);
  if (mode_ == Mode::Pan && drag_button_ == Qt::LeftButton) {
    const auto [x0, x1] = drag_limits_[0];
    const auto [y0, y1] = drag_limits_[1];
    // With limits 0 to 10 and a box 400 px wide, 100 px to the right give dx = -2.5 and limits
    // -2.5 to 7.5, so the point under the mouse stays there.
    const double dx = -total.x() / drag_box_.width() * (x1 - x0);
    const double dy = total.y() / drag_box_.height() * (y1 - y0);
    a2->set_xlim(x0 + dx, x1 + dx);
    a2->set_ylim(y0 + dy, y1 + dy);
    update();
  } else if (band_ && band_->isVisible()) {
    // Normalized because a drag up or to the left swaps the corners.
    band_->setGeometry(QRect(drag_start_.toPoint(), pos.toPoint()).normalized());
  }
}

void FigureCanvas::mouseReleaseEvent(QMouseEvent* e) {
  if (drag_axes_ && band_ && band_->isVisible()) {
    band_->hide();
    auto* a2 = static_cast<Axes2D*>(drag_axes_);
    // Clipped to the panel, so the new limits stay within those that were shown.
    const QRectF r = QRectF(drag_start_, e->position()).normalized().intersected(drag_box_);
    // A rectangle of 4 px or less on a side counts as a click and leaves the view alone.
    if (r.width() > 4 && r.height() > 4) {
      const auto [x0, x1] = drag_limits_[0];
      const auto [y0, y1] = drag_limits_[1];
      auto fx = [&](double px) {
        return x0 + (px - drag_box_.left()) / drag_box_.width() * (x1 - x0);
      };
      auto fy = [&](double py) {
        return y0 + (drag_box_.bottom() - py) / drag_box_.height() * (y1 - y0);
      };
      a2->set_xlim(fx(r.left()), fx(r.right()));
      // The bottom edge has the larger pixel y and the smaller data value, so it gives the first
      // limit and the axis keeps its direction.
      a2->set_ylim(fy(r.bottom()), fy(r.top()));
      update();
    }
  }
  drag_axes_ = nullptr;
  drag_button_ = Qt::NoButton;
  if (mode_ == Mode::Pan) setCursor(Qt::OpenHandCursor);
}

void FigureCanvas::wheelEvent(QWheelEvent* e) {
  QRectF box;
  // The cast gives null for a 2-D panel as well as for no panel, so one test covers both.
  auto* a3 = dynamic_cast<Axes3D*>(axes_at(e->position(), &box));
  if (!a3) return;
  remember_home();
  // A wheel notch is usually 120 units, so one notch scales by 1.1 and two by 1.21, within the
  // same limits as the zoom drag.
  a3->zoom = std::clamp(a3->zoom * std::pow(1.1, e->angleDelta().y() / 120.0), 0.1, 20.0);
  update();
}

// --- Toolbar ---

NavigationToolbar::NavigationToolbar(FigureCanvas* canvas, QWidget* parent)
    : QToolBar(parent), canvas_(canvas) {
  setMovable(false);
  setToolButtonStyle(Qt::ToolButtonTextOnly);
  home_ = addAction("Home");
  home_->setToolTip("Reset original view");
  addSeparator();
  pan_ = addAction("Pan");
  pan_->setToolTip("Pan axes with the left mouse button");
  zoom_ = addAction("Zoom");
  zoom_->setToolTip("Zoom to rectangle (2-D) or drag to zoom (3-D)");
  rotate_ = addAction("Rotate");
  rotate_->setToolTip("Rotate 3-D axes with the left mouse button");
  // Checkable but in no exclusive group: sync_mode() keeps at most one of them checked.
  for (QAction* a : {pan_, zoom_, rotate_}) a->setCheckable(true);
  addSeparator();
  save_ = addAction("Save");
  save_->setToolTip("Save the figure as PNG, JPEG, SVG or PDF");
  // An empty widget that takes the spare width and so pushes the read-out to the far end.
  auto* spacer = new QWidget(this);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  addWidget(spacer);
  readout_ = new QLabel(this);
  addWidget(readout_);

  connect(home_, &QAction::triggered, this, [this] {
    if (canvas_) canvas_->home();
  });
  auto toggle = [this](QAction* a, FigureCanvas::Mode m) {
    // `on` is the state after the click, so clicking the active mode's button turns the mode off.
    // `m` is captured by value because this lambda outlives the call of toggle().
    connect(a, &QAction::triggered, this, [this, m](bool on) {
      if (canvas_) canvas_->set_mode(on ? m : FigureCanvas::Mode::None);
    });
  };
  toggle(pan_, FigureCanvas::Mode::Pan);
  toggle(zoom_, FigureCanvas::Mode::Zoom);
  toggle(rotate_, FigureCanvas::Mode::Rotate);
  connect(save_, &QAction::triggered, this, [this] { save_figure_as(); });
  if (canvas_) {
    // The buttons follow the canvas and not the click, so a set_mode() from code updates them too.
    connect(canvas_, &FigureCanvas::mode_changed, this,
            [this](FigureCanvas::Mode m) { sync_mode(m); });
    connect(canvas_, &FigureCanvas::cursor_text, readout_, &QLabel::setText);
  }
}

void NavigationToolbar::sync_mode(FigureCanvas::Mode m) {
  // setChecked() does not emit triggered, so this does not lead back into set_mode().
  pan_->setChecked(m == FigureCanvas::Mode::Pan);
  zoom_->setChecked(m == FigureCanvas::Mode::Zoom);
  rotate_->setChecked(m == FigureCanvas::Mode::Rotate);
}

void NavigationToolbar::save_figure_as() {
  if (!canvas_) return;
  try {
    const FigureDialogs& d = FigureDialogs::instance();
    std::string name =
        canvas_->figure().window_title.empty() ? "figure" : canvas_->figure().window_title;
    // Replaces characters that Windows does not allow in file names: "Run: A/B" is suggested as
    // "Run_ A_B". `name` is a copy, so the window title is unchanged.
    for (char& c : name) {
      if (c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
          c == '>' || c == '|')
        c = '_';
    }
    // An unset callback acts like a cancelled dialog.
    QString path =
        d.save_path ? d.save_path(this, QString::fromStdString(name + ".png")) : QString();
    if (path.isEmpty()) return;
    // "run" becomes "run.png", while "run.v2" already has a suffix and stays as it is.
    if (QFileInfo(path).suffix().isEmpty()) path += ".png";
    // Every cell of a large surface is drawn into the file: a busy cursor while it is.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // A window fitted to a small screen saves its figure at the figure's own size.
    Figure& fig = canvas_->figure();
    // Puts size and cursor back on each way out, a throw from save_figure() included. Its
    // destructor runs before the handler below, so the error box appears with the normal cursor.
    struct Restore {
      Figure& fig;
      std::pair<double, double> shown;
      ~Restore() {
        fig.set_size_inches(shown.first, shown.second);
        QGuiApplication::restoreOverrideCursor();
      }
    } restore{fig, {fig.width_in, fig.height_in}};
    // A canvas inside some other kind of window gives null here and is saved at its present size.
    if (const auto* window = qobject_cast<const FigureWindow*>(canvas_->window())) {
      const auto [w, h] = window->save_size_inches();
      fig.set_size_inches(w, h);
    }
    save_figure(fig, path.toStdString());
  } catch (const std::exception& e) {
    const FigureDialogs& d = FigureDialogs::instance();
    if (d.error) d.error(this, "Error saving figure", QString::fromStdString(e.what()));
  }
}

// --- Window ---

FigureWindow::FigureWindow(std::shared_ptr<Figure> figure, QWidget* parent) : QMainWindow(parent) {
  // The canvas comes first because the toolbar connects to its signals on construction.
  canvas_ = new FigureCanvas(std::move(figure), this);
  toolbar_ = new NavigationToolbar(canvas_, this);
  addToolBar(Qt::BottomToolBarArea, toolbar_);
  setCentralWidget(canvas_);
  setWindowTitle(QString::fromStdString(canvas_->figure().window_title));
  // Read before the window is shown: the first resize event fits the figure to the widget, and its
  // own size would be lost.
  const QSize s = canvas_->sizeHint();
  own_size_ = QSize(s.width(), s.height() + toolbar_->sizeHint().height());
  own_inches_ = {canvas_->figure().width_in, canvas_->figure().height_in};
  resize(own_size_);
  screen_fit::fit_when_shown(this, own_size_);
}

FigureWindow::~FigureWindow() = default;

void FigureWindow::closeEvent(QCloseEvent* e) {
  QMainWindow::closeEvent(e);
  // An ignored close emits nothing, so the window stays in the registry.
  if (e->isAccepted()) emit closed(this);
}

std::pair<double, double> FigureWindow::save_size_inches() const {
  const QSize fitted = screen_fit::fitted_size(this, own_size_, screen_fit::frame_margins(this));
  // With an own size of 1500 x 940 fitted to 1280 x 700, a window still at 1280 x 700 saves at the
  // figure's own inches. Once the user resizes it, or if nothing had to be fitted, the current
  // figure size counts.
  if (fitted != own_size_ && size() == fitted) return own_inches_;
  const Figure& fig = canvas_->figure();
  return {fig.width_in, fig.height_in};
}

// --- Registry ---

FigureRegistry& FigureRegistry::instance() {
  static FigureRegistry r;
  return r;
}

void FigureRegistry::check_thread() const {
  // A missing application fails this cast too, so the thread test below can use instance() without
  // a null check.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    throw RuntimeError("Figure windows need a QApplication");
  }
  if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
    throw RuntimeError("Figure windows are used only on the GUI thread");
  }
}

FigureWindow& FigureRegistry::track(FigureWindow* w) {
  windows_.push_back(w);
  // The window is also the context object, so the connection ends with it. A close by the user
  // thus takes the window off the list and schedules its deletion.
  QObject::connect(w, &FigureWindow::closed, w, [this](FigureWindow* closed) { close(closed); });
  return *w;
}

FigureWindow& FigureRegistry::figure(const std::string& title, FigureOptions o) {
  check_thread();
  // An open window is returned as it is, and `o` has no effect on it.
  if (FigureWindow* w = find(title)) return *w;
  o.window_title = title;
  return track(new FigureWindow(std::make_shared<Figure>(o)));
}

FigureWindow& FigureRegistry::add(std::shared_ptr<Figure> fig) {
  check_thread();
  if (!fig) throw ValueError("FigureRegistry::add needs a figure");
  return track(new FigureWindow(std::move(fig)));
}

// Compares the present titles, so a retitled figure is found under its new title. Of several
// windows with one title, the one added first wins.
FigureWindow* FigureRegistry::find(const std::string& title) const {
  for (const auto& w : windows_) {
    if (w && w->title() == title) return w;
  }
  return nullptr;
}

// Returns a copy without the destroyed windows, which lets close_all() walk it while close()
// changes the list.
std::vector<FigureWindow*> FigureRegistry::windows() const {
  std::vector<FigureWindow*> out;
  for (const auto& w : windows_) {
    if (w) out.push_back(w);
  }
  return out;
}

bool FigureRegistry::close(const std::string& title) {
  check_thread();
  FigureWindow* w = find(title);
  if (!w) return false;
  close(w);
  return true;
}

void FigureRegistry::close(FigureWindow* window) {
  check_thread();
  auto it = std::find(windows_.begin(), windows_.end(), window);
  // A window that is not on the list, or no longer on it, is left alone.
  if (it == windows_.end()) return;
  windows_.erase(it);
  std::erase_if(windows_, [](const QPointer<FigureWindow>& p) { return p.isNull(); });
  window->hide();
  // This can run inside the window's own closeEvent(), through the closed signal, so the deletion
  // has to wait for the event loop.
  window->deleteLater();
}

void FigureRegistry::close_all() {
  check_thread();
  for (FigureWindow* w : windows()) close(w);
}

void FigureRegistry::show_all() {
  check_thread();
  for (FigureWindow* w : windows()) w->show();
}

namespace {

// Draws held canvases one per event-loop turn in their order, each once it is on screen. The
// first waits for its window up to kFirstWait; then the next on screen goes ahead, and a canvas
// never shown draws when it is.
class DrawQueue : public QObject {
 public:
  explicit DrawQueue(std::vector<QPointer<FigureCanvas>> order) : order_(std::move(order)) {
    // The callback just starts the timer, because it runs inside a paint event; the drawing
    // follows from next(). It captures this queue, so the holds must end before the queue does.
    // The entries must not be null here.
    for (const auto& c : order_) c->hold_drawing([this] { timer_.start(0); });
    since_.start();
    connect(&timer_, &QTimer::timeout, this, [this] { next(); });
    // Single shot, so next() decides each time whether and when it runs again.
    timer_.setSingleShot(true);
    timer_.start(0);
  }
  // Releases whatever is still held, so those canvases draw normally and drop their callback into
  // this object.
  ~DrawQueue() override {
    for (const auto& c : order_)
      if (c) c->release_drawing();
  }

 private:
  static constexpr int kFirstWait = 300;  // [ms]

  void next() {
    std::erase_if(order_, [](const QPointer<FigureCanvas>& c) { return c.isNull(); });
    if (order_.empty()) return;
    auto pick = order_.end();
    // The front canvas has priority. During the first 300 ms the others wait for it even when they
    // are already on screen.
    if (order_.front()->waiting_to_draw()) {
      pick = order_.begin();
    } else if (since_.elapsed() >= kFirstWait) {
      pick = std::find_if(order_.begin(), order_.end(),
                          [](const QPointer<FigureCanvas>& c) { return c->waiting_to_draw(); });
      if (pick == order_.end()) {
        // Nothing is waiting on screen after the limit, so the queue gives up its order and each
        // remaining canvas draws with its first paint.
        for (const auto& c : order_) c->release_drawing();
        order_.clear();
        return;
      }
    }
    if (pick == order_.end()) {
      // The front canvas is not on screen yet and its time is not up, so look again in 10 ms.
      timer_.start(10);
      return;
    }
    // Copied and taken off the list before the release, because erase() invalidates `pick` and
    // release_drawing() paints at once.
    const QPointer<FigureCanvas> canvas = *pick;
    order_.erase(pick);
    canvas->release_drawing();
    // Goes back to the event loop first, so input and other paints get a turn between two figures.
    timer_.start(0);
  }

  std::vector<QPointer<FigureCanvas>> order_;
  QElapsedTimer since_;
  QTimer timer_;
};

}  // namespace

void FigureRegistry::show_all_and_wait() {
  check_thread();
  if (windows().empty()) return;
  std::vector<QPointer<FigureCanvas>> order;
  // Inserting at the front reverses the order: hidden windows A, B, C are queued as C, B, A, and
  // show_all() shows C last. Visible windows are not held.
  for (FigureWindow* w : windows())
    if (!w->isVisible()) order.insert(order.begin(), w->canvas());
  // Built before the windows are shown, so that their first paint is already a held one; it must
  // live until the loop ends.
  DrawQueue queue(std::move(order));
  show_all();
  QEventLoop loop;
  std::vector<QMetaObject::Connection> links;
  auto check = [this, &loop] {
    if (windows().empty()) loop.quit();
  };
  for (FigureWindow* w : windows()) {
    // Both signals are needed, since a close through the registry emits no closed(). Queued
    // delivery lets the registry drop the window before the check counts what is left.
    links.push_back(QObject::connect(w, &QObject::destroyed, &loop, check, Qt::QueuedConnection));
    links.push_back(QObject::connect(w, &FigureWindow::closed, &loop, check, Qt::QueuedConnection));
  }
  loop.exec();
  for (auto& c : links) QObject::disconnect(c);
}

}  // namespace orv::figures
