/*
 * Converts the wave format record between its 18 file bytes and a struct, building each field with
 * shifts so that host byte order and struct padding play no part. FromBytes and ToBytes repeat the
 * same offsets and have to change together.
 */
#include "audio/wave_format.h"

namespace audio {

WaveFormat WaveFormat::FromBytes(std::span<const uint8_t> bytes) {
  std::array<uint8_t, kRecordSize> record{};
  for (size_t i = 0; i < record.size() && i < bytes.size(); ++i) record[i] = bytes[i];
  auto u16 = [&](size_t at) { return uint16_t(record[at] | record[at + 1] << 8); };
  // The low half comes first: bytes 44 AC 00 00 give 0xAC44, which is 44100.
  auto u32 = [&](size_t at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
  WaveFormat format;
  format.formatTag = u16(0);
  format.channels = u16(2);
  format.samplesPerSec = u32(4);
  format.avgBytesPerSec = u32(8);
  format.blockAlign = u16(12);
  format.bitsPerSample = u16(14);
  format.extraSize = u16(16);
  return format;
}

std::array<uint8_t, WaveFormat::kRecordSize> WaveFormat::ToBytes() const {
  std::array<uint8_t, kRecordSize> record{};
  auto put16 = [&](size_t at, uint16_t value) {
    record[at] = uint8_t(value);
    record[at + 1] = uint8_t(value >> 8);
  };
  auto put32 = [&](size_t at, uint32_t value) {
    put16(at, uint16_t(value));
    put16(at + 2, uint16_t(value >> 16));
  };
  put16(0, formatTag);
  put16(2, channels);
  put32(4, samplesPerSec);
  put32(8, avgBytesPerSec);
  put16(12, blockAlign);
  put16(14, bitsPerSample);
  put16(16, extraSize);
  return record;
}

WaveFormat WaveFormat::Pcm16(uint16_t channels, uint32_t rate) {
  WaveFormat format;
  format.formatTag = kFormatTagPcm;
  format.channels = channels;
  format.samplesPerSec = rate;
  format.blockAlign = uint16_t(2 * channels);
  // Needs blockAlign set just above: stereo at 22050 has 4 bytes a frame and 88200 bytes a second.
  format.avgBytesPerSec = rate * format.blockAlign;
  format.bitsPerSample = 16;
  return format;
}

}  // namespace audio
