#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace base {

// Why a file that a program reads whole as it starts cannot be used.
enum class FileProblem {
  NotRegular,    // a folder, a FIFO, a device or a socket
  TooLarge,      // more bytes than the bound
  Unexaminable,  // stat failed for another reason than its absence: no search permission on a
                 // folder, a loop of symbolic links, a folder that is a file
};

// Looks at path with stat alone, never opening it, so that a FIFO cannot block and a device
// does nothing. Nothing for a regular file of at most maxBytes, and for no file at all (a first
// start); a symbolic link is judged by what it leads to.
std::optional<FileProblem> CheckSmallRegularFile(const std::string& path, uint64_t maxBytes);

}  // namespace base
