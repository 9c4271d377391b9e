#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "spi/flash_link.h"
#include "spi/ftdi_cable.h"
#include "spi/libftdi_transport.h"
#include "support/scripted_prompter.h"
#include "ui/status_view.h"
#include "usb/usb_ft2232.h"

namespace {

using spi::M25pFlash;
using spi::mpsse::ChipType;
using testing_support::UsbAction;
using testing_support::UsbControlRequest;
using testing_support::UsbEvent;
using testing_support::UsbFt2232;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t k2MiB = 2u << 20;
constexpr int k2MiBSignature = 0x14;
constexpr uint32_t kPage = M25pFlash::kPageSize;
constexpr uint8_t kVendorOut = uint8_t(LIBUSB_REQUEST_TYPE_VENDOR) | uint8_t(LIBUSB_ENDPOINT_OUT);
constexpr uint8_t kStandardIn = uint8_t(LIBUSB_REQUEST_TYPE_STANDARD) | uint8_t(LIBUSB_ENDPOINT_IN);

UsbControlRequest VendorOut(uint8_t request, uint16_t value, uint16_t index = 1) {
  return {kVendorOut, request, value, index, 0};
}

// libusb reading a string: the language list, then the string in US English.
UsbControlRequest StringRequest(uint8_t index) {
  return {kStandardIn, LIBUSB_REQUEST_GET_DESCRIPTOR, uint16_t(LIBUSB_DT_STRING << 8 | index),
          uint16_t(index == 0 ? 0 : 0x0409), 255};
}

Bytes Pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(seed + 7 * i);
  return bytes;
}

// The whole stack of the program on an emulated cable: the flash command set, the cable, the
// real libftdi1 through LibFtdiTransport, and the USB chip with an M25P16 on its pins, all on
// the chip's virtual clock.
struct UsbRig {
  explicit UsbRig(ChipType type = ChipType::Ft2232C) : usb(&chip, {type}) {
    link.SetClock([this] { return usb.seconds(); });
  }
  std::string Boxes() const {
    std::string all;
    for (const std::string& text : prompter.texts()) all += text + "\n";
    return all;
  }

  M25pFlash chip{k2MiB};
  UsbFt2232 usb;
  spi::LibFtdiTransport transport;
  spi::FtdiCable cable{transport, [this] { return usb.Now(); },
                       [this](std::chrono::nanoseconds time) { usb.Sleep(time); }};
  testing_support::ScriptedPrompter prompter;
  ui::NullStatusView view;
  spi::FlashLink link{cable, prompter, view};
};

TEST(FtdiCableOverUsb, SetupSendsTheFt2232cSequence) {
  UsbRig rig;
  rig.link.SetupUsb();
  ASSERT_FALSE(rig.link.aborted()) << rig.Boxes();

  const std::vector<UsbControlRequest> expected{
      // DescribeDevice reads the product name for the device's name ...
      StringRequest(0),
      StringRequest(2),
      // ... and OpenDevice reads it again to find the device named.
      StringRequest(0),
      StringRequest(2),
      // Opening (libftdi1, once channel A is claimed): reset channel A, which empties the
      // chip's queues ...
      VendorOut(UsbFt2232::kReset, 0),
      // ... and libftdi1's default 9600 baud (divisor 312.5 of 3 MHz). On a C its wIndex holds
      // the divisor's top bits, not the channel: 0 here. Nothing in MPSSE mode uses it.
      VendorOut(UsbFt2232::kBaudRate, 0x4138, 0),
      // StartSpi: reset again, so SPI starts from empty queues however long the cable has
      // been open ...
      VendorOut(UsbFt2232::kReset, 0),
      // ... purge the bytes queued towards the chip, then those queued for the host, so no
      // stale reply is taken for the answer to a new command ...
      VendorOut(UsbFt2232::kReset, 1),
      VendorOut(UsbFt2232::kReset, 2),
      // ... a bit-mode reset, which ends a command a program before may have left the engine
      // in the middle of, then MPSSE mode with pin mask 0 (every pin an input until the set-up
      // commands drive it) ...
      VendorOut(UsbFt2232::kSetBitMode, 0x0000),
      VendorOut(UsbFt2232::kSetBitMode, 0x0200),
      // ... and a 2 ms latency timer, so the empty reads of a chip with nothing to say are
      // short.
      VendorOut(UsbFt2232::kSetLatencyTimer, spi::FtdiCable::kLatencyTimerMilliseconds),
  };
  EXPECT_EQ(rig.usb.controlRequests(), expected);
  // The name is read twice (each an open and a close), then the channel taken.
  const UsbEvent opened{UsbAction::Open}, closed{UsbAction::Close};
  const std::vector<UsbEvent> events{
      opened, closed, opened, closed, opened, {UsbAction::DetachDriver, 0}, {UsbAction::Claim, 0}};
  EXPECT_EQ(rig.usb.events(), events);
  // The MPSSE bytes arrive as the cable wrote them: loopback off, divisor 0, the SPI pins, then
  // the pins' idle levels and the upper pins, then the upper pins read back.
  const std::vector<Bytes> writes{{0x85, 0x86, 0x00, 0x00, 0x80, 0x08, 0x0B},
                                  {0x80, 0x58, 0xFB, 0x82, 0x0B, 0x0F},
                                  {0x83, 0x87}};
  EXPECT_EQ(rig.usb.mpsse().writeLog(), writes);
  EXPECT_EQ(rig.usb.mpsse().clockHertz(), 6'000'000u);
  EXPECT_TRUE(rig.usb.violations().empty()) << rig.usb.violations().front();
  EXPECT_TRUE(rig.prompter.boxes().empty()) << rig.Boxes();
}

TEST(FtdiCableOverUsb, EraseProgramAndReadBackOnEachChip) {
  for (const ChipType type : {ChipType::Ft2232C, ChipType::Ft2232H}) {
    SCOPED_TRACE(type == ChipType::Ft2232C ? "FT2232C" : "FT2232H");
    UsbRig rig(type);
    // Old contents, so that the erase has something to do.
    std::fill_n(rig.chip.memory().begin(), 0x20000, uint8_t(0x00));
    ASSERT_TRUE(rig.link.OpenAndIdentify()) << rig.Boxes();
    EXPECT_EQ(rig.link.signature(), k2MiBSignature);

    rig.link.EraseChip();
    ASSERT_FALSE(rig.link.aborted()) << rig.Boxes();
    EXPECT_TRUE(std::all_of(rig.chip.memory().begin(), rig.chip.memory().end(),
                            [](uint8_t b) { return b == 0xFF; }));

    // Three consecutive pages and the last one of the chip.
    const uint32_t addresses[] = {0x0100, 0x0200, 0x0300, k2MiB - kPage};
    Bytes image;
    for (size_t i = 0; i < std::size(addresses); ++i) {
      const Bytes page = Pattern(kPage, uint8_t(i * 31 + 1));
      ASSERT_TRUE(rig.link.ProgramPage(addresses[i], page.data(), kPage));
      if (i < 3) image.insert(image.end(), page.begin(), page.end());
    }
    const Bytes last = Pattern(kPage, 3 * 31 + 1);

    // The consecutive pages in one read: a reply of many packets.
    Bytes back(image.size());
    ASSERT_TRUE(rig.link.ReadFlash(0x0100, back.data(), uint32_t(back.size())));
    EXPECT_EQ(back, image);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), rig.chip.memory().begin() + 0x0100));
    back.resize(kPage);
    ASSERT_TRUE(rig.link.ReadFlash(k2MiB - kPage, back.data(), kPage));
    EXPECT_EQ(back, last);
    EXPECT_TRUE(std::equal(last.begin(), last.end(), rig.chip.memory().end() - kPage));
    // Around them the chip stayed erased.
    EXPECT_EQ(rig.chip.memory()[0x00FF], 0xFF);
    EXPECT_EQ(rig.chip.memory()[0x0400], 0xFF);

    EXPECT_TRUE(rig.link.CloseUsb());
    // Every channel request went to channel A (on an H the baud rate request names it too).
    for (const UsbControlRequest& request : rig.usb.vendorRequests()) {
      EXPECT_EQ(request.index & 0xFF,
                type == ChipType::Ft2232C && request.request == UsbFt2232::kBaudRate ? 0 : 1);
    }
    EXPECT_EQ(rig.usb.mpsse().counters().badCommands, 0u);
    EXPECT_TRUE(rig.usb.violations().empty()) << rig.usb.violations().front();
    EXPECT_TRUE(rig.usb.mpsse().violations().empty()) << rig.usb.mpsse().violations().front();
    EXPECT_TRUE(rig.prompter.boxes().empty()) << rig.Boxes();
  }
}

// A batch whose chip stops answering inside a page program times out; the close after it first
// purges, resets the bit mode (which ends the shift command the engine had begun), enters MPSSE
// mode and sets it up again, so the close's pins take effect and the flash is released.
TEST(FtdiCableOverUsb, AfterAStalledBatchTheCloseSetsTheEngineUpFirst) {
  UsbRig rig;
  ASSERT_TRUE(rig.link.OpenAndIdentify()) << rig.Boxes();
  const uint8_t writeEnable = M25pFlash::kWriteEnable;
  const Bytes program = [] {
    Bytes bytes{M25pFlash::kPageProgram, 0x00, 0x20, 0x00};
    const Bytes page = Pattern(kPage, 0x5A);
    bytes.insert(bytes.end(), page.begin(), page.end());
    return bytes;
  }();
  const uint8_t readStatus = M25pFlash::kReadStatus;
  uint8_t status = 0;
  const spi::SpiFrame frames[] = {
      {&writeEnable, 1}, {program.data(), uint32_t(program.size())}, {&readStatus, 1, &status, 1}};
  // The write enable frame (10 bytes), the page program's select and header, 100 bytes of it.
  rig.usb.mpsse().StallEngineAfter(10 + 3 + 3 + 100);
  EXPECT_EQ(rig.cable.Exchange(rig.link.handle(), frames), spi::kCableTimeout);
  rig.usb.ClearRecords();
  rig.usb.mpsse().ClearWriteLog();

  EXPECT_TRUE(rig.link.CloseUsb()) << rig.Boxes();
  const std::vector<UsbControlRequest> expected{
      VendorOut(UsbFt2232::kReset, 1),
      VendorOut(UsbFt2232::kReset, 2),
      VendorOut(UsbFt2232::kSetBitMode, 0x0000),
      VendorOut(UsbFt2232::kSetBitMode, 0x0200),
      VendorOut(UsbFt2232::kSetLatencyTimer, spi::FtdiCable::kLatencyTimerMilliseconds),
  };
  EXPECT_EQ(rig.usb.vendorRequests(), expected);
  // The set-up with the pins as last set, then the close's pins.
  const std::vector<Bytes> writes{{0x85, 0x86, 0x00, 0x00, 0x80, 0x58, 0xFB, 0x82, 0x0B, 0x0F},
                                  {0x80, 0x58, 0xFB, 0x82, 0x0A, 0x0F}};
  EXPECT_EQ(rig.usb.mpsse().writeLog(), writes);
  EXPECT_EQ(rig.usb.mpsse().highPins(), (spi::mpsse::PinByte{0x0A, 0x0F}));
  EXPECT_FALSE(rig.chip.selected());
  EXPECT_EQ(rig.chip.memory()[0x2000], 0xFF);
  EXPECT_TRUE(rig.usb.violations().empty()) << rig.usb.violations().front();
}

TEST(FtdiCableOverUsb, EveryFaultFailsAndTheCableWorksAgainOncePluggedBackIn) {
  struct Case {
    const char* name;
    bool beforeOpening;  // else after the set-up, before a read
    std::function<void(UsbFt2232&)> fault;
    std::vector<std::string> boxes;   // what the user is told when opening fails
    spi::CableStatus readStatus = 0;  // what the read returns when it is the read that fails
  };
  const Case cases[] = {
      {"no cable", true, [](UsbFt2232& usb) { usb.Unplug(); }, {"FT2232C device not found."}},
      // libusb's ACCESS and BUSY come through libftdi1 as words the user can act on.
      {"no udev rule",
       true,
       [](UsbFt2232& usb) { usb.DenyAccess(true); },
       {"Could not open device.",
        "Access to the FT2232C cable was denied.\nInstall the cable's udev rule (see the help "
        "page) and plug the cable in again."}},
      {"another program holds channel A",
       true,
       [](UsbFt2232& usb) { usb.HoldChannelAElsewhere(true); },
       {"Could not open device.", "The FT2232C cable is in use by another program."}},
      // The read's write goes out, the read finds the cable gone.
      {"pulled out mid-transfer",
       false,
       [](UsbFt2232& usb) { usb.UnplugAtTransfer(2); },
       {},
       spi::kCableIoError},
      {"the chip stops answering",
       false,
       [](UsbFt2232& usb) { usb.StallReads(true); },
       {},
       spi::kCableIoError},
      // Status bytes keep coming, data never: the cable's deadline ends the wait.
      {"replies never come",
       false,
       [](UsbFt2232& usb) { usb.mpsse().StarveReads(true); },
       {},
       spi::kCableTimeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UsbRig rig;
    const Bytes page = Pattern(kPage, 9);
    std::copy(page.begin(), page.end(), rig.chip.memory().begin());
    Bytes back(kPage);
    if (c.beforeOpening) {
      c.fault(rig.usb);
      rig.link.SetupUsb();
      EXPECT_TRUE(rig.link.aborted());
      EXPECT_FALSE(rig.link.isOpen());
      EXPECT_EQ(rig.prompter.texts(), c.boxes);
    } else {
      ASSERT_TRUE(rig.link.OpenAndIdentify()) << rig.Boxes();
      c.fault(rig.usb);
      const auto before = rig.usb.Now();
      EXPECT_EQ(rig.link.ReadFlash(0, back.data(), kPage).cableStatus, c.readStatus);
      // However the read failed, it failed within a second of (virtual) time.
      EXPECT_LT(rig.usb.Now() - before, std::chrono::seconds(1));
      rig.link.CloseUsb();
    }

    // Faults cleared, plugged in again: the program's next flow works.
    rig.usb.DenyAccess(false);
    rig.usb.HoldChannelAElsewhere(false);
    rig.usb.StallReads(false);
    rig.usb.Unplug();
    rig.usb.PlugIn();
    rig.prompter.Clear();
    ASSERT_TRUE(rig.link.OpenAndIdentify()) << rig.Boxes();
    ASSERT_TRUE(rig.link.ReadFlash(0, back.data(), kPage));
    EXPECT_EQ(back, page);
    EXPECT_TRUE(rig.link.CloseUsb());
  }
}

}  // namespace
