// What each flow reports of how it ended, for each way it can end: the ending, what the siren
// now holds, whether it was read back, the chip that answered, and the problem that ended it
// with its address or file. The window and the tool show and record these.

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "flows/firmware_update.h"
#include "flows/identify.h"
#include "flows/program.h"
#include "flows/siren_reader.h"
#include "flows/siren_writer.h"
#include "flows/verify.h"
#include "spi/m25p_protocol.h"
#include "support/flow_bench.h"
#include "support/flow_jobs.h"
#include "support/inject_faults.h"
#include "support/program_inputs.h"

namespace {

using flows::Ending;
using flows::SirenHolds;
using testing_support::Bytes;

// That is 262144 bytes, so the Verify case with one byte more is just past what the chip holds.
constexpr uint32_t k256KiB = 256u << 10;
constexpr int kSignature = 0x11;  // a 256 KiB M25P20

// One flow's run on a simulated siren, set up for the ending under test.
struct Siren : testing_support::FlowBench {
  // The chip is filled before a case arms its fault or starts its flow. The Verify cases take the
  // bytes to compare from this content.
  Siren() : FlowBench(k256KiB) { FillChip(); }

  // Only slot 0 is given a recording, and it is written afresh for the run. The verify argument
  // ends up in m_bVerify, which decides whether a completed run reports the siren as read back.
  flows::Outcome Program(bool verify = true) {
    testing_support::WriteSirenRateWav(dir / "voice.wav", 4000);
    flows::ProgramRequest request;
    request.inputs = testing_support::ProgramInputs(dir);
    request.inputs.setup.m_strWavPath[0] = "voice.wav";
    request.inputs.setup.m_bVerify = verify ? 1 : 0;
    return flows::Program(context, request);
  }
  // The file answer has to be queued before the flow starts, since the flow asks for it while it
  // runs. nullopt plays a user who chooses no file.
  flows::Outcome Read(std::optional<std::string> path) {
    prompter.QueueFile(std::move(path));
    return flows::SirenReader(context, {folder});
  }
  // The image is written to disk first and its path then queued as the chosen file, so an empty
  // bytes argument gives a file that exists but has no content.
  flows::Outcome Write(const Bytes& bytes) {
    testing_support::WriteBytes(imagePath, bytes);
    prompter.QueueFile(imagePath);
    return flows::SirenWriter(context, {folder, true});
  }
  // No is the answer that goes ahead and Yes the one that abandons the flow. The hex file is
  // therefore queued only for No; after Yes the flow ends before a file is chosen.
  flows::Outcome FirmwareOnly(ui::Answer warning) {
    testing_support::WriteBytes(hexPath, testing_support::TestFirmwareHex());
    prompter.QueueAnswer(warning);
    if (warning == ui::Answer::No) prompter.QueueFile(hexPath);
    return flows::UpdateFirmwareOnly(context, {setup, display, dir.path().string() + "/"});
  }
  // contents and length are set together, so the length the flow sees always matches the bytes
  // given.
  flows::Outcome Verify(const Bytes& bytes) {
    file.contents = bytes;
    file.length = bytes.size();
    return flows::Verify(context, {file});
  }

  std::string folder;
  std::string imagePath = dir / "image.hmg";
  std::string hexPath = dir / "firmware.hex";
  image::SirenSetup setup;
  flows::FirmwareDisplay display;
  flows::ImageFile file;
};

// An address on the chip, wherever the chip first failed to take a byte.
constexpr uint32_t kSomeAddress = 0xFFFFFFFF;

// Cases fill this by position, and the last two members may be left out. A case without an address
// expects the problem to have none, which differs from address 0: the cases with a failing cable
// expect 0 as a real place on the chip.
struct Expected {
  Ending ending;
  SirenHolds siren;
  bool verified;
  int signature;
  std::string problem;                // part of the problem's message; "" for none
  std::optional<uint32_t> address{};  // where on the chip
  bool namesFile = false;             // the problem names the file it concerns
};

// Each case holds a function instead of a finished outcome, so that its fault or cancel is armed
// on its own siren just before the flow runs. The expected signature is 0 where the flow ended
// before a chip was recognised, as with no cable, an empty image file or a refusal at the warning.
TEST(FlowOutcome, EachFlowTellsHowItEndedAndWhatTheSirenHolds) {
  struct Case {
    const char* name;
    std::function<flows::Outcome(Siren&)> run;
    Expected expected;
  } cases[] = {
      {"Program done",
       [](Siren& r) { return r.Program(); },
       {Ending::Completed, SirenHolds::Whole, true, kSignature, ""}},
      {"Program done, not read back",
       [](Siren& r) { return r.Program(false); },
       {Ending::Completed, SirenHolds::Whole, false, kSignature, ""}},
      {"Program refused: no recording",
       [](Siren& r) {
         // The request is built by hand because the Program helper would write a recording and put
         // its name in slot 0. Here the named file is never made.
         flows::ProgramRequest request;
         request.inputs = testing_support::ProgramInputs(r.dir);
         request.inputs.setup.m_strWavPath[0] = "missing.wav";
         return flows::Program(r.context, request);
       },
       {Ending::Refused, SirenHolds::Unchanged, false, kSignature,
        "missing.wav: No such file or directory"}},
      {"Program with no cable",
       [](Siren& r) {
         testing_support::InjectFaults(r.cable, "count@1");
         return r.Program();
       },
       {Ending::Unreachable, SirenHolds::Unchanged, false, 0, "FT2232C device not found."}},
      {"Program cancelled while erasing",
       [](Siren& r) {
         // The cancel comes after the first sector erase, when old content is already gone, hence
         // Incomplete although no problem is reported.
         r.CancelAfter(spi::m25p::kSectorErase, 1);
         return r.Program();
       },
       {Ending::Cancelled, SirenHolds::Incomplete, false, kSignature, ""}},
      {"Program on a cable that goes",
       [](Siren& r) {
         testing_support::InjectFaults(r.cable, "02@3");
         return r.Program();
       },
       {Ending::Failed, SirenHolds::Incomplete, false, kSignature,
        "The connection to the siren failed while programming.", 0}},
      {"Program on a worn chip",
       [](Siren& r) {
         testing_support::InjectFaults(r.cable, "worn@1");
         return r.Program();
       },
       {Ending::Different, SirenHolds::Incomplete, false, kSignature, "Error verifying!",
        kSomeAddress}},
      {"Reader done",
       [](Siren& r) { return r.Read(r.dir / "copy.hmg"); },
       {Ending::Completed, SirenHolds::Unchanged, false, kSignature, ""}},
      {"Reader refused: no file chosen",
       [](Siren& r) { return r.Read(std::nullopt); },
       {Ending::Refused, SirenHolds::Unchanged, false, kSignature, ""}},
      {"Reader cannot write its file",
       [](Siren& r) { return r.Read(r.dir / "missing/copy.hmg"); },
       {Ending::Failed, SirenHolds::Unchanged, false, kSignature, "", std::nullopt, true}},
      {"Reader on a cable that goes",
       [](Siren& r) {
         testing_support::InjectFaults(r.cable, "03@3");
         return r.Read(r.dir / "copy.hmg");
       },
       {Ending::Failed, SirenHolds::Unchanged, false, kSignature,
        "The siren could not be read completely.", 0}},
      {"Writer done",
       [](Siren& r) { return r.Write(testing_support::WriterTestFile()); },
       {Ending::Completed, SirenHolds::Whole, true, kSignature, ""}},
      {"Writer refused: an empty file",
       [](Siren& r) { return r.Write({}); },
       {Ending::Refused, SirenHolds::Unchanged, false, 0, "Image file is empty.", std::nullopt,
        true}},
      {"Writer on a worn chip",
       [](Siren& r) {
         testing_support::InjectFaults(r.cable, "worn@1");
         return r.Write(testing_support::WriterTestFile());
       },
       {Ending::Different, SirenHolds::Incomplete, false, kSignature, "Error verifying!",
        kSomeAddress}},
      {"Update Firmware Only done",
       [](Siren& r) { return r.FirmwareOnly(ui::Answer::No); },
       {Ending::Completed, SirenHolds::Whole, true, kSignature, ""}},
      {"Update Firmware Only abandoned at the warning",
       [](Siren& r) { return r.FirmwareOnly(ui::Answer::Yes); },
       {Ending::Refused, SirenHolds::Unchanged, false, 0, ""}},
      {"Update Firmware Only on a worn chip",
       [](Siren& r) {
         testing_support::InjectFaults(r.cable, "worn@1");
         return r.FirmwareOnly(ui::Answer::No);
       },
       {Ending::Different, SirenHolds::Incomplete, false, kSignature, "Error verifying!",
        kSomeAddress}},
      {"Verify finds the siren the same",
       [](Siren& r) { return r.Verify(Bytes(r.memory().begin(), r.memory().begin() + 1000)); },
       {Ending::Completed, SirenHolds::Unchanged, true, kSignature, ""}},
      {"Verify finds a difference",
       [](Siren& r) {
         Bytes bytes(r.memory().begin(), r.memory().begin() + 1000);
         // Flipping one bit makes byte 700 the only difference among the 1000 compared, so the
         // reported address must be exactly 700.
         bytes[700] ^= 1;
         return r.Verify(bytes);
       },
       {Ending::Different, SirenHolds::Unchanged, false, kSignature, "Error verifying!", 700}},
      {"Verify refused: larger than the chip",
       [](Siren& r) { return r.Verify(Bytes(k256KiB + 1, 0xFF)); },
       {Ending::Refused, SirenHolds::Unchanged, false, kSignature,
        "Image file is larger than the flash chip."}},
      {"Identify",
       [](Siren& r) { return flows::Identify(r.context); },
       {Ending::Completed, SirenHolds::Unchanged, false, kSignature, ""}},
      {"Identify without a chip",
       [](Siren& r) {
         testing_support::InjectFaults(r.cable, "ab@1");
         return flows::Identify(r.context);
       },
       {Ending::Unreachable, SirenHolds::Unchanged, false, 0, "Flash chip not recognised"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new siren for each case keeps armed faults, queued answers and chip content from reaching
    // the next one.
    Siren siren;
    const flows::Outcome outcome = c.run(siren);
    const Expected& e = c.expected;
    EXPECT_EQ(outcome.ending, e.ending);
    EXPECT_EQ(outcome.siren, e.siren);
    EXPECT_EQ(outcome.verified, e.verified);
    EXPECT_EQ(outcome.signature, e.signature);
    // A case that expects neither a message nor a file must leave the problem wholly untouched, so
    // it is compared with an empty Problem.
    if (e.problem.empty() && !e.namesFile) {
      EXPECT_EQ(outcome.problem, flows::Problem{});
    } else {
      // A case may name a file and still leave the message text open, as the reader that cannot
      // write does. Its empty text is found in any string, so only the check for a non-empty
      // message then counts.
      EXPECT_NE(outcome.problem.message.find(e.problem), std::string::npos)
          << outcome.problem.message;
      EXPECT_FALSE(outcome.problem.message.empty());
    }
    // An expected address of nullopt is unequal to kSomeAddress, so it takes the exact comparison
    // below, which then demands that no address is reported.
    if (e.address == kSomeAddress) {
      EXPECT_TRUE(outcome.problem.address.has_value());
    } else {
      EXPECT_EQ(outcome.problem.address, e.address);
    }
    // This works both ways: a file named where none is expected fails as well as one left out.
    EXPECT_EQ(!outcome.problem.file.empty(), e.namesFile) << outcome.problem.file;
    const flows::Timings& t = outcome.timings;
    // The total may exceed the sum, as time outside the three stages counts only towards the
    // total.
    EXPECT_GE(t.total, t.erase + t.program + t.read) << "the stages lie within the flow";
  }
}

}  // namespace
