// Writing only what must change, on a simulated siren: the chip ends byte for byte as the whole
// write leaves it, only the sectors that need it are erased and only the pages that differ
// programmed, the stages with work are shown, the words say what was done, and a Cancel in any
// stage stops where it says.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "flows/ending_words.h"
#include "flows/firmware_update.h"
#include "flows/program.h"
#include "flows/siren_writer.h"
#include "support/flash_state.h"
#include "support/flow_bench.h"
#include "support/flow_jobs.h"
#include "support/inject_faults.h"
#include "support/program_inputs.h"
#include "support/tampered_replies.h"

namespace {

using spi::M25pFlash;
using testing_support::Bytes;
using Texts = std::vector<std::string>;

constexpr uint32_t kChip = 256u << 10;
constexpr uint32_t kSector = 0x10000;
constexpr uint32_t kPage = 256;
constexpr uint8_t kErased = 0xFF;

// The Writer's file: a whole chip of random bytes behind an erased message table, with some
// erased pages (never programmed by an only-changes write).
const Bytes& ImageFile() {
  static const Bytes file = [] {
    std::mt19937 random(5);
    Bytes bytes(kChip);
    for (uint8_t& byte : bytes) byte = uint8_t(random() % 0xFF);
    for (uint32_t page = 3; page < kChip / kPage; page += 37) {
      std::fill_n(bytes.begin() + page * kPage, kPage, kErased);
    }
    return testing_support::WithErasedTable(std::move(bytes));
  }();
  return file;
}

size_t ProgrammablePages(const Bytes& bytes, uint32_t from, uint32_t to) {
  size_t pages = 0;
  for (uint32_t page = from; page < to; page += kPage) {
    pages += std::any_of(bytes.begin() + page, bytes.begin() + page + kPage,
                         [](uint8_t b) { return b != kErased; });
  }
  return pages;
}

// What a siren holds before the write, made from the file.
struct Scenario {
  const char* name;
  std::function<void(Bytes&)> chipFrom;
  std::vector<uint32_t> erased;  // sectors the write must erase
  size_t programmed;             // pages it must program
  Texts stages;
  const char* words;
};

const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> scenarios = {
      {"blank",
       [](Bytes& chip) { std::fill(chip.begin(), chip.end(), kErased); },
       {},
       ProgrammablePages(ImageFile(), 0, kChip),
       {"Reading...", "Programming...", "Verifying..."},
       "Written and verified: 4 of 4 sectors rewritten (4 without an erase), 0 already held the "
       "image"},
      {"the same image",
       [](Bytes&) {},
       {},
       0,
       {"Reading..."},
       "The siren already holds this image; nothing was written."},
      {"one sector changed",
       [](Bytes& chip) { chip[2 * kSector + 1000] ^= 0x21; },
       {2 * kSector},
       ProgrammablePages(ImageFile(), 2 * kSector, 3 * kSector),
       {"Reading...", "Erasing...", "Programming...", "Verifying..."},
       "Written and verified: 1 of 4 sectors rewritten, 3 already held the image"},
      // A message of a new length moves everything after it.
      {"moved from sector 1 on",
       [](Bytes& chip) {
         std::rotate(chip.begin() + kSector + 100, chip.begin() + kSector + 200, chip.end());
       },
       {kSector, 2 * kSector, 3 * kSector},
       ProgrammablePages(ImageFile(), kSector, kChip),
       {"Reading...", "Erasing...", "Programming...", "Verifying..."},
       "Written and verified: 3 of 4 sectors rewritten, 1 already held the image"},
      // What a cancelled write leaves: sector 1 erased and half programmed, 2 and 3 erased.
      {"a write cancelled half way",
       [](Bytes& chip) { std::fill(chip.begin() + kSector + kSector / 2, chip.end(), kErased); },
       {},
       ProgrammablePages(ImageFile(), kSector + kSector / 2, kChip),
       {"Reading...", "Programming...", "Verifying..."},
       "Written and verified: 3 of 4 sectors rewritten (3 without an erase), 1 already held the "
       "image"},
  };
  return scenarios;
}

// The Writer on a simulated siren that holds what the scenario makes of the file, with only
// the changes written or the whole file.
struct WriterRun : testing_support::FlowBench {
  WriterRun(const Scenario& scenario, bool onlyChanges) : FlowBench(kChip) {
    memory() = ImageFile();
    scenario.chipFrom(memory());
    before = memory();
    outcome = Write(onlyChanges);
  }
  flows::Outcome Write(bool onlyChanges, bool verify = true) {
    cable.chip().ClearLog();
    flows::ImageFile file{ImageFile(), ImageFile().size()};
    flows::WriterRequest request{hmgDir, verify, &file, "siren.hmg", true, onlyChanges};
    return flows::SirenWriter(context, request);
  }
  std::string hmgDir;
  Bytes before;
  flows::Outcome outcome;
};

TEST(OnlyChanges, WriterLeavesTheChipAsTheWholeWriteDoesAndSendsOnlyWhatMustChange) {
  for (const Scenario& scenario : Scenarios()) {
    SCOPED_TRACE(scenario.name);
    WriterRun whole(scenario, false);
    WriterRun changes(scenario, true);
    ASSERT_EQ(whole.outcome.ending, flows::Ending::Completed);
    ASSERT_EQ(changes.outcome.ending, flows::Ending::Completed)
        << ::testing::PrintToString(changes.prompter.texts());
    EXPECT_EQ(changes.memory(), whole.memory());
    EXPECT_EQ(changes.memory(), ImageFile());
    EXPECT_TRUE(changes.prompter.boxes().empty());
    EXPECT_TRUE(changes.outcome.verified);
    EXPECT_EQ(changes.outcome.siren, flows::SirenHolds::Whole);

    EXPECT_EQ(changes.AddressesOf(M25pFlash::kSectorErase), scenario.erased);
    EXPECT_EQ(changes.Executed(M25pFlash::kBulkErase), 0u);
    EXPECT_EQ(changes.Executed(M25pFlash::kPageProgram), scenario.programmed);
    EXPECT_EQ(changes.cable.chip().unerasedPrograms(), 0u) << "a page programmed where not erased";
    // No page that must stay erased is programmed.
    for (const uint32_t page : changes.AddressesOf(M25pFlash::kPageProgram)) {
      EXPECT_NE(ProgrammablePages(ImageFile(), page, page + kPage), 0u) << page;
    }
    EXPECT_EQ(changes.progress.last().window.statusTexts, scenario.stages);
    EXPECT_EQ(flows::EndingWords(flows::Flow::SirenWriter, changes.outcome), scenario.words);
    EXPECT_EQ(changes.view.texts.m_strFlashStatus, "");
  }
}

// The read-back reads only what was written: every sector erased, every page programmed.
TEST(OnlyChanges, ReadsBackOnlyWhatWasWritten) {
  const Scenario& oneSector = Scenarios()[2];
  WriterRun changes(oneSector, true);
  const auto& log = changes.cable.chip().log();
  const auto lastProgram = std::find_if(log.rbegin(), log.rend(), [](const auto& command) {
    return command.opcode == M25pFlash::kPageProgram;
  });
  std::vector<uint32_t> readBack;
  for (auto command = log.rbegin(); command != lastProgram; ++command) {
    if (command->opcode == M25pFlash::kRead) readBack.push_back(command->address);
  }
  std::sort(readBack.begin(), readBack.end());
  ASSERT_EQ(readBack.size(), kSector / kPage);
  EXPECT_EQ(readBack.front(), 2 * kSector);
  EXPECT_EQ(readBack.back(), 3 * kSector - kPage);
}

// Without Verify nothing written is read back, and the outcome does not claim it was; a chip
// that already held the image was compared whole, which is a verify.
TEST(OnlyChanges, WithoutVerifyClaimsAReadBackOnlyWhenNothingWasWritten) {
  for (const size_t index : {size_t(1), size_t(2)}) {
    const Scenario& scenario = Scenarios()[index];
    SCOPED_TRACE(scenario.name);
    WriterRun run(scenario, false);
    run.memory() = run.before;
    const flows::Outcome outcome = run.Write(true, false);
    EXPECT_EQ(outcome.ending, flows::Ending::Completed);
    EXPECT_EQ(run.memory(), ImageFile());
    EXPECT_EQ(outcome.verified, scenario.programmed == 0);
    EXPECT_FALSE(run.Follows(M25pFlash::kRead, M25pFlash::kPageProgram));
  }
}

// A Cancel in each stage stops where it says: reading leaves the siren unchanged; erasing stops
// before the next sector; programming after the batch under way, the siren incomplete; during
// the read-back every page is written, none of it checked.
TEST(OnlyChanges, CancelInEachStageEndsThere) {
  // Sectors 1 and 3 must be erased, 2 is blank.
  const Scenario mixed{"mixed",
                       [](Bytes& chip) {
                         chip[kSector + 5] ^= 0x01;
                         std::fill_n(chip.begin() + 2 * kSector, kSector, kErased);
                         chip[3 * kSector + 5] ^= 0x01;
                       },
                       {kSector, 3 * kSector},
                       0,
                       {},
                       ""};
  struct Case {
    const char* stage;
    flows::SirenHolds siren;
    const char* words;
  };
  const Case cases[] = {
      {"Reading...", flows::SirenHolds::Unchanged, "Cancelled; the siren is unchanged"},
      {"Erasing...", flows::SirenHolds::Incomplete,
       "Cancelled: the siren is erased or partly written; write it again before use"},
      {"Programming...", flows::SirenHolds::Incomplete,
       "Cancelled: the siren is erased or partly written; write it again before use"},
      {"Verifying...", flows::SirenHolds::Whole,
       "Cancelled during the verify: the siren holds the whole image, not verified"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    testing_support::FlowBench bench(kChip);
    bench.memory() = ImageFile();
    mixed.chipFrom(bench.memory());
    const Bytes before = bench.memory();
    auto& window = bench.progress.next();
    size_t framesAtCancel = 0;
    window.onPump = [&](int) {
      if (!window.IsCancelled() && !window.statusTexts.empty() &&
          window.statusTexts.back() == c.stage) {
        framesAtCancel = bench.WriteFrames();
        window.Cancel();
      }
    };
    std::string folder;
    flows::ImageFile file{ImageFile(), ImageFile().size()};
    const flows::Outcome outcome =
        flows::SirenWriter(bench.context, {folder, true, &file, "siren.hmg", true, true});
    EXPECT_EQ(outcome.ending, flows::Ending::Cancelled);
    EXPECT_EQ(outcome.siren, c.siren);
    EXPECT_EQ(flows::EndingWords(flows::Flow::SirenWriter, outcome), c.words);
    EXPECT_TRUE(bench.prompter.boxes().empty()) << "a Cancel shows nothing";
    const auto& stages = window.statusTexts;
    EXPECT_EQ(stages.back(), c.stage) << "no stage after the one cancelled";
    if (std::string(c.stage) == "Erasing...") {
      EXPECT_EQ(bench.AddressesOf(M25pFlash::kSectorErase), std::vector<uint32_t>{kSector});
    }
    if (std::string(c.stage) != "Verifying...") {
      // Erases and batches of pages go out whole: nothing after the one under way.
      EXPECT_LE(bench.WriteFrames(), framesAtCancel + spi::FlashLink::kPagesPerProgramBatch);
    }
    if (c.siren == flows::SirenHolds::Unchanged) {
      EXPECT_EQ(bench.memory(), before);
    }
    if (c.siren == flows::SirenHolds::Whole) {
      EXPECT_EQ(bench.memory(), ImageFile());
    }
    EXPECT_FALSE(bench.link.isOpen());
  }
}

// A page that cannot be read proves nothing: the write fails before anything is erased, and
// says where.
TEST(OnlyChanges, AFailedReadFailsBeforeAnythingIsWritten) {
  testing_support::FlowBench bench(kChip);
  bench.memory() = ImageFile();
  bench.memory()[kSector] ^= 0x01;
  const Bytes before = bench.memory();
  testing_support::InjectFaults(bench.cable, "03@2");
  std::string folder;
  flows::ImageFile file{ImageFile(), ImageFile().size()};
  const flows::Outcome outcome =
      flows::SirenWriter(bench.context, {folder, true, &file, "siren.hmg", true, true});
  EXPECT_EQ(outcome.ending, flows::Ending::Failed);
  EXPECT_EQ(outcome.siren, flows::SirenHolds::Unchanged);
  EXPECT_EQ(bench.WriteFrames(), 0u);
  EXPECT_EQ(bench.memory(), before);
  EXPECT_EQ(bench.prompter.texts(),
            Texts{"Could not read the flash at address 0x0.\nNothing has been erased or written."});
  EXPECT_EQ(outcome.problem.address, 0u);
  EXPECT_EQ(flows::EndingWords(flows::Flow::SirenWriter, outcome),
            "Failed: see the message above; the siren is unchanged");
}

// A data line from the chip that comes loose after the chip was identified floats, and reads
// 0xFF: every page would look erased, to be programmed over what the chip holds. The status read
// before the first page is sent refuses the line, and nothing is written.
TEST(OnlyChanges, AFloatingDataLineIsCaughtBeforePagesGoOnBytesReadAsErased) {
  testing_support::FlowBench bench(kChip);
  const Bytes before = bench.FillChip();
  testing_support::TamperedReplies tampered(bench.cable);
  bool loose = false;
  tampered.Set([&loose](uint8_t opcode, uint8_t byte) {
    loose = loose || opcode == M25pFlash::kRead;
    return loose ? uint8_t(0xFF) : byte;
  });
  spi::FlashLink link(tampered, bench.prompter, bench.view);
  const flows::Context context{link, bench.prompter, bench.view, bench.progress};
  std::string folder;
  flows::ImageFile file{ImageFile(), ImageFile().size()};
  const flows::Outcome outcome =
      flows::SirenWriter(context, {folder, false, &file, "siren.hmg", true, true});
  EXPECT_EQ(outcome.ending, flows::Ending::Failed);
  EXPECT_EQ(outcome.siren, flows::SirenHolds::Unchanged);
  EXPECT_EQ(bench.WriteFrames(), 0u);
  EXPECT_EQ(bench.memory(), before);
  EXPECT_TRUE(bench.Showed("The flash chip's status register read 0xff"));
}

// On a 2 MiB chip, the Writer's range is the whole chip: with every sector to erase, one bulk
// erase takes 13 s where 32 sector erases take 19.
TEST(OnlyChanges, ErasesTheWholeChipWhenThatIsCheaper) {
  constexpr uint32_t k2MiB = 2u << 20;
  testing_support::FlowBench bench(k2MiB);
  bench.FillChip();
  std::mt19937 random(3);
  Bytes file(k2MiB);
  for (uint8_t& byte : file) byte = uint8_t(random() % 0xFF);
  file = testing_support::WithErasedTable(std::move(file));
  std::string folder;
  flows::ImageFile image{file, file.size()};
  const flows::Outcome outcome =
      flows::SirenWriter(bench.context, {folder, true, &image, "siren.hmg", true, true});
  ASSERT_EQ(outcome.ending, flows::Ending::Completed);
  EXPECT_EQ(bench.memory(), file);
  EXPECT_EQ(bench.Executed(M25pFlash::kBulkErase), 1u);
  EXPECT_EQ(bench.Executed(M25pFlash::kSectorErase), 0u);
  EXPECT_EQ(bench.progress.last().window.statusTexts,
            (Texts{"Reading...", "Erasing...", "Programming...", "Verifying..."}));
  EXPECT_EQ(flows::EndingWords(flows::Flow::SirenWriter, outcome),
            "Written and verified: 32 of 32 sectors rewritten after erasing the whole chip, 0 "
            "already held the image");
}

// Program: an image the siren holds already is only read; one that differs in one page is
// mended in its sector alone. The temporary files go either way.
TEST(OnlyChanges, ProgramWritesOnlyTheSectorsOfTheImageThatChanged) {
  testing_support::FlowBench bench(kChip);
  auto inputs = testing_support::ProgramInputs(bench.dir);
  testing_support::WriteSirenRateWav(bench.dir / "message.wav", 100000);
  inputs.setup.m_strWavPath[0] = "message.wav";
  inputs.setup.m_bVerify = 1;
  const Bytes image = testing_support::PreparedImage(inputs, kChip);
  ASSERT_GT(image.size(), kSector + kSector / 2);
  bench.FillChip();
  std::copy(image.begin(), image.end(), bench.memory().begin());
  // The rest of the image's last sector erased, as a full write leaves it.
  std::fill(bench.memory().begin() + image.size(), bench.memory().begin() + 3 * kSector, kErased);
  const Bytes before = bench.memory();

  flows::ProgramRequest request;
  request.inputs = inputs;
  request.onlyChanges = true;
  flows::Outcome outcome = flows::Program(bench.context, request);
  ASSERT_EQ(outcome.ending, flows::Ending::Completed);
  EXPECT_EQ(bench.WriteFrames(), 0u);
  EXPECT_EQ(bench.memory(), before);
  EXPECT_EQ(flows::EndingWords(flows::Flow::Program, outcome),
            "The siren already holds this image; nothing was written.");

  bench.memory()[kSector + 300] ^= 0x10;
  bench.cable.chip().ClearLog();
  outcome = flows::Program(bench.context, request);
  ASSERT_EQ(outcome.ending, flows::Ending::Completed);
  EXPECT_EQ(bench.memory(), before);
  EXPECT_EQ(bench.AddressesOf(M25pFlash::kSectorErase), std::vector<uint32_t>{kSector});
  EXPECT_EQ(flows::EndingWords(flows::Flow::Program, outcome),
            "Programmed and verified: 1 of 3 sectors rewritten, 2 already held the image");
}

// Update Firmware Only: a firmware the siren holds already leaves the sector as it is; a new
// one is written and read back as always.
TEST(OnlyChanges, FirmwareOnlyRewritesTheSectorOnlyForANewFirmware) {
  for (const bool installed : {true, false}) {
    SCOPED_TRACE(installed ? "installed already" : "new");
    testing_support::FlowBench bench(kChip);
    const Bytes filled = bench.FillChip();
    const Bytes sector = testing_support::SectorWithTestFirmware(filled);
    if (installed) std::copy(sector.begin(), sector.end(), bench.memory().begin());
    const std::string hex = bench.dir / "firmware.hex";
    testing_support::WriteBytes(hex, testing_support::TestFirmwareHex());
    bench.prompter.QueueAnswer(ui::Answer::No);
    bench.prompter.QueueFile(hex);
    image::SirenSetup setup;
    flows::FirmwareDisplay display;
    const flows::Outcome outcome = flows::UpdateFirmwareOnly(
        bench.context, {setup, display, bench.dir.path().string() + "/", true});
    ASSERT_EQ(outcome.ending, flows::Ending::Completed);
    EXPECT_TRUE(outcome.verified);
    EXPECT_TRUE(std::equal(sector.begin(), sector.end(), bench.memory().begin()));
    EXPECT_EQ(bench.WriteFrames() == 0, installed);
    EXPECT_EQ(flows::EndingWords(flows::Flow::FirmwareOnly, outcome),
              installed ? "The siren already holds this firmware; nothing was written."
                        : "Firmware updated and read back");
  }
}

}  // namespace
