#include "audio/run_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "base/system_calls.h"
#include "base/text_format.h"

namespace audio {
namespace {

constexpr const char* kRunPrefix = "run-";
constexpr const char* kRunLock = ".lock";
constexpr const char* kBaseLock = ".run-folders.lock";
// Taking a folder and removing ended ones take milliseconds; a lock held this long belongs to a
// run that was stopped, not one at work.
constexpr auto kBaseLockPatience = std::chrono::seconds(10);
constexpr auto kBaseLockRetry = std::chrono::milliseconds(5);

// A file descriptor closed when it goes.
class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }
  int release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }

 private:
  int m_fd;
};

// Opens an entry of folderFd that is this user's, of the given kind, never through a link.
int OpenOwnAt(int folderFd, const char* name, int flags, mode_t type) {
  const int fd = ::openat(folderFd, name, flags | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || (info.st_mode & S_IFMT) != type || info.st_uid != ::geteuid()) {
    ::close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

// Removes the run folders whose process has ended: a folder of this user's, named as a run
// folder, holding a lock file of this user's whose lock is free. The lock is kept while the
// folder goes, so no other run can take it up meanwhile.
void RemoveEndedRuns(int baseFd) {
  const int listFd = ::dup(baseFd);
  DIR* entries = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
  if (entries == nullptr) {
    if (listFd >= 0) ::close(listFd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(entries)) {
    if (std::string(entry->d_name).rfind(kRunPrefix, 0) == 0) names.emplace_back(entry->d_name);
  }
  ::closedir(entries);
  for (const std::string& name : names) {
    const Fd run(OpenOwnAt(baseFd, name.c_str(), O_RDONLY | O_DIRECTORY, S_IFDIR));
    if (run.get() < 0) continue;
    const Fd lock(OpenOwnAt(run.get(), kRunLock, O_RDWR, S_IFREG));
    if (lock.get() < 0 || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) continue;
    base::RemoveTreeAt(baseFd, name);
  }
}

// Waits for the lock of the base folder; false, with errno, when it stays taken.
bool LockBase(int lockFd) {
  const auto giveUp = std::chrono::steady_clock::now() + kBaseLockPatience;
  while (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(kBaseLockRetry);
  }
  return true;
}

}  // namespace

RunFolder::RunFolder(std::string base, std::string name, int lockFd)
    : m_base(std::move(base)), m_name(std::move(name)), m_lockFd(lockFd), m_owner(::getpid()) {}

RunFolder::RunFolder(RunFolder&& other) noexcept
    : m_base(std::move(other.m_base)),
      m_name(std::move(other.m_name)),
      m_lockFd(other.m_lockFd),
      m_owner(other.m_owner) {
  other.m_lockFd = -1;
}

RunFolder::~RunFolder() {
  if (m_lockFd < 0) return;
  if (::getpid() == m_owner) {
    const Fd base(::open(m_base.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (base.get() >= 0) base::RemoveTreeAt(base.get(), m_name);
  }
  ::close(m_lockFd);
}

std::optional<RunFolder> TakeRunFolder(const std::string& base, std::string& error) {
  const Fd baseFd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (baseFd.get() < 0) {
    error = base::PathReason(base, errno);
    return std::nullopt;
  }
  const Fd baseLock(OpenOwnAt(baseFd.get(), kBaseLock, O_RDWR | O_CREAT, S_IFREG));
  if (baseLock.get() < 0) {
    error = base::PathReason(base + "/" + kBaseLock, errno);
    return std::nullopt;
  }
  if (!LockBase(baseLock.get())) {
    error = base::Format("The folder %s is kept busy by another run of this program.",
                         base::ShownPath(base).c_str());
    return std::nullopt;
  }
  RemoveEndedRuns(baseFd.get());

  std::string folder = base + "/" + kRunPrefix + "XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) {
    error = base::PathReason(base, errno);
    return std::nullopt;
  }
  const std::string name = folder.substr(base.size() + 1);
  const Fd run(OpenOwnAt(baseFd.get(), name.c_str(), O_RDONLY | O_DIRECTORY, S_IFDIR));
  Fd lock(run.get() < 0 ? -1 : OpenOwnAt(run.get(), kRunLock, O_RDWR | O_CREAT | O_EXCL, S_IFREG));
  if (lock.get() < 0 || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    error = base::PathReason(folder, errno);
    base::RemoveTreeAt(baseFd.get(), name);
    return std::nullopt;
  }
  return RunFolder(base, name, lock.release());
}

}  // namespace audio
