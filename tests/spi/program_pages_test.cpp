// Programming pages in batches that run ahead of the chip, on the simulated siren and on the
// emulated FT2232C, with page times below, just above and far above the idle, spread and at
// the maximum: the chip ends up holding exactly the image, every page programmed once, a page
// the busy chip ignored found from its status and sent again, and the idle following the chip.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "spi/flash_link.h"
#include "spi/ftdi_cable.h"
#include "spi/simulated_cable.h"
#include "support/chip_timing.h"
#include "support/fake_progress_window.h"
#include "support/inject_faults.h"
#include "support/mpsse_emulator.h"
#include "support/scripted_prompter.h"
#include "support/tampered_replies.h"
#include "ui/status_view.h"

namespace {

using spi::M25pFlash;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t k2MiB = 0x200000;
constexpr uint32_t kPage = 256;
constexpr uint32_t kBatch = spi::FlashLink::kPagesPerProgramBatch;

enum class Backend { Simulated, Ft2232c };

const char* NameOf(Backend backend) {
  return backend == Backend::Simulated ? "simulated cable" : "FT2232C";
}

// Page program times around the idle the loop starts with (0.7 ms) and far above it.
testing_support::ChipTiming PageTime(const char* name, double seconds) {
  return {name,
          {seconds, M25pFlash::kTypicalTimes.sectorErase, M25pFlash::kTypicalTimes.bulkErase}};
}
const testing_support::ChipTiming kTimings[] = {
    testing_support::kTypicalTiming,          PageTime("just_below_the_idle", 0.00069),
    PageTime("just_above_the_idle", 0.00071), PageTime("old_datasheet_typical", 0.0014),
    testing_support::kMaximumTiming,          testing_support::RandomTiming(0x5EED),
};

// An erased M25P16 behind the cable of the chosen backend, its cycles on the cable's clock.
class Rig {
 public:
  explicit Rig(Backend backend) {
    if (backend == Backend::Simulated) {
      m_simulated = std::make_unique<spi::SimulatedCable>(k2MiB);
      m_chip = &m_simulated->chip();
      m_cable = m_simulated.get();
    } else {
      m_ownChip = std::make_unique<M25pFlash>(k2MiB);
      m_chip = m_ownChip.get();
      m_usb = std::make_unique<spi::MpsseEmulator>(m_chip);
      m_usb->DriveChipTiming();
      m_ftdi = std::make_unique<spi::FtdiCable>(
          *m_usb, [this] { return m_usb->Now(); },
          [this](std::chrono::nanoseconds time) { m_usb->Sleep(time); });
      m_cable = m_ftdi.get();
    }
    link = std::make_unique<spi::FlashLink>(*m_cable, prompter, view);
  }

  bool Open() {
    if (!link->OpenAndIdentify()) return false;
    m_chip->ClearLog();
    if (m_usb) m_usb->ResetCounters();
    return true;
  }
  void Time(const testing_support::ChipTiming& timing) { timing.ApplyTo(*m_chip); }
  M25pFlash& chip() { return *m_chip; }
  spi::SimulatedCable* simulated() { return m_simulated.get(); }
  const spi::MpsseEmulator* usb() const { return m_usb.get(); }

  testing_support::ScriptedPrompter prompter;
  ui::NullStatusView view;
  std::unique_ptr<spi::FlashLink> link;

 private:
  std::unique_ptr<spi::SimulatedCable> m_simulated;
  std::unique_ptr<M25pFlash> m_ownChip;
  std::unique_ptr<spi::MpsseEmulator> m_usb;
  std::unique_ptr<spi::FtdiCable> m_ftdi;
  M25pFlash* m_chip = nullptr;
  spi::CableLibrary* m_cable = nullptr;
};

Bytes Image(uint32_t size, uint8_t seed) {
  Bytes bytes(size);
  for (uint32_t i = 0; i < size; ++i) bytes[i] = uint8_t(seed + 37 * i + (i >> 8));
  return bytes;
}

// What the chip saw of the page programs: the pages it took (in order) and the ones it ignored.
struct ProgramLog {
  std::vector<uint32_t> taken;
  std::vector<uint32_t> ignored;
};

// Checks the frames every page keeps (write enable, status read, page program) and that every
// page program frame carried its whole page.
ProgramLog CheckFrames(const M25pFlash& chip, uint32_t length) {
  ProgramLog pages;
  const auto& log = chip.log();
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i].opcode != M25pFlash::kPageProgram) continue;
    EXPECT_GE(i, 2u);
    if (i < 2) continue;
    EXPECT_EQ(log[i - 2].opcode, M25pFlash::kWriteEnable) << "frame " << i;
    EXPECT_EQ(log[i - 1].opcode, M25pFlash::kReadStatus) << "frame " << i;
    if (log[i].executed) {
      EXPECT_EQ(log[i].dataBytes, std::min(kPage, length - log[i].address)) << "frame " << i;
    }
    (log[i].executed ? pages.taken : pages.ignored).push_back(log[i].address);
  }
  return pages;
}

class ProgramPages
    : public ::testing::TestWithParam<std::tuple<Backend, testing_support::ChipTiming>> {};

TEST_P(ProgramPages, EveryPageProgrammedOnceAndTheChipHoldsTheImage) {
  const auto [backend, timing] = GetParam();
  Rig rig(backend);
  ASSERT_TRUE(rig.Open());
  rig.Time(timing);
  constexpr uint32_t kLength = 8 * kBatch * kPage + 17;  // a short page last
  const Bytes image = Image(kLength, 0x5A);
  testing_support::FakeProgressWindow progress;
  const spi::FlashLink::Progress attached(*rig.link, progress);

  EXPECT_TRUE(rig.link->ProgramPages(0, image.data(), kLength, true));
  EXPECT_FALSE(rig.link->aborted());
  EXPECT_TRUE(rig.prompter.boxes().empty());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), rig.chip().memory().begin()));
  EXPECT_TRUE(std::all_of(rig.chip().memory().begin() + kLength, rig.chip().memory().end(),
                          [](uint8_t byte) { return byte == 0xFF; }));
  constexpr uint32_t kPages = 8 * kBatch + 1;
  EXPECT_EQ(progress.steps, int(kPages)) << "one step per page";

  const ProgramLog pages = CheckFrames(rig.chip(), kLength);
  std::vector<uint32_t> distinct = pages.taken;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  EXPECT_EQ(distinct.size(), kPages) << "every page taken";
  EXPECT_EQ(pages.taken.size(), kPages) << "no page programmed twice";
  for (const uint32_t address : pages.ignored) {
    EXPECT_TRUE(std::find(pages.taken.begin(), pages.taken.end(), address) != pages.taken.end())
        << "page 0x" << std::hex << address << " ignored and never sent again";
  }
  if (const spi::MpsseEmulator* usb = rig.usb()) {
    EXPECT_TRUE(usb->violations().empty()) << usb->violations().front();
    if (timing.times.pageProgram == M25pFlash::kTypicalTimes.pageProgram) {
      EXPECT_TRUE(pages.ignored.empty()) << "the idle covers a typical program cycle";
      EXPECT_EQ(usb->counters().roundTrips, 9u) << "one round trip per batch of pages";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cables, ProgramPages,
                         ::testing::Combine(::testing::Values(Backend::Simulated, Backend::Ft2232c),
                                            ::testing::ValuesIn(kTimings)),
                         [](const ::testing::TestParamInfo<ProgramPages::ParamType>& test) {
                           std::string name = std::string(NameOf(std::get<0>(test.param))) + "_" +
                                              std::get<1>(test.param).name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

// The idle follows the chip: after some batches it lies just above a fixed page time, whether
// the chip is faster or slower than the idle the loop starts with.
TEST(ProgramPagesIdle, SettlesJustAboveTheChipsPageTime) {
  for (const double page : {0.0005, 0.00064, 0.0008, 0.0014, 0.003}) {
    SCOPED_TRACE(page);
    Rig rig(Backend::Ft2232c);
    ASSERT_TRUE(rig.Open());
    rig.Time(PageTime("fixed", page));
    const Bytes image = Image(16 * kBatch * kPage, 0x33);
    EXPECT_TRUE(rig.link->ProgramPages(0, image.data(), uint32_t(image.size()), false));
    EXPECT_GE(rig.link->programIdleSeconds(), page);
    EXPECT_LE(rig.link->programIdleSeconds(), page * 1.05);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), rig.chip().memory().begin()));
  }
}

// Different random program times put the ignored pages in different places; each is sent again
// and programmed once.
TEST(ProgramPagesRecovery, RandomProgramTimesOverManySeedsEndInTheImage) {
  for (const uint64_t seed : {1u, 2u, 3u, 0xC0FFEEu, 0xDEADBEEFu}) {
    SCOPED_TRACE(seed);
    Rig rig(Backend::Simulated);
    ASSERT_TRUE(rig.Open());
    rig.Time(testing_support::RandomTiming(seed));
    const Bytes image = Image(kBatch * kPage * 4, uint8_t(seed));
    EXPECT_TRUE(rig.link->ProgramPages(0, image.data(), uint32_t(image.size()), false));
    EXPECT_TRUE(std::equal(image.begin(), image.end(), rig.chip().memory().begin()));
    EXPECT_EQ(CheckFrames(rig.chip(), uint32_t(image.size())).taken.size(), 4 * kBatch);
  }
}

// A Cancel is acted on between batches: the pages sent are whole, later ones are not sent.
TEST(ProgramPagesCancel, StopsBetweenBatchesWithEveryPageSentWhole) {
  Rig rig(Backend::Simulated);
  ASSERT_TRUE(rig.Open());
  testing_support::FakeProgressWindow progress;
  progress.CancelOnPump(2);
  const spi::FlashLink::Progress attached(*rig.link, progress);
  const Bytes image = Image(4 * kBatch * kPage, 0x11);
  EXPECT_EQ(rig.link->ProgramPages(0, image.data(), uint32_t(image.size()), true).error,
            spi::LinkError::Cancelled);
  EXPECT_TRUE(rig.link->aborted());
  const ProgramLog pages = CheckFrames(rig.chip(), uint32_t(image.size()));
  EXPECT_EQ(pages.taken.size() % kBatch, 0u) << "whole batches only";
  EXPECT_LT(pages.taken.size(), 4 * kBatch);
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + pages.taken.size() * kPage,
                         rig.chip().memory().begin()));
  EXPECT_TRUE(std::all_of(rig.chip().memory().begin() + pages.taken.size() * kPage,
                          rig.chip().memory().end(), [](uint8_t byte) { return byte == 0xFF; }));
}

// A batch that does not reach the chip whole stops the job: the flow must not go on as if the
// pages were there.
TEST(ProgramPagesFaults, AFailedBatchAbortsTheJob) {
  for (const char* fault : {"02@40", "05@3", "in@5", "gone@60"}) {
    SCOPED_TRACE(fault);
    Rig rig(Backend::Simulated);
    ASSERT_TRUE(rig.Open());
    testing_support::InjectFaults(*rig.simulated(), fault);
    const Bytes image = Image(2 * kBatch * kPage, 0x22);
    EXPECT_EQ(rig.link->ProgramPages(0, image.data(), uint32_t(image.size()), false).error,
              spi::LinkError::CableFailed);
    EXPECT_TRUE(rig.link->aborted());
  }
}

// A status read that cannot prove a page taken (a data line stuck low reads "idle, latch
// clear" after a write enable sent to an idle chip; a floating one, or a garbled byte, shows
// bits no M25P sets) stops the job as a connection failure after the batch under way, with no
// page programmed twice.
TEST(ProgramPagesFaults, AStatusThatProvesNothingStopsTheJob) {
  struct Case {
    const char* name;
    uint8_t (*line)(uint8_t);
  } const cases[] = {
      {"data line stuck low", [](uint8_t) { return uint8_t(0x00); }},
      {"data line floating", [](uint8_t) { return uint8_t(0xFF); }},
      {"a garbled status", [](uint8_t byte) { return uint8_t(byte | 0x40); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    spi::SimulatedCable cable(k2MiB);
    testing_support::TamperedReplies tampered(cable);
    testing_support::ScriptedPrompter prompter;
    ui::NullStatusView view;
    spi::FlashLink link(tampered, prompter, view);
    ASSERT_TRUE(link.OpenAndIdentify());
    cable.chip().ClearLog();
    tampered.Set([&c](uint8_t opcode, uint8_t byte) {
      return opcode == M25pFlash::kReadStatus ? c.line(byte) : byte;
    });
    const Bytes image = Image(3 * kBatch * kPage, 0x44);
    const spi::LinkResult programmed =
        link.ProgramPages(0, image.data(), uint32_t(image.size()), false);
    EXPECT_EQ(programmed.error, spi::LinkError::CableFailed);
    EXPECT_EQ(programmed.address, 0u) << "the page whose status proved nothing";
    EXPECT_TRUE(link.aborted());
    ASSERT_EQ(prompter.texts().size(), 1u);
    EXPECT_NE(prompter.texts()[0].find("status register read 0x"), std::string::npos);
    const ProgramLog pages = CheckFrames(cable.chip(), uint32_t(image.size()));
    EXPECT_LE(pages.taken.size(), kBatch) << "nothing after the batch under way";
    std::vector<uint32_t> distinct = pages.taken;
    std::sort(distinct.begin(), distinct.end());
    EXPECT_TRUE(std::adjacent_find(distinct.begin(), distinct.end()) == distinct.end());
  }
}

}  // namespace
