#include "base/system_calls.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace base {

std::string PathReason(const std::string& path, int error) {
  return path + ": " + std::strerror(error);
}

int WriteAll(int fd, const void* bytes, size_t count) {
  const auto* data = static_cast<const uint8_t*>(bytes);
  size_t written = 0;
  while (written < count) {
    const ssize_t n = ::write(fd, data + written, count - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    written += size_t(n);
  }
  return 0;
}

}  // namespace base
