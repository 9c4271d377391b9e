// What the flash commands print at each loudness, and "-" as standard input and output.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/flow_jobs.h"
#include "support/temp_dir.h"
#include "support/wav_builder.h"
#include "tool_process.h"
#include "tool_runner.h"

namespace {

using testing_support::Bytes;
using testing_support::RunTool;

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; ++at) ++count;
  return count;
}

// -q: nothing but problems; 0: progress and the result; -v: the reports too, as blocks;
// -vv: also a status register read per page.
TEST(Loudness, EachLevelAddsItsOwnMessages) {
  testing_support::TempDir dir;
  testing_support::WriteBytes(dir / "in.hmg", testing_support::WithErasedTable(Bytes(10000, 0x5A)));
  struct Case {
    const char* flag;
    bool progress, reports, details;
  } cases[] = {
      {"-q", false, false, false},
      {"--cable-only", true, false, false},
      {"-v", true, true, false},
      {"-vv", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    std::vector<std::string> arguments{"write", dir / "in.hmg", "--cable",
                                       "sim:" + (dir / "s.bin")};
    if (std::string(c.flag) != "--cable-only") arguments.push_back(c.flag);
    const auto run = RunTool(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.progress ? "Done.\n" : "");
    EXPECT_EQ(run.err.find("halvon-siren: Programming...") != std::string::npos, c.progress);
    EXPECT_EQ(run.err.find("halvon-siren: Electronic Signature = 0x14.") != std::string::npos,
              c.reports)
        << run.err;
    // The Writer programs the chip's first 2 MiB, 8192 pages: a status read after each.
    const size_t statusReads = Count(run.err, "halvon-siren: Flash Status Register = 0x");
    if (c.details) {
      EXPECT_GE(statusReads, 8192u);
    } else {
      EXPECT_EQ(statusReads, 0u);
    }
  }
}

// Runs the built tool through the shell, for its standard input and output.
int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StandardStreams, DashIsStandardInputForWriteAndVerifyAndOutputForRead) {
  testing_support::TempDir dir;
  Bytes image(70000);
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 31 + i / 1000);
  image = testing_support::WithErasedTable(image);
  testing_support::WriteBytes(dir / "in.hmg", image);
  const std::string tool = std::string(HALVON_SIREN_PROGRAM) + " ";
  const std::string cable = " --cable sim:" + (dir / "s.bin");
  ASSERT_EQ(Shell(tool + "write -" + cable + " -q < " + (dir / "in.hmg")), 0);
  EXPECT_EQ(Shell(tool + "verify -" + cable + " -q < " + (dir / "in.hmg")), 0);
  ASSERT_EQ(Shell(tool + "read -" + cable + " -q > " + (dir / "out.hmg")), 0);
  const Bytes read = testing_support::ReadBytes(dir / "out.hmg");
  ASSERT_EQ(read.size(), 2u << 20) << "the whole chip and nothing else";
  EXPECT_TRUE(std::equal(image.begin(), image.end(), read.begin()));

  // A changed byte read from standard input is a difference.
  image[4242] ^= 1;
  testing_support::WriteBytes(dir / "changed.hmg", image);
  EXPECT_EQ(Shell(tool + "verify -" + cable + " -q < " + (dir / "changed.hmg") + " 2>" +
                  (dir / "err.txt")),
            4);
  // Nothing on standard input is an empty image, refused.
  EXPECT_EQ(Shell(tool + "write -" + cable + " -q < /dev/null 2>/dev/null"), 3);
  // A full disk under standard output fails the read.
  EXPECT_EQ(Shell(tool + "read -" + cable + " -q > /dev/full 2>" + (dir / "err.txt")), 1);
  const Bytes err = testing_support::ReadBytes(dir / "err.txt");
  EXPECT_NE(std::string(err.begin(), err.end()).find("The copy could not be written."),
            std::string::npos);
}

// A signal while the tool still waits for its image on standard input ends it at once by that
// signal (a shell sees 130, 143 or 129), and nothing reaches the siren.
TEST(StandardStreams, ASignalWhileWaitingForStandardInputEndsTheRunAtOnce) {
  testing_support::TempDir dir;
  const std::string siren = dir / "s.bin";
  const Bytes before(2u << 20, 0x5A);
  testing_support::WriteBytes(siren, before);
  for (const char* command : {"write", "verify"}) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(command) + " - and signal " + std::to_string(signal));
      testing_support::ToolProcess tool({command, "-", "--cable", "sim:" + siren}, {},
                                        {.pipedInput = true});
      ASSERT_TRUE(tool.WriteInput(Bytes(1000, 0x3C))) << "a writer that has not finished";
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      tool.Signal(signal);
      const auto status = tool.WaitWithin(std::chrono::seconds(20));
      ASSERT_TRUE(status) << "still waiting for the end of standard input";
      ASSERT_TRUE(WIFSIGNALED(*status)) << tool.output();
      EXPECT_EQ(WTERMSIG(*status), signal);
      EXPECT_EQ(testing_support::ReadBytes(siren), before);
    }
  }
}

// The copy that read - holds until every page is in has no name: a run killed half way leaves
// nothing in the temporary folder.
TEST(StandardStreams, AKilledReadToStandardOutputLeavesNothingBehind) {
  testing_support::TempDir dir;
  const std::string siren = dir / "s.bin";
  testing_support::WriteBytes(siren, Bytes(2u << 20, 0x5A));
  std::filesystem::create_directory(dir / "tmp");
  testing_support::ToolProcess tool({"read", "-", "--cable", "sim:" + siren},
                                    {"TMPDIR=" + (dir / "tmp"), "HALVON_SIM_TIMING=real"});
  ASSERT_TRUE(tool.WaitForText("Reading...")) << tool.output();
  tool.Signal(SIGKILL);
  tool.Wait();
  EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp"));
}

// identify, verify and read look at a siren: a simulated one that is not there is an error
// naming its file, never a new erased chip.
TEST(StandardStreams, CommandsThatOnlyLookNeverMakeASimulatedSiren) {
  testing_support::TempDir dir;
  testing_support::WriteBytes(dir / "in.hmg", Bytes(3000, 0x5A));
  const std::string missing = dir / "missing.bin";
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"identify"}, {"verify", dir / "in.hmg"}, {"read", dir / "out.hmg"}}) {
    SCOPED_TRACE(arguments.front());
    std::vector<std::string> command = arguments;
    command.insert(command.end(), {"--cable", "sim:" + missing});
    const auto run = RunTool(command);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(missing + ": No such file or directory"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.hmg"));
  }
}

}  // namespace
