#include "spi/libftdi_transport.h"

#include <ftdi.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "usb/usb_ft2232.h"

namespace {

using spi::LibFtdiTransport;
using spi::M25pFlash;
using spi::UsbPlace;
using spi::mpsse::ChipType;
using testing_support::LiveUsbObjects;
using testing_support::UsbAction;
using testing_support::UsbControlRequest;
using testing_support::UsbEvent;
using testing_support::UsbFt2232;
using testing_support::UsbObjectCounts;
using Bytes = std::vector<uint8_t>;
using Events = std::vector<UsbEvent>;

constexpr uint32_t k2MiB = 2u << 20;
constexpr uint8_t kVendorOut = uint8_t(LIBUSB_REQUEST_TYPE_VENDOR) | uint8_t(LIBUSB_ENDPOINT_OUT);
constexpr uint8_t kChannelA = 1;
// Chip select high, clock low: SK, DO and CS driven (the low byte as the cable starts SPI).
const Bytes kSpiIdle{0x80, 0x08, 0x0B};
constexpr uint8_t kSendImmediate = 0x87;

UsbControlRequest VendorOut(uint8_t request, uint16_t value, uint16_t index = kChannelA) {
  return {kVendorOut, request, value, index, 0};
}

struct FtdiFree {
  void operator()(ftdi_context* context) const { ftdi_free(context); }
};
using Ftdi = std::unique_ptr<ftdi_context, FtdiFree>;

// A context on channel A, as LibFtdiTransport makes it, for the calls it does not expose.
Ftdi ChannelAContext() {
  Ftdi ftdi(ftdi_new());
  if (ftdi) ftdi_set_interface(ftdi.get(), INTERFACE_A);
  return ftdi;
}

// A transport with the device opened and switched to MPSSE mode, records cleared.
void OpenInMpsseMode(LibFtdiTransport& transport, UsbFt2232& usb) {
  std::vector<UsbPlace> places;
  ASSERT_EQ(transport.ListDevices(places), 1);
  ASSERT_EQ(transport.Open(0), 0);
  ASSERT_EQ(transport.SetMpsseMode(), 0);
  usb.ClearRecords();
}

// Reads until count bytes have come or a read fails; an empty read costs a latency period of
// virtual time, so the loop ends either way.
Bytes ReadAll(LibFtdiTransport& transport, size_t count) {
  Bytes bytes(count);
  size_t at = 0;
  for (int reads = 0; at < count && reads < 100; ++reads) {
    const int got = transport.Read(std::span<uint8_t>(bytes).subspan(at));
    if (got < 0) break;
    at += size_t(got);
  }
  bytes.resize(at);
  return bytes;
}

TEST(LibFtdiOnUsbFt2232, ListsTheEmulatedDevicesWithTheirPlacesAndStrings) {
  M25pFlash flashC(k2MiB), flashH(k2MiB);
  UsbFt2232 c(&flashC, {ChipType::Ft2232C, "FTC00042", 1, {2}});
  UsbFt2232 h(&flashH, {ChipType::Ft2232H, "FTH00007", 3, {1, 4}});
  {
    LibFtdiTransport transport;
    std::vector<UsbPlace> places;
    // The real libusb has no bus to look at on a machine without USB: a device found at all
    // shows libftdi1 reached these definitions.
    ASSERT_EQ(transport.ListDevices(places), 2);
    EXPECT_EQ(places, (std::vector<UsbPlace>{{1, {2}}, {3, {1, 4}}}));
    std::string product;
    ASSERT_EQ(transport.ProductString(0, product), 0);
    EXPECT_EQ(product, "Dual RS232");
    ASSERT_EQ(transport.ProductString(1, product), 0);
    EXPECT_EQ(product, "Dual RS232-HS");
    EXPECT_LT(transport.ProductString(2, product), 0);
    // Reading the name opens and closes the device and leaves the serial driver alone.
    EXPECT_EQ(c.events(), (Events{{UsbAction::Open}, {UsbAction::Close}}));
    EXPECT_TRUE(c.driverBound(0));
    EXPECT_EQ(c.openHandles(), 0);

    c.Unplug();
    ASSERT_EQ(transport.ListDevices(places), 1);
    EXPECT_EQ(places, (std::vector<UsbPlace>{{3, {1, 4}}}));
  }
  // libftdi1's own string query: manufacturer, product and the serial number the test set.
  Ftdi ftdi = ChannelAContext();
  ftdi_device_list* list = nullptr;
  ASSERT_EQ(ftdi_usb_find_all(ftdi.get(), &list, 0x0403, 0x6010), 1);
  char manufacturer[32] = {}, description[32] = {}, serial[32] = {};
  EXPECT_EQ(ftdi_usb_get_strings(ftdi.get(), list->dev, manufacturer, sizeof manufacturer,
                                 description, sizeof description, serial, sizeof serial),
            0);
  ftdi_list_free2(list);
  EXPECT_STREQ(manufacturer, "FTDI");
  EXPECT_STREQ(description, "Dual RS232-HS");
  EXPECT_STREQ(serial, "FTH00007");
  ftdi.reset();
  // Every context, handle, descriptor and device reference went back.
  EXPECT_EQ(LiveUsbObjects(), UsbObjectCounts{});
}

TEST(LibFtdiOnUsbFt2232, OpenDetachesAndClaimsChannelAOnly) {
  for (const ChipType type : {ChipType::Ft2232C, ChipType::Ft2232H}) {
    SCOPED_TRACE(type == ChipType::Ft2232C ? "FT2232C" : "FT2232H");
    M25pFlash flash(k2MiB);
    UsbFt2232 usb(&flash, {type});
    {
      LibFtdiTransport transport;
      std::vector<UsbPlace> places;
      ASSERT_EQ(transport.ListDevices(places), 1);
      EXPECT_EQ(transport.Chip(), ChipType::Other);
      ASSERT_EQ(transport.Open(0), 0);
      // The chip is told by its descriptor's revision: 0x0500 the C, 0x0700 the H.
      EXPECT_EQ(transport.Chip(), type);
      EXPECT_EQ(usb.events(),
                (Events{{UsbAction::Open}, {UsbAction::DetachDriver, 0}, {UsbAction::Claim, 0}}));
      EXPECT_FALSE(usb.driverBound(0));
      EXPECT_TRUE(usb.claimed(0));
      // Channel B stays a serial port for whoever wants it.
      EXPECT_TRUE(usb.driverBound(1));
      EXPECT_FALSE(usb.claimed(1));

      usb.ClearRecords();
      transport.Close();
      EXPECT_EQ(usb.events(), (Events{{UsbAction::Release, 0}, {UsbAction::Close}}));
      // The serial driver stays away from channel A after closing: back, it could disturb the
      // pins the close leaves set.
      EXPECT_FALSE(usb.driverBound(0));
      EXPECT_EQ(usb.openHandles(), 0);
      EXPECT_EQ(transport.Chip(), ChipType::Other);
    }
    EXPECT_TRUE(usb.violations().empty()) << usb.violations().front();
    EXPECT_EQ(LiveUsbObjects(), UsbObjectCounts{});
  }
}

TEST(LibFtdiOnUsbFt2232, ControlCallsAreVendorRequestsToChannelA) {
  for (const ChipType type : {ChipType::Ft2232C, ChipType::Ft2232H}) {
    SCOPED_TRACE(type == ChipType::Ft2232C ? "FT2232C" : "FT2232H");
    M25pFlash flash(k2MiB);
    UsbFt2232 usb(&flash, {type});
    LibFtdiTransport transport;
    std::vector<UsbPlace> places;
    ASSERT_EQ(transport.ListDevices(places), 1);
    ASSERT_EQ(transport.Open(0), 0);
    usb.ClearRecords();

    ASSERT_EQ(transport.Reset(), 0);
    ASSERT_EQ(transport.Purge(), 0);
    ASSERT_EQ(transport.ResetBitMode(), 0);
    ASSERT_EQ(transport.SetMpsseMode(), 0);
    ASSERT_EQ(transport.SetLatencyTimer(7), 0);
    // Purge is two requests: the chip's queue of bytes from the host (1), then its queue of
    // bytes for the host (2).
    const std::vector<UsbControlRequest> expected{
        VendorOut(UsbFt2232::kReset, 0),           VendorOut(UsbFt2232::kReset, 1),
        VendorOut(UsbFt2232::kReset, 2),           VendorOut(UsbFt2232::kSetBitMode, 0x0000),
        VendorOut(UsbFt2232::kSetBitMode, 0x0200), VendorOut(UsbFt2232::kSetLatencyTimer, 7)};
    EXPECT_EQ(usb.controlRequests(), expected);
    EXPECT_EQ(usb.bitMode(), UsbFt2232::kBitModeMpsse);
    EXPECT_TRUE(usb.mpsse().mpsseMode());
    EXPECT_EQ(usb.mpsse().latencyMilliseconds(), 7);

    // A purge reaches the engine: a reply waiting there is gone.
    Bytes readLow{0x81, kSendImmediate};
    ASSERT_EQ(transport.Write(readLow), 2);
    ASSERT_EQ(transport.Purge(), 0);
    uint8_t byte = 0;
    EXPECT_EQ(transport.Read({&byte, 1}), 0);
  }
}

TEST(LibFtdiOnUsbFt2232, ReadsStripTheStatusBytesOfEveryPacket) {
  struct Case {
    ChipType type;
    size_t bytes;
  };
  // Loopback is on when MPSSE mode starts, so a shift command echoes its bytes: replies of one
  // byte, one packet's worth, just over, several packets, and more than one 4 KiB transfer.
  const Case cases[] = {{ChipType::Ft2232C, 1},    {ChipType::Ft2232C, 62},
                        {ChipType::Ft2232C, 63},   {ChipType::Ft2232C, 200},
                        {ChipType::Ft2232C, 5000}, {ChipType::Ft2232H, 510},
                        {ChipType::Ft2232H, 511},  {ChipType::Ft2232H, 5000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type == ChipType::Ft2232C ? "FT2232C, " : "FT2232H, ") +
                 std::to_string(c.bytes) + " bytes");
    M25pFlash flash(k2MiB);
    UsbFt2232 usb(&flash, {c.type});
    LibFtdiTransport transport;
    OpenInMpsseMode(transport, usb);

    Bytes pattern(c.bytes);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = uint8_t(i * 13 + 5);
    Bytes command = kSpiIdle;
    const size_t field = c.bytes - 1;
    command.insert(command.end(), {0x31, uint8_t(field), uint8_t(field >> 8)});
    command.insert(command.end(), pattern.begin(), pattern.end());
    command.push_back(kSendImmediate);
    // A reply longer than the chip's buffer is read while the command goes out.
    Bytes reply(c.bytes);
    const int early = transport.WriteWhileReading(command, reply, [] { return false; });
    ASSERT_GE(early, 0);
    const Bytes rest = ReadAll(transport, c.bytes - size_t(early));
    std::copy(rest.begin(), rest.end(), reply.begin() + early);
    EXPECT_EQ(reply, pattern);
    // On the wire every packet began with the two status bytes; libftdi1 took them out.
    const size_t packet = usb.maxPacketSize();
    size_t data = 0;
    for (const Bytes& transfer : usb.bulkInLog()) {
      for (size_t at = 0; at < transfer.size(); at += packet) {
        ASSERT_GE(transfer.size() - at, 2u);
        EXPECT_EQ(transfer[at], UsbFt2232::kModemStatus);
        EXPECT_EQ(transfer[at + 1], UsbFt2232::kLineStatus);
        data += std::min(packet, transfer.size() - at) - 2;
      }
    }
    EXPECT_EQ(data, c.bytes);
    EXPECT_TRUE(usb.violations().empty()) << usb.violations().front();
    EXPECT_TRUE(usb.mpsse().violations().empty()) << usb.mpsse().violations().front();
  }
}

TEST(LibFtdiOnUsbFt2232, ShortRepliesWaitForSendImmediateOrTheLatencyTimer) {
  struct Case {
    const char* name;
    Bytes command;
    uint64_t latencyWaits;
  };
  const Case cases[] = {
      {"send immediate releases the pins at once", {0x81, kSendImmediate}, 0},
      {"without it the chip holds them for the latency timer", {0x81}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    M25pFlash flash(k2MiB);
    UsbFt2232 usb(&flash);
    LibFtdiTransport transport;
    OpenInMpsseMode(transport, usb);
    ASSERT_EQ(transport.SetLatencyTimer(5), 0);

    // Nothing asked yet: the chip answers with the status bytes alone, after a latency period.
    uint8_t pins = 0;
    const auto before = usb.Now();
    EXPECT_EQ(transport.Read({&pins, 1}), 0);
    EXPECT_EQ(usb.bulkInLog(), (std::vector<Bytes>{{0x31, 0x60}}));
    EXPECT_EQ(usb.Now() - before, std::chrono::milliseconds(5));

    ASSERT_EQ(transport.Write(kSpiIdle), 3);
    ASSERT_EQ(transport.Write(c.command), int(c.command.size()));
    usb.mpsse().ResetCounters();
    EXPECT_EQ(transport.Read({&pins, 1}), 1);
    // Outputs read back as driven (CS high, SK and DO low), inputs high.
    EXPECT_EQ(pins, 0xFC);
    EXPECT_EQ(usb.mpsse().counters().latencyWaits, c.latencyWaits);
  }
}

TEST(LibFtdiOnUsbFt2232, HOnlyCommandsAreBadCommandsOnAC) {
  struct Case {
    ChipType type;
    Bytes reply;
  };
  // Divide-by-5 on, then the low pins: a C answers the unknown command with 0xFA and the
  // command before the pins; an H obeys it silently.
  const Case cases[] = {{ChipType::Ft2232C, {0xFA, 0x8B, 0xFC}}, {ChipType::Ft2232H, {0xFC}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type == ChipType::Ft2232C ? "FT2232C" : "FT2232H");
    M25pFlash flash(k2MiB);
    UsbFt2232 usb(&flash, {c.type});
    LibFtdiTransport transport;
    OpenInMpsseMode(transport, usb);
    Bytes command = kSpiIdle;
    command.insert(command.end(), {0x8B, 0x81, kSendImmediate});
    ASSERT_EQ(transport.Write(command), int(command.size()));
    EXPECT_EQ(ReadAll(transport, 3), c.reply);
  }
}

TEST(LibFtdiOnUsbFt2232, StatusLatencyPinsAndEepromAnswerAsTheChipDoes) {
  M25pFlash flash(k2MiB);
  UsbFt2232 usb(&flash);
  usb.eeprom()[1] = 0x0403;  // word 1 of an FT2232's EEPROM: the vendor id
  Ftdi ftdi = ChannelAContext();
  ASSERT_EQ(ftdi_usb_open(ftdi.get(), 0x0403, 0x6010), 0);
  unsigned short status = 0;
  ASSERT_EQ(ftdi_poll_modem_status(ftdi.get(), &status), 0);
  EXPECT_EQ(status, 0x6031);
  unsigned char latency = 0;
  ASSERT_EQ(ftdi_get_latency_timer(ftdi.get(), &latency), 0);
  EXPECT_EQ(latency, 16);  // as the chip powers up
  ASSERT_EQ(ftdi_set_bitmode(ftdi.get(), 0, BITMODE_MPSSE), 0);
  unsigned char pins = 0;
  ASSERT_EQ(ftdi_read_pins(ftdi.get(), &pins), 0);
  EXPECT_EQ(pins, 0xFF);  // every pin an input, pulled up
  ASSERT_EQ(ftdi_read_eeprom(ftdi.get()), 0);
  unsigned char eeprom[256] = {};
  ASSERT_EQ(ftdi_get_eeprom_buf(ftdi.get(), eeprom, sizeof eeprom), 0);
  EXPECT_EQ(Bytes(eeprom, eeprom + 6), (Bytes{0xFF, 0xFF, 0x03, 0x04, 0xFF, 0xFF}));
  // Serial-port settings are taken (and mean nothing to the MPSSE engine).
  EXPECT_EQ(ftdi_setflowctrl(ftdi.get(), SIO_RTS_CTS_HS), 0);
  EXPECT_EQ(ftdi_setdtr_rts(ftdi.get(), 1, 1), 0);
  EXPECT_EQ(ftdi_set_line_property(ftdi.get(), BITS_8, STOP_BIT_1, NONE), 0);
  EXPECT_EQ(ftdi_set_event_char(ftdi.get(), '\n', 1), 0);
  EXPECT_EQ(ftdi_set_error_char(ftdi.get(), 0, 0), 0);
  // The channel requests all named channel A; the EEPROM reads named word addresses.
  int eepromWords = 0;
  for (const UsbControlRequest& request : usb.vendorRequests()) {
    if (request.request == UsbFt2232::kReadEeprom) {
      EXPECT_EQ(request.index, eepromWords++);
    } else if (request.request != UsbFt2232::kBaudRate) {
      EXPECT_EQ(request.index & 0xFF, kChannelA);
    }
  }
  EXPECT_EQ(eepromWords, 128);
  EXPECT_TRUE(usb.violations().empty()) << usb.violations().front();
}

TEST(LibFtdiOnUsbFt2232, SubmittedTransfersCompleteThroughEventHandling) {
  M25pFlash flash(k2MiB);
  UsbFt2232 usb(&flash);
  {
    Ftdi ftdi = ChannelAContext();
    ASSERT_EQ(ftdi_usb_open(ftdi.get(), 0x0403, 0x6010), 0);
    ASSERT_EQ(ftdi_set_bitmode(ftdi.get(), 0, BITMODE_MPSSE), 0);
    unsigned char command[] = {0x80, 0x08, 0x0B, 0x81, kSendImmediate};
    ftdi_transfer_control* write = ftdi_write_data_submit(ftdi.get(), command, sizeof command);
    ASSERT_NE(write, nullptr);
    EXPECT_EQ(ftdi_transfer_data_done(write), int(sizeof command));
    unsigned char pins = 0;
    ftdi_transfer_control* read = ftdi_read_data_submit(ftdi.get(), &pins, 1);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(ftdi_transfer_data_done(read), 1);
    EXPECT_EQ(pins, 0xFC);

    // A read with nothing coming, given up.
    read = ftdi_read_data_submit(ftdi.get(), &pins, 1);
    ASSERT_NE(read, nullptr);
    timeval wait{0, 0};
    ftdi_transfer_data_cancel(read, &wait);
    EXPECT_EQ(ftdi_usb_close(ftdi.get()), 0);
  }
  EXPECT_TRUE(usb.violations().empty()) << usb.violations().front();
  EXPECT_EQ(LiveUsbObjects(), UsbObjectCounts{});
}

// What libftdi1 returns (and says in its error string) for each fault; LibFtdiTransport passes
// the numbers on unchanged.
TEST(LibFtdiOnUsbFt2232, WhatLibftdiReturnsForEachFault) {
  struct Case {
    const char* name;
    bool openFirst;
    std::function<void(UsbFt2232&)> fault;
    std::function<int(ftdi_context*, libusb_device*)> call;
    int result;
    const char* error;
  };
  const auto open = [](ftdi_context* ftdi, libusb_device* device) {
    return ftdi_usb_open_dev(ftdi, device);
  };
  const auto read = [](ftdi_context* ftdi, libusb_device*) {
    unsigned char byte = 0;
    return ftdi_read_data(ftdi, &byte, 1);
  };
  const auto write = [](ftdi_context* ftdi, libusb_device*) {
    unsigned char byte = kSendImmediate;
    return ftdi_write_data(ftdi, &byte, 1);
  };
  const auto latency = [](ftdi_context* ftdi, libusb_device*) {
    return ftdi_set_latency_timer(ftdi, 2);
  };
  const Case cases[] = {
      {"no udev rule", false, [](UsbFt2232& usb) { usb.DenyAccess(true); }, open, -4,
       "libusb_open() failed"},
      {"another program holds channel A", false,
       [](UsbFt2232& usb) { usb.HoldChannelAElsewhere(true); }, open, -5,
       "unable to claim usb device. Make sure the default FTDI driver is not in use"},
      {"pulled out after listing", false, [](UsbFt2232& usb) { usb.Unplug(); }, open, -4,
       "libusb_open() failed"},
      {"pulled out, then a read", true, [](UsbFt2232& usb) { usb.Unplug(); }, read,
       LIBUSB_ERROR_NO_DEVICE, "usb bulk read failed"},
      {"pulled out, then a write", true, [](UsbFt2232& usb) { usb.Unplug(); }, write, -1,
       "usb bulk write failed"},
      {"pulled out, then a control request", true, [](UsbFt2232& usb) { usb.Unplug(); }, latency,
       -2, "unable to set latency timer"},
      {"the chip stops answering", true, [](UsbFt2232& usb) { usb.StallReads(true); }, read,
       LIBUSB_ERROR_TIMEOUT, "usb bulk read failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    M25pFlash flash(k2MiB);
    UsbFt2232 usb(&flash);
    {
      Ftdi ftdi = ChannelAContext();
      ftdi->usb_read_timeout = 500;
      ftdi_device_list* list = nullptr;
      ASSERT_EQ(ftdi_usb_find_all(ftdi.get(), &list, 0x0403, 0x6010), 1);
      if (c.openFirst) {
        ASSERT_EQ(ftdi_usb_open_dev(ftdi.get(), list->dev), 0);
      }
      c.fault(usb);
      const auto before = usb.Now();
      EXPECT_EQ(c.call(ftdi.get(), list->dev), c.result);
      EXPECT_STREQ(ftdi_get_error_string(ftdi.get()), c.error);
      // A timeout costs its time on the virtual clock only.
      if (c.result == LIBUSB_ERROR_TIMEOUT) {
        EXPECT_EQ(usb.Now() - before, std::chrono::milliseconds(500));
      }
      ftdi_usb_close(ftdi.get());
      ftdi_list_free2(list);
    }
    EXPECT_EQ(LiveUsbObjects(), UsbObjectCounts{});
  }
}

}  // namespace
