// Finding the media files that ship with the program (in the program folder).
#pragma once

#include <string>

namespace orv::ui {

// The folder media are looked up in: the program folder, unless a test chose another.
std::string base_folder();
// Makes `folder` the lookup folder; an empty text restores the program folder.
void set_base_folder(const std::string& folder);

// Full path of `relative_path` in the base folder; does not check that the file exists.
std::string resource_path(const std::string& relative_path);

}  // namespace orv::ui
