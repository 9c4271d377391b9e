#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "spi/m25p_protocol.h"

namespace spi {

// An M25P chip a siren may carry.
struct FlashChip {
  uint8_t signature;  // the electronic signature the chip answers to 0xAB
  const char* name;
  uint32_t bytes;
  // A bulk erase's typical time, as its datasheet gives it; 0 where we know none, so that the
  // chip is always erased sector by sector.
  double bulkEraseSeconds;

  constexpr uint32_t lastAddress() const { return bytes - 1; }
  constexpr uint32_t sectors() const { return bytes / m25p::kSectorSize; }
};

// Every chip, smallest first: each signature from 0x11 on doubles the size, from the 256 KiB
// M25P20 to the 4 MiB M25P32.
inline constexpr std::array<FlashChip, 5> kFlashChips = {{
    {0x11, "M25P20", 0x40000, 0.0},
    {0x12, "M25P40", 0x80000, 5.0},
    {0x13, "M25P80", 0x100000, 8.0},
    {0x14, "M25P16", 0x200000, 13.0},
    {0x15, "M25P32", 0x400000, 23.0},
}};

// The chip with that signature, or with that size; null for none.
constexpr const FlashChip* ChipOfSignature(int signature) {
  for (const FlashChip& chip : kFlashChips) {
    if (chip.signature == signature) return &chip;
  }
  return nullptr;
}
constexpr const FlashChip* ChipOfSize(uint64_t bytes) {
  for (const FlashChip& chip : kFlashChips) {
    if (chip.bytes == bytes) return &chip;
  }
  return nullptr;
}

// The highest byte address (size minus 1) for a known signature.
std::optional<uint32_t> FlashLastAddressOfSignature(int signature);

// The largest chip a siren carries.
inline constexpr uint32_t kLargestFlashBytes = kFlashChips.back().bytes;

}  // namespace spi
