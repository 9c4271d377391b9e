#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "image/siren_setup.h"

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

// Nothing when the file cannot be opened for reading.
std::optional<image::SirenSetup> ReadConfigurationFile(const std::string& path);

// Writes a new file beside path and renames it over path, so a failed save never destroys the
// previous file. On failure returns false and error holds the system's description of the problem
// together with the path (e.g. "<path>: Permission denied"); no partial file is left behind.
bool WriteConfigurationFile(const std::string& path, const image::SirenSetup& setup,
                            std::string& error);

}  // namespace files
