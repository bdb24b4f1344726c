// The animated engine diagram of an analysis window: decode every GIF frame once, then loop.
#pragma once

#include <QObject>
#include <QPixmap>
#include <QPointer>

#include <string>
#include <vector>

#include "core/record.h"
#include "ui/gif_player.h"

class QLabel;
class QWidget;

namespace orv::windows {

// Delay of a diagram frame that states none [ms].
inline constexpr int DEFAULT_GIF_FRAME_DELAY_MS = ui::DEFAULT_GIF_FRAME_DELAY_MS;

// Where the engine windows' diagrams differ; the defaults are the turbojet window's.
struct DiagramSettings {
  // Caps the prepared height too, after the width: 900 px, or 80 % of a high-DPI screen.
  bool cap_height = false;
  // A GIF that reports no frames fails to load ("GIF reported 0 frames.") instead of
  // loading as an empty animation.
  bool empty_gif_fails = false;
  // Written after "Animation Error: <error>" when a step fails.
  std::string animation_error_end;
};

// Size at which the frames are prepared and the shortest frame delay, for a diagram area,
// a screen and a GIF of the given sizes [px].
struct DiagramFit {
  int render_w = 0;
  int render_h = 0;
  int min_delay_ms = 0;
  bool high_dpi = false;
};

// Fits the GIF into the area (enlarging or reducing), caps the width (1200 px, or 65 % of a
// screen wider than 2000 px) and with `cap_height` then the height (900 px, or 80 % of such a
// screen's height), then raises each side to at least 400 × 300. An area side under 50 px
// (not laid out yet) is replaced by 60 % of the screen width or 70 % of its height.
DiagramFit fit_diagram(int container_w, int container_h, int screen_w, int screen_h, int gif_w,
                       int gif_h, bool cap_height = false);

// Display time of a frame: its stated delay, or the default when it states none (< 0), raised
// to `min_delay_ms`.
int frame_delay_ms(int stated_ms, int min_delay_ms);

// Plays `gif_path` in `label`, which sits in `container`; reports through `console`.
// Loading runs in steps on the event loop, one frame per step, behind an overlay with a
// progress bar, so the window stays responsive and may close in the middle of it.
class EngineDiagram : public QObject {
  Q_OBJECT

 public:
  EngineDiagram(QWidget* container, QLabel* label, std::string gif_path, ConsoleWriter console,
                QObject* parent, DiagramSettings settings = {});
  ~EngineDiagram() override;

  // Starts loading; a missing file shows "GIF not found:" and the file name in orange.
  void load_and_play_diagram_gif();
  // One animation step: shows the current frame and schedules the next after its delay.
  void update_gif_frame();
  // Stops the animation and drops the frames and the source image.
  void stop_gif_animation();

  // --- State, for the window and for tests ---
  bool animation_active() const { return player_->active(); }
  int total_frames() const { return player_->total_frames(); }
  int current_display_index() const { return player_->current_index(); }
  const std::vector<QPixmap>& frames() const { return player_->frames(); }
  const std::vector<int>& durations_ms() const { return player_->durations_ms(); }
  const DiagramFit& fit() const { return fit_; }
  QWidget* loading_overlay() const { return overlay_; }

 private:
  void loaded();
  void fail(const std::exception& e);
  void remove_overlay();

  QPointer<QWidget> container_;
  QPointer<QLabel> label_;
  std::string gif_path_;
  std::string file_name_;
  ConsoleWriter console_;
  DiagramSettings settings_;

  ui::GifPlayer* player_ = nullptr;
  DiagramFit fit_;
  QPointer<QWidget> overlay_;
};

}  // namespace orv::windows
