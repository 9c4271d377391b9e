/*
 * Decodes images and checks the fields, the unpacked samples and the description texts. One test
 * feeds the builder's own output to the decoder, so both must agree on the layout; the other uses
 * hand-made buffers to pin down what happens at the edges.
 */
#include "image/siren_image_decoder.h"

#include <gtest/gtest.h>

#include "image/siren_image_builder.h"
#include "image/siren_image_layout.h"
#include "support/scripted_prompter.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(SirenImageDecoder, ReadsBackWhatTheBuilderWrote) {
  image::SirenSetup setup;
  setup.m_strWavPath[0] = "a.wav";
  setup.m_nTone[0] = 50;
  setup.m_nBeacon[0] = 2;
  setup.m_nVolume[0] = 8;
  setup.m_nVolume[6] = 3;
  setup.m_bDipSwitch32Tone = 1;
  // Four 12-bit samples: 0x123, 0xABC, 2048, 2049.
  const Bytes packed = {0x23, 0xA1, 0xBC, 0x00, 0x88, 0x01, 0x00, 0x88, 0x00, 0x00, 0x88, 0x00};
  image::ImageBuildInputs inputs{setup, {}, 0x3FFFFF, false, "/nonexistent/"};
  const Bytes silence = {0x00, 0x88, 0x00};
  for (int s = 0; s < 7; ++s)
    inputs.messages[s] = {s == 0 ? std::span(packed) : std::span(silence), 22010};
  testing_support::ScriptedPrompter prompter;
  std::string flashId;
  const auto siren = image::BuildSirenImage(inputs, prompter, flashId);
  ASSERT_TRUE(siren);

  const auto decoded = image::DecodeSirenImage(*siren);
  ASSERT_TRUE(decoded);
  const auto& m = decoded->messages[0];
  EXPECT_EQ(m.slot, 0);
  // 12 packed bytes make 8 samples, so the last index is 7.
  EXPECT_EQ(m.lastSampleIndex, 7u);
  EXPECT_EQ(m.startOffset, 8448u);
  EXPECT_EQ(m.tone, 50);
  EXPECT_EQ(m.beacon, 0x10);
  EXPECT_EQ(m.volume, 8);
  EXPECT_EQ(decoded->messages[6].volume, 3);
  EXPECT_EQ(decoded->dipSwitch, 1);
  EXPECT_EQ(decoded->firmwareUpdate, 0);
  EXPECT_FALSE(decoded->firmwareWindowHasData);
  EXPECT_EQ(decoded->length, siren->size());

  const auto samples = image::UnpackMessage(*siren, m);
  ASSERT_EQ(samples.size(), 8u);
  // Unpacking moves the 12-bit midpoint 2048 to zero and scales by 16, so 2049 becomes 16.
  EXPECT_EQ(samples[0], (0x123 - 2048) * 16);
  EXPECT_EQ(samples[1], (0xABC - 2048) * 16);
  EXPECT_EQ(samples[2], 0);
  EXPECT_EQ(samples[3], 16);
  EXPECT_EQ(image::DescribeBeacon(0x30), "0x30 (None)");
  EXPECT_EQ(image::DescribeVolume(8), "2");
  // Tone 50 on so short a message gives 120 / 3 = 40, which is 0x28 under the top bit.
  EXPECT_EQ(image::DescribeRepeatWord(m.repeatWord).substr(0, 6), "0x8028");
}

TEST(SirenImageDecoder, RefusesShortImagesAndCutsMessagesAtTheEnd) {
  EXPECT_FALSE(image::DecodeSirenImage(Bytes(image::kHeaderSize - 1, 0xFF)));
  // An erased header is still decoded. Its start offset reads 0xFFFFFF, beyond the buffer, so
  // unpacking gives no samples.
  Bytes siren(image::kHeaderSize + 3, 0xFF);
  auto decoded = image::DecodeSirenImage(siren);
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(decoded->messages[0].startOffset == 0xFFFFFF);
  EXPECT_TRUE(image::UnpackMessage(siren, decoded->messages[0]).empty());
  // Index 1000 claims 1001 samples, but the three bytes left hold two, and just those are
  // returned.
  image::DecodedMessage past{0, 1000, uint32_t(image::kHeaderSize)};
  EXPECT_EQ(image::UnpackMessage(siren, past).size(), 2u);
}

}  // namespace
