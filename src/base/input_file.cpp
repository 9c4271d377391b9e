#include "base/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/system_calls.h"

namespace base {
UniqueFile OpenRegularFile(const std::string& path, std::string& reason) {
  // Looked at before opening: opening some devices already does something.
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0) {
    reason = PathReason(path, errno);
    return nullptr;
  }
  if (!S_ISREG(named.st_mode)) {
    reason = ShownPath(path) + ": not a regular file";
    return nullptr;
  }
  // Non-blocking, so that a FIFO put in its place meanwhile cannot make the open wait for a
  // writer; checked again on what was opened.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    reason = PathReason(path, errno);
    return nullptr;
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    reason = ShownPath(path) + ": not a regular file";
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) {
    reason = PathReason(path, errno);
    ::close(fd);
    return nullptr;
  }
  return UniqueFile(file);
}

uint64_t FileSize(std::FILE* file) {
  struct stat info {};
  return ::fstat(::fileno(file), &info) == 0 ? uint64_t(info.st_size) : 0;
}

std::optional<std::string> ReadRegularFile(const std::string& path, uint64_t maxBytes,
                                           std::string& reason) {
  const UniqueFile file = OpenRegularFile(path, reason);
  if (!file) return std::nullopt;
  if (FileSize(file.get()) > maxBytes) {
    reason = ShownPath(path) + ": larger than " + std::to_string(maxBytes) + " bytes";
    return std::nullopt;
  }
  std::string bytes;
  char chunk[65536];
  // The size is checked again while reading: the file may grow meanwhile.
  while (const size_t got = std::fread(chunk, 1, sizeof chunk, file.get())) {
    if (bytes.size() + got > maxBytes) {
      reason = ShownPath(path) + ": larger than " + std::to_string(maxBytes) + " bytes";
      return std::nullopt;
    }
    bytes.append(chunk, got);
  }
  if (std::ferror(file.get()) != 0) {
    reason = PathReason(path, errno);
    return std::nullopt;
  }
  return bytes;
}

}  // namespace base
