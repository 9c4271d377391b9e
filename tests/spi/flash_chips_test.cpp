#include "spi/flash_chips.h"

#include <gtest/gtest.h>

#include "spi/m25p_flash.h"

namespace {

using spi::kFlashChips;

// The table is the one place the chips are described; these are the facts the flows rely on.
TEST(FlashChips, EachSignatureDoublesTheSizeInWholeSectors) {
  EXPECT_EQ(kFlashChips.front().signature, 0x11);
  EXPECT_EQ(kFlashChips.front().bytes, 256u << 10);
  EXPECT_EQ(spi::kLargestFlashBytes, 4u << 20);
  for (size_t i = 0; i < kFlashChips.size(); ++i) {
    const spi::FlashChip& chip = kFlashChips[i];
    SCOPED_TRACE(chip.name);
    if (i > 0) {
      EXPECT_EQ(chip.signature, kFlashChips[i - 1].signature + 1);
      EXPECT_EQ(chip.bytes, 2 * kFlashChips[i - 1].bytes);
    }
    EXPECT_EQ(chip.bytes % spi::m25p::kSectorSize, 0u);
    EXPECT_EQ(chip.sectors() * spi::m25p::kSectorSize, chip.bytes);
    EXPECT_EQ(spi::ChipOfSignature(chip.signature), &chip);
    EXPECT_EQ(spi::ChipOfSize(chip.bytes), &chip);
    EXPECT_EQ(spi::FlashLastAddressOfSignature(chip.signature), chip.bytes - 1);
    // The simulated chip answers with the signature of its size.
    EXPECT_EQ(spi::M25pFlash(chip.bytes).signature(), chip.signature);
  }
  for (const int unknown : {0x00, 0x10, 0x16, 0xFF}) {
    EXPECT_EQ(spi::ChipOfSignature(unknown), nullptr) << unknown;
    EXPECT_FALSE(spi::FlashLastAddressOfSignature(unknown)) << unknown;
  }
  EXPECT_EQ(spi::ChipOfSize(3u << 20), nullptr);
}

}  // namespace
