#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "spi/simulated_cable.h"
#include "spi/simulated_faults.h"

namespace testing_support {

// Gives a simulated siren the faults of a HALVON_SIM_FAULTS text, read by the tool's own
// parser, so that every fault a test injects can be reproduced from the command line.
inline void InjectFaults(spi::SimulatedCable& cable, std::string_view text) {
  std::string error;
  const auto faults = spi::ParseSimulatedFaults(text, error);
  ASSERT_TRUE(faults) << error;
  cable.InjectFaults(*faults);
}

}  // namespace testing_support
