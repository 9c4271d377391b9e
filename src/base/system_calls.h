// The few system-call patterns that every file-handling layer needs in the same form.
#pragma once

#include <cstddef>
#include <string>

namespace base {

// "<path>: <the system's words for error>", as every file message names its file.
std::string PathReason(const std::string& path, int error);

// Writes all count bytes to fd, going on after a signal or a short write. 0 when done, else
// the errno (EIO for a write that took nothing).
int WriteAll(int fd, const void* bytes, size_t count);

}  // namespace base
