// The few system-call patterns that every file-handling layer needs in the same form.
#pragma once

#include <cstddef>
#include <string>

namespace base {

// A path as messages show it: control characters (a line break, a terminal's escape) written
// out as \n, \t, \r or \xNN, so that a file's name can neither break a message's lines nor
// drive the terminal that shows it.
std::string ShownPath(const std::string& path);
// The same for any text, keeping its line breaks: what a terminal is given to print.
std::string WithoutControlCharacters(const std::string& text);

// "<path>: <the system's words for error>", as every file message names its file.
std::string PathReason(const std::string& path, int error);

// Writes all count bytes to fd, going on after a signal or a short write. 0 when done, else
// the errno (EIO for a write that took nothing).
int WriteAll(int fd, const void* bytes, size_t count);

// Removes the folder `name` inside the open folder `folderFd` with everything in it, never
// following a symbolic link (a link inside is removed, not what it points at). False when
// something could not be removed.
bool RemoveTreeAt(int folderFd, const std::string& name);

}  // namespace base
