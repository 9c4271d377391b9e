#pragma once

#include <libusb.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "spi/m25p_flash.h"
#include "spi/mpsse_commands.h"
#include "support/mpsse_emulator.h"

namespace testing_support {

// One control transfer as it reached the device (failed ones included).
struct UsbControlRequest {
  uint8_t requestType = 0;
  uint8_t request = 0;
  uint16_t value = 0;
  uint16_t index = 0;
  uint16_t length = 0;
  bool operator==(const UsbControlRequest&) const = default;
};
void PrintTo(const UsbControlRequest& request, std::ostream* out);

// What the host did to the device outside transfers, for tests of the open and close order.
// Only actions that took effect are recorded; a refused one shows in its return code.
enum class UsbAction { Open, Close, DetachDriver, AttachDriver, Claim, Release, SetConfiguration };
struct UsbEvent {
  UsbAction action = UsbAction::Open;
  int number = -1;  // the interface (or configuration); -1 for open and close
  bool operator==(const UsbEvent&) const = default;
};
void PrintTo(const UsbEvent& event, std::ostream* out);

// Which chip a device is, and where it sits on the bus.
struct UsbFt2232Identity {
  spi::mpsse::ChipType chip = spi::mpsse::ChipType::Ft2232C;
  std::string serial = "FTC00001";  // empty: no serial number string
  uint8_t bus = 1;
  std::vector<uint8_t> ports{2};  // hub ports from the root hub down
};

// An FT2232C or FT2232H as the USB host sees it: device 0403:6010 with two vendor-class
// interfaces (channel A: bulk IN 0x81, bulk OUT 0x02; channel B: 0x83, 0x04), the ftdi_sio
// serial driver bound to both, FTDI's vendor control requests, and channel A's MPSSE engine
// (MpsseEmulator, with the M25P flash on its pins) behind the bulk endpoints. Every bulk IN
// packet starts with the two modem-status bytes, as the chip sends them; the data behind them
// is what the MPSSE engine has released (held back until "send immediate", a full packet or
// the latency timer). Channel B is a serial port nothing here uses: its requests are answered,
// its bytes dropped.
//
// A device is on the emulated bus from construction (PlugIn) until Unplug or destruction; the
// libusb functions defined beside it list the devices on that bus, in plug-in order. Time is
// virtual: the MPSSE engine's clock plus whatever timeouts the host sat through. One thread
// only, as the tests run.
//
// The engine releases replies in 62-byte steps, a full-speed packet's data; an H's 512-byte
// packets are filled from several steps. So on an H a reply of an exact multiple of 62 bytes
// waits one latency period that the real chip would not.
class UsbFt2232 {
 public:
  using Identity = UsbFt2232Identity;

  static constexpr uint16_t kVendorId = 0x0403;
  static constexpr uint16_t kProductId = 0x6010;
  // Endpoints of channel A; channel B's are 0x83 and 0x04.
  static constexpr uint8_t kEndpointInA = 0x81;
  static constexpr uint8_t kEndpointOutA = 0x02;
  // The two bytes that open every bulk IN packet of an idle channel: modem status (CTS and DSR
  // active, the reserved low nibble 1) and line status (transmitter holding register and
  // transmitter empty).
  static constexpr uint8_t kModemStatus = 0x31;
  static constexpr uint8_t kLineStatus = 0x60;

  // FTDI's vendor requests (bRequest). wIndex carries the channel (1 = A, 2 = B) in its low
  // byte, except for the EEPROM requests, whose wIndex is a word address.
  static constexpr uint8_t kReset = 0x00;  // wValue 0 reset, 1 purge host-to-chip, 2 chip-to-host
  static constexpr uint8_t kModemControl = 0x01;
  static constexpr uint8_t kFlowControl = 0x02;
  static constexpr uint8_t kBaudRate = 0x03;
  static constexpr uint8_t kDataCharacteristics = 0x04;
  static constexpr uint8_t kPollModemStatus = 0x05;
  static constexpr uint8_t kEventChar = 0x06;
  static constexpr uint8_t kErrorChar = 0x07;
  static constexpr uint8_t kSetLatencyTimer = 0x09;
  static constexpr uint8_t kGetLatencyTimer = 0x0A;
  static constexpr uint8_t kSetBitMode = 0x0B;  // wValue: mode << 8 | pin direction mask
  static constexpr uint8_t kReadPins = 0x0C;
  static constexpr uint8_t kReadEeprom = 0x90;
  static constexpr uint8_t kWriteEeprom = 0x91;
  static constexpr uint8_t kEraseEeprom = 0x92;
  static constexpr uint8_t kBitModeReset = 0x00;  // the channel is a serial port again
  static constexpr uint8_t kBitModeMpsse = 0x02;

  // flash may be null: an empty socket. The device is plugged in at once.
  explicit UsbFt2232(spi::M25pFlash* flash, Identity identity = {});
  ~UsbFt2232();
  UsbFt2232(const UsbFt2232&) = delete;
  UsbFt2232& operator=(const UsbFt2232&) = delete;

  // Plugging in powers the chip up afresh (a new MPSSE engine: serial mode, default latency),
  // gives it a new device address and binds the serial driver to both channels again; handles
  // and device references from before stay dead. The flash keeps its contents.
  void PlugIn();
  // Pulled out now: every later call on it fails with LIBUSB_ERROR_NO_DEVICE and it leaves the
  // device list.
  void Unplug();
  // Pulled out when the n-th transfer from now starts (1: the next one); every control and bulk
  // transfer counts, the string descriptor reads included.
  void UnplugAtTransfer(uint64_t n);
  bool attached() const { return m_attached; }

  // Faults. Opening is refused as without a udev rule (LIBUSB_ERROR_ACCESS).
  void DenyAccess(bool deny) { m_denyAccess = deny; }
  // Another program holds channel A through usbfs: no kernel driver to detach, and claiming it
  // fails with LIBUSB_ERROR_BUSY. Letting go leaves the channel free (no driver bound).
  void HoldChannelAElsewhere(bool hold);
  // The chip stops answering on bulk IN: each read sits through its whole timeout (on the
  // virtual clock) and fails with LIBUSB_ERROR_TIMEOUT.
  void StallReads(bool stall) { m_stallReads = stall; }

  // The channel A engine of the present (or last) plug-in.
  spi::MpsseEmulator& mpsse() { return *m_mpsse; }
  const spi::MpsseEmulator& mpsse() const { return *m_mpsse; }
  std::chrono::nanoseconds Now() const;
  double seconds() const { return std::chrono::duration<double>(Now()).count(); }
  // Time passing on the host between transfers; the chip's cycles run on meanwhile.
  void Sleep(std::chrono::nanoseconds time) { m_mpsse->Sleep(time); }

  // What the host did, in order since the last ClearRecords.
  const std::vector<UsbControlRequest>& controlRequests() const { return m_requests; }
  // The vendor requests alone (what FTDI's protocol consists of).
  std::vector<UsbControlRequest> vendorRequests() const;
  const std::vector<UsbEvent>& events() const { return m_events; }
  // Every completed bulk IN transfer of channel A as the chip sent it, status bytes included.
  const std::vector<std::vector<uint8_t>>& bulkInLog() const { return m_bulkInLog; }
  // Host behaviour a real device would punish or a real chip would not survive (a bulk
  // transfer on an interface not claimed, MPSSE bytes sent to a channel in serial mode...).
  const std::vector<std::string>& violations() const { return m_violations; }
  void ClearRecords();

  // State a test may look at.
  bool driverBound(int interfaceNumber) const;
  bool claimed(int interfaceNumber) const;
  int openHandles() const { return m_openHandles; }
  uint8_t bitMode() const { return m_bitMode; }
  uint8_t address() const { return m_address; }
  uint16_t maxPacketSize() const;
  std::array<uint16_t, 128>& eeprom() { return m_eeprom; }

  // The device side of the libusb functions beside this class; session is the plug-in a device
  // reference or handle belongs to, owner the handle.
  uint64_t session() const { return m_session; }
  bool Present(uint64_t session) const { return m_attached && session == m_session; }
  libusb_device_descriptor DeviceDescriptor() const;
  const Identity& identity() const { return m_identity; }
  int Open(uint64_t session);
  void Close(uint64_t session, const void* owner);
  int DriverActive(uint64_t session, int interfaceNumber) const;
  int DetachDriver(uint64_t session, int interfaceNumber);
  int Claim(uint64_t session, const void* owner, int interfaceNumber, bool autoDetach);
  int Release(uint64_t session, const void* owner, int interfaceNumber, bool autoDetach);
  int Configuration(uint64_t session, int& configuration) const;
  int SetConfiguration(uint64_t session, const void* owner, int configuration);
  int Control(uint64_t session, uint8_t requestType, uint8_t request, uint16_t value,
              uint16_t index, unsigned char* data, uint16_t length);
  // An asynchronous OUT transfer may run while an IN transfer empties the chip's buffer; a
  // synchronous one cannot, and a long reply would stall it on a real chip.
  int Bulk(uint64_t session, const void* owner, uint8_t endpoint, unsigned char* data, int length,
           int& transferred, unsigned int timeoutMilliseconds, bool asynchronous = false);

  // The attached devices, in plug-in order.
  static const std::vector<UsbFt2232*>& Bus();

 private:
  // Who holds an interface.
  enum class Holder { SerialDriver, Free, OtherProgram, Host };

  // Counts a transfer; false when the device is gone (or goes now).
  bool TransferStarts();
  int VendorRequest(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                    unsigned char* data, uint16_t length);
  int StringDescriptor(uint8_t index, unsigned char* data, uint16_t length) const;
  int BulkIn(int interfaceNumber, unsigned char* data, int length, int& transferred,
             unsigned int timeoutMilliseconds);
  int BulkOut(int interfaceNumber, const unsigned char* data, int length, int& transferred,
              bool asynchronous);
  void Violation(std::string what);

  spi::M25pFlash* m_flash;
  Identity m_identity;
  std::unique_ptr<spi::MpsseEmulator> m_mpsse;

  bool m_attached = false;
  uint64_t m_session = 0;
  uint8_t m_address = 0;
  int m_openHandles = 0;
  std::array<Holder, 2> m_holder{Holder::SerialDriver, Holder::SerialDriver};
  std::array<const void*, 2> m_claimedBy{nullptr, nullptr};
  std::array<bool, 2> m_autoDetached{false, false};  // the claim detached the driver
  int m_configuration = 1;
  uint8_t m_bitMode = kBitModeReset;
  std::array<uint16_t, 128> m_eeprom;

  // Virtual time of earlier plug-ins and of timeouts sat through.
  std::chrono::nanoseconds m_earlier{0};
  std::chrono::nanoseconds m_waited{0};

  bool m_denyAccess = false;
  bool m_stallReads = false;
  std::optional<uint64_t> m_transfersLeft;

  std::vector<UsbControlRequest> m_requests;
  std::vector<UsbEvent> m_events;
  std::vector<std::vector<uint8_t>> m_bulkInLog;
  std::vector<std::string> m_violations;
};

// The objects the libusb functions have handed out and not yet had back: a test that closes
// everything expects zeros (device references held by the emulated bus itself not counted).
struct UsbObjectCounts {
  int contexts = 0;
  int deviceReferences = 0;
  int handles = 0;
  int configDescriptors = 0;
  int transfers = 0;
  bool operator==(const UsbObjectCounts&) const = default;
};
UsbObjectCounts LiveUsbObjects();
void PrintTo(const UsbObjectCounts& counts, std::ostream* out);

namespace usb_detail {
// Called by a device that goes away for good: references to it must not reach it any more.
void ForgetDevice(const UsbFt2232* device);
}  // namespace usb_detail

}  // namespace testing_support
