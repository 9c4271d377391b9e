// Every flash flow against a cable that gives out at each point of a clean run in turn, and
// against a chip that stays busy until the user presses Cancel. Whatever happens, the flow must
// end, close the link, claim success only for a finished job, and leave the chip either with
// its whole job or with a first part of it, never with anything outside its range.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>

#include "files/siren_image_flows.h"
#include "image/firmware_commands.h"
#include "image/program_flow.h"
#include "support/flash_state.h"
#include "support/flow_bench.h"
#include "support/hex_records.h"
#include "support/program_inputs.h"

namespace {

namespace fs = std::filesystem;
using spi::M25pFlash;
using testing_support::Bytes;
using Call = spi::SimulatedCable::Call;

constexpr uint32_t kChip = 256u << 10;
constexpr uint32_t kSector = 0x10000;
constexpr uint32_t kPage = 256;

enum class Flow { Program, Reader, Writer, FirmwareOnly };

const char* NameOf(Flow flow) {
  switch (flow) {
    case Flow::Program:
      return "Program";
    case Flow::Reader:
      return "Reader";
    case Flow::Writer:
      return "Writer";
    case Flow::FirmwareOnly:
      return "FirmwareOnly";
  }
  return "";
}

const char* NameOf(Call call) {
  static constexpr const char* kNames[] = {
      "CountDevices", "DescribeDevice", "OpenDevice",  "CloseDevice", "StartSpi",  "QueryClock",
      "SetPinLevels", "ReadUpperPins",  "TransferOut", "TransferIn",  "StatusRead"};
  return kNames[size_t(call)];
}

constexpr Call kCalls[] = {Call::CountDevices, Call::DescribeDevice, Call::OpenDevice,
                           Call::CloseDevice,  Call::StartSpi,       Call::QueryClockFrequency,
                           Call::SetPinLevels, Call::ReadUpperPins,  Call::TransferOut,
                           Call::TransferIn,   Call::StatusRead};

// Points to try among count events numbered from first: all of them when few, else the first,
// middle and last ones.
std::vector<uint32_t> Sample(uint32_t count, uint32_t first) {
  std::set<int64_t> picks;
  const int64_t n = count, mid = first + n / 2, last = first + n - 1;
  for (int64_t d = 0; d < 3; ++d) picks.insert({first + d, mid - 1 + d, last - d});
  std::vector<uint32_t> points;
  for (const int64_t pick : picks) {
    if (pick >= first && pick <= last) points.push_back(uint32_t(pick));
  }
  return points;
}

// The Program set-up of the matrix: one message that takes the image over 64 KiB (two sectors).
image::PreparationInputs ProgramSetUp(const testing_support::TempDir& folder) {
  auto inputs = testing_support::ProgramInputs(folder);
  testing_support::WriteSirenRateWav(folder / "message.wav", 40000);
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

const std::vector<std::pair<uint16_t, Bytes>> kFirmware = {{0xE000, {1, 2, 3, 4}},
                                                           {0xF800, Bytes(40, 0x5A)}};

// One flow set up on a fresh simulated siren whose chip holds something already.
class FlowUnderTest {
 public:
  // verify: the Verify tick of Program and Writer.
  explicit FlowUnderTest(Flow flow, bool verify = true) : m_flow(flow), m_verify(verify) {
    bench.UseStepClock();
    m_before = bench.FillChip();
    switch (flow) {
      case Flow::Program:
        m_inputs = ProgramSetUp(bench.dir);
        m_inputs.setup.m_bVerify = verify ? 1 : 0;
        m_job = ProgramImage();
        m_eraseEnd = uint32_t(((m_job.size() >> 16) + 1) * kSector);
        break;
      case Flow::Reader:
        break;
      case Flow::Writer: {
        std::mt19937 random(9);
        m_job.resize(200000);
        for (uint8_t& byte : m_job) byte = uint8_t(random());
        testing_support::WriteBytes(m_path, m_job);
        m_eraseEnd = kChip;
        break;
      }
      case Flow::FirmwareOnly: {
        std::string text;
        m_job.assign(m_before.begin(), m_before.begin() + kSector);
        for (const auto& [address, data] : kFirmware) {
          text += testing_support::HexRecord(address, data) + "\n";
          std::copy(data.begin(), data.end(), m_job.begin() + 256 + address - 0xE000);
        }
        text += testing_support::kHexEndRecord;
        testing_support::WriteBytes(m_hexPath, Bytes(text.begin(), text.end()));
        m_eraseEnd = kSector;
        break;
      }
    }
  }

  ui::FlowOutcome Run() {
    switch (m_flow) {
      case Flow::Program:
        return m_program.OnProgram(m_inputs, m_labels);
      case Flow::Reader:
        bench.prompter.QueueFile(m_path);
        return m_images.SirenReader(m_hmgDir);
      case Flow::Writer:
        bench.prompter.QueueFile(m_path);
        return m_images.SirenWriter(m_hmgDir, m_verify);
      case Flow::FirmwareOnly:
        bench.prompter.QueueAnswer(ui::Answer::No);
        bench.prompter.QueueFile(m_hexPath);
        return m_firmware.UpdateFirmwareOnly(m_setup, m_state, bench.dir.path().string() + "/");
    }
    return ui::FlowOutcome::Failed;
  }

  // What must hold after every run, whatever failed.
  void CheckEnd(ui::FlowOutcome outcome) {
    EXPECT_EQ(bench.link.m_ftHandle, 0u);
    if (!bench.Showed("Error closing device.")) {
      EXPECT_FALSE(bench.cable.isOpen());
    }
    EXPECT_EQ(bench.link.m_pProgress, nullptr);
    for (size_t i = 0; i < bench.progress.created(); ++i) {
      EXPECT_TRUE(bench.progress.at(i).destroyed);
    }
    EXPECT_EQ(bench.link.m_strFlashStatus, "");
    if (bench.Showed("The connection to the siren failed")) {
      EXPECT_EQ(outcome, ui::FlowOutcome::Failed);
    }
    if (outcome == ui::FlowOutcome::Failed) {
      EXPECT_TRUE(
          std::any_of(bench.prompter.boxes().begin(), bench.prompter.boxes().end(),
                      [](const ui::MessageBox& box) { return box.buttons == ui::Buttons::Ok; }))
          << "a failure is never silent";
    }

    if (m_flow == Flow::Reader) {
      EXPECT_EQ(bench.WriteFrames(), 0u);
      EXPECT_EQ(bench.memory(), m_before);
      if (outcome == ui::FlowOutcome::Completed) {
        EXPECT_EQ(testing_support::ReadBytes(m_path), m_before);
      } else if (outcome != ui::FlowOutcome::Cancelled) {
        EXPECT_FALSE(fs::exists(m_path)) << "no file is kept after a failure";
      }
      return;
    }
    EXPECT_TRUE(testing_support::HoldsPartOfWrite(bench.memory(), m_before, m_eraseEnd, m_job));
    if (outcome == ui::FlowOutcome::Completed) {
      EXPECT_TRUE(testing_support::HoldsWholeWrite(bench.memory(), m_before, m_eraseEnd, m_job))
          << "Completed only for a finished job";
    }
    if (outcome == ui::FlowOutcome::Refused) {
      EXPECT_EQ(bench.WriteFrames(), 0u);
      EXPECT_EQ(bench.memory(), m_before);
    }
  }

  size_t Cycles() const {
    return bench.Executed(M25pFlash::kSectorErase) + bench.Executed(M25pFlash::kPageProgram);
  }
  const Bytes& before() const { return m_before; }
  const std::string& path() const { return m_path; }

  testing_support::FlowBench bench{kChip};

 private:
  Flow m_flow;
  bool m_verify;
  Bytes m_before;
  Bytes m_job;  // what a write flow programs from address 0
  uint32_t m_eraseEnd = 0;
  std::string m_path = bench.dir / "siren.hmg";
  std::string m_hexPath = bench.dir / "firmware.hex";
  std::string m_hmgDir;
  image::PreparationInputs m_inputs;
  image::SlotLabels m_labels;
  image::SirenSetup m_setup;
  image::FirmwareDisplay m_state;
  image::ProgramFlow m_program{bench.link, bench.prompter, bench.view, bench.progress};
  files::SirenImageFlows m_images{bench.link, bench.prompter, bench.view, bench.progress};
  image::FirmwareCommands m_firmware{bench.link, bench.prompter, bench.view, bench.progress};
};

using FaultCase = std::tuple<Flow, Call>;

// FirmwareOnly_TransferOut fails while the fault described at SilentWriteFailure stands.

class CableFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(CableFault, EveryFailurePointEndsSafely) {
  const auto [flow, call] = GetParam();
  uint32_t calls = 0;
  {
    FlowUnderTest clean(flow);
    ASSERT_EQ(clean.Run(), ui::FlowOutcome::Completed);
    clean.CheckEnd(ui::FlowOutcome::Completed);
    calls = clean.bench.cable.CallCount(call);
  }
  for (const uint32_t successes : Sample(calls, 0)) {
    SCOPED_TRACE("fails after " + std::to_string(successes) + " of " + std::to_string(calls));
    FlowUnderTest run(flow);
    run.bench.cable.FailCall(call, successes);
    const ui::FlowOutcome outcome = run.Run();
    EXPECT_NE(outcome, ui::FlowOutcome::Cancelled) << "nobody pressed Cancel";
    run.CheckEnd(outcome);
  }
}

INSTANTIATE_TEST_SUITE_P(Flows, CableFault,
                         ::testing::Combine(::testing::Values(Flow::Program, Flow::Reader,
                                                              Flow::Writer, Flow::FirmwareOnly),
                                            ::testing::ValuesIn(kCalls)),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                           return std::string(NameOf(std::get<0>(info.param))) + "_" +
                                  NameOf(std::get<1>(info.param));
                         });

void PrintTo(Flow flow, std::ostream* out) { *out << NameOf(flow); }

class StuckChip : public ::testing::TestWithParam<Flow> {};

// The chip stays busy from the w-th program or erase cycle on; the user presses Cancel two
// polls later. The wait must end there and nothing more may be written.
TEST_P(StuckChip, CancelEndsEveryBusyWait) {
  const Flow flow = GetParam();
  size_t cycles = 0;
  {
    FlowUnderTest clean(flow);
    ASSERT_EQ(clean.Run(), ui::FlowOutcome::Completed);
    cycles = clean.Cycles();
  }
  for (const uint32_t cycle : Sample(uint32_t(cycles), 1)) {
    SCOPED_TRACE("stuck from cycle " + std::to_string(cycle) + " of " + std::to_string(cycles));
    FlowUnderTest run(flow);
    auto& bench = run.bench;
    auto& window = bench.progress.next();
    bench.OnceAfter({M25pFlash::kSectorErase, M25pFlash::kPageProgram}, cycle,
                    [&bench, &window](int pump) {
                      bench.cable.chip().SetBusyForever(true);
                      window.CancelOnPump(pump + 2);
                    });
    const ui::FlowOutcome outcome = run.Run();
    EXPECT_EQ(outcome, ui::FlowOutcome::Cancelled);
    EXPECT_EQ(bench.WriteFrames(), cycle) << "nothing is sent after the Cancel";
    EXPECT_FALSE(bench.Follows(M25pFlash::kRead, M25pFlash::kSectorErase)) << "no verify";
    for (const auto& box : bench.prompter.boxes()) {
      EXPECT_NE(box.buttons, ui::Buttons::Ok) << "Cancel shows nothing: " << box.text;
    }
    run.CheckEnd(outcome);
  }
}

INSTANTIATE_TEST_SUITE_P(Flows, StuckChip,
                         ::testing::Values(Flow::Program, Flow::Writer, Flow::FirmwareOnly),
                         [](const ::testing::TestParamInfo<Flow>& info) {
                           return std::string(NameOf(info.param));
                         });

// A write-enable, page-program or sector-erase that the cable fails must end the flow as a
// failure even without a verify pass: otherwise the flow would report its job done over a chip
// that does not hold it (Update Firmware Only would leave sector 0 erased, silently).
TEST(SilentWriteFailure, IsNeverReportedAsCompleted) {
  struct Case {
    const char* name;
    Flow flow;
    uint32_t successes;  // TransferOut calls that go through before the cable gives out
  } cases[] = {
      {"Program, Verify off: 2 sectors and 5 pages", Flow::Program, 2 * 2 + 2 * 5},
      {"Writer, Verify off: 4 sectors and 5 pages", Flow::Writer, 2 * 4 + 2 * 5},
      {"Update Firmware Only: sector 0 erased", Flow::FirmwareOnly, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FlowUnderTest run(c.flow, false);
    run.bench.cable.FailCall(Call::TransferOut, c.successes);
    const ui::FlowOutcome outcome = run.Run();
    EXPECT_NE(outcome, ui::FlowOutcome::Completed);
    run.CheckEnd(outcome);
  }
}

TEST(ReaderCancel, EveryPageKeepsTheWholePagesReadSoFar) {
  const uint32_t pages = kChip / kPage;
  for (const uint32_t pump : Sample(pages, 1)) {
    SCOPED_TRACE("Cancel at page " + std::to_string(pump));
    FlowUnderTest run(Flow::Reader);
    run.bench.progress.next().CancelOnPump(int(pump));
    const ui::FlowOutcome outcome = run.Run();
    // Cancel on the last page comes after the whole chip has been read.
    EXPECT_EQ(outcome, ui::FlowOutcome::Cancelled);
    EXPECT_EQ(testing_support::ReadBytes(run.path()),
              Bytes(run.before().begin(), run.before().begin() + pump * kPage));
    run.CheckEnd(outcome);
  }
}

}  // namespace

namespace spi {
// Test names say which call failed, by name.
void PrintTo(SimulatedCable::Call call, std::ostream* out) { *out << NameOf(call); }
}  // namespace spi
