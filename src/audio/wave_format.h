#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace audio {

inline constexpr uint16_t kFormatTagPcm = 1;

// The 18-byte wave format record as it lies in a 'fmt ' chunk (little-endian).
struct WaveFormat {
  static constexpr size_t kRecordSize = 18;

  uint16_t formatTag = 0;
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint16_t extraSize = 0;

  // Fields beyond the bytes given read as 0.
  static WaveFormat FromBytes(std::span<const uint8_t> bytes);
  std::array<uint8_t, kRecordSize> ToBytes() const;
  // Mono 16-bit PCM at the given rate, the format the siren's samples are prepared in.
  static WaveFormat Pcm16(uint16_t channels, uint32_t rate);

  bool operator==(const WaveFormat&) const = default;
};

}  // namespace audio
