/*
 * Runs the firmware commands and the 32-tone switch on a bench with a simulated siren, and checks
 * what is asked, what goes over the cable and what the chip holds afterwards. FirmwareBench fills
 * the chip, writes a small HEX file and queues the answers; UpdateOnly runs the command and
 * ExpectCleanedUp checks the state it must leave. The update reads sector 0, lays the firmware
 * over that copy, erases, programs and reads back. Cancels and faults are therefore placed around
 * the erase: before it the siren must stay unchanged, after it the rewrite is finished or the user
 * is warned.
 */
#include "flows/firmware_update.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "flows/program.h"
#include "flows/siren_reader.h"
#include "flows/siren_writer.h"
#include "support/flash_state.h"
#include "support/flow_bench.h"
#include "support/hex_records.h"
#include "support/inject_faults.h"
#include "support/program_inputs.h"

namespace {

using spi::M25pFlash;
using testing_support::Bytes;
using Call = spi::SimulatedCable::Call;
using Texts = std::vector<std::string>;

constexpr uint32_t k256KiB = 256u << 10;
constexpr uint32_t kSector = 0x10000;

// The text asks whether to abort, so No is the answer that goes on and Yes ends the command.
const ui::MessageBox kWarning{
    "Changing the firmware can \nhave undesired effects. \nOnly do so if you are \ncertain. The "
    "current version \nwill be overwritten.\nAbort?",
    "Warning!",
    ui::Icon::Stop,
    ui::Buttons::YesNo,
    ui::Owner::MainWindow,
    false,
    false,
    ui::Question::AbortFirmwareChange};
// Follows a cancelled file dialog, and also a dialog that returns an empty path.
const ui::MessageBox kNoFirmware{"No firmware loaded!\nTorvi firmware will NOT be updated!",
                                 "Caution!", ui::Icon::Stop};
// The warnings after a rewrite of sector 0 that may have left it wrong.
constexpr const char* kIncompleteAdvice =
    "The siren's message table and firmware may now be incomplete: program the siren again, or "
    "write back an image file of it, before it is used.";
// Shown when the link fails after the erase, whether during the rewrite or during the read-back.
const ui::MessageBox kConnectionFailed{
    std::string("The connection to the siren failed while its first sector was being written "
                "back.\n") +
        kIncompleteAdvice,
    "Warning!", ui::Icon::Stop};
// Shown when the read-back worked but found other bytes than those sent.
const ui::MessageBox kNotWhatWasWritten{
    std::string("The siren's first sector does not hold what was written.\n") + kIncompleteAdvice,
    "Warning!", ui::Icon::Stop};

// A firmware file that addresses a few pieces of the window; they land in sector 0 at
// 256 + address - 0xE000.
struct Piece {
  uint16_t address;
  Bytes data;
};
// In sector 0 the pieces start at 256, 4096 (256 + 0xF00) and 8446 (256 + 0x1FFE). They touch the
// first and the last byte of the window and leave gaps, where the old bytes must survive.
const std::vector<Piece> kPieces = {
    {0xE000, {1, 2, 3, 4}}, {0xEF00, Bytes(16, 0xAA)}, {0xFFFE, {0x55, 0x66}}};

// The commands of Tools > Advanced on a simulated siren whose chip holds a programmed image.
struct FirmwareBench : testing_support::FlowBench {
  // The base is built first, so the chip exists when FillChip runs. The flag, the banner and the
  // status text start out set, so that ExpectCleanedUp can tell a real clean-up from fields that
  // were empty anyway.
  explicit FirmwareBench(uint32_t chipSize = k256KiB) : FlowBench(chipSize), before(FillChip()) {
    setup.m_bFirmware = 1;
    state.m_bFirmwareBanner = true;
    state.m_strHexDir = "earlier/";
    view.texts.m_strFlashStatus = "Programming";  // left over: every end clears it
    std::string text;
    for (const auto& piece : kPieces) {
      text += testing_support::HexRecord(piece.address, piece.data) + "\r\n";
    }
    text += std::string(testing_support::kHexEndRecord) + "\r\n";
    testing_support::WriteBytes(hexPath, Bytes(text.begin(), text.end()));
  }

  // damaged: the answer to the question about a damaged firmware file, when one is expected.
  flows::Ending UpdateOnly(ui::Answer warning, std::optional<std::string> file,
                           std::optional<ui::Answer> damaged = std::nullopt) {
    // Answers are queued in the order they are asked for: the warning, the file dialog, then the
    // question about a damaged file.
    prompter.QueueAnswer(warning);
    // A Yes to the warning ends the command before the file dialog, so no file is queued for it.
    if (warning == ui::Answer::No) prompter.QueueFile(std::move(file));
    if (damaged) prompter.QueueAnswer(*damaged);
    return flows::UpdateFirmwareOnly(context, {setup, state, AppDir()}).ending;
  }
  flows::Ending UpdateOnly() { return UpdateOnly(ui::Answer::No, hexPath); }
  // Ends in a slash because the command is expected to store the folder of the chosen file in that
  // form.
  std::string AppDir() const { return dir.path().string() + "/"; }
  // Sector 0 as it was, with the firmware laid over it.
  Bytes PatchedSector() const {
    Bytes sector(before.begin(), before.begin() + kSector);
    for (const auto& piece : kPieces) {
      std::copy(piece.data.begin(), piece.data.end(),
                sector.begin() + 256 + piece.address - 0xE000);
    }
    return sector;
  }
  // What the window shows at each refresh: whether the banner is up, and how many file dialogs
  // have opened by then.
  void RecordBannerAndDialogs() {
    // With this set, view.shown collects these strings, for example "banner after 0 dialogs";
    // tests that do not set it look for status texts there.
    view.SetSnapshot([this] {
      return std::string(state.m_bFirmwareBanner ? "banner" : "none") + " after " +
             std::to_string(prompter.dialogs().size()) + " dialogs";
    });
  }
  // Called after success, refusal, cancel and failure alike: the firmware choice is dropped, the
  // window is cleared and the link is closed with no progress box attached.
  void ExpectCleanedUp() const {
    EXPECT_EQ(setup.m_bFirmware, 0);
    EXPECT_FALSE(state.m_bFirmwareBanner);
    EXPECT_EQ(view.texts.m_strFlashStatus, "");
    EXPECT_FALSE(link.progressAttached());
    EXPECT_FALSE(cable.isOpen());
  }

  // Seven different volumes, so one written to the wrong byte shows up.
  image::SirenSetup setup = [] {
    image::SirenSetup volumes;
    volumes.m_nVolume = {1, 2, 3, 4, 5, 6, 7};
    return volumes;
  }();
  flows::FirmwareDisplay state;
  // The chip's contents before the command; the tests compare the memory with this copy.
  Bytes before;
  std::string hexPath = dir / "firmware.hex";
};

// Follows a whole successful update, once plain and once with a file named VolumeTest.txt in the
// program's folder, which makes the command write the volumes as well.
TEST(UpdateFirmwareOnly, ChangesOnlyTheBytesTheHexFileAddresses) {
  struct Case {
    const char* name;
    bool volumeMarker;
  } cases[] = {{"plain", false}, {"with VolumeTest.txt", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FirmwareBench b;
    // The file is empty: its presence alone switches the volumes on.
    if (c.volumeMarker) testing_support::WriteBytes(b.dir / "VolumeTest.txt", {});
    Bytes expected = b.PatchedSector();
    // The seven volumes go to bytes 71 to 77, in slot order and below the firmware, which starts
    // at 256.
    if (c.volumeMarker)
      std::copy(b.setup.m_nVolume.begin(), b.setup.m_nVolume.end(), expected.begin() + 71);
    bool bannerWhileRunning = false;
    // Looks at the banner after the first page read. It is up before the command and down
    // afterwards, so just a look from inside the run tells whether it stayed up meanwhile.
    b.OnceAfter({M25pFlash::kRead}, 1,
                [&b, &bannerWhileRunning](int) { bannerWhileRunning = b.state.m_bFirmwareBanner; });

    EXPECT_EQ(b.UpdateOnly(), flows::Ending::Completed);
    EXPECT_TRUE(testing_support::HoldsWholeWrite(b.memory(), b.before, kSector, expected));
    Texts boxes{kWarning.text};
    if (c.volumeMarker) boxes.push_back("Updating Siren Tone Volumes with HEX!!!");
    EXPECT_EQ(b.prompter.texts(), boxes);
    ASSERT_FALSE(b.prompter.boxes().empty());
    EXPECT_EQ(b.prompter.boxes()[0], kWarning);

    std::vector<uint32_t> pages;
    for (uint32_t a = 0; a < kSector; a += 256) pages.push_back(a);
    // A sector of 65536 bytes has 256 pages of 256 bytes. Each is read once before the erase and
    // once after the rewrite, so 512 reads are expected, in address order both times.
    std::vector<uint32_t> readTwice = pages;
    readTwice.insert(readTwice.end(), pages.begin(), pages.end());
    EXPECT_EQ(b.AddressesOf(M25pFlash::kRead), readTwice);
    EXPECT_EQ(b.AddressesOf(M25pFlash::kSectorErase), std::vector<uint32_t>{0});
    EXPECT_EQ(b.AddressesOf(M25pFlash::kPageProgram), pages);
    // The read addresses alone do not tell when the second pass ran; this places its 256 reads
    // after the last page program.
    EXPECT_EQ(b.ReadsAfterLastProgram(), pages.size()) << "the sector is read back";

    EXPECT_TRUE(bannerWhileRunning);
    b.ExpectCleanedUp();
    EXPECT_EQ(b.setup.m_strHexPath, b.hexPath);
    // The folder has moved from "earlier/" to that of the chosen file.
    EXPECT_EQ(b.state.m_strHexDir, b.AppDir());
    ASSERT_EQ(b.progress.created(), 1u);
    auto& record = b.progress.last();
    EXPECT_EQ(record.title, "Complete...");
    EXPECT_FALSE(record.window.modal) << "the main window stays usable";
    // One step for the erase and one for each page read back; programming shows no stage.
    const int steps = 1 + int(pages.size());
    // 1 erase and 256 pages read back give a range of 0 to 257, and the bar must end at 257.
    EXPECT_EQ(record.ranges, (std::vector<std::pair<int, int>>{{0, steps}}));
    EXPECT_EQ(record.window.position, steps);
    EXPECT_EQ(record.window.statusTexts, Texts{"Verifying..."});
    EXPECT_TRUE(record.destroyed);
    // Gives the index of a status text in what was shown, or the size of the list when it is
    // missing.
    const auto at = [&b](const std::string& status) {
      return std::find(b.view.shown.begin(), b.view.shown.end(), status) - b.view.shown.begin();
    };
    EXPECT_LT(at("Programming"), at("Verifying"));
    // A missing text would have the list's size as its index, so this proves that "Verifying" was
    // shown; with the line above, "Programming" was shown too.
    EXPECT_LT(at("Verifying"), std::ssize(b.view.shown));
  }
}

// Each case stops one step later or for another reason, and the boxes fix how far the command got.
// A missing cable or an unknown chip ends as Unreachable, the other cases as Refused.
TEST(UpdateFirmwareOnly, EveryEarlyEndCleansUpAndErasesNothing) {
  struct Case {
    const char* name;
    ui::Answer warning;
    // No value stands for a cancelled dialog, "" for a dialog that returned an empty path.
    std::optional<std::string> file;  // relative to the bench folder; "" stays empty
    void (*arrange)(FirmwareBench&);
    std::vector<ui::MessageBox> boxes;
    flows::Ending outcome = flows::Ending::Refused;
  } cases[] = {
      {"warning answered Yes", ui::Answer::Yes, "", nullptr, {kWarning}},
      {"file dialog cancelled", ui::Answer::No, std::nullopt, nullptr, {kWarning, kNoFirmware}},
      {"empty path", ui::Answer::No, "", nullptr, {kWarning, kNoFirmware}},
      {"no cable",
       ui::Answer::No,
       "firmware.hex",
       [](FirmwareBench& b) { b.cable.SetDeviceCount(0); },
       {kWarning, {"FT2232C device not found."}},
       flows::Ending::Unreachable},
      {"chip not recognised",
       ui::Answer::No,
       "firmware.hex",
       [](FirmwareBench& b) { testing_support::InjectFaults(b.cable, "ab@1"); },
       {kWarning,
        {"Flash chip not recognised (signature 0x0).\nCheck the connection to the siren."}},
       flows::Ending::Unreachable},
      {"firmware file gone",
       ui::Answer::No,
       "gone.hex",
       nullptr,
       {kWarning, {"Firmware file not found.\nUpdate not possible.", "Warning!", ui::Icon::Stop}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FirmwareBench b;
    if (c.arrange) c.arrange(b);
    std::optional<std::string> file = c.file;
    // An empty name must stay empty; joined to the folder it would become the folder's own path.
    if (file && !file->empty()) file = b.dir / *file;
    EXPECT_EQ(b.UpdateOnly(c.warning, file), c.outcome);
    EXPECT_EQ(b.prompter.boxes(), c.boxes);
    // Counted besides comparing the memory, because a write that changed no byte would leave the
    // memory equal.
    EXPECT_EQ(b.WriteFrames(), 0u);
    EXPECT_EQ(b.memory(), b.before);
    b.ExpectCleanedUp();
  }
}

// Both cases stop within the first pass over the sector, when the siren still holds its own data.
// In the second, the 21st page read fails, so 20 pages had already come in.
TEST(UpdateFirmwareOnly, CancelOrAFailedReadEndsBeforeAnythingIsErased) {
  struct Case {
    const char* name;
    void (*arrange)(FirmwareBench&);
    flows::Ending outcome;
    std::vector<ui::MessageBox> boxes;
  } cases[] = {
      {"Cancel while reading",
       [](FirmwareBench& b) { b.progress.next().CancelOnPump(1); },  // after the first pages
       flows::Ending::Cancelled,
       {kWarning}},
      {"a read fails",
       [](FirmwareBench& b) { testing_support::InjectFaults(b.cable, "03@21"); },
       flows::Ending::Failed,
       {kWarning,
        {"The siren's flash could not be read.\nThe firmware has NOT been updated.", "Warning!",
         ui::Icon::Stop}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FirmwareBench b;
    // The cancel is set on the next progress box, so it must be arranged before the command
    // creates that box.
    c.arrange(b);
    EXPECT_EQ(b.UpdateOnly(), c.outcome);
    EXPECT_EQ(b.prompter.boxes(), c.boxes);
    EXPECT_EQ(b.WriteFrames(), 0u);
    EXPECT_EQ(b.memory(), b.before);
    b.ExpectCleanedUp();
  }
}

// Once sector 0 is erased it exists only in the program's copy: a Cancel waits for the rewrite.
TEST(UpdateFirmwareOnly, CancelWhileWritingWaitsUntilTheSectorIsWhole) {
  FirmwareBench b;
  // The Cancel comes after 8 of 256 pages. The other 248 must still be programmed, and the 256
  // pages read back, before the command ends as Cancelled.
  b.CancelAfter(M25pFlash::kPageProgram, 8);
  EXPECT_EQ(b.UpdateOnly(), flows::Ending::Cancelled);
  EXPECT_EQ(b.prompter.boxes(), std::vector<ui::MessageBox>{kWarning});
  EXPECT_EQ(b.Executed(M25pFlash::kPageProgram), kSector / 256);
  EXPECT_EQ(b.ReadsAfterLastProgram(), kSector / 256) << "and read back before the Cancel";
  EXPECT_TRUE(testing_support::HoldsWholeWrite(b.memory(), b.before, kSector, b.PatchedSector()));
  b.ExpectCleanedUp();
}

// The rewritten sector is read back whole (a Cancel given meanwhile waits for it): a byte that
// did not take, or a page that could not be read, is told where and then warned of, and the
// command does not end as done.
TEST(UpdateFirmwareOnly, AReadBackThatFindsADifferenceOrCannotReadIsWarnedOf) {
  struct Case {
    const char* name;
    const char* faults;      // HALVON_SIM_FAULTS
    // Counts page programs, so the Cancel falls after the erase.
    size_t cancelAfterPage;  // 0: no Cancel
    flows::Ending outcome;
    // The first box after the warning; for a worn chip its text holds an address that the test
    // works out itself.
    const char* readBackBox;  // nullptr: the difference a worn chip makes
    ui::MessageBox warning;
  } cases[] = {
      {"a chip that programs wrongly", "worn@1", 0, flows::Ending::Different, nullptr,
       kNotWhatWasWritten},
      {"a chip that programs wrongly, Cancel meanwhile", "worn@1", 8, flows::Ending::Different,
       nullptr, kNotWhatWasWritten},
      // The 256 reads before are those of the sector as the siren held it.
      {"a page that cannot be read back", "03@257", 0, flows::Ending::Failed,
       "Could not read the flash at address 0x0.\nSiren has NOT been verified.", kConnectionFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FirmwareBench b;
    testing_support::InjectFaults(b.cable, c.faults);
    // A Cancel does not hide a bad result: with a worn chip the command ends as Different, not as
    // Cancelled.
    if (c.cancelAfterPage != 0) b.CancelAfter(M25pFlash::kPageProgram, c.cancelAfterPage);
    const Bytes patched = b.PatchedSector();
    // A worn chip leaves bit 0 of every byte it programs set: the read-back stops at the first
    // byte meant to have it clear.
    Bytes worn = patched;
    // The whole sector is programmed again, so bytes the firmware file does not address are
    // affected as well.
    for (uint8_t& byte : worn) byte |= 0x01;
    std::string readBack = c.readBackBox ? c.readBackBox : "";
    if (!c.readBackBox) {
      // Sector 0 starts at address 0, so the index of the first difference is also its location on
      // the chip. It is 257 at the latest, where the firmware's 2 comes back as 3.
      const auto first = std::mismatch(patched.begin(), patched.end(), worn.begin()).first;
      readBack = "Error verifying! Check connections and try again. Location " +
                 std::to_string(first - patched.begin()) + ".";
    }

    EXPECT_EQ(b.UpdateOnly(), c.outcome);
    // The order matters: first the box that names the place, then the advice on what to do with
    // the siren.
    EXPECT_EQ(b.prompter.boxes(), (std::vector<ui::MessageBox>{kWarning, {readBack}, c.warning}));
    EXPECT_EQ(b.Executed(M25pFlash::kPageProgram), kSector / 256) << "the rewrite is whole";
    // In the case of the unreadable page the writing went well, so the chip holds the intended
    // bytes although the command failed.
    EXPECT_TRUE(testing_support::HoldsWholeWrite(b.memory(), b.before, kSector,
                                                 c.readBackBox ? patched : worn));
    EXPECT_TRUE(b.progress.last().window.hidden()) << "the box is not under the popup";
    b.ExpectCleanedUp();
  }
}

// Also when the user chose to write a damaged file.
TEST(UpdateFirmwareOnly, AFileWithoutAValidRecordIsRefusedBeforeAnythingIsErased) {
  struct Case {
    const char* name;
    std::string text;
    // Whether the user is asked about the file first. A lone end record is well formed, so it is
    // refused without that question. The bytes of the checksum case add up to 0x26A, which calls
    // for 0x96 where the record has 00; the short record announces 2 data bytes and brings 1.
    bool damaged;
  } cases[] = {
      {"plain text", "firmware 2.1\n", true},
      {"only the end record", std::string(testing_support::kHexEndRecord) + "\n", false},
      {"wrong checksum", ":02E01000ABCD00\n", true},
      {"record cut short", ":02E01000AB\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FirmwareBench b;
    testing_support::WriteBytes(b.hexPath, Bytes(c.text.begin(), c.text.end()));
    // Answers Yes, write it anyway, wherever the question comes: consent does not help when no
    // record can be used.
    EXPECT_EQ(b.UpdateOnly(ui::Answer::No, b.hexPath,
                           c.damaged ? std::optional(ui::Answer::Yes) : std::nullopt),
              flows::Ending::Refused);
    ASSERT_FALSE(b.prompter.boxes().empty());
    // Looks at the last box alone, since the question about damage comes before it in some cases
    // and not in others.
    EXPECT_EQ(b.prompter.boxes().back(),
              (ui::MessageBox{"The firmware file holds no valid Intel HEX data record.\nUpdate "
                              "not possible.",
                              "Warning!", ui::Icon::Stop}));
    EXPECT_EQ(b.WriteFrames(), 0u);
    EXPECT_EQ(b.memory(), b.before);
    b.ExpectCleanedUp();
  }
}

// A damaged firmware file is asked about once, before the link to the siren is opened: No
// ends the command with the siren untouched, Yes writes the file as the loader lays it.
TEST(UpdateFirmwareOnly, ADamagedFileIsAskedAboutBeforeTheSirenIsTouched) {
  for (const ui::Answer answer : {ui::Answer::No, ui::Answer::Yes}) {
    SCOPED_TRACE(answer == ui::Answer::No ? "No" : "Yes");
    FirmwareBench b;
    // The pieces, the end record, then one more record: line 5.
    std::string text;
    for (const auto& piece : kPieces) {
      text += testing_support::HexRecord(piece.address, piece.data) + "\r\n";
    }
    // A record behind the end record is what makes this file damaged; the record itself is valid,
    // so its effect can be seen on the chip.
    text += std::string(testing_support::kHexEndRecord) + "\r\n" +
            testing_support::HexRecord(0xE100, {0x77}) + "\r\n";
    testing_support::WriteBytes(b.hexPath, Bytes(text.begin(), text.end()));
    ui::MessageBox question{"The firmware file " + b.hexPath +
                                " is damaged: record after the end-of-file record (line 5).\n"
                                "Write it to the siren anyway?",
                            "Warning!", ui::Icon::Exclamation, ui::Buttons::YesNo};
    // These two fields are set by name because the braces above stop at the buttons. No is the
    // default answer, so a plain confirmation does not write the file.
    question.question = ui::Question::WriteDamagedFirmware;
    question.defaultAnswer = ui::Answer::No;

    const flows::Ending ending = b.UpdateOnly(ui::Answer::No, b.hexPath, answer);

    // The same two boxes for either answer: the question comes once and nothing is asked after it.
    EXPECT_EQ(b.prompter.boxes(), (std::vector<ui::MessageBox>{kWarning, question}));
    b.ExpectCleanedUp();
    if (answer == ui::Answer::No) {
      EXPECT_EQ(ending, flows::Ending::Refused);
      // Stronger than an unchanged memory: not even a read has gone to the siren.
      EXPECT_EQ(b.cable.CallCount(Call::OpenDevice), 0u) << "the link was never opened";
      EXPECT_EQ(b.memory(), b.before);
    } else {
      EXPECT_EQ(ending, flows::Ending::Completed);
      Bytes expected = b.PatchedSector();
      // Address 0xE100 lands at 256 + 0x100 = 512. After a Yes the record counts even though it
      // follows the end record.
      expected[256 + 0x100] = 0x77;
      EXPECT_TRUE(testing_support::HoldsWholeWrite(b.memory(), b.before, kSector, expected));
    }
  }
}

TEST(UpdateFirmwareOnly, AFailingConnectionWhileWritingIsReported) {
  FirmwareBench b;
  // Makes the 11th use of command 05, the status read of M25P chips, fail. This happens after the
  // erase, so the sector is left partly rewritten.
  testing_support::InjectFaults(b.cable, "05@11");
  EXPECT_EQ(b.UpdateOnly(), flows::Ending::Failed);
  EXPECT_EQ(b.prompter.boxes(), (std::vector<ui::MessageBox>{kWarning, kConnectionFailed}));
  // How much was written is left open; the check accepts a part of the rewrite.
  EXPECT_TRUE(testing_support::HoldsPartOfWrite(b.memory(), b.before, kSector, b.PatchedSector()));
  b.ExpectCleanedUp();
}

TEST(UpdateFirmwareOnly, ShowsTheBannerBeforeTheFileDialog) {
  for (const bool chosen : {true, false}) {
    SCOPED_TRACE(chosen ? "file chosen" : "dialog cancelled");
    FirmwareBench b;
    // The bench starts with the banner up, which would make the first refresh look right even if
    // the command had not raised it.
    b.state.m_bFirmwareBanner = false;
    b.RecordBannerAndDialogs();
    b.UpdateOnly(ui::Answer::No, chosen ? std::optional(b.hexPath) : std::nullopt);
    ASSERT_FALSE(b.view.shown.empty());
    // The first refresh comes before a dialog has opened, so the banner is already visible behind
    // it; the last one shows it gone, whether a file was chosen or not.
    EXPECT_EQ(b.view.shown.front(), "banner after 0 dialogs");
    EXPECT_EQ(b.view.shown.back(), "none after 1 dialogs");
  }
}

// Starts four commands from inside a running update, the update itself among them, as a user could
// while the main window stays usable.
TEST(UpdateFirmwareOnly, NoOtherFlowStartsWhileItRuns) {
  FirmwareBench b;
  image::SlotLabels labels;
  std::string hmgDir;
  std::vector<flows::Ending> others;
  size_t boxesMeanwhile = 0, dialogsMeanwhile = 0;
  b.OnceAfter({M25pFlash::kRead}, 3, [&](int) {
    // The running update has already shown its own box and dialog, so the counts are taken here
    // and subtracted below.
    const size_t boxes = b.prompter.boxes().size(), dialogs = b.prompter.dialogs().size();
    flows::ProgramRequest program;
    program.inputs = testing_support::ProgramInputs(b.dir);
    program.labels = &labels;
    others.push_back(flows::Program(b.context, program).ending);
    others.push_back(flows::SirenReader(b.context, {hmgDir}).ending);
    others.push_back(flows::SirenWriter(b.context, {hmgDir, true}).ending);
    // This call shares setup and state with the running update, whose work must still end as
    // Completed with the right bytes.
    others.push_back(flows::UpdateFirmwareOnly(b.context, {b.setup, b.state, b.AppDir()}).ending);
    boxesMeanwhile = b.prompter.boxes().size() - boxes;
    dialogsMeanwhile = b.prompter.dialogs().size() - dialogs;
  });

  EXPECT_EQ(b.UpdateOnly(), flows::Ending::Completed);
  // Each is turned away without a box or a dialog, and the counts below show that no second
  // progress box was made and the cable was not opened again.
  EXPECT_EQ(others, std::vector<flows::Ending>(4, flows::Ending::Refused));
  EXPECT_EQ(boxesMeanwhile, 0u);
  EXPECT_EQ(dialogsMeanwhile, 0u);
  EXPECT_EQ(b.progress.created(), 1u);
  EXPECT_EQ(b.cable.CallCount(Call::OpenDevice), 1u);
  EXPECT_TRUE(testing_support::HoldsWholeWrite(b.memory(), b.before, kSector, b.PatchedSector()));
}

// This command just switches a mode and remembers the file. When the mode is on it goes off at
// once; when it is off, the warning and the file dialog come first.
TEST(UpdateFirmwareWithWavs, TurnsTheModeOnOrOff) {
  struct Case {
    const char* name;
    int firmwareBefore;
    std::vector<ui::Answer> answers;
    // The test does not create new.hex: choosing a name is enough to turn the mode on.
    std::optional<std::string> file;  // "" stays empty, else relative to the bench folder
    int firmwareAfter;
    bool banner;
    // True when both the stored path and the line on the window take the chosen file. Otherwise
    // the stored path stays "kept.hex" and the line is empty, also after the mode was turned off.
    bool lineIsPath;
    std::vector<ui::MessageBox> boxes;
  } cases[] = {
      {"on: turned off without a question", 1, {}, std::nullopt, 0, false, false, {}},
      {"warning answered Yes", 0, {ui::Answer::Yes}, std::nullopt, 0, false, false, {kWarning}},
      {"a file chosen", 0, {ui::Answer::No}, "new.hex", 1, true, true, {kWarning}},
      {"file dialog cancelled",
       0,
       {ui::Answer::No},
       std::nullopt,
       0,
       false,
       false,
       {kWarning, kNoFirmware}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FirmwareBench b;
    b.setup.m_bFirmware = c.firmwareBefore;
    b.state.m_bFirmwareBanner = c.firmwareBefore != 0;
    b.setup.m_strHexPath = "kept.hex";
    b.state.m_strFirmwareLine = c.firmwareBefore ? "kept.hex" : "";
    for (const auto answer : c.answers) b.prompter.QueueAnswer(answer);
    // Just a No to the warning leads to the file dialog, so the expected number of dialogs and
    // refreshes follows from the queued answers.
    const bool asksForFile = c.answers == std::vector<ui::Answer>{ui::Answer::No};
    const std::string chosen = c.file ? b.dir / *c.file : "";
    if (asksForFile) b.prompter.QueueFile(c.file ? std::optional(chosen) : std::nullopt);

    b.RecordBannerAndDialogs();
    flows::UpdateFirmwareWithWavs(b.prompter, b.view, b.setup, b.state);
    EXPECT_EQ(b.setup.m_bFirmware, c.firmwareAfter);
    EXPECT_EQ(b.state.m_bFirmwareBanner, c.banner);
    EXPECT_EQ(b.setup.m_strHexPath, c.lineIsPath ? chosen : "kept.hex");
    EXPECT_EQ(b.state.m_strFirmwareLine, c.lineIsPath ? chosen : "");
    EXPECT_EQ(b.prompter.boxes(), c.boxes);
    EXPECT_EQ(b.prompter.dialogs().size(), asksForFile ? 1u : 0u);
    // The banner is on the screen before the file dialog opens; one refresh at the end.
    Texts shown{std::string(c.banner ? "banner" : "none") + " after " + (asksForFile ? "1" : "0") +
                " dialogs"};
    // A cancelled dialog, for example, gives "banner after 0 dialogs" and then "none after 1
    // dialogs".
    if (asksForFile) shown.insert(shown.begin(), "banner after 0 dialogs");
    EXPECT_EQ(b.view.shown, shown);
    EXPECT_EQ(b.cable.CallCount(Call::CountDevices), 0u) << "the siren is not touched";
  }
}

// Starts from a default setup and toggles twice, so both directions are seen and the badge must
// follow the flag each time.
TEST(DipSwitch32Tone, TogglesTheFlagAndItsBadge) {
  image::SirenSetup setup;
  flows::FirmwareDisplay state;
  flows::ToggleDipSwitch32Tone(setup, state);
  EXPECT_EQ(setup.m_bDipSwitch32Tone, 1);
  EXPECT_TRUE(state.m_bDipBadge);
  flows::ToggleDipSwitch32Tone(setup, state);
  EXPECT_EQ(setup.m_bDipSwitch32Tone, 0);
  EXPECT_FALSE(state.m_bDipBadge);
}

}  // namespace
