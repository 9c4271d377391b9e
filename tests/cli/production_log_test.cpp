// The --log file as a production record: opened before any siren is touched, one whole line per
// siren as it ends (cancelled ones too), never a torn line, and the fields a production line
// reads back.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "base/sha256.h"
#include "support/flow_jobs.h"
#include "support/other_users.h"
#include "support/scoped_variable.h"
#include "support/temp_dir.h"
#include "support/wav_builder.h"
#include "tool_process.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::ToolProcess;

struct Bench {
  testing_support::TempDir dir;
  std::string image = dir / "in.hmg";
  std::string log = dir / "sirens.jsonl";
  Bytes bytes = Bytes(70000);

  Bench() {
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 31 + i / 509);
    // A siren image's message table, erased as on a blank siren: written without a question.
    bytes = testing_support::WithErasedTable(bytes);
    testing_support::WriteBytes(image, bytes);
  }
  std::vector<nlohmann::json> Lines() const {
    std::ifstream file(log);
    std::vector<nlohmann::json> lines;
    for (std::string line; std::getline(file, line);) {
      lines.push_back(nlohmann::json::parse(line, nullptr, false));
    }
    return lines;
  }
};

// An exit status as a shell reports it: 128 + the signal that ended the process.
int ShellStatus(int waitStatus) {
  return WIFSIGNALED(waitStatus) ? 128 + WTERMSIG(waitStatus) : WEXITSTATUS(waitStatus);
}

// A log that cannot be opened stops the run before a cable is opened: the simulated siren's
// file, which the first opening of its cable makes, is never made. Root writes every file, so
// the unwritable log is tried as an ordinary user.
TEST(ProductionLog, ALogThatCannotBeOpenedStopsTheRunBeforeAnySirenIsTouched) {
  struct Case {
    const char* name;
    void (*arrange)(const Bench&);
    bool asOrdinaryUser;
    const char* reason;
  } cases[] = {
      {"a folder", [](const Bench& b) { fs::create_directory(b.log); }, false, ": Is a directory"},
      {"a file the user may not write",
       [](const Bench& b) {
         testing_support::WriteBytes(b.log, {});
         ::chmod(b.log.c_str(), 0644);
         ::chmod(b.dir.path().c_str(), 0777);
         ::chmod(b.image.c_str(), 0644);
       },
       true, ": Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench;
    c.arrange(bench);
    const std::string siren = bench.dir / "siren.bin";
    testing_support::Launch launch;
    if (c.asOrdinaryUser) launch.asUser = testing_support::OrdinaryUser();
    ToolProcess tool({"write", bench.image, "--cable", "sim:" + siren, "--log", bench.log}, {},
                     launch);
    const auto status = tool.WaitWithin(std::chrono::seconds(30));
    ASSERT_TRUE(status && WIFEXITED(*status)) << tool.output();
    EXPECT_EQ(WEXITSTATUS(*status), 1) << tool.output();
    EXPECT_NE(
        tool.output().find("halvon-siren: The log could not be opened.\n  " + bench.log + c.reason),
        std::string::npos)
        << tool.output();
    EXPECT_FALSE(fs::exists(siren)) << "no cable was opened";
  }
}

// A disk that fills up takes no part of a line: the log holds the whole lines it had, the run
// fails, and the next run's line follows a whole one.
TEST(ProductionLog, AFullDiskLeavesOnlyWholeLines) {
  Bench bench;
  // A 256 KiB siren, so that its file stays below the size limit that the log reaches.
  const std::string siren = bench.dir / "siren.bin";
  testing_support::WriteBytes(siren, Bytes(256u << 10, 0xFF));
  const std::string earlier = "{\"outcome\":\"done\"}\n";
  std::string lines;
  while (lines.size() < 299800) lines += earlier;
  std::ofstream(bench.log) << lines;

  ToolProcess tool({"write", bench.image, "--cable", "sim:" + siren, "--log", bench.log}, {},
                   {.fileSizeLimit = 300000});
  const int status = tool.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << tool.output();
  EXPECT_EQ(WEXITSTATUS(status), 1) << tool.output();
  EXPECT_NE(tool.output().find("halvon-siren: The log could not be written.\n  " + bench.log +
                               ": File too large"),
            std::string::npos)
      << tool.output();
  EXPECT_EQ(tool.output().find("Done."), std::string::npos) << tool.output();
  std::ifstream log(bench.log);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(log), {}), lines);
}

// A signal mid-run cancels every siren of the gang, and each writes its "cancelled" line before
// the process ends by that signal. The chips stay busy in their first erase, at a real chip's
// pace, so no siren can be done before the signal comes.
TEST(ProductionLog, ASignalWritesTheLinesOfTheCancelledSirens) {
  for (const int signal : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(signal);
    Bench bench;
    std::vector<std::string> arguments = {"write", bench.image, "--log", bench.log};
    std::vector<std::string> sirens;
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
      sirens.push_back(bench.dir / name);
      arguments.insert(arguments.end(), {"--cable", "sim:" + sirens.back()});
    }
    ToolProcess tool(arguments, {"HALVON_SIM_FAULTS=stuck@1", "HALVON_SIM_TIMING=real"});
    ASSERT_TRUE(tool.started());
    for (const std::string& siren : sirens) {
      ASSERT_TRUE(tool.WaitForText("sim:" + siren + ": Erasing...")) << tool.output();
    }
    tool.Signal(signal);
    EXPECT_EQ(ShellStatus(tool.Wait()), 128 + signal) << tool.output();
    const auto lines = bench.Lines();
    ASSERT_EQ(lines.size(), sirens.size()) << tool.output();
    for (const auto& line : lines) {
      EXPECT_EQ(line.value("outcome", ""), "cancelled") << line;
      EXPECT_EQ(line.value("status", 0), 128 + signal) << line;
      EXPECT_EQ(line.value("verified", true), false) << line;
    }
  }
}

using testing_support::ScopedVariable;

// Each line tells what went into which siren and how it ended: verified only when read back
// and found the same, and the problem that says what went wrong, not the close that followed.
TEST(ProductionLog, EachLineRecordsTheRun) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    const char* faults;  // HALVON_SIM_FAULTS
    bool verified;
    const char* outcome;
    int status;
    const char* problem;
    nlohmann::json label;
  } cases[] = {
      {"verified", {}, "", true, "done", 0, "", nullptr},
      {"not verified", {"--no-verify"}, "", false, "done", 0, "", nullptr},
      // A worn chip keeps the lowest bit of each byte erased.
      {"a byte that did not take",
       {},
       "worn@1",
       false,
       "different",
       4,
       "Error verifying! Check connections and try again. Location 70.",
       nullptr},
      {"a cable pulled while writing",
       {},
       "gone@200",
       false,
       "failed",
       1,
       "The connection to the siren failed while writing. Siren has NOT been written "
       "completely.",
       nullptr},
      {"a labelled unit",
       {"--label", "Line 3 / unit 0042"},
       "",
       true,
       "done",
       0,
       "",
       "Line 3 / unit 0042"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench;
    const std::string siren = bench.dir / "siren.bin";
    std::vector<std::string> arguments = {"write", bench.image, "--cable", "sim:" + siren,
                                          "--log", bench.log,   "-q"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ScopedVariable faults("HALVON_SIM_FAULTS", c.faults);
    const auto run = testing_support::RunTool(arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    const auto lines = bench.Lines();
    ASSERT_EQ(lines.size(), 1u);
    const nlohmann::json& line = lines[0];
    const std::string sha = base::Sha256Hex(bench.bytes);
    EXPECT_FALSE(line.value("tool_version", "").empty()) << line;
    EXPECT_FALSE(line.value("host", "").empty()) << line;
    EXPECT_FALSE(line.value("user", "").empty()) << line;
    EXPECT_EQ(line.value("command", ""), "write");
    EXPECT_EQ(line.value("input", ""), bench.image);
    EXPECT_EQ(line.value("input_sha256", ""), sha);
    EXPECT_EQ(line.value("cable", ""), "sim:" + siren);
    EXPECT_TRUE(line.at("cable_serial").is_null()) << "a simulated siren has no cable serial";
    EXPECT_EQ(line.value("signature", ""), "0x14");
    EXPECT_EQ(line.value("chip", ""), "M25P16");
    EXPECT_EQ(line.value("image_bytes", 0), bench.bytes.size());
    EXPECT_EQ(line.value("image_sha256", ""), sha);
    EXPECT_EQ(line.value("verified", !c.verified), c.verified);
    EXPECT_TRUE(line.at("changes").is_null()) << "a full write";
    EXPECT_EQ(line.value("outcome", ""), c.outcome);
    EXPECT_EQ(line.value("status", -1), c.status);
    EXPECT_EQ(line.value("problem", "(none)"), c.problem);
    EXPECT_EQ(line.at("label"), c.label);
  }
}

}  // namespace
