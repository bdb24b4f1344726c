// Still and animated splash windows.
#include "shell/splash_screens.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <algorithm>

#include "core/error.h"
#include "core/log.h"
#include "platform/widgets/sound.h"
#include "shell/shell_resources.h"
#include "ui/gif_player.h"

namespace orv::splash_screens {

namespace {

// Runs two borderless splash windows, each of which sets up its whole life in its constructor:
// play a sound, load the picture, start a one-shot timer and show. A standard exception while
// loading is logged and leaves a window of fallback size or with an error text, and the timer
// starts all the same, so a start-up sequence that waits for the callback goes on. When the timer
// fires, the close method hides the window, schedules its deletion and calls the callback. closed_
// lets this happen once, even if the method is also called directly.
QSize screen_size() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry().size() : QSize(1920, 1080);
}

std::string file_name_of(const std::string& path) {
  return QFileInfo(QString::fromStdString(path)).fileName().toStdString();
}

// Top-left corner that centres a w × h window on the screen (real halves, truncated).
QPoint centred(int w, int h) {
  const QSize s = screen_size();
  // The halves are kept until the cast: a 1215 px wide window on a 1920 px screen gives 960 -
  // 607.5 = 352.5, so x is 352.
  return {static_cast<int>(s.width() / 2.0 - w / 2.0),
          static_cast<int>(s.height() / 2.0 - h / 2.0)};
}

void place_centred(QWidget* w, int width, int height) {
  w->setFixedSize(width, height);
  w->move(centred(width, height));
}

constexpr Qt::WindowFlags kSplashFlags = Qt::Window | Qt::FramelessWindowHint;

// A one-shot timer held to the millisecond: a coarse timer may run 5 % long at these lengths.
template <class F>
void start_close_timer(QWidget* owner, int duration_ms, F on_timeout) {
  // The window owns the timer and is also the connection's context, so if the window is destroyed
  // early, `on_timeout` does not run on a dead object.
  auto* timer = new QTimer(owner);
  timer->setObjectName(QString::fromLatin1(CLOSE_TIMER_NAME));
  timer->setTimerType(Qt::PreciseTimer);
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, owner, on_timeout);
  timer->start(duration_ms);
}

}  // namespace

QSize gif_splash_size(int screen_w, int screen_h) {
  // The smaller of the two ratios scales both sides, which keeps 16:9 until a minimum applies.
  // 1024 × 768 gives 0.8 and 972 × 547; 320 × 240 gives 0.25 and 304 × 171, raised to 320 × 180.
  double scale_factor = 1.0;
  if (1280 > screen_w) scale_factor = std::min(scale_factor, screen_w / 1280.0);
  if (720 > screen_h) scale_factor = std::min(scale_factor, screen_h / 720.0);
  const int splash_w = std::max(static_cast<int>(1280 * scale_factor * 0.95), 320);
  const int splash_h = std::max(static_cast<int>(720 * scale_factor * 0.95), 180);
  return {splash_w, splash_h};
}

int splash_frame_delay_ms(int stated_ms) {
  // A negative value means that no delay is stated. -1 and 10 both end as the default, while 11
  // stays 11.
  const int delay = stated_ms < 0 ? shell_resources::DEFAULT_GIF_FRAME_DELAY_MS : stated_ms;
  return delay <= 10 ? shell_resources::DEFAULT_GIF_FRAME_DELAY_MS : delay;
}

void play_splash_sound(const std::string& file_name) {
  // Standard exceptions end here, so a sound problem cannot break the constructor of a splash
  // window.
  try {
    if (!sound::available()) return;
    const std::string path = shell_resources::resource_path(file_name);
    if (QFileInfo::exists(QString::fromStdString(path))) {
      sound::play(path);
    } else {
      log::out("Audio Warning: " + file_name + " not found at " + path + "\n");
    }
  } catch (const std::exception& e) {
    log::out(std::string("Error playing splash audio: ") + e.what() + "\n");
  }
}

// --- SplashScreen ---

SplashScreen::SplashScreen(QWidget* parent, const std::string& image_path, int duration_ms,
                           std::function<void()> on_close_callback)
    : QWidget(parent, kSplashFlags), on_close_callback_(std::move(on_close_callback)) {
  setObjectName("SplashScreen");
  raise();
  play_splash_sound(shell_resources::SPLASH_AUDIO_FILENAME1);
  try {
    // `image_path` is opened as given and not looked up in the base folder, unlike the file name
    // that GifSplashScreen takes.
    auto picture = shell_resources::open_picture(image_path);
    const QImage image = picture->frame(0);
    auto* label = new QLabel(this);
    label->setPixmap(QPixmap::fromImage(image));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label);
    place_centred(this, image.width(), image.height());
    log::out("Splash screen image '" + file_name_of(image_path) + "' loaded successfully.\n");
  } catch (const FileNotFoundError&) {
    log::out("Error: Splash image file not found at '" + image_path + "'\n");
    // Nothing was loaded, so the window stays empty at a fixed size until its timer closes it.
    place_centred(this, 300, 100);
  } catch (const std::exception& e) {
    log::out(std::string("Error loading splash image: ") + e.what() + "\n");
    place_centred(this, 300, 150);
  }
  // Started outside the try block, so the callback also comes after a failed load.
  start_close_timer(this, duration_ms, [this] { close_splash(); });
  setWindowModality(Qt::ApplicationModal);
  show();
}

void SplashScreen::close_splash() {
  if (closed_) return;
  closed_ = true;
  hide();
  // Deletion waits for the event loop because this method may be running from the window's own
  // timer, which a direct delete would destroy in the middle of its signal. It also keeps the
  // callback member alive for the call below.
  deleteLater();
  if (on_close_callback_) on_close_callback_();
}

// --- GifSplashScreen ---

GifSplashScreen::GifSplashScreen(QWidget* parent, const std::string& gif_path, int duration_ms,
                                 std::function<void()> on_close_callback)
    : QWidget(parent, kSplashFlags),
      on_close_callback_(std::move(on_close_callback)),
      player_(new ui::GifPlayer(this)) {
  setObjectName("GifSplashScreen");
  raise();
  play_splash_sound(shell_resources::SPLASH_AUDIO_FILENAME2);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  _gif_label = new QLabel(this);
  _gif_label->setAlignment(Qt::AlignCenter);
  layout->addWidget(_gif_label, 1);

  // Tells the error path whether the window already has its final size.
  bool sized = false;
  try {
    // For a missing GIF this yields the 100 × 100 placeholder, which is then streamed and
    // stretched like a real one, so a missing file alone need not lead to the error label.
    const std::string actual_gif_path = shell_resources::resource_path(gif_path);
    player_->open(shell_resources::open_picture(actual_gif_path));
    if (player_->total_frames() <= 0) {
      // Thrown to reach the handler below, which shows the reason in the window.
      throw OSError("GIF '" + actual_gif_path + "' reported 0 frames.");
    }
    const QSize native = player_->picture()->size();
    if (native.width() == 0 || native.height() == 0) {
      throw OSError("GIF dimensions are zero for " + actual_gif_path + ".");
    }
    const QSize screen = screen_size();
    _display_size = gif_splash_size(screen.width(), screen.height());
    sized = true;
    place_centred(this, _display_size.width(), _display_size.height());
    log::out(
        fmt::format("GIF splash screen '{}' loaded. Native Res: {}x{}, Display Res: ({}, {}).\n",
                    file_name_of(actual_gif_path), native.width(), native.height(),
                    _display_size.width(), _display_size.height()));
    // A copy for the scaling lambda, which runs for later frames too, after this constructor has
    // returned.
    const QSize display = _display_size;
    player_->stream(
        [display](const QImage& rgba) {
          return QPixmap::fromImage(
              rgba.scaled(display, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        },
        splash_frame_delay_ms, [this](const QPixmap& frame) { _gif_label->setPixmap(frame); },
        [this](const std::exception& e) -> std::optional<int> {
          // IndexError is answered with the last delay and no log line; other errors are logged
          // with their trace and answered with no delay.
          if (dynamic_cast<const IndexError*>(&e)) return player_->last_delay_ms();
          log::out(std::string("Error updating GIF splash frame: ") + e.what() + "\n");
          log::err(trace(e));
          return std::nullopt;
        });
  } catch (const std::exception& e) {
    // Uses `gif_path` because the resolved path exists only inside the try block.
    const std::string message =
        "Error loading GIF splash '" + file_name_of(gif_path) + "':\n" + e.what();
    log::out(message + "\n");
    log::err(trace(e));
    error_label_ = new QLabel(QString::fromStdString(message), this);
    error_label_->setStyleSheet("color: orange;");
    QFont font("Arial");
    font.setPointSize(14);
    error_label_->setFont(font);
    error_label_->setWordWrap(true);
    // 400 px for the text plus the 20 px margin on its left and right, which fits the 450 px
    // fallback window.
    error_label_->setMaximumWidth(400 + 40);
    error_label_->setContentsMargins(20, 20, 20, 20);
    error_label_->setAlignment(Qt::AlignCenter);
    layout->addWidget(error_label_, 1, Qt::AlignHCenter);
    // A failure after sizing keeps the full splash size; only an earlier one gets the small
    // window.
    if (!sized) place_centred(this, 450, 150);
    player_->stop();
  }
  start_close_timer(this, duration_ms, [this] { _close_splash_internal(); });
  // Set before show(), as Qt applies modality when a window is shown.
  setWindowModality(Qt::ApplicationModal);
  show();
}

GifSplashScreen::~GifSplashScreen() = default;

bool GifSplashScreen::animation_active() const { return player_->active(); }
int GifSplashScreen::total_frames() const { return player_->total_frames(); }
int GifSplashScreen::current_frame_index() const { return player_->current_index(); }
int GifSplashScreen::frame_delay_ms() const { return player_->last_delay_ms(); }

void GifSplashScreen::_update_gif_splash_frame() { player_->step(); }

void GifSplashScreen::_close_splash_internal() {
  if (closed_) return;
  closed_ = true;
  // The player is closed first, so that it does not go on delivering frames to a window that is
  // hidden and waiting for deletion.
  player_->close();
  hide();
  deleteLater();
  if (on_close_callback_) on_close_callback_();
}

}  // namespace orv::splash_screens
