#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "flows/siren_writer.h"

namespace cli {

// The image file at `path`, or standard input for "-" (read to its end, or to one byte past the
// largest chip). Nothing, with the reason, for a file that is not a regular file or cannot be
// read whole; nothing and no reason when a signal (Ctrl-C, SIGTERM, SIGHUP: see CancelSignals)
// came while standard input was still being waited for.
std::optional<flows::ImageFile> ReadImageInput(const std::string& path, std::string& reason);

// Copies the whole of the open file fd, from its start, to `out` (standard output); false, with
// the reason, when it could not be read or `out` did not take every byte (a full disk, a closed
// pipe).
bool CopyFileTo(int fd, std::ostream& out, std::string& reason);

}  // namespace cli
