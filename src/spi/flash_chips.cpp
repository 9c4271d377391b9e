/*
 * Looks a signature up in the chip table: 0x13 gives 0xfffff, an unknown one nullopt.
 */
#include "spi/flash_chips.h"

namespace spi {

std::optional<uint32_t> FlashLastAddressOfSignature(int signature) {
  const FlashChip* chip = ChipOfSignature(signature);
  if (chip == nullptr) return std::nullopt;
  return chip->lastAddress();
}

}  // namespace spi
