#pragma once

namespace cli {

// Runs halvon-siren with the process's arguments; returns the exit status.
int Main(int argc, char** argv);

}  // namespace cli
