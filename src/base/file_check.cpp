/*
 * Judges a path by a single stat and answers with the problem found, or nothing.
 */
#include "base/file_check.h"

#include <sys/stat.h>

#include <cerrno>

namespace base {

std::optional<FileProblem> CheckSmallRegularFile(const std::string& path, uint64_t maxBytes) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return FileProblem::Unexaminable;
  }
  // The type comes first, as st_size is a dependable length only for regular files.
  if (!S_ISREG(info.st_mode)) return FileProblem::NotRegular;
  if (uint64_t(info.st_size) > maxBytes) return FileProblem::TooLarge;
  return std::nullopt;
}

}  // namespace base
