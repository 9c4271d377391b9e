#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/loudness.h"
#include "image/siren_setup.h"

namespace image {

struct DecodedMessage {
  int slot = 0;
  uint32_t lastSampleIndex = 0;
  uint32_t startOffset = 0;
  uint8_t tone = 0;
  uint8_t beacon = 0;
  uint16_t repeatWord = 0;
  uint8_t volume = 0;
};

// The header of a siren flash image as the siren reads it.
struct DecodedImage {
  std::array<DecodedMessage, kSlotCount> messages;
  uint8_t dipSwitch = 0;
  uint8_t firmwareUpdate = 0;
  bool firmwareWindowHasData =
      false;  // any byte of the window other than the update byte not erased
  size_t length = 0;
};

// Nothing when the bytes are too short to hold the header area.
std::optional<DecodedImage> DecodeSirenImage(std::span<const uint8_t> image);

// The message's 12-bit samples as 16-bit PCM (2048 becomes 0): lastSampleIndex + 1 samples,
// rounded up to a whole pair, cut where the image ends.
std::vector<int16_t> UnpackMessage(std::span<const uint8_t> image, const DecodedMessage& message);

// Each message's loudness as the image holds it; a message several slots share is measured once.
std::array<audio::Loudness, kSlotCount> MessageLoudness(const DecodedImage& decoded,
                                                        std::span<const uint8_t> image);

// Human-readable descriptions for the inspect report.
std::string DescribeRepeatWord(uint16_t word);
std::string DescribeBeacon(uint8_t code);
std::string DescribeVolume(uint8_t volume);

}  // namespace image
