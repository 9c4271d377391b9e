// Bringing a message to a target loudness: one gain for all its samples, as large as its peak
// allows, applied in floating point and rounded once, to the siren's 12 bits.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "audio/loudness.h"

namespace audio {

// The highest peak a matched message may have once rounded to 12 bits: headroom for the
// siren's amplifier and for the filtering between its samples.
inline constexpr double kMatchPeakDbfs = -1.0;

struct LoudnessGain {
  double factor = 1.0;     // every sample is multiplied by it
  double reachedLufs = 0;  // the loudness the message has then
  bool limited = false;    // the peak limit kept the message below the target
};

// The gain that gives a message measured as `measured` the loudness targetLufs, limited so that
// its peak stays at or below kMatchPeakDbfs after ApplyGain. Nothing for a message without a
// loudness (silent or too short to measure): it is left as it is.
std::optional<LoudnessGain> MatchGain(const Loudness& measured, double targetLufs);

// Multiplies every sample by factor and rounds it to the nearest 12-bit level as the siren's
// rounding does (a multiple of 16, halves up, at most 32752), so that the later rounding to 12
// bits changes nothing: the samples are rounded once.
void ApplyGain(std::span<int16_t> samples, double factor);
// The same for 16-bit little-endian samples as they lie in a WAV 'data' chunk.
void ApplyGainPcm16(std::span<uint8_t> pcm16, double factor);

}  // namespace audio
