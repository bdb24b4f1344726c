// Finding the media files that ship with the program (in the program folder).
#pragma once

#include <string>

namespace orv::windows {

// Full path of `relative_path` in the program folder; does not check that the file exists.
std::string resource_path(const std::string& relative_path);

}  // namespace orv::windows
