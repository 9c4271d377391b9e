// Cutting the silence at the ends of a message: what leads in and out quieter than a threshold
// is cut down to a short pause, so that it takes no flash the siren would only spend in silence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace audio {

// A sample is silent below this level (about 104 of 32768).
inline constexpr double kSilenceDbfs = -50.0;
// The pause kept at each end.
inline constexpr double kKeptSilenceSeconds = 0.1;

// The samples kept, [first, last): the leading and trailing stretches of silent samples cut
// down to kKeptSilenceSeconds each. A message that is silent all through keeps its first
// kKeptSilenceSeconds.
struct KeptSamples {
  size_t first = 0;
  size_t last = 0;
};
KeptSamples TrimSilence(std::span<const int16_t> samples, uint32_t rate);

}  // namespace audio
