// Media lookup for the shell: the program folder, blue placeholder pictures for missing ones,
// and opened pictures whose frames are read one by one.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <memory>
#include <string>
#include <vector>

class QBuffer;
class QImageReader;

namespace orv::shell_resources {

// --- Media of the shell (found with resource_path) ---
inline constexpr const char* SPLASH_IMAGE_FILENAME = "ORV_Splash.png";
inline constexpr const char* SPLASH_MEDIA_FILENAME = "orvalisSplash.gif";
inline constexpr const char* SPLASH_AUDIO_FILENAME1 = "splash_audio1.wav";
inline constexpr const char* SPLASH_AUDIO_FILENAME2 = "splash_audio2.wav";
inline constexpr const char* MAIN_MEDIA_FILENAME = "jet_art.gif";
inline constexpr const char* COCKPIT_GIF_FILENAME = "cockpit_view.gif";
inline constexpr const char* MISSION_ANALYSIS_ICON_FILENAME = "MissIonAnalysisIcon.png";
inline constexpr const char* NOISE_EMISSIONS_ICON_FILENAME = "NoiseEMicon.png";
inline constexpr const char* USER_MANUAL_FILENAME = "UserManual.pdf";
// Delay of a GIF frame that states none [ms].
inline constexpr int DEFAULT_GIF_FRAME_DELAY_MS = 100;

// Side and colour of the placeholder picture that stands in for a missing ".gif" or ".png".
inline constexpr int PLACEHOLDER_SIZE = 100;
inline constexpr unsigned PLACEHOLDER_RGB = 0x0000FF;

// The folder media are looked up in: the program folder, unless a test chose another.
std::string base_folder();
// Makes `folder` the lookup folder; an empty text restores the program folder.
void set_base_folder(const std::string& folder);

// Full path of `relative_path` in the base folder, whether or not a file is there. When
// nothing is there and the name holds ".gif" or ".png" (any case), prints
// "Creating dummy file for: <path>" and writes a 100 × 100 blue picture in the format the
// path's extension names. When that write fails it prints
// "Failed to create dummy file <path>: <reason>" and, for a known extension, keeps the
// placeholder in memory for `open`, so a read-only program folder is never changed.
std::string resource_path(const std::string& relative_path);

// The placeholder picture encoded for `path`'s extension (".png" or ".gif"); throws OSError
// for any other extension.
QByteArray placeholder_bytes(const std::string& path);

// An opened picture file (or the in-memory placeholder kept for its path). Frames are
// decoded on request, each composed as the file's disposal rules say, in RGBA.
class Picture {
 public:
  // Throws FileNotFoundError when nothing is at `path` and OSError when the bytes are no
  // picture that can be read.
  static std::unique_ptr<Picture> open(const std::string& path);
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

}  // namespace orv::shell_resources
