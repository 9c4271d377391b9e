#include "audio/temp_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "ui/text_format.h"

namespace audio {

std::string NoBroadcastCopyName(int slot) { return ui::Format("No BCast input%d.wav", slot); }
std::string ResampledName(int slot) { return ui::Format("output%d.wav", slot); }
std::string PreviewName(int slot) { return ui::Format("12-bit output%d.wav", slot); }

std::string DefaultWorkFolder() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  std::filesystem::path base;
  if (cache != nullptr && cache[0] == '/') {
    base = cache;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home != nullptr && home[0] != '\0' ? home : "/tmp") / ".cache";
  }
  return (base / "Halvon" / "work").string();
}

bool EnsureWorkFolder(const std::string& folder, std::string& error) {
  std::error_code code;
  std::filesystem::create_directories(folder, code);
  if (code) {
    error = folder + ": " + code.message();
    return false;
  }
  if (::chmod(folder.c_str(), 0700) != 0) {
    error = folder + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

std::string ResolveAgainst(const std::string& base, const std::string& path) {
  if (path.empty() || path.front() == '/' || base.empty()) return path;
  return base.back() == '/' ? base + path : base + "/" + path;
}

}  // namespace audio
