#pragma once

#include <cstdint>

#include "spi/m25p_flash.h"

namespace testing_support {

// How long a simulated chip's program and erase cycles take in a test: fixed times (the
// datasheet's typical or maximum, or a case's own), or random ones between typical and maximum.
struct ChipTiming {
  const char* name;
  spi::M25pFlash::CycleTimes times;
  uint64_t randomSeed = 0;  // not 0: random times from this seed

  void ApplyTo(spi::M25pFlash& chip) const {
    if (randomSeed != 0) {
      chip.SetRandomCycleTimes(randomSeed);
    } else {
      chip.SetCycleTimes(times);
    }
  }
  // Whether a page may take longer than the idle a batch leaves for it, so that the busy chip
  // ignores some pages that must be sent again.
  bool PagesCanOutlastTheIdle() const {
    return randomSeed != 0 || times.pageProgram != spi::M25pFlash::kTypicalTimes.pageProgram;
  }
};

inline constexpr ChipTiming kTypicalTiming{"typical", spi::M25pFlash::kTypicalTimes};
inline constexpr ChipTiming kMaximumTiming{"maximum", spi::M25pFlash::kMaximumTimes};
inline constexpr ChipTiming RandomTiming(uint64_t seed) { return {"random", {}, seed}; }

}  // namespace testing_support
