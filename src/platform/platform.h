// Platform services: program and data folders, private temporary files, detached processes,
// opening documents and display scaling.
#pragma once

#include <string>
#include <vector>

#include "core/record.h"

class QFileDevice;

namespace orv::platform {

// --- Folders ---

// Folder of the running executable (also where the media files are).
std::string program_dir();

// Home folder of the user: HOME, or the password database's entry when HOME is unset or
// empty; empty when neither is known.
std::string home_dir();

// Per-user data location: XDG_DATA_HOME when it is an absolute path, else
// <home>/.local/share; empty when no home folder is known. Creates nothing.
std::string user_data_location();

// The folder that must exist for the data location to be usable: the parent of XDG_DATA_HOME
// when that is set, else the home folder (<home>/.local is made when the data folder is).
// Empty when no data location is known. Creates nothing.
std::string user_data_anchor();

// Per-user application-data folder "<data location>/Nembrik/Orvalis". Creates nothing.
// OSError when no data location is known.
std::string user_data_dir();

// Per-user private folder under the system temporary folder ("orvalis-<uid>", mode 0700),
// created if missing. OSError when it is a symbolic link, not a folder, owned by another
// user, or cannot be created.
std::string private_temp_dir();

// Folder a file dialog opens in: the folder of the last file chosen in one since the program
// started, else the home folder (not the working folder, which may be the program's).
std::string dialog_start_dir();

// Remembers the folder of `chosen_path` for the next file dialog.
void remember_dialog_choice(const std::string& chosen_path);

// --- Results files ---

// Creates a new empty file "orv_results_XXXXXX" (exclusive, mode 0600) in the private
// temporary folder and returns its path; the file stays when this returns. OSError on failure.
std::string create_results_temp_file();

// Writes the record with the results-file codec to a new file as above and returns its path.
// On failure no file is left behind and OSError (ValueError for an unsavable record) is raised.
std::string write_results_temp_file(const Record& record);

// Writes all `size` bytes to an open file, going on after a short write so that a full disk
// ends in an error that names its cause. False on failure, file.errorString() saying why.
bool write_all(QFileDevice& file, const char* data, long long size);

// --- Processes and documents ---

// Starts program with args as a separate process, never through a shell. False on failure,
// with the reason in `why` when given ("execv: Permission denied").
bool start_detached(const std::string& program, const std::vector<std::string>& args,
                    std::string* why = nullptr);

// Opens a local file in the desktop's default viewer. False when the file does not exist or
// the desktop refused.
bool open_document(const std::string& path);

// --- Display ---

struct DisplayScale {
  double device_pixel_ratio = 1.0;  // physical pixels per logical pixel
  double logical_dpi = 96.0;        // logical dots per inch [1/in]
};

// Scaling of the primary screen; the defaults above when there is no screen.
DisplayScale display_scale();

}  // namespace orv::platform
