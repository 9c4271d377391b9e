#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

using Bytes = std::vector<uint8_t>;

struct RiffChunk {
  std::string id;  // four characters
  Bytes bytes;
  std::optional<uint32_t> declaredSize{};  // a size field that lies about the bytes
};

// A RIFF file of the given form holding the chunks in order (pad bytes after odd chunks).
Bytes RiffFile(const std::vector<RiffChunk>& chunks, const std::string& form = "WAVE");
// The body of a 'fmt ' chunk: 16 bytes, or 18 with the extra-size field.
Bytes FormatBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, size_t size = 16);
Bytes Pcm16(const std::vector<int16_t>& samples);
// A plain PCM WAV file of 16-bit samples (interleaved when channels > 1).
Bytes Wave16(const std::vector<int16_t>& samples, uint16_t channels, uint32_t rate);
// A sine of the given frequency and peak amplitude, `count` samples at `rate`.
std::vector<int16_t> Sine(double frequency, double amplitude, uint32_t rate, size_t count);

}  // namespace testing_support
