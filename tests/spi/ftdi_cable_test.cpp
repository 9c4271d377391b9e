#include "spi/ftdi_cable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "spi/flash_link.h"
#include "support/mpsse_emulator.h"
#include "support/scripted_prompter.h"
#include "ui/status_view.h"

namespace {

using spi::CableStatus;
using spi::FtdiCable;
using spi::M25pFlash;
using spi::MpsseEmulator;
using spi::mpsse::ChipType;
using spi::mpsse::PinByte;
using Bytes = std::vector<uint8_t>;
using Writes = std::vector<Bytes>;

constexpr uint32_t k2MiB = 2u << 20;
constexpr spi::StartCondition kMode0{0, 0, 1, 0};
constexpr spi::WriteWait kNoWait{0, 0, 0, 1000};
constexpr spi::TransferPins kNoPins{};
constexpr spi::ChipSelectIdle kIdle{1, 1, 0, 1, 0};
constexpr spi::UpperPinSetup kOpenPins{{{1, 1}, {1, 1}, {1, 0}, {1, 1}}};
constexpr spi::UpperPinSetup kClosePins{{{1, 0}, {1, 1}, {1, 0}, {1, 1}}};

// The low byte with chip select high and low once the idle levels 1, 1, 0, 1, 0 are set.
constexpr uint8_t kIdleLow = 0x58;
constexpr uint8_t kSelectedLow = 0x50;
constexpr uint8_t kLowDirection = 0xFB;

// The set-up the engine gets again after a failed transfer, once the link's pins are set:
// loopback off, divisor 0, the low pins, then the upper pins of kOpenPins.
const Bytes kSetUpAgain{0x85, 0x86, 0x00, 0x00, 0x80, kIdleLow, kLowDirection, 0x82, 0x0B, 0x0F};

// A write enable frame, and a status read frame with "send immediate" after it.
const Bytes kWriteEnableFrame{
    0x80, kSelectedLow, kLowDirection,        // select
    0x11, 0x00,         0x00,          0x06,  // the opcode out
    0x80, kIdleLow,     kLowDirection,        // release
};
const Bytes kStatusRead{
    0x80, kSelectedLow, kLowDirection,        // select
    0x11, 0x00,         0x00,          0x05,  // the opcode out
    0x20, 0x00,         0x00,                 // one byte in
    0x80, kIdleLow,     kLowDirection,        // release
    0x87,
};

// An FT2232 emulator with an M25P16 on its pins, the cable on top, both on virtual time, and
// the flash command set on the cable.
struct Rig {
  explicit Rig(ChipType type = ChipType::Ft2232C) : usb(&chip, type) {
    link.SetClock([this] { return usb.seconds(); });
  }
  void Setup() {
    link.SetupUsb();
    ASSERT_FALSE(link.aborted());
    ASSERT_TRUE(link.isOpen());
    usb.ClearWriteLog();
    usb.ResetCounters();
    chip.ClearLog();
  }
  // The calls the flash command set makes, for the replies they return.
  CableStatus WriteEnable() {
    const uint8_t control = M25pFlash::kWriteEnable, scratch = 0;
    return cable.TransferOut(link.handle(), kMode0, true, false, 8, &control, 1, false, 8, &scratch,
                             1, kNoWait, kNoPins);
  }
  CableStatus ReadStatus(uint8_t& status) {
    const uint8_t control = M25pFlash::kReadStatus;
    uint32_t returned = 0;
    return cable.TransferIn(link.handle(), kMode0, true, false, 8, &control, 1, true, true, 8,
                            &status, returned, kNoPins);
  }
  std::vector<uint8_t> executed() const {
    std::vector<uint8_t> opcodes;
    for (const auto& command : chip.log()) {
      if (command.executed) opcodes.push_back(command.opcode);
    }
    return opcodes;
  }

  M25pFlash chip{k2MiB};
  MpsseEmulator usb;
  FtdiCable cable{usb, [this] { return usb.Now(); },
                  [this](std::chrono::nanoseconds time) { usb.Sleep(time); }};
  testing_support::ScriptedPrompter prompter;
  ui::NullStatusView view;
  spi::FlashLink link{cable, prompter, view};
};

Bytes Joined(Bytes first, const Bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

Bytes Pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(seed + 7 * i);
  return bytes;
}

TEST(FtdiCableSetup, GoldenBytesOnEachChip) {
  struct Case {
    const char* name;
    ChipType type;
    Bytes start;
  };
  const Case cases[] = {
      {"FT2232C: no divide-by-5", ChipType::Ft2232C, {0x85, 0x86, 0x00, 0x00, 0x80, 0x08, 0x0B}},
      {"FT2232H: divide-by-5 on",
       ChipType::Ft2232H,
       {0x8B, 0x85, 0x86, 0x00, 0x00, 0x80, 0x08, 0x0B}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.type);
    rig.link.SetupUsb();
    const Writes expected{c.start, {0x80, kIdleLow, kLowDirection, 0x82, 0x0B, 0x0F}, {0x83, 0x87}};
    EXPECT_EQ(rig.usb.writeLog(), expected);
    EXPECT_EQ(rig.usb.latencyMilliseconds(), FtdiCable::kLatencyTimerMilliseconds);
    EXPECT_FALSE(rig.usb.loopback());
    EXPECT_EQ(rig.usb.clockHertz(), 6'000'000u);
    EXPECT_EQ(rig.usb.counters().badCommands, 0u);
    EXPECT_EQ(rig.usb.counters().roundTrips, 1u);  // the upper pins read back
    EXPECT_TRUE(rig.usb.violations().empty()) << rig.usb.violations().front();
    EXPECT_TRUE(rig.prompter.boxes().empty());
  }
}

TEST(FtdiCableSetup, PinStatesThroughSetupAndClose) {
  Rig rig;
  uint32_t count = 0;
  ASSERT_EQ(rig.cable.CountDevices(count), 0u);
  ASSERT_EQ(count, 1u);
  char name[50] = {};
  uint32_t location = 0;
  ASSERT_EQ(rig.cable.DescribeDevice(0, name, sizeof name, location), 0u);
  uint32_t handle = 0;
  ASSERT_EQ(rig.cable.OpenDevice(name, location, handle), 0u);

  ASSERT_EQ(rig.cable.StartSpi(handle, 0), 0u);
  EXPECT_EQ(rig.usb.lowPins(), (PinByte{0x08, 0x0B}));  // SPI lines only, chip deselected
  EXPECT_EQ(rig.usb.highPins().direction, 0u);

  ASSERT_EQ(rig.cable.SetPinLevels(handle, kIdle, kOpenPins), 0u);
  EXPECT_EQ(rig.usb.lowPins(), (PinByte{kIdleLow, kLowDirection}));
  EXPECT_EQ(rig.usb.highPins(), (PinByte{0x0B, 0x0F}));
  spi::UpperPinLevels levels;
  ASSERT_EQ(rig.cable.ReadUpperPins(handle, levels), 0u);
  EXPECT_EQ(std::vector<uint32_t>(levels.high, levels.high + 4),
            (std::vector<uint32_t>{1, 1, 0, 1}));

  ASSERT_EQ(rig.cable.SetPinLevels(handle, kIdle, kClosePins), 0u);
  ASSERT_EQ(rig.cable.CloseDevice(handle), 0u);
  EXPECT_FALSE(rig.usb.isOpen());
  EXPECT_EQ(rig.usb.highPins(), (PinByte{0x0A, 0x0F}));  // upper pin 1 low, the rest kept
  EXPECT_EQ(rig.usb.lowPins(), (PinByte{kIdleLow, kLowDirection}));
  EXPECT_FALSE(rig.chip.selected());
  uint8_t status = 0;
  EXPECT_EQ(rig.cable.TransferOut(handle, kMode0, true, false, 8, &status, 1, false, 0, nullptr, 0,
                                  kNoWait, kNoPins),
            spi::kCableInvalidHandle);
}

TEST(FtdiCableTransfer, GoldenBytesOfWriteEnableThenStatusRead) {
  Rig rig;
  rig.Setup();
  ASSERT_EQ(rig.WriteEnable(), 0u);
  EXPECT_EQ(rig.usb.counters().writes, 0u) << "TransferOut must only queue";

  uint8_t status = 0;
  ASSERT_EQ(rig.ReadStatus(status), 0u);
  EXPECT_EQ(status, M25pFlash::kStatusWriteEnabled);
  EXPECT_EQ(rig.usb.writeLog(), Writes{Joined(kWriteEnableFrame, kStatusRead)});
  EXPECT_EQ(rig.usb.counters().roundTrips, 1u);
  EXPECT_EQ(rig.executed(), (Bytes{M25pFlash::kWriteEnable, M25pFlash::kReadStatus}));
}

TEST(FtdiCableTransfer, APageProgramCostsOneRoundTripAndReadsBack) {
  // Read pieces as libftdi1 hands them out: whole packets, single bytes, and empty reads.
  struct Case {
    const char* name;
    size_t piece;
    uint32_t emptyEvery;
  };
  const Case cases[] = {
      {"whole packets", 62, 0},
      {"one byte at a time", 1, 0},
      {"every other read empty", 62, 2},
      {"odd pieces, some empty", 5, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.usb.DriveChipTiming();
    rig.Setup();
    rig.usb.SetReadPieces(c.piece, c.emptyEvery);
    const Bytes page = Pattern(256, 0x31);
    const uint32_t address = 0x1200;

    // Nothing is known of the chip yet: a look at its status first. Then write enable, the
    // status read proving it latched, the page program and the status reads during the idle
    // after it (a typical page program, 0.64 ms, ends within it) go out in one transfer.
    EXPECT_TRUE(rig.link.ProgramPage(address, page.data(), 256));
    EXPECT_EQ(rig.usb.counters().roundTrips, 2u);
    const uint8_t status = M25pFlash::kReadStatus;
    EXPECT_EQ(rig.executed(),
              (Bytes{status, M25pFlash::kWriteEnable, status, M25pFlash::kPageProgram, status,
                     status, status, status, status}));

    Bytes back(256);
    EXPECT_TRUE(rig.link.ReadFlash(address, back.data(), 256));
    EXPECT_EQ(back, page);
    EXPECT_EQ(rig.usb.counters().roundTrips, 3u);
    EXPECT_EQ(rig.usb.counters().protocolViolations, 0u);
    EXPECT_EQ(rig.usb.counters().latencyWaits, 0u);
  }
}

TEST(FtdiCableTransfer, EveryTransferInIsOneRoundTrip) {
  Rig rig;
  rig.Setup();
  rig.usb.SetReadPieces(62, 3);
  std::iota(rig.chip.memory().begin(), rig.chip.memory().begin() + 1024, uint8_t(0));
  Bytes buffer(300);
  for (uint32_t i = 1; i <= 5; ++i) {
    ASSERT_TRUE(rig.link.ReadFlash(100 * i, buffer.data(), 300));
    EXPECT_EQ(buffer[0], uint8_t(100 * i));
    EXPECT_EQ(buffer[299], uint8_t(100 * i + 299));
    EXPECT_EQ(rig.usb.counters().roundTrips, i);
    EXPECT_EQ(rig.usb.counters().writes, i);
  }
}

TEST(FtdiCableTransfer, QueuedCommandsAreWrittenByCloseAndWhenTheQueueIsFull) {
  Rig rig;
  rig.Setup();
  ASSERT_EQ(rig.WriteEnable(), 0u);
  EXPECT_FALSE(rig.chip.status() & M25pFlash::kStatusWriteEnabled);
  ASSERT_EQ(rig.cable.CloseDevice(rig.link.handle()), 0u);
  EXPECT_TRUE(rig.chip.status() & M25pFlash::kStatusWriteEnabled);
  EXPECT_EQ(rig.usb.counters().writes, 1u);

  Rig full;
  full.Setup();
  const Bytes data = Pattern(256, 0);
  const uint8_t control[4] = {M25pFlash::kPageProgram, 0, 0, 0};
  size_t frames = 0;
  while (full.usb.counters().writes == 0) {
    ASSERT_EQ(full.cable.TransferOut(full.link.handle(), kMode0, true, false, 32, control, 4, true,
                                     8 * 256, data.data(), 256, kNoWait, kNoPins),
              0u);
    ++frames;
  }
  const size_t written = full.usb.writeLog().front().size();
  EXPECT_GE(written, FtdiCable::kQueueLimit);
  EXPECT_LT(written - (written / frames), FtdiCable::kQueueLimit) << "written one frame late";
}

// A batch is checked whole before any of it is queued: a bad frame anywhere in it sends nothing
// of the batch, and what was queued before it goes out unchanged with the next batch.
TEST(FtdiCableExchange, ABatchWithABadFrameQueuesNothingOfIt) {
  static const uint8_t kStatusOpcode = M25pFlash::kReadStatus;
  static uint8_t scratch[4] = {};
  struct Case {
    const char* name;
    size_t position;
    spi::SpiFrame bad;
  };
  const Case cases[] = {
      {"the first frame's bytes are missing", 0, {nullptr, 4}},
      {"the fifth frame has no room for its reply", 4, {&kStatusOpcode, 1, nullptr, 1}},
      {"the last frame reads more than one transfer takes",
       5,
       {&kStatusOpcode, 1, scratch, FtdiCable::kMaxTransferBytes + 1}},
      // Eight times this count wraps to zero bits.
      {"the third frame sends 512 MiB", 2, {&kStatusOpcode, 1u << 29}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.Setup();
    ASSERT_EQ(rig.WriteEnable(), 0u);
    uint8_t statuses[6] = {};
    std::vector<spi::SpiFrame> batch;
    for (uint8_t& status : statuses) batch.push_back({&kStatusOpcode, 1, &status, 1});
    batch[c.position] = c.bad;
    EXPECT_EQ(rig.cable.Exchange(rig.link.handle(), batch), spi::kCableInvalidParameter);
    EXPECT_TRUE(rig.usb.writeLog().empty());

    uint8_t status = 0;
    const spi::SpiFrame statusRead{&kStatusOpcode, 1, &status, 1};
    ASSERT_EQ(rig.cable.Exchange(rig.link.handle(), {&statusRead, 1}), 0u);
    EXPECT_EQ(rig.usb.writeLog(), Writes{Joined(kWriteEnableFrame, kStatusRead)});
    EXPECT_EQ(status, M25pFlash::kStatusWriteEnabled);
    EXPECT_EQ(rig.executed(), (Bytes{M25pFlash::kWriteEnable, M25pFlash::kReadStatus}));
  }
}

TEST(FtdiCableFaults, PulledCableFailsQuicklyAndNeverHangs) {
  struct Case {
    const char* name;
    void (*fault)(MpsseEmulator&);
  };
  const Case cases[] = {
      {"unplugged: the write fails", [](MpsseEmulator& usb) { usb.Unplug(); }},
      {"reads fail", [](MpsseEmulator& usb) { usb.FailReads(true); }},
      {"reads return nothing", [](MpsseEmulator& usb) { usb.StarveReads(true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.Setup();
    // The write enable is only queued: its failure shows at the next call that writes.
    ASSERT_EQ(rig.WriteEnable(), 0u);
    c.fault(rig.usb);
    const auto before = rig.usb.Now();
    uint8_t status = 0;
    EXPECT_NE(rig.ReadStatus(status), 0u);
    EXPECT_LT(rig.usb.Now() - before, std::chrono::seconds(1));
    EXPECT_LT(rig.usb.counters().reads, 1000u);
  }
}

TEST(FtdiCableFaults, LateReplyIsNotTakenForTheNextAnswer) {
  Rig rig;
  rig.Setup();
  std::fill_n(rig.chip.memory().begin(), 256, 0x11);
  std::fill_n(rig.chip.memory().begin() + 256, 256, 0x22);
  Bytes buffer(256);
  rig.usb.StarveReads(true);
  EXPECT_FALSE(rig.link.ReadFlash(0, buffer.data(), 256));
  rig.usb.StarveReads(false);
  ASSERT_TRUE(rig.link.ReadFlash(256, buffer.data(), 256));
  EXPECT_EQ(buffer, Bytes(256, 0x22));
}

// A page program batch whose chip stops answering inside the page's data, until the read times
// out: the engine keeps the shift command it has begun, and would clock the next 160 bytes
// written into the flash as the rest of the page, with chip select still low.
void StallInsidePageProgram(Rig& rig) {
  static const uint8_t kEnable = M25pFlash::kWriteEnable;
  static const uint8_t kStatusOpcode = M25pFlash::kReadStatus;
  const Bytes program = Joined({M25pFlash::kPageProgram, 0x00, 0x20, 0x00}, Pattern(256, 0x5A));
  uint8_t status = 0;
  const spi::SpiFrame frames[] = {
      {&kEnable, 1}, {program.data(), uint32_t(program.size())}, {&kStatusOpcode, 1, &status, 1}};
  // The write enable frame, the page program's select and shift header, 100 of its 260 bytes.
  rig.usb.StallEngineAfter(kWriteEnableFrame.size() + 3 + 3 + 100);
  EXPECT_EQ(rig.cable.Exchange(rig.link.handle(), frames), spi::kCableTimeout);
  rig.usb.ClearWriteLog();
  rig.chip.ClearLog();
}

// After a batch that timed out, whichever call comes next first sets the engine up again,
// then sends its own bytes; the batch after it reaches the flash byte for byte.
TEST(FtdiCableFaults, AfterAStalledBatchTheNextCallSetsTheEngineUpFirst) {
  struct Case {
    const char* name;
    CableStatus (*call)(Rig&);
    Writes sent;
  };
  const Case cases[] = {
      {"TransferOut (only queues)", [](Rig& rig) { return rig.WriteEnable(); }, {kSetUpAgain}},
      {"TransferIn",
       [](Rig& rig) {
         uint8_t status = 0;
         return rig.ReadStatus(status);
       },
       {kSetUpAgain, kStatusRead}},
      {"Exchange",
       [](Rig& rig) {
         static const uint8_t kStatusOpcode = M25pFlash::kReadStatus;
         uint8_t status = 0;
         const spi::SpiFrame frame{&kStatusOpcode, 1, &status, 1};
         return rig.cable.Exchange(rig.link.handle(), {&frame, 1});
       },
       {kSetUpAgain, kStatusRead}},
      {"SetPinLevels",
       [](Rig& rig) { return rig.cable.SetPinLevels(rig.link.handle(), kIdle, kOpenPins); },
       {kSetUpAgain, {0x80, kIdleLow, kLowDirection, 0x82, 0x0B, 0x0F}}},
      {"ReadUpperPins",
       [](Rig& rig) {
         spi::UpperPinLevels levels;
         return rig.cable.ReadUpperPins(rig.link.handle(), levels);
       },
       {kSetUpAgain, {0x83, 0x87}}},
      {"Wait", [](Rig& rig) { return rig.cable.Wait(rig.link.handle(), 0.001); }, {kSetUpAgain}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.usb.DriveChipTiming();
    rig.Setup();
    StallInsidePageProgram(rig);

    EXPECT_EQ(c.call(rig), 0u);
    EXPECT_EQ(rig.usb.writeLog(), c.sent);
    EXPECT_FALSE(rig.chip.selected());

    const uint32_t address = 0x3000;
    const Bytes page = Pattern(256, 0xC3);
    EXPECT_TRUE(rig.link.ProgramPage(address, page.data(), 256));
    Bytes back(256);
    EXPECT_TRUE(rig.link.ReadFlash(address, back.data(), 256));
    EXPECT_EQ(back, page);
    EXPECT_TRUE(std::equal(page.begin(), page.end(), rig.chip.memory().begin() + address));
    // The page the stalled batch began never reached the flash.
    EXPECT_EQ(rig.chip.memory()[0x2000], 0xFF);
    EXPECT_EQ(rig.usb.counters().badCommands, 0u);
  }
}

// The close after a batch that timed out: the engine is set up again before the close's pins
// go out, so they take effect, and the flash is left released.
TEST(FtdiCableFaults, AfterAStalledBatchTheCloseSetsItsPins) {
  struct Case {
    const char* name;
    void (*close)(Rig&);
    Writes sent;
    PinByte upper;
  };
  const Case cases[] = {
      {"the link's close: pins, then the device",
       [](Rig& rig) { EXPECT_TRUE(rig.link.CloseUsb()); },
       {kSetUpAgain, {0x80, kIdleLow, kLowDirection, 0x82, 0x0A, 0x0F}},
       {0x0A, 0x0F}},
      {"the device alone",
       [](Rig& rig) { EXPECT_EQ(rig.cable.CloseDevice(rig.link.handle()), 0u); },
       {kSetUpAgain},
       {0x0B, 0x0F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.Setup();
    StallInsidePageProgram(rig);
    c.close(rig);
    EXPECT_EQ(rig.usb.writeLog(), c.sent);
    EXPECT_FALSE(rig.usb.isOpen());
    EXPECT_TRUE(rig.usb.mpsseMode());
    EXPECT_FALSE(rig.usb.loopback());
    EXPECT_EQ(rig.usb.lowPins(), (PinByte{kIdleLow, kLowDirection}));
    EXPECT_EQ(rig.usb.highPins(), c.upper);
    EXPECT_FALSE(rig.chip.selected());
    EXPECT_TRUE(rig.chip.log().empty());
  }
}

// A set-up that fails fails the call, which sends nothing of its own; the next call tries
// the set-up again.
TEST(FtdiCableFaults, ASetUpThatFailsFailsTheCallAndIsTriedAgain) {
  Rig rig;
  rig.Setup();
  StallInsidePageProgram(rig);
  rig.usb.FailControl(true);
  EXPECT_EQ(rig.WriteEnable(), spi::kCableIoError);
  EXPECT_EQ(rig.cable.SetPinLevels(rig.link.handle(), kIdle, kClosePins), spi::kCableIoError);
  uint8_t status = 0;
  EXPECT_EQ(rig.ReadStatus(status), spi::kCableIoError);
  EXPECT_TRUE(rig.usb.writeLog().empty());

  rig.usb.FailControl(false);
  ASSERT_EQ(rig.ReadStatus(status), 0u);
  // Neither the write enable nor the close pins were kept for later.
  EXPECT_EQ(rig.usb.writeLog(), (Writes{kSetUpAgain, kStatusRead}));
  EXPECT_EQ(rig.usb.highPins(), (PinByte{0x0B, 0x0F}));
  EXPECT_EQ(rig.executed(), Bytes{M25pFlash::kReadStatus});
}

TEST(MpsseEmulatorCommands, UnknownAndHOnlyCommandsAnswerBadCommand) {
  struct Case {
    const char* name;
    ChipType type;
    Bytes reply;
  };
  const Case cases[] = {
      {"FT2232C knows neither", ChipType::Ft2232C, {0xFA, 0x8A, 0xFA, 0x8B, 0xFA, 0xAA}},
      {"FT2232H knows the clock commands", ChipType::Ft2232H, {0xFA, 0xAA}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    M25pFlash chip(k2MiB);
    MpsseEmulator usb(&chip, c.type);
    ASSERT_EQ(usb.Open(0), 0);
    ASSERT_EQ(usb.SetMpsseMode(), 0);
    const Bytes commands{0x8A, 0x8B, 0xAA, 0x87};
    ASSERT_EQ(usb.Write(commands), 4);
    Bytes reply(8);
    const int got = usb.Read(reply);
    ASSERT_GE(got, 0);
    reply.resize(size_t(got));
    EXPECT_EQ(reply, c.reply);
    EXPECT_EQ(usb.counters().badCommands, c.reply.size() / 2);

    // Without "send immediate" a short reply waits for the latency timer.
    const auto before = usb.Now();
    ASSERT_EQ(usb.Write(Bytes{0x83}), 1);
    ASSERT_EQ(usb.Read(reply), 1);
    EXPECT_EQ(usb.counters().latencyWaits, 1u);
    EXPECT_EQ(usb.Now() - before,
              MpsseEmulator::kRoundTripCost + std::chrono::milliseconds(usb.latencyMilliseconds()));
  }
}

// An engine stopped inside a shift command keeps it through a purge, a reset and MPSSE mode
// entered again, and takes the next bytes as the rest of its data; a bit-mode reset ends it.
TEST(MpsseEmulatorCommands, OnlyABitModeResetEndsABegunCommand) {
  struct Case {
    const char* name;
    void (*recover)(MpsseEmulator&);
    size_t reply;  // what a pin read sent afterwards answers
  };
  const Case cases[] = {
      {"purge", [](MpsseEmulator& usb) { usb.Purge(); }, 0},
      {"reset and purge, then MPSSE mode again",
       [](MpsseEmulator& usb) {
         usb.Reset();
         usb.Purge();
         usb.SetMpsseMode();
       },
       0},
      {"bit-mode reset, then MPSSE mode",
       [](MpsseEmulator& usb) {
         usb.ResetBitMode();
         usb.SetMpsseMode();
       },
       1},
  };
  const Bytes readLowPins{0x81, 0x87};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    M25pFlash chip(k2MiB);
    MpsseEmulator usb(&chip);
    ASSERT_EQ(usb.Open(0), 0);
    ASSERT_EQ(usb.SetMpsseMode(), 0);
    ASSERT_EQ(usb.Write(Bytes{0x80, 0x08, 0x0B}), 3);
    // The engine answers the pin read, takes the header of a two-byte shift and stops.
    usb.StallEngineAfter(4);
    ASSERT_EQ(usb.Write(Bytes{0x81, 0x11, 0x01, 0x00, 0xAA, 0xBB, 0x87}), 7);
    Bytes reply(4);
    EXPECT_EQ(usb.Read(reply), 0) << "a stalled engine answers nothing";

    c.recover(usb);
    ASSERT_EQ(usb.Write(readLowPins), 2);
    EXPECT_EQ(usb.Read(reply), int(c.reply));
  }
}

TEST(FtdiCableDevices, NamesLocationsAndOpeningTheOneAsked) {
  Rig rig;
  rig.usb.SetDevices({{"Dual RS232", {1, {2}}}, {"Dual RS232-HS", {3, {1, 4}}}});
  uint32_t count = 0;
  ASSERT_EQ(rig.cable.CountDevices(count), 0u);
  EXPECT_EQ(count, 2u);

  char name[50] = {};
  uint32_t location = 0;
  ASSERT_EQ(rig.cable.DescribeDevice(1, name, sizeof name, location), 0u);
  EXPECT_STREQ(name, "Dual RS232-HS A");
  EXPECT_EQ(location, 0x03140000u);
  EXPECT_NE(rig.cable.DescribeDevice(2, name, sizeof name, location), 0u);
  char small[8] = {};
  EXPECT_NE(rig.cable.DescribeDevice(0, small, sizeof small, location), 0u);
  EXPECT_STREQ(small, "Dual RS");

  uint32_t handle = 0;
  EXPECT_NE(rig.cable.OpenDevice("Dual RS232 A", 0x03140000, handle), 0u);
  EXPECT_EQ(handle, 0u);
  ASSERT_EQ(rig.cable.OpenDevice("Dual RS232-HS A", 0x03140000, handle), 0u);
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(rig.usb.openedIndex(), 1u);
}

// With several cables attached the flows take the last one listed; a selection narrows the
// list to the one cable asked for, so the same choice then falls on it.
TEST(FtdiCableDevices, ASelectionMakesTheFlowsOpenThatCable) {
  struct Case {
    spi::CableSelector selector;
    size_t opened;
  };
  const Case cases[] = {
      {{}, 2},
      {{"FT-SECOND", ""}, 1},
      {{"", "1-2"}, 0},
      {{"", "3-1.4"}, 1},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.usb.SetDevices({{"Dual RS232", {1, {2}}, "FT-FIRST"},
                        {"Dual RS232", {3, {1, 4}}, "FT-SECOND"},
                        {"Dual RS232", {3, {2}}, "FT-THIRD"}});
    rig.cable.Select(c.selector);
    rig.link.SetupUsb();
    EXPECT_FALSE(rig.link.aborted()) << c.selector.serial << c.selector.location;
    EXPECT_EQ(rig.usb.openedIndex(), c.opened) << c.selector.serial << c.selector.location;
    EXPECT_TRUE(rig.prompter.texts().empty());
  }
}

// Each way a cable cannot be had ends the set-up with the flows' own message, then one that
// says why and what to do.
TEST(FtdiCableDevices, ACableThatCannotBeHadSaysWhy) {
  constexpr const char* kAccess =
      "Access to the FT2232C cable was denied.\nInstall the cable's udev rule (see the help page) "
      "and plug the cable in again.";
  struct Case {
    const char* name;
    spi::CableHolder holder;
    spi::CableSelector selector;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"no permission", spi::CableHolder::NoPermission, {}, {"Could not open device.", kAccess}},
      {"held by another program",
       spi::CableHolder::OtherProgram,
       {},
       {"Could not open device.", "The FT2232C cable is in use by another program."}},
      {"serial not attached",
       spi::CableHolder::Free,
       {"FT-ELSEWHERE", ""},
       {"FT2232C device not found.", "No FT2232C cable with serial number FT-ELSEWHERE."}},
      {"location not attached",
       spi::CableHolder::Free,
       {"", "2-7"},
       {"FT2232C device not found.", "No FT2232C cable at USB location 2-7."}},
      // A cable the user may not open cannot tell its serial number, so it may be the one.
      {"serial asked of a cable without permission",
       spi::CableHolder::NoPermission,
       {"FT-ELSEWHERE", ""},
       {"FT2232C device not found.", kAccess}},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.usb.SetDevices({{"Dual RS232", {1, {2}}, "FT-FIRST", c.holder}});
    rig.cable.Select(c.selector);
    rig.link.SetupUsb();
    EXPECT_TRUE(rig.link.aborted()) << c.name;
    EXPECT_FALSE(rig.link.isOpen()) << c.name;
    EXPECT_FALSE(rig.usb.isOpen()) << c.name;
    EXPECT_EQ(rig.prompter.texts(), c.texts) << c.name;
  }
}

TEST(FtdiCableDevices, LocationIdPacksBusAndPortPath) {
  struct Case {
    const char* name;
    spi::UsbPlace place;
    uint32_t id;
  };
  const Case cases[] = {
      {"root port", {1, {2}}, 0x01200000},
      {"behind a hub", {3, {1, 4}}, 0x03140000},
      {"six hubs deep, seventh dropped", {2, {1, 2, 3, 4, 5, 6, 7}}, 0x02123456},
      {"port above 15", {1, {0x12}}, 0x01200000},
  };
  for (const Case& c : cases) EXPECT_EQ(FtdiCable::LocationIdOf(c.place), c.id) << c.name;
}

}  // namespace
