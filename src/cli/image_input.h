#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace cli {

// An image file as the flash commands take it: its first bytes, up to the largest chip's size
// (more is never written), and its whole length, so that a longer file can be refused.
struct ImageInput {
  std::vector<uint8_t> contents;
  uint64_t length = 0;
};

// The image file at `path`, or standard input for "-" (read to its end, or to one byte past the
// largest chip). Nothing, with the reason, for a file that is not a regular file or cannot be
// read whole; nothing and no reason when a signal (Ctrl-C, SIGTERM, SIGHUP: see CancelSignals)
// came while standard input was still being waited for.
std::optional<ImageInput> ReadImageInput(const std::string& path, std::string& reason);

// Copies the whole of the open file fd, from its start, to `out` (standard output); false, with
// the reason, when it could not be read or `out` did not take every byte (a full disk, a closed
// pipe).
bool CopyFileTo(int fd, std::ostream& out, std::string& reason);

}  // namespace cli
