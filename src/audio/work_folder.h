#pragma once

#include <optional>
#include <string>

namespace audio {

// The file the program writes into every work folder it uses, so that a folder named again
// later is known to be the program's.
inline constexpr const char* kWorkFolderMarker = ".halvon-work";

// The user's own work folder: $XDG_CACHE_HOME/Halvon/work, else .cache/Halvon/work in the home
// folder ($HOME, else the password database's). Empty when there is no home folder: a shared
// folder such as /tmp is never used.
std::string DefaultWorkFolder();

// Where this process keeps the temporary audio files of its runs, as the program's file names
// must be the same in every run. The recordings in it are the user's, so the folder must
// belong to the user and not be writable by others, and no other run may use it meanwhile:
// - An empty request is the default work folder, in which each process works in a sub-folder
//   of its own ("run-XXXXXX", locked while the process lives); sub-folders whose process has
//   ended are removed. Every folder from the home (or cache) folder down must belong to the
//   user or root and be writable by nobody else, as ssh asks of its files.
// - Anything else is exactly that folder. It is used when it is new, empty or marked as the
//   program's, and only one process at a time holds it; the folders above it must belong to
//   the user or root and be writable by nobody else, unless shared with the sticky bit (/tmp).
// The answer stays the same for the rest of the process. Nothing, with the reason (naming the
// folder that is not safe), otherwise.
std::optional<std::string> TakeWorkFolder(const std::string& requested, std::string& error);

}  // namespace audio
