#include "audio/wave_resampler.h"

#include <cstdio>

#include "audio/resampler.h"
#include "audio/wave_file.h"

namespace audio {
namespace {

// Far longer than the largest siren flash holds (about 127 s at 22010 samples/s); a file that
// claims a tiny rate must not make the conversion allocate gigabytes.
constexpr uint64_t kMaxOutputFrames = uint64_t{1} << 24;

// The converter reports nothing; a failed conversion shows as a missing output file.
class SilentPrompter final : public ui::Prompter {
 public:
  ui::Answer ShowMessage(const ui::MessageBox&) override { return ui::Answer::Ok; }
  std::optional<std::string> ChooseFile(const ui::FileDialog&) override { return std::nullopt; }
};

}  // namespace

bool ResampleWaveFile(const std::string& inputPath, const std::string& outputPath,
                      uint32_t outputRate) {
  std::remove(outputPath.c_str());
  SilentPrompter silent;
  CWaveFile input(silent);
  if (input.Open(inputPath, 0) == 0) return false;

  const WaveFormat& format = input.format();
  std::optional<std::vector<int16_t>> samples;
  if (input.ParseChunks() == 1) {
    input.ReadData();
    if (!input.dataReadOk() || format.samplesPerSec == 0 || format.blockAlign == 0) return false;
    const uint64_t frames = input.dataLength() / format.blockAlign;
    if (frames * outputRate / format.samplesPerSec > kMaxOutputFrames) return false;
    samples = ResamplePcm({input.data().data(), input.data().size(), format.bitsPerSample,
                           format.channels, format.samplesPerSec},
                          outputRate);
  } else if (format.formatTag == kFormatTagPcm && format.channels > 0 &&
             format.samplesPerSec > 0) {
    // A copy that holds a usable format but no samples converts to a file without samples.
    samples.emplace();
  }
  if (!samples) return false;

  const auto record =
      WaveFormat::Pcm16(uint16_t(ResampledChannelCount(format.channels)), outputRate).ToBytes();
  return CWaveFile::WriteWaveFile(outputPath, reinterpret_cast<const uint8_t*>(samples->data()),
                                  uint32_t(samples->size() * sizeof(int16_t)), record.data(),
                                  uint32_t(record.size())) == 1;
}

}  // namespace audio
