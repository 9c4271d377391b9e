// program and write on several sirens at once: one preparation, every siren written and checked
// on its own, a summary, a log line per siren, and exit 0 only when every siren succeeded.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include "base/sha256.h"
#include "files/configuration_file.h"
#include "support/flow_jobs.h"
#include "support/temp_dir.h"
#include "support/wav_builder.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::RunTool;

// The flash paths are made from `dir`, so `dir` has to stay declared first. Cables() reads
// `flashes` when it is called, so a test that swaps in another path must do so before asking for
// the cables.
struct Line {
  testing_support::TempDir dir;
  // Three sirens; the second's flash file has no chip's size, so that siren cannot be used.
  std::vector<std::string> flashes = {dir / "a.bin", dir / "b.bin", dir / "c.bin"};

  // Only b.bin is made here. a.bin and c.bin do not exist until the tool opens those simulated
  // sirens, and a test may rely on that to tell whether a siren was touched.
  Line() { testing_support::WriteBytes(flashes[1], Bytes(1000, 0xFF)); }
  std::vector<std::string> Cables() const {
    std::vector<std::string> arguments;
    for (const auto& flash : flashes)
      arguments.insert(arguments.end(), {"--cable", "sim:" + flash});
    return arguments;
  }
  // The set-up names the recording without a folder, so the tool has to find alert.wav beside the
  // configuration file. The verify flag goes with the "Verifying..." message that the program test
  // looks for.
  std::string Configuration() {
    testing_support::WriteBytes(
        dir / "alert.wav",
        testing_support::Wave16(testing_support::Sine(600, 9000, 16000, 6000), 1, 16000));
    image::SirenSetup setup;
    setup.m_strWavPath[0] = "alert.wav";
    setup.m_bVerify = 1;
    std::string error;
    EXPECT_TRUE(files::WriteConfigurationFile(dir / "set-up.hfg", setup, error)) << error;
    return dir / "set-up.hfg";
  }
  // A log that does not exist gives an empty list, because the first getline on the unopened
  // stream fails.
  std::vector<std::string> LogLines() const {
    std::ifstream log(dir / "sirens.jsonl");
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
  }
};

// Compares only the start of the chip, since the flash file may be longer than the image. The size
// test must come first: std::equal walks the image's whole length and would run past the end of a
// shorter flash file.
bool Holds(const std::string& flash, const Bytes& image) {
  const Bytes chip = testing_support::ReadBytes(flash);
  return chip.size() >= image.size() && std::equal(image.begin(), image.end(), chip.begin());
}

TEST(SeveralSirens, ProgramPreparesOnceWritesEachAndTellsWhichFailed) {
  Line line;
  const std::string config = line.Configuration();
  std::vector<std::string> arguments = {
      "program", config, "--work-dir", line.dir / "work", "-v", "--log", line.dir / "sirens.jsonl"};
  const auto cables = line.Cables();
  arguments.insert(arguments.end(), cables.begin(), cables.end());
  const auto run = RunTool(arguments);
  // Two of the three sirens succeed here, and one failure is still enough for status 1.
  EXPECT_EQ(run.status, 1) << "the failed siren's status\n" << run.err;

  // The expected bytes come from building the same configuration once more with build-image. The
  // comparisons below therefore also require that program and build-image make identical images
  // from one set-up.
  ASSERT_EQ(RunTool({"build-image", config, "-o", line.dir / "image.hmg", "--work-dir",
                     line.dir / "work"})
                .status,
            0);
  const Bytes image = testing_support::ReadBytes(line.dir / "image.hmg");
  EXPECT_TRUE(Holds(line.flashes[0], image));
  EXPECT_TRUE(Holds(line.flashes[2], image));
  // The unusable flash file must keep its size and its bytes: refusing it may not resize, erase or
  // partly write it.
  EXPECT_EQ(testing_support::ReadBytes(line.flashes[1]), Bytes(1000, 0xFF));

  // The messages were prepared once: the builder's report came once, not once per siren.
  size_t reports = 0;
  // Counts the occurrences of the report. Each find starts one character after the last match,
  // because without the ++at it would return the same place forever.
  for (size_t at = 0;
       (at = run.err.find("Flash has enough space for files.", at)) != std::string::npos; ++at) {
    ++reports;
  }
  EXPECT_EQ(reports, 1u) << run.err;
  // Each siren's messages and progress name it.
  EXPECT_NE(run.err.find("halvon-siren: sim:" + line.flashes[1] +
                         ": The simulated siren cannot be used."),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("halvon-siren: sim:" + line.flashes[2] + ": Verifying..."),
            std::string::npos);

  // The failed siren has "-" where the others show their signature, and its row goes on with the
  // reason after the last figure.
  const std::regex row[] = {
      std::regex("sim:" + line.flashes[0] + " +0x14 +done +0 +[0-9.]+\n"),
      std::regex("sim:" + line.flashes[1] +
                 " +- +no siren +1 +[0-9.]+  The simulated siren "
                 "cannot be used.\n"),
      std::regex("sim:" + line.flashes[2] + " +0x14 +done +0 +[0-9.]+\n"),
  };
  for (const auto& expected : row) EXPECT_TRUE(std::regex_search(run.out, expected)) << run.out;

  // A line per siren, written as each ended: in the order they ended.
  const auto lines = line.LogLines();
  // Together with the search by cable below, the exact count means that each siren has one line
  // and nothing else was logged.
  ASSERT_EQ(lines.size(), 3u);
  const std::string sha = base::Sha256Hex(image);
  for (size_t i = 0; i < 3; ++i) {
    // Looked up by cable and not by index, because the order in which the sirens end is not fixed.
    // The closing quote and comma in the search text keep a path from matching a longer one that
    // begins the same way.
    const auto logged = std::find_if(lines.begin(), lines.end(), [&](const std::string& text) {
      return text.find("\"cable\":\"sim:" + line.flashes[i] + "\",") != std::string::npos;
    });
    // Has to be an ASSERT: the lines below dereference the iterator.
    ASSERT_NE(logged, lines.end()) << line.flashes[i];
    SCOPED_TRACE(*logged);
    const bool good = i != 1;
    EXPECT_TRUE(std::regex_search(
        *logged, std::regex("^\\{\"time\":\"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z\",.*"
                            "\"command\":\"program\",\"input\":\"" +
                            config + "\",.*\"cable_serial\":null,")));
    // The log leaves the signature of the failed siren empty, while the summary shows "-" for it.
    EXPECT_NE(logged->find(good ? "\"signature\":\"0x14\"" : "\"signature\":\"\""),
              std::string::npos);
    // Checked for the failed siren too: its line still records which image it was meant to get.
    EXPECT_NE(logged->find("\"image_bytes\":" + std::to_string(image.size()) +
                           ",\"image_sha256\":\"" + sha + "\""),
              std::string::npos);
    EXPECT_NE(logged->find(good ? "\"outcome\":\"done\",\"status\":0"
                                : "\"outcome\":\"no siren\",\"status\":1"),
              std::string::npos);
  }
}

// write to several sirens reads the file once; a second run appends to the log.
TEST(SeveralSirens, WriteGivesEveryGoodSirenTheFileAndAppendsToTheLog) {
  Line line;
  line.flashes[1] = line.dir / "d.bin";  // all three usable this time
  Bytes image(300000);
  // i * 13 alone repeats every 256 bytes, so a block written to the wrong place could go
  // unnoticed. Adding i / 777 shifts the pattern along the file: byte 0 is 0, but byte 1024 is 1
  // (13312 is a multiple of 256, plus 1).
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 13 + i / 777);
  image = testing_support::WithErasedTable(image);
  testing_support::WriteBytes(line.dir / "in.hmg", image);
  std::vector<std::string> arguments = {"write", line.dir / "in.hmg", "--log",
                                        line.dir / "sirens.jsonl", "-q"};
  const auto cables = line.Cables();
  arguments.insert(arguments.end(), cables.begin(), cables.end());
  // Three lines after the first run and six after the second; a log that was truncated on opening
  // would stay at three.
  for (int run = 1; run <= 2; ++run) {
    const auto result = RunTool(arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out + result.err, "") << "-q prints nothing when all went well";
    EXPECT_EQ(line.LogLines().size(), size_t(3 * run));
  }
  for (const auto& flash : line.flashes) EXPECT_TRUE(Holds(flash, image)) << flash;
  for (const auto& logged : line.LogLines()) {
    EXPECT_NE(logged.find("\"image_sha256\":\"" + base::Sha256Hex(image) + "\""),
              std::string::npos);
  }
}

TEST(SeveralSirens, CablesThatCannotGoTogetherAreUsageErrors) {
  Line line;
  const std::string same = "sim:" + line.flashes[0];
  // The same file as a.bin, spelled differently, so comparing the cable names as plain text would
  // not find the duplicate.
  const std::string alias = "sim:" + (line.dir / "./a.bin");
  testing_support::WriteBytes(line.dir / "in.hmg", Bytes(100, 1));
  const auto twice = RunTool({"write", line.dir / "in.hmg", "--cable", same, "--cable", alias});
  EXPECT_EQ(twice.status, 2);
  EXPECT_NE(twice.err.find("is named twice"), std::string::npos) << twice.err;
  const auto all = RunTool({"verify", line.dir / "in.hmg", "--cable", "ftdi:all"});
  EXPECT_EQ(all.status, 2);
  EXPECT_NE(all.err.find("only program and write take several cables"), std::string::npos);
}

// A log that cannot take the record fails the run before any siren of the gang is touched: the
// record is what the log is for.
TEST(SeveralSirens, ALogThatCannotBeOpenedFailsTheRunFirst) {
  Line line;
  line.flashes[1] = line.dir / "d.bin";
  testing_support::WriteBytes(line.dir / "in.hmg",
                              testing_support::WithErasedTable(Bytes(10000, 1)));
  // A folder in the log's place cannot be opened for writing even by root, whereas a file without
  // write permission would not stop root.
  fs::create_directory(line.dir / "folder.jsonl");
  std::vector<std::string> arguments = {"write", line.dir / "in.hmg", "--log",
                                        line.dir / "folder.jsonl"};
  const auto cables = line.Cables();
  arguments.insert(arguments.end(), cables.begin(), cables.end());
  const auto result = RunTool(arguments);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("halvon-siren: The log could not be opened."), std::string::npos)
      << result.err;
  EXPECT_EQ(result.out, "") << "no siren, no summary";
  // None of these three files existed before the run, so one that exists now would mean its siren
  // had been opened.
  for (const auto& flash : line.flashes) EXPECT_FALSE(fs::exists(flash)) << flash;
}

}  // namespace
