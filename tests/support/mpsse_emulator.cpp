/*
 * Plays the USB cable and the chip behind it. Write appends bytes to m_input, Decode cuts complete
 * commands off its front, Run carries them out, and Shift clocks data bytes through the flash,
 * queuing what comes back in m_reply for Read to hand out as m_released allows. A device must be
 * opened before control requests, reads or writes succeed, and MPSSE mode must be set before bytes
 * are decoded. Time costs are added to m_seconds, which the flash can share as its clock. Broken
 * wiring or SPI rules are recorded as violations while the transfer goes on.
 */
#include "support/mpsse_emulator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace spi {
namespace {

using namespace mpsse;

// libftdi1's answer when the USB device is gone.
constexpr int kNoDevice = -666;
constexpr int kUsbError = -1;
constexpr size_t kViolationsKept = 100;
constexpr uint8_t kFloating = 0xFF;

bool IsShift(uint8_t op) { return (op & 0x80) == 0; }

std::string Hex(uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

}  // namespace

MpsseEmulator::MpsseEmulator(M25pFlash* chip, ChipType type) : m_chip(chip), m_type(type) {}

MpsseEmulator::~MpsseEmulator() {
  // The chip outlives this emulator and must not keep reading its clock.
  if (m_chipOnVirtualTime) m_chip->SetClock(nullptr);
}

void MpsseEmulator::SetReadPieces(size_t maxPiece, uint32_t emptyEvery) {
  // At least 1, because a piece size of 0 would make Read return nothing for ever without counting
  // it as empty.
  m_maxPiece = std::clamp<size_t>(maxPiece, 1, kPacketData);
  m_emptyEvery = emptyEvery;
}

std::chrono::nanoseconds MpsseEmulator::Now() const {
  return std::chrono::nanoseconds(std::llround(m_seconds * 1e9));
}

void MpsseEmulator::DriveChipTiming() {
  if (m_chip == nullptr) return;
  m_chip->SetClock(&m_seconds);
  m_chipOnVirtualTime = true;
}

uint32_t MpsseEmulator::clockHertz() const {
  // An FT2232H with divide-by-5 off runs its MPSSE from 60 MHz.
  const uint32_t base = m_type == ChipType::Ft2232H && !m_divideBy5 ? 60'000'000 : 12'000'000;
  // Divisor 0 on a 12 MHz base gives 6 MHz, divisor 5 gives 12,000,000 / 12 = 1 MHz. The division
  // drops any remainder.
  return base / (2 * (1 + uint32_t(m_divisor)));
}

void MpsseEmulator::Advance(double seconds) { m_seconds += seconds; }

void MpsseEmulator::Violation(std::string what) {
  // The counter goes on after the list of messages is full, so it holds the true total.
  ++m_counters.protocolViolations;
  if (m_violations.size() < kViolationsKept) m_violations.push_back(std::move(what));
}

int MpsseEmulator::ListDevices(std::vector<UsbPlace>& devices) {
  devices.clear();
  if (m_unplugged) return 0;
  for (const Device& device : m_devices) devices.push_back(device.place);
  return int(devices.size());
}

int MpsseEmulator::ProductString(size_t index, std::string& product) {
  product.clear();
  if (m_unplugged || index >= m_devices.size()) return kUsbError;
  // A cable held by another program still gives its product string; only missing permission
  // refuses it.
  if (m_devices[index].holder == CableHolder::NoPermission) return kTransportNoPermission;
  product = m_devices[index].product;
  return 0;
}

int MpsseEmulator::Facts(size_t index, CableFacts& facts) {
  facts = {};
  if (m_unplugged || index >= m_devices.size()) return kUsbError;
  const Device& device = m_devices[index];
  facts.chip = m_type;
  facts.holder = device.holder;
  // Without permission the call still succeeds, with the serial left as CableFacts sets it by
  // default.
  if (device.holder != CableHolder::NoPermission) facts.serial = device.serial;
  return 0;
}

int MpsseEmulator::Open(size_t index) {
  // Closing first means a failed open leaves no device open, not the previous one.
  Close();
  if (m_unplugged || index >= m_devices.size()) return kUsbError;
  switch (m_devices[index].holder) {
    case CableHolder::NoPermission:
      return kTransportNoPermission;
    case CableHolder::OtherProgram:
      return kTransportBusy;
    default:
      break;
  }
  m_opened = index;
  return 0;
}

void MpsseEmulator::Close() {
  // The pins keep what they were last set to: closing the USB handle leaves the chip alone.
  m_opened.reset();
}

ChipType MpsseEmulator::Chip() const { return m_opened ? m_type : ChipType::Other; }

int MpsseEmulator::ControlResult() const {
  if (!Usable()) return kNoDevice;
  return m_failControl ? kUsbError : 0;
}

// A reset drops queued replies but leaves MPSSE mode, pins and divisor as they were.
int MpsseEmulator::Reset() { return Purge(); }

int MpsseEmulator::Purge() {
  if (const int result = ControlResult(); result < 0) return result;
  // The bytes the engine has not taken go; the command it has begun stays, and with room for
  // its replies again a stalled engine goes on with it.
  if (m_stallAt) m_input.resize(std::min(*m_stallAt, m_input.size()));
  // Cleared only after the resize above has used it: with 20 bytes waiting and 5 taken, those 5
  // stay. They are not decoded until the next Write.
  m_stallAt.reset();
  m_reply.clear();
  m_released = 0;
  return 0;
}

int MpsseEmulator::ResetBitMode() {
  if (const int result = ControlResult(); result < 0) return result;
  // The engine is reset with everything it held. Chip select is an input of the serial port
  // (CTS#), so the flash is released.
  m_mpsse = false;
  m_input.clear();
  m_stallAt.reset();
  m_reply.clear();
  m_released = 0;
  // Goes through SetLowByte, not a plain assignment, so that a selected flash gets its Deselect.
  // The output values are kept; only the directions change.
  SetLowByte({m_low.value, 0});
  m_high.direction = 0;
  return 0;
}

int MpsseEmulator::SetMpsseMode() {
  if (const int result = ControlResult(); result < 0) return result;
  // Entered again without a bit-mode reset, the engine is not known to forget a command it has
  // begun: it keeps it here.
  m_mpsse = true;
  // Each entry turns loopback on again, so the host must switch it off before replies carry the
  // flash's data.
  m_loopback = true;
  // Bit mask 0: every pin an input until a command drives it.
  SetLowByte({m_low.value, 0});
  m_high.direction = 0;
  return 0;
}

int MpsseEmulator::SetLatencyTimer(uint8_t milliseconds) {
  if (const int result = ControlResult(); result < 0) return result;
  if (milliseconds == 0) return kUsbError;
  m_latency = milliseconds;
  return 0;
}

int MpsseEmulator::Write(std::span<const uint8_t> bytes) {
  if (!Usable()) return kNoDevice;
  ++m_counters.writes;
  m_counters.bytesWritten += bytes.size();
  m_wroteSinceRead = true;
  if (m_keepWriteLog) m_writeLog.emplace_back(bytes.begin(), bytes.end());
  if (!m_mpsse) {
    Violation("bytes written before MPSSE mode was set");
    return int(bytes.size());
  }
  // Joins the bytes to any unfinished command left by an earlier write, which is how split
  // commands become whole.
  m_input.insert(m_input.end(), bytes.begin(), bytes.end());
  // Taken before Decode so that the size check counts this write's replies alone, not older ones
  // still unread.
  const size_t waiting = m_reply.size();
  Decode();
  if (!m_readingWhileWriting && m_reply.size() - waiting > replyBufferBytes()) {
    Violation("a write whose reply of " + std::to_string(m_reply.size() - waiting) +
              " bytes outgrows the chip's buffer while nobody reads");
  }
  return int(bytes.size());
}

int MpsseEmulator::WriteWhileReading(std::span<const uint8_t> bytes, std::span<uint8_t> reply,
                                     const std::function<bool()>& late) {
  // Mutes the reply size check in Write calls made while the base class runs the exchange; other
  // checks still apply.
  m_readingWhileWriting = true;
  const int result = FtdiTransport::WriteWhileReading(bytes, reply, late);
  m_readingWhileWriting = false;
  return result;
}

size_t MpsseEmulator::replyBufferBytes() const { return m_type == ChipType::Ft2232H ? 4096 : 384; }

int MpsseEmulator::Read(std::span<uint8_t> bytes) {
  if (!Usable()) return kNoDevice;
  ++m_counters.reads;
  if (m_failReads) return kUsbError;
  // Only the first read after writing pays: two writes followed by three reads cost one round
  // trip. A failing read returns earlier and leaves the charge for the next one.
  if (m_wroteSinceRead) {
    m_wroteSinceRead = false;
    ++m_counters.roundTrips;
    Advance(std::chrono::duration<double>(m_roundTripCost).count());
  }
  const double latency = m_latency / 1000.0;
  ++m_readCalls;
  // Counted over the emulator's whole life, not from the last SetReadPieces: with 3, calls 3, 6
  // and 9 come back empty. Failing reads are not counted.
  const bool skip = m_emptyEvery != 0 && m_readCalls % m_emptyEvery == 0;
  // A stall blocks reads as soon as it is set, even while the engine still has bytes to take.
  if (m_starveReads || m_stallAt || skip || m_reply.empty()) {
    // libftdi1 returns nothing once a packet with only the status bytes arrives.
    ++m_counters.emptyReads;
    Advance(latency);
    return 0;
  }
  if (m_released == 0) {
    if (m_reply.size() >= kPacketData) {
      // Whole packets go at once and the rest waits: of 150 bytes, 124 are released now, and the
      // last 26 cost a latency period later unless more replies or a "send immediate" come first.
      m_released = m_reply.size() / kPacketData * kPacketData;
    } else {
      ++m_counters.latencyWaits;
      Advance(latency);
      m_released = m_reply.size();
    }
  }
  const size_t count = std::min({bytes.size(), m_released, m_maxPiece});
  std::copy_n(m_reply.begin(), count, bytes.begin());
  m_reply.erase(m_reply.begin(), m_reply.begin() + ptrdiff_t(count));
  m_released -= count;
  m_counters.bytesRead += count;
  return int(count);
}

// On a C this is false for every opcode, so CommandLength counts one byte and Run answers with the
// bad-command reply.
bool MpsseEmulator::HOnlyKnown(uint8_t op) const {
  if (m_type != ChipType::Ft2232H) return false;
  return (op >= 0x8A && op <= 0x8F) || op == 0x96 || op == 0x97 || op == 0x9C || op == 0x9D;
}

// Needs at least one byte, which Decode's loop condition guarantees.
std::optional<size_t> MpsseEmulator::CommandLength(std::span<const uint8_t> bytes) const {
  const uint8_t op = bytes[0];
  size_t length = 1;
  if (IsShift(op)) {
    if (op & (kBitMode | kTmsOut)) {
      length = (op & (kDataOut | kTmsOut)) ? 3 : 2;
    } else {
      if (bytes.size() < 3) return std::nullopt;
      // The length field holds the count less one, low byte first: 0xFF 0x01 means 512 bytes. Such
      // a command is 515 bytes long when it sends data and 3 when it only reads.
      const size_t count = size_t(bytes[1] | (bytes[2] << 8)) + 1;
      length = 3 + ((op & kDataOut) ? count : 0);
    }
  } else if (op == kSetLowByte || op == kSetHighByte || op == kSetDivisor ||
             (HOnlyKnown(op) && (op == 0x8F || op == 0x9C || op == 0x9D))) {
    length = 3;
  } else if (HOnlyKnown(op) && op == 0x8E) {
    length = 2;
  }
  if (bytes.size() < length) return std::nullopt;
  return length;
}

void MpsseEmulator::Decode() {
  // A stalled engine runs no command past the bytes it has taken.
  const size_t taken = m_stallAt ? std::min(*m_stallAt, m_input.size()) : m_input.size();
  size_t at = 0;
  while (at < taken) {
    const std::span<const uint8_t> rest(m_input.data() + at, taken - at);
    const std::optional<size_t> length = CommandLength(rest);
    // An incomplete command stays at the front of m_input until more bytes arrive.
    if (!length) break;
    Run(rest.first(*length));
    at += *length;
  }
  m_input.erase(m_input.begin(), m_input.begin() + ptrdiff_t(at));
  // Keeps the limit relative to the shortened m_input. With two 3-byte commands and a stall after
  // 4 bytes, the first runs, 3 bytes remain and the limit becomes 1. It cannot go below zero,
  // since at never passes taken.
  if (m_stallAt) *m_stallAt -= at;
}

void MpsseEmulator::Run(std::span<const uint8_t> command) {
  const uint8_t op = command[0];
  if (IsShift(op)) {
    Shift(command);
    return;
  }
  switch (op) {
    case kSetLowByte:
      SetLowByte({command[1], command[2]});
      return;
    case kSetHighByte:
      // Stored directly, because chip select is on the low byte and no flash edge can follow from
      // these pins.
      m_high = {command[1], command[2]};
      return;
    case kReadLowByte:
      // Inputs read high: pull-ups, and the flash's data line idles high.
      m_reply.push_back(uint8_t((m_low.value & m_low.direction) | ~m_low.direction));
      return;
    case kReadHighByte:
      // Outputs read back as driven, inputs as m_upperInputs: value 0x05, direction 0x0F and
      // inputs 0xF0 give 0xF5.
      m_reply.push_back(
          uint8_t((m_high.value & m_high.direction) | (m_upperInputs & ~m_high.direction)));
      return;
    case kLoopbackOn:
    case kLoopbackOff:
      m_loopback = op == kLoopbackOn;
      return;
    case kSetDivisor:
      m_divisor = uint16_t(command[1] | (command[2] << 8));
      return;
    case kSendImmediate:
      // Covers the replies queued up to this point; later ones wait for their own release.
      m_released = m_reply.size();
      return;
    case 0x88:  // wait for GPIOL1 high or low: a C knows them; nothing here raises it
    case 0x89:
      return;
    default:
      break;
  }
  if (HOnlyKnown(op)) {
    if (op == kDisableDivideBy5 || op == kEnableDivideBy5) m_divideBy5 = op == kEnableDivideBy5;
    return;
  }
  // Only the opcode has been consumed, so operand bytes sent after it are decoded as commands of
  // their own.
  ++m_counters.badCommands;
  m_reply.push_back(kBadCommandReply);
  m_reply.push_back(op);
}

void MpsseEmulator::Shift(std::span<const uint8_t> command) {
  const uint8_t op = command[0];
  const bool out = (op & kDataOut) != 0;
  const bool in = (op & kDataIn) != 0;
  if (op & (kBitMode | kTmsOut)) {
    // The flash takes whole bytes only; partial bytes would desynchronise it.
    Violation("bit or TMS shift command " + Hex(op));
    // The second byte is a bit count less one. Time passes, but the flash is not clocked, and a
    // reading command gets one floating byte.
    Advance((command[1] + 1) / double(clockHertz()));
    if (in) m_reply.push_back(kFloating);
    return;
  }
  if (!out && !in) Violation("shift command without data " + Hex(op));
  // Mode 0 changes data out on the falling edge and samples data in on the rising one.
  if ((op & kLsbFirst) || (out && !(op & kOutOnFallingEdge)) || (in && (op & kInOnFallingEdge))) {
    Violation("shift command " + Hex(op) + " is not SPI mode 0, MSB first");
  }
  if ((m_low.direction & kPinSk) == 0 || (m_low.value & kPinSk) != 0) {
    Violation("clock not driven low at idle");
  }
  if (out && (m_low.direction & kPinDo) == 0) Violation("data out is not an output");
  const size_t count = size_t(command[1] | (command[2] << 8)) + 1;
  // A read-only shift leaves data out at its set level, so the flash sees all ones or all zeros.
  const uint8_t idleOut = (m_low.value & kPinDo) ? 0xFF : 0x00;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t mosi = out ? command[3 + i] : idleOut;
    const uint8_t miso = ClockByte(mosi);
    // In loopback the host gets its own byte back, though a selected flash has been clocked all
    // the same.
    if (in) m_reply.push_back(m_loopback ? mosi : miso);
  }
}

uint8_t MpsseEmulator::ClockByte(uint8_t mosi) {
  // Time moves before the flash is clocked, so a flash on virtual time sees the end of the byte.
  // At 6 MHz a byte costs about 1.33 microseconds, selected or not.
  Advance(8.0 / clockHertz());
  if (m_chip == nullptr || !m_chip->selected()) return kFloating;
  return m_chip->Clock(mosi);
}

void MpsseEmulator::SetLowByte(PinByte pins) {
  // Selected means driven and low; as an input the pin counts as released, whatever its value bit
  // says.
  const auto selected = [](PinByte p) { return (p.direction & kPinCs) && !(p.value & kPinCs); };
  const bool was = selected(m_low);
  const bool now = selected(pins);
  if (pins.direction & kPinDi) Violation("data in driven against the flash's output");
  if (!was && now && (pins.value & kPinSk)) Violation("chip select fell with the clock high");
  m_low = pins;
  // The flash is told of edges only, so repeating the same chip select level does not restart its
  // command.
  if (m_chip == nullptr || was == now) return;
  if (now) {
    m_chip->Select();
  } else {
    m_chip->Deselect();
  }
}

}  // namespace spi
