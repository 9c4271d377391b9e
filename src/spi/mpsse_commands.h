#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "spi/cable_library.h"

// The byte streams an FT2232's MPSSE engine understands, built by plain functions so every one
// can be checked against golden bytes. Pin numbering of the low byte (ADBUS): bit 0 SK (clock),
// bit 1 DO (MOSI), bit 2 DI (MISO), bit 3 CS, bits 4-7 GPIOL0-3. The high byte (ACBUS) carries
// GPIOH0-3 in bits 0-3.
namespace spi::mpsse {

// The two chips sold with USB id 0403:6010. The H part has a 60 MHz base clock and commands the
// C part does not know.
enum class ChipType { Ft2232C, Ft2232H, Other };

// Commands with bit 7 set.
inline constexpr uint8_t kSetLowByte = 0x80;   // value, direction
inline constexpr uint8_t kReadLowByte = 0x81;  // one byte back
inline constexpr uint8_t kSetHighByte = 0x82;  // value, direction
inline constexpr uint8_t kReadHighByte = 0x83;
inline constexpr uint8_t kLoopbackOn = 0x84;
inline constexpr uint8_t kLoopbackOff = 0x85;
inline constexpr uint8_t kSetDivisor = 0x86;  // low byte, high byte
inline constexpr uint8_t kSendImmediate = 0x87;
inline constexpr uint8_t kDisableDivideBy5 = 0x8A;  // H only: 60 MHz base clock
inline constexpr uint8_t kEnableDivideBy5 = 0x8B;   // H only: 12 MHz base clock, as on a C
// The chip's answer to a command it does not know: this byte, then the command.
inline constexpr uint8_t kBadCommandReply = 0xFA;

// Shift commands (bit 7 clear) are bit fields.
inline constexpr uint8_t kOutOnFallingEdge = 0x01;
inline constexpr uint8_t kBitMode = 0x02;
inline constexpr uint8_t kInOnFallingEdge = 0x04;
inline constexpr uint8_t kLsbFirst = 0x08;
inline constexpr uint8_t kDataOut = 0x10;
inline constexpr uint8_t kDataIn = 0x20;
inline constexpr uint8_t kTmsOut = 0x40;
// One shift command moves at most this many bytes (its length field is 16 bits, minus one).
inline constexpr size_t kMaxShiftBytes = 65536;

// Low-byte pins.
inline constexpr uint8_t kPinSk = 0x01;
inline constexpr uint8_t kPinDo = 0x02;
inline constexpr uint8_t kPinDi = 0x04;
inline constexpr uint8_t kPinCs = 0x08;
inline constexpr uint8_t kPinsGpioL = 0xF0;
inline constexpr int kGpioLShift = 4;
// SK, DO and CS are always driven; DI is the flash's output and stays an input.
inline constexpr uint8_t kSpiOutputs = kPinSk | kPinDo | kPinCs;
inline constexpr uint8_t kUpperPinsMask = 0x0F;

// Both chips run the SPI clock at 12 MHz / (2 * (1 + divisor)) (the H with divide-by-5 on).
inline constexpr uint32_t kBaseClockHertz = 12'000'000;
inline constexpr uint32_t kMaxDivisor = 0xFFFF;

// The value and direction (1 = output) of eight pins.
struct PinByte {
  uint8_t value = 0;
  uint8_t direction = 0;
  bool operator==(const PinByte&) const = default;
};

// The low byte when the SPI engine starts: chip select high (idle), clock and data low, the
// general-purpose lines left as inputs until their levels are set.
inline constexpr PinByte kLowPinsAtStart{kPinCs, kSpiOutputs};

// The SPI clock a divisor gives, in hertz; 0 for a divisor above kMaxDivisor.
uint32_t ClockFrequency(uint32_t divisor);

// The MPSSE part of the set-up, after reset and the switch to MPSSE mode: the H part gets
// divide-by-5 enabled (so a divisor means the same on both chips; the C part would answer it as
// a bad command), then loopback off, the divisor and the low byte.
std::vector<uint8_t> SetupCommands(ChipType chip, uint16_t divisor, PinByte lowPins);

// The pins SetPinLevels asks for.
PinByte LowPinsOf(const ChipSelectIdle& idle);
PinByte HighPinsOf(const UpperPinSetup& upper);
UpperPinLevels UpperLevelsOf(uint8_t highByte);

void AppendSetLowByte(std::vector<uint8_t>& out, PinByte pins);
void AppendSetHighByte(std::vector<uint8_t>& out, PinByte pins);

// The shift opcodes for a bit order and clock edge (mode 0: out on the falling edge, in on the
// rising edge, most significant bit first gives 0x11 and 0x20).
uint8_t DataOutOpcode(bool msbFirst, bool outOnRisingEdge);
uint8_t DataInOpcode(bool msbFirst, bool inOnRisingEdge);

// The low byte of one chip-select frame: the start condition sets clock, data-out and the
// chip select's idle level; the general-purpose lines keep the levels they have at rest.
struct FramePins {
  PinByte selected;
  PinByte released;
};
FramePins FramePinsOf(PinByte rest, const StartCondition& start);

// One outgoing frame: select, shift the bytes out, release.
void AppendTransferOut(std::vector<uint8_t>& out, const FramePins& pins, uint8_t outOpcode,
                       std::span<const uint8_t> bytes);
// One incoming frame: select, shift the control bytes out, shift readBytes in, release. The
// chip answers with exactly readBytes bytes.
void AppendTransferIn(std::vector<uint8_t>& out, const FramePins& pins, uint8_t outOpcode,
                      std::span<const uint8_t> control, uint8_t inOpcode, size_t readBytes);

// Lets at least seconds pass inside the command stream with chip select high, so that a program
// cycle can run between two frames of one USB transfer: the clock is slowed until single dummy
// bytes fill the time, then set back to divisor. A few bytes on the USB instead of hundreds of
// dummy bytes at full speed; a flash ignores clocks while it is not selected.
void AppendIdle(std::vector<uint8_t>& out, double seconds, uint16_t divisor);
// How long AppendIdle's commands for seconds take on the wire (never less than seconds).
double IdleSeconds(double seconds);

}  // namespace spi::mpsse
