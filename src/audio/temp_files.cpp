/*
 * Builds the names of a slot's temporary audio files and puts a base folder before relative paths
 * by plain text joining, without normalising them or touching the disk.
 */
#include "audio/temp_files.h"

#include "base/text_format.h"

namespace audio {

std::string NoBroadcastCopyName(int slot) { return base::Format("No BCast input%d.wav", slot); }
std::string ResampledName(int slot) { return base::Format("output%d.wav", slot); }
std::string PreviewName(int slot) { return base::Format("12-bit output%d.wav", slot); }

std::string ResolveAgainst(const std::string& base, const std::string& path) {
  if (path.empty() || path.front() == '/' || base.empty()) return path;
  return base.back() == '/' ? base + path : base + "/" + path;
}

}  // namespace audio
