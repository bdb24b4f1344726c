// Frame-by-frame picture decoding and the GIF player.
#include "ui/gif_player.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTimer>

#include <fmt/format.h>

#include "core/error.h"
#include "platform/gif_format.h"

namespace orv::ui {

// --- Picture ---

namespace {

// Qt learns a GIF's size from its first frame. A GIF with no frame at all (its screen
// descriptor and colour table straight followed by the trailer) states it in its header.
QSize empty_gif_size(const QByteArray& data) {
  // The shortest such file has 6 signature bytes, 7 of screen descriptor and 1 trailer byte.
  if (data.size() < 14) return {};
  const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(data[i]); };
  qsizetype end = 13;
  // The top flag bit announces a global colour table, whose size is in the low three bits. For
  // flags 0x91 these give 1, so the table has 4 entries in 12 bytes and the trailer must sit at
  // offset 25.
  if (byte(10) & 0x80) end += 3 * (qsizetype{2} << (byte(10) & 0x07));
  if (data.size() <= end || byte(end) != ';') return {};
  // Both sizes are stored low byte first: the bytes 0x40 0x01 make 320.
  return QSize(byte(6) | byte(7) << 8, byte(8) | byte(9) << 8);
}

}  // namespace

std::unique_ptr<Picture> Picture::open(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.exists()) throw FileNotFoundError("No such file or directory: '" + path + "'");
  if (!file.open(QIODevice::ReadOnly)) {
    throw OSError("cannot open '" + path + "': " + file.errorString().toStdString());
  }
  return from_data(path, file.readAll());
}

std::unique_ptr<Picture> Picture::from_data(const std::string& path, QByteArray data) {
  std::unique_ptr<Picture> p(new Picture());
  p->path_ = path;
  p->data_ = std::move(data);
  // Needs data_ in place, since the buffer reads straight from it.
  p->restart();
  if (!p->reader_->canRead()) throw OSError("cannot identify image file '" + path + "'");
  p->size_ = p->reader_->size();
  if (p->data_.startsWith("GIF8")) {
    // Qt replaces short and missing delays with its own; the file's own values count here.
    p->delays_ = gif_format::frame_delays_ms(p->data_.toStdString());
    // For a GIF the frame count is the length of delays_, so each index that frame() accepts also
    // has a delay entry.
    p->frame_count_ = static_cast<int>(p->delays_.size());
    if (!p->size_.isValid()) p->size_ = empty_gif_size(p->data_);
  } else {
    // A negative count, Qt's sign of an error, becomes 0, and frame() then refuses every index.
    p->frame_count_ = std::max(p->reader_->imageCount(), 0);
  }
  return p;
}

Picture::~Picture() = default;

void Picture::restart() {
  // The old reader goes before the buffer it reads from. The new buffer keeps a pointer to data_,
  // so data_ must stay unchanged while the two are in use.
  reader_.reset();
  buffer_ = std::make_unique<QBuffer>(&data_);
  buffer_->open(QIODevice::ReadOnly);
  reader_ = std::make_unique<QImageReader>(buffer_.get());
  next_index_ = 0;
}

QImage Picture::frame(int index) {
  if (closed_) throw OSError("picture '" + path_ + "' is closed");
  if (index < 0 || index >= frame_count_) {
    throw IndexError(fmt::format("frame index {} out of range", index));
  }
  // The reader only moves forward. After frame 5 next_index_ is 6: asking for 7 decodes 6 and 7,
  // while asking for 2, or for 5 again, starts over from frame 0.
  if (index < next_index_) restart();
  QImage image;
  while (next_index_ <= index) {
    image = reader_->read();
    if (image.isNull()) {
      // The message is fetched before restart() destroys the reader that holds it. The restart
      // lets a later call begin again at frame 0.
      const std::string reason = reader_->errorString().toStdString();
      restart();
      throw OSError(fmt::format("cannot decode frame {} of '{}': {}", index, path_, reason));
    }
    ++next_index_;
  }
  if (image.format() != QImage::Format_RGBA8888) {
    image = image.convertToFormat(QImage::Format_RGBA8888);
  }
  return image;
}

int Picture::stated_delay_ms(int index) const {
  if (index < 0 || index >= static_cast<int>(delays_.size())) return -1;
  return delays_[static_cast<std::size_t>(index)];
}

void Picture::close() {
  // Reader, buffer and data go in the order of their dependence. Path, size, frame count and
  // delays stay readable.
  reader_.reset();
  buffer_.reset();
  data_.clear();
  closed_ = true;
}

// --- GifPlayer ---

PingPong next_ping_pong(int index, bool forward, int total_frames) {
  // Three frames run 0, 1, 2, 1, 0, 1: going forward from 2 gives 3, which is past the end, so the
  // result is 1 and backward.
  if (forward) {
    ++index;
    if (index >= total_frames) {
      index = total_frames - 2;
      forward = false;
    }
    // With one frame or none the turn above gives -1 or -2; both become 0.
    if (index < 0) index = 0;
  } else {
    --index;
    if (index < 0) {
      index = 1;
      forward = true;
    }
    // Turning at the front gives 1, which a single-frame picture does not have, so it falls back
    // to 0.
    if (index >= total_frames) index = total_frames > 0 ? total_frames - 1 : 0;
  }
  return {index, forward};
}

GifPlayer::GifPlayer(QObject* parent, Order order) : QObject(parent), order_(order) {}

GifPlayer::~GifPlayer() = default;

void GifPlayer::open(std::unique_ptr<Picture> picture) {
  // Comes first, because it makes the timers of the earlier picture stale and clears its count and
  // delays.
  reset();
  picture_ = std::move(picture);
  total_frames_ = picture_ ? picture_->frame_count() : 0;
}

void GifPlayer::decode_frames(Prepare prepare, Delay delay,
                              std::function<void(int, const QPixmap&)> on_frame,
                              std::function<void()> on_done,
                              std::function<void(const std::exception&)> on_failed, bool stepwise) {
  prepare_ = std::move(prepare);
  delay_ = std::move(delay);
  on_frame_ = std::move(on_frame);
  on_done_ = std::move(on_done);
  on_failed_ = std::move(on_failed);
  stepwise_ = stepwise;
  frames_.clear();
  durations_.clear();
  next_decode_ = 0;
  // Timers of an earlier run hold the old number and do nothing when they fire.
  const unsigned generation = ++decode_generation_;
  if (stepwise_) {
    // Even the first frame waits for the event loop, so in stepwise mode no callback runs before
    // decode_frames() returns.
    QTimer::singleShot(0, this, [this, generation] {
      if (generation == decode_generation_) decode_next();
    });
  } else {
    decode_next();
  }
}

void GifPlayer::decode_next() {
  const unsigned generation = decode_generation_;
  // on_frame_ may close the player or begin another run, so this is asked again after it and not
  // just once per call.
  const auto still_decoding = [&] { return picture_ && generation == decode_generation_; };
  try {
    while (still_decoding() && next_decode_ < total_frames_) {
      const int i = next_decode_;
      QPixmap frame = prepare_(picture_->frame(i));
      const int delay = delay_(picture_->stated_delay_ms(i));
      frames_.push_back(std::move(frame));
      durations_.push_back(delay);
      // Counted before on_frame_ runs: if that callback starts a new run, its reset to 0 is not
      // disturbed by this one.
      ++next_decode_;
      if (on_frame_) on_frame_(i, frames_.back());
      // After the last frame no timer is set; the loop ends and on_done_ runs in the same pass.
      if (stepwise_ && still_decoding() && next_decode_ < total_frames_) {
        QTimer::singleShot(0, this, [this, generation] {
          if (generation == decode_generation_) decode_next();
        });
        return;
      }
    }
    if (still_decoding() && on_done_) on_done_();
  } catch (const std::exception& e) {
    // Errors of a run that was closed or replaced are dropped. An exception thrown by on_frame_ or
    // on_done_ lands here too.
    if (generation == decode_generation_ && on_failed_) on_failed_(e);
  }
}

void GifPlayer::play(Show show, StepFailed on_step_failed) {
  start(false, std::move(show), std::move(on_step_failed));
}

void GifPlayer::stream(Prepare prepare, Delay delay, Show show, StepFailed on_step_failed) {
  prepare_ = std::move(prepare);
  delay_ = std::move(delay);
  start(true, std::move(show), std::move(on_step_failed));
}

void GifPlayer::start(bool streaming, Show show, StepFailed on_step_failed) {
  streaming_ = streaming;
  show_ = std::move(show);
  on_step_failed_ = std::move(on_step_failed);
  // Cuts off the timer of an earlier playback; otherwise two chains of steps would advance the
  // same index.
  ++play_generation_;
  index_ = 0;
  forward_ = true;
  active_ = true;
  step();
}

void GifPlayer::step() {
  if (!active_) return;
  // Returns with active_ still set and no timer armed, so a later call of step() can take up
  // playback once frames exist.
  if (!streaming_ && frames_.empty()) return;
  if (streaming_ && !picture_) return;
  try {
    QPixmap frame;
    int delay = 0;
    if (streaming_) {
      frame = prepare_(picture_->frame(index_));
      delay = delay_(picture_->stated_delay_ms(index_));
    } else {
      // advance() wraps at total_frames_, but during stepwise decoding fewer frames may be ready.
      // The error then goes to on_step_failed_, which can ask for a restart at frame 0.
      if (index_ < 0 || index_ >= static_cast<int>(frames_.size()) ||
          index_ >= static_cast<int>(durations_.size())) {
        throw IndexError(
            fmt::format("frame index {} out of range ({} frames)", index_, frames_.size()));
      }
      // A copy, cheap because QPixmap shares its pixels, stays valid if show_ closes the player
      // and empties frames_.
      frame = frames_[static_cast<std::size_t>(index_)];
      delay = durations_[static_cast<std::size_t>(index_)];
    }
    last_delay_ = delay;
    if (show_) show_(frame);
    // From here on current_index() names the frame to show next, not the one on screen.
    advance();
    arm(delay);
  } catch (const std::exception& e) {
    const std::optional<int> retry = on_step_failed_ ? on_step_failed_(e) : std::nullopt;
    // The handler may itself have stopped the player, in which case its delay is ignored.
    if (retry && active_) {
      index_ = 0;
      forward_ = true;
      arm(*retry);
    } else {
      active_ = false;
    }
  }
}

void GifPlayer::advance() {
  const int total = total_frames_;
  if (order_ == Order::forward) {
    index_ = total > 0 ? (index_ + 1) % total : 0;
    return;
  }
  const PingPong next = next_ping_pong(index_, forward_, total);
  index_ = next.index;
  forward_ = next.forward;
}

void GifPlayer::arm(int delay_ms) {
  if (!active_) return;
  const unsigned generation = play_generation_;
  QTimer::singleShot(delay_ms, this, [this, generation] {
    // stop() leaves the generation alone, so its pending timer still reaches step() and ends there
    // on active_; after close() or a new start the numbers differ.
    if (generation == play_generation_) step();
  });
}

void GifPlayer::stop() { active_ = false; }

void GifPlayer::close() {
  active_ = false;
  ++play_generation_;
  // Also ends a decode loop that is running further up the call stack, once the callback returns
  // to it.
  ++decode_generation_;
  frames_.clear();
  frames_.shrink_to_fit();
  if (picture_) picture_->close();
  picture_.reset();
}

void GifPlayer::reset() {
  close();
  durations_.clear();
  total_frames_ = 0;
  index_ = 0;
  forward_ = true;
}

}  // namespace orv::ui
