#include "cli/record_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/shared_folders.h"
#include "base/system_calls.h"

namespace cli {

RecordLog::~RecordLog() {
  if (m_fd >= 0) ::close(m_fd);
}

bool RecordLog::Open(const std::string& path, std::string& reason) {
  if (!base::CheckOutputPath(path, reason)) return false;
  // Not blocking on a FIFO, and never a terminal the process would take as its own.
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY |
                            base::NoForeignLinkFlags(path),
                        0644);
  if (fd < 0) {
    reason = base::PathReason(path, errno);
    return false;
  }
  struct stat status {};
  if (!base::CheckOpenedOutput(path, fd, reason)) {
    ::close(fd);
    return false;
  }
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    reason = base::ShownPath(path) + ": not a regular file";
    ::close(fd);
    return false;
  }
  m_fd = fd;
  m_path = path;
  return true;
}

bool RecordLog::Append(const std::string& line, std::string& reason) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  // Other runs writing the same log wait, so that cutting a torn line back never cuts theirs.
  while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  struct stat before {};
  bool whole = false;
  if (::fstat(m_fd, &before) != 0) {
    reason = base::PathReason(m_path, errno);
  } else {
    ssize_t written;
    do {
      written = ::write(m_fd, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    whole = written == ssize_t(line.size());
    if (!whole) {
      // A short write tells no reason; the write of the rest does (a full disk, a size limit).
      int error = written < 0 ? errno : ENOSPC;
      if (written >= 0 && ::write(m_fd, line.data() + written, line.size() - size_t(written)) < 0) {
        error = errno;
      }
      reason = base::PathReason(m_path, error);
      if (::ftruncate(m_fd, before.st_size) != 0) {
        reason += "\nA part of the line is left at its end.";
      }
    } else if (::fsync(m_fd) != 0) {
      // The record of what went into which siren must be on disk, not only in the page cache.
      reason = base::PathReason(m_path, errno);
      whole = false;
    }
  }
  ::flock(m_fd, LOCK_UN);
  return whole;
}

}  // namespace cli
