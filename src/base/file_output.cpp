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

#include "base/shared_folders.h"
#include "base/system_calls.h"

namespace base {
namespace {

constexpr std::string_view kTemporaryTag = ".halvon-";
// The longest name most file systems take, when a folder does not say.
constexpr long kUsualNameMax = 255;

// The process id in a temporary file's name ".<name>.halvon-<pid>-XXXXXX" (the name may be cut
// short, or absent), or 0.
pid_t WriterOf(const std::string& name) {
  if (name.size() < 2 || name[0] != '.') return 0;
  const auto tag = name.rfind(kTemporaryTag);
  if (tag == std::string::npos) return 0;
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

// A temporary file beside target, open for writing and readable by this user only. Its name
// is the target's, cut short where the whole would be longer than the folder takes.
int CreateTemporary(const std::string& target, std::string& temporary, std::string& error) {
  const std::string folder = FolderOf(target);
  RemoveLeftovers(folder);
  long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (nameMax <= 0) nameMax = kUsualNameMax;
  const std::string suffix = std::string(kTemporaryTag) + std::to_string(::getpid()) + "-XXXXXX";
  std::string name = std::filesystem::path(target).filename().string();
  const size_t room = size_t(nameMax) > suffix.size() + 1 ? size_t(nameMax) - suffix.size() - 1 : 0;
  if (name.size() > room) name.resize(room);
  temporary = folder + "/." + name + suffix;
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    error = PathReason(target, errno);
    temporary.clear();
  }
  return fd;
}

// The permissions a new file gets: 0666 less the umask, not mkstemp's 0600.
mode_t UsualMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Makes a rename or link in the folder reach the disk before the file counts as written.
void SyncFolder(const std::string& path) {
  const int folderFd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
}

// Flushes and closes fd; 0, or the first errno.
int SyncAndClose(int fd) {
  int failure = ::fsync(fd) == 0 ? 0 : errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  return failure;
}

}  // namespace

FileOutput::~FileOutput() { Discard(); }

void FileOutput::Discard() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_anonymous = false;
  if (!m_temporary.empty()) ::unlink(m_temporary.c_str());
  m_temporary.clear();
}

bool FileOutput::Open(const std::string& path, std::string& error) {
  Discard();
  if (!CheckOutputPath(path, error)) return false;
  m_target = Target(path);
  struct stat existing {};
  if (::stat(m_target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    // A pipe, a terminal or a device takes the bytes as they come; it is never replaced.
    m_fd = ::open(m_target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0) {
      error = errno == ENXIO ? ShownPath(path) + ": no program is reading from it"
                             : PathReason(path, errno);
      return false;
    }
    if (!CheckOpenedOutput(m_target, m_fd, error)) {
      Discard();
      return false;
    }
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
    return true;
  }
  m_fd = CreateTemporary(m_target, m_temporary, error);
  return m_fd >= 0;
}

bool FileOutput::OpenAnonymous(const std::string& folder, std::string& error) {
  Discard();
  m_target = folder;
  m_fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (m_fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without unnamed files: a named one, gone from its folder at once.
    std::string named;
    m_fd = CreateTemporary(folder + "/siren", named, error);
    if (m_fd < 0) return false;
    ::unlink(named.c_str());
  }
  if (m_fd < 0) {
    error = PathReason(folder, errno);
    return false;
  }
  m_anonymous = true;
  return true;
}

bool FileOutput::Write(const void* bytes, size_t count, std::string& error) {
  const int failure = WriteAll(m_fd, bytes, count);
  if (failure != 0) error = PathReason(m_target, failure);
  return failure == 0;
}

bool FileOutput::Commit(std::string& error) {
  if (m_anonymous) return true;
  if (m_temporary.empty()) {
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) {
      error = PathReason(m_target, errno);
      return false;
    }
    return true;
  }
  // A replaced file keeps its owner, group and permissions (the owner first: a change of owner
  // clears the set-id bits); a new one gets the usual permissions.
  struct stat previous {};
  if (::stat(m_target.c_str(), &previous) == 0 && S_ISREG(previous.st_mode)) {
    if (previous.st_uid != ::geteuid() || previous.st_gid != ::getegid()) {
      // Only root may give a file away; a user may still keep a group of theirs.
      if (::fchown(m_fd, previous.st_uid, previous.st_gid) != 0) {
        [[maybe_unused]] const int kept = ::fchown(m_fd, uid_t(-1), previous.st_gid);
      }
    }
    ::fchmod(m_fd, previous.st_mode & 07777);
  } else {
    ::fchmod(m_fd, UsualMode());
  }
  const int fd = m_fd;
  m_fd = -1;
  int failure = SyncAndClose(fd);
  if (failure == 0 && std::rename(m_temporary.c_str(), m_target.c_str()) != 0) failure = errno;
  if (failure != 0) {
    error = PathReason(m_target, failure);
    Discard();
    return false;
  }
  m_temporary.clear();
  SyncFolder(m_target);
  return true;
}

bool ReplaceFileContents(const std::string& path, std::span<const uint8_t> bytes,
                         std::string& error) {
  FileOutput output;
  return output.Open(path, error) && output.Write(bytes.data(), bytes.size(), error) &&
         output.Commit(error);
}

Creation CreateFileContents(const std::string& path, std::span<const uint8_t> bytes,
                            std::string& error) {
  if (!CheckOutputPath(path, error)) return Creation::Failed;
  std::string temporary;
  const int fd = CreateTemporary(path, temporary, error);
  if (fd < 0) return Creation::Failed;
  ::fchmod(fd, UsualMode());
  int failure = WriteAll(fd, bytes.data(), bytes.size());
  const int closing = SyncAndClose(fd);
  if (failure == 0) failure = closing;
  // A link, unlike a rename, never replaces what another program put there meanwhile.
  if (failure == 0 && ::link(temporary.c_str(), path.c_str()) != 0) failure = errno;
  ::unlink(temporary.c_str());
  if (failure == EEXIST) return Creation::Exists;
  if (failure != 0) {
    error = PathReason(path, failure);
    return Creation::Failed;
  }
  SyncFolder(path);
  return Creation::Created;
}

}  // namespace base
