#pragma once

#include "cli/options.h"
#include "ui/prompter.h"

namespace cli {

// Looks at every file and folder the command is to write (build-image's image, read's copy,
// inspect's extract folder, the --log file) before the command does anything, so that another
// user's link, FIFO or file in a shared folder stops the run before a siren is read or written.
// False, the user told, when one must not be used.
bool OutputNamesAllowed(const Options& options, ui::Prompter& prompter);

}  // namespace cli
