#include "spi/flash_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "spi/simulated_cable.h"
#include "support/chip_timing.h"
#include "support/fake_progress_window.h"
#include "support/inject_faults.h"
#include "support/recording_view.h"
#include "support/scripted_prompter.h"
#include "support/tampered_replies.h"

namespace {

using spi::M25pFlash;
using spi::SimulatedCable;
using Call = SimulatedCable::Call;
using Texts = std::vector<std::string>;

constexpr uint32_t k2MiB = 2u << 20;

// A link on a simulated siren, with the boxes and the status texts it shows recorded.
struct Bench {
  explicit Bench(uint32_t chipSize = k2MiB) : cable(chipSize) {
    view.SetSnapshot([this] {
      return view.texts.m_strUsbConnection + "|" + view.texts.m_strFlashStatus + "|" +
             view.texts.m_strFlashId;
    });
  }
  void Open() {
    link.SetupUsb();
    ASSERT_FALSE(link.aborted());
    link.IdentifyFlash();
    ASSERT_FALSE(link.aborted());
    cable.chip().ClearLog();
    prompter.Clear();
  }
  std::vector<uint8_t> opcodes() const {
    std::vector<uint8_t> out;
    for (const auto& command : cable.chip().log()) out.push_back(command.opcode);
    return out;
  }

  SimulatedCable cable;
  testing_support::ScriptedPrompter prompter;
  testing_support::RecordingView view;
  spi::FlashLink link{cable, prompter, view};
};

// A sector erase started on the chip's pins, as a run that was stopped may have left one.
void StartEraseBehindTheLink(M25pFlash& chip, uint32_t address) {
  for (const std::vector<uint8_t>& frame :
       {std::vector<uint8_t>{0x06},
        std::vector<uint8_t>{0xD8, uint8_t(address >> 16), uint8_t(address >> 8), 0x00}}) {
    chip.Select();
    for (const uint8_t byte : frame) chip.Clock(byte);
    chip.Deselect();
  }
}

TEST(SetupUsb, QuietWithoutVerboseAndFourBoxesWithIt) {
  Bench quiet;
  EXPECT_TRUE(quiet.link.SetupUsb());
  EXPECT_TRUE(quiet.prompter.boxes().empty());
  EXPECT_TRUE(quiet.link.isOpen());
  EXPECT_EQ(quiet.view.texts.m_strUsbConnection, "Device Connected");

  Bench verbose;
  verbose.link.SetVerbose(true);
  verbose.link.SetupUsb();
  const Texts texts = verbose.prompter.texts();
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0], "FT2232C device found.");
  EXPECT_EQ(texts[1].rfind("Device name = Simulated Siren A; Location ID = ", 0), 0u) << texts[1];
  EXPECT_EQ(texts[2], "Clock frequency = 6000000 Hz.");
  EXPECT_EQ(texts[3], "Upper GPIO = 1, 1, 0, 1.");
  for (const auto& box : verbose.prompter.boxes()) EXPECT_EQ(box.caption, "");
}

TEST(SetupUsb, OpensTheLastOfTwoCables) {
  Bench one, two;
  one.link.SetVerbose(true);
  two.link.SetVerbose(true);
  two.cable.SetDeviceCount(2);
  one.link.SetupUsb();
  two.link.SetupUsb();
  char name[50];
  uint32_t secondLocation = 0;
  ASSERT_EQ(two.cable.DescribeDevice(1, name, sizeof name, secondLocation), 0u);
  EXPECT_EQ(two.prompter.texts()[1], "Device name = Simulated Siren A; Location ID = " +
                                         std::to_string(secondLocation) + ".");
  EXPECT_NE(one.prompter.texts()[1], two.prompter.texts()[1]);
  EXPECT_TRUE(two.link.isOpen());
}

TEST(SetupUsb, NoCableIsReportedAndStopsTheFlow) {
  Bench b;
  b.cable.SetDeviceCount(0);
  b.link.SetupUsb();
  EXPECT_EQ(b.prompter.texts(), Texts{"FT2232C device not found."});
  EXPECT_TRUE(b.link.aborted());
  EXPECT_FALSE(b.link.isOpen());
  EXPECT_EQ(b.cable.CallCount(Call::CountDevices), 10000u);
  EXPECT_EQ(b.cable.CallCount(Call::OpenDevice), 0u);
}

TEST(SetupUsb, PollingForACableEndsAfterTwoSeconds) {
  Bench b;
  b.cable.SetDeviceCount(0);
  double now = 0;
  b.link.SetClock([&now] { return now += 0.5; });
  b.link.SetupUsb();
  EXPECT_LT(b.cable.CallCount(Call::CountDevices), 10u);
  EXPECT_TRUE(b.link.aborted());
}

TEST(SetupUsb, FailuresOfEachCall) {
  struct Case {
    const char* fault;
    Texts boxes;  // verbose on
    bool open;
    int abort;
  } cases[] = {
      {"open@1", {"FT2232C device found.", "", "Could not open device."}, false, 1},
      {"spi@1",
       {"FT2232C device found.", "", "Error initialising SPI.", "Clock frequency = 6000000 Hz.",
        "Upper GPIO = 1, 1, 0, 1."},
       true,
       0},
      {"clock@1", {"FT2232C device found.", "", "Upper GPIO = 1, 1, 0, 1."}, true, 0},
      // The pins stay inputs and read low, which is what the report then says.
      {"pins@1",
       {"FT2232C device found.", "", "Clock frequency = 6000000 Hz.", "Upper GPIO = 0, 0, 0, 0."},
       true,
       0},
      {"gpio@1", {"FT2232C device found.", "", "Clock frequency = 6000000 Hz."}, true, 0},
  };
  for (const auto& c : cases) {
    Bench b;
    b.link.SetVerbose(true);
    SCOPED_TRACE(c.fault);
    testing_support::InjectFaults(b.cable, c.fault);
    b.link.SetupUsb();
    Texts texts = b.prompter.texts();
    ASSERT_EQ(texts.size(), c.boxes.size());
    texts[1] = "";  // the device-name report is checked elsewhere
    EXPECT_EQ(texts, c.boxes);
    EXPECT_EQ(b.link.isOpen(), c.open);
    EXPECT_EQ(b.link.aborted(), c.abort);
    EXPECT_EQ(b.view.texts.m_strUsbConnection, c.open ? "Device Connected" : "Idle");
  }
}

TEST(SetupUsb, FailedDescriptionStillReportsAnEmptyName) {
  Bench b;
  b.link.SetVerbose(true);
  testing_support::InjectFaults(b.cable, "describe@1");
  b.link.SetupUsb();
  ASSERT_GE(b.prompter.texts().size(), 2u);
  EXPECT_EQ(b.prompter.texts()[1], "Device name = ; Location ID = 0.");
}

TEST(CloseUsb, ParksThePinsAndClearsTheTexts) {
  Bench b;
  b.Open();
  EXPECT_EQ(b.view.texts.m_strFlashId, "0x14");
  b.link.CloseUsb();
  EXPECT_FALSE(b.link.isOpen());
  EXPECT_EQ(b.view.texts.m_strUsbConnection, "Idle");
  EXPECT_EQ(b.view.texts.m_strFlashId, "");
  EXPECT_EQ(b.cable.CallCount(Call::SetPinLevels), 2u);
  EXPECT_EQ(b.cable.CallCount(Call::CloseDevice), 1u);
  EXPECT_TRUE(b.prompter.boxes().empty());

  const int refreshes = b.view.refreshes;
  b.link.CloseUsb();  // closed already: nothing happens
  EXPECT_EQ(b.view.refreshes, refreshes);
  EXPECT_EQ(b.cable.CallCount(Call::CloseDevice), 1u);
}

// The siren's controller boots from the flash once it leaves reset: a Cancel during an erase
// must not hand it a chip still erasing.
TEST(CloseUsb, WaitsForACycleACancelLeftRunningBeforeTheControllerGetsTheFlash) {
  Bench b;
  b.Open();
  b.cable.chip().SetCycleTimes(M25pFlash::kMaximumTimes);
  testing_support::FakeProgressWindow progress;
  progress.CancelOnPump(2);
  const spi::FlashLink::Progress attached(b.link, progress);
  EXPECT_EQ(b.link.EraseSectors(0, 3).error, spi::LinkError::Cancelled);
  ASSERT_TRUE(b.cable.chip().busy());
  EXPECT_TRUE(b.link.CloseUsb());
  EXPECT_FALSE(b.cable.chip().busy());
  EXPECT_EQ(b.cable.chip().log().back().opcode, 0x05);
  EXPECT_TRUE(b.link.aborted()) << "the flow still ends cancelled";
}

TEST(CloseUsb, FailedCloseIsReportedAndTheLinkCountsAsClosed) {
  Bench b;
  b.Open();
  testing_support::InjectFaults(b.cable, "close@1");
  b.link.CloseUsb();
  EXPECT_EQ(b.prompter.texts(), Texts{"Error closing device."});
  EXPECT_FALSE(b.link.isOpen());
  EXPECT_EQ(b.view.texts.m_strUsbConnection, "Idle");
}

TEST(IdentifyFlash, ChipSizesBySignature) {
  struct Case {
    uint32_t size;
    const char* flashId;
    uint32_t lastAddress;
  } cases[] = {{256u << 10, "0x11", 0x3FFFF},
               {512u << 10, "0x12", 0x7FFFF},
               {1u << 20, "0x13", 0xFFFFF},
               {2u << 20, "0x14", 0x1FFFFF},
               {4u << 20, "0x15", 0x3FFFFF}};
  for (const auto& c : cases) {
    Bench b(c.size);
    b.link.SetVerbose(true);
    b.link.SetupUsb();
    b.prompter.Clear();
    b.link.IdentifyFlash();
    EXPECT_FALSE(b.link.aborted());
    EXPECT_EQ(b.view.texts.m_strFlashId, c.flashId);
    EXPECT_EQ(b.link.flashLastAddress(), c.lastAddress);
    EXPECT_EQ(b.prompter.texts(), (Texts{"Flash Status Register = 0x0.",
                                         std::string("Electronic Signature = ") + c.flashId + "."}))
        << "the status first: a busy chip would not give its signature";
  }
}

// A cycle a run before left running (an erase it cancelled) makes the chip answer nothing but
// the status read: identification waits for it instead of calling the chip unknown.
TEST(IdentifyFlash, ABusyChipIsWaitedForBeforeItsSignatureIsRead) {
  Bench b;
  M25pFlash& chip = b.cable.chip();
  chip.SetCycleTimes(M25pFlash::kMaximumTimes);
  StartEraseBehindTheLink(chip, 0x000000);
  ASSERT_TRUE(chip.busy());
  chip.ClearLog();
  EXPECT_TRUE(b.link.OpenAndIdentify());
  EXPECT_EQ(b.link.signature(), 0x14);
  EXPECT_TRUE(b.prompter.texts().empty());
  EXPECT_GE(b.cable.seconds(), M25pFlash::kMaximumTimes.sectorErase);
  const auto& log = chip.log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log.front().opcode, 0x05);
  EXPECT_EQ(log.back().opcode, 0xAB);
  EXPECT_TRUE(log.back().executed);
}

TEST(IdentifyFlash, UnknownSignatureIsReportedAndAborts) {
  // With the upper pin low the flash is out of reach: the data line floats high.
  Bench b;
  b.link.SetupUsb();
  ASSERT_TRUE(b.link.IdentifyFlash());
  ASSERT_EQ(b.link.flashLastAddress(), k2MiB - 1);
  b.prompter.Clear();
  const spi::ChipSelectIdle idle;
  spi::UpperPinSetup low{};
  b.cable.SetPinLevels(b.link.handle(), idle, low);
  b.link.IdentifyFlash();
  EXPECT_TRUE(b.link.aborted());
  EXPECT_EQ(b.view.texts.m_strFlashId, "0xff");
  EXPECT_EQ(b.link.flashLastAddress(), k2MiB - 1) << "unchanged";
  EXPECT_EQ(
      b.prompter.texts(),
      Texts{"Flash chip not recognised (signature 0xff).\nCheck the connection to the siren."});

  Bench failed;
  failed.link.SetupUsb();
  testing_support::InjectFaults(failed.cable, "ab@1");
  failed.link.IdentifyFlash();
  EXPECT_EQ(failed.view.texts.m_strFlashId, "0x0");
  EXPECT_TRUE(failed.link.aborted());
}

TEST(ProgramPage, WritesThroughWriteEnableAndWaitsUntilReady) {
  Bench b;
  b.Open();
  b.cable.chip().SetBusyPolls(3, 3, 3);
  const uint8_t data[4] = {0x12, 0x34, 0x56, 0x78};
  EXPECT_TRUE(b.link.ProgramPage(0x1FFF00, data, 4));
  // Write enable, the status that proves the latch set on an idle chip, the page program, then
  // the looks during the idle (the chip counts three reads busy).
  EXPECT_EQ(b.opcodes(), (std::vector<uint8_t>{0x06, 0x05, 0x02, 0x05, 0x05, 0x05, 0x05, 0x05}));
  EXPECT_EQ(b.cable.chip().log()[2].address, 0x1FFF00u);
  EXPECT_TRUE(b.cable.chip().log()[2].executed);
  EXPECT_EQ(b.cable.chip().memory()[0x1FFF03], 0x78);
  EXPECT_FALSE(b.cable.chip().busy());
}

TEST(ProgramPage, SendsNothingOnceAborted) {
  Bench b;
  b.Open();
  b.link.Abort();
  const uint8_t data[1] = {0};
  EXPECT_EQ(b.link.ProgramPage(0, data, 1).error, spi::LinkError::Aborted);
  b.link.TestWrite();
  EXPECT_TRUE(b.cable.chip().log().empty());
  EXPECT_EQ(b.cable.chip().memory()[0x200], 0xFF);
}

TEST(WaitWhileBusy, VerboseShowsOneBoxPerPollWithTheWholeStatusByte) {
  Bench b;
  b.Open();
  b.cable.chip().SetBusyPolls(2, 2, 2);
  b.link.SetVerbose(true);
  b.link.EraseSectors(0, 1);
  // The write enable proved latched, then the erase's busy wait.
  EXPECT_EQ(b.prompter.texts(),
            (Texts{"Flash Status Register = 0x2.", "Flash Status Register = 0x3.",
                   "Flash Status Register = 0x3.", "Flash Status Register = 0x0."}));
}

TEST(WaitWhileBusy, FailedStatusReadAborts) {
  Bench b;
  b.Open();
  testing_support::InjectFaults(b.cable, "05@1");
  const uint8_t data[1] = {0};
  EXPECT_EQ(b.link.ProgramPage(0, data, 1).error, spi::LinkError::CableFailed);
  EXPECT_TRUE(b.link.aborted());
}

TEST(WaitWhileBusy, AStuckChipEndsAtTheTimeLimitWithoutAProgressWindow) {
  Bench b;
  b.Open();
  b.cable.chip().SetBusyForever(true);
  double now = 0;
  b.link.SetClock([&now] { return now += 1.0; });
  b.link.EraseChip();
  EXPECT_TRUE(b.link.aborted());
  ASSERT_EQ(b.prompter.texts().size(), 1u);
  EXPECT_NE(b.prompter.texts()[0].find("stayed busy"), std::string::npos);
  EXPECT_EQ(b.view.texts.m_strFlashStatus, "");
}

// Each sector is write enable, erase and a busy wait whose status reads see the erase end
// within 20 ms, or 5 % of the erase's length when that is longer (the status read's own round
// trip included), however long the chip takes.
TEST(EraseSectors, EachSectorWithWriteEnableEraseAndAWaitThatSeesItsEndSoon) {
  const testing_support::ChipTiming cases[] = {testing_support::kTypicalTiming,
                                               testing_support::kMaximumTiming,
                                               {"fast", {0.001, 0.05, 1}},
                                               {"quick", {0.001, 0.3, 1}},
                                               {"just inside the limit", {0.001, 14.9, 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    b.Open();
    c.ApplyTo(b.cable.chip());
    b.cable.chip().memory().assign(b.cable.chip().size(), 0x00);
    testing_support::FakeProgressWindow progress;
    const spi::FlashLink::Progress attached(b.link, progress);
    b.view.shown.clear();
    const double start = b.cable.seconds();
    EXPECT_TRUE(b.link.EraseSectors(0, 3));
    const double took = b.cable.seconds() - start;
    EXPECT_FALSE(b.link.aborted());
    const double erase = c.times.sectorErase;
    EXPECT_GE(took, 3 * erase);
    EXPECT_LE(took, 3 * (erase + std::max(spi::FlashLink::kNoticeSeconds,
                                          spi::FlashLink::kNoticeShare * erase)));
    const auto& log = b.cable.chip().log();
    std::vector<uint32_t> erased;
    for (size_t i = 0; i < log.size(); ++i) {
      if (log[i].opcode != 0xD8) continue;
      ASSERT_GT(i, 1u);
      EXPECT_EQ(log[i - 2].opcode, 0x06);
      EXPECT_EQ(log[i - 1].opcode, 0x05) << "the write enable proved latched";
      erased.push_back(log[i].address);
    }
    EXPECT_EQ(log.back().opcode, 0x05);
    EXPECT_EQ(erased, (std::vector<uint32_t>{0, 0x10000, 0x20000}));
    EXPECT_TRUE(std::all_of(b.cable.chip().memory().begin(),
                            b.cable.chip().memory().begin() + 3 * 0x10000,
                            [](uint8_t byte) { return byte == 0xFF; }));
    EXPECT_EQ(progress.steps, 3);
    EXPECT_EQ(b.view.shown.front(), "Device Connected|Erasing|0x14");
    EXPECT_EQ(b.view.shown.back(), "Device Connected||0x14");
  }
}

// An erase is sent with its write enable and the status read that proves the latch set; a
// data line stuck low cannot prove it, and the job stops at the first sector.
TEST(EraseSectors, AWriteEnableNotProvedStopsTheJob) {
  SimulatedCable cable(k2MiB);
  testing_support::TamperedReplies tampered(cable);
  testing_support::ScriptedPrompter prompter;
  ui::NullStatusView view;
  spi::FlashLink link(tampered, prompter, view);
  ASSERT_TRUE(link.OpenAndIdentify());
  tampered.Set([](uint8_t, uint8_t) { return uint8_t(0x00); });
  const spi::LinkResult erased = link.EraseSectors(0x10000, 3);
  EXPECT_EQ(erased.error, spi::LinkError::CableFailed);
  EXPECT_EQ(erased.address, 0x10000u);
  EXPECT_TRUE(link.aborted());
  EXPECT_EQ(prompter.texts(),
            Texts{"The flash chip's status register read 0x00, which it cannot show here.\nCheck "
                  "the connection to the siren."});
  size_t erases = 0;
  for (const auto& command : cable.chip().log()) erases += command.opcode == 0xD8 ? 1 : 0;
  EXPECT_EQ(erases, 1u);
}

TEST(EraseSectors, NoneToEraseSendsNothing) {
  Bench b;
  b.Open();
  EXPECT_TRUE(b.link.EraseSectors(0, 0));
  EXPECT_TRUE(b.cable.chip().log().empty());
}

// An erase a cancelled run left running is waited for: an erase sent to the busy chip would be
// ignored, and the pages programmed over what the sector held.
TEST(EraseSectors, AnEraseLeftRunningIsWaitedForFirst) {
  Bench b;
  M25pFlash& chip = b.cable.chip();
  chip.memory().assign(chip.size(), 0x00);
  chip.SetCycleTimes(M25pFlash::kMaximumTimes);
  StartEraseBehindTheLink(chip, 0x010000);
  ASSERT_TRUE(chip.busy());
  b.Open();
  EXPECT_TRUE(b.link.EraseSectors(0, 1));
  for (const auto& command : b.cable.chip().log()) {
    EXPECT_TRUE(command.executed) << "opcode " << int(command.opcode);
  }
  EXPECT_EQ(b.cable.chip().memory()[0], 0xFF);
  EXPECT_EQ(b.cable.chip().memory()[0x10000], 0xFF);
}

TEST(EraseSectors, CancelEndsTheBusyWaitAndStopsBeforeTheNextSector) {
  Bench b;
  b.Open();
  testing_support::FakeProgressWindow progress;
  progress.CancelOnPump(2);  // the first pump comes before the first status read
  const spi::FlashLink::Progress attached(b.link, progress);
  EXPECT_EQ(b.link.EraseSectors(0, 3).error, spi::LinkError::Cancelled);
  EXPECT_TRUE(b.link.aborted());
  EXPECT_EQ(b.opcodes(), (std::vector<uint8_t>{0x06, 0x05, 0xD8, 0x05}));
  EXPECT_EQ(b.view.texts.m_strFlashStatus, "Erasing");
  EXPECT_EQ(b.link.VerifyFlash(10, b.cable.chip().memory().data()).error, spi::LinkError::Cancelled)
      << "later steps abandon";
}

TEST(VerifyFlash, ReportsTheFirstDifferenceWithItsAddress) {
  // Every page that holds a byte of the length is read, in one batch here.
  struct Case {
    uint32_t length;
    uint32_t differenceAt;  // 0xFFFFFFFF: none
    bool same;
    int pagesRead;
  } cases[] = {{300, 257, false, 2}, {300, 255, false, 2},       {300, 299, false, 2},
               {300, 300, true, 2},  {256, 0xFFFFFFFF, true, 1}, {257, 0xFFFFFFFF, true, 2}};
  for (const auto& c : cases) {
    Bench b;
    b.Open();
    std::vector<uint8_t> expected(b.cable.chip().memory().begin(),
                                  b.cable.chip().memory().begin() + 1024);
    if (c.differenceAt < expected.size()) expected[c.differenceAt] = 0x00;
    testing_support::FakeProgressWindow progress;
    const spi::FlashLink::Progress attached(b.link, progress);
    const spi::LinkResult verified = b.link.VerifyFlash(c.length, expected.data());
    EXPECT_EQ(bool(verified), c.same) << c.differenceAt;
    EXPECT_EQ(int(b.cable.chip().log().size()), c.pagesRead) << c.differenceAt;
    if (!c.same) {
      EXPECT_EQ(verified.error, spi::LinkError::Different);
      EXPECT_EQ(verified.address, c.differenceAt);
      EXPECT_EQ(b.prompter.texts(),
                Texts{"Error verifying! Check connections and try again. Location " +
                      std::to_string(c.differenceAt) + "."});
      EXPECT_TRUE(progress.hidden());
      EXPECT_EQ(b.view.texts.m_strFlashStatus, "");
    } else {
      EXPECT_TRUE(b.prompter.boxes().empty());
      EXPECT_EQ(b.view.texts.m_strFlashStatus, "Verifying");
      EXPECT_EQ(progress.steps, c.pagesRead);
    }
  }
}

// The first difference does not end the read: the rest of the range is read, batch by batch, and
// every differing byte counted, unless a Cancel or a page that cannot be read ends it first.
TEST(VerifyFlash, CountsTheBytesThatDifferAfterTheFirst) {
  constexpr uint32_t kLength = 100000;  // four batches of reads, the last page short
  struct Case {
    const char* name;
    int cancelOnPump;  // 0: none
    int failedPage;    // from 1; 0: none
    spi::LinkError error;
  } cases[] = {
      {"read to the end", 0, 0, spi::LinkError::Different},
      {"Cancel after the first batch", 2, 0, spi::LinkError::Cancelled},
      {"a later page cannot be read", 0, 300, spi::LinkError::Unread},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    b.Open();
    auto& memory = b.cable.chip().memory();
    memory[0x1234] = 0x55;
    memory[40000] = 0x00;
    memory[kLength - 1] = 0x7E;
    memory[kLength] = 0x00;  // beyond the range compared
    const std::vector<uint8_t> expected(kLength, 0xFF);
    testing_support::FakeProgressWindow progress;
    if (c.cancelOnPump != 0) progress.CancelOnPump(c.cancelOnPump);
    if (c.failedPage != 0)
      testing_support::InjectFaults(b.cable, "03@" + std::to_string(c.failedPage));
    const spi::FlashLink::Progress attached(b.link, progress);

    const spi::LinkResult verified = b.link.VerifyFlash(kLength, expected.data());

    EXPECT_EQ(verified.error, c.error);
    if (c.error != spi::LinkError::Different) {
      EXPECT_EQ(verified.difference, std::nullopt);
      continue;
    }
    const spi::FlashDifference difference{0x1234, 0xFF, 0x55, 3, kLength};
    EXPECT_EQ(verified.difference, difference);
    EXPECT_EQ(verified.address, 0x1234u);
    EXPECT_EQ(spi::DescribeDifference(difference),
              "0x001234: expected 0xff, found 0x55; 3 of 100000 bytes differ");
    EXPECT_EQ(b.prompter.texts(),
              Texts{"Error verifying! Check connections and try again. Location 4660."});
    EXPECT_EQ(progress.steps, int((kLength + 255) / 256)) << "every page was read";
  }
}

// An erased chip checked against an erased image: comparing whatever the buffer held when a read
// failed (the page before, or nothing) would pass it. A page that cannot be read fails the
// verify at the first page of its batch, the first not proven.
TEST(VerifyFlash, APageThatCannotBeReadFailsTheVerifyAtItsBatch) {
  constexpr uint32_t kLength = 300 * 256 + 17;  // 301 pages, the last one short
  struct Case {
    const char* name;
    uint32_t page;  // the first page whose read fails, from 0
  } cases[] = {{"first page", 0}, {"middle page", 150}, {"last page", 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    b.Open();
    const std::vector<uint8_t> expected(kLength, 0xFF);
    testing_support::FakeProgressWindow progress;
    const spi::FlashLink::Progress attached(b.link, progress);
    testing_support::InjectFaults(b.cable, "03@" + std::to_string(c.page + 1));
    const spi::LinkResult verified = b.link.VerifyFlash(kLength, expected.data());
    EXPECT_EQ(verified.error, spi::LinkError::Unread);
    EXPECT_TRUE(b.link.aborted());
    const uint32_t batchStart =
        c.page / spi::FlashLink::kPagesPerReadBatch * spi::FlashLink::kPagesPerReadBatch;
    EXPECT_EQ(verified.address, batchStart * 256);
    char address[16];
    std::snprintf(address, sizeof address, "0x%x", batchStart * 256);
    EXPECT_EQ(b.prompter.texts(), Texts{std::string("Could not read the flash at address ") +
                                        address + ".\nSiren has NOT been verified."});
    EXPECT_TRUE(progress.hidden());
    EXPECT_EQ(progress.steps, int(batchStart));
    EXPECT_EQ(b.view.texts.m_strFlashStatus, "");
  }
}

// The window is seen before the first read and after every batch: a Cancel stops the reading
// after the batch under way.
TEST(VerifyFlash, CancelDuringVerify) {
  Bench b;
  b.Open();
  testing_support::FakeProgressWindow progress;
  progress.CancelOnPump(2);
  const spi::FlashLink::Progress attached(b.link, progress);
  constexpr uint32_t kBatch = spi::FlashLink::kPagesPerReadBatch;
  EXPECT_NE(b.link.VerifyFlash(3 * kBatch * 256, b.cable.chip().memory().data()).error,
            spi::LinkError::None);
  EXPECT_TRUE(b.link.aborted());
  EXPECT_EQ(b.cable.chip().log().size(), kBatch);
}

TEST(BenchCommands, TestWriteThenTestReadOnAnErasedChip) {
  Bench b;
  b.Open();
  b.link.TestWrite();
  b.link.TestRead(512);
  EXPECT_EQ(b.prompter.texts(),
            Texts{"Reading bytes:\n 0x200 = 0x39\n 0x201 = 0x32\n 0x202 = 0x33\n 0x203 = 0x36\n"
                  " 0x204 = 0x35\n 0x205 = 0xff\n 0x206 = 0xff\n 0x207 = 0xff\n 0x208 = 0xff\n"
                  " 0x209 = 0xff\n"});
  EXPECT_EQ(b.view.texts.m_strFlashStatus, "");
}

TEST(BenchCommands, TestReadAddressFormatting) {
  Bench b;
  b.Open();
  b.link.TestRead(0x1F0);
  b.link.TestRead(0x12345);
  ASSERT_EQ(b.prompter.texts().size(), 2u);
  EXPECT_EQ(b.prompter.texts()[0].substr(0, 29), "Reading bytes:\n 0x1f0 = 0xff\n");
  EXPECT_NE(b.prompter.texts()[0].find(" 0x1f9 = 0xff\n"), std::string::npos);
  EXPECT_EQ(b.prompter.texts()[1].substr(0, 31), "Reading bytes:\n 0x12345 = 0xff\n");

  testing_support::InjectFaults(b.cable, "03@1");
  b.link.TestRead(0x12345);
  EXPECT_EQ(b.prompter.texts().size(), 2u) << "a failed read shows nothing";
}

}  // namespace
