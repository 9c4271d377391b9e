// What halvon-siren's exit status says for each way a command can end: 0 only for a whole job
// without an error or a warning on the way; a Cancel by Ctrl-C or SIGTERM ends the process by
// that signal after the clean-up, as a shell expects of an interrupted job.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "files/configuration_file.h"
#include "support/flow_jobs.h"
#include "support/scoped_variable.h"
#include "support/temp_dir.h"
#include "support/wav_builder.h"
#include "tool_process.h"
#include "tool_runner.h"

namespace {

using testing_support::Bytes;
using testing_support::RunTool;

constexpr uint32_t k2MiB = 2u << 20;

using testing_support::ScopedVariable;

// A set-up folder beside a simulated siren whose chip holds a known pattern.
struct Siren {
  testing_support::TempDir dir;
  std::string flash = dir / "siren.bin";
  std::string cable = "sim:" + flash;
  Bytes before;

  Siren() {
    before.resize(k2MiB);
    for (size_t i = 0; i < before.size(); ++i) before[i] = uint8_t(i * 7 + i / 4099);
    testing_support::WriteBytes(flash, before);
  }
  // A set-up with one recording; without samples, when asked for.
  std::string Configuration(bool samples = true) {
    const Bytes wav =
        samples
            ? testing_support::Wave16(testing_support::Sine(700, 9000, 11025, 3000), 1, 11025)
            : testing_support::RiffFile({{"fmt ", testing_support::FormatBody(1, 1, 11025, 16)}});
    testing_support::WriteBytes(dir / "alert.wav", wav);
    image::SirenSetup setup;
    setup.m_strWavPath[0] = "alert.wav";
    std::string error;
    EXPECT_TRUE(files::WriteConfigurationFile(dir / "set-up.hfg", setup, error)) << error;
    return dir / "set-up.hfg";
  }
  // Bytes 0x3C behind an erased message table: an image the Writer takes without a question.
  std::string Image(size_t length) {
    testing_support::WriteBytes(dir / "image.hmg",
                                testing_support::WithErasedTable(Bytes(length, 0x3C)));
    return dir / "image.hmg";
  }
  std::string Text(const std::string& name, const std::string& text) {
    std::ofstream(dir / name) << text;
    return dir / name;
  }
  Bytes Flash() const { return testing_support::ReadBytes(flash); }
};

TEST(ExitStatus, TellsHowTheCommandEnded) {
  struct Case {
    const char* name;
    std::vector<std::string> (*arguments)(Siren&);
    const char* faults;  // HALVON_SIM_FAULTS
    int status;
    const char* inErr;
    bool flashUnchanged;
  } cases[] = {
      {"done",
       [](Siren& s) {
         return std::vector<std::string>{"write", s.Image(10000), "--verify"};
       },
       "", 0, "", false},
      // The warning the window asks first is answered by running the command: no warning.
      {"done: update-firmware",
       [](Siren& s) {
         return std::vector<std::string>{"update-firmware", s.Text("f.hex", ":01E010005AB5\n")};
       },
       "", 0, "halvon-siren: Changing the firmware", false},
      {"a forced firmware file with a line that is no record",
       [](Siren& s) {
         return std::vector<std::string>{"update-firmware", s.Text("f.hex", "hi\n:01E010005AB5\n"),
                                         "--force"};
       },
       "", 1, "finished, but with the errors or warnings above", false},
      {"a recording without samples, programmed as silence",
       [](Siren& s) {
         return std::vector<std::string>{"program", s.Configuration(false), "--work-dir",
                                         s.dir / "work"};
       },
       "", 1, "finished, but with the errors or warnings above", false},
      {"refused: larger than the chip",
       [](Siren& s) {
         return std::vector<std::string>{"write", s.Image(k2MiB + 1)};
       },
       "", 3, "Image file is larger than the flash chip.", true},
      {"refused: no Intel HEX data",
       [](Siren& s) {
         return std::vector<std::string>{"update-firmware", s.Text("f.hex", ":00000001FF\n")};
       },
       "", 3, "holds no valid Intel HEX data record", true},
      {"refused: a damaged firmware file",
       [](Siren& s) {
         return std::vector<std::string>{"update-firmware", s.Text("f.hex", "hi\n")};
       },
       "", 3, "is damaged: not an Intel HEX record (line 1).", true},
      {"failed: the folder for temporary files cannot be made",
       [](Siren& s) {
         s.Text("file", "");
         return std::vector<std::string>{"program", s.Configuration(), "--work-dir",
                                         s.dir / "file/work"};
       },
       "", 1, "Cannot use the folder for temporary files.", true},
      {"failed: a verify read",
       [](Siren& s) {
         return std::vector<std::string>{"write", s.Image(10000), "--verify"};
       },
       "03@3", 1, "Could not read the flash at address 0x0.", false},  // its batch's start
      {"failed: the siren could not be saved",
       [](Siren& s) {
         return std::vector<std::string>{"write", s.Image(10000)};
       },
       "save", 1, "The simulated siren could not be saved.", true},
      // A worn chip keeps the lowest bit of each byte erased: 0x3C reads back as 0x3D.
      {"different: write finds a byte that did not take",
       [](Siren& s) {
         return std::vector<std::string>{"write", s.Image(10000)};
       },
       "worn@1", 4,
       "Error verifying! Check connections and try again. Location 70.\nhalvon-siren: 0x000046: "
       "expected 0x3c, found 0x3d; 9930 of 2097152 bytes differ\n",
       false},
      {"different: program finds a byte that did not take",
       [](Siren& s) {
         return std::vector<std::string>{"program", s.Configuration(), "--verify", "--work-dir",
                                         s.dir / "work"};
       },
       "worn@1", 4, "Error verifying!", false},
      {"usage: an unknown fault",
       [](Siren& s) {
         return std::vector<std::string>{"write", s.Image(10000)};
       },
       "05@1,nonsense", 2, "HALVON_SIM_FAULTS: unknown fault 'nonsense'", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Siren siren;
    auto arguments = c.arguments(siren);
    arguments.insert(arguments.end(), {"--cable", siren.cable});
    const ScopedVariable faults("HALVON_SIM_FAULTS", c.faults);
    const auto result = RunTool(arguments);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_NE(result.err.find(c.inErr), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find("Done."), c.status == 0 ? 0u : std::string::npos) << result.out;
    if (c.flashUnchanged) {
      EXPECT_EQ(siren.Flash(), siren.before);
    }
  }
}

// A simulated chip that cannot be read is a usage error, as faults that cannot be read are.
TEST(ExitStatus, AChipSettingThatCannotBeReadIsAUsageError) {
  Siren siren;
  const ScopedVariable chip("HALVON_SIM_CHIP", "page=60");
  const auto result = RunTool({"write", siren.Image(10000), "--cable", siren.cable});
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_NE(result.err.find("HALVON_SIM_CHIP: cannot use 'page=60'"), std::string::npos)
      << result.err;
  EXPECT_EQ(siren.Flash(), siren.before);
}

// A siren whose flash has block protection on ignores erases and programs: the commands that
// write refuse it before anything is sent (status 3), and identify says so.
TEST(ExitStatus, AWriteProtectedSirenIsRefusedBeforeAnythingIsErased) {
  Siren siren;
  const ScopedVariable chip("HALVON_SIM_CHIP", "protect=0x1c");
  const auto written = RunTool({"write", siren.Image(10000), "--cable", siren.cable});
  EXPECT_EQ(written.status, 3) << written.err;
  EXPECT_NE(written.err.find("The siren's flash is write-protected (status register 0x1c)."),
            std::string::npos)
      << written.err;
  EXPECT_EQ(siren.Flash(), siren.before);
  const auto identified = RunTool({"identify", "--cable", siren.cable});
  EXPECT_EQ(identified.status, 0) << identified.err;
  EXPECT_NE(identified.out.find("Status register: 0x1c (write-protected)\n"), std::string::npos)
      << identified.out;
}

// Pages that often outlast the idle the link leaves them: the busy chip ignores the next page,
// which is sent again, and none is programmed twice, which the simulated siren would tell on
// standard error at close.
TEST(ExitStatus, PagesSlowerThanTheLinkExpectsAreEachProgrammedOnce) {
  Siren siren;
  testing_support::ToolProcess tool(
      {"write", siren.Image(70000), "--verify", "--cable", siren.cable},
      {"HALVON_SIM_CHIP=page=0.5-1.5,seed=5"});
  ASSERT_TRUE(tool.started());
  const int status = tool.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << tool.output();
  EXPECT_EQ(WEXITSTATUS(status), 0) << tool.output();
  EXPECT_EQ(tool.output().find("simulated chip:"), std::string::npos) << tool.output();
  const Bytes flash = siren.Flash();
  EXPECT_EQ(Bytes(flash.begin(), flash.begin() + 70000),
            testing_support::WithErasedTable(Bytes(70000, 0x3C)));
}

// A script tells the endings apart by the status alone.
TEST(ExitStatus, EachEndingOfAFlowHasItsOwnStatus) {
  struct Case {
    flows::Ending outcome;
    int cancelledBy;
    int status;
  } cases[] = {
      {flows::Ending::Completed, 0, 0},        {flows::Ending::Failed, 0, 1},
      {flows::Ending::Unreachable, 0, 1},      {flows::Ending::Refused, 0, 3},
      {flows::Ending::Different, 0, 4},        {flows::Ending::Cancelled, 0, 130},
      {flows::Ending::Cancelled, SIGINT, 130}, {flows::Ending::Cancelled, SIGTERM, 143},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cli::StatusOf(c.outcome, c.cancelledBy), c.status) << int(c.outcome);
  }
}

// verify compares the siren with a file and writes nothing; its status says how they compare.
TEST(Verify, ComparesWithoutWritingAndSaysWhereTheyDiffer) {
  struct Case {
    const char* name;
    size_t imageBytes;
    std::vector<size_t> flipped;  // bytes of the siren that no longer match
    const char* faults;
    int status;
    std::string err;
  } cases[] = {
      {"the same", 70000, {}, "", 0, ""},
      {"a few bytes differ",
       70000,
       {66000, 66001, 69999},
       "",
       4,
       "Error verifying! Check connections and try again. Location 66000.\nhalvon-siren: "
       "0x0101d0: expected 0xc0, found 0xc1; 3 of 70000 bytes differ\n"},
      {"a read fails", 70000, {}, "03@3", 1, "Could not read the flash at address 0x0."},
      {"larger than the chip", k2MiB + 1, {}, "", 3, "Image file is larger than the flash chip."},
      {"empty", 0, {}, "", 3, "Image file is empty."},
      {"no cable", 70000, {}, "count@1", 1, "FT2232C device not found."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Siren siren;
    Bytes flash = siren.before;
    for (const size_t at : c.flipped) flash[at] ^= 0x01;
    testing_support::WriteBytes(siren.flash, flash);
    const std::string image = siren.dir / "image.hmg";
    Bytes bytes(siren.before.begin(), siren.before.begin() + std::min<size_t>(c.imageBytes, k2MiB));
    bytes.resize(c.imageBytes, 0x00);
    testing_support::WriteBytes(image, bytes);
    const ScopedVariable faults("HALVON_SIM_FAULTS", c.faults);
    const auto result = RunTool({"verify", image, "--cable", siren.cable});
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    EXPECT_EQ(siren.Flash(), flash) << "nothing written";
  }
}

// identify opens the link, names what answers on it, and changes nothing; no known chip is a
// failure that says why.
TEST(Identify, NamesTheChipAndTheCableOrSaysWhyNot) {
  struct Case {
    const char* name;
    uint32_t chipBytes;
    const char* faults;
    int status;
    std::string out, err;
  } cases[] = {
      {"a 512 KiB chip", 512u << 10, "", 0,
       "Signature: 0x12\nChip: M25P40, 512 KiB (524288 bytes, 8 sectors of 64 KiB)\nStatus "
       "register: 0x00 (not write-protected)\nCable: sim:",
       ""},
      {"a 2 MiB chip", k2MiB, "", 0, "Chip: M25P16, 2 MiB (2097152 bytes, 32 sectors of 64 KiB)",
       ""},
      {"no signature", k2MiB, "ab@1", 1, "", "Flash chip not recognised (signature 0x0)."},
      {"no cable", k2MiB, "count@1", 1, "", "FT2232C device not found."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    const std::string flash = dir / "siren.bin";
    const Bytes before(c.chipBytes, 0x5A);
    testing_support::WriteBytes(flash, before);
    const ScopedVariable faults("HALVON_SIM_FAULTS", c.faults);
    const auto result = RunTool({"identify", "--cable", "sim:" + flash});
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_NE(result.out.find(c.out), std::string::npos) << result.out;
    EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    EXPECT_EQ(testing_support::ReadBytes(flash), before);
  }
}

// The chip stays busy in the first erase, and the siren keeps a real chip's pace (the busy wait
// would otherwise reach its limit at once), so the signal always comes before the flow is done;
// the flow ends through its clean-up (the link closed, the siren saved) and then the process
// ends by the signal.
TEST(ExitStatus, CtrlCAndSigtermCancelAndEndTheProcessByTheSignal) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    Siren siren;
    testing_support::ToolProcess tool({"write", siren.Image(100000), "--cable", siren.cable},
                                      {"HALVON_SIM_FAULTS=stuck@1", "HALVON_SIM_TIMING=real"});
    ASSERT_TRUE(tool.started());
    ASSERT_TRUE(tool.WaitForText("Erasing...")) << tool.output();
    tool.Signal(signal);
    const int status = tool.Wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << tool.output();
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_NE(tool.output().find("Cancelled."), std::string::npos) << tool.output();
    // Sector 0 was being erased, or (a signal during the look at the chip before the erase)
    // is as it was; the others are as they were, and the file was saved.
    const Bytes flash = siren.Flash();
    const Bytes first(flash.begin(), flash.begin() + 0x10000);
    EXPECT_TRUE(first == Bytes(0x10000, 0xFF) ||
                std::equal(first.begin(), first.end(), siren.before.begin()));
    EXPECT_TRUE(std::equal(flash.begin() + 0x10000, flash.end(), siren.before.begin() + 0x10000));
  }
}

TEST(ExitStatus, ACtrlCIgnoredAtTheStartStaysIgnored) {
  Siren siren;
  testing_support::ToolProcess tool({"write", siren.Image(100000), "--cable", siren.cable},
                                    {"HALVON_SIM_FAULTS=stuck@1", "HALVON_SIM_TIMING=real"},
                                    {.ignoreInterrupt = true});
  ASSERT_TRUE(tool.WaitForText("Erasing...")) << tool.output();
  tool.Signal(SIGINT);
  tool.Signal(SIGTERM);
  const int status = tool.Wait();
  ASSERT_TRUE(WIFSIGNALED(status)) << tool.output();
  EXPECT_EQ(WTERMSIG(status), SIGTERM) << "SIGINT, pending first, was ignored";
}

// Update Firmware Only reads sector 0 back once it is rewritten, so that a shell learns from
// the status alone whether the siren took the firmware: 4 when a byte did not take, 1 when a
// page could not be read back, each after where and the warning that the siren's message table
// and firmware may be incomplete.
TEST(ExitStatus, UpdateFirmwareReadsSectorZeroBack) {
  struct Case {
    const char* name;
    const char* faults;  // HALVON_SIM_FAULTS
    int status;
    std::vector<std::string> inErr;  // in this order
  } cases[] = {
      {"a good chip", "", 0, {"(answered No)"}},
      // A worn chip keeps the lowest bit of each byte erased: byte 0 of the siren, 0x00, did
      // not take.
      {"a chip that programs wrongly",
       "worn@1",
       4,
       {"Error verifying! Check connections and try again. Location 0.",
        "Warning: The siren's first sector does not hold what was written.",
        "The siren's message table and firmware may now be incomplete: program the siren again, "
        "or write back an image file of it, before it is used."}},
      // Sector 0 is read with 256 reads before the erase; the 257th is the read-back's first.
      {"a page that cannot be read back",
       "03@257",
       1,
       {"Could not read the flash at address 0x0.", "Siren has NOT been verified.",
        "Warning: The connection to the siren failed while its first sector was being written "
        "back.",
        "The siren's message table and firmware may now be incomplete"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Siren siren;
    const std::string hex = siren.Text("fw.hex", ":02E01000ABCD96\n:00000001FF\n");
    testing_support::ToolProcess tool({"update-firmware", hex, "--cable", siren.cable},
                                      {std::string("HALVON_SIM_FAULTS=") + c.faults});
    ASSERT_TRUE(tool.started());
    const int status = tool.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << tool.output();
    EXPECT_EQ(WEXITSTATUS(status), c.status) << tool.output();
    size_t at = 0;
    for (const std::string& text : c.inErr) {
      at = tool.output().find(text, at);
      ASSERT_NE(at, std::string::npos) << text << "\nin:\n" << tool.output();
    }
    const Bytes flash = siren.Flash();
    if (c.status != 4) {
      // The firmware's two bytes are in place.
      Bytes expected = siren.before;
      expected[256 + 0x10] = 0xAB;
      expected[256 + 0x11] = 0xCD;
      EXPECT_EQ(flash, expected);
    }
    EXPECT_TRUE(std::equal(flash.begin() + 0x10000, flash.end(), siren.before.begin() + 0x10000));
  }
}

// Update Firmware Only runs of several programs on one siren at once, each with its own bytes:
// every run either did its whole update or was turned away before it touched the siren, and
// no update that reported success is lost; also when the siren's file is not there yet and the
// runs make it together.
TEST(ExitStatus, TwoProgramsOnOneSirenNeverLoseAnUpdate) {
  for (const bool missing : {false, true}) {
    SCOPED_TRACE(missing ? "a siren made by the runs" : "a siren that was there");
    Siren siren;
    if (missing) {
      std::filesystem::remove(siren.flash);
      siren.before.assign(k2MiB, 0xFF);
    }
    constexpr int kRuns = 8;
    std::vector<std::unique_ptr<testing_support::ToolProcess>> tools;
    for (int run = 0; run < kRuns; ++run) {
      // One byte at 0xE000 + run, with its checksum.
      const uint8_t value = uint8_t(0xA0 + run);
      const uint8_t sum = uint8_t(-(1 + 0xE0 + run + value));
      char record[32];
      std::snprintf(record, sizeof record, ":01E0%02X00%02X%02X\n:00000001FF\n", run, value, sum);
      const std::string hex = siren.Text("fw" + std::to_string(run) + ".hex", record);
      tools.push_back(std::make_unique<testing_support::ToolProcess>(
          std::vector<std::string>{"update-firmware", hex, "--cable", siren.cable},
          std::vector<std::string>{}));
    }
    std::vector<bool> updated(kRuns);
    int refused = 0;
    for (int run = 0; run < kRuns; ++run) {
      const int status = tools[run]->Wait();
      ASSERT_TRUE(WIFEXITED(status)) << tools[run]->output();
      updated[run] = WEXITSTATUS(status) == 0;
      if (!updated[run]) {
        ++refused;
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_NE(tools[run]->output().find("The simulated siren is in use by another program."),
                  std::string::npos)
            << tools[run]->output();
      }
    }
    const Bytes flash = siren.Flash();
    for (int run = 0; run < kRuns; ++run) {
      SCOPED_TRACE(run);
      EXPECT_EQ(flash[256 + run], updated[run] ? uint8_t(0xA0 + run) : siren.before[256 + run]);
    }
    EXPECT_TRUE(std::equal(flash.begin() + 0x10000, flash.end(), siren.before.begin() + 0x10000));
    EXPECT_LT(refused, kRuns) << "at least one program had the siren";
  }
}

}  // namespace
