#include "image/siren_image_validation.h"

#include <gtest/gtest.h>

#include <functional>

#include "image/siren_image_builder.h"
#include "image/siren_image_layout.h"
#include "image/siren_lists.h"
#include "support/scripted_prompter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An image as the builder writes it: Message 2 (slot 0, from 8448) and Message 1 share a
// recording of 12 samples, Message 3 (slot 1, at 8466) and the other empty slots the silence
// block, Message 4 (slot 2, from 8469 to the end at 8481) has 8 samples.
Bytes Built(const image::SirenSetup& setup) {
  static const Bytes twelve(18, 0x11), eight(12, 0x22), silence = {0x00, 0x88, 0x00};
  image::ImageBuildInputs inputs{setup, {}, 0x3FFFFF, false, "/nonexistent/"};
  for (int s = 0; s < image::kSlotCount; ++s) {
    const Bytes& packed = s == 0 || s == 6 ? twelve : s == 2 ? eight : silence;
    inputs.messages[s] = {packed, image::kSirenSampleRate};
  }
  testing_support::ScriptedPrompter prompter;
  std::string flashId;
  return image::BuildSirenImage(inputs, prompter, flashId).value();
}

image::SirenSetup ExampleSetup() {
  image::SirenSetup setup;
  setup.m_strWavPath[0] = setup.m_strWavPath[6] = "a.wav";
  setup.m_strWavPath[2] = "b.wav";
  setup.m_nTone[0] = 49;
  setup.m_nTone[2] = 50;
  setup.m_nTone[6] = 64;
  return setup;
}

std::optional<std::string> Why(const Bytes& bytes) {
  const auto decoded = image::DecodeSirenImage(bytes);
  if (!decoded) return "too short";
  return image::WhyNotASirenImage(*decoded);
}

void Put24(Bytes& bytes, size_t at, uint32_t value) {
  bytes[at] = uint8_t(value >> 16);
  bytes[at + 1] = uint8_t(value >> 8);
  bytes[at + 2] = uint8_t(value);
}

// Every list choice the window offers builds an image that passes.
TEST(SirenImageValidation, AcceptsEveryChoiceOfTheLists) {
  for (int tone = 0; tone < image::kToneCount; ++tone) {
    SCOPED_TRACE(tone);
    auto setup = ExampleSetup();
    for (int s = 0; s < image::kSlotCount; ++s) {
      setup.m_nTone[s] = tone;
      setup.m_nBeacon[s] = (tone + s) % int(image::kBeaconCodes.size());
      setup.m_nVolume[s] = (tone + s) % int(image::kVolumeEntries.size());
    }
    // A configuration file's DIP switch and firmware lines are written as the numbers they hold.
    setup.m_bDipSwitch32Tone = tone;
    setup.m_bFirmware = tone % 2;
    EXPECT_EQ(Why(Built(setup)), std::nullopt);
  }
}

// What follows a built image, or fills its window, does not matter.
TEST(SirenImageValidation, AcceptsBuiltImagesAsASirenHoldsThem) {
  const Bytes built = Built(ExampleSetup());
  struct Case {
    const char* name;
    std::function<void(Bytes&)> change;
  } cases[] = {
      {"as built", [](Bytes&) {}},
      {"read back from a 2 MiB siren", [](Bytes& b) { b.resize(2 << 20, image::kErasedByte); }},
      {"read back from a 256 KiB siren", [](Bytes& b) { b.resize(256 << 10, image::kErasedByte); }},
      {"firmware window filled, update byte set",
       [](Bytes& b) {
         for (size_t at = image::kFirmwareWindowOffset; at < image::kHeaderSize; ++at) {
           b[at] = uint8_t(at);
         }
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = built;
    c.change(bytes);
    EXPECT_EQ(Why(bytes), std::nullopt);
  }
}

TEST(SirenImageValidation, NamesWhatNoBuiltImageHolds) {
  const Bytes built = Built(ExampleSetup());
  // Message 2 is slot 0 (record at 0), Message 4 slot 2 (record at 20); the table's fields are
  // last sample index, start offset, tone, beacon and repeat word.
  struct Case {
    const char* name;
    std::function<void(Bytes&)> change;
    std::string why;
  } cases[] = {
      {"start inside the header", [](Bytes& b) { Put24(b, 3, 0x100); },
       "Message 2 starts at offset 256, inside the 8448-byte header"},
      {"start past the end", [](Bytes& b) { Put24(b, 23, uint32_t(b.size()) + 1); },
       "Message 4 starts at offset 8482, past the end of the 8481-byte file"},
      {"samples past the end", [](Bytes& b) { Put24(b, 20, 21); },
       "the samples of Message 4 (last sample index 21 from offset 8469) run past the end of the "
       "8481-byte file"},
      {"cut short", [](Bytes& b) { b.resize(b.size() - 10); },
       "the samples of Message 4 (last sample index 7 from offset 8469) run past"},
      {"even last index", [](Bytes& b) { Put24(b, 0, 10); },
       "Message 2 has last sample index 10, neither 0 nor an odd number from 7 up"},
      {"last index below 7", [](Bytes& b) { Put24(b, 0, 5); }, "Message 2 has last sample index 5"},
      {"tone past the list", [](Bytes& b) { b[26] = 65; },
       "Message 4 has tone 65; the tones end at 64"},
      {"unknown beacon", [](Bytes& b) { b[7] = 0x40; },
       "Message 2 has beacon byte 0x40, none of 0x30, 0x00, 0x10, 0x20"},
      {"tone 49 playing once", [](Bytes& b) { b[8] = 0x00, b[9] = 0x01; },
       "Message 2 has repeat word 0x0001, which tone 49 never has"},
      {"tone 50 with more cycles than fit 120 s", [](Bytes& b) { b[28] = 0x80, b[29] = 41; },
       "Message 4 has repeat word 0x8029, which tone 50 never has"},
      {"a plain tone repeating", [](Bytes& b) { b[18] = 0x80, b[19] = 0x01; },
       "Message 3 has repeat word 0x8001, which tone 0 never has"},
      {"volume past the list", [](Bytes& b) { b[image::kVolumeOffset + 6] = 9; },
       "Message 1 has volume byte 9; the volumes go from 0 (\"10\") to 8 (\"2\")"},
      {"overlapping samples", [](Bytes& b) { Put24(b, 23, 8448 + 3); },
       "the samples of Messages 1 and 4 overlap (offsets 8448 and 8451)"},
      {"erased table", [](Bytes& b) { std::fill_n(b.begin(), 70, 0xFF); },
       "its message table is erased, as on a siren never programmed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = built;
    c.change(bytes);
    EXPECT_EQ(Why(bytes).value_or("(accepted)").substr(0, c.why.size()), c.why);
  }
}

// The Writer questions no copy the Reader makes of a chip of any size: blank, given firmware only
// (a table as erased flash holds it), or programmed; a file too short for a header it does.
TEST(SirenImageValidation, TheWriterTakesEveryCopyOfASiren) {
  const Bytes built = Built(ExampleSetup());
  for (const uint32_t chip : {256u << 10, 512u << 10, 1u << 20, 2u << 20, 4u << 20}) {
    SCOPED_TRACE(chip);
    Bytes blank(chip, image::kErasedByte);
    EXPECT_EQ(image::WhyNotAnImageToWrite(blank), std::nullopt) << "blank";
    blank[image::kFirmwareWindowOffset] = 0x02;
    EXPECT_EQ(image::WhyNotAnImageToWrite(blank), std::nullopt) << "firmware only";
    Bytes programmed = built;
    programmed.resize(chip, image::kErasedByte);
    EXPECT_EQ(image::WhyNotAnImageToWrite(programmed), std::nullopt) << "programmed";
  }
  EXPECT_EQ(image::WhyNotAnImageToWrite(Bytes(image::kHeaderSize - 1, image::kErasedByte)),
            "it holds 8447 bytes, fewer than the 8448 of a siren image header");
}

}  // namespace
