#pragma once

#include <string>

namespace cli {

// `path` made absolute and normal, or as given when that cannot be done (an empty path, a
// current folder that is gone): the open that follows then says why, instead of the tool
// ending on an exception.
std::string AbsolutePath(const std::string& path);

}  // namespace cli
