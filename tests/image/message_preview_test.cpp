#include "image/message_preview.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "audio/loudness.h"
#include "audio/work_folder.h"
#include "image/siren_image_decoder.h"
#include "support/program_inputs.h"
#include "support/scripted_prompter.h"
#include "support/temp_dir.h"
#include "support/wav_builder.h"

namespace {

using testing_support::TempDir;

// The preview of a slot holds exactly the samples Program writes for it, whatever the other
// slots, the firmware and the choices are (Match Loudness and Trim Silence too), with the
// loudness of those samples, and leaves no temporary file behind.
TEST(MessagePreview, HoldsTheSamplesProgramWritesForTheSlot) {
  for (const image::SoundChoices sound :
       {image::SoundChoices{}, image::SoundChoices{-16.0, true}}) {
    SCOPED_TRACE(sound.any() ? "matched and trimmed" : "as recorded");
    TempDir dir;
    testing_support::WriteBytes(
        dir / "stereo.wav",
        testing_support::Wave16(testing_support::Sine(300, 20000, 88200, 30001), 2, 44100));
    testing_support::WriteBytes(
        dir / "slow.wav",
        testing_support::Wave16(testing_support::Sine(500, 30000, 8000, 4001), 1, 8000));
    auto inputs = testing_support::ProgramInputs(dir);
    inputs.setup.m_strWavPath = {"slow.wav", "", "stereo.wav", "", "slow.wav", "", "stereo.wav"};
    inputs.setup.m_nTone = {3, 0, 7, 0, 1, 0, 12};
    inputs.setup.m_bDipSwitch32Tone = 1;
    inputs.sound = sound;
    const auto programmed = testing_support::PreparedImage(inputs, 0x200000);
    const auto decoded = image::DecodeSirenImage(programmed);
    ASSERT_TRUE(decoded);

    for (int slot : {0, 2, 4, 6}) {
      SCOPED_TRACE(slot);
      testing_support::ScriptedPrompter prompter;
      const auto preview = image::PrepareMessagePreview(inputs, slot, prompter);
      ASSERT_TRUE(preview);
      EXPECT_EQ(preview->sampleRate, 22010u);
      EXPECT_EQ(preview->samples, image::UnpackMessage(programmed, decoded->messages[slot]));
      EXPECT_EQ(preview->sound.loudness, audio::MeasureLoudness(preview->samples, 22010));
      EXPECT_TRUE(prompter.boxes().empty());
    }
    for (const auto& entry : std::filesystem::directory_iterator(inputs.workFolder)) {
      EXPECT_EQ(entry.path().filename(), audio::kWorkFolderMarker);
    }
  }
}

// A file that cannot be opened, or is no WAV file, is told once by the reader, without the
// boxes of a Program run.
TEST(MessagePreview, ARecordingThatCannotBeReadIsToldByTheReaderAlone) {
  TempDir dir;
  testing_support::WriteBytes(dir / "text.wav", testing_support::Bytes(64, 'x'));
  const struct {
    const char* path;
    std::vector<std::string> boxes;
  } cases[] = {
      {"missing.wav",
       {(dir / "missing.wav") + ": No such file or directory",
        "Failed to open file specified for message 5.\nCheck file exists and it is Uncompressed "
        "PCM.\n(check Help)"}},
      {"text.wav", {"No embedded WAVE format within file."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto inputs = testing_support::ProgramInputs(dir);
    inputs.setup.m_strWavPath[3] = c.path;
    testing_support::ScriptedPrompter prompter;
    EXPECT_FALSE(image::PrepareMessagePreview(inputs, 3, prompter));
    EXPECT_EQ(prompter.texts(), c.boxes);
  }
}

}  // namespace
