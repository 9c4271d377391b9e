#pragma once

#include <cstdint>
#include <optional>

namespace spi {

// The M25P chips a siren may carry, by electronic signature: 0x11 is the 256 KiB M25P20, every
// further signature doubles the size up to 0x15, the 4 MiB M25P32. The highest byte address
// (size minus 1) for a known signature.
std::optional<uint32_t> FlashLastAddressOfSignature(int signature);

// The largest chip a siren carries (the M25P32).
inline constexpr uint32_t kLargestFlashBytes = 4u << 20;

}  // namespace spi
