#include "cli/image_input.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/input_file.h"
#include "base/system_calls.h"
#include "cli/cancel_signals.h"
#include "spi/flash_chips.h"

namespace cli {
namespace {

// How often a wait for standard input looks whether a signal asked the tool to stop.
constexpr int kSignalCheckMilliseconds = 50;

// Reads up to `limit` bytes; false on a read error.
bool ReadUpTo(std::FILE* file, uint64_t limit, std::vector<uint8_t>& bytes) {
  constexpr size_t kChunk = 64 * 1024;
  while (bytes.size() < limit) {
    const size_t start = bytes.size();
    bytes.resize(start + size_t(std::min<uint64_t>(kChunk, limit - start)));
    const size_t got = std::fread(bytes.data() + start, 1, bytes.size() - start, file);
    bytes.resize(start + got);
    if (got == 0) return std::ferror(file) == 0;
  }
  return true;
}

// Reads standard input to its end or up to `limit` bytes. A signal handler that lets reads go on
// (SA_RESTART) would keep the tool waiting for a writer that may never come; each wait is short
// and looks for a signal in between. 0, or the errno; EINTR when a signal stopped it.
int ReadStandardInput(uint64_t limit, std::vector<uint8_t>& bytes) {
  constexpr size_t kChunk = 64 * 1024;
  while (bytes.size() < limit) {
    if (CancelSignals::Received() != 0) return EINTR;
    pollfd ready{STDIN_FILENO, POLLIN, 0};
    const int polled = ::poll(&ready, 1, kSignalCheckMilliseconds);
    if (polled < 0 && errno != EINTR) return errno;
    if (polled <= 0) continue;
    const size_t start = bytes.size();
    bytes.resize(start + size_t(std::min<uint64_t>(kChunk, limit - start)));
    const ssize_t got = ::read(STDIN_FILENO, bytes.data() + start, bytes.size() - start);
    bytes.resize(start + size_t(std::max<ssize_t>(got, 0)));
    if (got == 0) return 0;
    if (got < 0 && errno != EINTR && errno != EAGAIN) return errno;
  }
  return 0;
}

}  // namespace

std::optional<flows::ImageFile> ReadImageInput(const std::string& path, std::string& reason) {
  flows::ImageFile input;
  if (path == "-") {
    // One byte past the largest chip tells a file that is too long without reading it all.
    const int failure = ReadStandardInput(uint64_t(spi::kLargestFlashBytes) + 1, input.contents);
    if (failure == EINTR) return std::nullopt;
    if (failure != 0) {
      reason = std::string("standard input: ") + std::strerror(failure);
      return std::nullopt;
    }
    input.length = input.contents.size();
    input.contents.resize(std::min<size_t>(input.contents.size(), spi::kLargestFlashBytes));
    return input;
  }
  base::UniqueFile file = base::OpenRegularFile(path, reason);
  if (!file) return std::nullopt;
  input.length = base::FileSize(file.get());
  const uint64_t wanted = std::min<uint64_t>(input.length, spi::kLargestFlashBytes);
  if (!ReadUpTo(file.get(), wanted, input.contents) || input.contents.size() != wanted) {
    reason = base::ShownPath(path) + ": could not be read whole";
    return std::nullopt;
  }
  return input;
}

bool CopyFileTo(int fd, std::ostream& out, std::string& reason) {
  std::vector<char> chunk(64 * 1024);
  off_t at = 0;
  while (true) {
    const ssize_t got = ::pread(fd, chunk.data(), chunk.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      reason = std::string("the copy could not be read whole: ") + std::strerror(errno);
      return false;
    }
    if (got == 0) break;
    out.write(chunk.data(), std::streamsize(got));
    if (!out) break;
    at += got;
  }
  if (!out.flush()) {
    reason = "standard output could not take every byte";
    return false;
  }
  return true;
}

}  // namespace cli
