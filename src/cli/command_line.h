#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/console_prompter.h"
#include "flows/outcome.h"

namespace cli {

// Exit statuses, so that a script can tell what happened: 0 the command did its whole job and
// showed no error or warning; 1 it failed (cable, chip, file system) or showed an error or a
// warning on the way; 2 a usage error; 3 it refused before anything was written (a bad
// configuration, recordings too big, an image larger than the chip); 4 the verify (or the
// read-back of Update Firmware Only) found a difference (the message names its address);
// 128 + the signal when a flash command was cancelled by Ctrl-C (130), SIGTERM (143) or SIGHUP
// (129).
inline constexpr int kFailedStatus = 1;
inline constexpr int kUsageStatus = 2;
inline constexpr int kRefusedStatus = 3;
inline constexpr int kDifferentStatus = 4;

// The exit status of a flash flow that ended so; cancelledBy is the signal that cancelled it
// (Ctrl-C when none did).
int StatusOf(flows::Ending ending, int cancelledBy);

// Runs halvon-siren with the given arguments (without the program name); data goes to out,
// messages and usage errors to err. Returns the exit status. `unexpected` is told of every
// question a flow asks that the command has no rule for (tests fail on it).
int Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
        ConsolePrompter::Unexpected unexpected = nullptr);

int Main(int argc, char** argv);

}  // namespace cli
