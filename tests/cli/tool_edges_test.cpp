// The edges of halvon-siren's command line: empty names, a standard output that takes nothing,
// "-o -", -q, and a configuration with nothing to build.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "files/configuration_file.h"
#include "support/temp_dir.h"
#include "support/wav_builder.h"
#include "tool_runner.h"

namespace {

using testing_support::Bytes;
using testing_support::RunTool;

constexpr const char* kTryHelp = "Try 'halvon-siren --help'.\n";

// An empty name would quietly mean "none": every command refuses it as a usage error that names
// what was empty, in one line and the way to the help.
TEST(ToolEdges, AnEmptyArgumentOrOptionValueIsAUsageError) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{"build-image", "", "-o", "x.hmg"}, "the CONFIG.hfg argument is empty"},
      {{"inspect", ""}, "the IMAGE.hmg argument is empty"},
      {{"program", ""}, "the CONFIG.hfg argument is empty"},
      {{"read", ""}, "the OUT.hmg argument is empty"},
      {{"write", ""}, "the IN.hmg argument is empty"},
      {{"write", "--", ""}, "the IN.hmg argument is empty"},
      {{"update-firmware", ""}, "the FIRMWARE.hex argument is empty"},
      {{"verify", ""}, "the IMAGE.hmg argument is empty"},
      {{"build-image", "a.hfg", "-o", ""}, "option -o needs a value, not an empty one"},
      {{"build-image", "a.hfg", "--output="}, "option --output needs a value, not an empty one"},
      {{"build-image", "a.hfg", "-o", "x", "--signature", ""},
       "option --signature needs a value, not an empty one"},
      {{"build-image", "a.hfg", "-o", "x", "--work-dir", ""},
       "option --work-dir needs a value, not an empty one"},
      {{"inspect", "a.hmg", "--extract", ""}, "option --extract needs a value, not an empty one"},
      {{"program", "a.hfg", "--log", ""}, "option --log needs a value, not an empty one"},
      {{"program", "a.hfg", "--work-dir="}, "option --work-dir needs a value, not an empty one"},
      {{"write", "a.hmg", "--log="}, "option --log needs a value, not an empty one"},
      {{"update-firmware", "f.hex", "--config", ""},
       "option --config needs a value, not an empty one"},
      {{"identify", "--cable", ""}, "option --cable needs a value, not an empty one"},
      {{"identify", "--cable", "sim:s.bin?faults=nonsense"},
       "cable 'sim:s.bin?faults=nonsense': unknown fault 'nonsense'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const auto run = RunTool(c.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    const std::string lead = "halvon-siren: " + c.error;
    EXPECT_EQ(run.err.substr(0, lead.size()), lead) << run.err;
    EXPECT_EQ(run.err.find('\n') + 1 + std::string(kTryHelp).size(), run.err.size()) << run.err;
    EXPECT_TRUE(run.err.ends_with(kTryHelp)) << run.err;
  }
}

// A folder with a configuration of one recording, or of none.
struct SetupFolder {
  testing_support::TempDir dir;
  std::string Configuration(bool recording) {
    image::SirenSetup setup;
    if (recording) {
      testing_support::WriteBytes(
          dir / "alert.wav",
          testing_support::Wave16(testing_support::Sine(500, 8000, 16000, 4000), 1, 16000));
      setup.m_strWavPath[0] = "alert.wav";
    }
    std::string error;
    EXPECT_TRUE(files::WriteConfigurationFile(dir / "set-up.hfg", setup, error)) << error;
    return dir / "set-up.hfg";
  }
};

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A result that cannot reach standard output is no success: status 1, said on standard error.
TEST(ToolEdges, AStandardOutputThatTakesNothingFailsTheCommand) {
  SetupFolder folder;
  const std::string config = folder.Configuration(true);
  const std::string image = folder.dir / "image.hmg";
  // A work folder of its own: this test process holds the one its own run used.
  const std::string work = " --work-dir " + (folder.dir / "shell-work");
  ASSERT_EQ(RunTool({"build-image", config, "-o", image, "--work-dir", folder.dir / "work"}).status,
            0);
  const std::string tool = std::string(HALVON_SIREN_PROGRAM) + " ";
  const std::string cable = " --cable sim:" + (folder.dir / "siren.bin");
  ASSERT_EQ(Shell(tool + "write -q " + image + cable), 0);
  const std::string errFile = folder.dir / "err.txt";
  const std::string commands[] = {
      "inspect --json " + image,
      "inspect " + image,
      "identify" + cable,
      "read -" + cable,
      "build-image " + config + " -o -" + work,
      "--help",
  };
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    EXPECT_EQ(Shell(tool + command + " > /dev/full 2> " + errFile), 1);
    const Bytes said = testing_support::ReadBytes(errFile);
    const std::string err(said.begin(), said.end());
    EXPECT_TRUE(err.find("halvon-siren: The results could not be written to standard output.") !=
                    std::string::npos ||
                err.find("halvon-siren: The copy could not be written.") != std::string::npos)
        << err;
  }
}

// build-image -o - is the image on standard output; "Wrote N bytes" is a message, on standard
// error, and -q leaves it out.
TEST(ToolEdges, BuildImageWritesToStandardOutputAndTellsOnlyWhenNotQuiet) {
  SetupFolder folder;
  const std::string config = folder.Configuration(true);
  const std::string image = folder.dir / "image.hmg";
  const std::string work = folder.dir / "work";
  ASSERT_EQ(RunTool({"build-image", config, "-o", image, "--work-dir", work, "-q"}).status, 0);
  const Bytes bytes = testing_support::ReadBytes(image);
  const std::string wrote =
      "halvon-siren: Wrote " + std::to_string(bytes.size()) + " bytes to standard output\n";
  struct Case {
    const char* loudness;
    std::string err;
  } cases[] = {{"-q", ""}, {"-v", wrote}, {nullptr, wrote}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loudness != nullptr ? c.loudness : "(normal)");
    std::vector<std::string> arguments{"build-image", config, "-o", "-", "--work-dir", work};
    if (c.loudness != nullptr) arguments.push_back(c.loudness);
    const auto run = RunTool(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, std::string(bytes.begin(), bytes.end()));
    EXPECT_TRUE(c.err.empty() ? run.err.empty() : run.err.ends_with(c.err)) << run.err;
    EXPECT_FALSE(std::filesystem::exists(folder.dir / "-")) << "no file named '-'";
  }
}

// A configuration that names no recording and no firmware would make an image of silence:
// refused before anything is built or a siren touched.
TEST(ToolEdges, AConfigurationWithNothingToBuildIsRefused) {
  SetupFolder folder;
  const std::string config = folder.Configuration(false);
  const std::string flash = folder.dir / "siren.bin";
  const Bytes before(256u << 10, 0x5A);
  const std::string image = folder.dir / "image.hmg";
  const std::vector<std::string> work{"--work-dir", folder.dir / "work"};
  const std::vector<std::vector<std::string>> commands = {
      {"build-image", config, "-o", image},
      {"program", config, "--cable", "sim:" + flash},
      {"program", config, "--cable", "sim:" + flash, "--cable", "sim:" + (folder.dir / "b.bin")},
  };
  for (std::vector<std::string> command : commands) {
    SCOPED_TRACE(::testing::PrintToString(command));
    testing_support::WriteBytes(flash, before);
    command.insert(command.end(), work.begin(), work.end());
    const auto run = RunTool(command);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "halvon-siren: The configuration " + config + " names no recording.\n");
    EXPECT_FALSE(std::filesystem::exists(image));
    EXPECT_EQ(testing_support::ReadBytes(flash), before);
  }
}

}  // namespace
