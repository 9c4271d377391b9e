/*
 * Checks how a text selects a cable and how that selection is opened. Parsing yields either a
 * choice or an error listing the accepted forms. Opening is tried with simulated sirens only, so
 * no hardware is needed: the choice carries the path of the siren's file, and an environment
 * variable can describe its chip.
 */
#include "spi/cable_choice.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "spi/simulated_cable.h"
#include "support/temp_dir.h"

namespace {

TEST(CableChoice, ParsesEveryFormAndRefusesTheRest) {
  struct Case {
    const char* text;
    bool simulated;
    const char* path;
    const char* serial;
    const char* location;
    const char* name;  // what the window's caption adds
  };
  // An empty text means the same as "ftdi": no simulation, no serial number or location, and
  // nothing for the caption.
  const Case valid[] = {
      {"", false, "", "", "", ""},
      {"ftdi", false, "", "", "", ""},
      {"sim:/a b/siren.bin", true, "/a b/siren.bin", "", "", ""},
      {"ftdi:serial=FT4X9B2C", false, "", "FT4X9B2C", "",
       "the FT2232C cable with serial number FT4X9B2C"},
      {"ftdi:location=1-2", false, "", "", "1-2", "the FT2232C cable at USB location 1-2"},
      {"ftdi:location=3-1.4.12", false, "", "", "3-1.4.12",
       "the FT2232C cable at USB location 3-1.4.12"},
  };
  for (const Case& c : valid) {
    std::string error;
    const auto choice = spi::ParseCableChoice(c.text, error);
    ASSERT_TRUE(choice) << c.text << ": " << error;
    EXPECT_EQ(choice->simulated, c.simulated) << c.text;
    EXPECT_EQ(choice->simulationPath, c.path) << c.text;
    EXPECT_EQ(choice->ftdi.serial, c.serial) << c.text;
    EXPECT_EQ(choice->ftdi.location, c.location) << c.text;
    EXPECT_EQ(spi::CableChoiceName(*choice), c.name) << c.text;
  }
  // The keywords are case-sensitive, and a location needs a bus and a port. Bus 0, port 256, an
  // empty port between dots and a trailing dot or space are all refused.
  for (const char* bad :
       {"sim:", "usb", "FTDI", "ftdi:", "ftdi:serial=", "ftdi:location=", "ftdi:location=1",
        "ftdi:location=1-", "ftdi:location=1-2.", "ftdi:location=0-2", "ftdi:location=1-256",
        "ftdi:location=1-2..3", "ftdi:location=a-2", "ftdi:location=1-2 "}) {
    std::string error;
    EXPECT_FALSE(spi::ParseCableChoice(bad, error)) << bad;
    EXPECT_NE(error.find("use ftdi, ftdi:serial=SERIAL, ftdi:location=BUS-PORT[.PORT...] or "
                         "sim:PATH"),
              std::string::npos)
        << bad;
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
  // A missing file is accepted above, but a missing folder is not.
  EXPECT_FALSE(spi::OpenCable({true, dir / "missing/siren.bin"}, error));
  EXPECT_FALSE(error.empty());
}

// HALVON_SIM_CHIP gives the simulated siren its chip; a value that cannot be read leaves no
// siren, with the reason.
TEST(CableChoice, ASimulatedSirenTakesItsChipFromTheEnvironment) {
  // The destructor unsets the variable even when a failed ASSERT leaves the test early, so later
  // tests do not inherit it.
  struct Variable {
    explicit Variable(const char* value) { ::setenv(spi::kSimulatedChipVariable, value, 1); }
    ~Variable() { ::unsetenv(spi::kSimulatedChipVariable); }
  };
  testing_support::TempDir dir;
  std::string error;
  {
    const Variable chip("page=2,protect=0x84");
    auto cable = spi::OpenCable({true, dir / "siren.bin"}, error);
    ASSERT_TRUE(cable) << error;
    EXPECT_EQ(dynamic_cast<spi::SimulatedCable&>(*cable).chip().status(), 0x84);
  }
  const Variable chip("protect=0x02");
  EXPECT_FALSE(spi::OpenCable({true, dir / "siren.bin"}, error));
  // Searching backwards from position 0 matches only at the start, so the error must begin with
  // the variable's name and the refused value.
  EXPECT_EQ(error.rfind("HALVON_SIM_CHIP: cannot use 'protect=0x02'", 0), 0u) << error;
}

}  // namespace
