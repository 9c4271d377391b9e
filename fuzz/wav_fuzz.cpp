// Feeds arbitrary bytes through the WAV reader, the sample conversions and the converter, the
// way a chosen voice file goes through a Program run.
#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/wave_file.h"
#include "audio/wave_resampler.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input = (fuzz::Scratch() / "input.wav").string();
  const std::string output = (fuzz::Scratch() / "output.wav").string();
  if (!fuzz::WriteFile(input, data, size)) return 0;
  fuzz::SilentPrompter prompter;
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
  // RoundTo12Bits leaves its preview beside the file it read.
  fuzz::RemoveFile(fuzz::Scratch() / "12-bit output.wav");
  fuzz::RemoveFile(output);
  fuzz::RemoveFile(input);
  return 0;
}
