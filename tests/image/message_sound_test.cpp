// Match Loudness and Trim Silence in a Program run's preparation: what the image holds, what
// the run tells of each message, and that with neither chosen nothing changes.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/loudness.h"
#include "base/text_format.h"
#include "image/siren_image_decoder.h"
#include "image/siren_image_preparation.h"
#include "support/scripted_prompter.h"
#include "support/temp_dir.h"
#include "support/wav_builder.h"

namespace {

using testing_support::Bytes;
constexpr uint32_t kRate = 22010;  // the siren's own: resampling keeps every sample

// A Program run's preparation over WAV files at the siren's rate in a folder of its own.
struct Preparation {
  testing_support::TempDir dir;
  testing_support::ScriptedPrompter prompter;
  image::PreparationInputs inputs;
  image::SlotLabels labels;
  image::SlotSounds sounds;

  Preparation() {
    inputs.m_strAppDir = dir.path().string() + "/";
    inputs.workFolder = dir / "work";
    inputs.m_nFlashLastAddress = 0x3FFFFF;
    inputs.setup.m_nVolume.fill(0);
  }
  void Use(int slot, const std::vector<int16_t>& samples) {
    const std::string name = "message" + std::to_string(slot) + ".wav";
    testing_support::WriteBytes(dir / name, testing_support::Wave16(samples, 1, kRate));
    inputs.setup.m_strWavPath[slot] = name;
  }
  Bytes Prepare(bool measure = true) {
    ui::NullStatusView view;
    std::string flashId;
    auto image = image::PrepareSirenImage(inputs, prompter, view, labels, flashId,
                                          measure ? &sounds : nullptr);
    EXPECT_TRUE(image);
    return image ? *image : Bytes{};
  }
};

std::vector<int16_t> Tone(double peak, double seconds) {
  return testing_support::Sine(1000, peak, kRate, size_t(seconds * kRate));
}

std::vector<int16_t> Message(const Bytes& image, int slot) {
  const auto decoded = image::DecodeSirenImage(image);
  return image::UnpackMessage(image, decoded->messages[slot]);
}

// With nothing chosen the image is what it always was, measured or not; the measure is of the
// message as the siren holds it.
TEST(MessageSound, NothingChosenChangesNothingAndTheLoudnessIsOfTheSirensSamples) {
  Preparation plain;
  plain.Use(0, Tone(3000, 2));
  plain.Use(6, Tone(20000, 1));
  const Bytes unmeasured = plain.Prepare(false);
  const Bytes measured = plain.Prepare(true);
  EXPECT_EQ(measured, unmeasured);
  for (const int slot : {0, 6}) {
    ASSERT_TRUE(plain.sounds[slot].loudness) << slot;
    EXPECT_EQ(*plain.sounds[slot].loudness, audio::MeasureLoudness(Message(measured, slot), kRate));
    EXPECT_EQ(plain.sounds[slot].trimmedSeconds, 0);
  }
  EXPECT_NEAR(*plain.sounds[0].loudness->lufs, 20 * std::log10(3000 / 32768.0) - 3.01, 0.1);
  EXPECT_FALSE(plain.sounds[1].loudness) << "a slot without a recording has no loudness";
  EXPECT_TRUE(plain.prompter.boxes().empty());
}

// Each message comes out at the target; one whose peak would pass -1 dBFS stops short of it and
// is named, all such in one notice, in screen order; a silent one is left alone.
TEST(MessageSound, MatchLoudnessBringsEachMessageToTheTargetOrNamesIt) {
  Preparation run;
  run.inputs.sound.matchLufs = -16.0;
  run.Use(0, Tone(1500, 3));   // quiet
  run.Use(1, Tone(30000, 3));  // loud
  // Two milliseconds at -2 dBFS in a quiet tone: they add little loudness, but set the peak.
  std::vector<int16_t> peaky = Tone(1500, 3);
  const std::vector<int16_t> click = Tone(26000, 0.002);
  std::copy(click.begin(), click.end(), peaky.begin() + kRate);
  run.Use(2, peaky);
  run.Use(3, std::vector<int16_t>(kRate, 0));
  run.Use(6, peaky);  // Message 1
  const Bytes image = run.Prepare();
  for (const int slot : {0, 1}) {
    SCOPED_TRACE(slot);
    const audio::Loudness loudness = audio::MeasureLoudness(Message(image, slot), kRate);
    EXPECT_NEAR(*loudness.lufs, -16.0, 0.1);
    EXPECT_NEAR(*run.sounds[slot].loudness->lufs, -16.0, 0.1);
    EXPECT_FALSE(run.sounds[slot].limitedLufs);
  }
  const audio::Loudness limited = audio::MeasureLoudness(Message(image, 2), kRate);
  EXPECT_LE(*limited.peakDbfs, -1.0);
  ASSERT_TRUE(run.sounds[2].limitedLufs);
  EXPECT_NEAR(*limited.lufs, *run.sounds[2].limitedLufs, 0.1);
  EXPECT_LT(*limited.lufs, -17.0);
  EXPECT_EQ(Message(image, 3), std::vector<int16_t>(Message(image, 3).size(), 0));

  ASSERT_EQ(run.prompter.boxes().size(), 1u) << ::testing::PrintToString(run.prompter.texts());
  const ui::MessageBox& notice = run.prompter.boxes()[0];
  // Slot 6 is shown as Message 1, slot 2 as Message 4.
  ASSERT_TRUE(run.sounds[6].limitedLufs);
  EXPECT_EQ(notice.text, base::Format("Message 1 reaches %.1f LUFS; louder would clip.\n"
                                      "Message 4 reaches %.1f LUFS; louder would clip.",
                                      *run.sounds[6].limitedLufs, *run.sounds[2].limitedLufs));
  EXPECT_TRUE(notice.informational) << "a notice of the chosen mode, no warning";
  EXPECT_TRUE(notice.notice) << "shown whatever the verbosity";
}

// Trim Silence cuts a second of silence at each end to 0.1 s before the message's length and
// place in the table are worked out; the message itself is untouched.
TEST(MessageSound, TrimSilenceShortensTheMessageBeforeTheTableIsMade) {
  Preparation run;
  run.inputs.sound.trimSilence = true;
  std::vector<int16_t> padded(kRate, 0);
  const std::vector<int16_t> tone = Tone(8000, 1);
  padded.insert(padded.end(), tone.begin(), tone.end());
  padded.insert(padded.end(), kRate, 0);
  run.Use(0, padded);
  run.Use(1, tone);
  const Bytes image = run.Prepare();
  const auto decoded = image::DecodeSirenImage(image);
  const uint32_t kept = kRate + 2 * kRate / 10;  // the tone and 0.1 s either side
  EXPECT_NEAR(decoded->messages[0].lastSampleIndex + 1.0, kept, 2);
  EXPECT_NEAR(run.sounds[0].trimmedSeconds, 1.8, 0.001);
  EXPECT_EQ(run.sounds[1].trimmedSeconds, 0);
  // The message after it starts right after it.
  EXPECT_NEAR(double(decoded->messages[1].startOffset - decoded->messages[0].startOffset),
              1.5 * kept, 3);
  // The tone's first sample is 0, silent too: its second comes 0.1 s into the message, rounded
  // to 12 bits as ever.
  const std::vector<int16_t> message = Message(image, 0);
  for (size_t k = 0; k < 8; ++k) {
    EXPECT_EQ(message[kRate / 10 + k], (tone[1 + k] + 8) & ~0xF) << k;
  }
}

}  // namespace
