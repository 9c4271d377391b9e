/*
 * Builds images from packed messages set directly in memory and checks them byte by byte: seven
 * 10-byte slot records, the switch and volume bytes, the firmware window and the sample area from
 * offset 8448. A Build holds the set-up, the packed bytes and the scripted prompter; a test
 * changes these, calls Run once and then looks at the image, the recorded boxes and the flash
 * text. No audio is converted here.
 */
#include "image/siren_image_builder.h"

#include <gtest/gtest.h>

#include <fstream>

#include "image/siren_image_layout.h"
#include "spi/flash_chips.h"
#include "support/scripted_prompter.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Two packed samples at the 12-bit midpoint, 0x800 each. The middle byte carries the top four bits
// of both.
const Bytes kSilence = {0x00, 0x88, 0x00};

// Reads three bytes with the highest first: 0F 42 3F gives 999999. The caller must keep at + 2
// inside the image.
uint32_t Field24(const Bytes& image, size_t at) {
  return uint32_t(image[at]) << 16 | image[at + 1] << 8 | image[at + 2];
}
// A slot's record is 10 bytes long: the last sample index in bytes 0 to 2, the start offset in 3
// to 5, the tone in 6, the beacon in 7 and the repeat word in 8 and 9.
uint32_t LastSampleIndex(const Bytes& image, int slot) { return Field24(image, 10 * slot); }
uint32_t StartOffset(const Bytes& image, int slot) { return Field24(image, 10 * slot + 3); }

// A set-up whose slots hold the given packed messages under the given paths (empty path: the
// slot holds the silence block, as every empty slot does after packing).
struct Build {
  image::SirenSetup setup;
  std::array<Bytes, 7> packed;
  uint32_t lastAddress = 0x3FFFFF;
  bool verbose = false;
  // No firmware file can be found under this folder, so the window stays erased unless a test sets
  // another one.
  std::string appDir = "/nonexistent/";
  testing_support::ScriptedPrompter prompter;
  std::string flashId;

  Build() { packed.fill(kSilence); }
  void Set(int slot, const std::string& path, Bytes bytes) {
    setup.m_strWavPath[slot] = path;
    packed[slot] = std::move(bytes);
  }
  std::optional<Bytes> Run() {
    image::ImageBuildInputs inputs{setup, {}, lastAddress, verbose, appDir};
    // The messages are views of the packed arrays, not copies, so the arrays have to live until
    // the builder returns. They do, as members of this struct.
    for (int s = 0; s < 7; ++s) inputs.messages[s] = {packed[s], 22010};
    return image::BuildSirenImage(inputs, prompter, flashId);
  }
};

// All slots point at the same three bytes, so the image ends at 8448 + 3. Slot 2 alone gets a
// timed tone, which lets the test tell its repeat word from the plain one of its neighbours.
TEST(SirenImageBuilder, SevenEmptySlotsShareOneSilenceBlock) {
  Build b;
  for (int s = 0; s < 7; ++s) {
    b.setup.m_nTone[s] = s == 2 ? 49 : 0;
    b.setup.m_nBeacon[s] = s % 4;
    b.setup.m_nVolume[s] = s;
  }
  b.setup.m_bDipSwitch32Tone = 1;
  const auto image = b.Run();
  ASSERT_TRUE(image);
  ASSERT_EQ(image->size(), 8448u + 3);
  for (int s = 0; s < 7; ++s) {
    EXPECT_EQ(LastSampleIndex(*image, s), 0u);
    EXPECT_EQ(StartOffset(*image, s), 8448u);
    // The beacon choice is an index, not the stored value: choices 0, 1, 2 and 3 are written as
    // 0x30, 0x00, 0x10 and 0x20. The volume below is stored as chosen, one byte for each slot from
    // offset 71.
    EXPECT_EQ((*image)[10 * s + 7], (Bytes{0x30, 0x00, 0x10, 0x20})[s % 4]);
    EXPECT_EQ((*image)[71 + s], s);
  }
  EXPECT_EQ((*image)[2 * 10 + 6], 49);
  // The repeat word is stored high byte first. An empty message with tone 49 gives 600 / 3 = 200,
  // so the word is 0x8000 + 200.
  EXPECT_EQ((*image)[2 * 10 + 8], 0x80);
  EXPECT_EQ((*image)[2 * 10 + 9], 200);
  EXPECT_EQ((*image)[10 + 8], 0x00);
  EXPECT_EQ((*image)[10 + 9], 0x01);
  EXPECT_EQ((*image)[70], 1);
  EXPECT_EQ(Bytes(image->begin() + 8448, image->end()), kSilence);
  // Nothing defines offsets 78..255 or the window without firmware: they stay erased.
  for (size_t at = 78; at < 8448; ++at) {
    // The update byte lies inside the window but is written even without firmware, so it is the
    // one exception to the erased range.
    if (at != image::kFirmwareUpdateOffset) {
      ASSERT_EQ((*image)[at], 0xFF) << at;
    }
  }
  EXPECT_EQ((*image)[image::kFirmwareUpdateOffset], 0) << "firmware mode off";
  EXPECT_TRUE(b.prompter.boxes().empty());
}

TEST(SirenImageBuilder, SamePathIsStoredOnceAndCaseCounts) {
  Build b;
  b.Set(0, "/v/Gas.wav", Bytes(6, 0x11));
  b.Set(1, "/v/gas.wav", Bytes(9, 0x22));
  // The second use of this path adds no bytes: the sample area is 6 + 9 + 3 bytes long, not 24.
  b.Set(3, "/v/Gas.wav", Bytes(6, 0x11));
  const auto image = b.Run();
  ASSERT_TRUE(image);
  // Slot 0 at 8448, slot 1 after it, the empty slots' silence after that; slot 3 shares slot 0.
  EXPECT_EQ(StartOffset(*image, 0), 8448u);
  EXPECT_EQ(StartOffset(*image, 1), 8454u);
  EXPECT_EQ(StartOffset(*image, 2), 8463u);
  EXPECT_EQ(StartOffset(*image, 3), 8448u);
  EXPECT_EQ(StartOffset(*image, 6), 8463u);
  EXPECT_EQ(image->size(), 8448u + 6 + 9 + 3);
  EXPECT_EQ(Bytes(image->begin() + 8448, image->end()),
            (Bytes{0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22,
                   0x22, 0x22, 0x00, 0x88, 0x00}));
}

TEST(SirenImageBuilder, LastSampleIndexIsZeroForTheShortest) {
  struct Case {
    size_t packedLength;
    // Two samples take three bytes, so 12 bytes hold 8 samples and the last index is 7. Up to 9
    // bytes the builder writes 0 instead, although 9 bytes hold 6 samples.
    uint32_t lastSampleIndex;
  } cases[] = {{3, 0}, {6, 0}, {9, 0}, {12, 7}, {1500000, 999999}};
  for (const auto& c : cases) {
    Build b;
    b.Set(0, "a.wav", Bytes(c.packedLength, 0));
    const auto image = b.Run();
    ASSERT_TRUE(image);
    EXPECT_EQ(LastSampleIndex(*image, 0), c.lastSampleIndex) << c.packedLength;
  }
  Build big;
  big.Set(0, "a.wav", Bytes(1500000, 0));
  const auto image = big.Run();
  EXPECT_EQ(Bytes(image->begin(), image->begin() + 3), (Bytes{0x0F, 0x42, 0x3F}));
}

// Tones 47 and 43 are stored as 0, while 49 and 64 go in unchanged. Slot 4's record starts at
// offset 40, which puts its tone at 46 and its beacon at 47.
TEST(SirenImageBuilder, ToneAndBeaconBytes) {
  struct Case {
    int tone, beacon;
    uint8_t toneByte, beaconByte;
  } cases[] = {{47, 0, 0, 0x30}, {49, 1, 49, 0x00}, {43, 2, 0, 0x10}, {64, 3, 64, 0x20}};
  for (const auto& c : cases) {
    Build b;
    b.setup.m_nTone[4] = c.tone;
    b.setup.m_nBeacon[4] = c.beacon;
    const auto image = b.Run();
    ASSERT_TRUE(image);
    EXPECT_EQ((*image)[46], c.toneByte) << c.tone;
    EXPECT_EQ((*image)[47], c.beaconByte) << c.beacon;
  }
}

TEST(SirenImageBuilder, SizeCheckAgainstTheHighestAddressOfA256KiBChip) {
  for (size_t length : {262143u, 262144u}) {
    Build b;
    b.lastAddress = *spi::FlashLastAddressOfSignature(0x11);
    // One path in all seven slots makes the builder store the bytes once, so the image is exactly
    // as long as the case says. Stored seven times, even the smaller case would be far too big.
    for (int s = 0; s < 7; ++s) b.Set(s, "all.wav", Bytes(length - 8448, 0x42));
    const auto image = b.Run();
    // The size is held against the last address, 262143: an image of that many bytes passes and
    // one byte more is refused with a single box and no image.
    if (length == 262143) {
      ASSERT_TRUE(image);
      EXPECT_EQ(image->size(), length);
      EXPECT_TRUE(b.prompter.boxes().empty());
    } else {
      EXPECT_FALSE(image);
      EXPECT_EQ(b.prompter.texts(),
                std::vector<std::string>{"Chosen files too big for flash chip"});
    }
  }
}

// Each step of the signature doubles the chip, from 256 KiB at 0x11 to 4 MiB at 0x15. The
// neighbours on both sides give no value, so a caller has to test the result before using it.
TEST(SirenImageBuilder, ChipSizesBySignature) {
  EXPECT_EQ(spi::FlashLastAddressOfSignature(0x11), 0x3FFFFu);
  EXPECT_EQ(spi::FlashLastAddressOfSignature(0x12), 0x7FFFFu);
  EXPECT_EQ(spi::FlashLastAddressOfSignature(0x13), 0xFFFFFu);
  EXPECT_EQ(spi::FlashLastAddressOfSignature(0x14), 0x1FFFFFu);
  EXPECT_EQ(spi::FlashLastAddressOfSignature(0x15), 0x3FFFFFu);
  EXPECT_FALSE(spi::FlashLastAddressOfSignature(0x10));
  EXPECT_FALSE(spi::FlashLastAddressOfSignature(0x16));
}

TEST(SirenImageBuilder, VerboseConfirmsTheFit) {
  Build b;
  b.verbose = true;
  ASSERT_TRUE(b.Run());
  EXPECT_EQ(b.prompter.texts(), std::vector<std::string>{"Flash has enough space for files."});
}

// The firmware window and its update byte at offset 7934 (firmware address 0xFDFE).
TEST(SirenImageBuilder, FirmwareWindowAndUpdateByte) {
  testing_support::TempDir dir;
  {
    std::ofstream hex(dir / "fw.hex");
    // Firmware address 0xE000 maps to image offset 256, so the first record's AB and 55 land at
    // 256 and 257. The second record puts 01 on the update byte.
    hex << ":02E00000AB55CE\r\n:01FDFE000103\r\n:00000001FF\r\n";
  }
  struct Case {
    const char* name;
    int firmwareMode;
    std::string hexPath;
    uint8_t updateByte;
    bool windowLoaded;
    std::vector<std::string> boxes;
  } cases[] = {
      {"ModeOffStillLoadsTheWindow", 0, "fw.hex", 0x00, true, {}},
      {"ModeOnKeepsTheFilesByte", 1, "fw.hex", 0x01, true, {}},
      {"ModeOnWithoutFileWarns",
       1,
       "missing.hex",
       0x00,
       false,
       {"Firmware file not found.\nUpdate not possible."}},
      {"ModeOffWithoutFileIsQuiet", 0, "", 0x00, false, {}},
  };
  for (const auto& c : cases) {
    Build b;
    b.appDir = dir.path().string() + "/";
    b.setup.m_bFirmware = c.firmwareMode;
    b.setup.m_strHexPath = c.hexPath;
    const auto image = b.Run();
    ASSERT_TRUE(image) << c.name;
    // With firmware mode off the byte is forced to 0, even though the file holds 01 there. With it
    // on, the file's 01 survives, and a missing file leaves 0 so that no update is announced.
    EXPECT_EQ((*image)[image::kFirmwareUpdateOffset], c.updateByte) << c.name;
    EXPECT_EQ((*image)[256], c.windowLoaded ? 0xAB : 0xFF) << c.name;
    EXPECT_EQ((*image)[257], c.windowLoaded ? 0x55 : 0xFF) << c.name;
    EXPECT_EQ(b.prompter.texts(), c.boxes) << c.name;
    if (!c.boxes.empty()) {
      EXPECT_EQ(b.prompter.boxes()[0].caption, "Warning!");
      EXPECT_EQ(b.prompter.boxes()[0].icon, ui::Icon::Stop);
    }
    EXPECT_EQ(b.flashId, c.windowLoaded ? " (HEX Found)" : "") << c.name;
  }
}

}  // namespace
