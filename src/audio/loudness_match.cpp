#include "audio/loudness_match.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace audio {
namespace {

constexpr double kFullScale = 32768.0;
// A 12-bit level is a multiple of 16; rounding to one moves a sample by at most half of that.
constexpr double kLevel = 16.0;
constexpr double kHighestLevel = 32752.0;
constexpr double kLowestLevel = -32768.0;

// Samples multiplied by perLevel (the factor over kLevel) and rounded to their 12-bit levels,
// in place. In levels, offset to be positive: there truncating to an integer is rounding down;
// single precision holds a level to far better than a thousandth, and lets the loop run on
// several samples at once.
void Gain(std::span<int16_t> samples, float perLevel) {
  constexpr float kOffset = -float(kLowestLevel / kLevel);                // 2048
  constexpr float kTop = float((kHighestLevel - kLowestLevel) / kLevel);  // 4095
  for (int16_t& sample : samples) {
    float level = float(sample) * perLevel + (kOffset + 0.5f);
    level = level < 0.0f ? 0.0f : level > kTop ? kTop : level;
    sample = int16_t((int(level) - int(kOffset)) * int(kLevel));
  }
}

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

void ApplyGain(std::span<int16_t> samples, double factor) { Gain(samples, float(factor / kLevel)); }

void ApplyGainPcm16(std::span<uint8_t> pcm16, double factor) {
  // A block at a time through aligned samples: the buffer's bytes need not be aligned for them.
  constexpr size_t kBlock = 1024;
  std::array<int16_t, kBlock> block;
  const size_t count = pcm16.size() / 2;
  for (size_t at = 0; at < count;) {
    const size_t n = std::min(kBlock, count - at);
    std::memcpy(block.data(), pcm16.data() + 2 * at, 2 * n);
    Gain({block.data(), n}, float(factor / kLevel));
    std::memcpy(pcm16.data() + 2 * at, block.data(), 2 * n);
    at += n;
  }
}

}  // namespace audio
