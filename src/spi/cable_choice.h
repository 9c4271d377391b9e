#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "spi/cable_library.h"
#include "spi/ftdi_transport.h"
#include "spi/simulated_chip.h"
#include "spi/simulated_faults.h"

namespace spi {

// Which cable the program talks to: the real FT2232C ("ftdi", or nothing said), one of several
// ("ftdi:serial=SERIAL", "ftdi:location=BUS-PORT[.PORT...]"), or a simulated siren whose flash
// lives in a file ("sim:PATH"), with faults of its own when asked ("sim:PATH?faults=WORDS", the
// words of HALVON_SIM_FAULTS, shown on top of those).
struct CableChoice {
  bool simulated = false;
  std::string simulationPath;
  std::vector<SimulatedFault> simulationFaults;
  CableSelector ftdi;
};

// Nothing, with the reason in error, for any other text.
std::optional<CableChoice> ParseCableChoice(const std::string& text, std::string& error);

// The chosen real cable in words ("the FT2232C cable with serial number FT1234"); empty for
// the default choice and for a simulated siren.
std::string CableChoiceName(const CableChoice& choice);

// The environment variable HALVON_CABLE, when set, overrides the configured choice.
std::string CableChoiceText(const std::string& configured);
inline constexpr const char* kCableEnvironmentVariable = "HALVON_CABLE";
// "real": a simulated siren's transfers and its chip's program and erase cycles take real time.
inline constexpr const char* kSimulatedTimingVariable = "HALVON_SIM_TIMING";

// The faults a simulated siren is to show, from HALVON_SIM_FAULTS (none when it is unset).
// Nothing, with the word that is not understood in error.
std::optional<std::vector<SimulatedFault>> SimulatedFaultsFromEnvironment(std::string& error);
// The chip a simulated siren carries, from HALVON_SIM_CHIP (the default chip when it is
// unset). Nothing, with the word that is not understood in error.
std::optional<SimulatedChip> SimulatedChipFromEnvironment(std::string& error);

// The cable library for a choice. Nothing, with the reason in error, when a simulated siren's
// file cannot be used or its faults or chip cannot be read. The real cable takes no faults. A
// missing simulated siren's file is made (an erased chip) for the commands that write a siren, and
// an error naming it for those that only look at one.
enum class MissingSiren { Create, Refuse };
std::unique_ptr<CableLibrary> OpenCable(const CableChoice& choice, std::string& error,
                                        MissingSiren missing = MissingSiren::Create);

// A cable library that never finds a device: the window's stand-in when the configured
// simulated siren cannot be used.
std::unique_ptr<CableLibrary> NoCable();

}  // namespace spi
