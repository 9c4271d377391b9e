// Programming pages in batches that run ahead of the status read proving the chip ready, on
// the simulated siren and on the emulated FT2232C, with the chip's typical, maximum and random
// program times: the chip ends up holding exactly the image, and a page the busy chip ignored
// is found from the status bytes and sent again.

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
#include "ui/status_view.h"

namespace {

using spi::M25pFlash;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t k2MiB = 0x200000;
constexpr uint32_t kPage = 256;
constexpr uint32_t kBatch = spi::FlashLink::kPagesPerProgramBatch;

enum class Backend { Simulated, Ft2232c };
enum class Timing { Typical, Maximum, Random };

const char* NameOf(Backend backend) {
  return backend == Backend::Simulated ? "simulated cable" : "FT2232C";
}
const char* NameOf(Timing timing) {
  return timing == Timing::Typical ? "typical" : timing == Timing::Maximum ? "maximum" : "random";
}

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
  void Time(Timing timing, uint64_t seed = 0x5EED) {
    (timing == Timing::Random    ? testing_support::RandomTiming(seed)
     : timing == Timing::Typical ? testing_support::kTypicalTiming
                                 : testing_support::kMaximumTiming)
        .ApplyTo(*m_chip);
  }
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

// Checks the command order every page keeps (write enable, page program, status read) and
// that every page program frame carried its whole page.
ProgramLog CheckFrames(const M25pFlash& chip, uint32_t length) {
  ProgramLog pages;
  const auto& log = chip.log();
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i].opcode != M25pFlash::kPageProgram) continue;
    EXPECT_GT(i, 0u);
    EXPECT_LT(i + 1, log.size());
    if (i == 0 || i + 1 >= log.size()) continue;
    EXPECT_EQ(log[i - 1].opcode, M25pFlash::kWriteEnable) << "frame " << i;
    EXPECT_EQ(log[i + 1].opcode, M25pFlash::kReadStatus) << "frame " << i;
    if (log[i].executed) {
      EXPECT_EQ(log[i].dataBytes, std::min(kPage, length - log[i].address)) << "frame " << i;
    }
    (log[i].executed ? pages.taken : pages.ignored).push_back(log[i].address);
  }
  return pages;
}

class ProgramPages : public ::testing::TestWithParam<std::tuple<Backend, Timing>> {};

TEST_P(ProgramPages, TheChipHoldsTheImageWhateverItsProgramTimes) {
  const auto [backend, timing] = GetParam();
  Rig rig(backend);
  ASSERT_TRUE(rig.Open());
  rig.Time(timing);
  constexpr uint32_t kLength = 3 * kBatch * kPage + 17;  // a short page last
  const Bytes image = Image(kLength, 0x5A);
  testing_support::FakeProgressWindow progress;
  const spi::FlashLink::Progress attached(*rig.link, progress);

  EXPECT_TRUE(rig.link->ProgramPages(0, image.data(), kLength, true));
  EXPECT_FALSE(rig.link->aborted());
  EXPECT_TRUE(rig.prompter.boxes().empty());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), rig.chip().memory().begin()));
  EXPECT_TRUE(std::all_of(rig.chip().memory().begin() + kLength, rig.chip().memory().end(),
                          [](uint8_t byte) { return byte == 0xFF; }));
  EXPECT_EQ(progress.steps, int(3 * kBatch + 1)) << "one step per page";

  const ProgramLog pages = CheckFrames(rig.chip(), kLength);
  std::vector<uint32_t> distinct = pages.taken;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  EXPECT_EQ(distinct.size(), 3 * kBatch + 1) << "every page taken";
  if (timing == Timing::Typical) {
    EXPECT_TRUE(pages.ignored.empty()) << "the idle covers a typical program cycle";
    EXPECT_EQ(pages.taken.size(), 3 * kBatch + 1) << "no page sent twice";
  } else {
    // Longer cycles than the idle: the chip ignored pages, which were sent again.
    EXPECT_FALSE(pages.ignored.empty());
    for (const uint32_t address : pages.ignored) {
      EXPECT_TRUE(std::find(pages.taken.begin(), pages.taken.end(), address) != pages.taken.end())
          << "page 0x" << std::hex << address << " ignored and never sent again";
    }
  }
  if (const spi::MpsseEmulator* usb = rig.usb()) {
    EXPECT_TRUE(usb->violations().empty()) << usb->violations().front();
    if (timing == Timing::Typical) {
      // The look at the chip's state once the link is open, then one per batch.
      EXPECT_EQ(usb->counters().roundTrips, 1 + 4u) << "one round trip per batch of pages";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cables, ProgramPages,
                         ::testing::Combine(::testing::Values(Backend::Simulated, Backend::Ft2232c),
                                            ::testing::Values(Timing::Typical, Timing::Maximum,
                                                              Timing::Random)),
                         [](const ::testing::TestParamInfo<ProgramPages::ParamType>& test) {
                           std::string name = std::string(NameOf(std::get<0>(test.param))) + "_" +
                                              NameOf(std::get<1>(test.param));
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

// Programs only clear bits: a page sent again over what the chip took changes nothing, and a
// page the chip ignored keeps its erased bytes until it is sent again. Different random
// program times put the re-sent pages in different places.
TEST(ProgramPagesRecovery, RandomProgramTimesOverManySeedsEndInTheImage) {
  for (const uint64_t seed : {1u, 2u, 3u, 0xC0FFEEu, 0xDEADBEEFu}) {
    SCOPED_TRACE(seed);
    Rig rig(Backend::Simulated);
    ASSERT_TRUE(rig.Open());
    rig.Time(Timing::Random, seed);
    const Bytes image = Image(kBatch * kPage * 2, uint8_t(seed));
    EXPECT_TRUE(rig.link->ProgramPages(0, image.data(), uint32_t(image.size()), false));
    EXPECT_TRUE(std::equal(image.begin(), image.end(), rig.chip().memory().begin()));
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

}  // namespace
