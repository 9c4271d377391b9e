#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "spi/cable_choice.h"
#include "ui/prompter.h"

namespace cli {

// The cables a flash command is to use, from its --cable options (HALVON_CABLE, else the
// default cable, when there is none), with "ftdi:all" standing for every attached cable.
// Nothing, with the exit status in `status`, after telling the user why: a usage error for a
// cable text that is not understood or named twice, a failure when ftdi:all finds no cable.
std::optional<std::vector<spi::CableChoice>> ResolveCables(const Options& options,
                                                           ui::Prompter& prompter, int& status);

// The cable as the user chose it, in the words of --cable.
std::string CableText(const spi::CableChoice& choice);

}  // namespace cli
