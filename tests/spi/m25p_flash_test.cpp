/*
 * Drives a simulated M25P flash chip one chip-select cycle at a time and checks what it answers,
 * what its memory holds afterwards and what its log says. Small helpers build the frames and send
 * them through one select, clock and release path; a write goes out as write enable, command, then
 * status reads until the busy bit drops. Busy cycles last a number of status reads by default, so
 * polling moves the chip forward, or follow a clock variable that the test advances. Tests also
 * plant bytes straight in the memory, so that a change, or its absence, shows.
 */
#include "spi/m25p_flash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using spi::M25pFlash;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kSize = 0x40000;  // M25P20: the smallest chip keeps the tests quick
constexpr uint8_t kWren = M25pFlash::kWriteEnable;
constexpr uint8_t kRdsr = M25pFlash::kReadStatus;
constexpr uint8_t kPp = M25pFlash::kPageProgram;
constexpr uint8_t kSe = M25pFlash::kSectorErase;
constexpr uint8_t kBe = M25pFlash::kBulkErase;
constexpr uint8_t kRead = M25pFlash::kRead;
constexpr uint8_t kRes = M25pFlash::kReadSignature;

// One chip-select cycle; returns what the chip drove back for every byte.
Bytes Frame(M25pFlash& chip, const Bytes& mosi) {
  Bytes miso;
  chip.Select();
  // The chip answers while a byte goes in, so both vectors share their indices: a reply right
  // after the opcode starts at index 1, one after a 24-bit address at index 4.
  for (uint8_t byte : mosi) miso.push_back(chip.Clock(byte));
  // The release decides whether a latch, program or erase command takes effect, so it must come
  // before the caller looks at memory, status or log.
  chip.Deselect();
  return miso;
}

// Opcode, the 24-bit address most significant byte first, then the data.
Bytes WithAddress(uint8_t opcode, uint32_t address, const Bytes& data = {}) {
  // Without data this is the four-byte frame a sector erase needs. Address bits 24 and up fall
  // away in the casts; 0x18765 goes out as 01 87 65.
  Bytes frame(4 + data.size());
  frame[0] = opcode;
  frame[1] = uint8_t(address >> 16);
  frame[2] = uint8_t(address >> 8);
  frame[3] = uint8_t(address);
  std::copy(data.begin(), data.end(), frame.begin() + 4);
  return frame;
}

// The zero byte just keeps the clock running while the register comes back; index 0 was driven
// during the opcode.
uint8_t ReadStatus(M25pFlash& chip) { return Frame(chip, {kRdsr, 0x00})[1]; }

// Status reads that reported busy before the chip became ready (stops at 100).
int PollUntilReady(M25pFlash& chip) {
  // The read that finds the chip ready is not counted: a cycle of three busy reads returns 3 after
  // four frames. On a chip without a clock these reads also use up the cycle, so calling this
  // changes the chip's state.
  int busyReads = 0;
  while (busyReads < 100 && (ReadStatus(chip) & M25pFlash::kStatusBusy) != 0) ++busyReads;
  return busyReads;
}

Bytes Read(M25pFlash& chip, uint32_t address, size_t count) {
  const Bytes miso = Frame(chip, WithAddress(kRead, address, Bytes(count, 0x00)));
  return Bytes(miso.begin() + 4, miso.end());
}

// Write enable, the command, then the busy wait.
void RunCommand(M25pFlash& chip, const Bytes& frame) {
  // In a log that was empty before, the write enable is entry 0 and the command entry 1, with the
  // status reads after them; tests that look at log()[1] rely on this order.
  Frame(chip, {kWren});
  Frame(chip, frame);
  PollUntilReady(chip);
}

// Whether the last command frame with that opcode took effect.
bool LastExecuted(const M25pFlash& chip, uint8_t opcode) {
  // Searches from the newest entry back, because the status reads of the busy wait stand after the
  // command in the log.
  const auto last =
      std::find_if(chip.log().rbegin(), chip.log().rend(),
                   [opcode](const M25pFlash::Command& c) { return c.opcode == opcode; });
  EXPECT_NE(last, chip.log().rend());
  // EXPECT_NE records a failure but carries on, so the end is tested again before the iterator is
  // dereferenced.
  return last != chip.log().rend() && last->executed;
}

class ChipTest : public ::testing::Test {
 protected:
  // A pattern with bits to clear and bits to keep, so that erases and programs both show.
  void FillWithPattern() {
    // As 7 is odd, any 256 bytes in a row take all 256 values. One of them is 0xFF already (offset
    // 73: 511 cut to a byte), so an erase shows on the other 255.
    for (uint32_t i = 0; i < kSize; ++i) chip.memory()[i] = uint8_t(i * 7);
  }

  // GoogleTest builds the fixture anew for each test, so memory, latch and log do not carry over
  // from one to the next.
  M25pFlash chip{kSize};
};

// --- Signature and size ---------------------------------------------------------------------

TEST(M25pSignature, EverySizeHasItsSignatureAndOthersAreRefused) {
  struct Case {
    uint32_t size;
    std::optional<uint8_t> signature;
  };
  // Each doubling of the size raises the signature by one. The refused sizes are zero, half the
  // smallest, one between two valid sizes, and double the largest.
  const Case cases[] = {
      {0x40000, 0x11},         {0x80000, 0x12},          {0x100000, 0x13},
      {0x200000, 0x14},        {0x400000, 0x15},         {0, std::nullopt},
      {0x20000, std::nullopt}, {0x300000, std::nullopt}, {0x800000, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(M25pFlash::SignatureOfSize(c.size), c.signature);
    if (c.signature) {
      const M25pFlash chip(c.size);
      EXPECT_EQ(chip.signature(), *c.signature);
      EXPECT_EQ(chip.memory(), Bytes(c.size, 0xFF));
    } else {
      EXPECT_THROW(M25pFlash{c.size}, std::invalid_argument);
    }
  }
}

TEST_F(ChipTest, SignatureFollowsThreeDummyBytesAndRepeats) {
  const Bytes miso = Frame(chip, {kRes, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  EXPECT_EQ(miso, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x11, 0x11, 0x11}));
  EXPECT_TRUE(chip.log().back().executed);
}

// --- Commands take effect only when chip select rises where the datasheet says -------------

TEST_F(ChipTest, CommandCancelledWhenChipSelectRisesAtTheWrongBitCount) {
  struct Case {
    const char* name;
    // Set where the command needs the latch, so that the wrong length alone explains the refusal;
    // clear for the write enable frame, whose effect would otherwise not show.
    bool writeEnabledBefore;
    Bytes frame;
  };
  const Case cases[] = {
      {"WriteEnableWithExtraByte", false, {kWren, 0x00}},
      {"WriteDisableWithExtraByte", true, {M25pFlash::kWriteDisable, 0x00}},
      {"BulkEraseWithExtraByte", true, {kBe, 0x00}},
      {"SectorEraseWithThreeAddressBytes", true, {kSe, 0x00, 0x00}},
      {"SectorEraseWithAnExtraByte", true, WithAddress(kSe, 0, {0x00})},
      {"PageProgramWithoutData", true, WithAddress(kPp, 0)},
      {"SignatureInsideTheDummyBytes", false, {kRes, 0x00, 0x00}},
      {"UnknownOpcode", true, {0x77, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    M25pFlash fresh(kSize);
    // 0x5A has bits set and bits clear, so both a program of zeros and an erase would change it.
    fresh.memory().assign(kSize, 0x5A);
    if (c.writeEnabledBefore) Frame(fresh, {kWren});
    // Drops the write enable from the log, leaving the frame under test as its single entry.
    fresh.ClearLog();
    Frame(fresh, c.frame);
    EXPECT_EQ(fresh.memory(), Bytes(kSize, 0x5A));
    EXPECT_EQ(fresh.status(), c.writeEnabledBefore ? M25pFlash::kStatusWriteEnabled : 0);
    ASSERT_EQ(fresh.log().size(), 1u);
    EXPECT_EQ(fresh.log()[0].opcode, c.frame[0]);
    EXPECT_FALSE(fresh.log()[0].executed);
  }
}

TEST_F(ChipTest, ProgramAndEraseNeedTheWriteEnableLatchAndClearIt) {
  struct Case {
    const char* name;
    Bytes frame;
  };
  const Case cases[] = {
      {"PageProgram", WithAddress(kPp, 0x100, {0x00})},
      {"SectorErase", WithAddress(kSe, 0x10000)},
      {"BulkErase", {kBe}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    M25pFlash fresh(kSize);
    fresh.memory().assign(kSize, 0x5A);
    const Bytes before = fresh.memory();

    Frame(fresh, c.frame);
    EXPECT_EQ(fresh.memory(), before) << "ran without write enable";
    EXPECT_FALSE(fresh.log().back().executed);

    Frame(fresh, {kWren});
    Frame(fresh, c.frame);
    EXPECT_TRUE(fresh.log().back().executed);
    EXPECT_EQ(fresh.status(), M25pFlash::kStatusBusy | M25pFlash::kStatusWriteEnabled);
    PollUntilReady(fresh);
    EXPECT_NE(fresh.memory(), before);
    EXPECT_EQ(fresh.status(), 0) << "latch still set after the cycle";

    // Filled again so that a second run would show: the page program would otherwise write 0x00
    // over its own 0x00.
    fresh.memory().assign(kSize, 0x5A);
    Frame(fresh, c.frame);
    EXPECT_EQ(fresh.memory(), Bytes(kSize, 0x5A)) << "second command ran on the old latch";
    EXPECT_FALSE(fresh.log().back().executed);
  }
}

TEST_F(ChipTest, WriteDisableClearsTheLatch) {
  Frame(chip, {kWren});
  EXPECT_EQ(chip.status(), M25pFlash::kStatusWriteEnabled);
  Frame(chip, {M25pFlash::kWriteDisable});
  EXPECT_EQ(chip.status(), 0);
}

// --- Page program -----------------------------------------------------------------------------

TEST_F(ChipTest, PageProgramOnlyClearsBits) {
  chip.memory()[0x200] = 0xF0;
  // Programming ANDs the data into the cells: 0xF0 & 0x3C is 0x30, while the erased neighbour
  // takes 0xA5 unchanged.
  RunCommand(chip, WithAddress(kPp, 0x200, {0x3C, 0xA5}));
  EXPECT_EQ(chip.memory()[0x200], 0x30);
  EXPECT_EQ(chip.memory()[0x201], 0xA5);
  EXPECT_EQ(chip.memory()[0x202], 0xFF);

  const M25pFlash::Command& program = chip.log()[1];
  EXPECT_EQ(program.opcode, kPp);
  EXPECT_EQ(program.address, 0x200u);
  EXPECT_EQ(program.dataBytes, 2u);
  EXPECT_TRUE(program.executed);
}

TEST_F(ChipTest, PageProgramWrapsWithinItsPage) {
  // The page spans 0x300 to 0x3FF, so two bytes fit at 0x3FE and 0x3FF and the other two land at
  // 0x300 and 0x301.
  RunCommand(chip, WithAddress(kPp, 0x3FE, {0x01, 0x02, 0x03, 0x04}));
  EXPECT_EQ(Read(chip, 0x3FE, 2), (Bytes{0x01, 0x02}));
  EXPECT_EQ(Read(chip, 0x300, 2), (Bytes{0x03, 0x04}));
  EXPECT_EQ(chip.memory()[0x400], 0xFF) << "spilled into the next page";
}

TEST_F(ChipTest, PageProgramOfMoreThanAPageKeepsTheLast256Bytes) {
  Bytes data(258, 0xEE);
  data[0] = 0x00;  // overwritten in the page buffer by data[256]
  data[256] = 0x11;
  data[257] = 0x22;
  // data[256] replaces data[0] in the buffer before anything reaches the cells. Were both
  // programmed in turn, 0x00 & 0x11 would leave 0x00 instead of 0x11.
  RunCommand(chip, WithAddress(kPp, 0x500, data));
  EXPECT_EQ(Read(chip, 0x500, 3), (Bytes{0x11, 0x22, 0xEE}));
  // The log counts the bytes sent, not the 256 that were kept.
  EXPECT_EQ(chip.log()[1].dataBytes, 258u);
}

// --- Erase --------------------------------------------------------------------------------------

TEST_F(ChipTest, SectorEraseErasesExactlyTheSectorHoldingTheAddress) {
  FillWithPattern();
  const Bytes before = chip.memory();
  // Any address inside a sector selects it: 0x18765 lies in the one from 0x10000 to 0x1FFFF.
  RunCommand(chip, WithAddress(kSe, 0x18765));
  for (uint32_t i = 0; i < kSize; ++i) {
    const bool inSector = i >= 0x10000 && i < 0x20000;
    ASSERT_EQ(chip.memory()[i], inSector ? 0xFF : before[i]) << "address " << i;
  }
}

TEST_F(ChipTest, BulkEraseErasesTheWholeChip) {
  FillWithPattern();
  RunCommand(chip, {kBe});
  EXPECT_EQ(chip.memory(), Bytes(kSize, 0xFF));
}

// --- Addressing ---------------------------------------------------------------------------------

TEST_F(ChipTest, AddressBitsAboveTheChipSizeAreIgnored) {
  FillWithPattern();
  const uint32_t alias = 0x0C0000;  // 256 KiB chip: bits 18..23 ignored
  EXPECT_EQ(Read(chip, alias + 0x10, 2), (Bytes{chip.memory()[0x10], chip.memory()[0x11]}));

  RunCommand(chip, WithAddress(kPp, alias + 0x100, {0x00}));
  EXPECT_EQ(chip.memory()[0x100], 0x00);

  // 0xE0000 is sent, and its low 18 bits are 0x20000. The checks below cover both ends of that
  // sector and the nearest byte on either side.
  RunCommand(chip, WithAddress(kSe, alias + 0x20000));
  EXPECT_EQ(chip.memory()[0x20000], 0xFF);
  EXPECT_EQ(chip.memory()[0x2FFFF], 0xFF);
  EXPECT_EQ(chip.memory()[0x1FFFF], uint8_t(0x1FFFF * 7));
  EXPECT_EQ(chip.memory()[0x30000], uint8_t(0x30000 * 7));
  const auto erase = std::find_if(chip.log().rbegin(), chip.log().rend(),
                                  [](const M25pFlash::Command& c) { return c.opcode == kSe; });
  ASSERT_NE(erase, chip.log().rend());
  EXPECT_EQ(erase->address, alias + 0x20000) << "log keeps the address as sent";
}

TEST_F(ChipTest, ReadRollsOverToZeroAfterTheLastByte) {
  FillWithPattern();
  const Bytes& m = chip.memory();
  // The four expected bytes are 0xF2, 0xF9, 0x00 and 0x07, all different, so a wrong order or a
  // missed wrap would fail.
  EXPECT_EQ(Read(chip, kSize - 2, 4), (Bytes{m[kSize - 2], m[kSize - 1], m[0], m[1]}));
}

// --- Busy cycles --------------------------------------------------------------------------------

TEST_F(ChipTest, CycleLastsItsNumberOfStatusReads) {
  struct Case {
    const char* name;
    Bytes frame;
    int defaultPolls;
  };
  const Case cases[] = {
      {"PageProgram", WithAddress(kPp, 0, {0x00}), 1},
      {"SectorErase", WithAddress(kSe, 0), 3},
      {"BulkErase", {kBe}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    M25pFlash fresh(kSize);
    Frame(fresh, {kWren});
    Frame(fresh, c.frame);
    // A status read of several bytes repeats the register and still counts once.
    EXPECT_EQ(Frame(fresh, {kRdsr, 0x00, 0x00}), (Bytes{0xFF, 0x03, 0x03}));
    // The two-byte status read above already used one poll, hence the 1: a sector erase gives 1 +
    // 2 = 3.
    EXPECT_EQ(1 + PollUntilReady(fresh), c.defaultPolls);

    fresh.SetBusyPolls(7, 7, 7);
    Frame(fresh, {kWren});
    Frame(fresh, c.frame);
    EXPECT_EQ(PollUntilReady(fresh), 7);
  }
}

TEST_F(ChipTest, OnlyStatusReadsAreDecodedDuringACycle) {
  // A marker outside the sector being erased: a read that was decoded would return 0x00 here, an
  // ignored one 0xFF.
  chip.memory()[0x20000] = 0x00;
  Frame(chip, {kWren});
  Frame(chip, WithAddress(kSe, 0));  // three status reads long
  const size_t firstIgnored = chip.log().size();

  Frame(chip, {kWren});
  Frame(chip, WithAddress(kPp, 0x20100, {0x00}));
  EXPECT_EQ(Read(chip, 0x20000, 2), (Bytes{0xFF, 0xFF})) << "read decoded while busy";
  EXPECT_EQ(Frame(chip, {kRes, 0, 0, 0, 0}).back(), 0xFF) << "signature read decoded while busy";
  PollUntilReady(chip);

  EXPECT_EQ(chip.memory()[0x20100], 0xFF);
  EXPECT_EQ(chip.memory()[0x20000], 0x00);
  EXPECT_EQ(chip.status(), 0) << "write enable during the cycle was decoded";
  // The four frames are the write enable, page program, read and signature read. None is a status
  // read, so the cycle did not advance between them.
  for (size_t i = firstIgnored; i < firstIgnored + 4; ++i) {
    EXPECT_FALSE(chip.log()[i].executed) << "frame " << i - firstIgnored;
  }
}

TEST_F(ChipTest, BusyForeverNeverBecomesReady) {
  chip.SetBusyForever(true);
  Frame(chip, {kWren});
  Frame(chip, WithAddress(kPp, 0, {0x00}));
  // 100 is the helper's own limit, meaning that it gave up.
  EXPECT_EQ(PollUntilReady(chip), 100);
  EXPECT_TRUE(chip.busy());
}

TEST_F(ChipTest, WithAClockACycleLastsTheDatasheetTime) {
  double now = 5.0;
  // The chip gets a pointer, so assigning to now is all it takes to move its time.
  chip.SetClock(&now);
  Frame(chip, {kWren});
  Frame(chip, WithAddress(kPp, 0, {0x00}));
  // Ten reads with the clock standing still: counted in polls, this cycle would have ended after
  // the first.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(ReadStatus(chip) & M25pFlash::kStatusBusy);

  now = 5.0 + 0.00063;
  EXPECT_EQ(ReadStatus(chip), M25pFlash::kStatusBusy | M25pFlash::kStatusWriteEnabled);
  // The end itself already counts as ready.
  now = 5.0 + M25pFlash::kPageProgramSeconds;
  EXPECT_EQ(ReadStatus(chip), 0);
  EXPECT_EQ(Read(chip, 0, 1), Bytes{0x00});
}

// The length of the cycle that started at start on the clock now points at, to a nanosecond:
// busy() depends on the clock alone, so the end is found by halving. The clock is left after
// the end and the chip ready for the next command.
double CycleLength(M25pFlash& chip, double& now, double start) {
  // The chip is busy at low and ready at high throughout, so a cycle must be shorter than 100
  // seconds. Halving that span to below a nanosecond takes 37 steps.
  double low = 0, high = 100;
  while (high - low > 1e-9) {
    now = start + (low + high) / 2;
    (chip.busy() ? low : high) = (low + high) / 2;
  }
  now = start + high;
  PollUntilReady(chip);
  return high;
}

TEST(M25pCycleRanges, EachCycleDrawsItsTimeFromItsRangeAndASeedRepeatsTheRun) {
  // The bulk range has equal ends, which makes its length exactly predictable.
  const M25pFlash::CycleRange page{0.001, 0.003}, sector{0.5, 2.0}, bulk{7.0, 7.0};
  // Page programs and sector erases in turn, each cycle's length.
  const auto run = [&](uint64_t seed) {
    // Each run has its own chip and clock, so two runs differ in nothing but the seed.
    M25pFlash chip(kSize);
    double now = 0;
    chip.SetClock(&now);
    chip.SetCycleRanges(page, sector, bulk, seed);
    std::vector<double> pages, sectors;
    for (uint32_t i = 0; i < 12; ++i) {
      Frame(chip, {kWren});
      Frame(chip, WithAddress(kPp, i * M25pFlash::kPageSize, {0x00}));
      // The clock is passed twice on purpose: by reference to be moved, and by value to keep the
      // moment the cycle started.
      pages.push_back(CycleLength(chip, now, now));
      Frame(chip, {kWren});
      Frame(chip, WithAddress(kSe, 0));
      sectors.push_back(CycleLength(chip, now, now));
    }
    Frame(chip, {kWren});
    Frame(chip, {kBe});
    const double bulkLength = CycleLength(chip, now, now);
    EXPECT_NEAR(bulkLength, 7.0, 1e-8) << "a range of one time is that time";
    return std::pair{pages, sectors};
  };
  const auto [pages, sectors] = run(42);
  for (double length : pages) {
    EXPECT_GE(length, page.low - 1e-8);
    EXPECT_LE(length, page.high + 1e-8);
  }
  for (double length : sectors) {
    EXPECT_GE(length, sector.low - 1e-8);
    EXPECT_LE(length, sector.high + 1e-8);
  }
  // Spread over the range, not stuck at one end.
  const auto [shortest, longest] = std::minmax_element(pages.begin(), pages.end());
  // More than 1 ms apart within a 2 ms range. The seed is fixed, so the outcome does not vary
  // between test runs.
  EXPECT_GT(*longest - *shortest, (page.high - page.low) / 2);

  EXPECT_EQ(run(42), std::pair(pages, sectors)) << "the same seed, another run";
  EXPECT_NE(run(43).first, pages) << "the next seed, the same run";
}

// --- Write protection -------------------------------------------------------------------------

// The block protect bits on an M25P16 (32 sectors of 64 KiB) guard its upper sectors: program
// and erase there are not executed, and any BP bit refuses the bulk erase.
TEST(M25pWriteProtection, BlockProtectBitsGuardTheUpperSectors) {
  constexpr uint32_t k2MiB = 0x200000;
  constexpr uint32_t kSectors = 32;
  struct Case {
    uint8_t statusBits;
    uint32_t firstGuarded;  // kSectors: none
  };
  // Bits 0x1C, read as a number n from 1 up, guard the top 2^(n-1) sectors: 0x0C is 3, so 4
  // sectors from 28 on. 0x18 is 6 and covers all 32, and 0x1C can add nothing.
  const Case cases[] = {
      {0x00, kSectors},
      {0x04, 31},
      {0x08, 30},
      {0x0C, 28},
      {0x10, 24},
      {0x14, 16},
      {0x18, 0},
      {0x1C, 0},
      {0x80, kSectors},
      // SRWD guards no sector of its own; WIP and WEL are not among the chip's own bits.
      {0x84, 31},
      {0xFF, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "status bits 0x" << std::hex << int(c.statusBits));
    M25pFlash chip(k2MiB);
    chip.SetStatusBits(c.statusBits);
    // 0x9C is SRWD (0x80) plus the three block protect bits (0x1C); 0xFF therefore reads back as
    // 0x9C.
    const uint8_t kept = c.statusBits & 0x9C;
    EXPECT_EQ(chip.status(), kept);
    // The sectors on both sides of the border, and the chip's ends.
    for (uint32_t sector : {0u, c.firstGuarded - 1, c.firstGuarded, kSectors - 1}) {
      // Drops border values that are no sector: firstGuarded - 1 wraps to 0xFFFFFFFF when
      // everything is guarded, and firstGuarded is 32 when nothing is.
      if (sector >= kSectors) continue;
      SCOPED_TRACE(testing::Message() << "sector " << sector);
      const bool guarded = sector >= c.firstGuarded;
      const uint32_t address = sector * M25pFlash::kSectorSize + 0x1234;

      RunCommand(chip, WithAddress(kPp, address, {0x00}));
      EXPECT_EQ(LastExecuted(chip, kPp), !guarded);
      EXPECT_EQ(chip.memory()[address], guarded ? 0xFF : 0x00);
      // A refused command starts no cycle, and the write enable latch stays.
      EXPECT_EQ(chip.status(), kept | (guarded ? M25pFlash::kStatusWriteEnabled : 0));

      // Planted directly, since a refused program left 0xFF here and an erase could not be told
      // from a refusal.
      chip.memory()[address] = 0x00;
      Frame(chip, {M25pFlash::kWriteDisable});
      RunCommand(chip, WithAddress(kSe, address));
      EXPECT_EQ(LastExecuted(chip, kSe), !guarded);
      EXPECT_EQ(chip.memory()[address], guarded ? 0x00 : 0xFF);
      // The list can name a sector twice (31 for status bits 0x04), so the byte must be erased
      // again before the next program is checked.
      chip.memory()[address] = 0xFF;
      Frame(chip, {M25pFlash::kWriteDisable});
    }
    chip.memory()[0] = 0x00;
    RunCommand(chip, {kBe});
    // SRWD alone does not block the bulk erase, so 0x80 counts as unprotected here.
    const bool anyBlockProtect = (c.statusBits & 0x1C) != 0;
    EXPECT_EQ(LastExecuted(chip, kBe), !anyBlockProtect);
    EXPECT_EQ(chip.memory()[0], anyBlockProtect ? 0x00 : 0xFF);
  }
}

// --- Programs over bytes not erased -------------------------------------------------------------

TEST(M25pUnerasedPrograms, CountsExecutedProgramsThatPutDataOnBytesNotErased) {
  struct Case {
    const char* name;
    Bytes second;  // the frame after a first page program of 0x12 0x34 at 0x100
    uint32_t expected;
  };
  // The count goes up when a data byte other than 0xFF meets a cell that is not 0xFF. In the
  // wrapped case 0xFF falls on 0x1FF and 0x00 on 0x100, which holds 0x12, so the count rises from
  // 1 to 2.
  const Case cases[] = {
      {"TheSamePageAgain", WithAddress(kPp, 0x100, {0x12, 0x34}), 2},
      {"OneByteOverAProgrammedOne", WithAddress(kPp, 0x101, {0x00}), 2},
      {"ErasedBytesOfTheSamePage", WithAddress(kPp, 0x102, {0x00, 0x00}), 1},
      {"AnotherPage", WithAddress(kPp, 0x200, {0x12, 0x34}), 1},
      {"OnlyErasedDataOverProgrammedBytes", WithAddress(kPp, 0x100, {0xFF, 0xFF}), 1},
      {"WrappedIntoProgrammedBytes", WithAddress(kPp, 0x1FF, {0xFF, 0x00}), 2},
      // The page is erased between.
      {"AfterASectorErase", WithAddress(kSe, 0), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    M25pFlash chip(kSize);
    // A byte the chip came with programmed counts as much as one programmed here.
    chip.memory()[0x180] = 0x00;
    RunCommand(chip, WithAddress(kPp, 0x100, {0x12, 0x34}));
    RunCommand(chip, WithAddress(kPp, 0x180, {0x00}));
    EXPECT_EQ(chip.unerasedPrograms(), 1u);
    RunCommand(chip, c.second);
    // The same data at the same address as the first program, now on erased cells, must leave the
    // count at 1.
    if (c.second[0] == kSe) RunCommand(chip, WithAddress(kPp, 0x100, {0x12, 0x34}));
    EXPECT_EQ(chip.unerasedPrograms(), c.expected);
    // A program that is not executed counts nothing.
    Frame(chip, WithAddress(kPp, 0x100, {0x00}));
    // The finished command cleared the latch, so the frame just sent without a write enable was
    // refused, although 0x100 holds programmed data.
    EXPECT_EQ(chip.unerasedPrograms(), c.expected);
    chip.ClearUnerasedPrograms();
    EXPECT_EQ(chip.unerasedPrograms(), 0u);
  }
}

}  // namespace
