// Media lookup with placeholder pictures, and frame-by-frame picture decoding.
#include "shell/shell_resources.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>

#include <fmt/format.h>

#include <map>
#include <mutex>

#include "core/error.h"
#include "core/log.h"
#include "platform/platform.h"
#include "platform/gif_format.h"

namespace orv::shell_resources {

namespace {

struct State {
  std::mutex mutex;
  std::string base_override;
  std::map<std::string, QByteArray> memory_placeholders;
};

State& state() {
  static State s;
  return s;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool is_picture_name(const std::string& relative_path) {
  const std::string name = lower(relative_path);
  return name.find(".gif") != std::string::npos || name.find(".png") != std::string::npos;
}

// Writes the placeholder for `path`; returns the reason when it cannot.
std::string write_placeholder(const std::string& path, const QByteArray& bytes) {
  const QFileInfo info(qs(path));
  if (!QDir().mkpath(info.absolutePath())) {
    return "cannot create the folder '" + info.absolutePath().toStdString() + "'";
  }
  QSaveFile file(qs(path));
  if (!file.open(QIODevice::WriteOnly)) return file.errorString().toStdString();
  if (file.write(bytes) != bytes.size()) {
    const std::string reason = file.errorString().toStdString();
    file.cancelWriting();
    return reason;
  }
  if (!file.commit()) return file.errorString().toStdString();
  return {};
}

}  // namespace

std::string base_folder() {
  {
    std::lock_guard lock(state().mutex);
    if (!state().base_override.empty()) return state().base_override;
  }
  return QDir(qs(platform::program_dir())).absolutePath().toStdString();
}

void set_base_folder(const std::string& folder) {
  std::lock_guard lock(state().mutex);
  state().base_override = folder;
  state().memory_placeholders.clear();
}

QByteArray placeholder_bytes(const std::string& path) {
  const std::string suffix = lower(QFileInfo(qs(path)).suffix().toStdString());
  if (suffix == "gif") {
    const std::string gif = gif_format::solid(PLACEHOLDER_SIZE, PLACEHOLDER_SIZE, PLACEHOLDER_RGB);
    return QByteArray(gif.data(), static_cast<qsizetype>(gif.size()));
  }
  if (suffix == "png") {
    QImage image(PLACEHOLDER_SIZE, PLACEHOLDER_SIZE, QImage::Format_RGB888);
    image.fill(QColor::fromRgb(PLACEHOLDER_RGB));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) throw OSError("could not encode the placeholder picture");
    return bytes;
  }
  throw OSError("unknown file extension: '" + (suffix.empty() ? std::string() : "." + suffix) +
                "'");
}

std::string resource_path(const std::string& relative_path) {
  const std::string path =
      QDir::cleanPath(QDir(qs(base_folder())).absoluteFilePath(qs(relative_path))).toStdString();
  if (QFileInfo::exists(qs(path)) || !is_picture_name(relative_path)) return path;
  {
    std::lock_guard lock(state().mutex);
    if (state().memory_placeholders.count(path)) return path;
  }
  log::out("Creating dummy file for: " + path + "\n");
  std::string reason;
  QByteArray bytes;
  try {
    bytes = placeholder_bytes(path);
    reason = write_placeholder(path, bytes);
  } catch (const std::exception& e) {
    reason = e.what();
  }
  if (!reason.empty()) {
    log::out("Failed to create dummy file " + path + ": " + reason + "\n");
    if (!bytes.isEmpty()) {
      std::lock_guard lock(state().mutex);
      state().memory_placeholders[path] = bytes;
    }
  }
  return path;
}

// --- Picture ---

std::unique_ptr<Picture> Picture::open(const std::string& path) {
  std::unique_ptr<Picture> p(new Picture());
  p->path_ = path;
  QFile file(qs(path));
  if (file.exists()) {
    if (!file.open(QIODevice::ReadOnly)) {
      throw OSError("cannot open '" + path + "': " + file.errorString().toStdString());
    }
    p->data_ = file.readAll();
  } else {
    std::lock_guard lock(state().mutex);
    const auto it = state().memory_placeholders.find(path);
    if (it == state().memory_placeholders.end()) {
      throw FileNotFoundError("No such file or directory: '" + path + "'");
    }
    p->data_ = it->second;
  }
  p->restart();
  if (!p->reader_->canRead()) {
    throw OSError("cannot identify image file '" + path + "'");
  }
  p->size_ = p->reader_->size();
  const bool is_gif = p->data_.startsWith("GIF8");
  if (is_gif) {
    p->delays_ = gif_format::frame_delays_ms(p->data_.toStdString());
    p->frame_count_ = static_cast<int>(p->delays_.size());
  } else {
    p->frame_count_ = p->reader_->imageCount();
    if (p->frame_count_ < 0) p->frame_count_ = 0;
  }
  return p;
}

Picture::~Picture() = default;

void Picture::restart() {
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
  if (index < next_index_) restart();
  QImage image;
  while (next_index_ <= index) {
    image = reader_->read();
    if (image.isNull()) {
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
  reader_.reset();
  buffer_.reset();
  data_.clear();
  closed_ = true;
}

}  // namespace orv::shell_resources
