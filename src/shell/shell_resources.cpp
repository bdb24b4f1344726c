// Media lookup with placeholder pictures.
#include "shell/shell_resources.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>

#include <map>
#include <mutex>

#include "core/error.h"
#include "core/log.h"
#include "platform/gif_format.h"
#include "ui/resources.h"

namespace orv::shell_resources {

namespace {

// Resolves media names to paths in the base folder and supplies a plain picture when a GIF or PNG
// is missing. resource_path tries to write that picture to disk and, if this fails, keeps its
// bytes in a map under the full path; open_picture turns to the map when no file exists. A missing
// picture therefore has to pass through resource_path before open_picture can stand in for it. The
// map is shared by the whole process, so each access takes the mutex, which is not held while a
// placeholder is encoded or written.
struct State {
  std::mutex mutex;
  std::map<std::string, QByteArray> memory_placeholders;
};

State& state() {
  static State s;
  return s;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

std::string lower(std::string s) {
  for (char& c : s) {
    // Changes ASCII letters only, so the bytes of other UTF-8 characters in a path stay intact.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool is_picture_name(const std::string& relative_path) {
  const std::string name = lower(relative_path);
  // Matches anywhere in the name, not just at its end: "a.png.bak" counts as a picture here, but
  // placeholder_bytes then rejects its suffix "bak".
  return name.find(".gif") != std::string::npos || name.find(".png") != std::string::npos;
}

// Writes the placeholder for `path`; returns the reason when it cannot.
std::string write_placeholder(const std::string& path, const QByteArray& bytes) {
  const QFileInfo info(qs(path));
  if (!QDir().mkpath(info.absolutePath())) {
    return "cannot create the folder '" + info.absolutePath().toStdString() + "'";
  }
  // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write leaves
  // no partial picture at `path`.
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

std::string base_folder() { return ui::base_folder(); }

void set_base_folder(const std::string& folder) {
  ui::set_base_folder(folder);
  std::lock_guard lock(state().mutex);
  // The keys are full paths made with the earlier base folder.
  state().memory_placeholders.clear();
}

QByteArray placeholder_bytes(const std::string& path) {
  const std::string suffix = lower(QFileInfo(qs(path)).suffix().toStdString());
  if (suffix == "gif") {
    const std::string gif = gif_format::solid(PLACEHOLDER_SIZE, PLACEHOLDER_SIZE, PLACEHOLDER_RGB);
    // The explicit length matters: GIF data holds zero bytes, at which a plain C string would end.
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
  const std::string path = ui::resource_path(relative_path);
  if (QFileInfo::exists(qs(path)) || !is_picture_name(relative_path)) return path;
  {
    std::lock_guard lock(state().mutex);
    // An earlier write for this path failed; returning here avoids another attempt and a repeated
    // log line.
    if (state().memory_placeholders.count(path)) return path;
  }
  log::out("Creating dummy file for: " + path + "\n");
  std::string reason;
  // Declared outside the try block so that the bytes survive a failed write. They stay empty when
  // encoding throws, and then nothing is stored.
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

std::unique_ptr<ui::Picture> open_picture(const std::string& path) {
  // A file on disk comes first, so a picture added later replaces the one in memory.
  if (!QFileInfo::exists(qs(path))) {
    std::lock_guard lock(state().mutex);
    const auto it = state().memory_placeholders.find(path);
    if (it != state().memory_placeholders.end()) return ui::Picture::from_data(path, it->second);
  }
  return ui::Picture::open(path);
}

}  // namespace orv::shell_resources
