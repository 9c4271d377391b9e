/*
 * Checks that spi::ParseSimulatedChip turns a comma-separated list of key=value words into a
 * SimulatedChip, or fails and names the word it could not use. One table pairs accepted texts with
 * the chip expected from each; the other pairs rejected texts with the offending word. Both tests
 * walk their table, giving each row a fresh error string and a trace of its text.
 */
#include "spi/simulated_chip.h"

#include <gtest/gtest.h>

namespace {

using spi::M25pFlash;
using spi::SimulatedChip;
using Range = M25pFlash::CycleRange;

constexpr double kTypicalPage = M25pFlash::kTypicalTimes.pageProgram;
constexpr double kTypicalSector = M25pFlash::kTypicalTimes.sectorErase;

// Seed and status bits default to 0, the values expected when the text sets neither.
SimulatedChip Chip(Range page, Range sector, uint64_t seed = 0, uint8_t statusBits = 0) {
  return {page, sector, seed, statusBits};
}

TEST(SimulatedChip, ParsesEveryWord) {
  // Expected for whichever range a row leaves out; a single number likewise gives equal low and
  // high.
  const Range typicalPage{kTypicalPage, kTypicalPage};
  const Range typicalSector{kTypicalSector, kTypicalSector};
  struct Case {
    const char* text;
    SimulatedChip chip;
  } cases[] = {
      {"", SimulatedChip{}},
      {"  ", Chip(typicalPage, typicalSector)},
      {"page=2", Chip({0.002, 0.002}, typicalSector)},
      {"page=0.64-0.8", Chip({0.00064, 0.0008}, typicalSector)},
      {"page=.8", Chip({0.0008, 0.0008}, typicalSector)},
      {"page=3.-50", Chip({0.003, 0.050}, typicalSector)},
      {"sector=1.5", Chip(typicalPage, {1.5, 1.5})},
      {"sector=0.6-30", Chip(typicalPage, {0.6, 30})},
      {"seed=18446744073709551615", Chip(typicalPage, typicalSector, UINT64_MAX)},
      {"protect=0x9c", Chip(typicalPage, typicalSector, 0, 0x9C)},
      {"protect=0x4", Chip(typicalPage, typicalSector, 0, 0x04)},
      {" Page=1-2 , SECTOR=3,seed=7 ,protect=0X1C ", Chip({0.001, 0.002}, {3, 3}, 7, 0x1C)},
      {"page=1,page=2", Chip({0.002, 0.002}, typicalSector)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    const auto chip = spi::ParseSimulatedChip(c.text, error);
    ASSERT_TRUE(chip) << error;
    // Page figures are scaled by a thousandth, so "page=0.64-0.8" gives 0.00064 and 0.0008, while
    // sector figures stay unscaled. The comparison tolerates the rounding this brings.
    EXPECT_DOUBLE_EQ(chip->page.low, c.chip.page.low);
    EXPECT_DOUBLE_EQ(chip->page.high, c.chip.page.high);
    EXPECT_DOUBLE_EQ(chip->sector.low, c.chip.sector.low);
    EXPECT_DOUBLE_EQ(chip->sector.high, c.chip.sector.high);
    EXPECT_EQ(chip->seed, c.chip.seed);
    EXPECT_EQ(chip->statusBits, c.chip.statusBits);
  }
}

TEST(SimulatedChip, AWordThatIsNotUnderstoodIsNamed) {
  // Several rows sit just past a limit accepted above: page 50, sector 30, and a seed of
  // UINT64_MAX, which 18446744073709551616 exceeds by one.
  struct Case {
    const char* text;
    const char* word;
  } cases[] = {
      {"page", "page"},
      {"page=", "page="},
      {"page=0", "page=0"},
      {"page=-1", "page=-1"},
      {"page=2-1", "page=2-1"},
      {"page=1-", "page=1-"},
      {"page=1-2-3", "page=1-2-3"},
      {"page=51", "page=51"},
      {"page=1-50.5", "page=1-50.5"},
      {"page=1e1", "page=1e1"},
      {"page=1..2", "page=1..2"},
      {"page=.", "page=."},
      {"page=inf", "page=inf"},
      {"page = 1", "page = 1"},
      {"sector=31", "sector=31"},
      {"sector=fast", "sector=fast"},
      {"seed=-1", "seed=-1"},
      {"seed=18446744073709551616", "seed=18446744073709551616"},
      {"seed=0x10", "seed=0x10"},
      {"protect=4", "protect=4"},
      {"protect=0x", "protect=0x"},
      {"protect=0x03", "protect=0x03"},
      {"protect=0x100", "protect=0x100"},
      {"bulk=1", "bulk=1"},
      {"page=1,,seed=2", ""},
      {"page=1,", ""},
      {"seed=1,bogus", "bogus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_FALSE(spi::ParseSimulatedChip(c.text, error));
    // Calling rfind from position 0 makes this a prefix test, leaving text after the closing quote
    // unchecked. An empty item, as in "page=1,", must be reported as ''.
    EXPECT_EQ(error.rfind(std::string("HALVON_SIM_CHIP: cannot use '") + c.word + "'", 0), 0u)
        << error;
  }
}

}  // namespace
