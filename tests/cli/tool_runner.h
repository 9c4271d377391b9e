#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.h"

namespace testing_support {

// What one run of halvon-siren printed and returned.
struct ToolResult {
  int status;
  std::string out, err;
};

inline ToolResult RunTool(const std::vector<std::string>& arguments) {
  std::ostringstream out, err;
  const int status = cli::Run(arguments, out, err);
  return {status, out.str(), err.str()};
}

}  // namespace testing_support
