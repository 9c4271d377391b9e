#include "spi/flash_chips.h"

namespace spi {

std::optional<uint32_t> FlashLastAddressOfSignature(int signature) {
  if (signature < 0x11 || signature > 0x15) return std::nullopt;
  return (uint32_t(0x40000) << (signature - 0x11)) - 1;
}

}  // namespace spi
