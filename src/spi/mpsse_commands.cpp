/*
 * Turns SPI settings and transfers into the byte stream an FT2232 MPSSE engine executes. The
 * functions keep no state: they append commands to the caller's buffer, so the order of calls is
 * the order on the wire. A frame sets the low pins to select the chip, shifts bytes, then sets the
 * pins again to release it. Idle time is made from slowly clocked dummy bytes, and one shared walk
 * both emits and measures them.
 */
#include "spi/mpsse_commands.h"

#include <algorithm>
#include <cmath>

namespace spi::mpsse {
namespace {

// bytes must be 1 to kMaxShiftBytes: 256 is sent as FF 00 and 65536 as FF FF, while 0 would wrap
// to FF FF as well. The callers' loops never pass 0.
void AppendLength(std::vector<uint8_t>& out, size_t bytes) {
  // Shift commands carry their length minus one, low byte first.
  const size_t field = bytes - 1;
  out.push_back(uint8_t(field));
  out.push_back(uint8_t(field >> 8));
}

// Longer data is split without touching the pins, so chip select holds across the pieces: 65537
// bytes become one command of 65536 and one of 1. Empty data appends nothing.
void AppendShiftOut(std::vector<uint8_t>& out, uint8_t opcode, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const size_t chunk = std::min(bytes.size(), kMaxShiftBytes);
    out.push_back(opcode);
    AppendLength(out, chunk);
    out.insert(out.end(), bytes.begin(), bytes.begin() + ptrdiff_t(chunk));
    bytes = bytes.subspan(chunk);
  }
}

void AppendShiftIn(std::vector<uint8_t>& out, uint8_t opcode, size_t bytes) {
  while (bytes > 0) {
    const size_t chunk = std::min(bytes, kMaxShiftBytes);
    out.push_back(opcode);
    AppendLength(out, chunk);
    bytes -= chunk;
  }
}

uint8_t Bit(uint32_t flag, uint8_t mask) { return flag != 0 ? mask : 0; }

// One byte at a divisor lasts 8 clocks of 2 * (1 + divisor) base-clock periods.
double ByteSeconds(uint32_t divisor) { return 16.0 * (1 + divisor) / kBaseClockHertz; }

// The divisors of the dummy bytes that fill seconds: the slowest clock for all but the last.
template <typename Each>
void ForEachIdleByte(double seconds, Each each) {
  while (seconds > 0) {
    // The small tolerance keeps a rounding error in the quotient from adding a period. 0.00064 s
    // is 480 shortest bytes, hence one byte at divisor 479; 0.1 s is 75000, hence divisor 65535
    // and then 9463.
    const double periods = std::ceil(seconds / ByteSeconds(0) - 1e-9);
    const uint32_t divisor = uint32_t(std::clamp(periods - 1, 0.0, double(kMaxDivisor)));
    each(divisor);
    seconds -= ByteSeconds(divisor);
  }
}

}  // namespace

uint32_t ClockFrequency(uint32_t divisor) {
  // Besides the range, this keeps 2 * (1 + divisor) from wrapping to zero and dividing by it.
  if (divisor > kMaxDivisor) return 0;
  return kBaseClockHertz / (2 * (1 + divisor));
}

std::vector<uint8_t> SetupCommands(ChipType chip, uint16_t divisor, PinByte lowPins) {
  std::vector<uint8_t> out;
  if (chip == ChipType::Ft2232H) out.push_back(kEnableDivideBy5);
  out.push_back(kLoopbackOff);
  out.push_back(kSetDivisor);
  out.push_back(uint8_t(divisor));
  out.push_back(uint8_t(divisor >> 8));
  AppendSetLowByte(out, lowPins);
  return out;
}

PinByte LowPinsOf(const ChipSelectIdle& idle) {
  const uint8_t gpio = uint8_t(Bit(idle.lowerPin1, 0x01) | Bit(idle.lowerPin2, 0x02) |
                               Bit(idle.lowerPin3, 0x04) | Bit(idle.lowerPin4, 0x08));
  // With only chipSelect and lowerPin1 set, this gives value 0x18 and direction 0xFB: all lines
  // but DI are driven.
  return {uint8_t(Bit(idle.chipSelect, kPinCs) | (gpio << kGpioLShift)),
          uint8_t(kSpiOutputs | kPinsGpioL)};
}

PinByte HighPinsOf(const UpperPinSetup& upper) {
  PinByte pins;
  for (int i = 0; i < 4; ++i) {
    pins.value |= Bit(upper.pin[i].high, uint8_t(1u << i));
    pins.direction |= Bit(upper.pin[i].output, uint8_t(1u << i));
  }
  return pins;
}

UpperPinLevels UpperLevelsOf(uint8_t highByte) {
  UpperPinLevels levels;
  for (int i = 0; i < 4; ++i) levels.high[i] = (highByte >> i) & 1u;
  return levels;
}

void AppendSetLowByte(std::vector<uint8_t>& out, PinByte pins) {
  out.insert(out.end(), {kSetLowByte, pins.value, pins.direction});
}

void AppendSetHighByte(std::vector<uint8_t>& out, PinByte pins) {
  out.insert(out.end(), {kSetHighByte, pins.value, pins.direction});
}

uint8_t DataOutOpcode(bool msbFirst, bool outOnRisingEdge) {
  return uint8_t(kDataOut | (outOnRisingEdge ? 0 : kOutOnFallingEdge) | (msbFirst ? 0 : kLsbFirst));
}

uint8_t DataInOpcode(bool msbFirst, bool inOnRisingEdge) {
  return uint8_t(kDataIn | (inOnRisingEdge ? 0 : kInOnFallingEdge) | (msbFirst ? 0 : kLsbFirst));
}

FramePins FramePinsOf(PinByte rest, const StartCondition& start) {
  const uint8_t direction = uint8_t((rest.direction | kSpiOutputs) & ~kPinDi);
  const uint8_t lines = uint8_t((rest.value & kPinsGpioL) | Bit(start.clockHigh, kPinSk) |
                                Bit(start.dataOutHigh, kPinDo));
  const uint8_t idleCs = Bit(start.chipSelectHigh, kPinCs);
  // Selected is the opposite of the idle level, so a chip select that idles low works too. A rest
  // value of 0x18 with clock and data low and select idling high gives 0x10, then 0x18.
  return {{uint8_t(lines | (idleCs ^ kPinCs)), direction}, {uint8_t(lines | idleCs), direction}};
}

void AppendTransferOut(std::vector<uint8_t>& out, const FramePins& pins, uint8_t outOpcode,
                       std::span<const uint8_t> bytes) {
  AppendSetLowByte(out, pins.selected);
  AppendShiftOut(out, outOpcode, bytes);
  AppendSetLowByte(out, pins.released);
}

void AppendTransferIn(std::vector<uint8_t>& out, const FramePins& pins, uint8_t outOpcode,
                      std::span<const uint8_t> control, uint8_t inOpcode, size_t readBytes) {
  AppendSetLowByte(out, pins.selected);
  AppendShiftOut(out, outOpcode, control);
  AppendShiftIn(out, inOpcode, readBytes);
  AppendSetLowByte(out, pins.released);
}

// Leaves the pins alone, so the preceding frame must have released the chip.
void AppendIdle(std::vector<uint8_t>& out, double seconds, uint16_t divisor) {
  if (seconds <= 0) return;
  ForEachIdleByte(seconds, [&out](uint32_t slow) {
    out.insert(out.end(), {kSetDivisor, uint8_t(slow), uint8_t(slow >> 8)});
    const uint8_t dummy = 0;
    AppendShiftOut(out, DataOutOpcode(true, false), {&dummy, 1});
  });
  // Without this, the next frame would run at the last dummy byte's slow clock.
  out.insert(out.end(), {kSetDivisor, uint8_t(divisor), uint8_t(divisor >> 8)});
}

double IdleSeconds(double seconds) {
  double total = 0;
  ForEachIdleByte(seconds, [&total](uint32_t slow) { total += ByteSeconds(slow); });
  return total;
}

}  // namespace spi::mpsse
