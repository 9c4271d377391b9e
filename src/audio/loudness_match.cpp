#include "audio/loudness_match.h"

#include <algorithm>
#include <cmath>

namespace audio {
namespace {

constexpr double kFullScale = 32768.0;
// A 12-bit level is a multiple of 16; rounding to one moves a sample by at most half of that.
constexpr double kLevel = 16.0;
constexpr double kHighestLevel = 32752.0;
constexpr double kLowestLevel = -32768.0;

}  // namespace

std::optional<LoudnessGain> MatchGain(const Loudness& measured, double targetLufs) {
  if (!measured.lufs || !measured.peakDbfs) return std::nullopt;
  const double wanted = std::pow(10.0, (targetLufs - *measured.lufs) / 20.0);
  // The peak after rounding is at most the scaled peak plus half a level.
  const double peak = kFullScale * std::pow(10.0, *measured.peakDbfs / 20.0);
  const double ceiling = kFullScale * std::pow(10.0, kMatchPeakDbfs / 20.0) - kLevel / 2;
  const double allowed = ceiling / peak;
  LoudnessGain gain;
  gain.limited = wanted > allowed;
  gain.factor = gain.limited ? allowed : wanted;
  gain.reachedLufs = *measured.lufs + 20.0 * std::log10(gain.factor);
  return gain;
}

void ApplyGain(std::span<int16_t> samples, double factor) {
  for (int16_t& sample : samples) {
    const double level = std::floor((sample * factor + kLevel / 2) / kLevel) * kLevel;
    sample = int16_t(std::clamp(level, kLowestLevel, kHighestLevel));
  }
}

}  // namespace audio
