/*
 * Builds RIFF and WAV files in memory for tests, writing numbers low byte first whatever the
 * host's byte order. Wave16 hands a format body and sample bytes to RiffFile, which adds the
 * headers and padding.
 */
#include "support/wav_builder.h"

#include <cmath>

namespace testing_support {
namespace {

void Put32(Bytes& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}
void Put16(Bytes& out, uint16_t value) {
  out.push_back(uint8_t(value));
  out.push_back(uint8_t(value >> 8));
}
void PutId(Bytes& out, const std::string& id) { out.insert(out.end(), id.begin(), id.begin() + 4); }

}  // namespace

Bytes RiffFile(const std::vector<RiffChunk>& chunks, const std::string& form) {
  Bytes body;
  PutId(body, form);
  for (const auto& chunk : chunks) {
    PutId(body, chunk.id);
    // A declared size changes this field alone: the padding and the outer RIFF size still follow
    // the real bytes.
    Put32(body, chunk.declaredSize.value_or(uint32_t(chunk.bytes.size())));
    body.insert(body.end(), chunk.bytes.begin(), chunk.bytes.end());
    if (chunk.bytes.size() % 2) body.push_back(0);
  }
  Bytes file;
  PutId(file, "RIFF");
  // Leaves out the 8 bytes of id and size before it: one mono 16-bit sample gives 4 + 24 + 10 =
  // 38.
  Put32(file, uint32_t(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

Bytes FormatBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, size_t size) {
  Bytes out;
  // Bits round up to whole bytes, so 12-bit stereo takes 2 * 2 = 4 bytes a frame.
  const uint16_t blockAlign = uint16_t(channels * ((bits + 7) / 8));
  Put16(out, tag);
  Put16(out, channels);
  Put32(out, rate);
  Put32(out, rate * blockAlign);
  Put16(out, blockAlign);
  Put16(out, bits);
  while (out.size() < size) out.push_back(0);
  return out;
}

Bytes Pcm16(const std::vector<int16_t>& samples) {
  Bytes out;
  for (int16_t s : samples) Put16(out, uint16_t(s));
  return out;
}

Bytes Wave16(const std::vector<int16_t>& samples, uint16_t channels, uint32_t rate) {
  return RiffFile({{"fmt ", FormatBody(1, channels, rate, 16)}, {"data", Pcm16(samples)}});
}

std::vector<int16_t> Sine(double frequency, double amplitude, uint32_t rate, size_t count) {
  std::vector<int16_t> out(count);
  for (size_t i = 0; i < count; ++i) {
    out[i] = int16_t(std::lround(amplitude * std::sin(2 * M_PI * frequency * double(i) / rate)));
  }
  return out;
}

}  // namespace testing_support
