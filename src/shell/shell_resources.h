// Media lookup for the shell: the program folder, and blue placeholder pictures for missing
// ones.
#pragma once

#include <QByteArray>

#include <memory>
#include <string>

#include "ui/gif_player.h"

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
inline constexpr int DEFAULT_GIF_FRAME_DELAY_MS = ui::DEFAULT_GIF_FRAME_DELAY_MS;

// Side and colour of the placeholder picture that stands in for a missing ".gif" or ".png".
inline constexpr int PLACEHOLDER_SIZE = 100;
inline constexpr unsigned PLACEHOLDER_RGB = 0x0000FF;

// The folder media are looked up in (ui::base_folder()).
std::string base_folder();
// Makes `folder` the lookup folder (ui::set_base_folder) and forgets the placeholders kept in
// memory; an empty text restores the program folder.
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

// Opens the picture at `path`, or the in-memory placeholder kept for it. Throws
// FileNotFoundError when there is neither and OSError for bytes that are no picture.
std::unique_ptr<ui::Picture> open_picture(const std::string& path);

}  // namespace orv::shell_resources
