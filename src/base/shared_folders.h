// Outputs in folders that other users can write: /tmp and its kind.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

namespace base {

// A folder that users other than its owner can write in, with the sticky bit set: each user
// may remove or rename only their own entries in it, and anyone may plant a new one.
bool IsSharedFolder(const struct stat& folder);

// In a shared folder, an entry that belongs neither to this user nor to the folder's owner was
// planted by somebody else: a link of theirs would steer where the bytes go, a FIFO of theirs
// would hand them to its reader, a file of theirs is not ours to replace. The kernel refuses
// these only when fs.protected_symlinks, _fifos and _regular say so; this check holds always.
// The refusal names the entry ("<path> is a link owned by another user in a shared folder;
// name the file itself."), or nothing when the entry may be written through or over.
std::optional<std::string> ForeignEntryRefusal(const std::string& path, const struct stat& entry,
                                               const struct stat& folder);

// Checks an output's name before anything is written to it: the entry itself, and every link
// from it on to the file it names, each against the rule above (a missing name is a new file,
// fine). False, with the refusal or the system's reason, when the output must not be used.
bool CheckOutputPath(const std::string& path, std::string& error);

// Checks what an output's name gave when opened, for what may have been planted under the name
// between CheckOutputPath and the open (a name that was free a moment ago). False, with the
// refusal, when it is another user's entry in a shared folder.
bool CheckOpenedOutput(const std::string& path, int fd, std::string& error);

// The flags that open an output's name without following a link another user could put there
// after CheckOutputPath: O_NOFOLLOW unless the name is a link of the user's own already.
int NoForeignLinkFlags(const std::string& path);

// The folder a path's last component lives in ("." for a bare name).
std::string FolderOf(const std::string& path);

}  // namespace base
