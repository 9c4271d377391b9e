#include "audio/resampler.h"

#include <soxr.h>

#include <algorithm>
#include <memory>
#include <span>

#include "audio/sample16.h"

namespace audio {
namespace {

// Sample decoders. Narrow samples become 16-bit; wide samples become 32-bit with their most
// significant bit at the top, so that the converter itself rounds them to 16 bits.
int16_t Decode8(const uint8_t* p) { return static_cast<int16_t>((p[0] - 128) * 256); }
int16_t Decode16(const uint8_t* p) { return LoadSample16(p); }
int32_t Decode24(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} << 8 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 24);
}
int32_t Decode32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                              uint32_t{p[3]} << 24);
}

struct Layout {
  size_t frames = 0;
  size_t frameBytes = 0;
  size_t sampleBytes = 0;
  int keptChannels = 0;
};

// Decodes the kept channels of `frames` frames into out, interleaved; samples of kSampleBytes.
template <typename Sample, size_t kSampleBytes, Sample (*Decode)(const uint8_t*)>
void DecodeFrames(const uint8_t* source, size_t frames, const Layout& layout, Sample* out) {
  const size_t channels = static_cast<size_t>(layout.keptChannels);
  if (layout.frameBytes == channels * kSampleBytes) {
    // Every channel is kept: one run of samples, which the compiler turns into vector code.
    for (size_t i = 0; i < frames * channels; ++i) out[i] = Decode(source + i * kSampleBytes);
    return;
  }
  for (size_t i = 0; i < frames; ++i) {
    for (size_t channel = 0; channel < channels; ++channel) {
      out[i * channels + channel] = Decode(source + i * layout.frameBytes + channel * kSampleBytes);
    }
  }
}

template <typename Sample, size_t kSampleBytes, Sample (*Decode)(const uint8_t*)>
bool Convert(const PcmView& input, const Layout& layout, uint32_t outputRate,
             std::span<int16_t> output) {
  // One frame of silence follows the samples. The converter pads the end with silence anyway,
  // but its own rounding of the output length can fall one short when the exact length ends in
  // a half; with the extra frame it always reaches the length asked for, and the samples before
  // it are unchanged.
  const size_t channels = static_cast<size_t>(layout.keptChannels);
  constexpr soxr_datatype_t kInputType = sizeof(Sample) == 2 ? SOXR_INT16_I : SOXR_INT32_I;
  soxr_io_spec_t io = soxr_io_spec(kInputType, SOXR_INT16_I);
  io.flags |= SOXR_NO_DITHER;  // dither is seeded from the clock: the output would not repeat
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);

  // The input is decoded and handed over in pieces: handed over whole, the library copies it
  // into a buffer it grows step by step, which costs more than the conversion itself.
  constexpr size_t kPieceFrames = 1 << 15;
  soxr_error_t error = nullptr;
  soxr_t converter = soxr_create(input.sampleRate, outputRate, unsigned(channels), &error, &io,
                                 &quality, &runtime);
  if (error != nullptr) return false;
  std::vector<Sample> piece(kPieceFrames * channels);
  size_t pieceFrames = 0;  // decoded frames in the piece
  size_t pieceUsed = 0;    // of which the converter has taken
  const size_t outputFrames = output.size() / channels;
  const size_t inputFrames = layout.frames + 1;
  size_t consumed = 0;
  size_t written = 0;
  while (error == nullptr && written < outputFrames) {
    const bool flushing = consumed == inputFrames;
    if (!flushing && pieceUsed == pieceFrames) {
      pieceFrames = std::min(kPieceFrames, inputFrames - consumed);
      pieceUsed = 0;
      const size_t real =
          consumed < layout.frames ? std::min(pieceFrames, layout.frames - consumed) : 0;
      DecodeFrames<Sample, kSampleBytes, Decode>(input.data + consumed * layout.frameBytes, real,
                                                 layout, piece.data());
      std::fill(piece.begin() + real * channels, piece.begin() + pieceFrames * channels, Sample{0});
    }
    size_t used = 0;
    size_t produced = 0;
    error = soxr_process(converter, flushing ? nullptr : piece.data() + pieceUsed * channels,
                         pieceFrames - pieceUsed, flushing ? nullptr : &used,
                         output.data() + written * channels, outputFrames - written, &produced);
    consumed += used;
    pieceUsed += used;
    written += produced;
    if (used == 0 && produced == 0) break;  // no progress: nothing more to give
  }
  soxr_delete(converter);
  return error == nullptr && written == outputFrames;
}

}  // namespace

// frames < 2^32 (a WAV 'data' chunk's count), so the product fits in 64 bits.
uint64_t OutputFrameCount(uint64_t frames, uint32_t inputRate, uint32_t outputRate) {
  const uint64_t scaled = frames * outputRate;
  const uint64_t whole = scaled / inputRate;
  const uint64_t remainder = scaled % inputRate;
  return whole + (2 * remainder >= inputRate ? 1 : 0);
}

int ResampledChannelCount(int channels) {
  if (channels < 1) return 0;
  return channels <= 2 ? channels : 1;
}

bool ResamplePcmInto(const PcmView& input, uint32_t outputRate,
                     const std::function<int16_t*(size_t)>& buffer) {
  if (input.channels < 1 || !ConvertibleRates(input.sampleRate, outputRate)) return false;
  if (input.data == nullptr && input.length != 0) return false;
  const int bits = input.bitsPerSample;
  if (!ConvertibleSampleWidth(bits)) return false;

  Layout layout;
  layout.sampleBytes = static_cast<size_t>(bits / 8);
  layout.frameBytes = layout.sampleBytes * static_cast<size_t>(input.channels);
  layout.frames = input.length / layout.frameBytes;
  layout.keptChannels = ResampledChannelCount(input.channels);
  if (layout.frames >= kMaxResampleFrames) return false;

  const uint64_t outputFrames =
      layout.frames == 0 ? 0 : OutputFrameCount(layout.frames, input.sampleRate, outputRate);
  if (outputFrames > kMaxResampleFrames) return false;
  const std::span<int16_t> output(
      buffer(static_cast<size_t>(outputFrames) * static_cast<size_t>(layout.keptChannels)),
      static_cast<size_t>(outputFrames) * static_cast<size_t>(layout.keptChannels));
  if (output.empty()) return true;

  switch (bits) {
    case 8:
      return Convert<int16_t, 1, Decode8>(input, layout, outputRate, output);
    case 16:
      return Convert<int16_t, 2, Decode16>(input, layout, outputRate, output);
    case 24:
      return Convert<int32_t, 3, Decode24>(input, layout, outputRate, output);
    default:
      return Convert<int32_t, 4, Decode32>(input, layout, outputRate, output);
  }
}

std::optional<std::vector<int16_t>> ResamplePcm(const PcmView& input, uint32_t outputRate) {
  std::vector<int16_t> output;
  const bool converted = ResamplePcmInto(input, outputRate, [&output](size_t samples) {
    output.resize(samples);
    return output.data();
  });
  if (!converted) return std::nullopt;
  return output;
}

}  // namespace audio
