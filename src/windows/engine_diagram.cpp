// The animated engine diagram: sizing, stepwise decoding and the frame loop.
#include "windows/engine_diagram.h"

#include <QEvent>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QWidget>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/error.h"

namespace orv::windows {

namespace {

constexpr int kMinAreaSide = 50;
constexpr int kMinRenderW = 400;
constexpr int kMinRenderH = 300;
constexpr int kMaxRenderW = 1200;
constexpr int kMaxRenderH = 900;
constexpr int kHighDpiScreenW = 2000;
constexpr int kProgressSteps = 1000;

// Cuts towards zero, so 719.9 becomes 719; sizes and positions here are never rounded up.
int truncate(double v) { return static_cast<int>(std::trunc(v)); }

// Covers the diagram area while the frames are decoded: a title and a progress bar.
class LoadingOverlay : public QWidget {
 public:
  explicit LoadingOverlay(QWidget* container) : QWidget(container) {
    setObjectName("loading_overlay");
    // A plain QWidget subclass paints its style sheet background only with this attribute. The
    // selector by object name keeps the style off the child widgets.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet("#loading_overlay { background-color: #262626; border-radius: 18px; }");
    title_ = new QLabel("Initializing Engine Diagram...", this);
    QFont font("Arial");
    font.setPointSize(14);
    font.setBold(true);
    title_->setFont(font);
    title_->setStyleSheet("color: #DCE4EE; background: transparent;");
    title_->adjustSize();
    progress_ = new QProgressBar(this);
    progress_->setObjectName("loading_progress");
    progress_->setRange(0, kProgressSteps);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(200, 8);
    // No layout manages the overlay, so it watches the container's resize events to keep covering
    // it.
    container->installEventFilter(this);
    cover(container);
    raise();
    show();
  }

  void set_fraction(double f) { progress_->setValue(truncate(f * kProgressSteps)); }
  QProgressBar* progress() const { return progress_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() && event->type() == QEvent::Resize) cover(parentWidget());
    // The event is only observed; returning false lets the container handle it as usual.
    return false;
  }

  void resizeEvent(QResizeEvent*) override {
    place(title_, 0.5, 0.45);
    place(progress_, 0.5, 0.55);
  }

 private:
  void cover(QWidget* container) {
    // Inside the container's 2 px border, so its rounded frame stays visible.
    setGeometry(container->rect().adjusted(2, 2, -2, -2));
  }

  void place(QWidget* w, double relx, double rely) {
    // Centres the widget on the relative point: the 200 px bar in a 600 px wide overlay gets its
    // left edge at 300 - 100 = 200.
    w->move(truncate(width() * relx) - w->width() / 2, truncate(height() * rely) - w->height() / 2);
  }

  QLabel* title_ = nullptr;
  QProgressBar* progress_ = nullptr;
};

void set_label_message(QLabel* label, const QString& text, const char* colour) {
  label->clear();
  label->setStyleSheet(QString("color: %1; background: transparent;").arg(colour));
  label->setText(text);
}

}  // namespace

DiagramFit fit_diagram(int container_w, int container_h, int screen_w, int screen_h, int gif_w,
                       int gif_h, bool cap_height) {
  if (container_w < kMinAreaSide) container_w = truncate(screen_w * 0.6);
  if (container_h < kMinAreaSide) container_h = truncate(screen_h * 0.7);
  DiagramFit fit;
  fit.high_dpi = screen_w > kHighDpiScreenW;
  const int max_render_w = fit.high_dpi ? truncate(screen_w * 0.65) : kMaxRenderW;
  // The smaller ratio makes the whole GIF fit with its proportions kept. A 400 × 200 GIF in an 800
  // × 600 area has ratios 2 and 3, so it becomes 800 × 400.
  const double scale_factor =
      std::min(static_cast<double>(container_w) / gif_w, static_cast<double>(container_h) / gif_h);
  fit.render_w = truncate(gif_w * scale_factor);
  fit.render_h = truncate(gif_h * scale_factor);
  if (fit.render_w > max_render_w) {
    // The ratio must be taken before render_w is overwritten. At 1600 × 800 with a 1200 px cap it
    // is 0.75, which gives 1200 × 600.
    const double ratio = static_cast<double>(max_render_w) / fit.render_w;
    fit.render_w = max_render_w;
    fit.render_h = truncate(fit.render_h * ratio);
  }
  const int max_render_h = fit.high_dpi ? truncate(screen_h * 0.8) : kMaxRenderH;
  // Tests the height left after the width cap, and shrinks the width along with it: 1200 × 1000
  // becomes 1080 × 900. This can only reduce the width, so the earlier cap still holds.
  if (cap_height && fit.render_h > max_render_h) {
    const double ratio = static_cast<double>(max_render_h) / fit.render_h;
    fit.render_h = max_render_h;
    fit.render_w = truncate(fit.render_w * ratio);
  }
  // Each side is raised on its own and after the caps, so a very flat GIF can lose its proportions
  // (400 × 100 becomes 400 × 300) and the result can be larger than the area.
  fit.render_w = std::max(fit.render_w, kMinRenderW);
  fit.render_h = std::max(fit.render_h, kMinRenderH);
  fit.min_delay_ms = fit.high_dpi ? 40 : 30;
  return fit;
}

int frame_delay_ms(int stated_ms, int min_delay_ms) {
  // A stated 0 counts as a delay and is raised to the minimum; only a negative value selects the
  // default. With a minimum of 30, a stated 10 gives 30 and a stated 100 stays 100.
  return std::max(stated_ms < 0 ? DEFAULT_GIF_FRAME_DELAY_MS : stated_ms, min_delay_ms);
}

// file_name_ is built from the member gif_path_, not from the moved-from parameter, so gif_path_
// must stay declared before it. The player is a child of this object and is deleted with it.
EngineDiagram::EngineDiagram(QWidget* container, QLabel* label, std::string gif_path,
                             ConsoleWriter console, QObject* parent, DiagramSettings settings)
    : QObject(parent),
      container_(container),
      label_(label),
      gif_path_(std::move(gif_path)),
      file_name_(QFileInfo(QString::fromStdString(gif_path_)).fileName().toStdString()),
      console_(std::move(console)),
      settings_(std::move(settings)),
      player_(new ui::GifPlayer(this)) {
  // Its messages carry paths and error texts, shown as they are.
  if (label_) label_->setTextFormat(Qt::PlainText);
}

EngineDiagram::~EngineDiagram() = default;

void EngineDiagram::load_and_play_diagram_gif() {
  // isFile() is also false for a directory, which is therefore reported as not found.
  if (!QFileInfo(QString::fromStdString(gif_path_)).isFile()) {
    console_("GIF file not found: '" + gif_path_ + "'\n");
    if (label_) {
      set_label_message(label_, QString::fromStdString("GIF not found:\n" + file_name_), "orange");
    }
    return;
  }
  // A QPointer turns null when its widget is destroyed, so a closed window ends the loading here.
  if (!container_) return;
  // Created before the file is opened, so every failure below goes through fail(), which takes the
  // overlay away again.
  overlay_ = new LoadingOverlay(container_);
  try {
    player_->open(ui::Picture::open(gif_path_));
    if (settings_.empty_gif_fails && player_->total_frames() == 0) {
      throw OSError("GIF reported 0 frames.");
    }
    const QSize native = player_->picture()->size();
    // fit_diagram() divides by both sides, so a zero must not get that far.
    if (native.width() <= 0 || native.height() <= 0) {
      throw OSError(fmt::format("image file '{}' has no size", gif_path_));
    }
    const QScreen* screen =
        container_->screen() ? container_->screen() : QGuiApplication::primaryScreen();
    if (!screen) throw RuntimeError("no screen to size the diagram for");
    const QSize screen_size = screen->geometry().size();
    fit_ = fit_diagram(container_->width(), container_->height(), screen_size.width(),
                       screen_size.height(), native.width(), native.height(), settings_.cap_height);
  } catch (const std::exception& e) {
    fail(e);
    return;
  }
  // The callbacks run later, in steps; they capture this copy by value, so all frames of one load
  // are prepared at the same size and minimum delay.
  const DiagramFit fit = fit_;
  player_->decode_frames(
      [fit](const QImage& rgba) {
        return QPixmap::fromImage(rgba.scaled(fit.render_w, fit.render_h, Qt::IgnoreAspectRatio,
                                              Qt::SmoothTransformation));
      },
      [fit](int stated) { return frame_delay_ms(stated, fit.min_delay_ms); },
      [this](int index, const QPixmap& frame) {
        if (label_) label_->setPixmap(frame);
        // The overlay may already be gone when a frame arrives, hence the null test. The cast
        // holds because overlay_ is only ever given a LoadingOverlay.
        if (auto* overlay = static_cast<LoadingOverlay*>(overlay_.data())) {
          // The index counts from 0, so one is added: the first of four frames sets the bar to
          // 0.25 and the last one fills it.
          overlay->set_fraction(static_cast<double>(index + 1) / player_->total_frames());
        }
      },
      [this] { loaded(); }, [this](const std::exception& e) { fail(e); }, /*stepwise=*/true);
}

void EngineDiagram::loaded() {
  remove_overlay();
  player_->play(
      [this](const QPixmap& frame) {
        // The label can be destroyed while the animation runs; the exception replaces a call
        // through a null pointer.
        if (!label_) throw RuntimeError("the diagram label is gone");
        label_->setText(QString());
        label_->setPixmap(frame);
      },
      [this](const std::exception& e) -> std::optional<int> {
        console_(std::string("Animation Error: ") + e.what() + settings_.animation_error_end);
        return std::nullopt;
      });
  // Reports the size the frames were prepared at, not the GIF's own size.
  console_(fmt::format("GIF Loaded: {} ({}x{})\n", file_name_, fit_.render_w, fit_.render_h));
}

void EngineDiagram::fail(const std::exception& e) {
  // The overlay goes first, as it would otherwise cover the error text put into the label below.
  remove_overlay();
  console_(std::string("Error loading GIF: ") + e.what() + "\n" + trace(e));
  if (label_) {
    label_->setStyleSheet("color: red; background: transparent;");
    label_->setText(QString::fromStdString(std::string("GIF Error: ") + e.what()));
  }
  player_->stop();
}

void EngineDiagram::remove_overlay() {
  if (overlay_) {
    // deleteLater() takes effect only back in the event loop, so hiding makes the overlay vanish
    // at once. Resetting the pointer afterwards makes a second call harmless, for example when
    // stop_gif_animation() follows a finished load.
    overlay_->hide();
    overlay_->deleteLater();
  }
  overlay_ = nullptr;
}

void EngineDiagram::update_gif_frame() { player_->step(); }

void EngineDiagram::stop_gif_animation() {
  // The player is closed before the label is cleared. The overlay is removed too, because the stop
  // may come in the middle of loading.
  player_->close();
  remove_overlay();
  if (label_) label_->clear();
}

}  // namespace orv::windows
