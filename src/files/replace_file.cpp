/*
 * Gathers the bytes in a temporary file, sets its permissions, flushes it to disk and only then
 * renames it onto the target. Each error return after mkstemp removes the temporary file.
 */
#include "files/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace files {
namespace {

std::string Reason(const std::string& path, int error) {
  return path + ": " + std::strerror(error);
}

}  // namespace

bool ReplaceFileContents(const std::string& path, std::span<const uint8_t> bytes,
                         std::string& error) {
  const std::filesystem::path target(path);
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  // Staying in the target's folder keeps both names on one file system, as rename requires. For
  // "a.bin" the template is ".a.bin.XXXXXX", whose X's mkstemp replaces in place.
  std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    error = Reason(path, errno);
    return false;
  }
  size_t written = 0;
  // A write may take fewer bytes than asked, so the loop resumes at the offset reached; an
  // interrupted call is simply repeated.
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The reason is built before close and unlink, which may change errno.
      error = Reason(path, n < 0 ? errno : EIO);
      ::close(fd);
      ::unlink(temporary.c_str());
      return false;
    }
    written += size_t(n);
  }
  // A replaced file keeps its permissions; a new one gets the usual ones, not mkstemp's 0600.
  struct stat previous {};
  if (::stat(path.c_str(), &previous) == 0 && S_ISREG(previous.st_mode)) {
    ::fchmod(fd, previous.st_mode & 07777);
  } else {
    // The mask can only be read by setting it, so it is put back at once; 022 gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    error = Reason(path, errno);
    ::unlink(temporary.c_str());
    return false;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = Reason(path, errno);
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace files
