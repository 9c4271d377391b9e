#pragma once

#include <string>

namespace audio {

// The temporary files of one Program run, named by slot index 0..6, all in the work folder.
std::string NoBroadcastCopyName(int slot);  // "No BCast input%d.wav"
std::string ResampledName(int slot);        // "output%d.wav"
std::string PreviewName(int slot);          // "12-bit output%d.wav"
// A left-over of older installations, removed with the temporary files.
inline constexpr const char* kVarnBatName = "varn.bat";

// The per-user folder for the temporary files: $XDG_CACHE_HOME/Halvon/work, else
// ~/.cache/Halvon/work. The program's own folder is not writable once installed.
std::string DefaultWorkFolder();
// Creates the folder readable by the user only (mode 0700) unless it already exists, in which
// case it is used as it is; false with the reason on failure.
bool EnsureWorkFolder(const std::string& folder, std::string& error);

// A path as the user typed it, relative ones taken from base (a folder ending in '/').
// Only prefixes: equal texts stay equal and different texts stay different.
std::string ResolveAgainst(const std::string& base, const std::string& path);

}  // namespace audio
