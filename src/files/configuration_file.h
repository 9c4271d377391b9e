#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "image/siren_setup.h"
#include "ui/prompter.h"

namespace files {

// A configuration file (extension hfg) keeps one siren set-up as 32 lines of 8-bit text:
// seven slot groups (path, tone, beacon) in slot order, the firmware path and the three flags,
// then the seven volumes in the order shown on screen (Message 1 first).

// The 32 lines of a configuration file, each ending in CR LF.
std::string FormatConfiguration(const image::SirenSetup& setup);

// Reads the lines as a text-mode reader does: CR LF (and a lone LF) end a line; a missing line
// reads as empty (path) or 0 (number); number lines take their leading decimal number.
// A number beyond the int range reads as the nearest int (INT_MAX or INT_MIN).
image::SirenSetup ParseConfiguration(std::string_view text);

// Nothing, with the reason when asked for, when the file is no regular file, cannot be read,
// or is not a configuration: a line longer than any path among the first 32, or a file name
// holding a NUL or a line break. Memory stays bounded whatever the file is.
std::optional<image::SirenSetup> ReadConfigurationFile(const std::string& path,
                                                       std::string* reason = nullptr);

// ReadConfigurationFile for a command: when the file cannot be read, a box says why, then the
// box "Error trying to open config.".
std::optional<image::SirenSetup> LoadConfiguration(const std::string& path, ui::Prompter& prompter);

// Why the set-up's file names cannot be saved (a NUL or a line break in one), if they cannot.
std::optional<std::string> UnsavablePathReason(const image::SirenSetup& setup);

// Writes the file whole or not at all (see base::FileOutput). On failure returns false and
// error holds what is wrong: a file name that cannot be saved, or the path with the system's
// description of the problem (e.g. "<path>: Permission denied"). Nothing is then written.
bool WriteConfigurationFile(const std::string& path, const image::SirenSetup& setup,
                            std::string& error);

}  // namespace files
