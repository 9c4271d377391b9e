
/*
 * Runs the halvon-siren tool through RunTool and checks its exit status, both output streams and
 * the files it leaves. SetupFolder supplies a configuration with its WAV file, and its Build saves
 * that configuration and returns the arguments for build-image. Status 0 is success, 2 a usage
 * error and 3 a refusal of the input. Expected sizes are worked out from the sample counts, so a
 * change in resampling, packing or sharing shows up here.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "files/configuration_file.h"
#include "support/temp_dir.h"
#include "support/wav_builder.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;

using Result = testing_support::ToolResult;
using testing_support::RunTool;

// A set-up folder with a configuration file that names its WAV files relatively.
struct SetupFolder {
  testing_support::TempDir dir;
  image::SirenSetup setup;

  SetupFolder() {
    fs::create_directories(dir.path() / "voices");
    const auto speech = testing_support::Sine(500, 8000, 16000, 8000);
    testing_support::WriteBytes(dir / "voices/alert.wav",
                                testing_support::Wave16(speech, 1, 16000));
    // The path is relative to the configuration's folder, not to the one the tests run in. Slots
    // and message numbers differ: slot 6 is Message 1 and slot 0 is Message 2, so these two
    // messages use the same file.
    setup.m_strWavPath[0] = "voices/alert.wav";
    setup.m_strWavPath[6] = "voices/alert.wav";
    setup.m_nTone[0] = 49;
  }
  std::string Save() {
    std::string error;
    EXPECT_TRUE(files::WriteConfigurationFile(dir / "alarm.hfg", setup, error)) << error;
    return dir / "alarm.hfg";
  }
  // Saves the set-up as a side effect, so later changes to it need another Save. The
  // configuration's path is element 1, which the MissingConfiguration case relies on.
  std::vector<std::string> Build(const std::string& output) {
    return {"build-image", Save(), "-o", output, "--work-dir", dir / "work"};
  }
};

TEST(CommandLine, HelpAndUsageErrors) {
  struct Case {
    // This test creates no a.hfg or a.hmg; status 2 and not 3 means that the arguments are refused
    // first.
    std::vector<std::string> arguments;
    int status;
    std::string inOut, inErr;
  } cases[] = {
      {{"--help"}, 0, "build-image", ""},
      {{"build-image", "--help"}, 0, "--signature", ""},
      {{"inspect", "-h"}, 0, "--extract", ""},
      {{}, 2, "", "no command given"},
      {{"erase"}, 2, "", "unknown command 'erase'"},
      {{"build-image", "a.hfg"}, 2, "", "missing -o IMAGE.hmg"},
      {{"build-image", "a.hfg", "-o"}, 2, "", "option -o needs a value"},
      {{"build-image", "a.hfg", "-o", "x", "--signature", "0x16"}, 2, "", "--signature takes"},
      // Wider than a byte: never cut down to a known signature.
      {{"build-image", "a.hfg", "-o", "x", "--signature", "0x100000011"},
       2,
       "",
       "--signature takes"},
      {{"inspect", "a.hmg", "--bogus"}, 2, "", "unknown option '--bogus'"},
      {{"inspect"}, 2, "", "missing IMAGE.hmg"},
  };
  for (const auto& c : cases) {
    const Result r = RunTool(c.arguments);
    EXPECT_EQ(r.status, c.status) << c.inErr;
    // An empty expected text is found in any output, so it checks nothing for that stream.
    EXPECT_NE(r.out.find(c.inOut), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.inErr), std::string::npos) << r.err;
    // A usage error is one line and the way to the help, not the help itself.
    if (c.status == 2) {
      const std::string tryHelp = "\nTry 'halvon-siren --help'.\n";
      EXPECT_EQ(r.err.rfind("halvon-siren: ", 0), 0u) << r.err;
      // The first line break must be the one that starts tryHelp, which is 28 characters long: a
      // message of 30 characters gives 58 in all, and a second message line would break the sum.
      EXPECT_EQ(r.err.find('\n') + tryHelp.size(), r.err.size()) << r.err;
      EXPECT_TRUE(r.err.ends_with(tryHelp)) << r.err;
    }
  }
}

TEST(CommandLine, BuildsFromRelativePathsOfTheConfigurationAndInspects) {
  SetupFolder folder;
  const std::string image = folder.dir / "out.hmg";
  const Result built = RunTool(folder.Build(image));
  ASSERT_EQ(built.status, 0) << built.err;
  // Standard output stays empty; even the success message goes to standard error.
  EXPECT_EQ(built.out, "");
  const auto bytes = testing_support::ReadBytes(image);
  EXPECT_EQ(built.err,
            "halvon-siren: Wrote " + std::to_string(bytes.size()) + " bytes to " + image + "\n");
  // 0.5 s at 16000 -> 11005 samples at 22010, trimmed to 11004, packed to 16506 bytes, shared;
  // plus the empty slots' silence block.
  EXPECT_EQ(bytes.size(), 8448u + 16506 + 3);

  const Result shown = RunTool({"inspect", image, "--extract", folder.dir / "x"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  // 11004 samples make 11003 the last index, and the first block starts right after the 8448 bytes
  // that precede the audio.
  EXPECT_NE(shown.out.find("Message 1 (slot 6): last sample index 11003, start offset 8448"),
            std::string::npos)
      << shown.out;
  EXPECT_NE(shown.out.find("tone 49, beacon 0x30 (None), repeat word 0x80"), std::string::npos);
  EXPECT_NE(shown.out.find("Firmware window: erased"), std::string::npos);
  // Messages 1 and 2 share their samples, so one file holds them.
  EXPECT_TRUE(fs::exists(folder.dir / "x/message1.wav"));
  EXPECT_FALSE(fs::exists(folder.dir / "x/message2.wav"));
  // Message 3 is the first empty slot, so the silence block that the empty slots share is
  // extracted under its name.
  EXPECT_TRUE(fs::exists(folder.dir / "x/message3.wav"));
  // The 11004 samples take two bytes each once unpacked, 22008, which makes a file of 22054 bytes.
  EXPECT_EQ(fs::file_size(folder.dir / "x/message1.wav"), 44u + 2 + 11004 * 2);
}

TEST(CommandLine, RefusalsExitThreeAndWriteNoImage) {
  using Change = void (*)(SetupFolder&, std::vector<std::string>&);
  struct Case {
    const char* name;
    Change change;  // changes the set-up (saved again afterwards) or the arguments
    // Only a part of standard error has to match, so other lines may stand around it.
    std::string message;
  } cases[] = {
      {"TypedTone", [](SetupFolder& f, std::vector<std::string>&) { f.setup.m_nTone[3] = -1; },
       "halvon-siren: Caution: Choose a Siren Tone, Beacon and Siren Vol from the lists for "
       "Message 5.\n  Siren has NOT been programmed.\n"},
      {"MissingWav",
       [](SetupFolder& f, std::vector<std::string>&) { f.setup.m_strWavPath[2] = "gone.wav"; },
       "halvon-siren: Siren has NOT been programmed.\n"},
      {"TooBigForChip",
       [](SetupFolder& f, std::vector<std::string>& args) {
         // Five seconds of different audio in every slot overflow a 256 KiB chip.
         const auto tone = testing_support::Sine(300, 8000, 22010, 22010 * 5);
         // At 22010 samples a second, five seconds are 110050 samples. Packed at three bytes for
         // two samples they take 165075 bytes, so two such blocks already pass the chip's 262144.
         for (int s = 0; s < 7; ++s) {
           const std::string name = "long" + std::to_string(s) + ".wav";
           testing_support::WriteBytes(f.dir / name, testing_support::Wave16(tone, 1, 22010));
           f.setup.m_strWavPath[s] = name;
         }
         // Unlike the 0x16 of the usage test, this signature is accepted, so the run gets as far
         // as the size check and ends with 3, not 2.
         args.insert(args.end(), {"--signature", "0x11"});
       },
       "halvon-siren: Chosen files too big for flash chip\n"},
      {"MissingConfiguration",
       [](SetupFolder&, std::vector<std::string>& args) { args[1] = args[1] + ".absent"; },
       "halvon-siren: Error trying to open config.\n"},
  };
  for (const auto& c : cases) {
    SetupFolder folder;
    const std::string image = folder.dir / "out.hmg";
    std::vector<std::string> args = folder.Build(image);
    c.change(folder, args);
    // Build has already saved the unchanged set-up, so this second Save is what brings the change
    // to the tool. In MissingConfiguration it writes alarm.hfg again, while the arguments name
    // alarm.hfg.absent, which stays missing.
    folder.Save();
    const Result r = RunTool(args);
    EXPECT_EQ(r.status, 3) << c.name;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << "\n" << r.err;
    // The status alone would not show an image written before the refusal.
    EXPECT_FALSE(fs::exists(image)) << c.name;
  }
}

TEST(CommandLine, InspectRefusesWhatIsNoImage) {
  testing_support::TempDir dir;
  // The file exists and can be read, so its 100 bytes are refused for their number; the missing
  // file below gets the message for opening instead.
  testing_support::WriteBytes(dir / "short.hmg", std::vector<uint8_t>(100, 0xFF));
  const Result shortImage = RunTool({"inspect", dir / "short.hmg"});
  EXPECT_EQ(shortImage.status, 3);
  EXPECT_NE(shortImage.err.find("fewer than the 8448"), std::string::npos) << shortImage.err;
  const Result missing = RunTool({"inspect", dir / "none.hmg"});
  EXPECT_EQ(missing.status, 3);
  EXPECT_NE(missing.err.find("Error trying to open data."), std::string::npos);
}

}  // namespace
