/*
 * Makes paths absolute by text alone: "a/../b" ends in "b" without links being looked at.
 */
#include "cli/absolute_path.h"

#include <filesystem>
#include <system_error>

namespace cli {

std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

}  // namespace cli
