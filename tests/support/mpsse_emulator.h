#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "spi/ftdi_transport.h"
#include "spi/m25p_flash.h"
#include "spi/mpsse_commands.h"

namespace spi {

// An FT2232C (optionally an FT2232H) with an M25P flash on channel A's SPI pins, standing in for
// the USB device. It decodes the MPSSE byte stream as the chip does (commands may be split
// across writes; an unknown command with bit 7 set, and every H-only command on a C, is
// answered with 0xFA and the command byte), drives the flash from the pins (chip select on
// ADBUS3, mode 0 checked), and returns replies the way libftdi1 does: in pieces of at most one
// packet's 62 data bytes, sometimes none at all, and held back until "send immediate", a full
// packet or the latency timer. Time is virtual: SPI bytes cost their wire time at the set
// divisor, a write followed by a read costs one USB round trip, a held reply or an empty read
// costs the latency timer. Counters show what a real cable would have spent.
class MpsseEmulator final : public FtdiTransport {
 public:
  // One USB device in the list (they all lead to the same emulated chip).
  struct Device {
    std::string product = "Dual RS232";
    UsbPlace place{1, {2}};
    std::string serial = "FT000001";
    // Another program's claim or a missing permission makes opening it fail as a real one does.
    CableHolder holder = CableHolder::Free;
  };

  struct Counters {
    uint64_t writes = 0;        // USB writes that reached the chip
    uint64_t reads = 0;         // USB reads, empty ones included
    uint64_t roundTrips = 0;    // reads that waited for an answer to a write
    uint64_t emptyReads = 0;    // reads that returned nothing
    uint64_t latencyWaits = 0;  // replies held until the latency timer ran out
    uint64_t bytesWritten = 0;
    uint64_t bytesRead = 0;
    uint64_t badCommands = 0;
    uint64_t protocolViolations = 0;
  };

  static constexpr size_t kPacketData = 62;  // a 64-byte packet less two status bytes
  // What a write followed by a read costs unless set otherwise: one full-speed USB frame.
  static constexpr std::chrono::nanoseconds kRoundTripCost = std::chrono::milliseconds(1);
  static constexpr uint8_t kDefaultLatencyMilliseconds = 16;

  // chip may be null: an empty socket, whose data line floats high.
  explicit MpsseEmulator(M25pFlash* chip, mpsse::ChipType type = mpsse::ChipType::Ft2232C);
  ~MpsseEmulator() override;
  MpsseEmulator(const MpsseEmulator&) = delete;
  MpsseEmulator& operator=(const MpsseEmulator&) = delete;

  // The USB devices listed (one by default).
  void SetDevices(std::vector<Device> devices) { m_devices = std::move(devices); }
  std::optional<size_t> openedIndex() const { return m_opened; }

  // Reads return at most maxPiece bytes; every emptyEvery-th read returns none (0: never).
  void SetReadPieces(size_t maxPiece, uint32_t emptyEvery);
  // Faults: a pulled cable (every call fails, nothing is listed), failing reads, and a chip
  // that never answers (reads return nothing, each after a latency period).
  void Unplug() { m_unplugged = true; }
  void FailReads(bool fail) { m_failReads = fail; }
  void StarveReads(bool starve) { m_starveReads = starve; }
  // A chip that stops mid-batch: the engine takes bytes more, then stops where that leaves it
  // (inside a command, perhaps), as one waiting for room in its full buffer towards the host
  // would, and nothing more is answered. A purge lets it go on with the command it had begun,
  // taking the next bytes written as the rest of it; only leaving MPSSE mode ends that command.
  void StallEngineAfter(size_t bytes) { m_stallAt = m_input.size() + bytes; }
  // Every control request (reset, purge, bit mode, latency timer) fails.
  void FailControl(bool fail) { m_failControl = fail; }
  // Levels outside pins read back on upper pins that are inputs (pulled up by default).
  void SetUpperInputs(uint8_t levels) { m_upperInputs = levels; }
  // Keep a copy of every write (on by default; long runs may turn it off).
  void KeepWriteLog(bool keep) { m_keepWriteLog = keep; }

  // What each USB round trip costs from now on (real cables take 1 to 3 ms).
  void SetRoundTripCost(std::chrono::nanoseconds cost) { m_roundTripCost = cost; }
  std::chrono::nanoseconds roundTripCost() const { return m_roundTripCost; }

  // Time passing on the host (a sleep between transfers).
  void Sleep(std::chrono::nanoseconds time) {
    Advance(std::chrono::duration<double>(time).count());
  }

  // Virtual time since construction.
  std::chrono::nanoseconds Now() const;
  double seconds() const { return m_seconds; }
  // Lets the chip's program and erase cycles run on virtual time (typical datasheet times).
  void DriveChipTiming();

  bool isOpen() const { return m_opened.has_value(); }
  bool mpsseMode() const { return m_mpsse; }
  bool loopback() const { return m_loopback; }
  uint16_t divisor() const { return m_divisor; }
  uint32_t clockHertz() const;
  uint8_t latencyMilliseconds() const { return m_latency; }
  mpsse::PinByte lowPins() const { return m_low; }
  mpsse::PinByte highPins() const { return m_high; }

  const Counters& counters() const { return m_counters; }
  void ResetCounters() { m_counters = {}; }
  const std::vector<std::vector<uint8_t>>& writeLog() const { return m_writeLog; }
  void ClearWriteLog() { m_writeLog.clear(); }
  // What broke the rules of the wiring or of SPI mode 0 (the first ones, for messages).
  const std::vector<std::string>& violations() const { return m_violations; }

  int ListDevices(std::vector<UsbPlace>& devices) override;
  int ProductString(size_t index, std::string& product) override;
  int Facts(size_t index, CableFacts& facts) override;
  int Open(size_t index) override;
  void Close() override;
  mpsse::ChipType Chip() const override;
  int Reset() override;
  int Purge() override;
  int ResetBitMode() override;
  int SetMpsseMode() override;
  int SetLatencyTimer(uint8_t milliseconds) override;
  int Write(std::span<const uint8_t> bytes) override;
  int Read(std::span<uint8_t> bytes) override;
  // The reply is read while the bytes go out: the chip's buffer towards the host never fills.
  int WriteWhileReading(std::span<const uint8_t> bytes, std::span<uint8_t> reply,
                        const std::function<bool()>& late) override;

  // What the chip buffers towards the host; a plain write whose reply is longer stalls a real
  // chip (its engine waits for room, the write for the engine), a violation here.
  size_t replyBufferBytes() const;

 private:
  bool Usable() const { return m_opened.has_value() && !m_unplugged; }
  // A control request's answer: the device gone, or refused.
  int ControlResult() const;
  void Advance(double seconds);
  void Violation(std::string what);
  // Runs every complete command in m_input.
  void Decode();
  // The length of the command at the start of bytes, or nothing while it is incomplete.
  std::optional<size_t> CommandLength(std::span<const uint8_t> bytes) const;
  void Run(std::span<const uint8_t> command);
  void Shift(std::span<const uint8_t> command);
  void SetLowByte(mpsse::PinByte pins);
  uint8_t ClockByte(uint8_t mosi);
  bool HOnlyKnown(uint8_t op) const;

  M25pFlash* m_chip;
  mpsse::ChipType m_type;
  bool m_chipOnVirtualTime = false;
  std::vector<Device> m_devices{Device{}};
  std::optional<size_t> m_opened;

  // USB behaviour.
  size_t m_maxPiece = kPacketData;
  uint32_t m_emptyEvery = 0;
  uint64_t m_readCalls = 0;
  bool m_unplugged = false;
  bool m_failReads = false;
  bool m_starveReads = false;
  bool m_failControl = false;
  bool m_wroteSinceRead = false;
  bool m_readingWhileWriting = false;
  bool m_keepWriteLog = true;
  uint8_t m_latency = kDefaultLatencyMilliseconds;
  std::chrono::nanoseconds m_roundTripCost = kRoundTripCost;

  // Chip state.
  bool m_mpsse = false;
  bool m_loopback = true;    // the MPSSE starts with loopback on
  bool m_divideBy5 = false;  // an H as a previous program may have left it: 60 MHz
  uint16_t m_divisor = 0;
  mpsse::PinByte m_low;
  mpsse::PinByte m_high;
  uint8_t m_upperInputs = 0xFF;
  // Written, not yet run: a command the engine has begun and waits to complete, and while it is
  // stalled the bytes it has not taken yet.
  std::vector<uint8_t> m_input;
  std::optional<size_t> m_stallAt;  // how much of m_input a stalled engine has taken
  std::deque<uint8_t> m_reply;      // waiting for the host
  size_t m_released = 0;            // how much of m_reply may go now

  double m_seconds = 0.0;
  Counters m_counters;
  std::vector<std::vector<uint8_t>> m_writeLog;
  std::vector<std::string> m_violations;
};

}  // namespace spi
