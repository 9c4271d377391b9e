/*
 * Searches from each end for a sample that reaches the threshold, then widens that range by the
 * pause, within the message.
 */
#include "audio/silence_trim.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace audio {

KeptSamples TrimSilence(std::span<const int16_t> samples, uint32_t rate) {
  const double threshold = 32768.0 * std::pow(10.0, kSilenceDbfs / 20.0);
  const auto audible = [threshold](int16_t sample) { return std::abs(int(sample)) >= threshold; };
  const size_t kept = size_t(std::lround(kKeptSilenceSeconds * rate));
  const auto firstSound = std::find_if(samples.begin(), samples.end(), audible);
  if (firstSound == samples.end()) return {0, std::min(samples.size(), kept)};
  const auto lastSound = std::find_if(samples.rbegin(), samples.rend(), audible);
  const size_t soundStart = size_t(firstSound - samples.begin());
  const size_t soundEnd = samples.size() - size_t(lastSound - samples.rbegin());
  // The smaller amount is taken so that the unsigned subtraction cannot wrap: with 2201 samples
  // kept (22010 samples/s), sound starting at 500 gives first = 0.
  return {soundStart - std::min(soundStart, kept),
          soundEnd + std::min(samples.size() - soundEnd, kept)};
}

}  // namespace audio
