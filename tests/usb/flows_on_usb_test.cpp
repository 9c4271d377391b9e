// Every flash flow end to end on the program's own cable code: FtdiCable over LibFtdiTransport,
// the unmodified libftdi1 below them and an emulated FT2232C or FT2232H below that. Each flow
// must leave the chip (and the Reader its file) byte for byte as the same flow leaves it on the
// simulated cable, and USB faults struck at a few points of each flow must end it as the flow
// fault matrix demands: never Completed unless the job was done, the device let go, the chip
// holding the whole job or a first part of it (Update Firmware Only: sector 0 as it was, as
// intended, or partly written with the user told), and no waiting on a gone cable. Plugged back
// in, the cable serves the next run of the same flow. Program and the Writer write only what
// must change as they do on the simulated cable, sending only what the sectors need, and a
// fault in any stage of such a run, its read of the range included, ends it in a state such a
// run passes through.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/text_format.h"
#include "flows/ending_words.h"
#include "flows/firmware_update.h"
#include "flows/program.h"
#include "flows/siren_reader.h"
#include "flows/siren_writer.h"
#include "image/siren_image_layout.h"
#include "spi/flash_link.h"
#include "spi/ftdi_cable.h"
#include "spi/libftdi_transport.h"
#include "spi/simulated_cable.h"
#include "support/fake_progress_factory.h"
#include "support/flash_state.h"
#include "support/flow_jobs.h"
#include "support/program_inputs.h"
#include "support/scripted_prompter.h"
#include "support/temp_dir.h"
#include "usb/usb_ft2232.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using spi::M25pFlash;
using spi::mpsse::ChipType;
using testing_support::TempDir;
using testing_support::UsbFt2232;
using Bytes = std::vector<uint8_t>;
using Outcome = flows::Ending;

// An M25P20: small enough that the Reader and the Writer, which cover a chip this size whole,
// run in milliseconds, and the writes still span several sectors.
constexpr uint32_t kChip = 256u << 10;
constexpr uint32_t kSector = M25pFlash::kSectorSize;
constexpr uint32_t kPage = M25pFlash::kPageSize;

enum class Flow { Program, Reader, Writer, FirmwareOnly };

const char* NameOf(Flow flow) {
  static constexpr const char* kNames[] = {"Program", "Reader", "Writer", "FirmwareOnly"};
  return kNames[size_t(flow)];
}

const char* NameOf(ChipType chip) { return chip == ChipType::Ft2232H ? "FT2232H" : "FT2232C"; }

bool Verifies(Flow flow) { return flow == Flow::Program || flow == Flow::Writer; }
// The flows that read back what they wrote: those with Verify, and Update Firmware Only always.
bool ReadsBack(Flow flow) { return Verifies(flow) || flow == Flow::FirmwareOnly; }

// One message long enough for an image over two sectors, with Verify on.
image::PreparationInputs ProgramSetUp(const TempDir& folder) {
  auto inputs = testing_support::ProgramInputs(folder);
  testing_support::WriteSirenRateWav(folder / "message.wav", 50000);
  inputs.setup.m_strWavPath[0] = "message.wav";
  inputs.setup.m_bVerify = 1;
  return inputs;
}

const Bytes& ProgramImage() {
  static const Bytes image = [] {
    TempDir folder;
    return testing_support::PreparedImage(ProgramSetUp(folder), kChip);
  }();
  return image;
}

// Neither erased nor image-like, so every erased sector and programmed page shows.
const Bytes& ChipBefore() {
  static const Bytes before = [] {
    std::mt19937 random(1);
    Bytes bytes(kChip);
    for (uint8_t& byte : bytes) byte = uint8_t(0x10 + random() % 0xD0);
    return bytes;
  }();
  return before;
}

constexpr const char* kSectorIncomplete =
    "The connection to the siren failed while its first sector was being written back.";

::testing::AssertionResult SameBytes(const Bytes& actual, const Bytes& expected) {
  if (actual.size() != expected.size()) {
    return ::testing::AssertionFailure()
           << actual.size() << " bytes instead of " << expected.size();
  }
  const auto [a, e] = std::mismatch(actual.begin(), actual.end(), expected.begin());
  if (a == actual.end()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "first difference at address " << (a - actual.begin())
                                       << ": " << int(*a) << " instead of " << int(*e);
}

// Calls back at every refresh, which is where the flows show a new Flash Status text.
class WatchedView final : public ui::StatusView {
 public:
  bool UpdateData(bool) override {
    if (onRefresh) onRefresh();
    return true;
  }
  ui::StatusTexts& statusTexts() override { return texts; }
  std::function<void()> onRefresh;
  ui::StatusTexts texts;
};

// One flow on one cable and chip, its inputs in a folder of its own; it runs as often as asked,
// as the program runs it at every press.
class FlowOnCable {
 public:
  FlowOnCable(Flow flow, spi::CableLibrary& cable, M25pFlash& chip)
      : link(cable, prompter, view), m_flow(flow), m_chip(chip) {
    chip.memory() = ChipBefore();
    if (flow == Flow::Program) m_inputs = ProgramSetUp(dir);
    if (flow == Flow::Writer) {
      testing_support::WriteBytes(m_imagePath, testing_support::WriterTestFile());
    }
    if (flow == Flow::FirmwareOnly) {
      testing_support::WriteBytes(m_hexPath, testing_support::TestFirmwareHex());
    }
  }

  Outcome Run() {
    m_before = m_chip.memory();
    m_chip.ClearLog();
    m_firstWindow = progress.created();
    prompter.Clear();
    m_outcome = RunFlow();
    return m_outcome.ending;
  }
  const flows::Outcome& outcome() const { return m_outcome; }

  // What must hold after every run of the flow, whatever failed.
  void CheckEnd(Outcome outcome) {
    EXPECT_NE(outcome, Outcome::Cancelled) << "nobody pressed Cancel";
    EXPECT_FALSE(link.isOpen());
    EXPECT_FALSE(link.progressAttached());
    if (outcome != Outcome::Completed) {
      const auto& boxes = prompter.boxes();
      EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(), [](const ui::MessageBox& box) {
        return box.buttons == ui::Buttons::Ok;
      })) << "a flow that did not do its job says so";
    }
    const Bytes& memory = m_chip.memory();
    if (m_flow == Flow::Reader) {
      EXPECT_TRUE(SameBytes(memory, m_before)) << "reading changes nothing";
      if (outcome == Outcome::Completed) {
        EXPECT_TRUE(SameBytes(testing_support::ReadBytes(m_imagePath), m_before));
      } else {
        EXPECT_FALSE(fs::exists(m_imagePath)) << "a copy is whole or not there";
      }
      return;
    }
    const Bytes job = Job();
    if (outcome == Outcome::Refused || outcome == Outcome::Unreachable) {
      EXPECT_TRUE(SameBytes(memory, m_before)) << "refused before the flash was changed";
    }
    if (onlyChanges) {
      CheckChangesEnd(outcome);
      return;
    }
    if (outcome == Outcome::Completed) {
      EXPECT_TRUE(testing_support::HoldsWholeWrite(memory, m_before, EraseEnd(), job))
          << "Completed only for a finished job";
      if (ReadsBack(m_flow)) {
        EXPECT_EQ(VerifyReads(), (VerifiedBytes() + kPage - 1) / kPage)
            << "Completed with a read-back only when every page was read back";
      }
    }
    EXPECT_TRUE(testing_support::HoldsPartOfWrite(memory, m_before, EraseEnd(), job));
    if (m_flow == Flow::FirmwareOnly && outcome != Outcome::Completed) {
      const Bytes sector(memory.begin(), memory.begin() + kSector);
      if (!std::equal(sector.begin(), sector.end(), m_before.begin()) && sector != job) {
        EXPECT_EQ(outcome, Outcome::Failed);
        EXPECT_TRUE(std::any_of(
            prompter.boxes().begin(), prompter.boxes().end(),
            [](const ui::MessageBox& box) { return box.text.starts_with(kSectorIncomplete); }))
            << "a half-written sector 0 is reported";
      }
    }
  }

  // What an only-changes run must leave: the whole job once completed, read back where it wrote;
  // any other end a state such a run passes through, and a read of the range that failed ends
  // it with nothing written and the user told where.
  void CheckChangesEnd(Outcome outcome) {
    const Bytes& memory = m_chip.memory();
    const Bytes job = Job();
    const testing_support::NeededChanges needs = Needs();
    if (outcome == Outcome::Completed) {
      EXPECT_TRUE(testing_support::HoldsWholeWrite(memory, m_before, EraseEnd(), job))
          << "Completed only for a finished job";
      // With nothing to rewrite, reading the range was the read-back.
      EXPECT_EQ(ReadBack().size(),
                needs.Rewritten() == 0 ? EraseEnd() / kPage : needs.PagesReadBack())
          << "Completed with a read-back only when every page written was read back";
    }
    EXPECT_TRUE(testing_support::HoldsPartOfChanges(memory, m_before, EraseEnd(), job));
    if (m_outcome.siren == flows::SirenHolds::Unchanged) {
      EXPECT_TRUE(SameBytes(memory, m_before)) << "said unchanged, but the chip changed";
    }
    if (!EndedReading()) return;
    EXPECT_EQ(outcome, Outcome::Failed);
    EXPECT_EQ(m_outcome.siren, flows::SirenHolds::Unchanged);
    EXPECT_TRUE(SameBytes(memory, m_before));
    EXPECT_EQ(Executed(M25pFlash::kSectorErase) + Executed(M25pFlash::kPageProgram), 0u);
    ASSERT_TRUE(m_outcome.problem.address.has_value());
    const std::string told = base::Format(
        "Could not read the flash at address 0x%x.\nNothing has been erased or written.",
        unsigned(*m_outcome.problem.address));
    const auto& boxes = prompter.boxes();
    const auto box = std::find_if(boxes.begin(), boxes.end(),
                                  [&told](const ui::MessageBox& b) { return b.text == told; });
    ASSERT_NE(box, boxes.end()) << Boxes();
    EXPECT_EQ(box->caption, "Warning!");
    EXPECT_EQ(box->icon, ui::Icon::Stop);
  }

  // Whether the last run stopped in the stage that reads the range before anything is written,
  // the range not read whole (a run that found nothing to write ends there too, done; one whose
  // status read after the reading failed has read it).
  bool EndedReading() {
    if (m_outcome.ending == Outcome::Completed || m_outcome.changes.has_value()) return false;
    for (size_t i = m_firstWindow; i < progress.created(); ++i) {
      const auto& stages = progress.at(i).window.statusTexts;
      if (!stages.empty() && stages.back() == "Reading...") return true;
    }
    return false;
  }

  // What the chip before the last run and the job call for.
  testing_support::NeededChanges Needs() const {
    return testing_support::ChangesNeeded(m_before, EraseEnd(), Job());
  }
  const Bytes& before() const { return m_before; }

  // The last run's commands that the chip executed: their addresses, in order.
  std::vector<uint32_t> Addresses(uint8_t opcode) const {
    std::vector<uint32_t> addresses;
    for (const M25pFlash::Command& command : m_chip.log()) {
      if (command.executed && command.opcode == opcode) addresses.push_back(command.address);
    }
    return addresses;
  }
  size_t Executed(uint8_t opcode) const { return Addresses(opcode).size(); }
  // The pages read after the last erase or program: the read-back of what was written (all the
  // reads of a run that wrote nothing).
  std::vector<uint32_t> ReadBack() const {
    const auto& log = m_chip.log();
    const auto last = std::find_if(log.rbegin(), log.rend(), [](const M25pFlash::Command& c) {
      return c.opcode == M25pFlash::kPageProgram || c.opcode == M25pFlash::kSectorErase ||
             c.opcode == M25pFlash::kBulkErase;
    });
    std::vector<uint32_t> pages;
    for (auto command = log.rbegin(); command != last; ++command) {
      if (command->executed && command->opcode == M25pFlash::kRead) {
        pages.push_back(command->address);
      }
    }
    std::sort(pages.begin(), pages.end());
    return pages;
  }

  // Write only what must change.
  bool onlyChanges = false;

  const std::string& imagePath() const { return m_imagePath; }
  std::string Boxes() const {
    std::string all;
    for (const std::string& text : prompter.texts()) all += text + "\n";
    return all;
  }

  TempDir dir;
  testing_support::ScriptedPrompter prompter;
  WatchedView view;
  testing_support::FakeProgressFactory progress;
  spi::FlashLink link;

 private:
  flows::Outcome RunFlow() {
    const flows::Context context{link, prompter, view, progress};
    switch (m_flow) {
      case Flow::Program: {
        flows::ProgramRequest request;
        request.inputs = m_inputs;
        request.labels = &m_labels;
        request.onlyChanges = onlyChanges;
        return flows::Program(context, request);
      }
      case Flow::Reader:
        prompter.QueueFile(m_imagePath);
        return flows::SirenReader(context, {m_hmgDir});
      case Flow::Writer:
        prompter.QueueFile(m_imagePath);
        return flows::SirenWriter(context, {m_hmgDir, true, nullptr, {}, false, onlyChanges});
      case Flow::FirmwareOnly:
        prompter.QueueAnswer(ui::Answer::No);
        prompter.QueueFile(m_hexPath);
        return flows::UpdateFirmwareOnly(
            context, {m_setup, m_display, dir.path().string() + "/", onlyChanges});
    }
    return flows::Ended(Outcome::Failed);
  }

 public:
  // What a write flow programs from address 0, and the end of what it erases first.
  Bytes Job() const {
    switch (m_flow) {
      case Flow::Program:
        return ProgramImage();
      case Flow::Writer: {
        // The Writer pads a short file with erased bytes and writes (and reads back) the chip.
        Bytes padded = testing_support::WriterTestFile();
        padded.resize(kChip, 0xFF);
        return padded;
      }
      case Flow::FirmwareOnly:
        return testing_support::SectorWithTestFirmware(m_before);
      case Flow::Reader:
        break;
    }
    return {};
  }
  uint32_t EraseEnd() const {
    switch (m_flow) {
      case Flow::Program:
        return uint32_t((ProgramImage().size() / kSector + 1) * kSector);
      case Flow::Writer:
        return kChip;  // a chip under 2 MiB is written whole
      case Flow::FirmwareOnly:
        return kSector;
      case Flow::Reader:
        break;
    }
    return 0;
  }

 private:
  // What the verify compares: the image, all of a chip under 2 MiB for the Writer, sector 0
  // for Update Firmware Only.
  size_t VerifiedBytes() const {
    switch (m_flow) {
      case Flow::Writer:
        return kChip;
      case Flow::FirmwareOnly:
        return kSector;
      case Flow::Program:
      case Flow::Reader:
        break;
    }
    return ProgramImage().size();
  }

  // Reads of the flash after the last page program: the verify pass.
  size_t VerifyReads() const {
    const auto& log = m_chip.log();
    const auto last = std::find_if(log.rbegin(), log.rend(), [](const M25pFlash::Command& command) {
      return command.opcode == M25pFlash::kPageProgram;
    });
    return size_t(std::count_if(log.rbegin(), last, [](const M25pFlash::Command& command) {
      return command.executed && command.opcode == M25pFlash::kRead;
    }));
  }

  Flow m_flow;
  M25pFlash& m_chip;
  Bytes m_before;
  std::string m_imagePath = dir / "siren.hmg";
  std::string m_hexPath = dir / "firmware.hex";
  std::string m_hmgDir;
  image::PreparationInputs m_inputs;
  image::SlotLabels m_labels;
  image::SirenSetup m_setup;
  flows::FirmwareDisplay m_display;
  flows::Outcome m_outcome;
  size_t m_firstWindow = 0;  // the first progress window of the last run
};

struct SimulatedSiren {
  explicit SimulatedSiren(Flow flow) : run(flow, cable, cable.chip()) {}
  spi::SimulatedCable cable{kChip};
  FlowOnCable run;
};

// The program's cable code on the emulated chip, all of it on the chip's virtual clock.
class UsbSiren {
 public:
  UsbSiren(Flow flow, ChipType type) : usb(&chip, {type}), run(flow, cable, chip) {
    run.link.SetClock([this] { return std::chrono::duration<double>(Now()).count(); });
    // Program and erase cycles take their datasheet times, as on a real siren: an erase the
    // cable left running ends by itself.
    usb.mpsse().DriveChipTiming();
  }

  // The emulator's clock stands still once the device is gone, since nothing reaches it any
  // more; a host's calls on a gone device still take time, so every reading after the pull
  // moves the clock on by a millisecond. A flow that kept waiting on a gone cable spends
  // virtual time that shows, instead of hanging the test.
  std::chrono::nanoseconds Now() {
    if (!usb.attached()) m_afterPull += 1ms;
    return usb.Now() + m_afterPull;
  }
  // The fault strikes now (a pull is timed by the clock readings after it).
  void MarkFault() { m_struck = usb.Now() + m_afterPull; }
  std::chrono::nanoseconds SinceFault() const {
    return usb.attached() ? usb.Now() + m_afterPull - m_struck : m_afterPull;
  }

  // Bulk transfers of channel A so far: every one carried MPSSE bytes or a reply.
  uint64_t BulkTransfers() const { return usb.mpsse().counters().writes + usb.bulkInLog().size(); }

  // The flow's invariant, the device let go whatever happened, and nothing sent that the real
  // chip would refuse or misread.
  void CheckEnd(Outcome outcome) {
    run.CheckEnd(outcome);
    EXPECT_EQ(usb.openHandles(), 0);
    EXPECT_FALSE(usb.claimed(0));
    EXPECT_EQ(testing_support::LiveUsbObjects().handles, 0);
    EXPECT_TRUE(usb.violations().empty()) << usb.violations().front();
    EXPECT_TRUE(usb.mpsse().violations().empty()) << usb.mpsse().violations().front();
    EXPECT_EQ(usb.mpsse().counters().badCommands, 0u);
  }

  // Faults cleared, pulled out and plugged in again, as a user would after any failure. The
  // new engine starts a clock of its own: a cycle left running is over by the time the chip is
  // next looked at, as after the seconds a real replug takes.
  void PlugBackIn() {
    usb.DenyAccess(false);
    usb.HoldChannelAElsewhere(false);
    usb.StallReads(false);
    usb.Unplug();
    usb.PlugIn();
    usb.mpsse().DriveChipTiming();
    run.view.onRefresh = nullptr;
  }

  M25pFlash chip{kChip};
  UsbFt2232 usb;
  spi::LibFtdiTransport transport;
  spi::FtdiCable cable{transport, [this] { return Now(); },
                       [this](std::chrono::nanoseconds time) { usb.Sleep(time); }};
  FlowOnCable run;

 private:
  std::chrono::nanoseconds m_afterPull{0};
  std::chrono::nanoseconds m_struck{0};
};

struct Case {
  Flow flow;
  ChipType chip;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << NameOf(c.flow) << " on " << NameOf(c.chip);
}

class FlowsOnUsb : public ::testing::TestWithParam<Case> {};

TEST_P(FlowsOnUsb, LeaveTheChipAsOnTheSimulatedCable) {
  const Case& c = GetParam();
  SimulatedSiren simulated(c.flow);
  ASSERT_EQ(simulated.run.Run(), Outcome::Completed) << simulated.run.Boxes();
  UsbSiren siren(c.flow, c.chip);
  const Outcome outcome = siren.run.Run();
  EXPECT_EQ(outcome, Outcome::Completed) << siren.run.Boxes();
  siren.CheckEnd(outcome);

  EXPECT_TRUE(SameBytes(siren.chip.memory(), simulated.cable.chip().memory()));
  if (c.flow == Flow::Reader) {
    EXPECT_TRUE(SameBytes(testing_support::ReadBytes(siren.run.imagePath()),
                          testing_support::ReadBytes(simulated.run.imagePath())));
  } else {
    EXPECT_FALSE(SameBytes(siren.chip.memory(), ChipBefore())) << "the flow wrote nothing";
  }
}

// How a clean run used the bulk endpoints: where each Flash Status phase began.
struct Profile {
  struct Phase {
    std::string status;
    uint64_t bulkBefore;  // bulk transfers made before the phase began
  };
  uint64_t controls = 0;  // control transfers, all made before the first bulk one
  uint64_t bulks = 0;
  std::vector<Phase> phases;

  // The bulk transfer (1: the first of the run) at a fraction of the first phase showing that
  // status; of the whole run for nullptr. The run's last bulk transfer is the close's pin
  // write, a point of its own: some flows still show their last status while they close.
  uint64_t BulkAt(const char* status, double fraction) const {
    uint64_t from = 0, to = bulks;
    if (status != nullptr) {
      to = bulks - 1;
      const auto phase = std::find_if(phases.begin(), phases.end(),
                                      [status](const Phase& p) { return p.status == status; });
      EXPECT_NE(phase, phases.end()) << "no phase " << status;
      if (phase == phases.end()) return 1;
      from = phase->bulkBefore;
      if (phase + 1 != phases.end()) to = std::min(to, (phase + 1)->bulkBefore);
    }
    return from + 1 + uint64_t(fraction * double(to - from - 1));
  }
};

// What a run's siren holds, and how the flow runs on it, before each run of a test.
using Prepare = std::function<void(FlowOnCable&, M25pFlash&)>;

Profile CleanRun(Flow flow, ChipType chip, const Prepare& prepare) {
  Profile profile;
  UsbSiren siren(flow, chip);
  if (prepare) prepare(siren.run, siren.chip);
  uint64_t controlsOnceBulk = 0;
  siren.run.view.onRefresh = [&] {
    const uint64_t bulks = siren.BulkTransfers();
    if (bulks > 0 && controlsOnceBulk == 0) controlsOnceBulk = siren.usb.controlRequests().size();
    const std::string& status = siren.run.view.texts.m_strFlashStatus;
    if (profile.phases.empty() || profile.phases.back().status != status) {
      profile.phases.push_back({status, bulks});
    }
  };
  EXPECT_EQ(siren.run.Run(), Outcome::Completed) << siren.run.Boxes();
  profile.bulks = siren.BulkTransfers();
  profile.controls = siren.usb.controlRequests().size();
  // Then the n-th bulk transfer is transfer controls + n of the run.
  EXPECT_EQ(controlsOnceBulk, profile.controls) << "a control transfer between bulk ones";
  return profile;
}

enum class Strike { DenyAccess, HoldChannel, Pull, Stall };

struct Fault {
  const char* name;
  Strike strike;
  // Where: the phase by its Flash Status text (nullptr: the whole run) and, for a pull, how far
  // into it. The chip stops answering from the phase's start.
  const char* phase = nullptr;
  double fraction = 0;
};

std::vector<Fault> FaultsOf(Flow flow) {
  std::vector<Fault> faults = {
      {"no udev rule", Strike::DenyAccess},
      {"another program holds channel A", Strike::HoldChannel},
      {"pulled out at the SPI set-up", Strike::Pull, nullptr, 0},
      {"pulled out at the close", Strike::Pull, nullptr, 1},
  };
  switch (flow) {
    case Flow::Program:
    case Flow::Writer:
      faults.insert(faults.end(),
                    {{"pulled out at the first erase", Strike::Pull, "Erasing", 0},
                     {"pulled out while programming", Strike::Pull, "Programming", 0.5},
                     {"pulled out while verifying", Strike::Pull, "Verifying", 0.5},
                     {"pulled out at the last verify read", Strike::Pull, "Verifying", 1},
                     {"stops answering at the first erase", Strike::Stall, "Erasing"},
                     {"stops answering at the verify", Strike::Stall, "Verifying"}});
      break;
    case Flow::Reader:
      faults.insert(faults.end(), {{"pulled out at the first page", Strike::Pull, "Reading", 0},
                                   {"pulled out half way", Strike::Pull, "Reading", 0.5},
                                   {"pulled out at the last page", Strike::Pull, "Reading", 1},
                                   {"stops answering while reading", Strike::Stall, "Reading"}});
      break;
    case Flow::FirmwareOnly:
      // Identifying the chip and reading sector 0 show no status of their own.
      faults.insert(faults.end(),
                    {{"pulled out reading sector 0", Strike::Pull, "", 0.5},
                     {"pulled out at the erase", Strike::Pull, "Erasing", 0},
                     {"pulled out rewriting sector 0", Strike::Pull, "Programming", 0.5},
                     {"pulled out reading sector 0 back", Strike::Pull, "Verifying", 0.5},
                     {"stops answering at the erase", Strike::Stall, "Erasing"},
                     {"stops answering rewriting sector 0", Strike::Stall, "Programming"},
                     {"stops answering reading sector 0 back", Strike::Stall, "Verifying"}});
      break;
  }
  return faults;
}

// Each fault struck at its point of a clean run on a fresh siren: the run must end safely and,
// plugged back in, the cable must serve the next run of the same flow.
void StrikeEach(const Case& c, const std::vector<Fault>& faults, const Prepare& prepare = {}) {
  const Profile clean = CleanRun(c.flow, c.chip, prepare);
  ASSERT_FALSE(::testing::Test::HasFailure());
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    UsbSiren siren(c.flow, c.chip);
    if (prepare) prepare(siren.run, siren.chip);
    bool stalled = false;
    siren.MarkFault();
    switch (fault.strike) {
      case Strike::DenyAccess:
        siren.usb.DenyAccess(true);
        break;
      case Strike::HoldChannel:
        siren.usb.HoldChannelAElsewhere(true);
        break;
      case Strike::Pull:
        siren.usb.UnplugAtTransfer(clean.controls + clean.BulkAt(fault.phase, fault.fraction));
        break;
      case Strike::Stall:
        siren.run.view.onRefresh = [&siren, &stalled, phase = std::string(fault.phase)] {
          if (stalled || siren.run.view.texts.m_strFlashStatus != phase) return;
          stalled = true;
          siren.usb.StallReads(true);
          siren.MarkFault();
        };
        break;
    }
    const Outcome outcome = siren.run.Run();
    siren.CheckEnd(outcome);
    if (fault.strike == Strike::DenyAccess || fault.strike == Strike::HoldChannel) {
      EXPECT_EQ(outcome, Outcome::Unreachable);
    }
    if (fault.strike == Strike::Pull) {
      EXPECT_FALSE(siren.usb.attached()) << "never pulled out";
    }
    if (fault.strike == Strike::Stall) {
      EXPECT_TRUE(stalled) << "never reached " << fault.phase;
    }
    if (siren.run.onlyChanges && fault.phase != nullptr && std::string(fault.phase) == "Reading") {
      EXPECT_TRUE(siren.run.EndedReading()) << "a read of the range failed, and the run went on";
    }
    // A failure shows at the next read; an erase's busy wait makes that once the erase's
    // typical time has passed.
    const bool erasing = fault.phase != nullptr && std::string(fault.phase) == "Erasing";
    const auto noticed = erasing ? 600ms : 0ms;
    EXPECT_LT(siren.SinceFault(), 1s + noticed) << "the flow waited on a cable that had failed";

    siren.PlugBackIn();
    const Outcome again = siren.run.Run();
    EXPECT_EQ(again, Outcome::Completed) << siren.run.Boxes();
    siren.CheckEnd(again);
    if (::testing::Test::HasFailure()) return;  // one broken point says enough
  }
}

TEST_P(FlowsOnUsb, FaultsEndSafelyAndPluggingBackInRecovers) {
  StrikeEach(GetParam(), FaultsOf(GetParam().flow));
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const Flow flow : {Flow::Program, Flow::Reader, Flow::Writer, Flow::FirmwareOnly}) {
    for (const ChipType chip : {ChipType::Ft2232C, ChipType::Ft2232H}) {
      cases.push_back({flow, chip});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Flows, FlowsOnUsb, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& test) {
                           return std::string(NameOf(test.param.flow)) + "_" +
                                  NameOf(test.param.chip);
                         });

// Writing only what must change, end to end: a siren that holds its image in part. Each
// scenario starts from the chip as a whole write of the flow's job leaves it.
struct ChangeScenario {
  const char* name;
  std::function<void(Bytes& chip, uint32_t rangeEnd)> chipFrom;
  const char* writerWords;   // the Writer's 4 sectors
  const char* programWords;  // Program's 2
};

const std::vector<ChangeScenario>& ChangeScenarios() {
  static const std::vector<ChangeScenario> scenarios = {
      {"blank", [](Bytes& chip, uint32_t) { std::fill(chip.begin(), chip.end(), 0xFF); },
       "Written and verified: 4 of 4 sectors rewritten (4 without an erase), 0 already held the "
       "image",
       "Programmed and verified: 2 of 2 sectors rewritten (2 without an erase), 0 already held "
       "the image"},
      {"the same image", [](Bytes&, uint32_t) {},
       "The siren already holds this image; nothing was written.",
       "The siren already holds this image; nothing was written."},
      {"one sector changed", [](Bytes& chip, uint32_t) { chip[kSector + 1000] ^= 0x21; },
       "Written and verified: 1 of 4 sectors rewritten, 3 already held the image",
       "Programmed and verified: 1 of 2 sectors rewritten, 1 already held the image"},
      // A message of a new length moves everything after it.
      {"moved from sector 1 on",
       [](Bytes& chip, uint32_t rangeEnd) {
         std::rotate(chip.begin() + kSector + 100, chip.begin() + kSector + 200,
                     chip.begin() + rangeEnd);
       },
       "Written and verified: 3 of 4 sectors rewritten, 1 already held the image",
       "Programmed and verified: 1 of 2 sectors rewritten, 1 already held the image"},
  };
  return scenarios;
}

// The scenario's chip, and only the changes written.
Prepare OnlyChangesFrom(const ChangeScenario& scenario) {
  return [&scenario](FlowOnCable& run, M25pFlash& chip) {
    run.onlyChanges = true;
    const Bytes job = run.Job();
    std::copy(job.begin(), job.end(), chip.memory().begin());
    std::fill(chip.memory().begin() + job.size(), chip.memory().begin() + run.EraseEnd(), 0xFF);
    scenario.chipFrom(chip.memory(), run.EraseEnd());
  };
}

bool AllErased(const Bytes& bytes, size_t from, size_t to) {
  return std::all_of(bytes.begin() + from, bytes.begin() + to, [](uint8_t b) { return b == 0xFF; });
}

class OnlyChangesOnUsb : public ::testing::TestWithParam<Case> {};

TEST_P(OnlyChangesOnUsb, WriteWhatMustChangeAsOnTheSimulatedCable) {
  const Case& c = GetParam();
  for (const ChangeScenario& scenario : ChangeScenarios()) {
    SCOPED_TRACE(scenario.name);
    const Prepare prepare = OnlyChangesFrom(scenario);
    SimulatedSiren simulated(c.flow);
    prepare(simulated.run, simulated.cable.chip());
    ASSERT_EQ(simulated.run.Run(), Outcome::Completed) << simulated.run.Boxes();
    UsbSiren siren(c.flow, c.chip);
    prepare(siren.run, siren.chip);
    const Outcome outcome = siren.run.Run();
    EXPECT_EQ(outcome, Outcome::Completed) << siren.run.Boxes();
    siren.CheckEnd(outcome);

    FlowOnCable& run = siren.run;
    const Bytes& memory = siren.chip.memory();
    const Bytes& before = run.before();
    const Bytes job = run.Job();
    EXPECT_TRUE(SameBytes(memory, simulated.cable.chip().memory()));
    EXPECT_TRUE(testing_support::HoldsWholeWrite(memory, before, run.EraseEnd(), job));
    EXPECT_TRUE(run.outcome().verified);
    EXPECT_TRUE(run.prompter.boxes().empty()) << run.Boxes();

    // No erase of a sector that was blank or held its bytes already, no program of a page
    // whose bytes are all erased: exactly what the sectors need.
    const testing_support::NeededChanges needs = run.Needs();
    const std::vector<uint32_t> erases = run.Addresses(M25pFlash::kSectorErase);
    std::vector<uint32_t> programs = run.Addresses(M25pFlash::kPageProgram);
    std::sort(programs.begin(), programs.end());  // a page the busy chip ignored comes again
    EXPECT_EQ(erases, needs.erases);
    EXPECT_EQ(programs, needs.programs);
    EXPECT_EQ(run.Executed(M25pFlash::kBulkErase), 0u);
    Bytes intended(run.EraseEnd(), 0xFF);  // the job and erased bytes to the range's end
    std::copy(job.begin(), job.end(), intended.begin());
    for (const uint32_t sector : erases) {
      EXPECT_FALSE(AllErased(before, sector, sector + kSector)) << "blank sector " << sector;
      EXPECT_FALSE(std::equal(intended.begin() + sector, intended.begin() + sector + kSector,
                              before.begin() + sector))
          << "sector " << sector << " held its bytes";
    }
    for (const uint32_t page : programs) {
      EXPECT_FALSE(AllErased(intended, page, page + kPage)) << "erased page " << page;
    }
    // The read-back reads every sector erased (up to the job's end) and every page programmed,
    // nothing else; with nothing written, reading the range was all.
    std::vector<uint32_t> readBack;
    for (uint32_t page = 0; page < run.EraseEnd(); page += kPage) {
      // As the whole write's read-back, it stops at the end of the job's bytes.
      const bool erased = std::count(erases.begin(), erases.end(), page / kSector * kSector) != 0 &&
                          page < job.size();
      const bool programmed = std::binary_search(programs.begin(), programs.end(), page);
      if (needs.Rewritten() == 0 || erased || programmed) readBack.push_back(page);
    }
    EXPECT_EQ(run.ReadBack(), readBack);

    const bool writer = c.flow == Flow::Writer;
    EXPECT_EQ(
        flows::EndingWords(writer ? flows::Flow::SirenWriter : flows::Flow::Program, run.outcome()),
        writer ? scenario.writerWords : scenario.programWords);
  }
}

// USB faults struck in every stage of an only-changes run that has every stage, the read of the
// range included: a read that fails ends the run with nothing written, anything later leaves a
// state such a run passes through, and the run after the replug completes from there.
TEST_P(OnlyChangesOnUsb, FaultsEndAsAStoppedRunMayAndPluggingBackInRecovers) {
  const std::vector<Fault> faults = {
      {"pulled out at the first read", Strike::Pull, "Reading", 0},
      {"pulled out while reading", Strike::Pull, "Reading", 0.5},
      {"stops answering while reading", Strike::Stall, "Reading"},
      {"pulled out at the first erase", Strike::Pull, "Erasing", 0},
      {"pulled out between erases", Strike::Pull, "Erasing", 0.5},
      {"pulled out while programming", Strike::Pull, "Programming", 0.5},
      {"stops answering while programming", Strike::Stall, "Programming"},
      {"pulled out while verifying", Strike::Pull, "Verifying", 0.5},
      {"stops answering at the verify", Strike::Stall, "Verifying"},
      {"pulled out at the close", Strike::Pull, nullptr, 1},
  };
  StrikeEach(GetParam(), faults, OnlyChangesFrom(ChangeScenarios().back()));
}

INSTANTIATE_TEST_SUITE_P(Flows, OnlyChangesOnUsb,
                         ::testing::Values(Case{Flow::Program, ChipType::Ft2232C},
                                           Case{Flow::Program, ChipType::Ft2232H},
                                           Case{Flow::Writer, ChipType::Ft2232C},
                                           Case{Flow::Writer, ChipType::Ft2232H}),
                         [](const ::testing::TestParamInfo<Case>& test) {
                           return std::string(NameOf(test.param.flow)) + "_" +
                                  NameOf(test.param.chip);
                         });

}  // namespace
