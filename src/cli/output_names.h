#pragma once

#include "cli/options.h"
#include "ui/prompter.h"

namespace cli {

// Looks at every file and folder the command is to write (build-image's image, read's copy,
// inspect's extract folder, the --log file) before the command does anything, so that another
// user's link, FIFO or file in a shared folder stops the run before a siren is read or written.
// False, the user told, when one must not be used.
bool OutputNamesAllowed(const Options& options, ui::Prompter& prompter);

// Opens the image files the command is to write (build-image's -o, read's copy) where they are
// to go, and lets them go again unwritten, so that a folder that is missing or not the user's
// to write in stops the run before the work, and before a siren is read. False, the user told
// which file and why, when one cannot be made. (The --log file is opened for the run itself,
// see RecordLog.)
bool OutputFilesCanBeMade(const Options& options, ui::Prompter& prompter);

}  // namespace cli
