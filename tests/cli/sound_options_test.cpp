// --match-loudness and --trim-silence of build-image and program, and the loudness inspect
// reports: the image the tool writes holds what the core makes of each message, the tool names
// a message the peak limit keeps quiet without failing, and bad targets are usage errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "audio/loudness.h"
#include "files/configuration_file.h"
#include "image/siren_image_decoder.h"
#include "support/temp_dir.h"
#include "support/wav_builder.h"
#include "tool_runner.h"

namespace {

using testing_support::Bytes;
using testing_support::RunTool;
constexpr uint32_t kRate = 22010;

// A configuration of two recordings at the siren's rate: a quiet tone with a second of silence
// before and after it, and a quiet tone with one loud click, which Match Loudness cannot bring
// to -16 LUFS without passing the peak limit.
struct SoundSetUp {
  testing_support::TempDir dir;
  std::string config = dir / "set-up.hfg";

  SoundSetUp() {
    std::vector<int16_t> padded(kRate, 0);
    const auto tone = testing_support::Sine(1000, 1500, kRate, 2 * kRate);
    padded.insert(padded.end(), tone.begin(), tone.end());
    padded.insert(padded.end(), kRate, 0);
    // Two milliseconds of a tone at -2 dBFS: it adds little loudness, but sets the peak.
    std::vector<int16_t> burst = tone;
    const auto click = testing_support::Sine(1000, 26000, kRate, 44);
    std::copy(click.begin(), click.end(), burst.begin() + kRate);
    testing_support::WriteBytes(dir / "padded.wav", testing_support::Wave16(padded, 1, kRate));
    testing_support::WriteBytes(dir / "burst.wav", testing_support::Wave16(burst, 1, kRate));
    image::SirenSetup setup;
    setup.m_strWavPath[6] = "padded.wav";  // Message 1
    setup.m_strWavPath[0] = "burst.wav";   // Message 2
    setup.m_nVolume.fill(0);
    std::string error;
    EXPECT_TRUE(files::WriteConfigurationFile(config, setup, error)) << error;
  }
  testing_support::ToolResult Build(const std::string& name, std::vector<std::string> options) {
    std::vector<std::string> arguments{"build-image", config,       "-o",
                                       dir / name,    "--work-dir", dir / ("work-" + name)};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return RunTool(arguments);
  }
  Bytes Image(const std::string& name) const { return testing_support::ReadBytes(dir / name); }
};

audio::Loudness LoudnessOf(const Bytes& image, int slot) {
  const auto decoded = image::DecodeSirenImage(image);
  return audio::MeasureLoudness(image::UnpackMessage(image, decoded->messages[slot]), kRate);
}

TEST(SoundOptions, BuildImageMatchesLoudnessAndTrimsSilenceAsAsked) {
  SoundSetUp setUp;
  ASSERT_EQ(setUp.Build("plain.hmg", {}).status, 0);
  const auto matched = setUp.Build("matched.hmg", {"--match-loudness", "-16", "--trim-silence"});
  ASSERT_EQ(matched.status, 0) << "a message kept quiet is a notice, no failure\n" << matched.err;
  const Bytes plain = setUp.Image("plain.hmg");
  const Bytes image = setUp.Image("matched.hmg");

  EXPECT_NEAR(*LoudnessOf(image, 6).lufs, -16.0, 0.1);
  EXPECT_LT(*LoudnessOf(plain, 6).lufs, -25.0);
  const audio::Loudness kept = LoudnessOf(image, 0);
  EXPECT_LE(*kept.peakDbfs, -1.0);
  EXPECT_NE(matched.err.find("halvon-siren: Message 2 reaches "), std::string::npos) << matched.err;
  EXPECT_NE(matched.err.find(" LUFS; louder would clip.\n"), std::string::npos) << matched.err;
  // Two seconds of silence went, 0.1 s kept at each end: 1.8 s of 1.5-byte samples.
  EXPECT_NEAR(double(plain.size()) - double(image.size()), 1.8 * kRate * 1.5, 8);
  // -q keeps the notice to itself, as every informational line.
  const auto quiet = setUp.Build("quiet.hmg", {"--match-loudness=-16", "-q"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err.find("reaches"), std::string::npos) << quiet.err;
}

// program treats the messages the same way before it writes the siren.
TEST(SoundOptions, ProgramWritesTheTreatedMessages) {
  SoundSetUp setUp;
  const std::string siren = setUp.dir / "siren.bin";
  const auto run = RunTool({"program", setUp.config, "--match-loudness", "-20", "--trim-silence",
                            "--cable", "sim:" + siren, "--work-dir", setUp.dir / "work", "-q"});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(setUp.Build("built.hmg", {"--match-loudness", "-20", "--trim-silence"}).status, 0);
  const Bytes built = setUp.Image("built.hmg");
  const Bytes chip = testing_support::ReadBytes(siren);
  ASSERT_GE(chip.size(), built.size());
  EXPECT_TRUE(std::equal(built.begin(), built.end(), chip.begin()));
  EXPECT_NEAR(*LoudnessOf(built, 6).lufs, -20.0, 0.1);
}

// inspect gives each message's loudness and peak, in the text and as numbers (null where a
// message has nothing to measure).
TEST(SoundOptions, InspectReportsEachMessagesLoudness) {
  SoundSetUp setUp;
  ASSERT_EQ(setUp.Build("plain.hmg", {}).status, 0);
  const std::string path = setUp.dir / "plain.hmg";
  const Bytes image = setUp.Image("plain.hmg");
  const auto text = RunTool({"inspect", path});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("Message 1 (slot 6)"), std::string::npos);
  EXPECT_NE(text.out.find("  loudness " + audio::LoudnessText(LoudnessOf(image, 6)) + "\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("  loudness silent\n"), std::string::npos) << "an empty slot";

  const auto json = nlohmann::json::parse(RunTool({"inspect", path, "--json"}).out);
  const auto& first = json.at("messages").at(0);  // Message 1
  EXPECT_NEAR(first.at("loudness_lufs").get<double>(), *LoudnessOf(image, 6).lufs, 1e-6);
  EXPECT_NEAR(first.at("peak_dbfs").get<double>(), *LoudnessOf(image, 6).peakDbfs, 1e-6);
  EXPECT_TRUE(json.at("messages").at(2).at("loudness_lufs").is_null()) << "Message 3 is empty";
  EXPECT_TRUE(json.at("messages").at(2).at("peak_dbfs").is_null());
}

TEST(SoundOptions, ATargetOutsideTheRangeIsAUsageError) {
  SoundSetUp setUp;
  for (const char* target : {"-41", "-4", "loud", "", "nan", "-16dB", "1e1", " -16"}) {
    SCOPED_TRACE(target);
    const auto run = setUp.Build("bad.hmg", {std::string("--match-loudness=") + target});
    EXPECT_EQ(run.status, 2);
    if (*target != '\0') {
      EXPECT_NE(run.err.find("--match-loudness takes a loudness in LUFS from -40 to -5, not '"),
                std::string::npos)
          << run.err;
    }
  }
  for (const char* command : {"write", "inspect", "update-firmware", "verify"}) {
    EXPECT_EQ(RunTool({command, "x", "--trim-silence"}).status, 2) << command;
  }
}

}  // namespace
