#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace files {

// Writes bytes to a new file beside path and renames it over path, so that a failed write never
// leaves a half-written file or destroys the previous one. On failure returns false and error
// holds the path with the system's reason.
bool ReplaceFileContents(const std::string& path, std::span<const uint8_t> bytes,
                         std::string& error);

}  // namespace files
