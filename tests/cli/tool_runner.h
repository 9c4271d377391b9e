#pragma once

#include <gtest/gtest.h>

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

// Runs the tool in this process. A question or file dialog of a flow that the command has no
// rule for fails the test: the tool must never meet a question it did not state an answer to.
inline ToolResult RunTool(const std::vector<std::string>& arguments) {
  std::ostringstream out, err;
  const int status = cli::Run(arguments, out, err, [](const std::string& what) {
    ADD_FAILURE() << "a flow asked what the command has no rule for: " << what;
  });
  return {status, out.str(), err.str()};
}

}  // namespace testing_support
