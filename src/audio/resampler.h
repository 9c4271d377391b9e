#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace audio {

// Interleaved little-endian PCM as it lies in a WAV 'data' chunk.
struct PcmView {
  const uint8_t* data = nullptr;
  size_t length = 0;        // bytes; a trailing partial frame is ignored
  int bitsPerSample = 16;   // 8 (unsigned, 128 = silence), 16, 24 or 32 (signed)
  int channels = 1;         // any count >= 1
  uint32_t sampleRate = 0;  // samples per second per channel
};

// Hours of audio at any usual rate, far more than a siren holds, and well inside the 32-bit
// counts of the converter library and of a WAV 'data' chunk.
inline constexpr uint64_t kMaxResampleFrames = uint64_t{1} << 28;

// Real recordings are never that far from a rate they are converted to; a rate beyond it comes
// from a damaged header and would cost time and memory out of all proportion to the input.
inline constexpr uint32_t kMaxRateRatio = 256;

// Rates the converter takes: neither is 0, nor more than kMaxRateRatio times the other.
constexpr bool ConvertibleRates(uint32_t inputRate, uint32_t outputRate) {
  return inputRate != 0 && outputRate != 0 &&
         uint64_t{inputRate} <= uint64_t{outputRate} * kMaxRateRatio &&
         uint64_t{outputRate} <= uint64_t{inputRate} * kMaxRateRatio;
}

// The sample widths the converter reads.
constexpr bool ConvertibleSampleWidth(int bits) {
  return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Converts to 16-bit signed samples at outputRate. One and two channels keep their channel count
// (output interleaved); more channels give mono from the first channel. The output holds exactly
// round(frames * outputRate / sampleRate) frames and starts aligned with the input. Returns
// nothing when the input cannot be converted: a zero rate, rates more than kMaxRateRatio apart,
// zero channels, an unsupported sample width, kMaxResampleFrames frames or more in, or more than
// that out. No frames gives an empty result.
std::optional<std::vector<int16_t>> ResamplePcm(const PcmView& input, uint32_t outputRate);

// The same into a buffer of the caller's: once the input is known to be convertible,
// buffer(count) is called once and gives room for the count output samples (it need not be
// zero-filled: every one of them is written). false when ResamplePcm gives nothing.
bool ResamplePcmInto(const PcmView& input, uint32_t outputRate,
                     const std::function<int16_t*(size_t)>& buffer);

// The frames ResamplePcm gives for `frames` input frames: round(frames * outputRate /
// inputRate), halves rounded up. inputRate must not be 0.
uint64_t OutputFrameCount(uint64_t frames, uint32_t inputRate, uint32_t outputRate);

// The channel count ResamplePcm gives for an input of `channels` channels (0 when there are none).
int ResampledChannelCount(int channels);

}  // namespace audio
