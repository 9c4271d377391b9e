// --only-changes on simulated sirens: the siren is read first, only what differs is erased and
// written, a line says what was done, the --log line records it, and the siren ends as a full
// write leaves it.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "simulated_siren.h"
#include "support/flow_jobs.h"
#include "support/scoped_variable.h"
#include "tool_runner.h"

namespace {

using testing_support::Bytes;
using testing_support::RunTool;
using testing_support::ScopedVariable;
using Siren = testing_support::SimulatedSiren;
using Texts = std::vector<std::string>;

constexpr uint32_t kSector = 0x10000;
constexpr uint32_t kChip = 2u << 20;  // the chip a missing simulated siren is made as

constexpr const char* kHoldsImage =
    "halvon-siren: The siren already holds this image; nothing was written.\n";
constexpr const char* kHoldsFirmware =
    "halvon-siren: The siren already holds this firmware; nothing was written.\n";
// Every command that changes the flash fails (page program, sector erase, bulk erase): a run
// that still ends 0 sent none of them.
constexpr const char* kNoWriteGoesThrough = "02@1,d8@1,c7@1";

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The stages a run showed, in order, from its progress lines on a pipe ("halvon-siren:
// Reading..." as each starts); `source` is a siren's cable when several are written.
Texts Stages(const std::string& err, const std::string& source = {}) {
  const std::string prefix = "halvon-siren: " + (source.empty() ? "" : source + ": ");
  Texts stages;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() > prefix.size() + 3 && line.compare(0, prefix.size(), prefix) == 0 &&
        line.compare(line.size() - 3, 3, "...") == 0) {
      stages.push_back(line.substr(prefix.size()));
    }
  }
  return stages;
}

// The Writer's range of the 2 MiB chip after writing `file`: the file, padded with erased bytes.
Bytes WrittenFrom(const Bytes& file) {
  Bytes flash(kChip, 0xFF);
  std::copy(file.begin(), file.end(), flash.begin());
  return flash;
}

// The only line of a --log file.
nlohmann::json LogLine(const std::string& path) {
  std::ifstream log(path);
  std::string line, more;
  std::getline(log, line);
  EXPECT_FALSE(std::getline(log, more)) << "one line only";
  return nlohmann::json::parse(line, nullptr, false);
}

// write --only-changes on a blank siren programs without an erase; the same file again reads
// the siren, writes nothing and says so, and the siren holds the file throughout.
TEST(OnlyChanges, TheSameImageTwiceWritesNothingTheSecondTime) {
  Siren siren;
  const Bytes& file = testing_support::WriterTestFile();
  testing_support::WriteBytes(siren.dir / "in.hmg", file);
  const Texts write = {"write", siren.dir / "in.hmg", "--only-changes", "--cable", siren.cable};

  const auto blank = RunTool(write);
  ASSERT_EQ(blank.status, 0) << blank.err;
  EXPECT_EQ(Stages(blank.err), (Texts{"Reading...", "Programming...", "Verifying..."}));
  EXPECT_TRUE(Has(blank.err,
                  "halvon-siren: 4 of 32 sectors rewritten (4 without an erase), 28 "
                  "already held the image\n"))
      << blank.err;
  EXPECT_EQ(blank.out, "Done.\n");
  EXPECT_EQ(siren.Flash(), WrittenFrom(file));

  const ScopedVariable faults("HALVON_SIM_FAULTS", kNoWriteGoesThrough);
  const auto again = RunTool(write);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(Stages(again.err), Texts{"Reading..."});
  EXPECT_TRUE(Has(again.err, kHoldsImage)) << again.err;
  EXPECT_FALSE(Has(again.err, "sectors rewritten")) << again.err;
  EXPECT_EQ(again.out, "Done.\n");
  EXPECT_EQ(siren.Flash(), WrittenFrom(file));
}

// One byte changed in the file rewrites its sector alone, says so, and logs what was done.
TEST(OnlyChanges, AChangedImageRewritesOnlyTheSectorThatChanged) {
  Siren siren;
  Bytes file = testing_support::WriterTestFile();
  testing_support::WriteBytes(siren.dir / "in.hmg", file);
  ASSERT_EQ(RunTool({"write", siren.dir / "in.hmg", "--cable", siren.cable, "-q"}).status, 0);
  file[2 * kSector + 1000] ^= 0x5A;
  testing_support::WriteBytes(siren.dir / "in.hmg", file);

  // A second sector erase, or an erase of the whole chip, would fail the run.
  const ScopedVariable faults("HALVON_SIM_FAULTS", "d8@2,c7@1");
  const auto run = RunTool({"write", siren.dir / "in.hmg", "--only-changes", "--cable", siren.cable,
                            "--log", siren.dir / "log.jsonl"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Stages(run.err), (Texts{"Reading...", "Erasing...", "Programming...", "Verifying..."}));
  EXPECT_TRUE(Has(run.err, "halvon-siren: 1 of 32 sectors rewritten, 31 already held the image\n"))
      << run.err;
  EXPECT_EQ(siren.Flash(), WrittenFrom(file));
  // The random bytes fill the sector: every one of its 256 pages is programmed.
  EXPECT_EQ(LogLine(siren.dir / "log.jsonl").at("changes"),
            (nlohmann::json{{"sectors", 32},
                            {"rewritten", 1},
                            {"erased", 1},
                            {"pages", 256},
                            {"bulk_erase", false}}));
}

// The last of --only-changes and --full counts; without either the whole range is written, and
// the log line's "changes" is null.
TEST(OnlyChanges, TheLastOfOnlyChangesAndFullCounts) {
  struct Case {
    const char* name;
    Texts flags;
    bool onlyChanges;
  } cases[] = {
      {"neither", {}, false},
      {"--full", {"--full"}, false},
      {"--only-changes --full", {"--only-changes", "--full"}, false},
      {"--full --only-changes", {"--full", "--only-changes"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Siren siren;
    const Bytes& file = testing_support::WriterTestFile();
    testing_support::WriteBytes(siren.dir / "in.hmg", file);
    ASSERT_EQ(RunTool({"write", siren.dir / "in.hmg", "--cable", siren.cable, "-q"}).status, 0);
    Texts arguments = {"write", siren.dir / "in.hmg",   "--cable", siren.cable,
                       "--log", siren.dir / "log.jsonl"};
    arguments.insert(arguments.end(), c.flags.begin(), c.flags.end());

    const auto run = RunTool(arguments);

    ASSERT_EQ(run.status, 0) << run.err;
    const Texts stages =
        c.onlyChanges ? Texts{"Reading..."} : Texts{"Erasing...", "Programming...", "Verifying..."};
    EXPECT_EQ(Stages(run.err), stages);
    EXPECT_EQ(Has(run.err, kHoldsImage), c.onlyChanges) << run.err;
    EXPECT_EQ(siren.Flash(), WrittenFrom(file));
    const nlohmann::json changes = LogLine(siren.dir / "log.jsonl").at("changes");
    if (c.onlyChanges) {
      EXPECT_EQ(changes, (nlohmann::json{{"sectors", 32},
                                         {"rewritten", 0},
                                         {"erased", 0},
                                         {"pages", 0},
                                         {"bulk_erase", false}}));
    } else {
      EXPECT_TRUE(changes.is_null()) << changes;
    }
  }
}

// program --only-changes, in both modes, on a siren that the same configuration programmed.
TEST(OnlyChanges, ProgramOnASirenThatHoldsTheImageWritesNothing) {
  for (const bool firmwareMode : {false, true}) {
    SCOPED_TRACE(firmwareMode ? "firmware mode" : "messages only");
    Siren siren;
    std::ofstream(siren.dir / "fw.hex") << ":02E01000ABCD96\n:00000001FF\n";
    const std::string config = siren.Configuration(1, firmwareMode ? "fw.hex" : "");
    const Texts program = {"program",          config,    "--work-dir",
                           siren.dir / "work", "--cable", siren.cable};
    ASSERT_EQ(RunTool(program).status, 0);
    const Bytes before = siren.Flash();

    Texts onlyChanges = program;
    onlyChanges.push_back("--only-changes");
    const ScopedVariable faults("HALVON_SIM_FAULTS", kNoWriteGoesThrough);
    const auto run = RunTool(onlyChanges);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Stages(run.err), Texts{"Reading..."});
    EXPECT_TRUE(Has(run.err, kHoldsImage)) << run.err;
    EXPECT_EQ(run.out, "Done.\n");
    EXPECT_EQ(siren.Flash(), before);
  }
}

// update-firmware --only-changes lays a new firmware as always, with no word of sectors; on a
// siren that holds it already it writes nothing and says so.
TEST(OnlyChanges, UpdateFirmwareLeavesASirenThatHoldsTheFirmware) {
  Siren siren;
  ASSERT_EQ(RunTool({"program", siren.Configuration(0), "--cable", siren.cable, "--work-dir",
                     siren.dir / "work", "-q"})
                .status,
            0);
  std::ofstream(siren.dir / "fw.hex") << ":02E01000ABCD96\n:00000001FF\n";
  const Texts update = {"update-firmware", siren.dir / "fw.hex", "--only-changes", "--cable",
                        siren.cable};
  Bytes expected = siren.Flash();
  expected[256 + 0x10] = 0xAB;
  expected[256 + 0x11] = 0xCD;

  const auto first = RunTool(update);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_FALSE(Has(first.err, "sectors rewritten")) << first.err;
  EXPECT_FALSE(Has(first.err, kHoldsFirmware)) << first.err;
  EXPECT_EQ(siren.Flash(), expected);

  const ScopedVariable faults("HALVON_SIM_FAULTS", kNoWriteGoesThrough);
  const auto again = RunTool(update);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(Has(again.err, kHoldsFirmware)) << again.err;
  EXPECT_EQ(again.out, "Done.\n");
  EXPECT_EQ(siren.Flash(), expected);
}

// Several sirens at once: each siren's line names its cable, and tells what that siren needed.
TEST(OnlyChanges, SeveralSirensEachTellWhatTheyNeeded) {
  for (const std::string command : {"write", "program"}) {
    SCOPED_TRACE(command);
    Siren siren;
    const std::string work = siren.dir / "work";
    std::string input;
    if (command == "write") {
      input = siren.dir / "in.hmg";
      testing_support::WriteBytes(input, testing_support::WriterTestFile());
    } else {
      input = siren.Configuration(1);
    }
    const auto withWorkFolder = [&](Texts arguments) {
      if (command == "program") arguments.insert(arguments.end(), {"--work-dir", work});
      return arguments;
    };
    // The first siren holds what the command writes, the second is blank.
    const std::string held = siren.dir / "held.bin", blank = siren.dir / "blank.bin";
    ASSERT_EQ(RunTool(withWorkFolder({command, input, "--cable", "sim:" + held, "-q"})).status, 0);
    const Bytes before = testing_support::ReadBytes(held);

    const auto run = RunTool(withWorkFolder(
        {command, input, "--only-changes", "--cable", "sim:" + held, "--cable", "sim:" + blank}));

    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(run.err, "halvon-siren: sim:" + held +
                                 ": The siren already holds this image; nothing was written.\n"))
        << run.err;
    EXPECT_EQ(Stages(run.err, "sim:" + held), Texts{"Reading..."});
    EXPECT_EQ(testing_support::ReadBytes(held), before);
    // Every sector of what the command writes has bytes to program, and none needs an erase.
    const Bytes written = testing_support::ReadBytes(blank);
    size_t sectors = kChip / kSector;
    if (command == "program") {
      ASSERT_EQ(
          RunTool({"build-image", input, "-o", siren.dir / "image.hmg", "--work-dir", work}).status,
          0);
      const Bytes image = testing_support::ReadBytes(siren.dir / "image.hmg");
      sectors = (image.size() + kSector - 1) / kSector;
      EXPECT_TRUE(std::equal(image.begin(), image.end(), written.begin()));
    } else {
      EXPECT_EQ(written, WrittenFrom(testing_support::WriterTestFile()));
    }
    const size_t filled = command == "program" ? sectors : 4;
    EXPECT_TRUE(Has(run.err, "halvon-siren: sim:" + blank + ": " + std::to_string(filled) + " of " +
                                 std::to_string(sectors) + " sectors rewritten (" +
                                 std::to_string(filled) + " without an erase), " +
                                 std::to_string(sectors - filled) + " already held the image\n"))
        << run.err;
  }
}

// The line is left out under -q, and a run that did not complete claims nothing was done.
TEST(OnlyChanges, QuietOrUnfinishedRunsSayNothingOfTheChanges) {
  struct Case {
    const char* name;
    Texts flags;
    const char* faults;
    bool writtenBefore;
    int status;
  } cases[] = {
      {"-q", {"-q"}, "", true, 0},
      // A worn chip keeps the lowest bit of every byte it programs erased: the read-back differs.
      {"a byte that did not take", {}, "worn@1", false, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Siren siren;
    testing_support::WriteBytes(siren.dir / "in.hmg", testing_support::WriterTestFile());
    Texts arguments = {"write", siren.dir / "in.hmg", "--only-changes", "--cable", siren.cable};
    if (c.writtenBefore) {
      ASSERT_EQ(RunTool(arguments).status, 0);
    }
    arguments.insert(arguments.end(), c.flags.begin(), c.flags.end());
    const ScopedVariable faults("HALVON_SIM_FAULTS", c.faults);

    const auto run = RunTool(arguments);

    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_FALSE(Has(run.err, "sectors rewritten")) << run.err;
    EXPECT_FALSE(Has(run.err, "already holds")) << run.err;
  }
}

}  // namespace
