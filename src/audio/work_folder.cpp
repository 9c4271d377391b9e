#include "audio/work_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <vector>

#include "audio/run_folders.h"
#include "base/shared_folders.h"
#include "base/system_calls.h"
#include "base/text_format.h"

namespace audio {
namespace {

namespace fs = std::filesystem;

// A folder this process holds: a named one by its marker's lock, the default by a run folder.
struct Held {
  std::string folder;
  int lockFd = -1;
  std::optional<RunFolder> run;
};

// By request ("" for the default); kept for the life of the process. The run folder of the
// default goes when the process ends normally.
std::map<std::string, Held>& Holdings() {
  static std::map<std::string, Held> holdings;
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

std::optional<std::string> Resolved(const std::string& path, std::string& error) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) {
    error = base::PathReason(path, errno);
    return std::nullopt;
  }
  return std::string(resolved);
}

// How strictly a folder on the way to the work folder is looked at.
enum class Trust {
  Above,   // above the home or cache folder: the user's or root's, or a shared folder (/tmp)
  Within,  // the home or cache folder and below: the user's or root's, written by them alone
  Work,    // the work folder itself: the user's alone
};

// Another user who can write in a folder on the way can put a link of theirs in place of the
// next one, and so choose where the user's recordings go and which folders are removed.
bool CheckFolder(const std::string& folder, Trust trust, std::string& error) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) {
    error = base::PathReason(folder, errno);
    return false;
  }
  const std::string shown = base::ShownPath(folder);
  if (!S_ISDIR(info.st_mode)) {
    error = shown + " is not a folder.";
    return false;
  }
  const bool owned = info.st_uid == ::geteuid() || (trust != Trust::Work && info.st_uid == 0);
  if (!owned) {
    error = "The folder " + shown + " belongs to another user.";
    return false;
  }
  const bool sharedAbove = trust == Trust::Above && base::IsSharedFolder(info);
  if ((info.st_mode & 022) != 0 && !sharedAbove) {
    error = base::Format(
        "The folder %s can be changed by other users (mode %04o); only its owner "
        "may write in it.",
        shown.c_str(), unsigned(info.st_mode & 07777));
    return false;
  }
  return true;
}

// Every folder from the root down to the work folder (all resolved, so no link is left on the
// way); those from anchor down must be written by the user or root alone.
bool CheckFolderChain(const std::string& work, const std::string& anchor, std::string& error) {
  const auto within = [&anchor](const std::string& folder) {
    return folder == anchor ||
           (folder.size() > anchor.size() && folder.compare(0, anchor.size(), anchor) == 0 &&
            (anchor == "/" || folder[anchor.size()] == '/'));
  };
  std::string at;
  for (const auto& part : fs::path(work)) {
    at = (fs::path(at) / part).string();
    const Trust trust = at == work ? Trust::Work : within(at) ? Trust::Within : Trust::Above;
    if (!CheckFolder(at, trust, error)) return false;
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
    error = base::ShownPath(path) + ": not a regular file";
    return -1;
  }
  return fd;
}

// True when the folder holds nothing but what this program leaves in a work folder.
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

// The default work folder and the folder it lies in that the user chose: $XDG_CACHE_HOME, else
// the home folder ($HOME, else the password database's). Empty when there is none: a shared
// folder such as /tmp is never used.
struct DefaultLocation {
  fs::path anchor;
  fs::path folder;
};
DefaultLocation LocateDefault() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && cache[0] == '/') return {cache, fs::path(cache) / "Halvon" / "work"};
  std::string home;
  if (const char* variable = std::getenv("HOME"); variable != nullptr && variable[0] == '/') {
    home = variable;
  } else if (const passwd* user = ::getpwuid(::geteuid());
             user != nullptr && user->pw_dir != nullptr && user->pw_dir[0] == '/') {
    home = user->pw_dir;
  }
  if (home.empty()) return {};
  return {home, fs::path(home) / ".cache" / "Halvon" / "work"};
}

std::optional<Held> TakeDefault(std::string& error) {
  const DefaultLocation location = LocateDefault();
  const std::string base = location.folder.string();
  if (base.empty()) {
    error = "There is no home folder to keep the temporary files in; set XDG_CACHE_HOME.";
    return std::nullopt;
  }
  if (!MakeFolders(base, error)) return std::nullopt;
  const auto anchor = Resolved(location.anchor.string(), error);
  const auto resolved = Resolved(base, error);
  if (!anchor || !resolved || !CheckFolderChain(*resolved, *anchor, error)) return std::nullopt;
  const int marker = OpenOwnFile(*resolved + "/" + kWorkFolderMarker, O_CREAT, error);
  if (marker < 0) return std::nullopt;
  ::close(marker);
  auto run = TakeRunFolder(*resolved, error);
  if (!run) return std::nullopt;
  Held held;
  held.folder = run->path();
  held.run.emplace(std::move(*run));
  return held;
}

std::optional<Held> TakeNamed(const std::string& folder, std::string& error) {
  // Another user's link in a shared folder would choose the folder for us.
  if (!base::CheckOutputPath(folder, error)) return std::nullopt;
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 && !MakeFolders(folder, error)) return std::nullopt;
  const auto resolved = Resolved(folder, error);
  if (!resolved || !CheckFolderChain(*resolved, *resolved, error)) return std::nullopt;
  if (!EmptyOrMarked(*resolved)) {
    error = base::Format(
        "The folder %s holds files that are not this program's; choose an empty "
        "folder.",
        base::ShownPath(folder).c_str());
    return std::nullopt;
  }
  const int marker = OpenOwnFile(*resolved + "/" + kWorkFolderMarker, O_CREAT, error);
  if (marker < 0) return std::nullopt;
  if (::flock(marker, LOCK_EX | LOCK_NB) != 0) {
    ::close(marker);
    error = base::Format("The folder %s is in use by another run of this program.",
                         base::ShownPath(folder).c_str());
    return std::nullopt;
  }
  Held held;
  held.folder = folder;
  held.lockFd = marker;
  return held;
}

// Gives up the folders that are gone (a test's), so that locks do not pile up in a long run.
void ForgetRemovedFolders() {
  auto& holdings = Holdings();
  for (auto it = holdings.begin(); it != holdings.end();) {
    struct stat info {};
    if (::stat(it->second.folder.c_str(), &info) != 0) {
      if (it->second.lockFd >= 0) ::close(it->second.lockFd);
      it = holdings.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace

std::string DefaultWorkFolder() { return LocateDefault().folder.string(); }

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
  auto held = requested.empty() ? TakeDefault(error) : TakeNamed(requested, error);
  if (!held) return std::nullopt;
  const std::string folder = held->folder;
  holdings.emplace(key, std::move(*held));
  return folder;
}

}  // namespace audio
