/*
 * Estimates the image size from the recordings' headers, without converting audio. MeasureCapacity
 * works out the packed size of each distinct path, and SirenImageLength adds those sizes to the
 * header. FirstSlotWithPath decides in both which slot owns a shared recording, so the two agree
 * on what is counted once.
 */
#include "image/siren_capacity.h"

#include "audio/resampler.h"
#include "audio/temp_files.h"
#include "audio/wave_file.h"

namespace image {

namespace {

// A format the converter cannot take stops a Program run.
bool Convertible(const audio::WaveFormat& format) {
  // A zero blockAlign is rejected here because MeasureCapacity divides by it.
  return format.blockAlign != 0 &&
         audio::ConvertibleRates(format.samplesPerSec, kSirenSampleRate) &&
         audio::ConvertibleSampleWidth(format.bitsPerSample);
}

}  // namespace

int FirstSlotWithPath(const std::array<std::string, kSlotCount>& paths, int slot) {
  for (int earlier = 0; earlier < slot; ++earlier) {
    // Empty paths match each other too, so all empty slots share the first one's block. For paths
    // A, B, A slot 2 yields 0; a slot that yields itself owns its samples.
    if (paths[earlier] == paths[slot]) return earlier;
  }
  return slot;
}

uint64_t SirenImageLength(const std::array<std::string, kSlotCount>& paths,
                          const std::array<uint64_t, kSlotCount>& packedBytes) {
  uint64_t length = kHeaderSize;
  for (int s = 0; s < kSlotCount; ++s) {
    if (FirstSlotWithPath(paths, s) == s) length += packedBytes[s];
  }
  return length;
}

double CapacityUse::capacitySeconds() const {
  // Keeps the unsigned subtraction below from wrapping. With last address 1048575, 1040127 bytes
  // remain, which is 346709 triples or 693418 samples, about 31.5 s.
  if (flashLastAddress <= kHeaderSize) return 0;
  // Three bytes hold a pair of samples.
  return double((uint64_t{flashLastAddress} - kHeaderSize) / 3 * 2) / kSirenSampleRate;
}

CapacityUse MeasureCapacity(const std::array<std::string, kSlotCount>& paths,
                            const std::string& appDir, uint32_t flashLastAddress) {
  CapacityUse use;
  use.flashLastAddress = flashLastAddress;
  std::array<uint64_t, kSlotCount> packed{};
  ui::SilentPrompter silent;
  for (int s = 0; s < kSlotCount; ++s) {
    if (FirstSlotWithPath(paths, s) != s) continue;
    // An empty slot, or one whose recording has no samples, holds the silence block.
    uint64_t frames = 0;
    uint32_t rate = kSirenSampleRate;
    if (!paths[s].empty()) {
      audio::CWaveFile wave(silent);
      const audio::WaveFormat& format = wave.format();
      if (wave.Open(audio::ResolveAgainst(appDir, paths[s]), 0) == 0 || wave.ParseChunks() != 1 ||
          !Convertible(format)) {
        // The slot's packed size stays 0, so imageBytes then covers the measured recordings only.
        // A path used by several slots is listed once, under its earliest message.
        use.unmeasured.push_back(DisplayNumber(s));
        continue;
      }
      frames = wave.AvailableDataBytes() / format.blockAlign;
      rate = format.samplesPerSec;
    }
    packed[s] = audio::PackedMessageBytes(frames, rate, kSirenSampleRate);
    // Packing works in pairs, so an odd last sample is dropped: 1001 frames count as 1000.
    use.samples += audio::OutputFrameCount(frames, rate, kSirenSampleRate) / 2 * 2;
  }
  use.imageBytes = SirenImageLength(paths, packed);
  return use;
}

}  // namespace image
