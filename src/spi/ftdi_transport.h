#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "spi/mpsse_commands.h"

namespace spi {

// Where a USB device sits: its bus and the hub ports from the root hub down.
struct UsbPlace {
  uint8_t bus = 0;
  std::vector<uint8_t> ports;
  bool operator==(const UsbPlace&) const = default;
};

// Which of the attached cables a program uses: the one the flows choose among all of them
// (nothing said), or the one with this serial number, or the one at this USB location.
struct CableSelector {
  std::string serial;
  std::string location;  // "BUS-PORT[.PORT...]", as Linux names USB devices: "1-2.1"
  bool empty() const { return serial.empty() && location.empty(); }
  bool operator==(const CableSelector&) const = default;
};

// Who may have a listed cable now.
enum class CableHolder {
  Free,          // nobody: a flow may open it
  OtherProgram,  // another program has claimed channel A
  NoPermission,  // the user may not open it (the udev rule is missing)
  Unknown,       // it could not be asked (pulled out meanwhile)
};

// What a listed cable tells about itself.
struct CableFacts {
  std::string serial;
  mpsse::ChipType chip = mpsse::ChipType::Other;
  CableHolder holder = CableHolder::Unknown;
};

// Failures the cable tells the user about in words of their own; any other negative result is
// a failure without more to say.
inline constexpr int kTransportNoPermission = -1001;  // the device may not be opened
inline constexpr int kTransportBusy = -1002;          // another program holds channel A

// The few USB operations the FTDI cable needs, in libftdi1's terms, so tests can put an
// emulated chip in place of the USB device. Results follow libftdi1: negative is an error.
// Every decision (what to open, what to send, how long to wait) lies with the caller.
class FtdiTransport {
 public:
  virtual ~FtdiTransport() = default;

  // Lists the attached devices with USB id 0403:6010 (FT2232C/D and FT2232H) and keeps the
  // list for ProductString and Open. Returns the number found, or negative.
  virtual int ListDevices(std::vector<UsbPlace>& devices) = 0;
  // The USB product string of a listed device (the same for both channels of the chip).
  // kTransportNoPermission when the device may not be opened to ask.
  virtual int ProductString(size_t index, std::string& product) = 0;
  // The serial number, the chip and who holds a listed device, without disturbing a program
  // that holds it. A device the user may not open still tells its chip.
  virtual int Facts(size_t index, CableFacts& facts) = 0;
  // Opens channel A of a listed device, detaching the kernel's serial driver from that
  // channel only. Closes a device opened before. kTransportBusy when another program holds
  // channel A, kTransportNoPermission when the user may not open the device.
  virtual int Open(size_t index) = 0;
  virtual void Close() = 0;
  // The chip of the open device, as its USB descriptor tells.
  virtual mpsse::ChipType Chip() const = 0;

  // Resets the chip's serial engine; drops the data queued in both directions. Neither this nor
  // Purge is known to end a command the MPSSE engine has begun: it would take the next bytes.
  virtual int Reset() = 0;
  virtual int Purge() = 0;
  // Leaves the bit mode for the serial port's: this resets the MPSSE engine, ending any command
  // it was in the middle of.
  virtual int ResetBitMode() = 0;
  // Switches channel A to MPSSE mode (all pins inputs until commands set them).
  virtual int SetMpsseMode() = 0;
  // How long the chip holds less than a packet of reply before sending it anyway.
  virtual int SetLatencyTimer(uint8_t milliseconds) = 0;

  // Sends all bytes; returns their number or negative.
  virtual int Write(std::span<const uint8_t> bytes) = 0;
  // Returns what has arrived, at most bytes.size(): possibly fewer, even none.
  virtual int Read(std::span<uint8_t> bytes) = 0;
  // Sends bytes while reading the reply they ask for. The chip's engine stops once its buffer
  // towards the host is full (384 bytes on a C), and a write that waits for the engine before
  // anyone reads would then never end: a batch with a long reply must be read while it is
  // written. Returns how many reply bytes arrived (the rest, if any, through Read), or
  // negative; gives up once late() says so. This one writes first and leaves the reply to
  // Read, as an emulated chip with room for any reply allows.
  virtual int WriteWhileReading(std::span<const uint8_t> bytes, std::span<uint8_t> reply,
                                const std::function<bool()>& late) {
    (void)reply;
    (void)late;
    const int written = Write(bytes);
    if (written < 0) return written;
    return size_t(written) == bytes.size() ? 0 : -1;
  }
};

}  // namespace spi
