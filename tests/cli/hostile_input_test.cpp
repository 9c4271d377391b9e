// halvon-siren run as a process against inputs that once hung it, exhausted it or mixed its
// runs, and outputs that a failure, a Cancel or a kill must leave whole or untouched. Each run
// has a deadline: a run that outlives it hung.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "files/configuration_file.h"
#include "support/other_users.h"
#include "support/temp_dir.h"
#include "support/wav_builder.h"
#include "tool_process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::ToolProcess;

constexpr uint32_t k2GiB = 0x7FFFF000;

// A folder of inputs for the tool: set-ups, recordings and the odd files it must refuse.
struct Inputs {
  testing_support::TempDir dir;

  std::string Wav(const std::string& name, double frequency = 600) {
    testing_support::WriteBytes(
        dir / name,
        testing_support::Wave16(testing_support::Sine(frequency, 9000, 11025, 4000), 1, 11025));
    return dir / name;
  }
  // A set-up whose Message 2 is the given recording.
  std::string Setup(const std::string& name, const std::string& recording) {
    image::SirenSetup setup;
    setup.m_strWavPath[0] = recording;
    std::string error;
    EXPECT_TRUE(files::WriteConfigurationFile(dir / name, setup, error)) << error;
    return dir / name;
  }
  std::string Fifo(const std::string& name) {
    ::mkfifo((dir / name).c_str(), 0600);
    return dir / name;
  }
  std::string Sparse(const std::string& name, const Bytes& start, uint64_t size) {
    testing_support::WriteBytes(dir / name, start);
    fs::resize_file(dir / name, size);
    return dir / name;
  }
  std::string Text(const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return dir / name;
  }
};

struct Outcome {
  int status = -1;  // the exit status; -1 when it hung or died of a signal
  std::string err;
};

Outcome RunProcess(const std::vector<std::string>& arguments,
                   const std::vector<std::string>& env = {}, rlim_t fileSizeLimit = RLIM_INFINITY) {
  ToolProcess tool(arguments, env, {.fileSizeLimit = fileSizeLimit});
  const auto status = tool.WaitWithin(std::chrono::seconds(30));
  if (!status) return {-1, "hung: " + tool.output()};
  return {WIFEXITED(*status) ? WEXITSTATUS(*status) : -1, tool.output()};
}

TEST(HostileInput, EveryInputIsAnsweredAtOnceWithItsReason) {
  Inputs in;
  const std::string work = in.dir / "work";
  const std::string image = in.dir / "image.hmg";
  const Bytes wavHeader = testing_support::RiffFile(
      {{"fmt ", testing_support::FormatBody(1, 1, 22010, 16)}, {"data", {}, k2GiB}});
  const std::string siren = "sim:" + (in.dir / "siren.bin");
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> messages;  // each must appear on standard error
    int status = 3;                     // refused before anything was written
  } cases[] = {
      {"a FIFO as the configuration",
       {"build-image", in.Fifo("fifo.hfg"), "-o", image, "--work-dir", work},
       {in.dir / "fifo.hfg: not a regular file", "Error trying to open config."}},
      {"a device as the configuration",
       {"build-image", "/dev/zero", "-o", image, "--work-dir", work},
       {"/dev/zero: not a regular file", "Error trying to open config."}},
      {"a folder as the configuration",
       {"build-image", in.dir.path().string(), "-o", image, "--work-dir", work},
       {in.dir.path().string() + ": not a regular file"}},
      {"2 GiB without a line feed as the configuration",
       {"build-image", in.Sparse("zero.hfg", {}, k2GiB), "-o", image, "--work-dir", work},
       {"zero.hfg is not a configuration file: line 1 is longer than any path."}},
      {"a NUL in a configuration's file name",
       {"build-image", in.Text("nul.hfg", std::string("a\0b.wav\r\n", 9)), "-o", image,
        "--work-dir", work},
       {"holds a NUL character or a line break inside a file name"}},
      {"a FIFO as a recording",
       {"build-image", in.Setup("fifo-wav.hfg", in.Fifo("fifo.wav")), "-o", image, "--work-dir",
        work},
       {in.dir / "fifo.wav: not a regular file", "Failed to open file specified for message 2."}},
      {"a 2 GiB recording",
       {"build-image", in.Setup("huge.hfg", in.Sparse("huge.wav", wavHeader, k2GiB)), "-o", image,
        "--work-dir", work},
       {"Chosen files too big for flash chip"}},
      {"a FIFO as the image to write",
       {"write", in.Fifo("fifo.hmg"), "--cable", siren},
       {"Error trying to open data."}},
      {"a FIFO as the image to inspect", {"inspect", in.dir / "fifo.hmg"}, {"not a regular file"}},
      {"a FIFO as the firmware",
       {"update-firmware", in.Fifo("fifo.hex"), "--cable", siren},
       {"Warning: Firmware file not found.\n  Update not possible."}},
      {"a work folder with the user's files",
       {"build-image", in.Setup("ok.hfg", in.Wav("ok.wav")), "-o", image, "--work-dir",
        in.dir.path().string()},
       {"The folder " + in.dir.path().string() +
        " holds files that are not this program's; choose an empty folder."},
       // The folder cannot be used: a failure of the file system's, not of the set-up.
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = RunProcess(c.arguments);
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    for (const auto& message : c.messages) {
      EXPECT_NE(outcome.err.find(message), std::string::npos) << message << "\n" << outcome.err;
    }
  }
  EXPECT_FALSE(fs::exists(image)) << "no image of a refused run";
  EXPECT_FALSE(fs::exists(work + "/No BCast input0.wav")) << "nothing copied of the 2 GiB file";
}

// Root reads every file: the tool runs as an ordinary user, in folders of that user's. Like a
// FIFO named as a recording, it is refused before anything is written.
TEST(HostileInput, AnUnreadableRecordingIsNamedWithTheReason) {
  Inputs in;
  const testing_support::UserIds user = testing_support::OrdinaryUser();
  const std::string wav = in.Wav("locked.wav");
  const std::string setup = in.Setup("locked.hfg", wav);
  ::chmod(wav.c_str(), 0);
  ::chmod(in.dir.path().c_str(), 0755);
  fs::create_directory(in.dir / "out");
  for (const std::string& path : {wav, setup, in.dir / "out"}) testing_support::GiveTo(path, user);
  ToolProcess tool(
      {"build-image", setup, "-o", in.dir / "out/image.hmg", "--work-dir", in.dir / "out/work"}, {},
      {.asUser = user});
  const auto status = tool.WaitWithin(std::chrono::seconds(30));
  ASSERT_TRUE(status && WIFEXITED(*status)) << tool.output();
  EXPECT_EQ(WEXITSTATUS(*status), 3) << tool.output();
  EXPECT_NE(tool.output().find(wav + ": Permission denied"), std::string::npos) << tool.output();
}

// The Reader's copy is whole or not there: a disk that fills up keeps the earlier copy, and so
// does a run killed half way, whose leftover the next run in that folder removes.
TEST(ReaderOutput, AFullDiskOrAKillLeavesTheEarlierCopy) {
  Inputs in;
  const std::string siren = in.dir / "siren.bin";
  Bytes chip(2u << 20);
  for (size_t i = 0; i < chip.size(); ++i) chip[i] = uint8_t(i * 7 + i / 251);
  testing_support::WriteBytes(siren, chip);
  const std::string copy = in.dir / "copy.hmg";
  const Bytes earlier(5000, 0x5A);
  testing_support::WriteBytes(copy, earlier);
  const std::vector<std::string> read = {"read", copy, "--cable", "sim:" + siren};

  const Outcome full = RunProcess(read, {}, 1u << 20);
  EXPECT_EQ(full.status, 1) << full.err;
  EXPECT_NE(full.err.find(copy + " could not be written."), std::string::npos) << full.err;
  EXPECT_NE(full.err.find("File too large"), std::string::npos) << full.err;
  EXPECT_EQ(testing_support::ReadBytes(copy), earlier);
  EXPECT_EQ(std::distance(fs::directory_iterator(in.dir.path()), fs::directory_iterator()), 2)
      << "no temporary file is left";

  {
    ToolProcess killed(read, {});
    ASSERT_TRUE(killed.WaitForText("Reading...")) << killed.output();
    killed.Signal(SIGKILL);
    killed.Wait();
  }
  const Bytes afterKill = testing_support::ReadBytes(copy);
  EXPECT_TRUE(afterKill == earlier || afterKill == chip) << "whole or untouched";

  const Outcome again = RunProcess(read);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(testing_support::ReadBytes(copy), chip);
  EXPECT_EQ(std::distance(fs::directory_iterator(in.dir.path()), fs::directory_iterator()), 2)
      << "the killed run's leftover is gone";
}

// Several runs at once never use each other's recordings: in the default work folder each has
// its own sub-folder, gone when the run ends, and none fails for another's clean-up; given one
// folder, a second run is told it is in use and stops.
TEST(ConcurrentRuns, NeverMixTheirRecordings) {
  Inputs in;
  constexpr int kSetups = 6;
  std::vector<std::string> setups;
  std::vector<Bytes> alone;
  for (int setup = 0; setup < kSetups; ++setup) {
    setups.push_back(in.Setup("set-up" + std::to_string(setup) + ".hfg",
                              in.Wav("voice" + std::to_string(setup) + ".wav", 300 + 150 * setup)));
    const std::string image = in.dir / ("alone" + std::to_string(setup) + ".hmg");
    const Outcome outcome = RunProcess({"build-image", setups[setup], "-o", image, "--work-dir",
                                        in.dir / ("alone-work" + std::to_string(setup))});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    alone.push_back(testing_support::ReadBytes(image));
  }
  const std::string cache = "XDG_CACHE_HOME=" + (in.dir / "cache");
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "one --work-dir" : "the default work folder");
    // Many at once where all must succeed: each start is another chance of a clash.
    const int runs = shared ? kSetups : 4 * kSetups;
    std::vector<std::unique_ptr<ToolProcess>> tools;
    for (int run = 0; run < runs; ++run) {
      std::vector<std::string> arguments = {"build-image", setups[run % kSetups], "-o",
                                            in.dir / ("image" + std::to_string(run) + ".hmg")};
      if (shared) arguments.insert(arguments.end(), {"--work-dir", in.dir / "shared-work"});
      tools.push_back(std::make_unique<ToolProcess>(arguments, std::vector<std::string>{cache}));
    }
    int built = 0;
    for (int run = 0; run < runs; ++run) {
      const auto status = tools[run]->WaitWithin();
      ASSERT_TRUE(status && WIFEXITED(*status)) << tools[run]->output();
      const std::string image = in.dir / ("image" + std::to_string(run) + ".hmg");
      if (WEXITSTATUS(*status) == 0) {
        ++built;
        EXPECT_EQ(testing_support::ReadBytes(image), alone[run % kSetups]) << "run " << run;
        fs::remove(image);
      } else {
        EXPECT_TRUE(shared) << tools[run]->output();
        EXPECT_NE(tools[run]->output().find("is in use by another run of this program."),
                  std::string::npos)
            << tools[run]->output();
      }
    }
    EXPECT_GE(built, 1);
  }
  // Each run took its own sub-folder away with it when it ended.
  for (const auto& entry : fs::directory_iterator(in.dir / "cache/Halvon/work")) {
    EXPECT_NE(entry.path().filename().string().rfind("run-", 0), 0u) << entry.path();
  }
}

}  // namespace
