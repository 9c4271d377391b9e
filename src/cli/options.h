#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cli {

enum class Command { None, BuildImage, Inspect };

struct Options {
  Command command = Command::None;
  bool help = false;
  std::string input;        // CONFIG.hfg (build-image) or IMAGE.hmg (inspect)
  std::string output;       // -o IMAGE.hmg
  std::string extractDir;   // --extract DIR
  std::string workDir;      // --work-dir DIR
  int signature = 0x15;     // --signature: the chip the image must fit
  bool verbose = false;     // --verbose: the informational boxes too
};

// The options, or a usage error text.
struct ParseResult {
  Options options;
  std::string error;
};

ParseResult Parse(const std::vector<std::string>& arguments);

// Help for the tool (Command::None) or one command.
std::string HelpText(Command command);

}  // namespace cli
