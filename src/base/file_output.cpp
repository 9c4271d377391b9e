#include "base/file_output.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "base/system_calls.h"

namespace base {
namespace {

constexpr std::string_view kTemporaryTag = ".halvon-";

// The process id in a temporary file's name ".<name>.halvon-<pid>-XXXXXX", or 0.
pid_t WriterOf(const std::string& name) {
  if (name.size() < 2 || name[0] != '.') return 0;
  const auto tag = name.rfind(kTemporaryTag);
  if (tag == std::string::npos || tag == 0) return 0;
  const auto dash = name.find('-', tag + kTemporaryTag.size());
  if (dash == std::string::npos || name.size() - dash - 1 != 6) return 0;
  const std::string digits =
      name.substr(tag + kTemporaryTag.size(), dash - tag - kTemporaryTag.size());
  if (digits.empty() || digits.size() > 9 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return 0;
  }
  return pid_t(std::strtol(digits.c_str(), nullptr, 10));
}

// Removes the temporary files that runs killed while writing left in folder: ours, and of a
// process that no longer exists.
void RemoveLeftovers(const std::string& folder) {
  DIR* entries = ::opendir(folder.c_str());
  if (entries == nullptr) return;
  const int folderFd = ::dirfd(entries);
  while (const dirent* entry = ::readdir(entries)) {
    const pid_t writer = WriterOf(entry->d_name);
    if (writer <= 0 || writer == ::getpid()) continue;
    if (::kill(writer, 0) == 0 || errno != ESRCH) continue;
    struct stat info {};
    if (::fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
      ::unlinkat(folderFd, entry->d_name, 0);
    }
  }
  ::closedir(entries);
}

// The file a path names: a symbolic link's target when it has one.
std::string Target(const std::string& path) {
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

}  // namespace

FileOutput::~FileOutput() { Discard(); }

void FileOutput::Discard() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  if (!m_temporary.empty()) ::unlink(m_temporary.c_str());
  m_temporary.clear();
}

bool FileOutput::Open(const std::string& path, std::string& error) {
  Discard();
  m_target = Target(path);
  struct stat existing {};
  if (::stat(m_target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    // A pipe, a terminal or a device takes the bytes as they come; it is never replaced.
    m_fd = ::open(m_target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0) {
      error = errno == ENXIO ? path + ": no program is reading from it" : PathReason(path, errno);
      return false;
    }
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
    return true;
  }
  const std::filesystem::path target(m_target);
  const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
  RemoveLeftovers(folder);
  std::string temporary = folder + "/." + target.filename().string() + std::string(kTemporaryTag) +
                          std::to_string(::getpid()) + "-XXXXXX";
  m_fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (m_fd < 0) {
    error = PathReason(path, errno);
    return false;
  }
  m_temporary = temporary;
  return true;
}

bool FileOutput::Write(const void* bytes, size_t count, std::string& error) {
  const int failure = WriteAll(m_fd, bytes, count);
  if (failure != 0) error = PathReason(m_target, failure);
  return failure == 0;
}

bool FileOutput::Commit(std::string& error) {
  if (m_temporary.empty()) {
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) {
      error = PathReason(m_target, errno);
      return false;
    }
    return true;
  }
  // A replaced file keeps its permissions; a new one gets the usual ones, not mkstemp's 0600.
  struct stat previous {};
  if (::stat(m_target.c_str(), &previous) == 0 && S_ISREG(previous.st_mode)) {
    ::fchmod(m_fd, previous.st_mode & 07777);
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(m_fd, 0666 & ~mask);
  }
  const int fd = m_fd;
  m_fd = -1;
  int failure = ::fsync(fd) == 0 ? 0 : errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && std::rename(m_temporary.c_str(), m_target.c_str()) != 0) failure = errno;
  if (failure != 0) {
    error = PathReason(m_target, failure);
    Discard();
    return false;
  }
  m_temporary.clear();
  // The rename itself must reach the disk before the caller says the file is written.
  const std::filesystem::path target(m_target);
  const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
  return true;
}

bool ReplaceFileContents(const std::string& path, std::span<const uint8_t> bytes,
                         std::string& error) {
  FileOutput output;
  return output.Open(path, error) && output.Write(bytes.data(), bytes.size(), error) &&
         output.Commit(error);
}

}  // namespace base
