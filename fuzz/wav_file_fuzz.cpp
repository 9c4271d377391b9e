// Reads arbitrary bytes from a real file as a voice message, through every step a Program run
// applies to a read-back file, in the same order and with the same checks between them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "audio/wave_file.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto input = fuzz::Scratch() / "input.wav";
  // RoundTo12Bits writes its preview beside the file it read: "12-bit " + that file's name.
  const auto preview = fuzz::Scratch() / "12-bit input.wav";
  if (!fuzz::WriteFile(input, data, size)) return 0;
  fuzz::SilentPrompter prompter;
  {
    audio::CWaveFile wave(prompter);
    wave.m_messageNumber = 1;
    if (wave.Open(input.string(), 0) == 1) {
      if (wave.ParseChunks() == 1) {
        wave.ReadData();
        // The reader never makes up samples: whatever the chunk claims, the file bounds them.
        if (wave.dataLength() > size) std::abort();
      }
      // Program goes on with a file it could not parse: the steps must take an empty message.
      wave.ReduceToMono();
      wave.RoundTo12Bits();
      std::string channels, rate, bits, samples;
      wave.FormatInfo(channels, rate, bits, samples);
      wave.TrimToSamplePairs();
      wave.PackTo12Bits();
    }
  }
  fuzz::RemoveFile(preview);
  fuzz::RemoveFile(input);
  return 0;
}
