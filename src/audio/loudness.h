// How loud a voice message is: its integrated loudness by EBU R128 (through libebur128) and its
// sample peak, both relative to digital full scale.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace audio {

struct Loudness {
  // Integrated loudness in LUFS; none for a message shorter than one 400 ms gating block or
  // with nothing above the standard's absolute gate of -70 LUFS (silence).
  std::optional<double> lufs;
  // The largest sample's magnitude in dB below full scale (32768); none when every sample is 0.
  std::optional<double> peakDbfs;

  bool operator==(const Loudness&) const = default;
};

// The loudness of 16-bit mono samples at `rate` samples/s.
Loudness MeasureLoudness(std::span<const int16_t> samples, uint32_t rate);
// The same for 16-bit little-endian samples as they lie in a WAV 'data' chunk.
Loudness MeasurePcm16Loudness(std::span<const uint8_t> pcm16, uint32_t rate);

// "-18.3 LUFS, peak -1.2 dBFS"; "silent or too short to measure, peak -60.0 dBFS" where the
// loudness has no value; "silent" for all zeros.
std::string LoudnessText(const Loudness& loudness);

}  // namespace audio
