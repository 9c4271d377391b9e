/*
 * Drives flows::SirenReader and flows::SirenWriter from end to end against a simulated cable and
 * flash chip, and checks what a run leaves for the user, on the disk and on the chip. A case
 * builds an ImageBench, prepares the .hmg file, queues the dialog answer and perhaps a Cancel or a
 * fault, runs the flow and then inspects the recorded dialogs, boxes, progress window, opcodes and
 * chip memory. The queueing has to come before the run, because the flow takes its answers while
 * it runs. `before`, the chip content saved when the bench is built, is what the memory is held
 * against when a run must leave the chip alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "flows/siren_reader.h"
#include "flows/siren_writer.h"
#include "image/siren_image_layout.h"
#include "image/slot_numbering.h"
#include "support/flash_state.h"
#include "support/flow_bench.h"
#include "support/flow_jobs.h"
#include "support/inject_faults.h"
#include "support/program_inputs.h"
#include "support/wav_builder.h"

namespace {

namespace fs = std::filesystem;
using spi::M25pFlash;
using testing_support::Bytes;
using Call = spi::SimulatedCable::Call;
using Ranges = std::vector<std::pair<int, int>>;
using Texts = std::vector<std::string>;

constexpr uint32_t k256KiB = 256u << 10;
constexpr uint32_t k2MiB = 2u << 20;
constexpr uint32_t k4MiB = 4u << 20;
constexpr uint32_t kSector = 0x10000;

// The seed fixes the bytes, as std::mt19937 yields the same sequence for the same seed on every
// platform, so a failing case meets the same file again. Each byte is the low eight bits of one
// draw.
Bytes RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (uint8_t& byte : bytes) byte = uint8_t(random());
  return bytes;
}

// Random bytes the Writer writes without a question.
Bytes RandomImage(size_t size, uint32_t seed) {
  return testing_support::WithErasedTable(RandomBytes(size, seed));
}

// Siren Reader and Siren Writer on a simulated siren whose chip already holds something.
struct ImageBench : testing_support::FlowBench {
  // FlowBench is built first, so the chip exists by the time FillChip runs; its result stays in
  // `before` for comparison after the run.
  explicit ImageBench(uint32_t chipSize) : FlowBench(chipSize), before(FillChip()) {}

  // nullopt stands for a cancelled dialog, an empty string for a dialog that returned no name. The
  // answer is queued first because the flow opens its dialog inside the call. The flow also
  // updates hmgDir, which the tests read afterwards.
  flows::Ending Read(std::optional<std::string> path) {
    prompter.QueueFile(std::move(path));
    return flows::SirenReader(context, {hmgDir}).ending;
  }
  flows::Ending Write(std::optional<std::string> path, bool verify) {
    prompter.QueueFile(std::move(path));
    return flows::SirenWriter(context, {hmgDir, verify}).ending;
  }
  std::string Folder() const { return dir.path().string() + "/"; }

  // Has to differ from Folder(): a completed run is expected to open its dialog at this value and
  // to leave the chosen file's folder here instead.
  std::string hmgDir = "earlier/";
  Bytes before;
};

// Looks through everything the view has shown, since the status text is empty again by the end of
// a run and its last value can't prove that a stage ever appeared.
bool Shown(const Texts& shown, const std::string& text) {
  return std::find(shown.begin(), shown.end(), text) != shown.end();
}

TEST(SirenReader, CopiesTheWholeChipIntoTheFile) {
  for (const uint32_t size : {k2MiB, k4MiB}) {
    SCOPED_TRACE(size);
    ImageBench b(size);
    const std::string path = b.dir / "siren.hmg";
    // The old file is 1000 bytes longer than the chip, so a copy laid over it without dropping the
    // rest would fail the comparison below.
    testing_support::WriteBytes(path, Bytes(size + 1000, 0));  // an existing file is emptied

    EXPECT_EQ(b.Read(path), flows::Ending::Completed);
    EXPECT_TRUE(b.prompter.boxes().empty());
    EXPECT_EQ(testing_support::ReadBytes(path), b.before);
    EXPECT_EQ(b.memory(), b.before);
    EXPECT_EQ(b.WriteFrames(), 0u);

    ASSERT_EQ(b.prompter.dialogs().size(), 1u);
    const ui::FileDialog& dialog = b.prompter.dialogs()[0];
    EXPECT_EQ(dialog.kind, ui::FileDialog::Kind::Save);
    EXPECT_EQ(dialog.filter, "HMG Files (*.hmg)|*.hmg|All Files (*.*)|*.*||");
    EXPECT_EQ(dialog.defaultExtension, "hmg");
    EXPECT_EQ(dialog.initialFileName, "*.hmg");
    EXPECT_EQ(dialog.initialFolder, "earlier/");
    EXPECT_TRUE(dialog.confirmOverwrite);
    EXPECT_EQ(b.hmgDir, b.Folder());

    const int pages = int(size / 256);
    auto& record = b.progress.last();
    EXPECT_EQ(record.title, "Complete...");
    EXPECT_TRUE(record.window.modal);
    EXPECT_EQ(record.ranges, (Ranges{{0, pages}}));
    EXPECT_EQ(record.window.statusTexts, Texts{"Reading..."});
    EXPECT_EQ(record.window.steps, pages);
    EXPECT_TRUE(record.destroyed);
    EXPECT_TRUE(Shown(b.view.shown, "Reading"));
    EXPECT_EQ(b.view.texts.m_strFlashStatus, "");
    EXPECT_FALSE(b.cable.isOpen());
  }
}

// A copy is whole or not there: a Cancel or a failed read keeps nothing of the pages read, and
// an earlier file of that name stays as it was.
TEST(SirenReader, ACancelOrAFailedReadLeavesTheEarlierFileAsItWas) {
  const ui::MessageBox failure{
      "The siren could not be read completely.\nNothing has been written to the image file.",
      "Warning!", ui::Icon::Stop};
  struct Case {
    const char* name;
    bool earlierFile;
    bool cancel;  // else the eleventh page cannot be read
  } cases[] = {{"Cancel after the first page", true, true},
               {"Cancel, no earlier file", false, true},
               {"a page cannot be read", true, false},
               {"a page cannot be read, no earlier file", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageBench b(k256KiB);
    const std::string path = b.dir / "siren.hmg";
    const Bytes earlier = RandomBytes(1000, 5);
    if (c.earlierFile) testing_support::WriteBytes(path, earlier);
    if (c.cancel) {
      b.progress.next().CancelOnPump(1);
    } else {
      // The eleventh read fails, so ten pages have been read by the time the copy is given up;
      // none of them may reach the file.
      testing_support::InjectFaults(b.cable, "03@11");
    }
    EXPECT_EQ(b.Read(path), c.cancel ? flows::Ending::Cancelled : flows::Ending::Failed);
    EXPECT_EQ(b.prompter.boxes(),
              c.cancel ? std::vector<ui::MessageBox>{} : std::vector<ui::MessageBox>{failure});
    if (c.earlierFile) {
      EXPECT_EQ(testing_support::ReadBytes(path), earlier);
    } else {
      EXPECT_FALSE(fs::exists(path));
    }
    // Counts every entry of the bench folder, so a leftover under whatever name fails the test:
    // one entry if the earlier file was there, none otherwise.
    EXPECT_EQ(std::distance(fs::directory_iterator(b.dir.path()), fs::directory_iterator()),
              c.earlierFile ? 1 : 0)
        << "no temporary file is left";
    EXPECT_EQ(b.view.texts.m_strFlashStatus, "");
    EXPECT_FALSE(b.cable.isOpen());
  }
}

TEST(SirenReader, EndsWithTheLinkClosedWhenThereIsNoFileToWrite) {
  struct Case {
    const char* name;
    std::optional<std::string> chosen;  // relative to the bench folder
    flows::Ending outcome;
    ui::MessageBox box;
  } cases[] = {
      {"dialog cancelled",
       std::nullopt,
       flows::Ending::Refused,
       {"Save cancelled by user.", "Caution!", ui::Icon::Stop}},
      {"empty path", "", flows::Ending::Refused, {"No file selected!", "Caution!", ui::Icon::Stop}},
      {"file cannot be created",
       "no such folder/siren.hmg",
       flows::Ending::Failed,
       {"", "", ui::Icon::Exclamation}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageBench b(k256KiB);
    std::optional<std::string> path;
    // Keeps three inputs apart: no value stays a cancelled dialog, an empty name stays empty
    // instead of turning into the bench folder's own path, and a name gets the folder put in
    // front.
    if (c.chosen) path = c.chosen->empty() ? "" : b.dir / *c.chosen;
    EXPECT_EQ(b.Read(path), c.outcome);
    ASSERT_EQ(b.prompter.boxes().size(), 1u);
    ui::MessageBox box = b.prompter.boxes()[0];
    // An empty expected text marks the case whose message holds a path known only at run time.
    // rfind with position 0 tests the start alone, so the lines after the first are free to vary;
    // clearing the text then lets the remaining fields be compared as one box.
    if (c.box.text.empty()) {
      EXPECT_EQ(box.text.rfind(*path + " could not be created.\n", 0), 0u) << box.text;
      box.text.clear();
    }
    EXPECT_EQ(box, c.box);
    EXPECT_EQ(b.Executed(M25pFlash::kRead), 0u);
    EXPECT_EQ(b.progress.created(), 0u);
    EXPECT_FALSE(Shown(b.view.shown, "Reading"));
    EXPECT_EQ(b.view.texts.m_strFlashStatus, "");
    EXPECT_FALSE(b.cable.isOpen());
  }
}

TEST(SirenReader, WithoutACableNoFileIsAskedFor) {
  ImageBench b(k256KiB);
  b.cable.SetDeviceCount(0);
  // Calls the flow directly with no file queued, for the Reader looks for the cable before it
  // asks. The Writer does it the other way round, as AsksForTheFileBeforeLookingForTheCable shows.
  EXPECT_EQ(flows::SirenReader(b.context, {b.hmgDir}).ending, flows::Ending::Unreachable);
  EXPECT_TRUE(b.prompter.dialogs().empty());
  EXPECT_EQ(b.prompter.texts(), Texts{"FT2232C device not found."});
}

TEST(SirenWriter, Writes2MiBAsTheSirenHasAlwaysBeenWritten) {
  for (const bool verify : {true, false}) {
    SCOPED_TRACE(verify ? "verify on" : "verify off");
    ImageBench b(k2MiB);
    const std::string path = b.dir / "siren.hmg";
    const Bytes file = RandomImage(k2MiB, 7);
    testing_support::WriteBytes(path, file);

    EXPECT_EQ(b.Write(path, verify), flows::Ending::Completed);
    EXPECT_TRUE(b.prompter.boxes().empty());
    EXPECT_EQ(b.memory(), file);
    // 33 sectors, one more than the 2 MiB hold; on this chip the last one is sector 0 again.
    std::vector<uint32_t> sectors;
    // The last address is 32 * 0x10000 = 0x200000, just past the chip, and wraps to sector 0. That
    // erase has to be done before the first page is programmed, or sector 0 would lose its data
    // and the memory check above would fail.
    for (uint32_t s = 0; s < 33; ++s) sectors.push_back(s * kSector);
    EXPECT_EQ(b.AddressesOf(M25pFlash::kSectorErase), sectors);
    EXPECT_EQ(b.Executed(M25pFlash::kPageProgram), 8192u);
    EXPECT_EQ(b.Executed(M25pFlash::kRead), verify ? 8192u : 0u);

    ASSERT_EQ(b.prompter.dialogs().size(), 1u);
    EXPECT_EQ(b.prompter.dialogs()[0].kind, ui::FileDialog::Kind::Open);
    EXPECT_TRUE(b.prompter.dialogs()[0].fileMustExist);
    EXPECT_EQ(b.hmgDir, b.Folder());

    auto& record = b.progress.last();
    // The second range is 33 sectors * 256 pages = 8448, though 8192 pages are programmed.
    // Verifying adds a stage text but no range of its own.
    EXPECT_EQ(record.ranges, (Ranges{{0, 33}, {0, 8448}}));
    Texts stages{"Erasing...", "Programming..."};
    if (verify) stages.push_back("Verifying...");
    EXPECT_EQ(record.window.statusTexts, stages);
    // One step per sector and per page handled: 33 + 8192 + 8192 = 16417 with verify, 8225
    // without.
    EXPECT_EQ(record.window.steps, 33 + 8192 + (verify ? 8192 : 0));
    EXPECT_TRUE(record.destroyed);
    EXPECT_TRUE(Shown(b.view.shown, "Programming"));
    EXPECT_EQ(b.view.texts.m_strFlashStatus, "");
    EXPECT_FALSE(b.cable.isOpen());
  }
}

// Two rules set the expected counts. The 256 KiB and 2 MiB chips are written from end to end
// whatever the file's length. On the 4 MiB chip the sectors are file size / 65536 + 1, capped at
// the chip, and the pages are rounded up: 10000 bytes give 0 + 1 = 1 sector and 40 pages, 3 MiB
// give 48 + 1 = 49 sectors, and 4 MiB would give 65 but the chip holds 64.
TEST(SirenWriter, OtherFileAndChipSizes) {
  struct Case {
    const char* name;
    uint32_t chip;
    size_t file;
    uint32_t sectors;
    uint32_t pages;
  } cases[] = {
      {"short file padded with erased bytes", k2MiB, 10000, 33, 8192},
      {"smaller chip: its own size only", k256KiB, 100000, 4, 1024},
      {"file as long as the smaller chip", k256KiB, k256KiB, 4, 1024},
      // A chip larger than 2 MiB takes the whole file, counted as Program counts an image.
      {"larger chip, 2 MiB file", k4MiB, k2MiB, 33, 8192},
      {"larger chip, 2 MiB + 1", k4MiB, k2MiB + 1, 33, 8193},
      {"larger chip, 3 MiB", k4MiB, 3u << 20, 49, 12288},
      {"larger chip, as long as the chip", k4MiB, k4MiB, 64, 16384},
      {"larger chip, short file", k4MiB, 10000, 1, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageBench b(c.chip);
    const std::string path = b.dir / "siren.hmg";
    const Bytes file = RandomImage(c.file, 3);
    testing_support::WriteBytes(path, file);

    EXPECT_EQ(b.Write(path, true), flows::Ending::Completed);
    EXPECT_TRUE(b.prompter.boxes().empty());
    // For the 2 MiB chip 33 sectors come to 2162688 bytes, more than its 2097152, so the end is
    // cut to the chip. On the 4 MiB chip the same 33 sectors reach 64 KiB past a 2 MiB file.
    const uint32_t eraseEnd = std::min(c.sectors * kSector, c.chip);
    EXPECT_TRUE(testing_support::HoldsWholeWrite(b.memory(), b.before, eraseEnd, file));
    const auto erased = b.AddressesOf(M25pFlash::kSectorErase);
    ASSERT_EQ(erased.size(), c.sectors);
    EXPECT_EQ(erased.back(), (c.sectors - 1) * kSector);
    const auto programmed = b.AddressesOf(M25pFlash::kPageProgram);
    ASSERT_EQ(programmed.size(), c.pages);
    EXPECT_EQ(programmed.back(), (c.pages - 1) * 256);
    EXPECT_EQ(b.Executed(M25pFlash::kRead), c.pages) << "every page written is verified";
    // The programming range follows the sectors, not the pages: the 10000-byte file on the 4 MiB
    // chip programs 40 pages under a range of 256.
    EXPECT_EQ(b.progress.last().ranges, (Ranges{{0, int(c.sectors)}, {0, int(c.sectors * 256)}}));
  }
}

TEST(SirenWriter, AFileLongerThanTheChipIsRefusedBeforeAnythingIsErased) {
  ImageBench b(k256KiB);
  const std::string path = b.dir / "siren.hmg";
  testing_support::WriteBytes(path, RandomImage(k256KiB + 1, 3));
  EXPECT_EQ(b.Write(path, true), flows::Ending::Refused);
  const ui::MessageBox box{
      "Image file is larger than the flash chip.\nSiren has NOT been written."};
  EXPECT_EQ(b.prompter.boxes(), std::vector<ui::MessageBox>{box});
  EXPECT_EQ(b.WriteFrames(), 0u);
  EXPECT_EQ(b.memory(), b.before);
  EXPECT_EQ(b.progress.created(), 0u);
  EXPECT_FALSE(b.cable.isOpen());
}

TEST(SirenWriter, AnEmptyFileIsRefusedBeforeTheCableIsTouched) {
  ImageBench b(k256KiB);
  const std::string path = b.dir / "empty.hmg";
  testing_support::WriteBytes(path, {});
  EXPECT_EQ(b.Write(path, true), flows::Ending::Refused);
  EXPECT_EQ(b.prompter.boxes(),
            std::vector<ui::MessageBox>{{"Image file is empty.\nSiren has NOT been written."}});
  EXPECT_EQ(b.cable.CallCount(Call::CountDevices), 0u);
  EXPECT_EQ(b.memory(), b.before);
}

TEST(SirenWriter, NoFileMeansNoCableCall) {
  struct Case {
    const char* name;
    std::optional<std::string> chosen;  // relative to the bench folder
    ui::MessageBox box;
  } cases[] = {
      {"dialog cancelled", std::nullopt, {"Load cancelled by user.", "Caution!", ui::Icon::Stop}},
      {"empty path", "", {"No file selected!", "Caution!", ui::Icon::Stop}},
      {"file cannot be opened", "gone.hmg", {"Error trying to open data."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageBench b(k256KiB);
    std::optional<std::string> path;
    if (c.chosen) path = c.chosen->empty() ? "" : b.dir / *c.chosen;
    EXPECT_EQ(b.Write(path, true), flows::Ending::Refused);
    EXPECT_EQ(b.prompter.boxes(), std::vector<ui::MessageBox>{c.box});
    EXPECT_EQ(b.cable.CallCount(Call::CountDevices), 0u);
    EXPECT_EQ(b.memory(), b.before);
  }
}

TEST(SirenWriter, AsksForTheFileBeforeLookingForTheCable) {
  ImageBench b(k256KiB);
  const std::string path = b.dir / "siren.hmg";
  // The file has to pass the checks for an empty file and for a siren image, or the run would stop
  // before it looked for a cable.
  testing_support::WriteBytes(path, RandomImage(10000, 3));
  b.cable.SetDeviceCount(0);
  EXPECT_EQ(b.Write(path, true), flows::Ending::Unreachable);
  EXPECT_EQ(b.prompter.dialogs().size(), 1u);
  EXPECT_EQ(b.prompter.texts(), Texts{"FT2232C device not found."});
  EXPECT_EQ(b.memory(), b.before);
}

// A Cancel set after the tenth page still lets the batch finish, so the expected counts are one
// whole batch, not ten. They hold while both batch sizes are at least ten; with a batch of eight,
// say, the tenth page would fall in the second one and sixteen pages would be done. The verify
// case expects all 1024 pages of the 256 KiB to be programmed first.
TEST(SirenWriter, CancelEndsTheRunWhereItIs) {
  struct Case {
    const char* name;
    uint8_t opcode;  // Cancel comes at the first pump that follows ten of these
    size_t pages;
    size_t reads;
  } cases[] = {
      // Pages are programmed and read in batches; the window is seen after each.
      {"while programming: the rest and the verify are skipped", M25pFlash::kPageProgram,
       spi::FlashLink::kPagesPerProgramBatch, 0},
      {"while verifying: the rest of the verify is skipped", M25pFlash::kRead, 1024,
       spi::FlashLink::kPagesPerReadBatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageBench b(k256KiB);
    const std::string path = b.dir / "siren.hmg";
    const Bytes file = RandomImage(k256KiB, 3);
    testing_support::WriteBytes(path, file);
    b.CancelAfter(c.opcode, 10);

    EXPECT_EQ(b.Write(path, true), flows::Ending::Cancelled);
    EXPECT_TRUE(b.prompter.boxes().empty());
    EXPECT_EQ(b.Executed(M25pFlash::kPageProgram), c.pages);
    EXPECT_EQ(b.Executed(M25pFlash::kRead), c.reads);
    EXPECT_TRUE(testing_support::HoldsPartOfWrite(b.memory(), b.before, k256KiB, file));
    EXPECT_EQ(b.view.texts.m_strFlashStatus, "");
    EXPECT_FALSE(b.cable.isOpen());
  }
}

TEST(SirenWriter, CancelBeforeTheFlashIsTouchedErasesNothing) {
  ImageBench b(k256KiB);
  const std::string path = b.dir / "siren.hmg";
  testing_support::WriteBytes(path, RandomImage(10000, 3));
  // The Cancel is already there when the run starts, so the flow has to look for it before the
  // first erase; zero write frames show that it does.
  b.progress.next().CancelBeforeStart();
  EXPECT_EQ(b.Write(path, true), flows::Ending::Cancelled);
  EXPECT_TRUE(b.prompter.boxes().empty());
  EXPECT_EQ(b.WriteFrames(), 0u);
  EXPECT_EQ(b.memory(), b.before);
  EXPECT_FALSE(b.cable.isOpen());
}

TEST(SirenWriter, FailuresAreNeverCompleted) {
  struct Case {
    const char* name;
    void (*arrange)(ImageBench&);
    ui::MessageBox box;
    flows::Ending outcome;
  } cases[] = {
      {"status read fails",
       [](ImageBench& b) { testing_support::InjectFaults(b.cable, "05@21"); },
       {"The connection to the siren failed while writing.\nSiren has NOT been written "
        "completely.",
        "Warning!", ui::Icon::Stop},
       flows::Ending::Failed},
      {"a byte does not keep its value",
       [](ImageBench& b) {
         // Byte 300 lies in the second page (256 to 511), which is on the chip once three pages
         // are programmed. XOR with 0x10 flips one bit, so the byte differs from the file whatever
         // its value, and the verify has to name exactly that location.
         b.OnceAfter({M25pFlash::kPageProgram}, 3, [&b](int) { b.memory()[300] ^= 0x10; });
       },
       {"Error verifying! Check connections and try again. Location 300."},
       flows::Ending::Different},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageBench b(k256KiB);
    const std::string path = b.dir / "siren.hmg";
    testing_support::WriteBytes(path, RandomImage(10000, 3));
    c.arrange(b);
    EXPECT_EQ(b.Write(path, true), c.outcome);
    EXPECT_EQ(b.prompter.boxes(), std::vector<ui::MessageBox>{c.box});
    EXPECT_EQ(b.view.texts.m_strFlashStatus, "");
    EXPECT_FALSE(b.cable.isOpen());
  }
}

// A file that is no siren image is asked about once, No the default, before the link is opened;
// No leaves the siren as it was, Yes writes it. Images the suite builds and every copy the Reader
// makes, a blank siren's too, are written without a question.
TEST(SirenWriter, AsksBeforeWritingAFileThatIsNoSirenImage) {
  testing_support::TempDir folder;
  const Bytes built = testing_support::PreparedImage(testing_support::ProgramInputs(folder), k2MiB);
  // What the Reader copies from a 2 MiB siren that holds `flash`.
  const auto readerCopy = [](Bytes flash) {
    flash.resize(k2MiB, image::kErasedByte);
    ImageBench reader(k2MiB);
    reader.memory() = flash;
    const std::string path = reader.dir / "copy.hmg";
    // EXPECT, because ASSERT returns without a value and so doesn't compile in a lambda that
    // returns Bytes.
    EXPECT_EQ(reader.Read(path), flows::Ending::Completed);
    return testing_support::ReadBytes(path);
  };
  Bytes zeroTable = built;
  // Zeros go over the message records alone: the first one then points at offset 0, inside the
  // header, while the rest of the image stays as built.
  std::fill_n(zeroTable.begin(), image::kSlotCount * image::kMessageRecordSize, 0);
  // `why` is matched as the start of the reason in the box, so it may stop early where the number
  // depends on the bytes, as with the random file. The recording is 20000 samples * 2 bytes + 44
  // bytes of WAV header = 40044 bytes.
  struct Case {
    const char* name;
    Bytes file;
    std::string why;  // empty: a siren image
  } cases[] = {
      {"a recording renamed",
       testing_support::Wave16(testing_support::Sine(440, 9000, 22010, 20000), 1, 22010),
       "Message 1 starts at offset 2059809, past the end of the 40044-byte file"},
      {"random bytes", RandomBytes(100000, 9), "Message 1 starts at offset"},
      {"a table of zeros", zeroTable, "Message 1 starts at offset 0, inside the 8448-byte header"},
      {"shorter than a header", Bytes(100, image::kErasedByte),
       "it holds 100 bytes, fewer than the 8448 of a siren image header"},
      {"an image as built", built, ""},
      {"the Reader's copy of a blank siren", readerCopy({}), ""},
      {"the Reader's copy of a programmed siren", readerCopy(built), ""},
  };
  for (const auto& c : cases) {
    for (const ui::Answer answer : {ui::Answer::No, ui::Answer::Yes}) {
      SCOPED_TRACE(std::string(c.name) + (answer == ui::Answer::Yes ? ", Yes" : ", No"));
      ImageBench b(k2MiB);
      const std::string path = b.dir / "siren.hmg";
      testing_support::WriteBytes(path, c.file);
      if (!c.why.empty()) b.prompter.QueueAnswer(answer);
      const bool writes = c.why.empty() || answer == ui::Answer::Yes;

      EXPECT_EQ(b.Write(path, true), writes ? flows::Ending::Completed : flows::Ending::Refused);

      if (c.why.empty()) {
        EXPECT_TRUE(b.prompter.boxes().empty());
      } else {
        ASSERT_EQ(b.prompter.boxes().size(), 1u);
        const ui::MessageBox& box = b.prompter.boxes()[0];
        const std::string lead = path + " is not a siren image: " + c.why;
        EXPECT_EQ(box.text.substr(0, lead.size()), lead);
        EXPECT_TRUE(box.text.ends_with(".\nWrite it to the siren anyway?")) << box.text;
        EXPECT_EQ(box.caption, "Warning!");
        EXPECT_EQ(box.buttons, ui::Buttons::YesNo);
        EXPECT_EQ(box.question, ui::Question::WriteNonImage);
        EXPECT_EQ(box.defaultAnswer, ui::Answer::No);
      }
      if (writes) {
        Bytes expected = c.file;
        // The rest of the 2 MiB chip is written as erased bytes, also after a Yes, so the old
        // content is gone past the file's end.
        expected.resize(k2MiB, image::kErasedByte);
        EXPECT_EQ(b.memory(), expected);
      } else {
        EXPECT_EQ(b.cable.CallCount(Call::CountDevices), 0u) << "the link was never opened";
        EXPECT_EQ(b.memory(), b.before);
      }
      if (c.why.empty()) break;  // nothing was asked, so there is no other answer
    }
  }
}

TEST(SirenImageFlows, RefusedWhileAnotherFlowHoldsTheLink) {
  ImageBench b(k256KiB);
  spi::FlashLink::Use held(b.link);
  EXPECT_EQ(flows::SirenReader(b.context, {b.hmgDir}).ending, flows::Ending::Refused);
  EXPECT_EQ(flows::SirenWriter(b.context, {b.hmgDir, true}).ending, flows::Ending::Refused);
  EXPECT_TRUE(b.prompter.dialogs().empty());
  EXPECT_EQ(b.cable.CallCount(Call::CountDevices), 0u);
}

}  // namespace
