/*
 * Runs the Program flow against a simulated cable and chip and checks the chip's content, the
 * commands sent, the boxes shown and what is left in the work folder. A test arranges its inputs,
 * faults, cancels or answers on a bench, takes the expected image if it needs one, and only then
 * starts the flow. The cases show the flow's order: a link in use or a damaged firmware file can
 * refuse it first, then the chip is identified, the messages are prepared, and erasing,
 * programming and the optional read-back follow. Runs that end once the flash work has begun must
 * still close the link they opened and remove their temporary files.
 */
#include "flows/program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "audio/temp_files.h"
#include "audio/work_folder.h"
#include "support/flash_state.h"
#include "support/flow_bench.h"
#include "support/inject_faults.h"
#include "support/program_inputs.h"

namespace {

namespace fs = std::filesystem;
using spi::M25pFlash;
using testing_support::Bytes;
using Call = spi::SimulatedCable::Call;
using Ranges = std::vector<std::pair<int, int>>;
using Texts = std::vector<std::string>;

constexpr uint32_t k256KiB = 256u << 10;
// The 256 KiB chip holds four of these, and an erase clears a whole one, so bytes after the
// image's end in its last sector are lost too.
constexpr uint32_t kSector = 0x10000;
constexpr uint32_t kPage = 256;

// A Program press on a simulated siren whose chip holds something else already.
struct ProgramBench : testing_support::FlowBench {
  // The base comes first, so its folder exists when the inputs are made from it. before keeps the
  // chip's content as filled, for comparison with what a run leaves behind.
  explicit ProgramBench(uint32_t chipSize = k256KiB)
      : FlowBench(chipSize), inputs(testing_support::ProgramInputs(dir)), before(FillChip()) {}

  // The inputs are copied into the request at this moment, so a test must finish changing them
  // first. linkOpen tells the flow to work on a link the caller has opened already.
  flows::Outcome Run(bool linkOpen = false) {
    flows::ProgramRequest request;
    request.inputs = inputs;
    request.labels = &labels;
    request.linkOpen = linkOpen;
    return flows::Program(context, request);
  }
  flows::Ending Program() { return Run().ending; }
  flows::Ending ProgramSiren() { return Run(true).ending; }
  // A WAV at the siren's rate for the slot, adding 1.5 x samples bytes to the image.
  void SetWav(int slot, const std::string& name, size_t samples) {
    // The file goes into the bench's folder, while the setup gets the bare name.
    testing_support::WriteSirenRateWav(dir / name, samples, 300.0 + 50 * slot);
    inputs.setup.m_strWavPath[slot] = name;
  }
  // The image is prepared from the inputs as they stand, so call this after the last change to
  // them.
  Bytes Expected() { return testing_support::PreparedImage(inputs, cable.chip().size()); }
  bool InWork(const std::string& name) const {
    return fs::exists(fs::path(inputs.workFolder) / name);
  }
  // The work folder holds nothing but the program's marker.
  bool NoTemporaryFilesLeft() const {
    // Iterating over a folder that does not exist throws, so use this only after runs that got as
    // far as making the work folder.
    for (const auto& entry : fs::directory_iterator(inputs.workFolder)) {
      if (entry.path().filename() != audio::kWorkFolderMarker) return false;
    }
    return true;
  }

  image::PreparationInputs inputs;
  image::SlotLabels labels;
  Bytes before;
};

// Rounds up, so a partly filled last page counts: 15951 bytes give 63 pages and 9216 bytes exactly
// 36. A length of 0 gives 0.
uint32_t Pages(size_t length) { return uint32_t((length + kPage - 1) / kPage); }

TEST(ProgramFlow, WritesTheImageOfTheSetUpThenVerifiesAndCleansUp) {
  ProgramBench b;
  b.SetWav(6, "one.wav", 3000);
  b.SetWav(0, "two.wav", 2000);
  // Slot 3 names the same file as slot 6, and the image is to hold that recording only once.
  b.inputs.setup.m_strWavPath[3] = "one.wav";
  b.inputs.setup.m_nTone[0] = 5;
  b.inputs.setup.m_nBeacon[0] = 2;
  b.inputs.setup.m_nVolume[0] = 3;
  b.inputs.setup.m_bDipSwitch32Tone = 1;
  b.inputs.setup.m_bVerify = 1;
  const Bytes image = b.Expected();
  // 3000 samples take 4500 bytes and 2000 take 3000. The last 3 bytes are the silence the empty
  // slots share, which makes 15951 in all.
  ASSERT_EQ(image.size(), 8448u + 4500 + 3000 + 3);
  const uint32_t pages = Pages(image.size());

  EXPECT_EQ(b.Program(), flows::Ending::Completed);
  EXPECT_TRUE(b.prompter.boxes().empty()) << b.prompter.texts()[0];
  EXPECT_TRUE(testing_support::HoldsWholeWrite(b.memory(), b.before, kSector, image));
  EXPECT_EQ(b.AddressesOf(M25pFlash::kSectorErase), std::vector<uint32_t>{0});
  EXPECT_EQ(b.Executed(M25pFlash::kPageProgram), pages);
  EXPECT_EQ(b.Executed(M25pFlash::kRead), pages) << "one read-back per page";
  // Reading back may begin only after programming is over.
  EXPECT_TRUE(b.Follows(M25pFlash::kRead, M25pFlash::kPageProgram));

  ASSERT_EQ(b.progress.created(), 1u);
  auto& record = b.progress.last();
  EXPECT_EQ(record.title, "Complete...");
  EXPECT_FALSE(record.smooth);
  EXPECT_TRUE(record.window.modal);
  EXPECT_EQ(record.window.title, "Progress");
  // The first range counts the single sector to erase. The second counts the 256 pages of that
  // sector and serves programming and verifying alike, so three status texts go with two ranges.
  EXPECT_EQ(record.ranges, (Ranges{{0, 1}, {0, 256}}));
  EXPECT_EQ(record.window.statusTexts, (Texts{"Erasing...", "Programming...", "Verifying..."}));
  // One sector and twice 63 pages make 127 steps.
  EXPECT_EQ(record.window.steps, int(1 + pages + pages));
  EXPECT_TRUE(record.destroyed);
  // The window is gone by now, so the link must no longer refer to it.
  EXPECT_FALSE(b.link.progressAttached());

  const Texts& shown = b.view.shown;
  // Gives the place at which a text was first shown, so that the order of the stages can be
  // compared.
  const auto at = [&shown](const std::string& text) {
    return std::find(shown.begin(), shown.end(), text) - shown.begin();
  };
  EXPECT_LT(at("Erasing"), at("Programming"));
  EXPECT_LT(at("Programming"), at("Verifying"));
  EXPECT_EQ(shown.back(), "");
  EXPECT_EQ(b.view.texts.m_strFlashId, "");
  EXPECT_FALSE(b.cable.isOpen());
  EXPECT_TRUE(b.NoTemporaryFilesLeft()) << "temporary files are removed";
}

// The length is 8448 + 1.5 x samples + 3. With 38056 samples it is 65535, which fits one sector;
// with 38058 it is 65538, which needs a second sector for 2 bytes.
TEST(ProgramFlow, SectorsPagesAndProgressFollowTheImageLength) {
  // Images grow in steps of three bytes (two packed samples), so 65536 itself cannot occur;
  // the lengths around it show the sector count N = (length >> 16) + 1.
  struct Case {
    const char* name;
    size_t samples;  // of one WAV at the siren's rate, beside the empty slots' 3-byte silence
    size_t length;
    uint32_t sectors;
    uint32_t lastPage;  // bytes in the last page program
  } cases[] = {
      {"no file chosen", 0, 8448 + 3, 1, 3},
      {"length a multiple of 256", 510, 9216, 1, 256},
      {"one byte under 64 KiB", 38056, 65535, 1, 255},
      {"just over 64 KiB", 38058, 65538, 2, 2},
      {"about 1000 bytes over 64 KiB", 38724, 66537, 2, 233},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramBench b;
    // With 0 samples no slot is set, and the image ends with just the shared silence.
    if (c.samples) b.SetWav(6, "message.wav", c.samples);
    const Bytes image = b.Expected();
    ASSERT_EQ(image.size(), c.length);
    const uint32_t pages = Pages(c.length);

    EXPECT_EQ(b.Program(), flows::Ending::Completed);
    // The erased area is whole sectors, so it reaches beyond the image's end; the chip's old
    // content must survive behind it.
    EXPECT_TRUE(testing_support::HoldsWholeWrite(b.memory(), b.before, c.sectors * kSector, image));
    std::vector<uint32_t> sectors;
    for (uint32_t s = 0; s < c.sectors; ++s) sectors.push_back(s * kSector);
    EXPECT_EQ(b.AddressesOf(M25pFlash::kSectorErase), sectors);
    const auto programs = b.AddressesOf(M25pFlash::kPageProgram);
    ASSERT_EQ(programs.size(), pages);
    // Pages are programmed in ascending order, so the last address is that of the final page:
    // 66537 bytes make 260 pages, the last at 66304.
    EXPECT_EQ(programs.back(), (pages - 1) * kPage);
    const auto& log = b.cable.chip().log();
    // The log holds other commands besides page programs, so it is searched from the end for the
    // last of them.
    const auto lastProgram = std::find_if(log.rbegin(), log.rend(), [](const auto& command) {
      return command.opcode == M25pFlash::kPageProgram;
    });
    EXPECT_EQ(lastProgram->dataBytes, c.lastPage);
    EXPECT_EQ(b.Executed(M25pFlash::kRead), 0u) << "Verify off: nothing is read back";
    const auto& record = b.progress.last();
    // A sector has 65536 / 256 = 256 pages, the same number as a page has bytes, so kPage can
    // stand for the pages per sector. Two sectors give a range of 512.
    EXPECT_EQ(record.ranges, (Ranges{{0, int(c.sectors)}, {0, int(c.sectors * kPage)}}));
    // Steps count the pages really sent, so the bar need not reach the end of its range: 65538
    // bytes take 2 + 257 steps.
    EXPECT_EQ(record.window.steps, int(c.sectors + pages));
    EXPECT_EQ(record.window.statusTexts, (Texts{"Erasing...", "Programming..."}));
  }
}

// Ctrl-C while the command line prepares the messages: nothing reaches the flash.
TEST(ProgramFlow, CancelBeforeTheFlashIsTouchedErasesNothing) {
  ProgramBench b;
  b.SetWav(6, "message.wav", 3000);
  // The cancel is set on the window that is yet to be created, so it must be arranged before the
  // flow runs.
  b.progress.next().CancelBeforeStart();
  EXPECT_EQ(b.Program(), flows::Ending::Cancelled);
  EXPECT_TRUE(b.prompter.boxes().empty());
  EXPECT_EQ(b.WriteFrames(), 0u);
  EXPECT_EQ(b.memory(), b.before);
  EXPECT_FALSE(b.cable.isOpen());
  EXPECT_TRUE(b.NoTemporaryFilesLeft());
}

// The image needs two sectors so that one is still waiting when the cancel arrives. The sector
// already being erased is finished, and the next is not begun.
TEST(ProgramFlow, CancelDuringEraseStopsBeforeTheNextSectorAndStillCleansUp) {
  ProgramBench b;
  b.SetWav(6, "message.wav", 38058);  // two sectors
  b.inputs.setup.m_bVerify = 1;
  // The first pump comes with the look at the chip's state before the erase, the second while
  // the first sector erases.
  b.progress.next().CancelOnPump(2);

  EXPECT_EQ(b.Program(), flows::Ending::Cancelled);
  EXPECT_TRUE(b.prompter.boxes().empty());
  EXPECT_EQ(b.AddressesOf(M25pFlash::kSectorErase), std::vector<uint32_t>{0});
  // The one frame is the erase of the first sector.
  EXPECT_EQ(b.WriteFrames(), 1u) << "no page is programmed";
  EXPECT_EQ(b.Executed(M25pFlash::kRead), 0u) << "no verify after Cancel";
  Bytes expected = b.before;
  // The first sector is blank throughout and everything after it is as before, the second sector
  // included.
  std::fill(expected.begin(), expected.begin() + kSector, 0xFF);
  EXPECT_EQ(b.memory(), expected);
  EXPECT_EQ(b.view.texts.m_strFlashStatus, "");
  EXPECT_EQ(b.view.texts.m_strFlashId, "");
  EXPECT_FALSE(b.cable.isOpen());
  EXPECT_TRUE(b.NoTemporaryFilesLeft());
}

// Pages go in batches; a Cancel is acted on once the batch under way is sent whole.
TEST(ProgramFlow, CancelDuringProgrammingKeepsTheFirstPagesAndSkipsVerify) {
  ProgramBench b;
  b.SetWav(6, "message.wav", 38058);  // two sectors
  b.inputs.setup.m_bVerify = 1;
  const Bytes image = b.Expected();
  // The cancel comes after the fifth page, inside the first batch, yet the whole batch must reach
  // the chip.
  b.CancelAfter(M25pFlash::kPageProgram, 5);

  EXPECT_EQ(b.Program(), flows::Ending::Cancelled);
  EXPECT_TRUE(b.prompter.boxes().empty());
  constexpr uint32_t kBatch = spi::FlashLink::kPagesPerProgramBatch;
  EXPECT_EQ(b.Executed(M25pFlash::kPageProgram), kBatch) << "no page after the first batch";
  EXPECT_EQ(b.Executed(M25pFlash::kRead), 0u);
  // The first sector must hold the batch's pages and be blank from there on.
  Bytes expected(kSector, 0xFF);
  std::copy_n(image.begin(), kBatch * kPage, expected.begin());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), b.memory().begin()));
  // Both sectors were erased before programming began: 65538 / 65536 + 1 = 2, so 131072 bytes. The
  // check below covers the rest of the chip as well.
  const uint32_t erased = (uint32_t(image.size()) / kSector + 1) * kSector;
  EXPECT_TRUE(testing_support::HoldsPartOfWrite(b.memory(), b.before, erased, image));
  EXPECT_TRUE(b.NoTemporaryFilesLeft());
}

TEST(ProgramFlow, RefusalsKnownBeforehandTouchNoFlashAndKeepTheTemporaryFiles) {
  struct Case {
    const char* name;
    void (*arrange)(ProgramBench&);
    std::string lastBox;
    // The missing file is in slot 0, but the kept one belongs to slot 1, whose recording is good.
    // The oversized case has 170000 samples, which take 255000 bytes and with the 8448 before them
    // exceed the chip's 262144.
    std::string keptFile;  // a temporary file the run leaves; empty: none is made
  } cases[] = {
      {"a read-back file is missing",
       [](ProgramBench& b) {
         b.SetWav(1, "ok.wav", 100);
         b.inputs.setup.m_strWavPath[0] = "missing.wav";
       },
       "Siren has NOT been programmed.", audio::ResampledName(1)},
      {"image larger than the chip", [](ProgramBench& b) { b.SetWav(0, "long.wav", 170000); },
       "Chosen files too big for flash chip", audio::PreviewName(0)},
      {"a choice outside its list", [](ProgramBench& b) { b.inputs.setup.m_nBeacon[2] = -1; },
       "Choose a Siren Tone, Beacon and Siren Vol from the lists for Message 4.\nSiren has NOT "
       "been programmed.",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramBench b;
    c.arrange(b);
    EXPECT_EQ(b.Program(), flows::Ending::Refused);
    ASSERT_FALSE(b.prompter.boxes().empty());
    // Only the last box is compared, as others may have been shown before it.
    EXPECT_EQ(b.prompter.texts().back(), c.lastBox);
    EXPECT_EQ(b.WriteFrames(), 0u);
    EXPECT_EQ(b.memory(), b.before);
    // The refusal comes before the flash work, so no progress window has been created.
    EXPECT_EQ(b.progress.created(), 0u);
    EXPECT_FALSE(b.cable.isOpen());
    if (!c.keptFile.empty()) {
      EXPECT_TRUE(b.InWork(c.keptFile)) << c.keptFile;
    }
  }
}

TEST(ProgramFlow, WithoutCableOrChipNothingIsPreparedOrWritten) {
  struct Case {
    const char* name;
    void (*arrange)(ProgramBench&);
    std::string box;
  } cases[] = {
      {"no cable", [](ProgramBench& b) { b.cable.SetDeviceCount(0); }, "FT2232C device not found."},
      {"no answer from the chip",
       [](ProgramBench& b) { testing_support::InjectFaults(b.cable, "ab@1"); },
       "Flash chip not recognised (signature 0x0).\nCheck the connection to the siren."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramBench b;
    b.SetWav(0, "message.wav", 100);
    fs::create_directories(b.inputs.workFolder);
    // This puts a file where preparing slot 0 would write its own. That it is still there, and
    // that no copy appears beside it, shows that the run neither prepared nor cleaned up anything.
    testing_support::WriteBytes((fs::path(b.inputs.workFolder) / audio::ResampledName(0)).string(),
                                {1});
    c.arrange(b);
    EXPECT_EQ(b.Program(), flows::Ending::Unreachable);
    EXPECT_EQ(b.prompter.texts(), Texts{c.box});
    EXPECT_TRUE(b.InWork(audio::ResampledName(0))) << "a left-over file stays untouched";
    EXPECT_FALSE(b.InWork(audio::NoBroadcastCopyName(0)));
    EXPECT_EQ(b.WriteFrames(), 0u);
    EXPECT_FALSE(b.cable.isOpen());
  }
}

// The failure comes after the flash work has begun, so the user is warned that the siren is
// incomplete, and the run still closes the link and removes its files.
TEST(ProgramFlow, AFailingCableEndsWithAWarningAndTheCleanUp) {
  ProgramBench b;
  b.SetWav(6, "message.wav", 3000);
  b.inputs.setup.m_bVerify = 1;
  testing_support::InjectFaults(b.cable, "05@13");

  EXPECT_EQ(b.Program(), flows::Ending::Failed);
  const ui::MessageBox warning{
      "The connection to the siren failed while programming.\nSiren has NOT been programmed "
      "completely.",
      "Warning!", ui::Icon::Stop};
  ASSERT_EQ(b.prompter.boxes().size(), 1u);
  // The box is compared as a whole, so its title and icon count as well as its text.
  EXPECT_EQ(b.prompter.boxes()[0], warning);
  EXPECT_EQ(b.Executed(M25pFlash::kRead), 0u) << "no verify after the abort";
  EXPECT_EQ(b.view.texts.m_strFlashStatus, "");
  EXPECT_FALSE(b.cable.isOpen());
  EXPECT_TRUE(b.NoTemporaryFilesLeft());
}

TEST(ProgramFlow, AVerifyMismatchEndsDifferentWithItsAddress) {
  ProgramBench b;
  b.SetWav(6, "message.wav", 3000);
  b.inputs.setup.m_bVerify = 1;
  // A bit of the first page that does not keep its value.
  b.OnceAfter({M25pFlash::kPageProgram}, 3, [&b](int) { b.memory()[100] ^= 0x01; });

  EXPECT_EQ(b.Program(), flows::Ending::Different);
  EXPECT_EQ(b.prompter.texts(),
            Texts{"Error verifying! Check connections and try again. Location 100."});
  EXPECT_EQ(b.view.texts.m_strFlashStatus, "");
  EXPECT_FALSE(b.cable.isOpen());
}

TEST(ProgramFlow, ProgramSirenWorksOnTheOpenLinkAndLeavesItOpen) {
  // No recording is chosen, so the image is 8451 bytes and a single erased sector is enough.
  ProgramBench b;
  b.OpenLink();
  b.link.Abort();  // left over from an earlier command: cleared before erasing
  const Bytes image = b.Expected();
  EXPECT_EQ(b.ProgramSiren(), flows::Ending::Completed);
  EXPECT_TRUE(testing_support::HoldsWholeWrite(b.memory(), b.before, kSector, image));
  EXPECT_TRUE(b.cable.isOpen());
  // The one opening is that of OpenLink above; the flow must not open the device again.
  EXPECT_EQ(b.cable.CallCount(Call::OpenDevice), 1u);
}

// In firmware mode the image carries the firmware file: a damaged one is asked about once,
// before the siren (or the work folder) is touched, also on a link the bench left open. No
// refuses; Yes programs the image with the file laid as the loader lays it. Without firmware
// mode nothing is asked.
TEST(ProgramFlow, ADamagedFirmwareFileIsAskedAboutInFirmwareMode) {
  struct Case {
    const char* name;
    int firmwareMode;
    bool linkOpen;
    // When set, this is both the answer to queue and the sign that exactly one question is
    // expected.
    std::optional<ui::Answer> answer;  // none: no question
    flows::Ending ending;
  } cases[] = {
      {"No", 1, false, ui::Answer::No, flows::Ending::Refused},
      {"No, on the open link", 1, true, ui::Answer::No, flows::Ending::Refused},
      {"Yes", 1, false, ui::Answer::Yes, flows::Ending::Completed},
      {"firmware mode off", 0, false, std::nullopt, flows::Ending::Completed},
  };
  // The first record carries the bytes 11 and 22 for address E010. Its bytes before the checksum
  // add up to 0x125, so the checksum would have to be DB, and the 00 given is wrong.
  const std::string wrongChecksum = ":02E01000112200\n:00000001FF\n";
  ui::MessageBox question{
      "The firmware file fw.hex is damaged: wrong checksum (line 1).\nWrite it to the siren "
      "anyway?",
      "Warning!", ui::Icon::Exclamation, ui::Buttons::YesNo};
  question.question = ui::Question::WriteDamagedFirmware;
  // No is the default, so that writing the damaged file takes a deliberate Yes.
  question.defaultAnswer = ui::Answer::No;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramBench b;
    b.SetWav(0, "message.wav", 2000);
    testing_support::WriteBytes(b.dir / "fw.hex",
                                Bytes(wrongChecksum.begin(), wrongChecksum.end()));
    b.inputs.setup.m_bFirmware = c.firmwareMode;
    b.inputs.setup.m_strHexPath = "fw.hex";
    if (c.linkOpen) b.OpenLink();
    const Bytes image = b.Expected();
    // Byte 272 holding the record's first data byte proves that the expected image includes the
    // damaged record, without which the comparison after Yes would show little.
    ASSERT_EQ(image[256 + 0x10], 0x11) << "the loader lays the damaged record";
    // On the open link the count is already 1 here, so the later check compares with this value
    // instead of 0.
    const size_t opened = b.cable.CallCount(Call::OpenDevice);
    if (c.answer) b.prompter.QueueAnswer(*c.answer);

    EXPECT_EQ(b.Run(c.linkOpen).ending, c.ending);
    EXPECT_EQ(b.prompter.boxes(),
              c.answer ? std::vector<ui::MessageBox>{question} : std::vector<ui::MessageBox>{});
    if (c.ending == flows::Ending::Refused) {
      EXPECT_EQ(b.cable.CallCount(Call::OpenDevice), opened) << "no link was opened";
      EXPECT_EQ(b.WriteFrames(), 0u);
      EXPECT_EQ(b.memory(), b.before);
      // The folder is made only when a run prepares its messages, so its absence shows that the
      // question came first.
      EXPECT_FALSE(fs::exists(b.inputs.workFolder)) << "nothing was prepared";
    } else {
      EXPECT_TRUE(testing_support::HoldsWholeWrite(b.memory(), b.before, kSector, image));
    }
  }
}

TEST(ProgramFlow, RefusedWhileAnotherFlowHoldsTheLink) {
  ProgramBench b;
  // held keeps the link in use until the test ends, so both ways of starting the flow meet it
  // taken. Neither may show a box, look for a device or make the work folder.
  spi::FlashLink::Use held(b.link);
  EXPECT_EQ(b.Program(), flows::Ending::Refused);
  EXPECT_EQ(b.ProgramSiren(), flows::Ending::Refused);
  EXPECT_TRUE(b.prompter.boxes().empty());
  EXPECT_EQ(b.cable.CallCount(Call::CountDevices), 0u);
  EXPECT_FALSE(fs::exists(b.inputs.workFolder));
}

}  // namespace
