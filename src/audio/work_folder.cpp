#include "audio/work_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <vector>

#include "base/system_calls.h"
#include "ui/text_format.h"

namespace audio {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRunPrefix = "run-";
constexpr const char* kRunLock = ".lock";

// A folder this process holds, and the file whose lock says so to other processes.
struct Held {
  std::string folder;
  int lockFd = -1;
};

// By request ("" for the default); kept for the life of the process.
struct HeldFolders : std::map<std::string, Held> {
  // A run folder of the default work folder is this process's alone: it goes when the process
  // ends normally (a forked child that exits leaves it to its parent). A killed process leaves
  // it to the next run, which finds its lock free.
  ~HeldFolders() {
    const auto run = find("");
    if (run == end() || ::getpid() != owner) return;
    std::error_code code;
    std::filesystem::remove_all(run->second.folder, code);
  }
  pid_t owner = ::getpid();
};

HeldFolders& Holdings() {
  static HeldFolders holdings;
  return holdings;
}

// Creates the folder and any missing folder above it, readable by the user only.
bool MakeFolders(const fs::path& folder, std::string& error) {
  std::vector<fs::path> missing;
  for (fs::path at = folder; !at.empty() && at != at.root_path(); at = at.parent_path()) {
    struct stat info {};
    if (::stat(at.c_str(), &info) == 0) break;
    missing.push_back(at);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
      error = base::PathReason(it->string(), errno);
      return false;
    }
  }
  return true;
}

// The user's own folder, closed to everyone else.
bool CheckOwnFolder(const std::string& folder, std::string& error) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) {
    error = base::PathReason(folder, errno);
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    error = folder + " is not a folder.";
    return false;
  }
  if (info.st_uid != ::geteuid()) {
    error = "The folder " + folder + " belongs to another user.";
    return false;
  }
  if ((info.st_mode & 022) != 0) {
    error = ui::Format(
        "The folder %s can be changed by other users (mode %04o); only its owner "
        "may write in it.",
        folder.c_str(), unsigned(info.st_mode & 07777));
    return false;
  }
  return true;
}

// Opens (creating it) a file of the folder without following a link planted in its place.
int OpenOwnFile(const std::string& path, int flags, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | flags, 0600);
  if (fd < 0) {
    error = base::PathReason(path, errno);
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    error = path + ": not a regular file";
    return -1;
  }
  return fd;
}

// True when the folder holds nothing, or the program's marker.
bool EmptyOrMarked(const std::string& folder) {
  DIR* entries = ::opendir(folder.c_str());
  if (entries == nullptr) return false;
  bool empty = true;
  bool marked = false;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    empty = false;
    if (name == kWorkFolderMarker) marked = true;
  }
  ::closedir(entries);
  return empty || marked;
}

// Removes the run folders of processes that have ended: their lock can be taken.
void RemoveEndedRuns(const std::string& base) {
  DIR* entries = ::opendir(base.c_str());
  if (entries == nullptr) return;
  std::vector<std::string> ended;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string name = entry->d_name;
    if (name.rfind(kRunPrefix, 0) != 0) continue;
    const std::string folder = base + "/" + name;
    std::string ignored;
    const int fd = OpenOwnFile(folder + "/" + kRunLock, 0, ignored);
    if (fd < 0) continue;  // no lock yet: a run being set up
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ended.push_back(folder);
    ::close(fd);
  }
  ::closedir(entries);
  std::error_code code;
  for (const std::string& folder : ended) fs::remove_all(folder, code);
}

std::optional<Held> TakeDefault(std::string& error) {
  const std::string base = DefaultWorkFolder();
  if (base.empty()) {
    error = "There is no home folder to keep the temporary files in; set XDG_CACHE_HOME.";
    return std::nullopt;
  }
  if (!MakeFolders(base, error) || !CheckOwnFolder(base, error)) return std::nullopt;
  const int marker = OpenOwnFile(base + "/" + kWorkFolderMarker, O_CREAT, error);
  if (marker < 0) return std::nullopt;
  ::close(marker);
  RemoveEndedRuns(base);

  std::string folder = base + "/" + kRunPrefix + "XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) {
    error = base::PathReason(base, errno);
    return std::nullopt;
  }
  const int lock = OpenOwnFile(folder + "/" + kRunLock, O_CREAT | O_EXCL, error);
  if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    if (lock >= 0) {
      error = base::PathReason(folder, errno);
      ::close(lock);
    }
    std::error_code code;
    fs::remove_all(folder, code);
    return std::nullopt;
  }
  return Held{folder, lock};
}

std::optional<Held> TakeNamed(const std::string& folder, std::string& error) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 && !MakeFolders(folder, error)) return std::nullopt;
  if (!CheckOwnFolder(folder, error)) return std::nullopt;
  if (!EmptyOrMarked(folder)) {
    error = ui::Format(
        "The folder %s holds files that are not this program's; choose an empty "
        "folder.",
        folder.c_str());
    return std::nullopt;
  }
  const int marker = OpenOwnFile(folder + "/" + kWorkFolderMarker, O_CREAT, error);
  if (marker < 0) return std::nullopt;
  if (::flock(marker, LOCK_EX | LOCK_NB) != 0) {
    ::close(marker);
    error = ui::Format("The folder %s is in use by another run of this program.", folder.c_str());
    return std::nullopt;
  }
  return Held{folder, marker};
}

// Gives up the folders that are gone (a test's), so that locks do not pile up in a long run.
void ForgetRemovedFolders() {
  auto& holdings = Holdings();
  for (auto it = holdings.begin(); it != holdings.end();) {
    struct stat info {};
    if (::stat(it->second.folder.c_str(), &info) != 0) {
      ::close(it->second.lockFd);
      it = holdings.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace

std::string DefaultWorkFolder() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && cache[0] == '/') return (fs::path(cache) / "Halvon" / "work").string();
  std::string home;
  if (const char* variable = std::getenv("HOME"); variable != nullptr && variable[0] == '/') {
    home = variable;
  } else if (const passwd* user = ::getpwuid(::geteuid());
             user != nullptr && user->pw_dir != nullptr && user->pw_dir[0] == '/') {
    home = user->pw_dir;
  }
  if (home.empty()) return {};
  return (fs::path(home) / ".cache" / "Halvon" / "work").string();
}

std::optional<std::string> TakeWorkFolder(const std::string& requested, std::string& error) {
  ForgetRemovedFolders();
  // One folder named in two ways is still one folder, held once.
  std::string key;
  if (!requested.empty()) {
    key = fs::absolute(requested).lexically_normal().string();
    while (key.size() > 1 && key.back() == '/') key.pop_back();
  }
  auto& holdings = Holdings();
  if (const auto held = holdings.find(key); held != holdings.end()) return held->second.folder;
  const auto held = requested.empty() ? TakeDefault(error) : TakeNamed(requested, error);
  if (!held) return std::nullopt;
  holdings.emplace(key, *held);
  return held->folder;
}

}  // namespace audio
