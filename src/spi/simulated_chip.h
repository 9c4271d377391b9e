#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "spi/m25p_flash.h"

namespace spi {

// The chip a simulated siren carries, beyond its size: how long its page programs and sector
// erases take (a fixed time, or one drawn anew for every cycle from a range, from a seed so
// that a run repeats) and the status register bits it starts with (SRWD, BP2..BP0), which
// guard its upper sectors as a real chip's do. By default: the typical times, no protection.
struct SimulatedChip {
  M25pFlash::CycleRange page{M25pFlash::kTypicalTimes.pageProgram,
                             M25pFlash::kTypicalTimes.pageProgram};
  M25pFlash::CycleRange sector{M25pFlash::kTypicalTimes.sectorErase,
                               M25pFlash::kTypicalTimes.sectorErase};
  uint64_t seed = 0;
  uint8_t statusBits = 0;

  // The bulk erase keeps its typical time.
  void ApplyTo(M25pFlash& chip) const;
};

// The longest cycles a setting may ask for: far beyond any M25P's maximum (5 ms, 3 s), short
// of what would only look like a chip that hangs.
inline constexpr double kLongestSimulatedPageSeconds = 0.050;
inline constexpr double kLongestSimulatedSectorSeconds = 30.0;

// Parses comma-separated settings (blanks around words allowed; empty text is the default
// chip): "page=MS" or "page=LO-HI" (milliseconds), "sector=S" or "sector=LO-HI" (seconds),
// decimals allowed, 0 < LO <= HI; "seed=N" (decimal); "protect=0xNN" (SRWD and BP bits only).
// Nothing, with error naming the offending word, for anything else.
std::optional<SimulatedChip> ParseSimulatedChip(std::string_view text, std::string& error);

// The words the parser knows, for help texts.
inline constexpr const char* kSimulatedChipWords =
    "page=MS or page=LO-HI (milliseconds, up to 50), sector=S or sector=LO-HI (seconds, up to "
    "30), seed=N, protect=0xNN (status register bits: 0x80 SRWD, 0x1C BP2..BP0)";

// The environment variable a simulated siren takes its chip from.
inline constexpr const char* kSimulatedChipVariable = "HALVON_SIM_CHIP";

}  // namespace spi
