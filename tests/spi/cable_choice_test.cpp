#include "spi/cable_choice.h"

#include <gtest/gtest.h>

#include "spi/simulated_cable.h"
#include "support/temp_dir.h"

namespace {

TEST(CableChoice, ParsesTheRealCableAndSimulatedSirens) {
  std::string error;
  EXPECT_FALSE(spi::ParseCableChoice("", error)->simulated);
  EXPECT_FALSE(spi::ParseCableChoice("ftdi", error)->simulated);
  const auto sim = spi::ParseCableChoice("sim:/a b/siren.bin", error);
  ASSERT_TRUE(sim);
  EXPECT_TRUE(sim->simulated);
  EXPECT_EQ(sim->simulationPath, "/a b/siren.bin");
  for (const char* bad : {"sim:", "usb", "FTDI"}) {
    error.clear();
    EXPECT_FALSE(spi::ParseCableChoice(bad, error)) << bad;
    EXPECT_NE(error.find("use ftdi or sim:PATH"), std::string::npos);
  }
}

TEST(CableChoice, ASimulatedSirenComesFromItsFile) {
  testing_support::TempDir dir;
  std::string error;
  auto cable = spi::OpenCable({true, dir / "siren.bin"}, error);
  ASSERT_TRUE(cable) << error;
  auto* simulated = dynamic_cast<spi::SimulatedCable*>(cable.get());
  ASSERT_NE(simulated, nullptr);
  EXPECT_EQ(simulated->chip().size(), 2u << 20);
  EXPECT_FALSE(spi::OpenCable({true, dir / "missing/siren.bin"}, error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
