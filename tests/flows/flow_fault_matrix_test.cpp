// Every flash flow against every fault a simulated siren can show (HALVON_SIM_FAULTS), struck
// at every point of a clean run in turn: each SPI command failing from its first to its last
// use, the cable gone from each call on, each cable operation failing, the chip stuck or worn
// (programming no longer clears bit 0) from each program or erase on, the flash file not saved.
// Whatever happens, the flow must end, close the link, claim success only for a finished and
// (with a read-back) wholly read-back job, and leave the chip with its whole job or a first part
// of it, never with anything outside its range. A flow that reads back finds every byte that
// did not take. Update Firmware Only, which always reads its sector back, never leaves the first
// sector erased by its own choice: only a cable or chip that stops working half way through the
// rewrite can, and the user is told, as when the sector read back is not what was written.
// Each write flow runs again writing only what must change, on a chip that holds some of its
// job already: its reads of the range come first, a read that fails among them ends the run
// with nothing written, and whatever stops it leaves one of the states such a run passes
// through (see HoldsPartOfChanges).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "base/text_format.h"
#include "flows/firmware_update.h"
#include "flows/program.h"
#include "flows/siren_reader.h"
#include "flows/siren_writer.h"
#include "image/siren_image_layout.h"
#include "support/chip_timing.h"
#include "support/flash_state.h"
#include "support/flow_bench.h"
#include "support/flow_jobs.h"
#include "support/inject_faults.h"
#include "support/program_inputs.h"

namespace {

namespace fs = std::filesystem;
using spi::M25pFlash;
using testing_support::Bytes;
using Call = spi::SimulatedCable::Call;

constexpr uint32_t kChip = 256u << 10;
constexpr uint32_t kSector = 0x10000;
constexpr uint32_t kPage = 256;

enum class Flow {
  Program,
  ProgramNoVerify,
  Reader,
  Writer,
  WriterNoVerify,
  FirmwareOnly,
  ProgramChanges,
  ProgramChangesNoVerify,
  ProgramChangesOnBlank,
  WriterChanges,
  WriterChangesNoVerify,
  FirmwareOnlyChanges,
};

// Which flow a matrix flow runs, and what the chip holds before it.
enum class Kind { Program, Reader, Writer, FirmwareOnly };
enum class Start {
  Filled,      // other data everywhere: every sector of the range must be erased
  BlankFirst,  // sector 0 erased, other data after it: the image is programmed without an erase
  Mixed,       // for the Writer: a sector of every kind (see MixedChip)
  MixedAgain,  // for the Writer: two sectors to erase, one of them found late
};

struct FlowTraits {
  const char* name;
  Kind kind;
  bool verify;  // Verify on (Update Firmware Only reads its sector back all the same)
  bool onlyChanges;
  Start start;
};

constexpr FlowTraits kFlows[] = {
    {"Program", Kind::Program, true, false, Start::Filled},
    {"ProgramNoVerify", Kind::Program, false, false, Start::Filled},
    {"Reader", Kind::Reader, false, false, Start::Filled},
    {"Writer", Kind::Writer, true, false, Start::Filled},
    {"WriterNoVerify", Kind::Writer, false, false, Start::Filled},
    {"FirmwareOnly", Kind::FirmwareOnly, false, false, Start::Filled},
    {"ProgramChanges", Kind::Program, true, true, Start::Filled},
    {"ProgramChangesNoVerify", Kind::Program, false, true, Start::Filled},
    {"ProgramChangesOnBlank", Kind::Program, true, true, Start::BlankFirst},
    {"WriterChanges", Kind::Writer, true, true, Start::Mixed},
    {"WriterChangesNoVerify", Kind::Writer, false, true, Start::MixedAgain},
    {"FirmwareOnlyChanges", Kind::FirmwareOnly, false, true, Start::Filled},
};

const FlowTraits& TraitsOf(Flow flow) { return kFlows[size_t(flow)]; }
const char* NameOf(Flow flow) { return TraitsOf(flow).name; }
Kind KindOf(Flow flow) { return TraitsOf(flow).kind; }
bool Verifies(Flow flow) { return TraitsOf(flow).verify; }
// The flows that read back what they wrote: those with Verify, and Update Firmware Only always.
bool ReadsBack(Flow flow) { return Verifies(flow) || KindOf(flow) == Kind::FirmwareOnly; }
bool OnlyChanges(Flow flow) { return TraitsOf(flow).onlyChanges; }
// The only-changes flows that read their range before writing (Update Firmware Only has read
// its sector already and hands it over).
bool ReadsFirst(Flow flow) { return OnlyChanges(flow) && KindOf(flow) != Kind::FirmwareOnly; }

// The Program set-up of the matrix: one short message, so that every call point of a whole
// run can be tried; the Writer covers erasing several sectors.
image::PreparationInputs ProgramSetUp(const testing_support::TempDir& folder) {
  auto inputs = testing_support::ProgramInputs(folder);
  testing_support::WriteSirenRateWav(folder / "message.wav", 3000);
  inputs.setup.m_strWavPath[0] = "message.wav";
  return inputs;
}

const Bytes& ProgramImage() {
  static const Bytes image = [] {
    testing_support::TempDir folder;
    return testing_support::PreparedImage(ProgramSetUp(folder), kChip);
  }();
  return image;
}

// What the chip holds before each run: neither erased nor image-like, so every erased sector
// and every programmed page shows.
const Bytes& ChipBefore() {
  static const Bytes before = [] {
    testing_support::FlowBench bench(kChip);
    return bench.FillChip();
  }();
  return before;
}

// The Writer's only-changes starts, a sector of every kind in each. Mixed: sector 0 as a stopped
// write leaves it (its first 32 pages as the file, the rest erased), sector 1 other data
// (erased, then programmed whole), sector 2 the file's bytes already (left alone), sector 3
// blank (its pages of the file programmed without an erase). MixedAgain, with two erases and a
// blank sector between them: sector 0 other data, sector 1 blank, sector 2 the file's but for a
// byte of its 100th page (found to need an erase only once read that far), sector 3 with its
// first 6 pages as the file and the rest erased.
Bytes MixedChip(Start start) {
  Bytes chip = ChipBefore();
  const Bytes& file = testing_support::WriterTestFile();
  const auto asFile = [&](uint32_t from, uint32_t to) {
    std::copy(file.begin() + from, file.begin() + to, chip.begin() + from);
  };
  const auto erase = [&](uint32_t from, uint32_t to) {
    std::fill(chip.begin() + from, chip.begin() + to, 0xFF);
  };
  if (start == Start::Mixed) {
    asFile(0, 32 * kPage);
    erase(32 * kPage, kSector);
    asFile(2 * kSector, 3 * kSector);
    erase(3 * kSector, kChip);
  } else {
    erase(kSector, 2 * kSector);
    asFile(2 * kSector, 3 * kSector);
    chip[2 * kSector + 100 * kPage + 7] ^= 0x40;
    asFile(3 * kSector, 3 * kSector + 6 * kPage);
    erase(3 * kSector + 6 * kPage, kChip);
  }
  return chip;
}

const Bytes& StartOf(Start start) {
  static const Bytes blankFirst = [] {
    Bytes chip = ChipBefore();
    std::fill_n(chip.begin(), kSector, 0xFF);
    return chip;
  }();
  static const Bytes mixed = MixedChip(Start::Mixed);
  static const Bytes mixedAgain = MixedChip(Start::MixedAgain);
  switch (start) {
    case Start::Filled:
      break;
    case Start::BlankFirst:
      return blankFirst;
    case Start::Mixed:
      return mixed;
    case Start::MixedAgain:
      return mixedAgain;
  }
  return ChipBefore();
}

constexpr const char* kSectorIncomplete =
    "The connection to the siren failed while its first sector was being written back.";
constexpr const char* kSectorDifferent = "The siren's first sector does not hold what was written.";

// A worn chip holds what it was sent but for bit 0 of the bytes it programmed once worn: what
// such a run leaves is judged with bit 0 set everywhere.
Bytes WithBitZeroSet(Bytes bytes) {
  for (uint8_t& byte : bytes) byte |= 0x01;
  return bytes;
}

// One flow set up on a fresh simulated siren whose chip holds something already.
class FlowUnderTest {
 public:
  explicit FlowUnderTest(Flow flow) : m_flow(flow) {
    bench.UseStepClock();
    bench.memory() = m_before = StartOf(TraitsOf(flow).start);
    switch (KindOf(flow)) {
      case Kind::Program:
        m_inputs = ProgramSetUp(bench.dir);
        m_inputs.setup.m_bVerify = Verifies(flow) ? 1 : 0;
        m_job = ProgramImage();
        m_eraseEnd = uint32_t(((m_job.size() >> 16) + 1) * kSector);
        m_verifyPages = (m_job.size() + kPage - 1) / kPage;
        break;
      case Kind::Reader:
        break;
      case Kind::Writer: {
        m_job = testing_support::WriterTestFile();
        testing_support::WriteBytes(m_path, m_job);
        // The Writer pads the file with erased bytes and writes (and reads back) the chip.
        m_job.resize(kChip, image::kErasedByte);
        m_eraseEnd = kChip;
        m_verifyPages = kChip / kPage;  // a chip under 2 MiB is written and read back whole
        break;
      }
      case Kind::FirmwareOnly:
        m_job = testing_support::SectorWithTestFirmware(m_before);
        testing_support::WriteBytes(m_hexPath, testing_support::TestFirmwareHex());
        m_eraseEnd = kSector;
        m_verifyPages = kSector / kPage;
        break;
    }
    if (OnlyChanges(flow)) {
      m_needs = testing_support::ChangesNeeded(m_before, m_eraseEnd, m_job);
      m_verifyPages = m_needs.PagesReadBack();
    }
  }

  flows::Ending Run() {
    m_outcome = RunFlow();
    return m_outcome.ending;
  }
  flows::Outcome RunFlow() {
    const flows::Context& context = bench.context;
    const bool onlyChanges = OnlyChanges(m_flow);
    switch (KindOf(m_flow)) {
      case Kind::Program: {
        flows::ProgramRequest request;
        request.inputs = m_inputs;
        request.labels = &m_labels;
        request.onlyChanges = onlyChanges;
        return flows::Program(context, request);
      }
      case Kind::Reader:
        bench.prompter.QueueFile(m_path);
        return flows::SirenReader(context, {m_hmgDir});
      case Kind::Writer:
        bench.prompter.QueueFile(m_path);
        return flows::SirenWriter(context,
                                  {m_hmgDir, Verifies(m_flow), nullptr, {}, false, onlyChanges});
      case Kind::FirmwareOnly:
        bench.prompter.QueueAnswer(ui::Answer::No);
        bench.prompter.QueueFile(m_hexPath);
        return flows::UpdateFirmwareOnly(
            context, {m_setup, m_state, bench.dir.path().string() + "/", onlyChanges});
    }
    return flows::Ended(flows::Ending::Failed);
  }

  // What must hold after every run, whatever failed.
  void CheckEnd(flows::Ending outcome) {
    EXPECT_FALSE(bench.link.isOpen());
    CheckSirenHolds(outcome);
    if (!bench.Showed("Error closing device.")) {
      EXPECT_FALSE(bench.cable.isOpen());
    }
    EXPECT_FALSE(bench.link.progressAttached());
    for (size_t i = 0; i < bench.progress.created(); ++i) {
      EXPECT_TRUE(bench.progress.at(i).destroyed);
    }
    EXPECT_EQ(bench.view.texts.m_strFlashStatus, "");
    if (bench.Showed("The connection to the siren failed")) {
      EXPECT_EQ(outcome, flows::Ending::Failed);
    }
    if (outcome == flows::Ending::Failed) {
      EXPECT_TRUE(
          std::any_of(bench.prompter.boxes().begin(), bench.prompter.boxes().end(),
                      [](const ui::MessageBox& box) { return box.buttons == ui::Buttons::Ok; }))
          << "a failure is never silent";
    }

    if (KindOf(m_flow) == Kind::Reader) {
      EXPECT_EQ(bench.WriteFrames(), 0u);
      EXPECT_EQ(bench.memory(), m_before);
      if (outcome == flows::Ending::Completed) {
        EXPECT_EQ(testing_support::ReadBytes(m_path), m_before);
      } else {
        EXPECT_FALSE(fs::exists(m_path)) << "a copy is whole or not there";
      }
      return;
    }
    if (outcome == flows::Ending::Refused || outcome == flows::Ending::Unreachable) {
      EXPECT_EQ(bench.WriteFrames(), 0u);
      EXPECT_EQ(bench.memory(), m_before);
    }
    const bool whole =
        testing_support::HoldsWholeWrite(bench.memory(), m_before, m_eraseEnd, m_job);
    const bool worn = bench.cable.chip().worn();
    const Bytes memory = worn ? WithBitZeroSet(bench.memory()) : bench.memory();
    const Bytes before = worn ? WithBitZeroSet(m_before) : m_before;
    const Bytes job = worn ? WithBitZeroSet(m_job) : m_job;
    if (outcome == flows::Ending::Completed) {
      EXPECT_TRUE(ReadsBack(m_flow)
                      ? whole
                      : testing_support::HoldsWholeWrite(memory, before, m_eraseEnd, job))
          << "Completed only for a finished job";
      if (ReadsBack(m_flow)) {
        EXPECT_EQ(VerifyReads(), m_verifyPages)
            << "Completed with a read-back only when every page was read back";
      }
    }
    if (outcome == flows::Ending::Different) {
      EXPECT_TRUE(ReadsBack(m_flow));
      EXPECT_FALSE(whole) << "Different only for a chip that does not hold its job";
      EXPECT_TRUE(bench.Showed("Error verifying! Check connections and try again. Location "));
    }
    if (worn) {
      // Nothing failed on the way: the read-back alone can tell, and it misses no byte.
      EXPECT_EQ(outcome,
                ReadsBack(m_flow) && !whole ? flows::Ending::Different : flows::Ending::Completed);
    }
    if (OnlyChanges(m_flow)) {
      // What the sectors need is judged from the real chip before and the job, and a worn
      // chip's bytes compared with bit 0 set.
      EXPECT_TRUE(testing_support::HoldsPartOfChanges(bench.memory(), m_before, m_eraseEnd, m_job,
                                                      worn ? 0x01 : 0x00));
      CheckChanges(outcome);
    } else {
      EXPECT_TRUE(testing_support::HoldsPartOfWrite(memory, before, m_eraseEnd, job));
    }
    if (KindOf(m_flow) == Kind::FirmwareOnly && outcome != flows::Ending::Completed) {
      // Sector 0 as it was, as intended, or (only when the cable or chip gave out during the
      // rewrite) partly written with the user told.
      const Bytes sector(memory.begin(), memory.begin() + kSector);
      const bool asBefore = std::equal(sector.begin(), sector.end(), before.begin());
      if (!asBefore && sector != job) {
        EXPECT_EQ(outcome, flows::Ending::Failed);
        EXPECT_TRUE(bench.Showed(kSectorIncomplete));
      }
    }
    if (KindOf(m_flow) == Kind::FirmwareOnly && outcome == flows::Ending::Different) {
      // Where the sector differs, then what that means for the siren.
      const auto& boxes = bench.prompter.boxes();
      ASSERT_GE(boxes.size(), 2u);
      EXPECT_TRUE(boxes[boxes.size() - 2].text.starts_with("Error verifying!"));
      EXPECT_TRUE(boxes.back().text.starts_with(kSectorDifferent)) << boxes.back().text;
      EXPECT_EQ(boxes.back().caption, "Warning!");
      EXPECT_EQ(boxes.back().icon, ui::Icon::Stop);
    }
  }

  // An only-changes run: one that stopped while reading its range wrote nothing and says
  // where it could not read; one that read it found what the sectors need.
  void CheckChanges(flows::Ending outcome) {
    if (EndedReading()) {
      EXPECT_EQ(outcome, flows::Ending::Failed);
      EXPECT_EQ(m_outcome.siren, flows::SirenHolds::Unchanged);
      EXPECT_EQ(bench.WriteFrames(), 0u);
      EXPECT_EQ(bench.memory(), m_before);
      EXPECT_FALSE(m_outcome.changes.has_value());
      ASSERT_TRUE(m_outcome.problem.address.has_value());
      const std::string told = base::Format(
          "Could not read the flash at address 0x%x.\nNothing has been erased or written.",
          unsigned(*m_outcome.problem.address));
      EXPECT_EQ(m_outcome.problem.message, told);
      const auto& boxes = bench.prompter.boxes();
      const auto box = std::find_if(boxes.begin(), boxes.end(),
                                    [&told](const ui::MessageBox& b) { return b.text == told; });
      ASSERT_NE(box, boxes.end()) << ::testing::PrintToString(bench.prompter.texts());
      EXPECT_EQ(box->caption, "Warning!");
      EXPECT_EQ(box->icon, ui::Icon::Stop);
      EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(),
                              [](const ui::MessageBox& b) {
                                return b.text.starts_with("Could not read the flash");
                              }),
                1);
      return;
    }
    if (outcome == flows::Ending::Completed) {
      EXPECT_TRUE(m_outcome.changes.has_value()) << "a write that read its range says so";
    }
    if (m_outcome.changes) {
      const flows::ChangeSummary expected{m_needs.sectors, m_needs.Rewritten(),
                                          uint32_t(m_needs.erases.size()),
                                          uint32_t(m_needs.programs.size()), false};
      EXPECT_EQ(*m_outcome.changes, expected);
    }
  }

  // Whether the run stopped in the stage that reads the range before anything is written, the
  // range not read whole (a run that found nothing to write ends there too, done; one whose
  // status read after the reading failed has read it).
  bool EndedReading() {
    if (!ReadsFirst(m_flow) || m_outcome.ending == flows::Ending::Completed ||
        m_outcome.changes.has_value()) {
      return false;
    }
    for (size_t i = 0; i < bench.progress.created(); ++i) {
      const auto& stages = bench.progress.at(i).window.statusTexts;
      if (!stages.empty() && stages.back() == "Reading...") return true;
    }
    return false;
  }

  // A clean only-changes run erases exactly the sectors and programs exactly the pages that
  // need it, never erases the chip whole, and so leaves nothing but the job.
  void CheckCleanChanges() const {
    if (!OnlyChanges(m_flow)) return;
    std::vector<uint32_t> programs = bench.AddressesOf(M25pFlash::kPageProgram);
    std::sort(programs.begin(), programs.end());  // a page the busy chip ignored comes again
    EXPECT_EQ(bench.AddressesOf(M25pFlash::kSectorErase), m_needs.erases);
    EXPECT_EQ(programs, m_needs.programs);
    EXPECT_EQ(bench.Executed(M25pFlash::kBulkErase), 0u);
    EXPECT_EQ(bench.cable.chip().unerasedPrograms(), 0u) << "a page programmed where not erased";
  }

  // The reads an only-changes run made before it erased or programmed anything.
  size_t ReadsBeforeWriting() const {
    const auto& log = bench.cable.chip().log();
    size_t reads = 0;
    for (const auto& command : log) {
      if (command.opcode == M25pFlash::kPageProgram || command.opcode == M25pFlash::kSectorErase ||
          command.opcode == M25pFlash::kBulkErase) {
        break;
      }
      reads += command.opcode == M25pFlash::kRead ? 1 : 0;
    }
    return reads;
  }

  // What the outcome says the siren holds is never better than the truth: unchanged only when
  // it is, whole and verified only when the chip holds the whole job (a write that is not read
  // back cannot know), whole after every completed write, and a problem named whenever the flow
  // failed.
  void CheckSirenHolds(flows::Ending ending) const {
    EXPECT_EQ(m_outcome.ending, ending);
    const Bytes& memory = bench.cable.chip().memory();
    const bool writes = KindOf(m_flow) != Kind::Reader;
    if (m_outcome.siren == flows::SirenHolds::Unchanged) {
      EXPECT_TRUE(memory == m_before) << "said unchanged, but the chip changed";
    }
    if (m_outcome.siren == flows::SirenHolds::Whole) {
      EXPECT_TRUE(writes);
      if (m_outcome.verified) {
        EXPECT_TRUE(testing_support::HoldsWholeWrite(memory, m_before, m_eraseEnd, m_job));
      }
    }
    if (writes && ending == flows::Ending::Completed) {
      EXPECT_EQ(m_outcome.siren, flows::SirenHolds::Whole);
      EXPECT_EQ(m_outcome.verified, ReadsBack(m_flow));
    }
    if (m_outcome.verified) {
      EXPECT_EQ(m_outcome.siren, flows::SirenHolds::Whole);
    }
    if (ending == flows::Ending::Failed || ending == flows::Ending::Different ||
        ending == flows::Ending::Unreachable) {
      EXPECT_FALSE(m_outcome.problem.message.empty()) << "a failure names its problem";
    }
    if (ending == flows::Ending::Different) {
      EXPECT_TRUE(m_outcome.problem.address.has_value());
    }
  }

  // Reads of the flash after the last page program: the verify pass.
  size_t VerifyReads() const { return bench.ReadsAfterLastProgram(); }

  size_t Cycles() const {
    return bench.Executed(M25pFlash::kSectorErase) + bench.Executed(M25pFlash::kPageProgram);
  }
  const Bytes& before() const { return m_before; }
  const Bytes& job() const { return m_job; }
  const std::string& path() const { return m_path; }

  testing_support::FlowBench bench{kChip};

 private:
  Flow m_flow;
  Bytes m_before;
  Bytes m_job;  // what a write flow programs from address 0
  uint32_t m_eraseEnd = 0;
  size_t m_verifyPages = 0;
  testing_support::NeededChanges m_needs;  // for only the changes
  std::string m_path = bench.dir / "siren.hmg";
  std::string m_hexPath = bench.dir / "firmware.hex";
  std::string m_hmgDir;
  image::PreparationInputs m_inputs;
  image::SlotLabels m_labels;
  image::SirenSetup m_setup;
  flows::FirmwareDisplay m_state;
  flows::Outcome m_outcome;
};

// The faults of one family, each at every point where it can strike in a clean run.
enum class Family { Commands, Gone, Stuck, Worn, Operations };

const char* NameOf(Family family) {
  static constexpr const char* kNames[] = {"Commands", "Gone", "Stuck", "Worn", "Operations"};
  return kNames[size_t(family)];
}

// The points of one family in a clean run of a flow. The reads an only-changes flow makes of
// its range come first: a read failing among them must end the run there.
struct FaultPoints {
  std::vector<std::string> faults;
  size_t readsFirst = 0;  // of a flow that reads its range first
};

FaultPoints FaultsOf(Family family, Flow flow) {
  FlowUnderTest clean(flow);
  EXPECT_EQ(clean.Run(), flows::Ending::Completed);
  clean.CheckEnd(flows::Ending::Completed);
  clean.CheckCleanChanges();
  const auto& cable = clean.bench.cable;
  FaultPoints points;
  if (ReadsFirst(flow)) points.readsFirst = clean.ReadsBeforeWriting();
  std::vector<std::string>& faults = points.faults;
  auto every = [&faults](const std::string& word, size_t count) {
    for (size_t n = 1; n <= count; ++n) faults.push_back(word + "@" + std::to_string(n));
  };
  switch (family) {
    case Family::Commands: {
      static constexpr std::pair<const char*, uint8_t> kOpcodes[] = {
          {"ab", M25pFlash::kReadSignature}, {"06", M25pFlash::kWriteEnable},
          {"d8", M25pFlash::kSectorErase},   {"02", M25pFlash::kPageProgram},
          {"05", M25pFlash::kReadStatus},    {"03", M25pFlash::kRead}};
      for (const auto& [word, opcode] : kOpcodes) {
        const auto& log = cable.chip().log();
        every(word, size_t(std::count_if(log.begin(), log.end(), [opcode](const auto& command) {
                return command.opcode == opcode;
              })));
      }
      break;
    }
    case Family::Gone: {
      size_t calls = 0;
      for (int call = 0; call < int(Call::StatusRead); ++call) calls += cable.CallCount(Call(call));
      every("gone", calls);
      break;
    }
    case Family::Stuck:
      every("stuck", clean.bench.WriteFrames());
      break;
    case Family::Worn:
      every("worn", clean.Cycles());
      break;
    case Family::Operations: {
      static constexpr std::pair<const char*, Call> kOperations[] = {
          {"count", Call::CountDevices}, {"describe", Call::DescribeDevice},
          {"open", Call::OpenDevice},    {"close", Call::CloseDevice},
          {"spi", Call::StartSpi},       {"clock", Call::QueryClockFrequency},
          {"pins", Call::SetPinLevels},  {"gpio", Call::ReadUpperPins}};
      for (const auto& [word, call] : kOperations) every(word, cable.CallCount(call));
      faults.push_back("save");
      break;
    }
  }
  return points;
}

// One family of faults on one flow; a long family is tried in shards (every shards-th point
// from shard on), so that each test stays short under the sanitizers too.
struct FaultCase {
  Flow flow;
  Family family;
  size_t shard = 0;
  size_t shards = 1;
};

class FlowFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FlowFaults, EveryFaultAtEveryPointEndsSafely) {
  const FaultCase& c = GetParam();
  const FaultPoints points = FaultsOf(c.family, c.flow);
  const auto& faults = points.faults;
  ASSERT_GT(faults.size(), c.shard);
  for (size_t point = c.shard; point < faults.size(); point += c.shards) {
    const std::string& fault = faults[point];
    SCOPED_TRACE("HALVON_SIM_FAULTS=" + fault);
    FlowUnderTest run(c.flow);
    testing_support::InjectFaults(run.bench.cable, fault);
    const flows::Ending outcome = run.Run();
    EXPECT_NE(outcome, flows::Ending::Cancelled) << "nobody pressed Cancel";
    run.CheckEnd(outcome);
    if (fault.starts_with("03@") && std::stoul(fault.substr(3)) <= points.readsFirst) {
      EXPECT_TRUE(run.EndedReading()) << "a read of the range failed, and the run went on";
    }
    if (::testing::Test::HasFailure()) return;  // one broken point says enough
  }
}

// Every flow with every family, but the Reader, which programs and erases nothing, with stuck
// and worn. The Writer programs and verifies a whole chip (writing only the changes, it reads
// most of it first), and Update Firmware Only reads its sector before and after the rewrite, so
// their long families come in shards.
std::vector<FaultCase> FaultCases() {
  std::vector<FaultCase> cases;
  for (size_t index = 0; index < std::size(kFlows); ++index) {
    const Flow flow = Flow(index);
    for (const Family family :
         {Family::Commands, Family::Gone, Family::Stuck, Family::Worn, Family::Operations}) {
      const Kind kind = KindOf(flow);
      if (kind == Kind::Reader && (family == Family::Stuck || family == Family::Worn)) continue;
      const bool everyCall = family == Family::Commands || family == Family::Gone;
      const size_t shards = kind == Kind::Writer && (everyCall || family == Family::Worn) ? 4
                            : kind == Kind::FirmwareOnly && everyCall                     ? 2
                                                                                          : 1;
      for (size_t shard = 0; shard < shards; ++shard) {
        cases.push_back({flow, family, shard, shards});
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Flows, FlowFaults, ::testing::ValuesIn(FaultCases()),
                         [](const ::testing::TestParamInfo<FaultCase>& test) {
                           const FaultCase& c = test.param;
                           std::string name = std::string(NameOf(c.flow)) + "_" + NameOf(c.family);
                           if (c.shards > 1) name += "_" + std::to_string(c.shard + 1);
                           return name;
                         });

void PrintTo(const FaultCase& c, std::ostream* out) {
  *out << NameOf(c.flow) << " " << NameOf(c.family) << " " << c.shard + 1 << "/" << c.shards;
}

// Every flow leaves the chip holding exactly its job whatever the chip's program and erase
// times: typical ones, the datasheet's maximum (page programs far longer than the idle between
// the pages of a batch, so the chip ignores pages that must be sent again), and random ones
// between the two.
TEST(FlowsAtTheChipsPace, EndWithTheWholeJobWhateverTheCycleTimes) {
  const testing_support::ChipTiming timings[] = {testing_support::kTypicalTiming,
                                                 testing_support::kMaximumTiming,
                                                 testing_support::RandomTiming(0xA11CE)};
  for (const Flow flow :
       {Flow::Program, Flow::Reader, Flow::Writer, Flow::FirmwareOnly, Flow::ProgramChanges,
        Flow::ProgramChangesOnBlank, Flow::WriterChanges, Flow::FirmwareOnlyChanges}) {
    for (const auto& timing : timings) {
      SCOPED_TRACE(std::string(NameOf(flow)) + ", " + timing.name + " cycle times");
      FlowUnderTest run(flow);
      M25pFlash& chip = run.bench.cable.chip();
      timing.ApplyTo(chip);
      const flows::Ending outcome = run.Run();
      EXPECT_EQ(outcome, flows::Ending::Completed)
          << ::testing::PrintToString(run.bench.prompter.texts());
      run.CheckEnd(outcome);
      run.CheckCleanChanges();
      const auto& log = chip.log();
      const bool ignored = std::any_of(log.begin(), log.end(), [](const auto& command) {
        return command.opcode == M25pFlash::kPageProgram && !command.executed;
      });
      if (KindOf(flow) != Kind::Reader) {
        EXPECT_EQ(ignored, timing.PagesCanOutlastTheIdle())
            << "pages are sent again only when the chip was slower than the idle";
      }
    }
  }
}

// The chip stays busy from the w-th program or erase cycle on; the user presses Cancel at the
// second look at the window after that cycle began. The wait must end there and nothing more
// may be written (the pages of a batch go out together, so the rest of the stuck page's batch
// has been sent, and ignored by the busy chip). Update Firmware Only holds the Cancel while it
// rewrites its sector, so there the wait runs to its time limit and the stuck chip is
// reported. Writing only the changes, the cycles are those the changes need.
class StuckChip : public ::testing::TestWithParam<Flow> {};

TEST_P(StuckChip, CancelEndsEveryBusyWait) {
  const Flow flow = GetParam();
  size_t cycles = 0;
  {
    FlowUnderTest clean(flow);
    ASSERT_EQ(clean.Run(), flows::Ending::Completed);
    cycles = clean.Cycles();
  }
  for (size_t cycle = 1; cycle <= cycles; ++cycle) {
    SCOPED_TRACE("stuck from cycle " + std::to_string(cycle) + " of " + std::to_string(cycles));
    FlowUnderTest run(flow);
    auto& bench = run.bench;
    auto& window = bench.progress.next();
    testing_support::InjectFaults(bench.cable, "stuck@" + std::to_string(cycle));
    size_t framesWhenSeen = 0;
    bench.OnceAfter({M25pFlash::kSectorErase, M25pFlash::kPageProgram}, cycle,
                    [&bench, &window, &framesWhenSeen](int pump) {
                      framesWhenSeen = bench.WriteFrames();
                      window.CancelOnPump(pump + 2);
                    });
    const flows::Ending outcome = run.Run();
    EXPECT_EQ(bench.Executed(M25pFlash::kSectorErase) + bench.Executed(M25pFlash::kPageProgram),
              cycle);
    EXPECT_EQ(bench.WriteFrames(), framesWhenSeen) << "nothing is sent after the Cancel";
    EXPECT_FALSE(bench.Follows(M25pFlash::kRead, M25pFlash::kSectorErase)) << "no verify";
    if (OnlyChanges(flow)) {
      // Its range is read before anything is erased, and it may erase nothing at all: no read
      // after a page program either.
      EXPECT_FALSE(bench.Follows(M25pFlash::kRead, M25pFlash::kPageProgram)) << "no verify";
    }
    if (KindOf(flow) == Kind::FirmwareOnly) {
      EXPECT_EQ(outcome, flows::Ending::Failed);
      EXPECT_TRUE(bench.Showed("stayed busy"));
      EXPECT_TRUE(bench.Showed(kSectorIncomplete));
    } else {
      EXPECT_EQ(outcome, flows::Ending::Cancelled);
      for (const auto& box : bench.prompter.boxes()) {
        EXPECT_NE(box.buttons, ui::Buttons::Ok) << "Cancel shows nothing: " << box.text;
      }
    }
    run.CheckEnd(outcome);
    if (::testing::Test::HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Flows, StuckChip,
                         ::testing::Values(Flow::Program, Flow::Writer, Flow::FirmwareOnly,
                                           Flow::ProgramChanges, Flow::ProgramChangesOnBlank,
                                           Flow::WriterChanges, Flow::FirmwareOnlyChanges),
                         [](const ::testing::TestParamInfo<Flow>& test) {
                           return std::string(NameOf(test.param));
                         });

// Cancel at every page of the firmware sector's rewrite, during its erase and during its
// read-back: the sector is always finished and read back whole first, and the flow then ends
// as cancelled with the siren intact. Writing only the changes, the firmware's pages make the
// sector one to erase, and the same cycles follow.
TEST(FirmwareOnlyCancel, IsHeldUntilTheSectorIsWholeAgainAndReadBack) {
  std::vector<std::pair<uint8_t, size_t>> points = {{M25pFlash::kSectorErase, 1}};
  for (size_t page = 1; page <= kSector / kPage; ++page) {
    points.emplace_back(M25pFlash::kPageProgram, page);
  }
  // The reads after the sector's first 256, a batch at a time: the read-back.
  for (size_t read = kSector / kPage + 1; read <= 2 * kSector / kPage;
       read += spi::FlashLink::kPagesPerReadBatch) {
    points.emplace_back(M25pFlash::kRead, read);
  }
  for (const Flow flow : {Flow::FirmwareOnly, Flow::FirmwareOnlyChanges}) {
    for (const auto& [opcode, count] : points) {
      SCOPED_TRACE(std::string(NameOf(flow)) + ": Cancel after command " + std::to_string(count) +
                   " of opcode " + std::to_string(opcode));
      FlowUnderTest run(flow);
      run.bench.CancelAfter(opcode, count);
      EXPECT_EQ(run.Run(), flows::Ending::Cancelled);
      EXPECT_TRUE(
          testing_support::HoldsWholeWrite(run.bench.memory(), run.before(), kSector, run.job()));
      EXPECT_EQ(run.bench.Executed(M25pFlash::kPageProgram), kSector / kPage);
      EXPECT_EQ(run.VerifyReads(), kSector / kPage) << "the rewritten sector is read back";
      run.CheckEnd(flows::Ending::Cancelled);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// A Cancel after any batch of pages keeps nothing, even one that comes after the last batch
// was read.
TEST(ReaderCancel, AtAnyBatchKeepsNoPartialCopy) {
  const uint32_t batches = kChip / kPage / spi::FlashLink::kPagesPerReadBatch;
  for (const uint32_t pump : {1u, 2u, batches / 2, batches - 1, batches}) {
    SCOPED_TRACE("Cancel after batch " + std::to_string(pump));
    FlowUnderTest run(Flow::Reader);
    run.bench.progress.next().CancelOnPump(int(pump));
    const flows::Ending outcome = run.Run();
    EXPECT_EQ(outcome, flows::Ending::Cancelled);
    run.CheckEnd(outcome);
  }
}

// A chip whose block protection is on ignores erases and programs; each flow that writes
// refuses it before anything is sent that could change it (writing only the changes, before
// reading), and says so once. The Reader only looks, and reads it as any other.
TEST(WriteProtectedChip, RefusedByEveryFlowThatWritesBeforeAnythingIsErased) {
  for (size_t index = 0; index < std::size(kFlows); ++index) {
    const Flow flow = Flow(index);
    SCOPED_TRACE(NameOf(flow));
    FlowUnderTest run(flow);
    run.bench.cable.chip().SetStatusBits(0x0C);
    const flows::Ending outcome = run.Run();
    if (KindOf(flow) == Kind::Reader) {
      EXPECT_EQ(outcome, flows::Ending::Completed);
      continue;
    }
    EXPECT_EQ(outcome, flows::Ending::Refused);
    EXPECT_EQ(run.bench.WriteFrames(), 0u);
    EXPECT_EQ(run.bench.Executed(M25pFlash::kWriteEnable), 0u);
    if (ReadsFirst(flow)) {
      EXPECT_EQ(run.bench.Executed(M25pFlash::kRead), 0u);
    }
    const std::string told =
        "The siren's flash is write-protected (status register 0x0c).\nNothing has been erased "
        "or written.";
    const std::vector<std::string> texts = run.bench.prompter.texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), told), 1);
    run.CheckEnd(outcome);
  }
}

}  // namespace
