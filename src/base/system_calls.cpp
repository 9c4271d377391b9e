/*
 * Makes text fit to show, words system errors, writes whole buffers and deletes folder trees.
 * ShownPath and WithoutControlCharacters differ just in the line-break switch they pass to
 * Escaped, and PathReason builds on ShownPath. RemoveTreeAt calls itself for subfolders, working
 * from open folder descriptors instead of full paths.
 */
#include "base/system_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace base {

namespace {

std::string Escaped(const std::string& text, bool keepLineBreaks) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass unchanged, so UTF-8 names stay readable; the unsigned copy keeps
    // them from comparing as negative.
    if ((byte >= 0x20 && byte != 0x7F) || (keepLineBreaks && c == '\n')) {
      shown += c;
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '\r') {
      shown += "\\r";
    } else {
      // The high half comes first: an escape, 0x1B, becomes \x1b.
      shown += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
    }
  }
  return shown;
}

}  // namespace

std::string ShownPath(const std::string& path) { return Escaped(path, false); }

std::string WithoutControlCharacters(const std::string& text) { return Escaped(text, true); }

std::string PathReason(const std::string& path, int error) {
  return ShownPath(path) + ": " + std::strerror(error);
}

int WriteAll(int fd, const void* bytes, size_t count) {
  const auto* data = static_cast<const uint8_t*>(bytes);
  size_t written = 0;
  while (written < count) {
    const ssize_t n = ::write(fd, data + written, count - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // Without this a write that takes nothing would repeat forever.
    if (n == 0) return EIO;
    written += size_t(n);
  }
  return 0;
}

bool RemoveTreeAt(int folderFd, const std::string& name) {
  const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* entries = ::fdopendir(fd);
  // Once fdopendir succeeds the stream owns fd and closedir closes it; fd is closed by hand just
  // on this failure.
  if (entries == nullptr) {
    ::close(fd);
    return false;
  }
  bool removed = true;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string child = entry->d_name;
    if (child == "." || child == "..") continue;
    struct stat info {};
    // An entry skipped here but still present keeps the folder from being empty, so the last
    // unlinkat fails and reports it.
    if (::fstatat(fd, child.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      // The recursive call stands first so that an earlier failure does not short-circuit it; the
      // rest is still removed.
      removed = RemoveTreeAt(fd, child) && removed;
    } else if (::unlinkat(fd, child.c_str(), 0) != 0) {
      removed = false;
    }
  }
  ::closedir(entries);
  return ::unlinkat(folderFd, name.c_str(), AT_REMOVEDIR) == 0 && removed;
}

}  // namespace base
