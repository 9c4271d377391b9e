/*
 * Drives SimulatedCable through the same calls the program makes and checks what reaches the
 * simulated M25P chip, what the caller gets back, and what ends up in the flash file. Helpers wrap
 * the raw calls: Open yields a handle with the upper pins set, In and Out make mode 0 transfers,
 * and ProgramPage and ReadFlash build on those. Tests then look past the cable, at the chip's log,
 * memory and status, to prove that a refused call had no effect. Order matters throughout: the
 * pins must be set before the chip answers, a write enable must precede each program or erase, and
 * a changed chip is saved to its file at close.
 */
#include "spi/simulated_cable.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <barrier>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/inject_faults.h"
#include "support/temp_dir.h"

namespace {

using spi::CableStatus;
using spi::M25pFlash;
using spi::SimulatedCable;
using Bytes = std::vector<uint8_t>;
using Call = SimulatedCable::Call;

// 256 KiB, the size whose signature the tests below expect to be 0x11. Addresses used with this
// chip have to stay below 0x40000.
constexpr uint32_t kSmallChip = 0x40000;

// Upper pins as the program sets them on opening (pin 1 high: the siren's controller held in
// reset) and on closing (pin 1 low).
constexpr spi::UpperPinSetup kOpenPins{{{1, 1}, {1, 1}, {1, 0}, {1, 1}}};
// Differs from kOpenPins in the level of pin 1 alone. The pin stays an output, so it is actively
// driven low rather than left floating.
constexpr spi::UpperPinSetup kClosePins{{{1, 0}, {1, 1}, {1, 0}, {1, 1}}};

// The transfers as the program makes them: SPI mode 0 with its fixed records.
CableStatus In(SimulatedCable& cable, uint32_t handle, const Bytes& control, Bytes& reply) {
  // Control goes out on the falling edge and the reply is sampled on the rising one, most
  // significant bit first in both directions. Lengths are passed in bits, eight per byte, so the
  // size of reply decides how much is read.
  uint32_t returned = 0;
  const CableStatus status = cable.TransferIn(
      handle, {}, true, false, uint32_t(control.size() * 8), control.data(),
      uint32_t(control.size()), true, true, uint32_t(reply.size() * 8), reply.data(), returned, {});
  // The byte count is checked after a success only, because the tests also use this helper for
  // transfers that are meant to fail.
  if (status == spi::kCableOk) {
    EXPECT_EQ(returned, reply.size());
  }
  return status;
}

// Without data the program still passes one scratch byte (8 bits) that carries nothing.
CableStatus Out(SimulatedCable& cable, uint32_t handle, const Bytes& control,
                const Bytes& data = {}) {
  // An empty data clears the send flag, yet the length arguments still describe the one scratch
  // byte. They have to agree with each other even when nothing is sent, as the mode 0 test below
  // shows.
  const bool send = !data.empty();
  const Bytes scratch{0x00};
  const Bytes& payload = send ? data : scratch;
  return cable.TransferOut(handle, {}, true, false, uint32_t(control.size() * 8), control.data(),
                           uint32_t(control.size()), send, uint32_t(payload.size() * 8),
                           payload.data(), uint32_t(payload.size()), {}, {});
}

// The address follows the opcode as three bytes, highest first: 0x1FFF00 becomes 1F FF 00. Bits
// above the 24th are dropped.
Bytes WithAddress(uint8_t opcode, uint32_t address) {
  return {opcode, uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address)};
}

// The link's opening calls in their order; the handle, or 0 when the open failed.
uint32_t Open(SimulatedCable& cable) {
  // The statuses of the count and describe calls are not checked here. A failed describe leaves
  // name and location as declared, and OpenDevice then refuses them, so the failure still comes
  // out as handle 0. With several devices the last one listed is opened.
  uint32_t count = 0;
  cable.CountDevices(count);
  char name[50] = "";
  uint32_t location = 0;
  cable.DescribeDevice(count - 1, name, sizeof name, location);
  uint32_t handle = 0;
  if (cable.OpenDevice(name, location, handle) != spi::kCableOk) return 0;
  EXPECT_EQ(cable.StartSpi(handle, 0), spi::kCableOk);
  // Has to come before any transfer: until upper pin 1 is driven high, nothing sent reaches the
  // chip.
  EXPECT_EQ(cable.SetPinLevels(handle, {}, kOpenPins), spi::kCableOk);
  return handle;
}

// The pins are lowered first because that call needs a handle that is still open. Its status is
// dropped, so the result speaks for the close alone, including the save to the flash file.
CableStatus Close(SimulatedCable& cable, uint32_t handle) {
  cable.SetPinLevels(handle, {}, kClosePins);
  return cable.CloseDevice(handle);
}

// Five control bytes (the opcode and four zeros), then one byte in.
uint8_t ReadSignature(SimulatedCable& cable, uint32_t handle) {
  // The signature identifies the chip by its size. In these tests 256 KiB answers 0x11, 512 KiB
  // answers 0x12 and 2 MiB answers 0x14.
  Bytes reply(1);
  EXPECT_EQ(In(cable, handle, {M25pFlash::kReadSignature, 0, 0, 0, 0}, reply), spi::kCableOk);
  return reply[0];
}

// Status reads until the chip reports ready (at most 100); returns the reads made.
// Status reads, 10 ms apart on the cable's clock once the first has found the chip busy, until
// one finds it ready (at most 100).
int PollUntilReady(SimulatedCable& cable, uint32_t handle) {
  // Starting from a busy status makes the loop read at least once, so a chip that is already ready
  // returns 1.
  Bytes status{M25pFlash::kStatusBusy};
  int reads = 0;
  // The limit keeps a chip that never gets ready from hanging the test. At 100 reads there have
  // been 99 waits, 0.99 s on the cable's clock and not in real time. A caller sees the limit as a
  // return value of 100.
  while (reads < 100 && (status[0] & M25pFlash::kStatusBusy) != 0) {
    if (reads > 0) {
      EXPECT_EQ(cable.Wait(handle, 0.01), spi::kCableOk);
    }
    EXPECT_EQ(In(cable, handle, {M25pFlash::kReadStatus}, status), spi::kCableOk);
    ++reads;
  }
  return reads;
}

// Write enable, page program, then the busy wait; returns the status reads made.
int ProgramPage(SimulatedCable& cable, uint32_t handle, uint32_t address, const Bytes& data) {
  // The write enable is sent anew for each page, since an M25P clears its latch at the end of a
  // program cycle and ignores a page program without it.
  EXPECT_EQ(Out(cable, handle, {M25pFlash::kWriteEnable}), spi::kCableOk);
  EXPECT_EQ(Out(cable, handle, WithAddress(M25pFlash::kPageProgram, address), data), spi::kCableOk);
  return PollUntilReady(cable, handle);
}

// One read command streams consecutive bytes from the address on, so any count fits in a single
// transfer. The chip has to be ready, which is why ProgramPage polls before it returns.
Bytes ReadFlash(SimulatedCable& cable, uint32_t handle, uint32_t address, size_t count) {
  Bytes data(count);
  EXPECT_EQ(In(cable, handle, WithAddress(M25pFlash::kRead, address), data), spi::kCableOk);
  return data;
}

// Because 13 is odd, any 256 consecutive bytes are all different (1, 14, 27 and so on), so a
// shifted or swapped byte within a page shows up in a comparison.
Bytes Pattern(size_t count) {
  Bytes data(count);
  for (size_t i = 0; i < count; ++i) data[i] = uint8_t(i * 13 + 1);
  return data;
}

// --- The program's path -------------------------------------------------------------------

TEST(SimulatedCable, ProgramsAndReadsBackThroughTheCallsTheProgramMakes) {
  SimulatedCable cable(kSmallChip);
  const uint32_t handle = Open(cable);
  ASSERT_NE(handle, 0u);

  uint32_t hertz = 0;
  EXPECT_EQ(cable.QueryClockFrequency(0, hertz), spi::kCableOk);
  EXPECT_EQ(hertz, 6'000'000u);
  spi::UpperPinLevels levels;
  EXPECT_EQ(cable.ReadUpperPins(handle, levels), spi::kCableOk);
  // The levels read back are those driven by kOpenPins, where pin 3 is an output held low.
  EXPECT_EQ(Bytes(levels.high, levels.high + 4), (Bytes{1, 1, 0, 1}));

  EXPECT_EQ(ReadSignature(cable, handle), 0x11);
  const Bytes page = Pattern(256);
  EXPECT_EQ(ProgramPage(cable, handle, 0x100, page), 2) << "one busy read, then ready";
  EXPECT_EQ(cable.CallCount(Call::StatusRead), 2u);
  // A status read counts both as a StatusRead and as a TransferIn: one signature read plus two
  // status reads make three.
  EXPECT_EQ(cable.CallCount(Call::TransferIn), 3u);
  EXPECT_EQ(ReadFlash(cable, handle, 0x100, 256), page);

  EXPECT_EQ(Close(cable, handle), spi::kCableOk);
  EXPECT_FALSE(cable.isOpen());
  // Closing invalidates the handle, so a call that worked a moment ago now has to fail.
  EXPECT_NE(cable.ReadUpperPins(handle, levels), spi::kCableOk);
}

TEST(SimulatedCable, ClockFrequencyOfADivisor) {
  struct Case {
    uint32_t divisor;
    uint32_t hertz;
  };
  for (const Case& c :
       {Case{0, 6'000'000}, Case{1, 3'000'000}, Case{5, 1'000'000}, Case{0xFFFF, 91}}) {
    // No device is opened here: the query takes no handle and works on a fresh cable.
    SimulatedCable cable(kSmallChip);
    uint32_t hertz = 0;
    EXPECT_EQ(cable.QueryClockFrequency(c.divisor, hertz), spi::kCableOk) << c.divisor;
    EXPECT_EQ(hertz, c.hertz) << c.divisor;
  }
  SimulatedCable cable(kSmallChip);
  uint32_t hertz = 0;
  // One past the largest 16-bit divisor is refused with a status, so a caller has to check that
  // and not the frequency.
  EXPECT_NE(cable.QueryClockFrequency(0x10000, hertz), spi::kCableOk);
}

TEST(SimulatedCable, TransfersReachNothingUnlessUpperPin1IsDrivenHigh) {
  struct Case {
    const char* name;
    spi::UpperPin pin1;
  };
  // Each pair is output flag, then level. The second row shows that a high level counts for
  // nothing while the pin is an input.
  const Case cases[] = {
      {"DrivenLow", {1, 0}},
      {"InputWithLevelHigh", {0, 1}},
      {"Input", {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedCable cable(kSmallChip);
    const uint32_t handle = Open(cable);
    spi::UpperPinSetup pins = kOpenPins;
    pins.pin[0] = c.pin1;
    ASSERT_EQ(cable.SetPinLevels(handle, {}, pins), spi::kCableOk);

    EXPECT_EQ(ReadSignature(cable, handle), 0xFF) << "a floating data line reads high";
    // The data is all zeros so that a program that got through would show in the memory. The
    // return value is ignored: the floating line reads 0xFF, which has the busy bit set, so the
    // polling runs to its limit of 100.
    ProgramPage(cable, handle, 0, Bytes(4, 0x00));
    EXPECT_TRUE(cable.chip().log().empty());
    EXPECT_EQ(cable.chip().memory(), Bytes(kSmallChip, 0xFF));
    spi::UpperPinLevels levels;
    cable.ReadUpperPins(handle, levels);
    // Reads low in all three cases, even for the input whose level was set high, so the caller can
    // see that the chip is not reachable.
    EXPECT_EQ(levels.high[0], 0u);
  }
}

// --- Devices and handles --------------------------------------------------------------------

TEST(SimulatedCable, ListsTheSetNumberOfDevices) {
  for (uint32_t devices : {0u, 2u}) {
    SCOPED_TRACE(devices);
    SimulatedCable cable(kSmallChip);
    cable.SetDeviceCount(devices);
    // A value the cable would not report by itself, so a count left unwritten is noticed, also in
    // the case of 0 devices.
    uint32_t count = 99;
    EXPECT_EQ(cable.CountDevices(count), spi::kCableOk);
    EXPECT_EQ(count, devices);

    std::vector<uint32_t> locations;
    for (uint32_t index = 0; index < devices; ++index) {
      char name[50] = "";
      uint32_t location = 0;
      ASSERT_EQ(cable.DescribeDevice(index, name, sizeof name, location), spi::kCableOk);
      EXPECT_STREQ(name, "Simulated Siren A");
      // The devices share one name, so the location is what tells them apart and has to be unique.
      for (uint32_t other : locations) EXPECT_NE(location, other);
      locations.push_back(location);

      uint32_t handle = 0;
      ASSERT_EQ(cable.OpenDevice(name, location, handle), spi::kCableOk);
      // Closed before the next round, because the cable allows one open device at a time.
      EXPECT_EQ(cable.CloseDevice(handle), spi::kCableOk);
    }
    char name[50] = "";
    uint32_t location = 0;
    // The index equal to the count is the first one past the end. With 0 devices this makes even
    // index 0 invalid.
    EXPECT_NE(cable.DescribeDevice(devices, name, sizeof name, location), spi::kCableOk);
    uint32_t handle = 0;
    EXPECT_NE(cable.OpenDevice("Simulated Siren A", SimulatedCable::LocationIdOf(devices), handle),
              spi::kCableOk);
    EXPECT_FALSE(cable.isOpen());
  }
}

TEST(SimulatedCable, DeviceNameIsTruncatedToTheBuffer) {
  SimulatedCable cable(kSmallChip);
  char name[8];
  // Filling the buffer first makes a missing terminator visible. Of the 8 bytes, 7 carry the name
  // and the last holds the zero.
  std::memset(name, 'x', sizeof name);
  uint32_t location = 0;
  EXPECT_EQ(cable.DescribeDevice(0, name, sizeof name, location), spi::kCableOk);
  EXPECT_STREQ(name, "Simulat");
}

TEST(SimulatedCable, OpenNeedsAListedDeviceAndOnlyOnce) {
  SimulatedCable cable(kSmallChip);
  uint32_t handle = 0;
  EXPECT_NE(cable.OpenDevice("", 0, handle), spi::kCableOk) << "empty name of a failed describe";
  EXPECT_NE(cable.OpenDevice("Simulated Siren B", SimulatedCable::LocationIdOf(0), handle),
            spi::kCableOk);
  handle = Open(cable);
  ASSERT_NE(handle, 0u);
  // Name and location are both right this time, so the refusal can come only from the device being
  // open already. The signature read afterwards proves that the first handle still works.
  uint32_t second = 0;
  EXPECT_NE(cable.OpenDevice("Simulated Siren A", SimulatedCable::LocationIdOf(0), second),
            spi::kCableOk);
  EXPECT_EQ(ReadSignature(cable, handle), 0x11) << "the first open was disturbed";
}

TEST(SimulatedCable, CallsWithAWrongOrClosedHandleFail) {
  // One row per call that takes a handle, each with arguments that would succeed on an open
  // device. A failure is then due to the handle alone.
  const std::function<CableStatus(SimulatedCable&, uint32_t)> calls[] = {
      [](SimulatedCable& c, uint32_t h) { return c.StartSpi(h, 0); },
      [](SimulatedCable& c, uint32_t h) { return c.SetPinLevels(h, {}, kOpenPins); },
      [](SimulatedCable& c, uint32_t h) {
        spi::UpperPinLevels levels;
        return c.ReadUpperPins(h, levels);
      },
      [](SimulatedCable& c, uint32_t h) { return Out(c, h, {M25pFlash::kWriteEnable}); },
      [](SimulatedCable& c, uint32_t h) {
        Bytes reply(1);
        return In(c, h, {M25pFlash::kReadStatus}, reply);
      },
      [](SimulatedCable& c, uint32_t h) { return c.CloseDevice(h); },
  };
  int row = 0;
  for (const auto& call : calls) {
    SCOPED_TRACE(row++);
    SimulatedCable cable(kSmallChip);
    const uint32_t handle = Open(cable);
    // Tries a handle that was not given out, then 0, which the Open helper uses to mean failure.
    // CloseDevice is among the calls, so the cable must still be open afterwards.
    EXPECT_NE(call(cable, handle + 1), spi::kCableOk);
    EXPECT_NE(call(cable, 0), spi::kCableOk);
    EXPECT_TRUE(cable.isOpen());
    ASSERT_EQ(cable.CloseDevice(handle), spi::kCableOk);
    EXPECT_NE(call(cable, handle), spi::kCableOk) << "closed";
    // The log was not cleared after Open, so this also shows that opening sends no frame to the
    // chip.
    EXPECT_TRUE(cable.chip().log().empty());
  }
}

// --- Transfers outside SPI mode 0 -----------------------------------------------------------

TEST(SimulatedCable, TransfersOutsideSpiMode0FailWithoutTouchingTheChip) {
  // The defaults form a valid mode 0 transfer of one control byte and one data byte. Each case
  // below changes a single field, so the failure can be put down to that field.
  struct OutArgs {
    spi::StartCondition start;
    bool msbFirst = true;
    bool risingEdge = false;
    uint32_t controlBits = 8;
    uint32_t dataBits = 8;
  };
  struct InArgs {
    spi::StartCondition start;
    bool controlMsbFirst = true;
    bool controlRisingEdge = false;
    uint32_t controlBits = 8;
    bool dataMsbFirst = true;
    bool dataRisingEdge = true;
    uint32_t dataBits = 8;
  };
  struct Case {
    const char* name;
    std::function<CableStatus(SimulatedCable&, uint32_t)> call;
  };
  // The returned lambda keeps its own copy of the arguments, since the parameter is gone by the
  // time the loop makes the call.
  const auto out = [](OutArgs a) {
    return [a](SimulatedCable& c, uint32_t h) {
      const uint8_t control = M25pFlash::kWriteEnable;
      const uint8_t data = 0;
      // The send flag is false, yet the data lengths are still checked: the case with 16 data bits
      // for one data byte has to fail although no data would go out.
      return c.TransferOut(h, a.start, a.msbFirst, a.risingEdge, a.controlBits, &control, 1, false,
                           a.dataBits, &data, 1, {}, {});
    };
  };
  const auto in = [](InArgs a) {
    return [a](SimulatedCable& c, uint32_t h) {
      const uint8_t control = M25pFlash::kReadStatus;
      // Two bytes leave room for the case that asks for 12 bits.
      uint8_t buffer[2] = {};
      uint32_t returned = 0;
      return c.TransferIn(h, a.start, a.controlMsbFirst, a.controlRisingEdge, a.controlBits,
                          &control, 1, a.dataMsbFirst, a.dataRisingEdge, a.dataBits, buffer,
                          returned, {});
    };
  };
  const Case cases[] = {
      {"OutLeastSignificantBitFirst", out({.msbFirst = false})},
      {"OutOnRisingEdge", out({.risingEdge = true})},
      {"OutControlBitsNotEightPerByte", out({.controlBits = 7})},
      {"OutDataBitsNotEightPerByte", out({.dataBits = 16})},
      {"OutClockIdleHigh", out({.start = {.clockHigh = 1}})},
      {"OutChipSelectActiveHigh", out({.start = {.chipSelectHigh = 0}})},
      {"InControlLeastSignificantBitFirst", in({.controlMsbFirst = false})},
      {"InControlOnRisingEdge", in({.controlRisingEdge = true})},
      {"InControlBitsNotEightPerByte", in({.controlBits = 16})},
      {"InDataLeastSignificantBitFirst", in({.dataMsbFirst = false})},
      {"InDataOnFallingEdge", in({.dataRisingEdge = false})},
      {"InDataBitsNotWholeBytes", in({.dataBits = 12})},
      {"InOtherChipSelectLine", in({.start = {.chipSelectLine = 1}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedCable cable(kSmallChip);
    const uint32_t handle = Open(cable);
    EXPECT_NE(c.call(cable, handle), spi::kCableOk);
    // A write enable or a status read that got through would appear in the log, so an empty log
    // shows the transfer was refused before it reached the chip.
    EXPECT_TRUE(cable.chip().log().empty());
  }
}

// --- Injected failures ------------------------------------------------------------------------

TEST(SimulatedCable, InjectedFailureFailsTheCallWithoutEffect) {
  // The fault text names the call and the count it strikes at, and call selects the counter to
  // compare. The lambda runs the failing call and checks what is particular to it, mainly that
  // output arguments keep their preset values.
  struct Case {
    const char* name;
    const char* fault;
    Call call;
    std::function<CableStatus(SimulatedCable&, uint32_t)> run;
  };
  const Case cases[] = {
      {"CountDevices", "count@1", Call::CountDevices,
       [](SimulatedCable& c, uint32_t) {
         uint32_t count = 7;
         const CableStatus status = c.CountDevices(count);
         EXPECT_EQ(count, 7u);
         return status;
       }},
      {"DescribeDevice", "describe@1", Call::DescribeDevice,
       [](SimulatedCable& c, uint32_t) {
         char name[50] = "untouched";
         uint32_t location = 7;
         const CableStatus status = c.DescribeDevice(0, name, sizeof name, location);
         EXPECT_STREQ(name, "untouched");
         EXPECT_EQ(location, 7u);
         return status;
       }},
      {"OpenDevice", "open@1", Call::OpenDevice,
       [](SimulatedCable& c, uint32_t h) {
         // The loop hands over an open cable. Without this close the open would fail because the
         // device is in use, and the injected fault would prove nothing.
         EXPECT_EQ(c.CloseDevice(h), spi::kCableOk);
         uint32_t handle = 0;
         const CableStatus status =
             c.OpenDevice("Simulated Siren A", SimulatedCable::LocationIdOf(0), handle);
         EXPECT_FALSE(c.isOpen());
         return status;
       }},
      {"CloseDevice", "close@1", Call::CloseDevice,
       [](SimulatedCable& c, uint32_t h) {
         const CableStatus status = c.CloseDevice(h);
         // A close that fails by a fault leaves the device open. A close whose save to the file
         // fails is different: there the device ends up closed, as a later test shows.
         EXPECT_TRUE(c.isOpen());
         return status;
       }},
      {"StartSpi", "spi@1", Call::StartSpi,
       [](SimulatedCable& c, uint32_t h) { return c.StartSpi(h, 0); }},
      {"QueryClockFrequency", "clock@1", Call::QueryClockFrequency,
       [](SimulatedCable& c, uint32_t) {
         uint32_t hertz = 7;
         const CableStatus status = c.QueryClockFrequency(0, hertz);
         EXPECT_EQ(hertz, 7u);
         return status;
       }},
      {"SetPinLevels", "pins@1", Call::SetPinLevels,
       [](SimulatedCable& c, uint32_t h) {
         const CableStatus status = c.SetPinLevels(h, {}, kClosePins);
         // kClosePins would drive pin 1 low, so a level still at 1 shows that the failed call
         // changed no pin.
         EXPECT_EQ(c.upperPins().pin[0].high, 1u);
         return status;
       }},
      {"ReadUpperPins", "gpio@1", Call::ReadUpperPins,
       [](SimulatedCable& c, uint32_t h) {
         spi::UpperPinLevels levels;
         levels.high[0] = 7;
         const CableStatus status = c.ReadUpperPins(h, levels);
         EXPECT_EQ(levels.high[0], 7u);
         return status;
       }},
      // The latch is set, so a bulk erase that got through would erase.
      {"TransferOut", "out@1", Call::TransferOut,
       [](SimulatedCable& c, uint32_t h) { return Out(c, h, {M25pFlash::kBulkErase}); }},
      {"TransferIn", "in@1", Call::TransferIn,
       [](SimulatedCable& c, uint32_t h) {
         // The preset 0x77 matches neither the 0x00 put at address 0 nor the erased 0xFF after it,
         // so any byte really read would be noticed.
         Bytes reply(2, 0x77);
         const CableStatus status = In(c, h, WithAddress(M25pFlash::kRead, 0), reply);
         EXPECT_EQ(reply, Bytes(2, 0x77));
         return status;
       }},
      {"StatusRead", "05@1", Call::StatusRead,
       [](SimulatedCable& c, uint32_t h) {
         Bytes reply(1, 0x77);
         const CableStatus status = In(c, h, {M25pFlash::kReadStatus}, reply);
         EXPECT_EQ(reply[0], 0x77);
         return status;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedCable cable(kSmallChip);
    const uint32_t handle = Open(cable);
    // Sets the latch, so an erase or program that slipped past the fault would take effect. Byte 0
    // is then cleared directly in memory, which an erase would turn back into 0xFF, and the log is
    // emptied of this setup frame.
    Out(cable, handle, {M25pFlash::kWriteEnable});
    cable.chip().memory()[0] = 0x00;
    cable.chip().ClearLog();

    const uint32_t callsBefore = cable.CallCount(c.call);
    // A fault counts from its injection, not from the cable's creation: Open has already counted,
    // described and opened devices, yet a fault at 1 strikes the very next such call.
    testing_support::InjectFaults(cable, c.fault);
    EXPECT_NE(c.run(cable, handle), spi::kCableOk);
    EXPECT_TRUE(cable.chip().log().empty());
    EXPECT_EQ(cable.chip().memory()[0], 0x00);
    EXPECT_EQ(cable.chip().status(), M25pFlash::kStatusWriteEnabled);
    // A failed call is counted like any other, so CallCount gives attempts and not successes.
    EXPECT_EQ(cable.CallCount(c.call), callsBefore + 1);
  }
}

TEST(SimulatedCable, AFaultStrikesFromItsCountOnAndStaysUntilReplaced) {
  SimulatedCable cable(kSmallChip);
  const uint32_t handle = Open(cable);
  testing_support::InjectFaults(cable, "05@3");
  Bytes status(1);
  EXPECT_EQ(In(cable, handle, {M25pFlash::kReadStatus}, status), spi::kCableOk);
  EXPECT_EQ(In(cable, handle, {M25pFlash::kReadStatus}, status), spi::kCableOk);
  EXPECT_NE(In(cable, handle, {M25pFlash::kReadStatus}, status), spi::kCableOk);
  EXPECT_NE(In(cable, handle, {M25pFlash::kReadStatus}, status), spi::kCableOk);
  // The fault is tied to the status read opcode. A flash read goes through the same TransferIn but
  // carries another opcode, so it is not hit.
  EXPECT_EQ(ReadFlash(cable, handle, 0, 4), Bytes(4, 0xFF)) << "other reads still pass";

  testing_support::InjectFaults(cable, "");
  EXPECT_EQ(In(cable, handle, {M25pFlash::kReadStatus}, status), spi::kCableOk);
  // Two good reads, two failed ones and one after the fault was replaced make five. The flash read
  // brings the transfers to six.
  EXPECT_EQ(cable.CallCount(Call::StatusRead), 5u);
  EXPECT_EQ(cable.CallCount(Call::TransferIn), 6u);
}

TEST(SimulatedCable, GoneFailsEveryCallFromItsCountOn) {
  SimulatedCable cable(kSmallChip);
  const uint32_t handle = Open(cable);
  // This count runs over calls of every kind. The flash read is the first, and from the second on
  // reads, writes, device counting and closing all fail alike.
  testing_support::InjectFaults(cable, "gone@2");
  EXPECT_EQ(ReadFlash(cable, handle, 0, 4), Bytes(4, 0xFF));
  Bytes reply(4, 0x77);
  EXPECT_NE(In(cable, handle, WithAddress(M25pFlash::kRead, 0), reply), spi::kCableOk);
  EXPECT_NE(Out(cable, handle, {M25pFlash::kWriteEnable}), spi::kCableOk);
  uint32_t count = 0;
  EXPECT_NE(cable.CountDevices(count), spi::kCableOk);
  EXPECT_NE(cable.CloseDevice(handle), spi::kCableOk);
  EXPECT_TRUE(cable.isOpen()) << "a pulled cable closes nothing";
}

TEST(SimulatedCable, StuckKeepsTheChipBusyFromTheNthProgramOrErase) {
  SimulatedCable cable(kSmallChip);
  const uint32_t handle = Open(cable);
  testing_support::InjectFaults(cable, "stuck@2");
  // Uses up the first of the two counted cycles. The erase that follows is the second, which shows
  // that programs and erases share one count.
  ProgramPage(cable, handle, 0, {0x00});  // the first cycle ends
  EXPECT_FALSE(cable.chip().busy());
  Out(cable, handle, {M25pFlash::kWriteEnable});
  Out(cable, handle, WithAddress(M25pFlash::kSectorErase, 0x10000));
  Bytes status(1);
  for (int poll = 0; poll < 100; ++poll) {
    ASSERT_EQ(In(cable, handle, {M25pFlash::kReadStatus}, status), spi::kCableOk);
    EXPECT_EQ(status[0] & M25pFlash::kStatusBusy, M25pFlash::kStatusBusy);
  }
}

// The cable spends time as a real one: every reply costs a USB round trip, a batch of frames
// one for all of them, and Wait and idle time pass on the same clock as the chip's cycles.
TEST(SimulatedCable, ModelsTheTimeARealCableSpends) {
  SimulatedCable cable(kSmallChip);
  const uint32_t handle = Open(cable);
  const uint8_t readStatus = M25pFlash::kReadStatus;
  uint8_t replies[4] = {};
  const double rt = SimulatedCable::kRoundTripSeconds;

  double start = cable.seconds();
  Bytes status(1);
  // The tolerance of a tenth of a round trip leaves room for the time the bits themselves take on
  // the wire.
  for (int i = 0; i < 4; ++i) In(cable, handle, {readStatus}, status);
  EXPECT_NEAR(cable.seconds() - start, 4 * rt, rt / 10) << "one round trip per reply";

  std::vector<spi::SpiFrame> frames;
  // Each frame holds pointers to the opcode and to its own reply byte, so both must stay alive and
  // in place until Exchange returns.
  for (uint8_t& reply : replies) frames.push_back({&readStatus, 1, &reply, 1});
  start = cable.seconds();
  EXPECT_EQ(cable.Exchange(handle, frames), spi::kCableOk);
  EXPECT_NEAR(cable.seconds() - start, rt, rt / 10) << "one round trip for the batch";

  start = cable.seconds();
  EXPECT_EQ(cable.Wait(handle, 0.25), spi::kCableOk);
  // Wait adds exactly the time asked for, with no round trip on top, hence the strict comparison.
  EXPECT_DOUBLE_EQ(cable.seconds() - start, 0.25);

  // A sector erase ends once its typical time has passed on that clock, not before.
  Out(cable, handle, {M25pFlash::kWriteEnable});
  Out(cable, handle, WithAddress(M25pFlash::kSectorErase, 0));
  // Nine tenths of the erase time leave the chip busy, and the remaining tenth ends the cycle. The
  // chip is asked directly, since a status read through the cable would add a round trip to the
  // clock.
  EXPECT_EQ(cable.Wait(handle, M25pFlash::kSectorEraseSeconds * 0.9), spi::kCableOk);
  EXPECT_TRUE(cable.chip().busy());
  EXPECT_EQ(cable.Wait(handle, M25pFlash::kSectorEraseSeconds * 0.1), spi::kCableOk);
  EXPECT_FALSE(cable.chip().busy());
}

// A page's program cycle starts when chip select rises after its last byte, as on a real
// chip: a status read sent after the page in the same batch finds the chip busy until the page
// time has passed from then, however long the page took on the wire.
TEST(SimulatedCable, APageCycleStartsWhenChipSelectRises) {
  constexpr double kPageSeconds = 0.0008;
  struct Case {
    const char* name;
    // Counted from the end of the page program frame. If the cycle began with that frame instead,
    // 790 us of idle plus 347 us on the wire would exceed the 800 us page time and the first case
    // would find the chip ready.
    double idleSeconds;  // before the status read
    uint8_t busy;
  };
  const Case cases[] = {
      {"JustUnderThePageTime", kPageSeconds - 10e-6, M25pFlash::kStatusBusy},
      {"JustOverThePageTime", kPageSeconds + 10e-6, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedCable cable(kSmallChip);
    // Page, sector erase and bulk erase times, in that order. Only the first matters here.
    cable.chip().SetCycleTimes({kPageSeconds, 1.0, 1.0});
    const uint32_t handle = Open(cable);
    const uint8_t writeEnable = M25pFlash::kWriteEnable, readStatus = M25pFlash::kReadStatus;
    Bytes program = WithAddress(M25pFlash::kPageProgram, 0x100);
    program.resize(4 + 256, 0x00);  // 347 us on the wire at 6 MHz
    // The preset has the busy bit set, so a reply that is not written fails the case that expects
    // the chip to be ready.
    uint8_t status = 0x77;
    const spi::SpiFrame frames[] = {{&writeEnable, 1},
                                    {program.data(), uint32_t(program.size())},
                                    {&readStatus, 1, &status, 1, c.idleSeconds}};
    ASSERT_EQ(cable.Exchange(handle, frames), spi::kCableOk);
    EXPECT_EQ(status & M25pFlash::kStatusBusy, c.busy);
    // Entry 0 is the write enable and entry 1 the page program. Without this check a page the chip
    // ignored would also read as not busy in the second case.
    EXPECT_TRUE(cable.chip().log()[1].executed);
  }
}

TEST(SimulatedCable, ChipBusyForeverKeepsReportingBusy) {
  SimulatedCable cable(kSmallChip);
  // Can be set before Open because opening sends nothing to the chip. The expected 100 is the
  // limit in PollUntilReady.
  cable.chip().SetBusyForever(true);
  const uint32_t handle = Open(cable);
  EXPECT_EQ(ProgramPage(cable, handle, 0, {0x00}), 100);
}

// At close the simulated siren tells of the page programs since the open that fell on bytes
// not erased (a real chip would hold the AND of both), and says nothing when there were none.
TEST(SimulatedCable, CloseTellsOfProgramsOverBytesNotErased) {
  SimulatedCable cable(kSmallChip);
  std::vector<std::string> notices;
  cable.SetNoticeSink([&notices](const std::string& text) { notices.push_back(text); });

  uint32_t handle = Open(cable);
  ProgramPage(cable, handle, 0x100, Pattern(16));
  ProgramPage(cable, handle, 0x200, Pattern(16));
  EXPECT_EQ(Close(cable, handle), spi::kCableOk);
  EXPECT_TRUE(notices.empty()) << notices.front();

  handle = Open(cable);
  // The first two pages were written in the previous session and the third is still erased, so the
  // notice counts 2 of 3. Writing the same pattern again leaves the bytes unchanged but counts all
  // the same.
  ProgramPage(cable, handle, 0x100, Pattern(16));
  ProgramPage(cable, handle, 0x200, Pattern(16));
  ProgramPage(cable, handle, 0x300, Pattern(16));
  EXPECT_EQ(Close(cable, handle), spi::kCableOk);
  EXPECT_EQ(notices, std::vector<std::string>{
                         "simulated chip: 2 page programs fell on bytes that were not erased\n"});

  // The count starts again at each open.
  handle = Open(cable);
  EXPECT_EQ(Close(cable, handle), spi::kCableOk);
  EXPECT_EQ(notices.size(), 1u);
}

// --- The flash file ---------------------------------------------------------------------------

ino_t InodeOf(const std::string& path) {
  // A save renames a new file over the path, so the inode changes with each rewrite. Comparing
  // inodes therefore reveals a rewrite even if the contents are the same.
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_ino;
}

TEST(SimulatedCableFile, MissingFileStartsAsAnErased2MiBChipAndKeepsWhatWasWritten) {
  testing_support::TempDir dir;
  const std::string path = dir / "siren.flash";
  std::string error;
  auto cable = SimulatedCable::FromFile(path, error);
  ASSERT_TRUE(cable) << error;
  // The file is there at full size as soon as FromFile returns, before any device is opened.
  EXPECT_EQ(testing_support::ReadBytes(path), Bytes(0x200000, 0xFF));

  uint32_t handle = Open(*cable);
  EXPECT_EQ(ReadSignature(*cable, handle), 0x14);
  const Bytes page = Pattern(256);
  // This is the last page of the chip: 0x1FFF00 + 0x100 = 0x200000. A file cut short or an address
  // that wraps would show here.
  ProgramPage(*cable, handle, 0x1FFF00, page);
  EXPECT_EQ(Close(*cable, handle), spi::kCableOk);
  const Bytes file = testing_support::ReadBytes(path);
  ASSERT_EQ(file.size(), 0x200000u);
  EXPECT_EQ(Bytes(file.begin() + 0x1FFF00, file.end()), page);

  // The first cable object still exists but is closed. The second one reads the page from the
  // file, not from memory the two might share.
  auto reopened = SimulatedCable::FromFile(path, error);
  ASSERT_TRUE(reopened) << error;
  handle = Open(*reopened);
  EXPECT_EQ(ReadFlash(*reopened, handle, 0x1FFF00, 256), page);
}

TEST(SimulatedCableFile, FileSizeGivesTheChip) {
  testing_support::TempDir dir;
  const std::string path = dir / "small.flash";
  Bytes contents(0x80000, 0xFF);
  // One byte that differs from the erased state proves that the contents are loaded and not just
  // the size.
  contents[5] = 0x42;
  testing_support::WriteBytes(path, contents);
  std::string error;
  auto cable = SimulatedCable::FromFile(path, error);
  ASSERT_TRUE(cable) << error;
  const uint32_t handle = Open(*cable);
  EXPECT_EQ(ReadSignature(*cable, handle), 0x12);
  EXPECT_EQ(ReadFlash(*cable, handle, 5, 1), Bytes{0x42});
}

TEST(SimulatedCableFile, UnusableFileIsRefusedWithTheReason) {
  testing_support::TempDir dir;
  struct Case {
    const char* name;
    std::string path;
    std::string reason;
  };
  const std::string folder = dir / "folder";
  std::filesystem::create_directory(folder);
  // The setup below finds its paths by position in this table (rows 0 to 3 and 6 to 8), so a new
  // row belongs at the end. The row for the missing folder has no setup on purpose.
  const Case cases[] = {
      {"Empty", dir / "empty.flash", "0 bytes is not the size of a flash chip"},
      {"OddSize", dir / "odd.flash", "1000 bytes is not the size of a flash chip"},
      {"ThreeMiB", dir / "three.flash", "3145728 bytes is not the size of a flash chip"},
      {"128KiB", dir / "m25p10.flash", "131072 bytes is not the size of a flash chip"},
      {"Folder", folder, "not a regular file"},
      {"MissingFolder", dir / "missing/siren.flash", "No such file or directory"},
      // Saving renames a new file over the path: never through a link, never over a file the
      // user made read-only, and a FIFO is refused at once.
      {"Link", dir / "link.flash", "a symbolic link; name the simulated siren's file itself"},
      {"ReadOnly", dir / "read-only.flash", "the file is read-only"},
      {"Fifo", dir / "fifo.flash", "not a regular file"},
  };
  testing_support::WriteBytes(cases[0].path, {});
  testing_support::WriteBytes(cases[1].path, Bytes(1000, 0xFF));
  testing_support::WriteBytes(cases[2].path, Bytes(0x300000, 0xFF));
  testing_support::WriteBytes(cases[3].path, Bytes(0x20000, 0xFF));
  // The link's target and the read-only file both have a valid chip size, so neither can be
  // refused for its size and the intended reason has to be the one reported.
  testing_support::WriteBytes(dir / "real.flash", Bytes(kSmallChip, 0xFF));
  std::filesystem::create_symlink(dir / "real.flash", cases[6].path);
  testing_support::WriteBytes(cases[7].path, Bytes(kSmallChip, 0xFF));
  ::chmod(cases[7].path.c_str(), 0444);
  ::mkfifo(cases[8].path.c_str(), 0600);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(SimulatedCable::FromFile(c.path, error));
    // The message must name the path as well as the reason, so the user can tell which file is
    // meant.
    EXPECT_NE(error.find(c.path), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST(SimulatedCableFile, FileIsRewrittenOnlyWhenTheChipChanged) {
  testing_support::TempDir dir;
  const std::string path = dir / "siren.flash";
  testing_support::WriteBytes(path, Bytes(kSmallChip, 0xFF));
  const ino_t original = InodeOf(path);
  std::string error;
  auto cable = SimulatedCable::FromFile(path, error);
  ASSERT_TRUE(cable) << error;

  // Reading, and erasing what is already erased, leave the file alone.
  uint32_t handle = Open(*cable);
  ReadFlash(*cable, handle, 0, 256);
  // The erase does run, but it turns 0xFF into 0xFF. What decides about a rewrite is whether bytes
  // changed, not whether a command was carried out.
  Out(*cable, handle, {M25pFlash::kWriteEnable});
  Out(*cable, handle, WithAddress(M25pFlash::kSectorErase, 0));
  PollUntilReady(*cable, handle);
  EXPECT_EQ(Close(*cable, handle), spi::kCableOk);
  EXPECT_EQ(InodeOf(path), original);

  handle = Open(*cable);
  // Programming a single zero byte is the smallest change that has to be saved. The inode is
  // checked before and after the close to show that the save happens there and not while
  // programming.
  ProgramPage(*cable, handle, 0, {0x00});
  EXPECT_EQ(InodeOf(path), original) << "written before the close";
  EXPECT_EQ(Close(*cable, handle), spi::kCableOk);
  EXPECT_NE(InodeOf(path), original);
  EXPECT_EQ(testing_support::ReadBytes(path)[0], 0x00);
}

// One siren, one program: while one program holds the simulated siren a second one cannot
// open it and leaves the file alone; once the first has closed, the second takes up what the
// first saved instead of writing its own older copy back over it.
TEST(SimulatedCableFile, OneSirenForOneProgramAndNoUpdateIsLost) {
  testing_support::TempDir dir;
  const std::string path = dir / "siren.flash";
  std::string error;
  // Both objects are created before either opens the siren, so creating one does not claim it. It
  // also leaves the second with a copy older than what the first is about to save.
  auto first = SimulatedCable::FromFile(path, error);
  auto second = SimulatedCable::FromFile(path, error);
  ASSERT_TRUE(first && second) << error;

  const uint32_t held = Open(*first);
  ASSERT_NE(held, 0u);
  EXPECT_EQ(Open(*second), 0u);
  EXPECT_EQ(second->FailureText(), "The simulated siren is in use by another program.");
  EXPECT_FALSE(second->isOpen());
  ProgramPage(*first, held, 0x100, Pattern(16));
  EXPECT_EQ(Close(*first, held), spi::kCableOk);

  // Opening has to take up the file as it is now. With the contents read at creation, the page at
  // 0x100 would be missing here, and the save at the next close would wipe it from the file.
  const uint32_t later = Open(*second);
  ASSERT_NE(later, 0u) << second->FailureText();
  EXPECT_EQ(ReadFlash(*second, later, 0x100, 16), Pattern(16)) << "the first program's work";
  ProgramPage(*second, later, 0x200, Pattern(8));
  EXPECT_EQ(Close(*second, later), spi::kCableOk);
  const Bytes file = testing_support::ReadBytes(path);
  EXPECT_EQ(Bytes(file.begin() + 0x100, file.begin() + 0x110), Pattern(16));
  EXPECT_EQ(Bytes(file.begin() + 0x200, file.begin() + 0x208), Pattern(8));
}

TEST(SimulatedCableFile, ASaveThatFailsIsReportedAndTriedAgainAtTheNextClose) {
  testing_support::TempDir dir;
  const std::string path = dir / "siren.flash";
  std::string error;
  auto cable = SimulatedCable::FromFile(path, error);
  ASSERT_TRUE(cable) << error;
  // Makes saves fail while the calls to the chip go on working. The first session changes nothing,
  // attempts no save and so closes without an error.
  testing_support::InjectFaults(*cable, "save");

  uint32_t handle = Open(*cable);
  ReadFlash(*cable, handle, 0, 16);
  EXPECT_EQ(Close(*cable, handle), spi::kCableOk) << "nothing changed, nothing to save";
  handle = Open(*cable);
  ProgramPage(*cable, handle, 0, Pattern(4));
  EXPECT_NE(Close(*cable, handle), spi::kCableOk);
  // Finding the text at position 0 checks the start of the message only, which leaves room for a
  // cause after it.
  EXPECT_EQ(cable->FailureText().rfind("The simulated siren could not be saved.", 0), 0u)
      << cable->FailureText();
  EXPECT_FALSE(cable->isOpen()) << "closed all the same";
  EXPECT_EQ(testing_support::ReadBytes(path), Bytes(0x200000, 0xFF));

  testing_support::InjectFaults(*cable, "");
  handle = Open(*cable);
  ASSERT_NE(handle, 0u) << "the lock went with the failed close";
  // This session changes nothing itself, yet the close has to save. The page from the failed
  // session is still held in memory, and the open in between must not replace it with the older
  // file.
  EXPECT_EQ(Close(*cable, handle), spi::kCableOk);
  const Bytes saved = testing_support::ReadBytes(path);
  EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 4), Pattern(4));
}

// Programs started together on a siren whose file is not there yet all get the one file that
// came first, so its lock decides: exactly one holds the siren, the others are told it is in
// use, and the file holds one chip.
TEST(SimulatedCableFile, ProgramsStartedTogetherOnAMissingFileShareOneSiren) {
  testing_support::TempDir dir;
  const std::string path = dir / "siren.flash";
  constexpr int kPrograms = 6;
  // The first barrier lets all threads go for the missing file at once. The second keeps the
  // winner from closing until everyone has tried, as a late thread could otherwise open the siren
  // too. Each thread must reach both barriers, so nothing in its body may return early before the
  // second.
  std::barrier start(kPrograms);
  std::barrier tried(kPrograms);
  // Sized in advance and indexed by thread number, so each thread writes only its own element and
  // needs no lock.
  std::vector<std::string> answers(kPrograms);
  {
    // The threads join when this block ends, so the answers and the file are complete before the
    // checks below read them.
    std::vector<std::jthread> programs;
    for (int p = 0; p < kPrograms; ++p) {
      // The thread number is captured by value because the loop goes on changing p while the
      // threads run.
      programs.emplace_back([&, p] {
        start.arrive_and_wait();
        std::string error;
        auto cable = SimulatedCable::FromFile(path, error);
        const uint32_t handle = cable ? Open(*cable) : 0;
        answers[p] = !cable ? error : handle != 0 ? "opened" : cable->FailureText();
        // Nobody lets go before everybody has tried.
        tried.arrive_and_wait();
        if (handle != 0) {
          // The winner writes its own number, 0 to 5, over an erased byte. A byte still at 0xFF
          // would mean that its page was never saved.
          ProgramPage(*cable, handle, 0, {uint8_t(p)});
          Close(*cable, handle);
        }
      });
    }
  }
  EXPECT_EQ(std::count(answers.begin(), answers.end(), "opened"), 1);
  EXPECT_EQ(std::count(answers.begin(), answers.end(),
                       "The simulated siren is in use by another program."),
            kPrograms - 1);
  const Bytes file = testing_support::ReadBytes(path);
  ASSERT_EQ(file.size(), 0x200000u);
  EXPECT_LT(file[0], kPrograms) << "the one program's page";
  // The siren's file has to be the only entry in the folder, so neither the race to create it nor
  // the save may leave another file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1)
      << "no temporary file is left";
}

// A command that only looks at a siren has none to look at when its file is missing.
TEST(SimulatedCableFile, AMissingFileIsNotMadeWhenOnlyLookedAt) {
  testing_support::TempDir dir;
  const std::string path = dir / "siren.flash";
  std::string error;
  // With Refuse a missing file is an error, where the default would create an erased chip. The
  // message is the path followed by the system's reason, and nothing may appear on disk.
  EXPECT_FALSE(SimulatedCable::FromFile(path, error, SimulatedCable::MissingFile::Refuse));
  EXPECT_EQ(error, path + ": No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
