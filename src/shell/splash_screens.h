// The two start-up splash windows: a still picture, then an animated GIF, each with a sound.
#pragma once

#include <QSize>
#include <QWidget>

#include <functional>
#include <string>

class QLabel;

namespace orv::ui {
class GifPlayer;
}

namespace orv::splash_screens {

// Object name of the one-shot timer that closes a splash window.
inline constexpr const char* CLOSE_TIMER_NAME = "splash_close_timer";

// Size of the animated splash on a screen of the given size [px]: 95 % of 1280 × 720,
// reduced to fit a smaller screen, at least 320 × 180.
QSize gif_splash_size(int screen_w, int screen_h);

// Display time of a splash frame: the stated delay [ms], or 100 when none is stated or it is
// 10 ms or less.
int splash_frame_delay_ms(int stated_ms);

// Plays `file_name` from the program folder when sound is available; reports a missing file
// as "Audio Warning: <name> not found at <path>".
void play_splash_sound(const std::string& file_name);

// Borderless, centred still picture at its own size; closes itself after `duration_ms`
// (counted from construction) and then calls `on_close_callback` (if any).
class SplashScreen : public QWidget {
  Q_OBJECT

 public:
  SplashScreen(QWidget* parent, const std::string& image_path, int duration_ms,
               std::function<void()> on_close_callback);

  void close_splash();

 private:
  std::function<void()> on_close_callback_;
  bool closed_ = false;
};

// Borderless, centred animation stretched to gif_splash_size(); frames are decoded as they
// are shown. Closes itself after `duration_ms` (counted from the end of construction).
class GifSplashScreen : public QWidget {
  Q_OBJECT

 public:
  // `gif_path`: file name in the program folder.
  GifSplashScreen(QWidget* parent, const std::string& gif_path, int duration_ms,
                  std::function<void()> on_close_callback);
  ~GifSplashScreen() override;

  void _update_gif_splash_frame();
  void _close_splash_internal();

  // --- State, for tests ---
  bool animation_active() const;
  int total_frames() const;
  int current_frame_index() const;
  int frame_delay_ms() const;
  QSize display_size() const { return _display_size; }
  QLabel* gif_label() const { return _gif_label; }
  QLabel* error_label() const { return error_label_; }

 private:
  std::function<void()> on_close_callback_;
  ui::GifPlayer* player_ = nullptr;  // streams the frames, decoding each as it is shown
  QLabel* _gif_label = nullptr;
  QLabel* error_label_ = nullptr;
  QSize _display_size{100, 100};
  bool closed_ = false;
};

}  // namespace orv::splash_screens
