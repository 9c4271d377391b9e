/*
 * Checks the conversions that CWaveFile applies to the samples it holds: rounding to 12 bits,
 * packing pairs into three bytes, trimming to an even count and reducing stereo to its first
 * channel. Most tests hand samples and a format to SetSamples, run a conversion and compare its
 * return code and the resulting bytes. From a conversion, 1 goes with data converted, 0 with a
 * message left alone, and -1 with an empty message given to packing.
 */
#include <gtest/gtest.h>

#include "audio/wave_file.h"
#include "support/scripted_prompter.h"
#include "support/temp_dir.h"
#include "support/wav_builder.h"

namespace {

using testing_support::Bytes;
using testing_support::Pcm16;

struct Fixture {
  testing_support::ScriptedPrompter prompter;
  testing_support::TempDir dir;
  audio::CWaveFile wave{prompter};

  void Load(const std::vector<int16_t>& samples, uint16_t channels = 1) {
    wave.SetSamples(audio::WaveFormat::Pcm16(channels, 22010), Pcm16(samples));
  }
  Bytes Data() const { return {wave.data().begin(), wave.data().end()}; }
};

std::vector<int16_t> Samples(const Bytes& bytes) {
  std::vector<int16_t> out;
  // The low byte comes first, and the cast restores the sign: F0, FF becomes -16. A single byte
  // left at the end is skipped.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    out.push_back(int16_t(bytes[i] | bytes[i + 1] << 8));
  return out;
}

// The expected values are the input plus 8 with the low four bits cleared, so ties go up: 8 gives
// 16 and -8 gives 0. From 32760 on the sum would pass 32767 and turn negative, so the top is held
// at 32752.
TEST(RoundTo12Bits, RoundsToMultiplesOf16WithoutWrapping) {
  struct Case {
    int16_t in, out;
  } cases[] = {{0, 0},         {7, 0},         {8, 16},        {-9, -16},        {-8, 0},
               {32758, 32752}, {32759, 32752}, {32767, 32752}, {-32768, -32768}, {100, 96}};
  Fixture f;
  std::vector<int16_t> in;
  for (const auto& c : cases) in.push_back(c.in);
  f.Load(in);
  // The file name decides the preview's name: "12-bit " before it, in the same folder.
  f.wave.SetSamples(f.wave.format(), Pcm16(in));
  ASSERT_EQ(f.wave.Open(f.dir / "output4.wav", 0), 0);  // absent: only sets the name
  f.prompter.Clear();
  EXPECT_EQ(f.wave.RoundTo12Bits(), 1);
  const auto out = Samples(f.Data());
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(out[i], cases[i].out) << cases[i].in;

  const Bytes preview = testing_support::ReadBytes(f.dir / "12-bit output4.wav");
  const auto format = audio::WaveFormat::Pcm16(1, 22010).ToBytes();
  EXPECT_EQ(preview, testing_support::RiffFile(
                         {{"fmt ", Bytes(format.begin(), format.end())}, {"data", f.Data()}}));
}

// A sample is divided by 16 and offset by 2048, so 0 becomes 0x800. The pair 0x123 and 0xABC packs
// as 0x23, then 0xA1 with the second's top nibble above the first's, then 0xBC.
TEST(PackTo12Bits, PacksOffsetBinaryPairsIntoThreeBytes) {
  struct Case {
    const char* name;
    std::vector<int16_t> samples;
    Bytes packed;
  } cases[] = {
      {"ZerosAreSilence", {0, 0}, {0x00, 0x88, 0x00}},
      {"NibblesShareTheMiddleByte",
       {int16_t((0x123 - 2048) * 16), int16_t((0xABC - 2048) * 16)},
       {0x23, 0xA1, 0xBC}},
      {"Extremes", {-32768, 32752}, {0x00, 0xF0, 0xFF}},
      {"EveryPairIncludingTheLast", {0, 16, -16, 32}, {0x00, 0x88, 0x01, 0xFF, 0x87, 0x02}},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.Load(c.samples);
    EXPECT_EQ(f.wave.PackTo12Bits(), 1) << c.name;
    EXPECT_EQ(f.Data(), c.packed) << c.name;
    EXPECT_EQ(f.wave.format().bitsPerSample, 16) << "format still describes 16-bit samples";
  }
}

TEST(PackTo12Bits, EmptyMessageBecomesTheSilenceBlock) {
  testing_support::ScriptedPrompter prompter;
  audio::CWaveFile wave(prompter);
  // The code is -1, yet the data is still replaced, by two packed zero samples.
  EXPECT_EQ(wave.PackTo12Bits(), -1);
  EXPECT_EQ(Bytes(wave.data().begin(), wave.data().end()), (Bytes{0x00, 0x88, 0x00}));
}

TEST(TrimToSamplePairs, FiveSamplesTrimToFourAndPackToSixBytes) {
  Fixture f;
  f.Load({16, 32, 48, 64, 80});
  // Packing takes samples in pairs, so the odd fifth one goes first: 10 bytes become 8, and those
  // pack into 6.
  EXPECT_EQ(f.wave.TrimToSamplePairs(), 1);
  EXPECT_EQ(f.wave.dataLength(), 8u);
  EXPECT_EQ(f.wave.TrimToSamplePairs(), 0);
  EXPECT_EQ(f.wave.PackTo12Bits(), 1);
  EXPECT_EQ(f.wave.dataLength(), 6u);
}

TEST(ReduceToMono, KeepsTheFirstChannelOfEveryFrame) {
  struct Case {
    const char* name;
    uint16_t bits;
    Bytes stereo;
    Bytes mono;
  } cases[] = {
      {"Sixteen", 16, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 5, 6}},
      {"Eight", 8, {10, 20, 30, 40}, {10, 30}},
      {"TwentyFour", 24, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {1, 2, 3, 7, 8, 9}},
      {"ThirtyTwo",
       32,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
       {1, 2, 3, 4, 9, 10, 11, 12}},
      {"Forty", 40, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 2, 3, 4, 5}},
      // Half the length is kept: after the whole frames, the byte that already lay there.
      {"PartialFrameAtTheEnd", 16, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 2, 5, 6, 5}},
  };
  for (const auto& c : cases) {
    testing_support::ScriptedPrompter prompter;
    audio::CWaveFile wave(prompter);
    audio::WaveFormat format;
    format.formatTag = 1;
    format.channels = 2;
    format.samplesPerSec = 1000;
    format.bitsPerSample = c.bits;
    format.blockAlign = uint16_t(2 * c.bits / 8);
    format.avgBytesPerSec = 1000u * format.blockAlign;
    wave.SetSamples(format, c.stereo);
    EXPECT_EQ(wave.ReduceToMono(), 1) << c.name;
    EXPECT_EQ(Bytes(wave.data().begin(), wave.data().end()), c.mono) << c.name;
    // The derived fields must halve along with the channel count: 24-bit stereo goes from 6 bytes
    // a frame to 3, and from 6000 bytes a second to 3000.
    EXPECT_EQ(wave.format().channels, 1) << c.name;
    EXPECT_EQ(wave.format().blockAlign, format.blockAlign / 2) << c.name;
    EXPECT_EQ(wave.format().avgBytesPerSec, format.avgBytesPerSec / 2) << c.name;
  }
}

TEST(ReduceToMono, KeepsTheLeftChannelOfALongRecording) {
  std::vector<int16_t> stereo, left;
  for (int i = 0; i < 5000; ++i) {
    // From i = 4829 the value passes 32767 and the cast wraps it, 32777 to -32759. The stereo data
    // copies the wrapped value, so both sides of the comparison agree.
    left.push_back(int16_t(i * 13 - 30000));
    stereo.push_back(left.back());
    stereo.push_back(int16_t(-i));
  }
  Fixture f;
  f.Load(stereo, 2);
  EXPECT_EQ(f.wave.ReduceToMono(), 1);
  EXPECT_EQ(f.Data(), Pcm16(left));
}

// Three channels are not cut down to the first here: the six samples stay 12 bytes.
TEST(ReduceToMono, LeavesOtherChannelCountsAlone) {
  for (uint16_t channels : {1, 3}) {
    Fixture f;
    f.Load({1, 2, 3, 4, 5, 6}, channels);
    EXPECT_EQ(f.wave.ReduceToMono(), 0);
    EXPECT_EQ(f.wave.dataLength(), 12u);
    EXPECT_EQ(f.wave.format().channels, channels);
  }
}

}  // namespace
