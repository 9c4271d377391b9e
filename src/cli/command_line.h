#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace cli {

// Runs halvon-siren with the given arguments (without the program name); data goes to out,
// messages and usage errors to err. Returns the exit status: 0 on success, 1 when a command
// refused or failed, 2 on a usage error.
int Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

int Main(int argc, char** argv);

}  // namespace cli
