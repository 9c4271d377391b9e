// Feeds arbitrary bytes through the WAV reader, the sample conversions and the converter, the
// way a chosen voice file goes through a Program run.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "audio/wave_file.h"
#include "audio/wave_resampler.h"

namespace {

class SilentPrompter final : public ui::Prompter {
 public:
  ui::Answer ShowMessage(const ui::MessageBox&) override { return ui::Answer::Ok; }
  std::optional<std::string> ChooseFile(const ui::FileDialog&) override { return std::nullopt; }
};

const std::string& Folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/halvon-wav-fuzz-XXXXXX";
    return std::string(mkdtemp(pattern)) + "/";
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input = Folder() + "input.wav";
  const std::string output = Folder() + "output.wav";
  if (std::FILE* file = std::fopen(input.c_str(), "wb")) {
    std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
  SilentPrompter prompter;
  {
    audio::CWaveFile wave(prompter);
    if (wave.Open(input, 0) == 1 && wave.ParseChunks() == 1) {
      wave.ReadData();
      wave.ReduceToMono();
      std::string channels, rate, bits, samples;
      wave.FormatInfo(channels, rate, bits, samples);
      wave.TrimToSamplePairs();
      wave.PackTo12Bits();
    }
  }
  if (audio::ResampleWaveFile(input, output, 22010)) {
    audio::CWaveFile back(prompter);
    if (back.Open(output, 0) == 1 && back.ParseChunks() == 1) {
      back.ReadData();
      back.RoundTo12Bits();
    }
  }
  return 0;
}
