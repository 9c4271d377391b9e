/*
 * Builds WAV files in memory, writes them to a temporary folder and checks what the reader keeps
 * of them: the bytes, the format, the success flag and the message boxes caught by a scripted
 * prompter. Reading has a fixed order: Open, then ParseChunks, then ReadData or ReadDataAsMono,
 * each step taken only when the one before returned 1. The format texts are tested on samples set
 * directly, without a file, and the writer's output is compared byte for byte with what the test
 * builder makes.
 */
#include "audio/wave_file.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/scripted_prompter.h"
#include "support/temp_dir.h"
#include "support/wav_builder.h"

namespace {

using testing_support::Bytes;
using testing_support::FormatBody;
using testing_support::Pcm16;
using testing_support::RiffFile;

struct ReaderCase {
  const char* name;
  Bytes file;
  const char* message;  // nullptr: reads without a message
  // Counts the bytes actually read, not the size the chunk declares, so a cut data chunk still
  // expects 6.
  uint32_t expectedLength;
};

std::vector<ReaderCase> ReaderCases() {
  const Bytes pcm = FormatBody(1, 1, 8000, 16);
  const Bytes samples = Pcm16({1, -2, 3});
  Bytes notRiff(44, 'x');
  Bytes cutFormat = RiffFile({{"fmt ", pcm}});
  // The format chunk is the last one here, so this shortens its body while its header still
  // declares the full size.
  cutFormat.resize(cutFormat.size() - 4);
  // A third value in a chunk replaces its declared size, leaving the real bytes as they are. The
  // three 16-bit samples make the 6 bytes expected wherever data is read. The chunks of 3 and 5
  // bytes are followed by a pad byte; a reader that did not step over it would look for the next
  // header one byte early.
  return {
      {"PlainFile", RiffFile({{"fmt ", pcm}, {"data", samples}}), nullptr, 6},
      {"BroadcastChunkSkipped",
       RiffFile({{"fmt ", pcm}, {"bext", Bytes(602, 7)}, {"data", samples}}), nullptr, 6},
      {"OddChunkWithPadByte",
       RiffFile({{"LIST", Bytes(3, 1)}, {"fmt ", pcm}, {"junk", Bytes(5, 2)}, {"data", samples}}),
       nullptr, 6},
      {"EighteenByteFormat",
       RiffFile({{"fmt ", FormatBody(1, 1, 8000, 16, 18)}, {"data", samples}}), nullptr, 6},
      {"NotRiff", notRiff, "No embedded WAVE format within file.", 0},
      {"RiffOfOtherForm", RiffFile({{"fmt ", pcm}, {"data", samples}}, "AVI "),
       "No embedded WAVE format within file.", 0},
      {"NoFormatChunk", RiffFile({{"data", samples}}), "File has NO 'FMT' chunk.", 0},
      {"FormatChunkCutShort", cutFormat, "ERROR: could not read 'FMT' chunk in file.", 0},
      {"FormatChunkSizeBeyondFile", RiffFile({{"fmt ", pcm, 0x7FFFFFF0u}}),
       "ERROR: could not read 'FMT' chunk in file.", 0},
      {"ExtensibleFormat",
       RiffFile({{"fmt ", FormatBody(0xFFFE, 1, 8000, 16, 40)}, {"data", samples}}),
       "Waveform is compressed. Sorry.", 0},
      {"DataBeforeFormat", RiffFile({{"data", samples}, {"fmt ", pcm}}), "File has no data chunk.",
       0},
      {"EmptyData", RiffFile({{"fmt ", pcm}, {"data", {}}}),
       "The data chunk contains no data in file.", 0},
      {"DataCutShort", RiffFile({{"fmt ", pcm}, {"data", samples, 600}}),
       "Failed to read data chunk in file.", 6},
      {"DataSizeLiesByGigabytes", RiffFile({{"fmt ", pcm}, {"data", samples, 0xFFFFFFF0u}}),
       "Failed to read data chunk in file.", 6},
  };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReaderCase; without it a failure would print the struct's raw bytes.
void PrintTo(const ReaderCase& c, std::ostream* out) { *out << c.name; }

class WaveReader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(WaveReader, ReportsEachFailureWithItsOwnText) {
  const ReaderCase& c = GetParam();
  testing_support::TempDir dir;
  const std::string path = dir / "in.wav";
  testing_support::WriteBytes(path, c.file);

  testing_support::ScriptedPrompter prompter;
  audio::CWaveFile wave(prompter);
  wave.m_messageNumber = 3;
  // Opening succeeds even for the file that is not RIFF: the contents are judged only by
  // ParseChunks.
  ASSERT_EQ(wave.Open(path, 0), 1);
  // ReadData is skipped after a failed parse, so the single box expected below is the parser's
  // own.
  if (wave.ParseChunks() == 1) wave.ReadData();

  if (c.message == nullptr) {
    EXPECT_TRUE(prompter.boxes().empty());
    EXPECT_TRUE(wave.dataReadOk());
  } else {
    // Must be an ASSERT, since the first box is indexed next.
    ASSERT_EQ(prompter.boxes().size(), 1u);
    const ui::MessageBox expected{c.message, "Halvon", ui::Icon::None, ui::Buttons::Ok,
                                  ui::Owner::None};
    EXPECT_EQ(prompter.boxes()[0], expected);
    EXPECT_FALSE(wave.dataReadOk());
  }
  EXPECT_EQ(wave.dataLength(), c.expectedLength);
  // Length 6 also covers the two cut files: the samples present before the end are kept although
  // dataReadOk is false.
  if (c.expectedLength == 6) {
    EXPECT_EQ(Bytes(wave.data().begin(), wave.data().end()), Pcm16({1, -2, 3}));
  }
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, WaveReader, ::testing::ValuesIn(ReaderCases()),
                         [](const auto& test) { return std::string(test.param.name); });

// Bytes that differ from one to the next, the same on every run.
Bytes Noise(size_t count) {
  Bytes bytes(count);
  uint32_t state = 12345;
  for (uint8_t& byte : bytes) {
    // Unsigned arithmetic wraps modulo 2^32, as this generator needs. The top byte is used because
    // the low bits of such a sequence repeat after short periods.
    state = state * 1664525u + 1013904223u;
    byte = uint8_t(state >> 24);
  }
  return bytes;
}

// Reading a recording as mono in one pass leaves what reading it and then reducing it to mono
// leaves: the same bytes (those after the last whole frame included), length, format and message.
// The sizes put frames across the pieces it reads at a time, and a partial frame at the end.
TEST(WaveReaderAsMono, LeavesWhatReadingAndReducingLeave) {
  // The leftovers follow from channels times bytes per sample: 600003 bytes of 16-bit stereo are
  // 150000 frames of 4 bytes and 3 bytes over, and 786437 bytes of 24-bit stereo are 131072 frames
  // of 6 and 5 over.
  struct Case {
    const char* name;
    uint16_t channels, bits;
    size_t dataBytes;
    std::optional<uint32_t> declared;  // a data size that claims more than the file holds
  } cases[] = {
      {"SixteenBitWithAPartialFrame", 2, 16, 600003, {}},
      {"SixteenBitWholeFrames", 2, 16, 400000, {}},
      {"EightBitOddLength", 2, 8, 300001, {}},
      {"TwentyFourBitFramesAcrossPieces", 2, 24, 786437, {}},
      {"ThirtyTwoBit", 2, 32, 524295, {}},
      {"FortyBitSamples", 2, 40, 200017, {}},
      {"DataCutShort", 2, 16, 40001, 90000},
      {"OneByte", 2, 16, 1, {}},
      {"LessThanAFrame", 2, 24, 5, {}},
      {"Mono", 1, 16, 1001, {}},
      {"ThreeChannels", 3, 16, 6006, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    const std::string path = dir / "in.wav";
    // The extra chunk moves the samples further into the file, so both ways of reading must start
    // where the parser found the data.
    testing_support::WriteBytes(path, RiffFile({{"fmt ", FormatBody(1, c.channels, 44100, c.bits)},
                                                {"bext", Bytes(602, 'b')},
                                                {"data", Noise(c.dataBytes), c.declared}}));
    testing_support::ScriptedPrompter twoStepsBoxes, oneStepBoxes;
    audio::CWaveFile twoSteps(twoStepsBoxes), oneStep(oneStepBoxes);
    ASSERT_EQ(twoSteps.Open(path, 0), 1);
    ASSERT_EQ(twoSteps.ParseChunks(), 1);
    twoSteps.ReadData();
    // Runs even when ReadData fell short, so the cut file compares the reduction of the bytes that
    // did arrive.
    twoSteps.ReduceToMono();
    ASSERT_EQ(oneStep.Open(path, 0), 1);
    ASSERT_EQ(oneStep.ParseChunks(), 1);
    oneStep.ReadDataAsMono();

    EXPECT_EQ(Bytes(oneStep.data().begin(), oneStep.data().end()),
              Bytes(twoSteps.data().begin(), twoSteps.data().end()));
    EXPECT_EQ(oneStep.format(), twoSteps.format());
    EXPECT_EQ(oneStep.dataReadOk(), twoSteps.dataReadOk());
    EXPECT_EQ(oneStepBoxes.boxes(), twoStepsBoxes.boxes());
    // Comparing the two readers would also pass if both failed alike; this pins the result, with
    // failure only where the declared size exceeds the data.
    EXPECT_EQ(oneStep.dataReadOk(), !c.declared.has_value());
  }
}

TEST(WaveReaderOpen, MissingFileNamesTheSlotsMessageNumber) {
  testing_support::ScriptedPrompter prompter;
  audio::CWaveFile wave(prompter);
  wave.m_messageNumber = 2;
  testing_support::TempDir dir;
  EXPECT_EQ(wave.Open(dir / "absent.wav", 0), 0);
  EXPECT_EQ(prompter.texts(),
            std::vector<std::string>{"Failed to open file specified for message 2.\nCheck file "
                                     "exists and it is Uncompressed PCM.\n(check Help)"});
  // Linux lets a folder be opened for reading and fails only at the read, so a successful open
  // alone does not prove there is a file.
  EXPECT_EQ(wave.Open(dir.path().string(), 0), 0) << "a folder is not a WAV file";
}

TEST(WaveReaderFormatInfo, DescribesWhatItKnowsAndLeavesTheRest) {
  struct Case {
    uint16_t channels, bits;
    const char *channelText, *bitsText;
  } cases[] = {{1, 16, "Mono", "16-bit"},
               {2, 8, "Stereo", "8-bit"},
               {2, 24, "Stereo", "old bits"},
               {3, 16, "old channels", "16-bit"}};
  for (const auto& c : cases) {
    testing_support::ScriptedPrompter prompter;
    audio::CWaveFile wave(prompter);
    wave.SetSamples(audio::WaveFormat::FromBytes(FormatBody(1, c.channels, 11025, c.bits)),
                    Bytes(10, 0));
    // The preset texts show which outputs are left untouched: three channels or 24 bits have no
    // wording, yet the call still returns 1 and fills in the others.
    std::string channels = "old channels", rate, bits = "old bits", samples;
    EXPECT_EQ(wave.FormatInfo(channels, rate, bits, samples), 1);
    EXPECT_EQ(channels, c.channelText);
    EXPECT_EQ(bits, c.bitsText);
    EXPECT_EQ(rate, "11025 samples/s");
    EXPECT_EQ(samples, "5 samples");
  }
}

TEST(WaveWriter, WritesFormatAndDataOnlyWithPadByte) {
  testing_support::TempDir dir;
  const std::string path = dir / "out.wav";
  const auto format = audio::WaveFormat::Pcm16(1, 22010).ToBytes();
  const uint8_t data[3] = {1, 2, 3};
  ASSERT_EQ(audio::CWaveFile::WriteWaveFile(path, data, 3, format.data(), 18), 1);
  const Bytes expected =
      RiffFile({{"fmt ", Bytes(format.begin(), format.end())}, {"data", Bytes{1, 2, 3}}});
  // Comparing the whole file also rules out extra chunks. Its size is 12 bytes of RIFF header, 8 +
  // 18 for the format, 8 + 3 for the data and 1 pad byte, 50 in all.
  EXPECT_EQ(testing_support::ReadBytes(path), expected);
  // The writer does not create the missing parent folder; it returns 0.
  EXPECT_EQ(audio::CWaveFile::WriteWaveFile(dir / "missing/x.wav", data, 3, format.data(), 18), 0);
}

}  // namespace
