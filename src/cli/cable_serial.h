#pragma once

#include <optional>
#include <string>
#include <vector>

#include "spi/cable_choice.h"

namespace cli {

// The serial number of the real cable each choice names, for the record of what was written
// through which cable: the one given, else the one of the cable at the given location, else of
// the cable the flows take by default (the last one listed). None for a simulated siren, or
// when no such cable is attached or it tells no serial number. The cables are listed once, and
// only when a choice needs it.
std::vector<std::optional<std::string>> CableSerials(const std::vector<spi::CableChoice>& choices);

}  // namespace cli
