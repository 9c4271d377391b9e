#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace cli {

// Exit statuses: 0 the command did its whole job and showed no error or warning; 1 it refused,
// failed, or showed an error or a warning on the way; 2 a usage error; 128 + the signal when a
// flash command was cancelled by Ctrl-C (130) or SIGTERM (143).
inline constexpr int kFailedStatus = 1;
inline constexpr int kUsageStatus = 2;

// Runs halvon-siren with the given arguments (without the program name); data goes to out,
// messages and usage errors to err. Returns the exit status.
int Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

int Main(int argc, char** argv);

}  // namespace cli
