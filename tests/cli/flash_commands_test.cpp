/*
 * Runs whole halvon-siren command lines through RunTool against simulated sirens, whose flash is a
 * file named by a "sim:" cable, and judges them by three things: the exit status, the text on
 * standard error and the bytes left in the flash. A Siren supplies a folder, a configuration file
 * and a cable, and a new one is made wherever an earlier run's flash could hide a wrong result.
 * Tests that need several sirens write the flash files themselves and pass one --cable per file.
 * Where commands build on one another, as read, verify and write do, their order matters, because
 * a later one uses the file or flash an earlier one left.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "simulated_siren.h"
#include "support/flow_jobs.h"
#include "support/temp_dir.h"
#include "support/wav_builder.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;

using Result = testing_support::ToolResult;
using testing_support::RunTool;

using Siren = testing_support::SimulatedSiren;

TEST(FlashCommands, ProgramWritesExactlyWhatBuildImageBuilds) {
  Siren siren;
  const std::string config = siren.Configuration(1);
  // No --verify is given here, so the "Verifying..." expected below can only come from the
  // configuration, made with Verify on.
  const Result programmed =
      RunTool({"program", config, "--cable", siren.cable, "--work-dir", siren.dir / "work"});
  ASSERT_EQ(programmed.status, 0) << programmed.err;
  EXPECT_NE(programmed.err.find("Verifying..."), std::string::npos) << "Verify from the file";
  // The temporary files went once the flash was written.
  EXPECT_FALSE(fs::exists(siren.dir / "work/output0.wav"));
  // Only the files go and the folder itself stays; build-image uses the same one next.
  EXPECT_TRUE(fs::exists(siren.dir / "work"));
  const Result built = RunTool(
      {"build-image", config, "-o", siren.dir / "image.hmg", "--work-dir", siren.dir / "work"});
  ASSERT_EQ(built.status, 0) << built.err;
  const auto image = testing_support::ReadBytes(siren.dir / "image.hmg");
  const auto flash = siren.Flash();
  // An ASSERT, because the comparisons below walk the flash by the image's length and would run
  // past the end of a flash shorter than the image.
  ASSERT_EQ(flash.size(), 2u << 20);
  // This form of std::equal compares only as many bytes as the image has, so the rest of the chip
  // needs the check of its own that follows.
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
  // The sectors the image touched were erased; the rest of the chip was never touched.
  EXPECT_TRUE(
      std::all_of(flash.begin() + image.size(), flash.end(), [](uint8_t b) { return b == 0xFF; }));
}

TEST(FlashCommands, ReadThenWriteBackWithVerify) {
  Siren siren;
  ASSERT_EQ(RunTool({"program", siren.Configuration(0), "--cable", siren.cable, "--work-dir",
                     siren.dir / "work"})
                .status,
            0);
  const Result read = RunTool({"read", siren.dir / "copy.hmg", "--cable", siren.cable});
  ASSERT_EQ(read.status, 0) << read.err;
  // The copy has to be the whole chip, erased end included, or the comparison of the two sirens at
  // the end would prove less.
  EXPECT_EQ(testing_support::ReadBytes(siren.dir / "copy.hmg"), siren.Flash());

  // A second siren, so that the match at the end comes from the written copy and not from what
  // program left on the first.
  Siren other;
  const Result written =
      RunTool({"write", siren.dir / "copy.hmg", "--verify", "--cable", other.cable});
  ASSERT_EQ(written.status, 0) << written.err;
  EXPECT_EQ(other.Flash(), siren.Flash());
}

// write reads the siren back unless told not to; program does as its configuration says
// unless told otherwise.
TEST(FlashCommands, WriteVerifiesByDefaultAndProgramFollowsItsFile) {
  struct Case {
    const char* name;
    bool program;
    // What Verify is set to in the configuration file. It has no effect on the write rows, whose
    // command line never names that file.
    int configured;
    std::vector<std::string> flags;
    bool verifies;
  } cases[] = {
      {"write", false, 0, {}, true},
      {"write --no-verify", false, 0, {"--no-verify"}, false},
      {"program, Verify on in the file", true, 1, {}, true},
      {"program --no-verify, Verify on in the file", true, 1, {"--no-verify"}, false},
      {"program, Verify off in the file", true, 0, {}, false},
      {"program --verify, Verify off in the file", true, 0, {"--verify"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Siren siren;
    const std::string config = siren.Configuration(c.configured);
    std::vector<std::string> arguments;
    if (c.program) {
      arguments = {"program", config, "--work-dir", siren.dir / "work"};
    } else {
      // The erased message table at the start lets write take these bytes as a siren image; a
      // refusal would end with status 3 instead of 0.
      testing_support::WriteBytes(siren.dir / "in.hmg", testing_support::WithErasedTable(
                                                            std::vector<uint8_t>(10000, 0x42)));
      arguments = {"write", siren.dir / "in.hmg"};
    }
    arguments.insert(arguments.end(), c.flags.begin(), c.flags.end());
    arguments.insert(arguments.end(), {"--cable", siren.cable});
    const Result r = RunTool(arguments);
    EXPECT_EQ(r.status, 0) << r.err;
    // Comparing two bools makes a missing read-back and an unwanted one both fail.
    EXPECT_EQ(r.err.find("Verifying...") != std::string::npos, c.verifies) << r.err;
  }
}

TEST(FlashCommands, RefusalsAndFailuresExitNonZero) {
  Siren siren;
  // One byte more than the 2 MiB chip holds, 2097153 in all, so that the limit itself is tested.
  testing_support::WriteBytes(siren.dir / "big.hmg", testing_support::WithErasedTable(
                                                         std::vector<uint8_t>((2u << 20) + 1, 0)));
  const Result big = RunTool({"write", siren.dir / "big.hmg", "--cable", siren.cable});
  EXPECT_EQ(big.status, 3) << "refused before anything was written";
  EXPECT_NE(big.err.find("halvon-siren: Image file is larger than the flash chip.\n"
                         "  Siren has NOT been written.\n"),
            std::string::npos)
      << big.err;

  const Result badCable = RunTool({"read", siren.dir / "x.hmg", "--cable", "usb"});
  EXPECT_EQ(badCable.status, 2) << "a cable no --cable can name is a usage error";
  EXPECT_NE(badCable.err.find("unknown cable 'usb'"), std::string::npos);

  // 1000 bytes is no chip's size. The cable's name is well formed, so this is a failure at opening
  // (status 1) and not a usage error (status 2) like "usb" above.
  testing_support::WriteBytes(siren.dir / "odd.bin", std::vector<uint8_t>(1000, 0xFF));
  const Result oddChip =
      RunTool({"read", siren.dir / "x.hmg", "--cable", "sim:" + (siren.dir / "odd.bin")});
  EXPECT_EQ(oddChip.status, 1);
  EXPECT_NE(oddChip.err.find("The simulated siren cannot be used."), std::string::npos);
}

TEST(FlashCommands, UpdateFirmwareAnswersTheWarningAndPatchesOnlyTheFirmware) {
  Siren siren;
  ASSERT_EQ(RunTool({"program", siren.Configuration(0), "--cable", siren.cable, "--work-dir",
                     siren.dir / "work"})
                .status,
            0);
  const auto before = siren.Flash();
  {
    // The braces around the stream close it before the tool runs, so the record is in the file by
    // then.
    std::ofstream hex(siren.dir / "fw.hex");
    hex << ":02E01000ABCD96\n:00000001FF\n";
  }
  const Result updated = RunTool({"update-firmware", siren.dir / "fw.hex", "--cable", siren.cable});
  ASSERT_EQ(updated.status, 0) << updated.err;
  // The question is whether to abort, so No is the answer that lets the update go ahead.
  EXPECT_NE(updated.err.find("  Abort?\n  (answered No)\n"), std::string::npos) << updated.err;
  auto expected = before;
  // The record puts two bytes at 0xE010. Firmware address 0xE000 lies at flash offset 256, so they
  // land at 256 + 0x10 = 272 and 273. Comparing the whole chip also shows that no other byte
  // changed.
  expected[256 + 0x10] = 0xAB;
  expected[256 + 0x11] = 0xCD;
  EXPECT_EQ(siren.Flash(), expected);
}

// A damaged firmware file is refused with status 3 before any siren is touched, the damage said
// on standard error; --force answers the question Yes and the file is written as the loader
// lays it: update-firmware, and program in firmware mode on one siren and on several.
TEST(FlashCommands, ADamagedFirmwareFileIsWrittenOnlyWithForce) {
  struct Case {
    const char* name;
    std::string command;
    size_t sirens;
    bool force;
  } cases[] = {
      {"update-firmware", "update-firmware", 1, false},
      {"update-firmware --force", "update-firmware", 1, true},
      {"program", "program", 1, false},
      {"program --force", "program", 1, true},
      {"program on two sirens", "program", 2, false},
      {"program on two sirens --force", "program", 2, true},
  };
  // Line 2 has a wrong checksum; the loader lays its byte all the same.
  const std::string damaged = ":02E01000ABCD96\n:01E020007700\n:00000001FF\n";
  // 0x5A differs from the erased 0xFF and from the firmware bytes 0xAB and 0x77, so an untouched,
  // an erased and a written byte can be told apart.
  const std::vector<uint8_t> before(256u << 10, 0x5A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Siren siren;
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // the tool reads it.
    std::ofstream(siren.dir / "fw.hex") << damaged;
    std::vector<std::string> arguments{c.command, siren.dir / "fw.hex"};
    if (c.command == "program") {
      // program gets the HEX file through its configuration, not on the command line, so the whole
      // argument list is replaced.
      arguments = {"program", siren.Configuration(0, "fw.hex"), "--work-dir", siren.dir / "work"};
    }
    std::vector<std::string> flashes;
    for (size_t i = 0; i < c.sirens; ++i) {
      // The siren object only lends its folder here; the flash files are made for this case and
      // its own cable is not used.
      flashes.push_back(siren.dir / ("siren" + std::to_string(i) + ".bin"));
      testing_support::WriteBytes(flashes.back(), before);
      arguments.insert(arguments.end(), {"--cable", "sim:" + flashes.back()});
    }
    if (c.force) arguments.push_back("--force");

    const Result run = RunTool(arguments);

    const std::string said = "halvon-siren: The firmware file " + (siren.dir / "fw.hex") +
                             " is damaged: wrong checksum (line 2).\n  Write it to the siren "
                             "anyway?\n  (answered " +
                             (c.force ? "Yes: --force" : "No: --force answers Yes") + ")\n";
    EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
    EXPECT_EQ(run.status, c.force ? 0 : 3) << run.err;
    for (const std::string& flash : flashes) {
      const auto now = testing_support::ReadBytes(flash);
      if (!c.force) {
        EXPECT_EQ(now, before) << flash;
      } else {
        ASSERT_EQ(now.size(), before.size());
        EXPECT_EQ(now[256 + 0x10], 0xAB) << flash;
        // The record's address 0xE020 lands at 256 + 0x20 = 288.
        EXPECT_EQ(now[256 + 0x20], 0x77) << flash << ": the damaged record is laid";
      }
    }
  }
}

// A file that is no siren image (a recording renamed) is refused with status 3 before any siren
// is touched, asked once however many sirens; --force answers Yes and it is written.
TEST(FlashCommands, AFileThatIsNoSirenImageIsWrittenOnlyWithForce) {
  struct Case {
    const char* name;
    size_t sirens;
    bool force;
  } cases[] = {
      {"write", 1, false},
      {"write --force", 1, true},
      {"write on two sirens", 2, false},
      {"write on two sirens --force", 2, true},
  };
  // A real WAV file, written below under an .hmg name, so the refusal has to come from the content
  // and not from the extension.
  const std::vector<uint8_t> recording =
      testing_support::Wave16(testing_support::Sine(700, 9000, 11025, 5000), 1, 11025);
  const std::vector<uint8_t> before(256u << 10, 0x5A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Siren siren;
    const std::string file = siren.dir / "alert.hmg";
    testing_support::WriteBytes(file, recording);
    std::vector<std::string> arguments{"write", file};
    std::vector<std::string> flashes;
    for (size_t i = 0; i < c.sirens; ++i) {
      flashes.push_back(siren.dir / ("siren" + std::to_string(i) + ".bin"));
      testing_support::WriteBytes(flashes.back(), before);
      arguments.insert(arguments.end(), {"--cable", "sim:" + flashes.back()});
    }
    if (c.force) arguments.push_back("--force");

    const Result run = RunTool(arguments);

    const std::string question = file + " is not a siren image: ";
    const std::string answer = "\n  Write it to the siren anyway?\n  (answered " +
                               std::string(c.force ? "Yes: --force" : "No: --force answers Yes") +
                               ")\n";
    // The reason given between question and answer is not checked, so the two are searched for
    // separately, the answer only from where the question starts.
    const size_t asked = run.err.find(question);
    EXPECT_NE(asked, std::string::npos) << run.err;
    EXPECT_NE(run.err.find(answer, asked), std::string::npos) << run.err;
    // The search resumes one character past the first match, so a second asking, say one for the
    // second siren, would be found.
    EXPECT_EQ(run.err.find(question, asked + 1), std::string::npos) << "asked once";
    EXPECT_EQ(run.status, c.force ? 0 : 3) << run.err;
    for (const std::string& flash : flashes) {
      std::vector<uint8_t> expected = before;
      if (c.force) {
        // A forced write leaves the chip erased behind the file's end, so the old 0x5A must be
        // gone from all 256 KiB and not only where the recording lies.
        std::fill(expected.begin(), expected.end(), 0xFF);
        std::copy(recording.begin(), recording.end(), expected.begin());
      }
      EXPECT_EQ(testing_support::ReadBytes(flash), expected) << flash;
    }
  }
}

// Every flow the tool runs, each on the rules its command states and nothing else: a question
// or file dialog of a flow that a command does not expect fails this test (see RunTool).
TEST(FlashCommands, EveryFlowRunsOnTheRulesItsCommandStates) {
  Siren siren;
  const std::string config = siren.Configuration(1);
  std::ofstream(siren.dir / "fw.hex") << ":02E01000ABCD96\n:00000001FF\n";
  const std::string copy = siren.dir / "copy.hmg";
  // The order matters: program fills the siren, read makes the copy that verify and write then
  // need, and update-firmware comes last because write would put the older bytes back over the
  // firmware.
  const std::vector<std::vector<std::string>> commands = {
      {"program", config, "--work-dir", siren.dir / "work"},
      {"identify"},
      {"read", copy},
      {"verify", copy},
      {"write", copy},
      {"update-firmware", siren.dir / "fw.hex"},
  };
  // Taken by value, since the cable is added to it and the list is const.
  for (std::vector<std::string> command : commands) {
    SCOPED_TRACE(command.front());
    command.insert(command.end(), {"--cable", siren.cable});
    const Result run = RunTool(command);
    EXPECT_EQ(run.status, 0) << run.err;
  }
  EXPECT_EQ(siren.Flash()[256 + 0x10], 0xAB) << "the firmware reached the siren";
}

}  // namespace
