#include "audio/wave_resampler.h"

#include <cstdio>

#include "audio/resampler.h"
#include "base/text_format.h"

namespace audio {
namespace {

// Far longer than the largest siren flash holds (about 127 s at 22010 samples/s); a file that
// claims a tiny rate must not make the conversion allocate gigabytes.
constexpr uint64_t kMaxOutputFrames = uint64_t{1} << 24;

// The format of a conversion of samples in `format`.
WaveFormat ConvertedFormat(const WaveFormat& format, uint32_t outputRate) {
  return WaveFormat::Pcm16(uint16_t(ResampledChannelCount(format.channels)), outputRate);
}

}  // namespace

bool ResampleSamples(const CWaveFile& input, uint32_t outputRate, CWaveFile& converted,
                     std::string* reason) {
  auto fail = [&](std::string text) {
    if (reason != nullptr) *reason = std::move(text);
    return false;
  };
  const WaveFormat& format = input.format();
  if (format.samplesPerSec == 0 || format.blockAlign == 0 || format.channels == 0) {
    return fail("its header gives no sample rate or sample size");
  }
  const int bits = format.bitsPerSample;
  if (!ConvertibleSampleWidth(bits)) {
    return fail(base::Format("%d-bit samples cannot be converted; use 8- or 16-bit PCM", bits));
  }
  if (!ConvertibleRates(format.samplesPerSec, outputRate)) {
    return fail(base::Format("a rate of %u samples/s cannot be converted to %u",
                             unsigned(format.samplesPerSec), unsigned(outputRate)));
  }
  const uint64_t frames = input.dataLength() / format.blockAlign;
  if (frames * outputRate / format.samplesPerSec > kMaxOutputFrames) {
    return fail("it is far longer than any siren holds");
  }
  const WaveFormat outputFormat = ConvertedFormat(format, outputRate);
  const bool resampled = ResamplePcmInto(
      {input.data().data(), input.data().size(), format.bitsPerSample, format.channels,
       format.samplesPerSec},
      outputRate, [&](size_t samples) {
        return reinterpret_cast<int16_t*>(
            converted.ReplaceSamples(outputFormat, samples * sizeof(int16_t)).data());
      });
  if (!resampled) return fail("its samples cannot be converted");
  return true;
}

bool ResampleWrittenCopy(const CWaveFile& copy, uint32_t outputRate, CWaveFile& converted) {
  // The converter's reader finds the samples of exactly such a file: a PCM format and at least
  // one sample byte, all of them there.
  if (copy.format().formatTag != kFormatTagPcm || copy.dataLength() == 0) return false;
  return ResampleSamples(copy, outputRate, converted) && converted.dataLength() != 0;
}

bool ResampleWaveFile(const std::string& inputPath, const std::string& outputPath,
                      uint32_t outputRate, std::string* reason) {
  std::remove(outputPath.c_str());
  std::string why;
  auto fail = [&](std::string text) {
    if (reason != nullptr) *reason = std::move(text);
    return false;
  };
  // The converter reports nothing; a failed conversion shows as a missing output file.
  ui::SilentPrompter silent;
  CWaveFile input(silent);
  if (input.Open(inputPath, 0) == 0) return fail(input.openFailure());

  const WaveFormat& format = input.format();
  CWaveFile converted(silent);
  if (input.ParseChunks() == 1) {
    input.ReadData();
    if (!input.dataReadOk()) return fail("its samples could not be read whole");
    if (!ResampleSamples(input, outputRate, converted, reason)) return false;
  } else if (format.formatTag == kFormatTagPcm && format.channels > 0 && format.samplesPerSec > 0) {
    // A copy that holds a usable format but no samples converts to a file without samples.
    converted.ReplaceSamples(ConvertedFormat(format, outputRate), 0);
  } else {
    return fail(base::Format("it is not uncompressed PCM (format %u)", unsigned(format.formatTag)));
  }

  const auto record = converted.format().ToBytes();
  if (CWaveFile::WriteWaveFile(outputPath, converted.data().data(), converted.dataLength(),
                               record.data(), uint32_t(record.size()), &why) != 1) {
    return fail(why);
  }
  return true;
}

}  // namespace audio
