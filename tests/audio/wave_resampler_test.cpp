#include "audio/wave_resampler.h"

#include <gtest/gtest.h>

#include "support/scripted_prompter.h"
#include "support/temp_dir.h"
#include "support/wav_builder.h"

namespace {

using testing_support::Bytes;

Bytes Noise(size_t count) {
  Bytes bytes(count);
  uint32_t state = 99;
  for (uint8_t& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = uint8_t(state >> 24);
  }
  return bytes;
}

// A copy converted while its samples are at hand gives exactly what converting the file written
// from it gives, and the state reading that file back would leave; every copy whose file the
// converter would refuse or turn into a file without samples is left to the converter.
TEST(ResampleWrittenCopy, GivesWhatConvertingTheWrittenFileGives) {
  struct Case {
    const char* name;
    uint16_t tag, channels;
    uint32_t rate;
    uint16_t bits;
    size_t dataBytes;
    bool converted;  // without the file
  } cases[] = {
      {"SixteenBit", 1, 1, 44100, 16, 20000, true},
      {"EightBit", 1, 1, 11025, 8, 5001, true},
      {"TwentyFourBit", 1, 1, 32000, 24, 9000, true},
      {"ThreeChannels", 1, 3, 22050, 16, 6006, true},
      {"StereoKeepsItsChannels", 1, 2, 48000, 16, 8000, true},
      {"TwelveBit", 1, 1, 8000, 12, 400, false},
      {"RateOfOne", 1, 1, 1, 16, 400, false},
      {"NoRate", 1, 1, 0, 16, 400, false},
      {"Compressed", 3, 1, 44100, 32, 400, false},
      {"NoSamples", 1, 1, 44100, 16, 0, false},
      {"OneFrameThatConvertsToNone", 1, 1, 44100, 16, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    testing_support::ScriptedPrompter prompter;
    audio::CWaveFile copy(prompter);
    copy.SetSamples(audio::WaveFormat::FromBytes(
                        testing_support::FormatBody(c.tag, c.channels, c.rate, c.bits, 18)),
                    Noise(c.dataBytes));
    const std::string copyPath = dir / "No BCast input0.wav";
    const std::string outputPath = dir / "output0.wav";
    const auto record = copy.format().ToBytes();
    ASSERT_EQ(audio::CWaveFile::WriteWaveFile(copyPath, copy.data().data(), copy.dataLength(),
                                              record.data(), uint32_t(record.size())),
              1);
    const bool fileConverted = audio::ResampleWaveFile(copyPath, outputPath, 22010);

    audio::CWaveFile converted(prompter);
    ASSERT_EQ(audio::ResampleWrittenCopy(copy, 22010, converted), c.converted);
    if (!c.converted) {
      // The converter fails, or its file holds no samples.
      EXPECT_TRUE(!fileConverted || testing_support::ReadBytes(outputPath).size() == 46);
      continue;
    }
    ASSERT_TRUE(fileConverted);
    audio::CWaveFile readBack(prompter);
    ASSERT_EQ(readBack.Open(outputPath, 0), 1);
    ASSERT_EQ(readBack.ParseChunks(), 1);
    readBack.ReadData();
    converted.TakeAsReadFrom(outputPath);
    EXPECT_EQ(converted.format(), readBack.format());
    EXPECT_EQ(Bytes(converted.data().begin(), converted.data().end()),
              Bytes(readBack.data().begin(), readBack.data().end()));
    EXPECT_TRUE(converted.dataReadOk());
    EXPECT_EQ(converted.fileName(), readBack.fileName());
    EXPECT_TRUE(prompter.boxes().empty());

    // Written from the samples at hand, the file is the converter's own, byte for byte.
    const auto convertedRecord = converted.format().ToBytes();
    ASSERT_EQ(audio::CWaveFile::WriteWaveFile(dir / "again.wav", converted.data().data(),
                                              converted.dataLength(), convertedRecord.data(),
                                              uint32_t(convertedRecord.size())),
              1);
    EXPECT_EQ(testing_support::ReadBytes(dir / "again.wav"),
              testing_support::ReadBytes(outputPath));
  }
}

}  // namespace
