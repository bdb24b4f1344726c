// Opened pictures decoded frame by frame, and the one player that steps GIF frames on timers.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QSize>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QBuffer;
class QImageReader;

namespace orv::ui {

// Delay of a GIF frame that states none [ms].
inline constexpr int DEFAULT_GIF_FRAME_DELAY_MS = 100;

// --- Pictures ---

// An opened picture file (or picture bytes). Frames are decoded on request, each composed as
// the file's disposal rules say, in RGBA.
class Picture {
 public:
  // Throws FileNotFoundError when nothing is at `path` and OSError when the bytes are no
  // picture that can be read.
  static std::unique_ptr<Picture> open(const std::string& path);
  // The same for bytes already read; `path` names them in messages.
  static std::unique_ptr<Picture> from_data(const std::string& path, QByteArray data);
  ~Picture();

  const std::string& path() const { return path_; }
  int frame_count() const { return frame_count_; }
  QSize size() const { return size_; }

  // Frame `index` as RGBA; reading in rising order is cheap, going back restarts decoding.
  // Throws IndexError past the last frame and OSError when the data cannot be decoded.
  QImage frame(int index);
  // The delay the file states for frame `index` [ms], or -1 when it states none.
  int stated_delay_ms(int index) const;

  // Releases the decoder and the data; later calls of frame() throw OSError.
  void close();
  bool closed() const { return closed_; }

 private:
  Picture() = default;
  void restart();

  std::string path_;
  QByteArray data_;
  std::unique_ptr<QBuffer> buffer_;
  std::unique_ptr<QImageReader> reader_;
  int next_index_ = 0;
  int frame_count_ = 0;
  QSize size_;
  std::vector<int> delays_;
  bool closed_ = false;
};

// --- The player ---

// Back-and-forth order: the frame after `index` and the direction then, of `total_frames`.
struct PingPong {
  int index = 0;
  bool forward = true;
};
PingPong next_ping_pong(int index, bool forward, int total_frames);

// Steps through the frames of a picture on one-shot timers of the user-interface thread, each
// frame shown for its own delay. Frames are either prepared up front (decode_frames) or
// decoded as they are shown (stream).
class GifPlayer : public QObject {
  Q_OBJECT

 public:
  enum class Order {
    forward,    // 0, 1, ..., n-1, 0, 1, ...
    ping_pong,  // 0, 1, ..., n-1, n-2, ..., 0, 1, ...
  };
  // A display frame from a decoded RGBA frame.
  using Prepare = std::function<QPixmap(const QImage& rgba)>;
  // Display time [ms] from the delay the file states (-1: none).
  using Delay = std::function<int(int stated_ms)>;
  using Show = std::function<void(const QPixmap& frame)>;
  // What a failed step does: the delay after which playback restarts at frame 0, or nothing
  // to end playback.
  using StepFailed = std::function<std::optional<int>(const std::exception& e)>;

  explicit GifPlayer(QObject* parent = nullptr, Order order = Order::forward);
  ~GifPlayer() override;

  // Opens `picture` as the source, dropping any earlier one and its frames.
  void open(std::unique_ptr<Picture> picture);
  Picture* picture() const { return picture_.get(); }
  // Frame count of the source (0 without one).
  int total_frames() const { return total_frames_; }

  // Decodes every frame of the source in order: `prepare` makes its display frame and `delay`
  // its display time; `on_frame(i, frame)` runs after each. With `stepwise` one frame is
  // decoded per pass of the event loop, so the window stays responsive; otherwise all at once,
  // before this returns. `on_done` runs after the last frame (at once for a source with no
  // frames); the first error goes to `on_failed` and ends decoding. Decoding ends silently when
  // the player is closed in the meantime.
  void decode_frames(Prepare prepare, Delay delay,
                     std::function<void(int index, const QPixmap& frame)> on_frame,
                     std::function<void()> on_done,
                     std::function<void(const std::exception& e)> on_failed, bool stepwise);

  // Plays the prepared frames from frame 0: shows it at once, then each next frame after the
  // delay of the one shown. Does nothing more while there are no frames.
  void play(Show show, StepFailed on_step_failed);
  // Plays the source, decoding each frame as it is shown.
  void stream(Prepare prepare, Delay delay, Show show, StepFailed on_step_failed);
  // One step: shows the current frame, moves on and arms the timer for the next step.
  void step();

  // Ends playback; a pending step then does nothing. Frames stay.
  void stop();
  // Ends playback and decoding, drops the frames and closes the source; the delays stay.
  void close();
  // close(), and drops the delays too.
  void reset();

  // --- State ---
  bool active() const { return active_; }
  int current_index() const { return index_; }
  const std::vector<QPixmap>& frames() const { return frames_; }
  const std::vector<int>& durations_ms() const { return durations_; }
  // Display time of the frame shown last [ms].
  int last_delay_ms() const { return last_delay_; }

 private:
  void decode_next();
  void start(bool streaming, Show show, StepFailed on_step_failed);
  void arm(int delay_ms);
  void advance();

  Order order_;
  std::unique_ptr<Picture> picture_;
  int total_frames_ = 0;
  std::vector<QPixmap> frames_;
  std::vector<int> durations_;

  // Decoding.
  Prepare prepare_;
  Delay delay_;
  std::function<void(int, const QPixmap&)> on_frame_;
  std::function<void()> on_done_;
  std::function<void(const std::exception&)> on_failed_;
  int next_decode_ = 0;
  bool stepwise_ = false;
  unsigned decode_generation_ = 0;

  // Playback.
  bool streaming_ = false;
  Show show_;
  StepFailed on_step_failed_;
  bool active_ = false;
  int index_ = 0;
  bool forward_ = true;
  int last_delay_ = DEFAULT_GIF_FRAME_DELAY_MS;
  unsigned play_generation_ = 0;
};

}  // namespace orv::ui
