/*
 * Makes repeatable siren images: a seeded generator fills the messages, a size helper shares the
 * room after the header equally among the slots, and the image builder joins messages and setup
 * into the final bytes.
 */
#include "seven_message_image.h"

#include <string>

#include "image/siren_image_builder.h"

namespace bench {

PackedSamples RandomSamples(uint64_t seed, uint32_t bytes) {
  // xorshift64*, started from the seed spread over the word (never 0).
  uint64_t state = 0x9E3779B97F4A7C15ull ^ (seed * 0xBF58476D1CE4E5B9ull);
  // Xorshift turns zero into zero, so a zero state would make every byte 0.
  if (state == 0) state = 1;
  PackedSamples samples(bytes);
  for (uint32_t i = 0; i < bytes; i += 8) {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    const uint64_t word = state * 0x2545F4914F6CDD1Dull;
    // A length of 12 uses all of the first word and four bytes of the second.
    for (uint32_t b = 0; b < 8 && i + b < bytes; ++b) {
      samples[i + b] = uint8_t(uint8_t(word >> (8 * b)) % image::kErasedByte);
    }
  }
  return samples;
}

uint32_t EqualMessageBytes(uint32_t imageBytes) {
  // For an image smaller than the header, the unsigned subtraction below would wrap to a huge
  // length.
  if (imageBytes <= image::kHeaderSize) return 0;
  const uint32_t each = uint32_t((imageBytes - image::kHeaderSize) / image::kSlotCount);
  // Rounds down to whole pairs: 100 bytes become 99.
  return each / kPackedPairBytes * kPackedPairBytes;
}

std::optional<std::vector<uint8_t>> BuildSevenMessageImage(const SevenMessages& messages,
                                                           uint32_t flashLastAddress,
                                                           ui::Prompter& prompter) {
  image::SirenSetup setup;
  // Distinct paths, so that every message gets samples of its own; the builder opens none.
  for (int slot = 0; slot < image::kSlotCount; ++slot) {
    setup.m_strWavPath[size_t(slot)] = "message" + std::to_string(slot) + ".wav";
  }
  image::ImageBuildInputs inputs{setup, {}, flashLastAddress, false, {}};
  for (size_t slot = 0; slot < messages.size(); ++slot) {
    inputs.messages[slot] = {messages[slot], image::kSirenSampleRate};
  }
  std::string flashId;
  return image::BuildSirenImage(inputs, prompter, flashId);
}

}  // namespace bench
