#pragma once

// One line on what the emulated cable's USB side did, the same in every bench model.

#include <cstdio>

#include "support/mpsse_emulator.h"

namespace bench {

inline void PrintUsbCounters(const spi::MpsseEmulator::Counters& c) {
  std::printf(
      "  USB: %llu writes, %llu reads (%llu empty), %llu latency-timer waits, %llu SPI rule "
      "violations\n",
      (unsigned long long)c.writes, (unsigned long long)c.reads, (unsigned long long)c.emptyReads,
      (unsigned long long)c.latencyWaits, (unsigned long long)c.protocolViolations);
}

}  // namespace bench
