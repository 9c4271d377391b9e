/*
 * Checks, byte for byte, the MPSSE command streams and pin bytes that the spi::mpsse helpers
 * build; no device is involved. The pure mappings (clock, opcodes, pins) come first, since the
 * streams tested later are made of them. The transfer tests then expect one shape: pins to
 * selected, shifts, pins to released. Setup and idle streams are compared the same way.
 */
#include "spi/mpsse_commands.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace spi::mpsse;
using Bytes = std::vector<uint8_t>;

// The result is 12 MHz / (2 * (divisor + 1)), truncated: 0xFFFF gives 12,000,000 / 131,072 =
// 91.55, so 91. A divisor too wide for the field yields 0.
TEST(MpsseClock, DivisorGivesTwelveMegahertzOverTwiceDivisorPlusOne) {
  struct Case {
    const char* name;
    uint32_t divisor;
    uint32_t hertz;
  };
  const Case cases[] = {
      {"fastest", 0, 6'000'000},
      {"half", 1, 3'000'000},
      {"one megahertz", 5, 1'000'000},
      {"slowest", 0xFFFF, 91},
      {"beyond the 16-bit field", 0x10000, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ClockFrequency(c.divisor), c.hertz) << c.name;
}

TEST(MpsseShift, OpcodesFollowBitOrderAndEdge) {
  struct Case {
    const char* name;
    bool msbFirst;
    bool risingEdge;
    uint8_t out;
    uint8_t in;
  };
  const Case cases[] = {
      {"mode 0, MSB first", true, false, 0x11, 0x24},
      {"mode 0 read edge", true, true, 0x10, 0x20},
      {"LSB first", false, false, 0x19, 0x2C},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DataOutOpcode(c.msbFirst, c.risingEdge), c.out) << c.name;
    EXPECT_EQ(DataInOpcode(c.msbFirst, c.risingEdge), c.in) << c.name;
  }
}

TEST(MpssePins, RecordsMapToLowAndHighBytes) {
  // Chip select ADBUS3, lower pins 1..4 on ADBUS4..7; DI stays an input.
  EXPECT_EQ(LowPinsOf({1, 1, 0, 1, 0}), (PinByte{0x58, 0xFB}));
  EXPECT_EQ(LowPinsOf({0, 0, 1, 0, 1}), (PinByte{0xA0, 0xFB}));
  // Each pair is output flag, then level. Pin 1 lands in bit 0, so levels 1,0,1,1 give 0x0D and
  // directions 1,1,0,1 give 0x0B.
  const spi::UpperPinSetup upper{{{1, 1}, {1, 0}, {0, 1}, {1, 1}}};
  EXPECT_EQ(HighPinsOf(upper), (PinByte{0x0D, 0x0B}));
  const spi::UpperPinLevels levels = UpperLevelsOf(0xF5);
  EXPECT_EQ(std::vector<uint32_t>(levels.high, levels.high + 4),
            (std::vector<uint32_t>{1, 0, 1, 0}));
}

TEST(MpssePins, FrameKeepsGeneralPurposeLinesAndTakesStartCondition) {
  const PinByte rest{0x5B, 0xF3};  // clock and data high at rest, DO not yet an output
  // Bits 4 to 7 of the resting value (0x50) must survive. The direction gains DO: 0xF3 | 0x0B =
  // 0xFB.
  const FramePins mode0 = FramePinsOf(rest, {0, 0, 1, 0});
  EXPECT_EQ(mode0.selected, (PinByte{0x50, 0xFB}));
  EXPECT_EQ(mode0.released, (PinByte{0x58, 0xFB}));
  const FramePins activeHigh = FramePinsOf(rest, {1, 1, 0, 0});
  EXPECT_EQ(activeHigh.selected, (PinByte{0x5B, 0xFB}));
  EXPECT_EQ(activeHigh.released, (PinByte{0x53, 0xFB}));
}

TEST(MpsseTransfer, LongShiftsSplitAtSixtyFourKibibytes) {
  const FramePins pins{{0x00, 0x0B}, {0x08, 0x0B}};
  Bytes out;
  const Bytes control{0x03, 0x01, 0x02, 0x03};
  // Shift lengths are sent as count minus one, low byte first: four control bytes give 03 00, and
  // the two bytes left after a full shift give 01 00.
  AppendTransferIn(out, pins, 0x11, control, 0x20, kMaxShiftBytes + 2);
  const Bytes expected{0x80, 0x00, 0x0B, 0x11, 0x03, 0x00, 0x03, 0x01, 0x02, 0x03,
                       0x20, 0xFF, 0xFF, 0x20, 0x01, 0x00, 0x80, 0x08, 0x0B};
  EXPECT_EQ(out, expected);

  out.clear();
  const Bytes data(kMaxShiftBytes + 1, 0xA5);
  AppendTransferOut(out, pins, 0x11, data);
  ASSERT_EQ(out.size(), 3 + 3 + kMaxShiftBytes + 3 + 1 + 3);
  EXPECT_EQ(Bytes(out.begin() + 3, out.begin() + 6), (Bytes{0x11, 0xFF, 0xFF}));
  const size_t second = 6 + kMaxShiftBytes;
  EXPECT_EQ(Bytes(out.begin() + ptrdiff_t(second), out.end()),
            (Bytes{0x11, 0x00, 0x00, 0xA5, 0x80, 0x08, 0x0B}));
}

TEST(MpsseSetup, OnlyTheHPartGetsDivideByFive) {
  EXPECT_EQ(SetupCommands(ChipType::Ft2232C, 0, kLowPinsAtStart),
            (Bytes{0x85, 0x86, 0x00, 0x00, 0x80, 0x08, 0x0B}));
  EXPECT_EQ(SetupCommands(ChipType::Ft2232H, 0x1234, kLowPinsAtStart),
            (Bytes{0x8B, 0x85, 0x86, 0x34, 0x12, 0x80, 0x08, 0x0B}));
}

// Idle time is dummy bytes at a slowed clock with chip select left high, then the divisor set
// back: one byte of 525 base periods makes a page program's 0.7 ms; longer idles take bytes at
// the slowest clock (87.4 ms each) and one for the rest.
TEST(MpsseIdle, SlowedClockBytesFillTheTimeAndTheDivisorComesBack) {
  Bytes idle;
  // At the slowed clock one byte lasts 525 * 16 / 12 MHz = 0.7 ms, and the divisor field holds 525
  // - 1 = 0x020C.
  AppendIdle(idle, 0.0007, 0);
  EXPECT_EQ(idle, (Bytes{0x86, 0x0C, 0x02, 0x11, 0x00, 0x00, 0x00, 0x86, 0x00, 0x00}));
  EXPECT_NEAR(IdleSeconds(0.0007), 0.0007, 1e-9);

  idle.clear();
  AppendIdle(idle, 0.1, 3);
  ASSERT_EQ(idle.size(), 2 * 7 + 3u);
  EXPECT_EQ(Bytes(idle.begin(), idle.begin() + 3), (Bytes{0x86, 0xFF, 0xFF}));
  EXPECT_EQ(Bytes(idle.end() - 3, idle.end()), (Bytes{0x86, 0x03, 0x00}));
  EXPECT_GE(IdleSeconds(0.1), 0.1);
  // Rounding up may add less than one base period of a byte, 16 / 12 MHz or about 1.33 us.
  EXPECT_LT(IdleSeconds(0.1), 0.1 + 16.0 / 12e6);

  idle.clear();
  AppendIdle(idle, 0, 0);
  EXPECT_TRUE(idle.empty());
}

}  // namespace
