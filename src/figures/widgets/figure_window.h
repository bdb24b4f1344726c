// Figure windows: a canvas widget that shows a figure model, its navigation toolbar, and the
// process-wide registry of figure windows. GUI thread only.
#pragma once

#include "figures/figure.h"

#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QToolBar>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QRubberBand;

namespace orv::figures {

// Dialogs of the toolbar, replaceable so that tests can answer them.
struct FigureDialogs {
  // Path to save to, or empty when the user cancels; `suggested` is a file name.
  std::function<QString(QWidget* parent, const QString& suggested)> save_path;
  std::function<void(QWidget* parent, const QString& title, const QString& text)> error;
  static FigureDialogs& instance();  // defaults() until a test replaces them
  // QFileDialog, opening in the folder last used (else home), and the program's error box,
  // which shows its text whole, wrapped (dialogs::error).
  static FigureDialogs defaults();
};

// A widget that draws a figure and lets the user pan, zoom and rotate its panels. The figure
// follows the widget's size (its size in inches changes, its dpi stays).
class FigureCanvas : public QWidget {
  Q_OBJECT

 public:
  enum class Mode { None, Pan, Zoom, Rotate };

  explicit FigureCanvas(std::shared_ptr<Figure> figure, QWidget* parent = nullptr);
  ~FigureCanvas() override;

  Figure& figure() const { return *figure_; }
  std::shared_ptr<Figure> shared_figure() const { return figure_; }

  // Redraws now (synchronous repaint) or when the event loop is next idle.
  void draw();
  void draw_idle();

  Mode mode() const { return mode_; }
  void set_mode(Mode m);
  // Restores the limits and views the panels had before the user first navigated.
  void home();
  // The picture as drawn, at the canvas size. Surfaces are drawn through at most
  // SCREEN_SURFACE_SIDE cells a side (the figure keeps every cell; saving draws them all).
  QImage grab_figure();
  std::size_t paint_count() const { return paints_; }
  // Paints that drew the figure, not only its face colour while held.
  std::size_t figure_paint_count() const { return figure_paints_; }

  // While held, a paint shows the figure's face colour under a busy cursor instead of the
  // figure, and the first such paint calls `on_screen`; release_drawing() ends the hold and,
  // when the canvas is on screen, draws it now.
  void hold_drawing(std::function<void()> on_screen = {});
  void release_drawing();
  bool drawing_held() const { return held_; }
  // A paint came while held: the canvas is on screen, waiting for its turn.
  bool waiting_to_draw() const { return held_ && painted_held_; }

  static constexpr std::size_t SCREEN_SURFACE_SIDE = 160;

  QSize sizeHint() const override;

 signals:
  void mode_changed(FigureCanvas::Mode mode);
  void cursor_text(const QString& text);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  struct ViewState;
  void remember_home();
  void fit_figure_to_widget();
  void set_mode_cursor();
  Axes* axes_at(QPointF pos, QRectF* box) const;

  std::shared_ptr<Figure> figure_;
  Mode mode_ = Mode::None;
  std::size_t paints_ = 0, figure_paints_ = 0;
  bool held_ = false, painted_held_ = false;
  std::function<void()> on_screen_;
  // Drag state.
  Axes* drag_axes_ = nullptr;
  QRectF drag_box_;
  QPointF drag_start_, drag_last_;
  Qt::MouseButton drag_button_ = Qt::NoButton;
  std::vector<std::pair<double, double>> drag_limits_;
  QRubberBand* band_ = nullptr;
  std::unique_ptr<std::vector<ViewState>> home_;
};

// Home, pan, zoom, rotate and save for one canvas, plus a read-out of the cursor position.
class NavigationToolbar : public QToolBar {
  Q_OBJECT

 public:
  explicit NavigationToolbar(FigureCanvas* canvas, QWidget* parent = nullptr);

  QAction* home_action() const { return home_; }
  QAction* pan_action() const { return pan_; }
  QAction* zoom_action() const { return zoom_; }
  QAction* rotate_action() const { return rotate_; }
  QAction* save_action() const { return save_; }
  // Asks for a file name and writes the figure (PNG, JPEG, SVG or PDF by its extension).
  void save_figure_as();

 private:
  void sync_mode(FigureCanvas::Mode m);
  QPointer<FigureCanvas> canvas_;
  QAction *home_, *pan_, *zoom_, *rotate_, *save_;
  QLabel* readout_;
};

// A top-level window with a figure canvas and its toolbar, titled with the figure's window
// title and sized to the figure. It opens within the available area of its screen, frame
// included: where the figure is larger, the canvas takes the room that is left.
class FigureWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit FigureWindow(std::shared_ptr<Figure> figure, QWidget* parent = nullptr);
  ~FigureWindow() override;

  Figure& figure() const { return canvas_->figure(); }
  FigureCanvas* canvas() const { return canvas_; }
  NavigationToolbar* toolbar() const { return toolbar_; }
  void draw() { canvas_->draw(); }
  void draw_idle() { canvas_->draw_idle(); }
  std::string title() const { return canvas_->figure().window_title; }

  // The size the toolbar saves the figure at [in]: its own size while the window has the size
  // it opened with on a screen too small for the figure, else the canvas's size.
  std::pair<double, double> save_size_inches() const;

 signals:
  void closed(FigureWindow* window);

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  FigureCanvas* canvas_;
  NavigationToolbar* toolbar_;
  QSize own_size_;  // the window at the figure's own size: canvas and toolbar [px]
  std::pair<double, double> own_inches_;  // the figure's own size [in]
};

// The figure windows of the process, found by title. GUI thread only (throws RuntimeError
// elsewhere or without a QApplication).
class FigureRegistry {
 public:
  static FigureRegistry& instance();

  // The open window titled `title`, or a new one with an empty figure of `o` (unshown).
  FigureWindow& figure(const std::string& title, FigureOptions o = {});
  // A new window for a figure built elsewhere; an open window of the same title is kept.
  FigureWindow& add(std::shared_ptr<Figure> fig);
  FigureWindow* find(const std::string& title) const;
  std::vector<FigureWindow*> windows() const;
  std::size_t size() const { return windows().size(); }

  // Closes the window of that title; false when there is none.
  bool close(const std::string& title);
  void close(FigureWindow* window);
  void close_all();

  // Shows every window without waiting.
  void show_all();
  // Shows every window and returns when the user has closed all of them; returns at once
  // when no window is open. The windows it shows draw their figures one per event-loop turn,
  // the one shown last (on top, the one the user sees) first.
  void show_all_and_wait();

 private:
  FigureRegistry() = default;
  void check_thread() const;
  FigureWindow& track(FigureWindow* w);
  std::vector<QPointer<FigureWindow>> windows_;
};

}  // namespace orv::figures
