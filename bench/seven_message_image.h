#pragma once

// Siren images of seven voice messages, built by the program's own image builder from packed
// samples made up for the purpose: pseudo-random 12-bit samples, the same on every run.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "image/siren_image_layout.h"
#include "image/slot_numbering.h"
#include "ui/prompter.h"

namespace bench {

// Packed samples as the packer leaves them: three bytes hold two 12-bit samples.
using PackedSamples = std::vector<uint8_t>;
using SevenMessages = std::array<PackedSamples, image::kSlotCount>;

inline constexpr uint32_t kPackedPairBytes = 3;
// A second of playback.
inline constexpr uint32_t kPackedBytesPerSecond = image::kSirenSampleRate / 2 * kPackedPairBytes;

// `bytes` (whole sample pairs) of pseudo-random packed samples from a seed. No byte is 0xFF, so
// no page of them is ever erased and every one is really programmed.
PackedSamples RandomSamples(uint64_t seed, uint32_t bytes);

// The longest equal messages, whole sample pairs each, whose image takes at most imageBytes.
uint32_t EqualMessageBytes(uint32_t imageBytes);

// The image the program builds of these messages, in slot order, with no tone, no beacon, no
// firmware and the first volume; nothing (the prompter was told why) when it does not fit a
// chip whose highest address is flashLastAddress.
std::optional<std::vector<uint8_t>> BuildSevenMessageImage(const SevenMessages& messages,
                                                           uint32_t flashLastAddress,
                                                           ui::Prompter& prompter);

}  // namespace bench
