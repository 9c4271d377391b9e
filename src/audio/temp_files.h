#pragma once

#include <string>

namespace audio {

// The temporary files of one Program run, named by slot index 0..6, all in the work folder.
std::string NoBroadcastCopyName(int slot);  // "No BCast input%d.wav"
std::string ResampledName(int slot);        // "output%d.wav"
std::string PreviewName(int slot);          // "12-bit output%d.wav"
// A left-over of older installations, removed with the temporary files.
inline constexpr const char* kVarnBatName = "varn.bat";

// A path as the user typed it, relative ones taken from base (a folder ending in '/').
// Only prefixes: equal texts stay equal and different texts stay different.
std::string ResolveAgainst(const std::string& base, const std::string& path);

}  // namespace audio
