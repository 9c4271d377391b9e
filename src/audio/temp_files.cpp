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
  if (std::filesystem::is_directory(folder, code)) return true;  // the user's own: left as it is
  const std::filesystem::path path(folder);
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), code);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = folder + ": " + std::strerror(errno);
    return false;
  }
  if (!std::filesystem::is_directory(folder, code)) {
    error = folder + ": " + (code ? code.message() : std::string("not a folder"));
    return false;
  }
  return true;
}

std::string ResolveAgainst(const std::string& base, const std::string& path) {
  if (path.empty() || path.front() == '/' || base.empty()) return path;
  return base.back() == '/' ? base + path : base + "/" + path;
}

}  // namespace audio
