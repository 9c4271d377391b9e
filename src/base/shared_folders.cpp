/*
 * Decides whether an output may be written when its folder is shared with other users.
 * ForeignEntryRefusal holds the rule and works on stat results alone. CheckOutputPath applies it
 * by name before the open, one link after another, and CheckOpenedOutput applies it to the
 * descriptor the open gave. The open belongs between these two, with the flags from
 * NoForeignLinkFlags.
 */
#include "base/shared_folders.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>

#include "base/system_calls.h"

namespace base {
namespace {

// Links followed at most, as the kernel's own limit on a path.
constexpr int kMaxLinks = 40;

// What the refusal calls the entry, by its kind.
struct EntryWords {
  mode_t type;
  const char* what;
  const char* instead;
};
constexpr EntryWords kEntryWords[] = {
    {S_IFLNK, "is a link owned by another user in a shared folder", "name the file itself"},
    {S_IFIFO, "is a FIFO owned by another user in a shared folder", "name a file of your own"},
    {S_IFREG, "is a file owned by another user in a shared folder", "name a file of your own"},
};
constexpr EntryWords kOtherEntry{0, "belongs to another user in a shared folder",
                                 "name a file of your own"};

}  // namespace

bool IsSharedFolder(const struct stat& folder) {
  // Write permission for the group or for others is enough: modes 1777 and 1770 count, 0777
  // without the sticky bit does not.
  return S_ISDIR(folder.st_mode) && (folder.st_mode & S_ISVTX) != 0 &&
         (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

std::optional<std::string> ForeignEntryRefusal(const std::string& path, const struct stat& entry,
                                               const struct stat& folder) {
  // The folder owner's entries pass too, so a file of root's in a root-owned /tmp is accepted.
  if (!IsSharedFolder(folder) || entry.st_uid == ::geteuid() || entry.st_uid == folder.st_uid) {
    return std::nullopt;
  }
  // Starting from the general wording means that a type absent from the table, such as a socket,
  // is still refused.
  EntryWords words = kOtherEntry;
  for (const EntryWords& kind : kEntryWords) {
    if ((entry.st_mode & S_IFMT) == kind.type) words = kind;
  }
  return ShownPath(path) + " " + words.what + "; " + words.instead + ".";
}

std::string FolderOf(const std::string& path) {
  const std::filesystem::path named(path);
  return named.has_parent_path() && named.parent_path() != named ? named.parent_path().string()
                                                                 : ".";
}

bool CheckOutputPath(const std::string& path, std::string& error) {
  std::string at = path;
  // The bound is inclusive: 41 names are looked at, 40 links and the file they end at. A longer
  // chain or a loop of links ends in ELOOP below.
  for (int links = 0; links <= kMaxLinks; ++links) {
    struct stat entry {};
    // lstat, not stat: a link has to be judged by its own owner before it is followed.
    if (::lstat(at.c_str(), &entry) != 0) {
      // A link whose target does not exist yet also ends here, one round later, once the link
      // itself has passed.
      if (errno == ENOENT) return true;  // a new file
      error = PathReason(at, errno);
      return false;
    }
    struct stat folder {};
    if (::stat(FolderOf(at).c_str(), &folder) != 0) {
      error = PathReason(FolderOf(at), errno);
      return false;
    }
    if (const auto refusal = ForeignEntryRefusal(at, entry, folder)) {
      error = *refusal;
      return false;
    }
    if (!S_ISLNK(entry.st_mode)) return true;
    char target[PATH_MAX];
    const ssize_t length = ::readlink(at.c_str(), target, sizeof target - 1);
    if (length < 0) {
      error = PathReason(at, errno);
      return false;
    }
    // readlink writes no terminating zero, so the length has to come from its result.
    const std::string next(target, size_t(length));
    // A relative target counts from the link's folder: /tmp/a pointing to b/c goes on as /tmp/b/c.
    at = next.front() == '/' ? next : FolderOf(at) + "/" + next;
  }
  error = PathReason(path, ELOOP);
  return false;
}

bool CheckOpenedOutput(const std::string& path, int fd, std::string& error) {
  struct stat opened {
  }, named{}, folder{};
  // fstat describes the file that was really opened, whatever the name stands for by now.
  if (::fstat(fd, &opened) != 0) {
    error = PathReason(path, errno);
    return false;
  }
  // Through a link of the user's own the folder that counts is another one; CheckOutputPath
  // has looked at it.
  if (::lstat(path.c_str(), &named) != 0 || S_ISLNK(named.st_mode) ||
      ::stat(FolderOf(path).c_str(), &folder) != 0) {
    return true;
  }
  if (const auto refusal = ForeignEntryRefusal(path, opened, folder)) {
    error = *refusal;
    return false;
  }
  return true;
}

int NoForeignLinkFlags(const std::string& path) {
  struct stat named {};
  // A name that is missing or cannot be examined gets O_NOFOLLOW as well, so a link that appears
  // there before the open makes the open fail.
  return ::lstat(path.c_str(), &named) == 0 && S_ISLNK(named.st_mode) ? 0 : O_NOFOLLOW;
}

}  // namespace base
