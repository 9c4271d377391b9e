/*
 * Runs PrepareSirenImage on WAV files in a fresh temporary folder and checks what a run leaves
 * behind: the returned image, the message boxes and the files in the work folder. A test fills in
 * a ProgramRun, writes its recordings, calls Prepare and then reads the results from the same
 * object. Expected samples are computed by calling the resampler and CWaveFile directly, so the
 * comparison covers how the preparation joins those steps, not how good the resampler is. Slots
 * and message numbers differ throughout: slots 0 to 5 are Messages 2 to 7, and slot 6 is Message
 * 1. Two tests lower the file size limit of the whole process and put it back before they check
 * anything.
 */
#include "image/siren_image_preparation.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>

#include "audio/resampler.h"
#include "audio/temp_files.h"
#include "audio/wave_file.h"
#include "audio/work_folder.h"
#include "image/siren_image_decoder.h"
#include "image/siren_image_layout.h"
#include "support/scripted_prompter.h"
#include "support/temp_dir.h"
#include "support/wav_builder.h"

namespace {

// No image, and for a reason of the set-up's rather than a failure.
bool Refused(const image::PreparedImage& prepared) { return !prepared && !prepared.failed(); }

namespace fs = std::filesystem;
using testing_support::Bytes;

// What the audio chain must make of a message: the left channel, resampled, rounded to
// 12 bits, trimmed to whole pairs and packed.
Bytes ExpectedPacked(const std::vector<int16_t>& interleaved, uint16_t channels, uint32_t rate) {
  std::vector<int16_t> left;
  // Stepping by the channel count takes the first sample of each frame, which is the left one in
  // stereo; with one channel it takes every sample.
  for (size_t i = 0; i < interleaved.size(); i += channels) left.push_back(interleaved[i]);
  const Bytes pcm = testing_support::Pcm16(left);
  std::vector<int16_t> rounded = *audio::ResamplePcm({pcm.data(), pcm.size(), 16, 1, rate}, 22010);
  // Adding 8 and clearing the low four bits rounds to the nearest multiple of 16: 100 becomes 96
  // and 104 becomes 112. From 32760 up the sum would pass the 16-bit maximum and wrap to a
  // negative sample, so values from 32759 are set to 32767 first, which the mask turns into 32752.
  for (int16_t& v : rounded) v = int16_t((v >= 32759 ? 32767 : v + 8) & ~0xF);
  testing_support::ScriptedPrompter prompter;
  audio::CWaveFile wave(prompter);
  wave.SetSamples(audio::WaveFormat::Pcm16(1, 22010), testing_support::Pcm16(rounded));
  // Trimming has to come before packing, because two 12-bit samples share three bytes and an odd
  // last sample would have no partner.
  wave.TrimToSamplePairs();
  wave.PackTo12Bits();
  return {wave.data().begin(), wave.data().end()};
}

// One run of the preparation with everything it reads and writes. The folder is declared first and
// so destroyed last, after the members whose paths point into it. Boxes gather in the prompter, so
// a test that compares all texts needs a ProgramRun of its own.
struct ProgramRun {
  testing_support::TempDir dir;
  testing_support::ScriptedPrompter prompter;
  image::PreparationInputs inputs;
  image::SlotLabels labels;
  std::string flashId;

  ProgramRun() {
    inputs.m_strAppDir = dir.path().string() + "/";
    // Only the path is set and the folder is not created, so a test that wants files there before
    // the run must make it first.
    inputs.workFolder = dir / "work";
    // This is the last address, not the size: a chip of 0x400000 bytes, 4 MiB, ends at 0x3FFFFF.
    inputs.m_nFlashLastAddress = 0x3FFFFF;
    inputs.setup.m_nVolume.fill(0);
  }
  std::string Work(const std::string& name) const {
    return (fs::path(inputs.workFolder) / name).string();
  }
  image::PreparedImage Prepare() {
    ui::NullStatusView view;
    return image::PrepareSirenImage(inputs, prompter, view, labels, flashId);
  }
};

TEST(SirenImagePreparation, BuildsExactSamplesFromSeveralRatesAndLayouts) {
  ProgramRun run;
  struct Input {
    int slot;
    uint16_t channels;
    uint32_t rate;
    bool broadcastChunk;
  } inputs[] = {
      {6, 1, 8000, false}, {0, 2, 44100, true}, {3, 1, 22010, false}, {5, 2, 11025, false}};
  // Indexed by slot, like the decoded messages. Entries of slots without an input of their own
  // stay empty and are not compared.
  std::array<Bytes, 7> expected;
  for (const auto& in : inputs) {
    // The sine runs at rate times channels across the interleaved samples, so left and right hold
    // different neighbouring values and taking the wrong channel would show. Each recording lasts
    // a quarter of a second: 44100 Hz stereo gives 22050 values, or 11025 frames.
    const auto samples = testing_support::Sine(440.0 + 100 * in.slot, 12000, in.rate * in.channels,
                                               in.rate * in.channels / 4);
    std::vector<testing_support::RiffChunk> chunks{
        {"fmt ", testing_support::FormatBody(1, in.channels, in.rate, 16)}};
    // The extra chunk sits between the format and the data, so the samples no longer follow the
    // format directly and must be found by walking the chunks.
    if (in.broadcastChunk) chunks.push_back({"bext", Bytes(602, 'b')});
    chunks.push_back({"data", testing_support::Pcm16(samples)});
    const std::string name = "in" + std::to_string(in.slot) + ".wav";
    testing_support::WriteBytes(run.dir / name, testing_support::RiffFile(chunks));
    run.inputs.setup.m_strWavPath[in.slot] = name;  // relative: taken from the program folder
    expected[in.slot] = ExpectedPacked(samples, in.channels, in.rate);
  }
  run.inputs.setup.m_strWavPath[4] = "in0.wav";  // shared with slot 0

  const auto siren = run.Prepare();
  ASSERT_TRUE(siren);
  // The streamed text is evaluated only when the expectation fails, and then there is at least one
  // box, so indexing the first text is valid.
  EXPECT_TRUE(run.prompter.boxes().empty()) << run.prompter.texts()[0];
  const auto decoded = image::DecodeSirenImage(*siren);
  ASSERT_TRUE(decoded);
  for (const auto& in : inputs) {
    const auto& message = decoded->messages[in.slot];
    const Bytes& want = expected[in.slot];
    // This must be an ASSERT: the next statement builds iterators from these offsets, and they
    // would run past the image if it were too short.
    ASSERT_LE(message.startOffset + want.size(), siren->size());
    EXPECT_EQ(Bytes(siren->begin() + message.startOffset,
                    siren->begin() + message.startOffset + want.size()),
              want)
        << "slot " << in.slot;
    // Three packed bytes hold two samples and the index counts from 0, so 18 bytes would be 12
    // samples with last index 11.
    EXPECT_EQ(message.lastSampleIndex, 2 * want.size() / 3 - 1);
    // The labels describe the converted message and not the recording: slot 0 was 44100 Hz stereo
    // and still reads 22010 and Mono. The width is given as 16-bit although the image holds 12-bit
    // samples.
    EXPECT_EQ(run.labels.m_strRate[in.slot], "22010 samples/s");
    EXPECT_EQ(run.labels.m_strChannels[in.slot], "Mono");
    EXPECT_EQ(run.labels.m_strBits[in.slot], "16-bit");
  }
  // Two slots naming the same file must point at one stored copy of its samples.
  EXPECT_EQ(decoded->messages[4].startOffset, decoded->messages[0].startOffset);
  EXPECT_EQ(run.labels.m_strSamples[1], "0 samples") << "an empty slot counts no samples";
  // The copies, read-back files and previews stay until the next run or the flash flow.
  for (const char* name : {"No BCast input0.wav", "output0.wav", "12-bit output0.wav"}) {
    EXPECT_TRUE(fs::exists(run.Work(name))) << name;
  }
  EXPECT_FALSE(fs::exists(run.Work("output1.wav")));
  // The mask leaves only the permission bits, and exactly the owner's three must be set, so group
  // and others have no access to the folder that the run created.
  EXPECT_EQ(fs::status(run.inputs.workFolder).permissions() & fs::perms::all, fs::perms::owner_all);
}

// The temporary files hold what the run made of the recording, each step's own result: the
// mono copy, its conversion, and the conversion rounded to 12 bits.
TEST(SirenImagePreparation, TheTemporaryFilesHoldEachStepsSamples) {
  ProgramRun run;
  const auto stereo = testing_support::Sine(523, 9000, 2 * 44100, 2 * 30000);
  std::vector<int16_t> left;
  for (size_t i = 0; i < stereo.size(); i += 2) left.push_back(stereo[i]);
  testing_support::WriteBytes(
      run.dir / "in.wav",
      testing_support::RiffFile({{"fmt ", testing_support::FormatBody(1, 2, 44100, 16)},
                                 {"bext", Bytes(602, 'b')},
                                 {"data", testing_support::Pcm16(stereo)}}));
  run.inputs.setup.m_strWavPath[2] = "in.wav";
  ASSERT_TRUE(run.Prepare());

  // Builds a whole file with just a format and a data chunk. The comparisons below are byte for
  // byte, so they also prove that the broadcast chunk is gone from the copy.
  const auto wave = [](const audio::WaveFormat& format, const std::vector<int16_t>& samples) {
    const auto record = format.ToBytes();
    return testing_support::RiffFile(
        {{"fmt ", Bytes(record.begin(), record.end())}, {"data", testing_support::Pcm16(samples)}});
  };
  audio::WaveFormat mono =
      audio::WaveFormat::FromBytes(testing_support::FormatBody(1, 2, 44100, 16));
  // The copy keeps the recording's rate and width and loses one channel, so the two fields that
  // depend on the channel count are halved with it; the header would otherwise contradict the
  // data.
  mono.channels = 1;
  mono.blockAlign /= 2;
  mono.avgBytesPerSec /= 2;
  EXPECT_EQ(testing_support::ReadBytes(run.Work("No BCast input2.wav")), wave(mono, left));
  const Bytes pcm = testing_support::Pcm16(left);
  std::vector<int16_t> converted =
      *audio::ResamplePcm({pcm.data(), pcm.size(), 16, 1, 44100}, 22010);
  EXPECT_EQ(testing_support::ReadBytes(run.Work("output2.wav")),
            wave(audio::WaveFormat::Pcm16(1, 22010), converted));
  // Rounds in place, so it has to stay after the comparison of output2.wav, which needs the
  // unrounded values. The rounded file is still 16-bit PCM, with the low four bits of each sample
  // at zero.
  for (int16_t& v : converted) v = int16_t((v >= 32759 ? 32767 : v + 8) & ~0xF);
  EXPECT_EQ(testing_support::ReadBytes(run.Work("12-bit output2.wav")),
            wave(audio::WaveFormat::Pcm16(1, 22010), converted));
}

TEST(SirenImagePreparation, EveryRunStartsByDeletingTheTemporaryFiles) {
  ProgramRun run;
  fs::create_directories(run.inputs.workFolder);
  // An earlier run's folder: marked as the program's.
  for (const char* name : {audio::kWorkFolderMarker, "varn.bat", "output3.wav",
                           "12-bit output3.wav", "No BCast input3.wav"}) {
    testing_support::WriteBytes(run.Work(name), {1});
  }
  // No slot has a recording, so the run writes no new output3.wav and a file still found
  // afterwards could only be the old one. It also shows that a set-up with only empty slots is
  // prepared successfully.
  ASSERT_TRUE(run.Prepare());
  for (const char* name :
       {"varn.bat", "output3.wav", "12-bit output3.wav", "No BCast input3.wav"}) {
    EXPECT_FALSE(fs::exists(run.Work(name))) << name;
  }
}

TEST(SirenImagePreparation, VerboseReportsEachFileThatWasNotThere) {
  ProgramRun run;
  run.inputs.m_bVerbose = true;
  ASSERT_TRUE(run.Prepare());
  const auto texts = run.prompter.texts();
  // One text for varn.bat and three for each of the seven slots make 22, at indexes 0 to 21; the
  // report on the flash space follows at index 22.
  ASSERT_EQ(texts.size(), 22u + 1);
  EXPECT_EQ(texts[0], "varn.bat was not found.");
  EXPECT_EQ(texts[1], "output0.wav was not found.");
  EXPECT_EQ(texts[2], "12-bit output0.wav was not found.");
  EXPECT_EQ(texts[3], "No BCast input0.wav was not found.");
  EXPECT_EQ(texts[22], "Flash has enough space for files.");
}

TEST(SirenImagePreparation, MissingFileStopsBeforeTheImageAndKeepsTheTemporaryFiles) {
  ProgramRun run;
  testing_support::WriteBytes(run.dir / "ok.wav", testing_support::Wave16({1, 2, 3, 4}, 1, 8000));
  run.inputs.setup.m_strWavPath[1] = "ok.wav";
  run.inputs.setup.m_strWavPath[0] = "missing.wav";
  // A recording that is missing counts as a matter of the set-up, so the result must be empty
  // without being marked as failed.
  EXPECT_TRUE(Refused(run.Prepare()));
  const std::string open2 =
      "Failed to open file specified for message 2.\nCheck file exists and it is Uncompressed "
      "PCM.\n(check Help)";
  // Why the file cannot be opened comes first; the read-back does not repeat it.
  EXPECT_EQ(run.prompter.texts(),
            (std::vector<std::string>{run.dir / "missing.wav: No such file or directory", open2,
                                      "Broadcast WAV Eliminate NOT successful.", open2,
                                      "Siren has NOT been programmed."}));
  // Slot 1 comes after the missing recording in slot 0 and still gets its files: the run works
  // through the other slots before it gives up on the image.
  EXPECT_TRUE(fs::exists(run.Work("output1.wav")));
  EXPECT_TRUE(fs::exists(run.Work("12-bit output1.wav")));
}

// A conversion that fails says why before the reader's own message about the missing file.
TEST(SirenImagePreparation, AConversionFailureSaysWhy) {
  struct Case {
    const char* name;
    Bytes wav;
    std::string reason;
  } cases[] = {
      {"12-bit samples",
       testing_support::RiffFile(
           {{"fmt ", testing_support::FormatBody(1, 1, 8000, 12)}, {"data", Bytes(100, 0)}}),
       "Message 2 could not be converted: 12-bit samples cannot be converted; use 8- or 16-bit "
       "PCM."},
      {"a rate of 1 Hz",
       testing_support::RiffFile(
           {{"fmt ", testing_support::FormatBody(1, 1, 1, 16)}, {"data", Bytes(100, 0)}}),
       "Message 2 could not be converted: a rate of 1 samples/s cannot be converted to 22010."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run;
    testing_support::WriteBytes(run.dir / "odd.wav", c.wav);
    run.inputs.setup.m_strWavPath[0] = "odd.wav";
    EXPECT_FALSE(run.Prepare());
    const auto texts = run.prompter.texts();
    // Stops the test here if the count differs, since the lines below index the texts directly.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], c.reason);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(texts[1].rfind("Failed to open file specified for message 2.", 0), 0u);
    EXPECT_EQ(texts[2], "Siren has NOT been programmed.");
  }
}

// A work folder that cannot take the copies (a full disk; here a file size limit) is named as
// the reason, with the system's words.
TEST(SirenImagePreparation, ACopyThatCannotBeWrittenSaysWhy) {
  ProgramRun run;
  testing_support::WriteBytes(
      run.dir / "long.wav",
      testing_support::Wave16(testing_support::Sine(440, 8000, 22010, 20000), 1, 22010));
  run.inputs.setup.m_strWavPath[6] = "long.wav";
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the write
  // fail with an ordinary error, which is where the words "File too large" come from.
  const auto previous = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered; a process may raise that again up to the hard limit without
  // special rights. The recording holds 40000 bytes of samples and was written before this point,
  // so its copy is what meets the limit.
  small.rlim_cur = 8192;
  ::setrlimit(RLIMIT_FSIZE, &small);
  // Nothing but the run belongs between the two limit changes, because the limit applies to every
  // file this process writes.
  const image::PreparedImage prepared = run.Prepare();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);
  EXPECT_FALSE(prepared);
  // The recording was fine: the file system failed, which is no refusal of the set-up.
  EXPECT_TRUE(prepared.failed());
  const auto texts = run.prompter.texts();
  ASSERT_GE(texts.size(), 1u);
  EXPECT_EQ(texts[0], "Message 1 could not be copied for conversion.\n" +
                          run.Work("No BCast input6.wav") + ": File too large");
}

// A conversion that cannot be written into the work folder (here a file size limit between the
// copy's size and the conversion's) is told with the system's words; the message gets no file.
// So too while Match Loudness measures that conversion on a thread of its own.
TEST(SirenImagePreparation, AConversionThatCannotBeWrittenSaysWhy) {
  for (const bool matching : {false, true}) {
    SCOPED_TRACE(matching ? "matching loudness" : "as recorded");
    ProgramRun run;
    if (matching) run.inputs.sound.matchLufs = -16.0;
    // 3000 samples at 8000 samples/s: a copy of 6 046 bytes, a conversion of 16 554.
    testing_support::WriteBytes(
        run.dir / "slow.wav",
        testing_support::Wave16(testing_support::Sine(440, 8000, 8000, 3000), 1, 8000));
    run.inputs.setup.m_strWavPath[6] = "slow.wav";
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // The conversion has 3000 × 22010 / 8000 = 8253.75 samples, so 8254, or 16508 bytes; with the
    // 46 bytes of headers that the copy has too, this makes 16554. A limit of 8192 lets the copy
    // through and stops the conversion.
    small.rlim_cur = 8192;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const image::PreparedImage prepared = run.Prepare();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previous);
    EXPECT_FALSE(prepared);
    EXPECT_EQ(
        run.prompter.texts(),
        (std::vector<std::string>{
            "Message 1 could not be converted: " + run.Work("output6.wav") + ": File too large.",
            "Failed to open file specified for message 1.\nCheck file exists and it is "
            "Uncompressed PCM.\n(check Help)",
            "Siren has NOT been programmed."}));
    EXPECT_TRUE(fs::exists(run.Work("No BCast input6.wav")));
    // The part written before the limit was reached must not stay behind, or it could be taken for
    // a complete conversion.
    EXPECT_FALSE(fs::exists(run.Work("output6.wav")));
  }
}

// A recording whose header alone says it cannot fit even the largest chip is refused before
// it is read or copied: a 2 GiB file costs no time and leaves nothing behind.
TEST(SirenImagePreparation, ARecordingTooLongForAnyChipIsRefusedFromItsHeader) {
  ProgramRun run;
  const std::string path = run.dir / "huge.wav";
  const uint32_t claimed = 0x7FFFF000;
  // The data chunk has an empty body but claims the full size in its header; resizing the file
  // below makes its real length agree with the claim.
  Bytes header = testing_support::RiffFile(
      {{"fmt ", testing_support::FormatBody(1, 1, 22010, 16)}, {"data", {}, claimed}});
  testing_support::WriteBytes(path, header);
  fs::resize_file(path, header.size() + claimed);  // sparse: nothing of it is on the disk
  run.inputs.setup.m_strWavPath[0] = "huge.wav";
  EXPECT_TRUE(Refused(run.Prepare()));
  EXPECT_EQ(run.prompter.texts(), std::vector<std::string>{"Chosen files too big for flash chip"});
  EXPECT_FALSE(fs::exists(run.Work("No BCast input0.wav")));
}

TEST(SirenImagePreparation, CompressedFileIsNeverProgrammedAsSilence) {
  ProgramRun run;
  testing_support::WriteBytes(
      run.dir / "ext.wav",
      testing_support::RiffFile({{"fmt ", testing_support::FormatBody(0xFFFE, 1, 8000, 16, 40)},
                                 {"data", Bytes(100, 0)}}));
  run.inputs.setup.m_strWavPath[6] = "ext.wav";
  EXPECT_FALSE(run.Prepare());
  const auto texts = run.prompter.texts();
  // The middle text is not compared; the count only makes sure that the reason comes first and the
  // closing line last.
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], "Waveform is compressed. Sorry.");
  EXPECT_EQ(texts[2], "Siren has NOT been programmed.");
}

TEST(SirenImagePreparation, RefusesChoicesOutsideTheListsBeforeTouchingAnything) {
  ProgramRun run;
  fs::create_directories(run.inputs.workFolder);
  testing_support::WriteBytes(run.Work("output0.wav"), {1});
  run.inputs.setup.m_nBeacon[2] = -1;  // Message 4
  EXPECT_FALSE(run.Prepare());
  ASSERT_EQ(run.prompter.boxes().size(), 1u);
  const ui::MessageBox expected{
      "Choose a Siren Tone, Beacon and Siren Vol from the lists for Message 4.\nSiren has NOT "
      "been programmed.",
      "Caution!", ui::Icon::Stop};
  // Compares the box as a whole, so the caption and the icon count as well as the text.
  EXPECT_EQ(run.prompter.boxes()[0], expected);
  EXPECT_TRUE(fs::exists(run.Work("output0.wav")));
}

TEST(SirenImagePreparation, AWorkFolderThatCannotBeMadeStopsTheRun) {
  ProgramRun run;
  testing_support::WriteBytes(run.dir / "file", {1});
  // The parent of this path is a regular file, so no folder can be created below it.
  run.inputs.workFolder = run.dir / "file/work";
  EXPECT_FALSE(run.Prepare());
  ASSERT_EQ(run.prompter.texts().size(), 1u);
  EXPECT_NE(run.prompter.texts()[0].find("Siren has NOT been programmed."), std::string::npos);
}

}  // namespace
