/*
 * Drives the programmer's main window from inside the test process: it sets the set-up members,
 * runs a command and then checks the flash contents, the status line, the message boxes and the
 * widgets. The commands run synchronously, so whatever has to happen in the middle of one is done
 * by a zero-interval timer started beforehand, which fires while the flow pumps events. Answers
 * and file names must be queued on the scripted prompter before the command that asks for them.
 * Tests that walk through a table of cases call Reopen for a fresh window and siren, since the
 * fixture is built only once per test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QtTest/QTest>
#include <filesystem>
#include <fstream>

#include "app/siren_programmer_dlg.h"
#include "app/slot_controls.h"
#include "audio/loudness.h"
#include "files/configuration_file.h"
#include "flows/ending_words.h"
#include "image/message_preview.h"
#include "image/siren_image_preparation.h"
#include "spi/m25p_flash.h"
#include "spi/simulated_cable.h"
#include "support/inject_faults.h"
#include "support/program_inputs.h"
#include "support/scripted_prompter.h"
#include "support/temp_dir.h"
#include "support/wav_builder.h"
#include "support/window_environment.h"

using namespace res::programmer;

namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

// The window on a simulated siren with scripted boxes, real progress popups and a set-up of
// two messages.
class WindowCommands : public ::testing::Test {
 protected:
  // Runs before each test and again from Reopen, so it must be repeatable: it rewrites the two
  // recordings and replaces the window. Clearing QSettings first keeps choices stored by an
  // earlier window from reaching the new one.
  void SetUp() override {
    QSettings().clear();
    for (int i = 0; i < 2; ++i) {
      // The frequency argument is 400 for m0.wav and 700 for m1.wav, so the two recordings differ
      // and a mix-up of slots would change the image.
      testing_support::WriteBytes(
          dir / ("m" + std::to_string(i) + ".wav"),
          testing_support::Wave16(testing_support::Sine(400 + 300 * i, 9000, 16000, 16000), 1,
                                  16000));
    }
    ProgrammerEnvironment environment = testing_support::WindowEnvironment(dir, &prompter);
    // Wraps the real preparation in a counter, so a test can tell whether the window prepared a
    // message by itself. The lambda holds the fixture's this pointer, so the window must not
    // outlive the fixture.
    environment.prepareMessage = [this](image::PreparationInputs inputs, int slot,
                                        ui::Prompter& shownTo) {
      ++preparations;
      return image::PrepareMessagePreview(std::move(inputs), slot, shownTo);
    };
    window = std::make_unique<CSirenProgrammerDlg>(nullptr, environment);
    window->show();
    // Slot 6 gets m0.wav and slot 0 gets m1.wav. Slot 0 is the one the box texts call Message 2,
    // so slot index and message number are not the same thing. The path goes into both the set-up
    // and the edit member, which keeps the two in agreement.
    for (int s : {6, 0}) {
      window->m_setup.m_strWavPath[s] = window->m_strWavEdit[s] =
          dir / ("m" + std::to_string(s == 6 ? 0 : 1) + ".wav");
    }
    // Tests that want the set-up's own tone repeat this 49; a different value there makes a
    // changed image.
    window->m_setup.m_nTone[0] = 49;
    window->UpdateData(false);
  }

  // Looks the cable up through the current window at each call. A reference kept across Reopen
  // would dangle, because the window owns the cable.
  spi::SimulatedCable& Cable() {
    return *dynamic_cast<spi::SimulatedCable*>(window->m_cable.get());
  }
  // Reads the simulated siren's backing file, not the chip object's memory, so it shows what has
  // reached siren.bin.
  std::vector<uint8_t> Flash() { return testing_support::ReadBytes(dir / "siren.bin"); }
  // QPushButton::click runs the connected slots before it returns and does nothing on a disabled
  // button.
  void Click(int id) { qobject_cast<QPushButton*>(window->control(id))->click(); }
  // How the last command ended, as the status line tells it.
  QString Ending() { return qobject_cast<QLabel*>(window->control(kFlowEnding))->text(); }
  // The window over a new, erased siren, with no box shown yet.
  void Reopen() {
    // The window goes first, and its cable with it, so that siren.bin is not removed under a
    // living simulation. SetUp then builds a new one over the missing file. The preparations
    // counter is not reset here, and other files in the directory, such as fw.hex, stay.
    window.reset();
    fs::remove(dir / "siren.bin");
    prompter.Clear();
    SetUp();
  }
  void WriteFirmwareHex() {
    std::ofstream hex(dir / "fw.hex");
    // The AB CD in the first record are the two bytes the tests later look for in the flash at 256
    // + 0x10 and 256 + 0x11.
    hex << ":02E01000ABCD96\n:00000001FF\n";
  }

  // The image the window's set-up makes, built apart from any flash.
  std::vector<uint8_t> ExpectedImage() {
    // Reads the window's set-up at the moment of the call, so a test that changes a tone must call
    // it after the change. The sound choices are left at their defaults; a test with Match
    // Loudness or Trim Silence on has to build its expected image another way.
    image::PreparationInputs inputs;
    inputs.setup = window->m_setup;
    inputs.m_strAppDir = dir.path().string() + "/";
    // A work folder and a prompter of its own keep this preparation from touching the window's
    // work files or adding boxes to the ones a test counts.
    inputs.workFolder = dir / "expected-work";
    inputs.m_nFlashLastAddress = 0x1FFFFF;
    testing_support::ScriptedPrompter quiet;
    ui::NullStatusView view;
    image::SlotLabels labels;
    std::string flashId;
    // Dereferences the result without a check, so the set-up must be one that prepares
    // successfully.
    return *image::PrepareSirenImage(inputs, quiet, view, labels, flashId);
  }

  // Acts on the progress popup from inside the flow's own event pumping, once its status line
  // reads `stage`.
  void WhenPopupShows(const QString& stage, std::function<void(QWidget* popup)> action) {
    // The window is the timer's parent, so a timer whose stage never came up is deleted with the
    // window at the next Reopen.
    auto* timer = new QTimer(window.get());
    timer->setInterval(0);
    // Stage and action are copied because this call returns before the flow starts. What the
    // action itself captures by reference must live until the flow has ended. If the stage never
    // shows, the action does not run, so callers start their flags at the value that fails the
    // test.
    QObject::connect(timer, &QTimer::timeout, [timer, stage, action] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() != "progress" || !top->isVisible()) continue;
        // The popup's widgets are found by object name: "11" is its status line, and the tests
        // press "10" to cancel.
        auto* text = top->findChild<QLabel*>("11");
        if (text != nullptr && text->text() == stage) {
          // Stopped before the action, as an action that pumps events would otherwise be entered
          // again by the next timeout.
          timer->stop();
          action(top);
          return;
        }
      }
    });
    timer->start();
  }

  // What the last flash command did to the chip, from its log: the sectors it erased and those
  // it programmed pages in (in order, each once), and every erase or page program it was sent,
  // taken or not.
  std::vector<uint32_t> ErasedSectors() {
    // The log holds what was sent since the last ClearLog, so a test that programs the siren first
    // must clear it before the command it measures. A sector erased twice is listed twice.
    std::vector<uint32_t> sectors;
    for (const auto& command : Cable().chip().log()) {
      if (command.executed && command.opcode == spi::M25pFlash::kSectorErase) {
        sectors.push_back(command.address);
      }
    }
    return sectors;
  }
  std::vector<uint32_t> ProgrammedSectors() {
    std::vector<uint32_t> sectors;
    for (const auto& command : Cable().chip().log()) {
      // Clears the low address bits to get the start of the sector, which works because the sector
      // size is a power of two. With 0x10000-byte sectors, a page at 0x12300 counts for sector
      // 0x10000.
      const uint32_t sector = command.address & ~(spi::M25pFlash::kSectorSize - 1);
      if (command.executed && command.opcode == spi::M25pFlash::kPageProgram &&
          std::find(sectors.begin(), sectors.end(), sector) == sectors.end()) {
        sectors.push_back(sector);
      }
    }
    return sectors;
  }
  // Unlike the two lists above, this does not look at whether the chip executed the command, and
  // it includes the bulk erase. A result of 0 therefore says more than two empty lists do.
  size_t WritesSent() {
    const auto& log = Cable().chip().log();
    return size_t(std::count_if(log.begin(), log.end(), [](const auto& command) {
      return command.opcode == spi::M25pFlash::kSectorErase ||
             command.opcode == spi::M25pFlash::kBulkErase ||
             command.opcode == spi::M25pFlash::kPageProgram;
    }));
  }

  // Members are destroyed in reverse order, so the window, declared last, goes before the prompter
  // it points to and the directory its files are in.
  testing_support::TempDir dir;
  testing_support::ScriptedPrompter prompter;
  int preparations = 0;  // of a message alone, for the window's loudness labels or Preview
  std::unique_ptr<CSirenProgrammerDlg> window;
};

// QString::arg's warnings while one lives: a number given to words without its placeholder.
// Qt's other messages go on as before.
class ArgWarnings {
 public:
  ArgWarnings() {
    // The destination is set before the handler is installed, so Take has somewhere to write from
    // its first call.
    s_taken = &m_texts;
    // Only one object may live at a time. A second one would get Take back as the previous
    // handler, and Take would then call itself without end on a message it passes on.
    s_previous = qInstallMessageHandler(&Take);
  }
  ~ArgWarnings() {
    // The reverse of the constructor: the old handler is back in place before the destination is
    // cleared.
    qInstallMessageHandler(s_previous);
    s_taken = nullptr;
  }
  const Texts& texts() const { return m_texts; }

 private:
  // Qt takes a plain function pointer as its message handler, with no room for an object, hence
  // the static members through which Take reaches the living instance.
  static void Take(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg && text.startsWith("QString::arg")) {
      s_taken->push_back(text.toStdString());
    } else if (s_previous != nullptr) {
      s_previous(type, context, text);
    }
  }
  static inline Texts* s_taken = nullptr;
  static inline QtMessageHandler s_previous = nullptr;
  Texts m_texts;
};

TEST_F(WindowCommands, ProgramWritesTheImageAndFillsTheLabels) {
  // Built before the command runs, from the same set-up, so the comparison does not lean on
  // anything Program leaves behind.
  const auto expected = ExpectedImage();
  window->m_setup.m_bVerify = 1;
  window->UpdateData(false);
  bool disabledWhileRunning = false;
  // Starts false and is set only inside the popup's Programming stage, so the check below also
  // fails if that stage never showed.
  WhenPopupShows("Programming...", [&](QWidget*) {
    disabledWhileRunning = !window->control(kProgram)->isEnabled() ||
                           !window->control(kProgram)->parentWidget()->isEnabled();
  });
  EXPECT_EQ(window->OnProgram().ending, flows::Ending::Completed);
  EXPECT_TRUE(disabledWhileRunning) << "the popup is modal over the window";
  EXPECT_TRUE(window->control(kProgram)->parentWidget()->isEnabled()) << "enabled again";
  const auto flash = Flash();
  // The siren is larger than the image, so only the leading bytes are compared; the size check
  // keeps std::equal from reading past the end of the flash.
  ASSERT_GE(flash.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), flash.begin()));
  EXPECT_EQ(qobject_cast<QLabel*>(window->control(1070))->text(), "16-bit");
  // The recording has 16000 samples at 16000 a second. The label shows 22010, so it gives the
  // count after conversion and not that of the WAV file.
  EXPECT_EQ(qobject_cast<QLabel*>(window->control(1071))->text(), "22010 samples");
  EXPECT_EQ(qobject_cast<QLabel*>(window->control(kUsbConnection))->text(), "Idle");
  EXPECT_EQ(qobject_cast<QLabel*>(window->control(kFlashStatus))->text(), "");
  // The streamed text is evaluated only when the check fails, which is when there is a first box
  // to show; indexing it is therefore no problem on an empty list.
  EXPECT_TRUE(prompter.boxes().empty()) << prompter.texts()[0];
  // The converted recording is a work file, and Program is expected to remove it again.
  EXPECT_FALSE(fs::exists(dir / "work/output0.wav"));
}

// A siren whose flash has block protection on: Program is refused before anything is erased,
// with the status register named in a warning.
TEST_F(WindowCommands, AWriteProtectedSirenIsRefusedWithItsStatusNamed) {
  // 0x1C sets bits 2 to 4 of the status register, the block protect bits of an M25P chip. The
  // warning must quote the same value.
  Cable().chip().SetStatusBits(0x1C);
  // A copy, not a reference, since the comparison after Program would otherwise hold the memory
  // against itself.
  const std::vector<uint8_t> before = Cable().chip().memory();
  EXPECT_EQ(window->OnProgram().ending, flows::Ending::Refused);
  EXPECT_EQ(Cable().chip().memory(), before);
  ASSERT_EQ(prompter.boxes().size(), 1u) << prompter.texts()[0];
  EXPECT_EQ(prompter.boxes()[0].text,
            "The siren's flash is write-protected (status register 0x1c).\nNothing has been "
            "erased or written.");
  EXPECT_EQ(prompter.boxes()[0].caption, "Warning!");
  EXPECT_EQ(qobject_cast<QLabel*>(window->control(kUsbConnection))->text(), "Idle");
}

// How Program ended, on the status line under the texts the window showed before, and, where it
// left the siren without a whole image, one box after the flow's own that says what to do. The
// popup's close box (Alt+F4) is a Cancel as well.
TEST_F(WindowCommands, ProgramTellsHowItEnded) {
  enum class Act { None, Button, Escape, CloseBox };
  constexpr const char* kErased =
      "Cancelled: the siren's messages are erased; program it again before use";
  struct Case {
    const char* name;
    int verify;
    const char* stage;  // where the act happens
    Act act;
    const char* faults;
    flows::Ending ending;
    const char* status;
    bool incompleteBox;
  };
  using E = flows::Ending;
  // incompleteBox is true just where the flash was touched and the image is not known to be whole.
  // Cancelling during the verify leaves all pages in, and an unreachable siren was not erased, so
  // both have false. A failed page program ends as Failed, while a chip that reads back wrong ends
  // as Different, each with its own status text.
  const Case cases[] = {
      {"verified", 1, "", Act::None, "", E::Completed, "Programmed and verified", false},
      {"not verified", 0, "", Act::None, "", E::Completed, "Programmed (not verified)", false},
      {"Cancel while erasing", 1, "Erasing...", Act::Button, "", E::Cancelled, kErased, true},
      {"Escape while erasing", 1, "Erasing...", Act::Escape, "", E::Cancelled, kErased, true},
      {"close box while erasing", 1, "Erasing...", Act::CloseBox, "", E::Cancelled, kErased, true},
      {"Cancel while programming", 1, "Programming...", Act::Button, "", E::Cancelled, kErased,
       true},
      {"Escape while programming", 1, "Programming...", Act::Escape, "", E::Cancelled, kErased,
       true},
      {"Cancel while verifying", 1, "Verifying...", Act::Button, "", E::Cancelled,
       "Cancelled during the verify: the siren holds the whole image, not verified", false},
      {"a page program fails", 1, "", Act::None, "02@3", E::Failed,
       "Failed: see the message above; the siren may be incomplete", true},
      {"a worn chip", 1, "", Act::None, "worn@1", E::Different,
       "Read back different: see the message above; program the siren again before use", true},
      {"no siren", 1, "", Act::None, "open@1", E::Unreachable, "No siren answered", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reopen();
    window->m_setup.m_bVerify = c.verify;
    // Faults belong to one cable, so they are injected after Reopen has made the new one.
    testing_support::InjectFaults(Cable(), c.faults);
    if (c.act != Act::None) {
      WhenPopupShows(c.stage, [&](QWidget* popup) {
        if (c.act == Act::Escape) {
          QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
          // sendEvent delivers at once and does not take ownership, so the event can live on the
          // stack.
          QApplication::sendEvent(popup, &escape);
        } else if (c.act == Act::CloseBox) {
          popup->close();
        } else {
          popup->findChild<QPushButton*>("10")->click();
        }
      });
    }
    EXPECT_EQ(window->OnProgram().ending, c.ending);
    EXPECT_EQ(Ending(), c.status);
    EXPECT_TRUE(window->control(kProgram)->parentWidget()->isEnabled());
    EXPECT_EQ(qobject_cast<QLabel*>(window->control(kUsbConnection))->text(), "Idle");
    const Texts texts = prompter.texts();
    // Counted over the whole list, not looked up, so a box shown twice fails as well as a missing
    // one.
    const auto told = std::count(texts.begin(), texts.end(), flows::kIncompleteSirenBox);
    EXPECT_EQ(told, c.incompleteBox ? 1 : 0);
    if (c.incompleteBox) {
      EXPECT_EQ(texts.back(), flows::kIncompleteSirenBox) << "after the flow's own boxes";
      EXPECT_EQ(prompter.boxes().back().caption, "Warning!");
      EXPECT_EQ(prompter.boxes().back().icon, ui::Icon::Stop);
    }
    if (c.ending == E::Cancelled) {
      // The one box allowed after a cancel is the incomplete-siren box already counted above; a
      // cancel during the verify shows none at all.
      EXPECT_EQ(texts.size(), c.incompleteBox ? 1u : 0u) << "no box of the flow's own";
      // Cancel stops before the job is done, the sample area not all written; during the
      // verify every page is in.
      const auto expected = ExpectedImage();
      const auto flash = Flash();
      // Equality is expected to follow the box: a cancel while erasing or programming must leave a
      // difference from the image, and a cancel while verifying must leave none.
      EXPECT_EQ(std::equal(expected.begin(), expected.end(), flash.begin()), !c.incompleteBox);
    }
  }
}

// The other flash commands tell their endings the same way. A firmware update that failed has
// said in its own box what to do with the siren; that box is not repeated.
TEST_F(WindowCommands, ReaderWriterAndFirmwareUpdatesTellHowTheyEnded) {
  struct Case {
    const char* name;
    std::function<flows::Outcome()> run;
    flows::Ending ending;
    const char* status;
    bool incompleteBox;
    int adviceBoxes;  // boxes that say what to do with the siren before it is used
  };
  using E = flows::Ending;
  const auto cancelAt = [this](const char* stage) {
    WhenPopupShows(stage, [](QWidget* popup) { popup->findChild<QPushButton*>("10")->click(); });
  };
  // The answer is queued before the file, in the order Update Firmware Only asks. The faults are
  // injected here, when the row runs, so that the Program that prepares the siren does not meet
  // them.
  const auto firmwareOnly = [this](const char* faults) {
    WriteFirmwareHex();
    prompter.QueueAnswer(ui::Answer::No);
    prompter.QueueFile(dir / "fw.hex");
    testing_support::InjectFaults(Cable(), faults);
    return window->OnUpdateFirmwareOnly();
  };
  const Case cases[] = {
      {"Reader",
       [&] {
         prompter.QueueFile(dir / "copy.hmg");
         return window->OnSirenReader();
       },
       E::Completed, "Read into copy.hmg", false, 0},
      {"Reader cancelled",
       [&] {
         prompter.QueueFile(dir / "copy.hmg");
         cancelAt("Reading...");
         return window->OnSirenReader();
       },
       E::Cancelled, "Cancelled; no file was written", false, 0},
      {"Reader without a file",
       [&] {
         // std::nullopt stands for a file dialog the user cancelled. The Reader then ends as
         // Refused, not Cancelled, because no reading had begun.
         prompter.QueueFile(std::nullopt);
         return window->OnSirenReader();
       },
       E::Refused, "Not read; no file was written", false, 0},
      {"Writer",
       [&] {
         prompter.QueueFile(dir / "image.hmg");
         return window->OnSirenWriter();
       },
       E::Completed, "Written and verified", false, 0},
      {"Writer cancelled",
       [&] {
         prompter.QueueFile(dir / "image.hmg");
         cancelAt("Programming...");
         return window->OnSirenWriter();
       },
       E::Cancelled, "Cancelled: the siren is erased or partly written; write it again before use",
       true, 1},
      {"Update Firmware Only", [&] { return firmwareOnly(""); }, E::Completed,
       "Firmware updated and read back", false, 0},
      {"Update Firmware Only fails", [&] { return firmwareOnly("02@1"); }, E::Failed,
       "Failed: see the message above; the siren may be incomplete", false, 1},
      {"firmware with WAVs",
       [&] {
         WriteFirmwareHex();
         window->m_setup.m_bFirmware = 1;
         window->m_setup.m_strHexPath = dir / "fw.hex";
         return window->OnProgram();
       },
       E::Completed, "Programmed with the new firmware and verified", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reopen();
    window->m_setup.m_bVerify = 1;
    testing_support::WriteBytes(dir / "image.hmg", ExpectedImage());
    // Gives the siren contents for the Reader to copy and the Writer and firmware update to
    // change. Clearing the prompter afterwards leaves only the boxes of the command under test.
    ASSERT_EQ(window->OnProgram().ending, E::Completed);
    prompter.Clear();
    EXPECT_EQ(c.run().ending, c.ending);
    EXPECT_EQ(Ending(), c.status);
    const Texts texts = prompter.texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), flows::kIncompleteSirenBox),
              c.incompleteBox ? 1 : 0);
    if (c.incompleteBox) {
      EXPECT_EQ(texts.back(), flows::kIncompleteSirenBox);
    }
    // Matches on the closing words of the advice, so it counts the flow's own wording and the
    // general box alike.
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](const std::string& text) {
                              return text.find("before it is used.") != std::string::npos;
                            }),
              c.adviceBoxes);
  }
}

// An ending stays on the status line until the next command starts.
TEST_F(WindowCommands, TheEndingStaysUntilTheNextCommand) {
  ASSERT_EQ(window->OnProgram().ending, flows::Ending::Completed);
  EXPECT_EQ(Ending(), "Programmed (not verified)");
  QString duringTheNext = "not seen";
  // The status line is read in the middle of the second Program. Both runs end with the same
  // words, so reading it only at the end could not show that it had been emptied.
  WhenPopupShows("Programming...", [&](QWidget*) { duringTheNext = Ending(); });
  ASSERT_EQ(window->OnProgram().ending, flows::Ending::Completed);
  EXPECT_EQ(duringTheNext, "");
  // A command that is not a flash command, and is cancelled at its file dialog, still clears the
  // old ending.
  prompter.QueueFile(std::nullopt);
  window->command(kSaveConfiguration)->trigger();
  EXPECT_EQ(Ending(), "");
}

// A flow locks the window against input, but only what can be pressed or typed into looks
// disabled: the status line, the slot texts and the pictures stay readable.
TEST_F(WindowCommands, WindowStaysReadableButTakesNoInputWhileAFlowRuns) {
  struct Case {
    const char* name;
    int id;
    bool enabledDuringFlow;
  };
  const Case cases[] = {
      {"USB Connection", kUsbConnection, true},
      {"Flash Status", kFlashStatus, true},
      {"Flash ID", kFlashId, true},
      {"firmware line", kFirmwareLine, true},
      {"slot group box", kSlotControls[6].group, true},
      {"slot sample count", kSlotControls[6].samples, true},
      {"slot rate", kSlotControls[0].rate, true},
      {"logo", 1076, true},
      {"Quit", kQuit, false},
      {"Program", kProgram, false},
      {"Help", kHelp, false},
      {"Verify", kVerify, false},
      {"Gas", kUsageRadios[0], false},
      {"path box", kSlotControls[6].edit, false},
      {"WAV open", kSlotControls[6].open, false},
      {"Siren Tone", kSlotControls[6].tone, false},
      {"Siren Vol", kSlotControls[0].volume, false},
  };
  std::vector<bool> enabled;
  // Both start as true, so a popup that never reached the stage cannot pass as a locked menu.
  bool menuEnabled = true;
  bool toolsEnabled = true;
  WhenPopupShows("Programming...", [&](QWidget*) {
    for (const Case& c : cases) enabled.push_back(window->control(c.id)->isEnabled());
    menuEnabled = window->findChild<QMenuBar*>()->isEnabled();
    // Its menus with it: no choice of Write Only Changes while the flow runs.
    toolsEnabled = qobject_cast<QMenu*>(window->command(kWriteOnlyChanges)->parent())->isEnabled();
    // A click on a locked button does nothing.
    QTest::mouseClick(window->control(kSlotControls[6].open), Qt::LeftButton);
  });
  EXPECT_EQ(window->OnProgram().ending, flows::Ending::Completed);
  // An empty vector would mean the popup action never ran, and the loop below would then pass
  // without checking anything.
  ASSERT_EQ(enabled.size(), std::size(cases));
  for (size_t i = 0; i < enabled.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(enabled[i], cases[i].enabledDuringFlow);
    EXPECT_TRUE(window->control(cases[i].id)->isEnabled()) << "after the flow";
  }
  EXPECT_FALSE(menuEnabled);
  EXPECT_FALSE(toolsEnabled);
  EXPECT_TRUE(window->findChild<QMenuBar*>()->isEnabled());
  EXPECT_TRUE(prompter.dialogs().empty()) << "no file dialog opened";
}

// The close box (and Escape, which the popup takes) cannot end the window while a flow writes.
TEST_F(WindowCommands, CloseBoxDoesNothingWhileAFlowRuns) {
  bool stillShown = false;
  WhenPopupShows("Programming...", [&](QWidget*) {
    // Called from inside the flow's event pumping, as a click on the close box would be.
    // Visibility is read at once and again after the flow, so a close that was merely put off is
    // noticed too.
    window->close();
    stillShown = window->isVisible();
  });
  EXPECT_EQ(window->OnProgram().ending, flows::Ending::Completed);
  EXPECT_TRUE(stillShown);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->result(), 0) << "the window did not end";
}

TEST_F(WindowCommands, SaveAndLoadConfigurationKeepTheSetUp) {
  window->m_setup.m_nVolume[6] = 3;
  window->m_setup.m_bDipSwitch32Tone = 1;
  prompter.QueueFile(dir / "setup.hfg");
  window->command(kSaveConfiguration)->trigger();
  EXPECT_EQ(prompter.dialogs()[0].filter, "HFG Files (*.hfg)|*.hfg|All Files (*.*)|*.*||");
  // The window remembers the chosen file's folder, with a closing slash.
  EXPECT_EQ(window->m_strHfgDir, dir.path().string() + "/");
  const auto saved = files::ReadConfigurationFile(dir / "setup.hfg");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->m_strWavPath[6], window->m_strWavEdit[6]);
  EXPECT_EQ(saved->m_nVolume[6], 3);

  // A tone beyond its list and firmware mode on: loading shows the banner and reads back -1.
  image::SirenSetup other = *saved;
  // Written to the file as 70, which has no entry in the tone list. After loading, the set-up
  // holds -1 for it, the value for no selection.
  other.m_nTone[2] = 70;
  other.m_bFirmware = 1;
  // The file does not exist, yet loading only shows the path on the firmware line; the empty box
  // list at the end confirms that no complaint is made.
  other.m_strHexPath = "/gone/firmware.hex";
  other.m_bDipSwitch32Tone = 0;
  std::string error;
  ASSERT_TRUE(files::WriteConfigurationFile(dir / "other.hfg", other, error));
  prompter.QueueFile(dir / "other.hfg");
  window->command(kLoadConfiguration)->trigger();
  EXPECT_EQ(window->m_setup.m_nTone[2], -1);
  EXPECT_EQ(window->m_setup.m_strWavPath[6], other.m_strWavPath[6]);
  // isVisibleTo asks whether the widget itself is hidden relative to the window, so the answer
  // does not depend on the window being on screen.
  EXPECT_TRUE(window->control(kFirmwareBanner)->isVisibleTo(window.get()));
  EXPECT_EQ(qobject_cast<QLabel*>(window->control(kFirmwareLine))->text(), "/gone/firmware.hex");
  EXPECT_FALSE(window->control(kDipBadge)->isVisibleTo(window.get()));
  EXPECT_TRUE(prompter.boxes().empty());
}

TEST_F(WindowCommands, FileCommandBoxesInOrder) {
  struct Case {
    int command;
    std::optional<std::string> file;
    Texts boxes;
  } cases[] = {
      {kLoadConfiguration, std::nullopt, {"Load cancelled by user."}},
      {kSaveConfiguration, std::nullopt, {"Save cancelled by user."}},
      {kLoadConfiguration, "", {"No file selected!"}},
      {kLoadConfiguration,
       "/no/such/file.hfg",
       {"/no/such/file.hfg: No such file or directory", "Error trying to open config."}},
      {kSirenWriter, std::nullopt, {"Load cancelled by user."}},
      {kSirenReader, std::nullopt, {"Save cancelled by user."}},
  };
  for (const auto& c : cases) {
    prompter.Clear();
    prompter.QueueFile(c.file);
    window->command(c.command)->trigger();
    EXPECT_EQ(prompter.texts(), c.boxes) << c.command;
    // The row that fails to open a file is left out, as the Caution caption is expected only of
    // the single-box rows.
    if (c.boxes.back() != "Error trying to open config.") {
      EXPECT_EQ(prompter.boxes()[0].caption, "Caution!");
    }
  }
}

TEST_F(WindowCommands, ReaderAndWriterCopyTheSiren) {
  ASSERT_EQ(window->OnProgram().ending, flows::Ending::Completed);
  prompter.QueueFile(dir / "copy.hmg");
  EXPECT_EQ(window->OnSirenReader().ending, flows::Ending::Completed);
  EXPECT_EQ(testing_support::ReadBytes(dir / "copy.hmg"), Flash());
  EXPECT_EQ(window->m_strHmgDir, dir.path().string() + "/");

  // Zeros are the hardest start for the Writer. Programming flash can only turn 1 bits into 0, so
  // the copy can come back only if the sectors are erased first.
  Cable().chip().memory().assign(Cable().chip().size(), 0x00);
  window->m_setup.m_bVerify = 1;
  prompter.QueueFile(dir / "copy.hmg");
  EXPECT_EQ(window->OnSirenWriter().ending, flows::Ending::Completed);
  EXPECT_EQ(Flash(), testing_support::ReadBytes(dir / "copy.hmg"));
}

TEST_F(WindowCommands, FirmwareModeAndDipSwitchShowTheirMarks) {
  {
    // The surrounding braces close the stream, and so flush the file, before the command reads it.
    std::ofstream hex(dir / "fw.hex");
    hex << ":01FDFE000103\n:00000001FF\n";
  }
  prompter.QueueAnswer(ui::Answer::No);
  prompter.QueueFile(dir / "fw.hex");
  window->command(kUpdateFirmwareWithWavs)->trigger();
  EXPECT_EQ(window->m_setup.m_bFirmware, 1);
  EXPECT_TRUE(window->control(kFirmwareBanner)->isVisibleTo(window.get()));
  EXPECT_EQ(qobject_cast<QLabel*>(window->control(kFirmwareLine))->text().toStdString(),
            dir / "fw.hex");
  window->command(kDipSwitch32Tone)->trigger();
  EXPECT_TRUE(window->control(kDipBadge)->isVisibleTo(window.get()));
  // Emitting aboutToShow lets the menu bring its check marks up to date as if a user had opened
  // it, without a popup on screen.
  emit qobject_cast<QMenu*>(window->command(kDipSwitch32Tone)->parent())->aboutToShow();
  EXPECT_TRUE(window->command(kDipSwitch32Tone)->isChecked());
  EXPECT_TRUE(window->command(kUpdateFirmwareWithWavs)->isChecked());
  window->command(kUpdateFirmwareWithWavs)->trigger();  // off, without a question
  EXPECT_EQ(window->m_setup.m_bFirmware, 0);
  EXPECT_FALSE(window->control(kFirmwareBanner)->isVisibleTo(window.get()));
}

TEST_F(WindowCommands, UpdateFirmwareOnlyRefusesOtherLinkCommandsWhileItRuns) {
  ASSERT_EQ(window->OnProgram().ending, flows::Ending::Completed);
  {
    std::ofstream hex(dir / "fw.hex");
    hex << ":02E01000ABCD96\n:00000001FF\n";
  }
  prompter.Clear();
  prompter.QueueAnswer(ui::Answer::No);
  prompter.QueueFile(dir / "fw.hex");
  std::optional<flows::Ending> other;
  bool windowUsable = false;
  auto* timer = new QTimer(window.get());
  timer->setInterval(0);
  // This flow leaves the window usable, so the timer waits for the link to be in use instead of
  // for a modal popup's text. It stops itself before calling the Reader, or a nested event loop
  // could enter it again.
  QObject::connect(timer, &QTimer::timeout, [&] {
    if (!window->m_link.InUse()) return;
    timer->stop();
    windowUsable = window->control(kProgram)->parentWidget()->isEnabled();
    other = window->OnSirenReader().ending;
  });
  timer->start();
  const auto before = Flash();
  EXPECT_EQ(window->OnUpdateFirmwareOnly().ending, flows::Ending::Completed);
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(*other, flows::Ending::Refused);
  EXPECT_TRUE(windowUsable) << "Update Firmware Only does not disable the window";
  // The single dialog is the one for the hex file. The Reader has to be refused before it asks
  // where to save.
  EXPECT_EQ(prompter.dialogs().size(), 1u) << "the refused Reader asked for no file";
  auto expected = before;
  // Only these two bytes may differ from the flash before the update, which also shows that the
  // messages around the firmware survived it.
  expected[256 + 0x10] = 0xAB;
  expected[256 + 0x11] = 0xCD;
  EXPECT_EQ(Flash(), expected);
  EXPECT_FALSE(window->control(kFirmwareBanner)->isVisibleTo(window.get()));
}

// The window stays usable during Update Firmware Only: Escape that closes one of its menus must
// not cancel the update.
TEST_F(WindowCommands, EscapeClosingAMenuDuringUpdateFirmwareOnlyIsNoCancel) {
  ASSERT_EQ(window->OnProgram().ending, flows::Ending::Completed);
  {
    std::ofstream hex(dir / "fw.hex");
    hex << ":02E01000ABCD96\n:00000001FF\n";
  }
  prompter.QueueAnswer(ui::Answer::No);
  prompter.QueueFile(dir / "fw.hex");
  // The menu is reached as the parent of one of its own actions.
  QMenu* tools = qobject_cast<QMenu*>(window->command(kSirenReader)->parent());
  ASSERT_NE(tools, nullptr);
  bool menuWasOpen = false;
  auto* timer = new QTimer(window.get());
  timer->setInterval(0);
  QObject::connect(timer, &QTimer::timeout, [&] {
    if (!window->m_link.InUse()) return;
    if (!tools->isVisible()) {
      tools->popup(window->geometry().center());
      // QMenu::popup returns without waiting for the menu to close, so its visibility can be read
      // here while the flow is still running.
      menuWasOpen = tools->isVisible();
      // Posted, not sent, so the flow's own event pumping delivers it, the path on which it could
      // be taken for a cancel. Qt owns a posted event and deletes it, hence the new.
      QCoreApplication::postEvent(tools,
                                  new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
      timer->stop();
    }
  });
  timer->start();
  const auto before = Flash();
  EXPECT_EQ(window->OnUpdateFirmwareOnly().ending, flows::Ending::Completed);
  EXPECT_TRUE(menuWasOpen);
  EXPECT_FALSE(tools->isVisible());
  auto expected = before;
  expected[256 + 0x10] = 0xAB;
  expected[256 + 0x11] = 0xCD;
  EXPECT_EQ(Flash(), expected);
}

// With Write Only Changes on, Program reads what the siren holds and writes only what differs
// from the set-up's image, and the status line says what it did; off, Program writes the whole
// image as ever. The set-up's image takes two sectors; the hidden Program runs on a link the
// bench opened.
TEST_F(WindowCommands, ProgramWritesOnlyTheChangesWhenAsked) {
  struct Case {
    const char* name;
    bool programmedBefore;  // the siren holds the set-up's image; else it is erased
    int tone;               // Message 2's tone for the Program
    bool onlyChanges;
    int verify;
    bool hidden;
    size_t erased;      // how many sectors were erased, from the first on
    size_t programmed;  // how many had pages programmed, from the first on
    const char* status;
  };
  // On the blank siren both sectors are programmed with no erase, as erased flash can take data
  // directly. A new tone changes one sector, which costs one erase and leaves the other alone.
  // With the choice off, an identical image is still erased and written in full.
  const Case cases[] = {
      {"a blank siren", false, 49, true, 0, false, 0, 2,
       "Programmed (not verified): 2 of 2 sectors rewritten (2 without an erase), 0 already "
       "held the image"},
      {"the same set-up again", true, 49, true, 1, false, 0, 0,
       "The siren already holds this image; nothing was written."},
      {"one message's tone changed", true, 12, true, 1, false, 1, 1,
       "Programmed and verified: 1 of 2 sectors rewritten, 1 already held the image"},
      {"off: the same set-up written whole", true, 49, false, 0, false, 2, 2,
       "Programmed (not verified)"},
      {"the hidden Program", true, 49, true, 0, true, 0, 0,
       "The siren already holds this image; nothing was written."},
  };
  // The hidden Program expects an open link, so the bench's part, opening, identifying and
  // closing, is played here around ProgramSiren.
  const auto program = [this](bool hidden) {
    if (!hidden) return window->OnProgram();
    window->m_link.SetupUsb();
    window->m_link.IdentifyFlash();
    const flows::Outcome outcome = window->ProgramSiren();
    window->m_link.CloseUsb();
    return outcome;
  };
  const auto firstSectors = [](size_t count) {
    std::vector<uint32_t> sectors;
    // For a count of 2 this gives 0 and kSectorSize; for 0 it gives an empty list.
    for (uint32_t n = 0; n < count; ++n) sectors.push_back(n * spi::M25pFlash::kSectorSize);
    return sectors;
  };
  // Rounds up to whole sectors: 0x10000 bytes give 1 and 0x10001 bytes give 2. The counts in the
  // table hold only for a two-sector image, so a set-up that grew stops the test here.
  ASSERT_EQ((ExpectedImage().size() + 0xFFFF) / 0x10000, 2u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reopen();
    if (c.programmedBefore) {
      // Runs with the tone of 49 from SetUp and before the choice is switched on, so the siren
      // holds the unchanged set-up's image in full.
      ASSERT_EQ(window->OnProgram().ending, flows::Ending::Completed);
    }
    if (c.onlyChanges) window->command(kWriteOnlyChanges)->trigger();
    // Checks the off rows as well: a choice carried over from the row before would show here.
    ASSERT_EQ(window->m_bWriteOnlyChanges, c.onlyChanges ? 1 : 0);
    window->m_setup.m_nTone[0] = c.tone;
    window->m_setup.m_bVerify = c.verify;
    window->UpdateData(false);
    // Drops the commands of the preparing Program, which would otherwise be counted as work of the
    // run under test.
    Cable().chip().ClearLog();
    prompter.Clear();
    // Lives until the end of the row, so it covers the status texts built while the command runs.
    const ArgWarnings warnings;
    EXPECT_EQ(program(c.hidden).ending, flows::Ending::Completed);
    EXPECT_EQ(Ending(), c.status);
    EXPECT_EQ(ErasedSectors(), firstSectors(c.erased));
    EXPECT_EQ(ProgrammedSectors(), firstSectors(c.programmed));
    if (c.programmed == 0) {
      EXPECT_EQ(WritesSent(), 0u) << "no erase or page program reached the chip";
    }
    EXPECT_EQ(Cable().chip().unerasedPrograms(), 0u);
    // Built after the tone was changed, so it is the new image the flash must hold, including the
    // sectors that were left alone.
    const auto expected = ExpectedImage();
    const auto flash = Flash();
    ASSERT_GE(flash.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), flash.begin()));
    EXPECT_TRUE(prompter.boxes().empty()) << prompter.texts()[0];
    EXPECT_EQ(warnings.texts(), Texts{}) << "every number found its place in the words";
  }
}

// The Siren Writer and Update Firmware Only take the choice too: with it on, what the siren
// holds already is not written again.
TEST_F(WindowCommands, WriterAndUpdateFirmwareOnlyWriteOnlyTheChangesWhenAsked) {
  struct Case {
    const char* name;
    std::function<flows::Outcome()> run;
    bool onlyChanges;
    const char* status;
  };
  const auto writer = [this] {
    prompter.QueueFile(dir / "image.hmg");
    return window->OnSirenWriter();
  };
  const auto firmwareOnly = [this] {
    prompter.QueueAnswer(ui::Answer::No);
    prompter.QueueFile(dir / "fw.hex");
    return window->OnUpdateFirmwareOnly();
  };
  const Case cases[] = {
      {"Siren Writer", writer, true, "The siren already holds this image; nothing was written."},
      {"Siren Writer, off", writer, false, "Written and verified"},
      {"Update Firmware Only", firmwareOnly, true,
       "The siren already holds this firmware; nothing was written."},
      {"Update Firmware Only, off", firmwareOnly, false, "Firmware updated and read back"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reopen();
    window->m_setup.m_bVerify = 1;
    WriteFirmwareHex();
    testing_support::WriteBytes(dir / "image.hmg", ExpectedImage());
    // The siren holds the image, and the firmware after a first update.
    ASSERT_EQ(window->OnProgram().ending, flows::Ending::Completed);
    // The command runs twice. This first run brings the siren to the state the command aims at,
    // firmware included, so the second has nothing new to write.
    ASSERT_EQ(c.run().ending, flows::Ending::Completed);
    if (c.onlyChanges) window->command(kWriteOnlyChanges)->trigger();
    const auto before = Flash();
    Cable().chip().ClearLog();
    prompter.Clear();
    EXPECT_EQ(c.run().ending, flows::Ending::Completed);
    EXPECT_EQ(Ending(), c.status);
    // With the choice on, no write command may be sent; with it off, some must be, although the
    // contents come out the same.
    EXPECT_EQ(WritesSent() == 0, c.onlyChanges);
    EXPECT_EQ(Flash(), before);
  }
}

// With Match Loudness and Trim Silence on, Program (and the hidden Program) writes the image the
// core makes with those choices, and the loudness labels show what its own preparation measured,
// with no preparation of their own.
TEST_F(WindowCommands, ProgramTreatsTheMessagesAsChosenAndShowsTheirLoudness) {
  for (const bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "hidden Program" : "Program");
    Reopen();
    // Set directly and not through the menu command, so the window has no occasion to measure the
    // messages, and the count of 0 below holds.
    window->m_bMatchLoudness = 1;
    window->m_bTrimSilence = 1;
    ASSERT_EQ(window->SoundChoices(), (image::SoundChoices{-16.0, true}));
    ASSERT_EQ(preparations, 0) << "the set-up's paths were never measured";
    image::PreparationInputs inputs = testing_support::ProgramInputs(dir);
    inputs.setup = window->m_setup;
    inputs.sound = window->SoundChoices();
    const auto expected = testing_support::PreparedImage(inputs, 0x200000);
    inputs.sound = {};
    // Makes sure the choices really alter the image. If they did not, the flash comparison below
    // would pass even with the choices ignored.
    ASSERT_NE(expected, testing_support::PreparedImage(inputs, 0x200000));
    if (hidden) {
      window->m_link.SetupUsb();
      window->m_link.IdentifyFlash();
      EXPECT_EQ(window->ProgramSiren().ending, flows::Ending::Completed);
      window->m_link.CloseUsb();
    } else {
      EXPECT_EQ(window->OnProgram().ending, flows::Ending::Completed);
    }
    const auto flash = Flash();
    ASSERT_GE(flash.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), flash.begin()));
    for (const int slot : {6, 0}) {
      // All paths are emptied and only this slot's is put back, so the loudness is measured for
      // one message alone and can be set against what Program found for it.
      inputs.setup.m_strWavPath = {};
      inputs.setup.m_strWavPath[slot] = window->m_setup.m_strWavPath[slot];
      inputs.sound = window->SoundChoices();
      testing_support::ScriptedPrompter quiet;
      // Calls the preparation directly, not through the counting wrapper of SetUp, so the test's
      // own work does not show up in preparations.
      const auto alone = image::PrepareMessagePreview(inputs, slot, quiet);
      ASSERT_TRUE(alone && alone->sound.loudness);
      EXPECT_EQ(qobject_cast<QLabel*>(window->control(kSlotControls[slot].loudness))->text(),
                QString::fromStdString(audio::LoudnessText(*alone->sound.loudness)))
          << slot;
      EXPECT_NEAR(*alone->sound.loudness->lufs, -16.0, 0.1);
    }
    EXPECT_EQ(preparations, 0);
    // What Program measured stands for these recordings and choices: nothing is prepared again.
    emit qobject_cast<QLineEdit*>(window->control(kSlotControls[6].edit))->editingFinished();
    window->MeasureAllMessages();
    EXPECT_EQ(preparations, 0);
    EXPECT_TRUE(prompter.boxes().empty()) << prompter.texts()[0];
  }
}

// A message the peak limit keeps below the target is named when it is programmed.
TEST_F(WindowCommands, ProgramNamesAMessageThePeakLimitKeepsQuiet) {
  std::vector<int16_t> clicks(22010, 0);
  // Ten single-sample clicks in 22010 samples: high peaks and hardly any loudness. From 30000 to
  // the 16-bit limit of 32767 is less than 1 dB of gain, far too little to lift this recording to
  // the target.
  for (size_t i = 0; i < clicks.size(); i += 2201) clicks[i] = 30000;
  testing_support::WriteBytes(dir / "clicks.wav", testing_support::Wave16(clicks, 1, 22010));
  window->m_setup.m_strWavPath[0] = window->m_strWavEdit[0] = dir / "clicks.wav";
  window->UpdateData(false);
  window->command(kMatchLoudness)->trigger();
  EXPECT_TRUE(prompter.boxes().empty()) << "the labels' measures show no box";
  ASSERT_EQ(window->OnProgram().ending, flows::Ending::Completed);
  ASSERT_EQ(prompter.boxes().size(), 1u);
  EXPECT_THAT(
      prompter.boxes()[0].text,
      testing::MatchesRegex("Message 2 reaches -[0-9]+\\.[0-9] LUFS; louder would clip\\."));
  EXPECT_EQ(prompter.boxes()[0].icon, ui::Icon::Information);
}

// Update Firmware Only leaves the window usable; a recording chosen meanwhile is measured once
// the flow has let go of the link, as a Program run could be using the work folder.
TEST_F(WindowCommands, AMeasureAskedForWhileAFlowHoldsTheLinkWaitsForItsEnd) {
  ASSERT_EQ(window->OnProgram().ending, flows::Ending::Completed);
  WriteFirmwareHex();
  prompter.Clear();
  prompter.QueueAnswer(ui::Answer::No);
  prompter.QueueFile(dir / "fw.hex");
  // Files are handed out in the order queued: the hex file goes to the update and m1.wav to the
  // open button pressed in the middle of it.
  prompter.QueueFile(dir / "m1.wav");
  const auto label = [this] {
    return qobject_cast<QLabel*>(window->control(kSlotControls[1].loudness))->text();
  };
  // A value no count can have, so the check below fails if the timer never got to act.
  int preparedMeanwhile = -1;
  QString shownMeanwhile = "not seen";
  auto* timer = new QTimer(window.get());
  timer->setInterval(0);
  QObject::connect(timer, &QTimer::timeout, [&] {
    if (!window->m_link.InUse()) return;
    timer->stop();
    // The click returns with the path chosen but nothing measured yet, which is why the count and
    // the label are read straight after it.
    Click(kSlotControls[1].open);  // Message 3
    preparedMeanwhile = preparations;
    shownMeanwhile = label();
  });
  timer->start();
  preparations = 0;
  EXPECT_EQ(window->OnUpdateFirmwareOnly().ending, flows::Ending::Completed);
  EXPECT_EQ(preparedMeanwhile, 0);
  EXPECT_EQ(shownMeanwhile, "");
  EXPECT_EQ(window->m_setup.m_strWavPath[1], dir / "m1.wav");
  // Checked with no event loop run in between, so the postponed measure must be done by the time
  // the update returns, and done just once.
  EXPECT_EQ(preparations, 1);
  EXPECT_THAT(label().toStdString(), testing::EndsWith(" dBFS"));
}

}  // namespace
