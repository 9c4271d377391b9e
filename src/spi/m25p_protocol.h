// The M25P serial flash command set and geometry, as every part of the program that talks to
// the chip or lays data out for it must see them.
#pragma once

#include <cstdint>

namespace spi::m25p {

// Opcodes.
inline constexpr uint8_t kWriteEnable = 0x06;
inline constexpr uint8_t kWriteDisable = 0x04;
inline constexpr uint8_t kReadStatus = 0x05;
inline constexpr uint8_t kRead = 0x03;
inline constexpr uint8_t kPageProgram = 0x02;
inline constexpr uint8_t kSectorErase = 0xD8;
inline constexpr uint8_t kBulkErase = 0xC7;
inline constexpr uint8_t kReadSignature = 0xAB;

// Status register bits.
inline constexpr uint8_t kStatusBusy = 0x01;          // WIP: a program or erase cycle runs
inline constexpr uint8_t kStatusWriteEnabled = 0x02;  // WEL
inline constexpr uint8_t kStatusBlockProtect = 0x1C;  // BP2..BP0: the upper sectors are protected
inline constexpr uint8_t kStatusWriteProtect = 0x80;  // SRWD: the W pin guards the status register
// Bits 5 and 6 are always 0: a status with either set did not come from the chip (a floating
// data line reads 0xFF).
inline constexpr uint8_t kStatusUnused = 0x60;

// A page program writes within one 256-byte page; a sector erase clears 64 KiB.
inline constexpr uint32_t kPageSize = 256;
inline constexpr uint32_t kSectorSize = 0x10000;

}  // namespace spi::m25p
