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

// A page program writes within one 256-byte page; a sector erase clears 64 KiB.
inline constexpr uint32_t kPageSize = 256;
inline constexpr uint32_t kSectorSize = 0x10000;

}  // namespace spi::m25p
