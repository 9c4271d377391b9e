#pragma once

#include <ostream>

#include "cli/options.h"
#include "ui/prompter.h"

namespace cli {

// Each returns the exit status: 0 when it did its whole job.
int BuildImage(const Options& options, ui::Prompter& prompter, std::ostream& out);
int Inspect(const Options& options, ui::Prompter& prompter, std::ostream& out);

// The folder of the running program, ending in '/'.
std::string ProgramFolder();

}  // namespace cli
