/*
 * Drives the programmer's main dialog through its own controls and checks three things against
 * each other: what the controls show, what the window's members hold and what reaches the settings
 * store. A shared fixture builds the window, and the tests then click, type or trigger menu
 * commands. Opening the window again within a test replaces it while the store stays, which is how
 * a restart is played. Message boxes, file dialogs and opened links are captured by the fixture,
 * so no test waits for a person. The About box is tested apart, without the fixture.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QTimer>
#include <QToolTip>
#include <QtTest/QTest>

#include "app/about_dlg.h"
#include "app/preview_window.h"
#include "app/siren_programmer_dlg.h"
#include "app/slot_controls.h"
#include "dialog_template.h"
#include "flows/ending_words.h"
#include "support/program_inputs.h"
#include "support/scripted_prompter.h"
#include "support/temp_dir.h"
#include "support/window_environment.h"
#include "ui/qt/dialog_builder.h"
#include "ui/qt/eliding_label.h"

using namespace res::programmer;

namespace {

// The window on a simulated siren, with scripted boxes and dialogs and a settings store that
// starts empty for every test.
class ProgrammerWindow : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so the members start fresh by
  // themselves; only the settings store outlives them and has to be emptied here.
  void SetUp() override { ClearSettings(); }

  // Reaches the application's default store, the same one that the two helpers below read. Tests
  // also call it midway, when a later round must not find the values of an earlier one.
  static void ClearSettings() {
    QSettings settings;
    settings.clear();
    settings.sync();
  }

  // Builds the window without showing it; tests that need real visibility, focus or screen
  // geometry call show() themselves. An empty cable keeps the one that WindowEnvironment chose. On
  // a second call the new window is built before the old one is destroyed, because the assignment
  // follows make_unique, and a reference or control pointer from the earlier call dangles
  // afterwards.
  CSirenProgrammerDlg& Open(std::string cable = {}) {
    ProgrammerEnvironment environment = testing_support::WindowEnvironment(dir, &prompter);
    if (!cable.empty()) environment.cable = cable;
    // Records the link and reports success, so that no browser starts.
    environment.openUrl = [this](const QUrl& url) {
      opened.push_back(url);
      return true;
    };
    window = std::make_unique<CSirenProgrammerDlg>(nullptr, environment);
    return *window;
  }
  template <typename T>
  T* Get(int id) {
    // The cast gives null when the control is of another class than T. Apart from the Last Command
    // row, the tests use the result unchecked, so id and type must match the template.
    return qobject_cast<T*>(window->control(id));
  }
  // Lists the keys directly inside the Settings group, without the group's prefix. Don't rely on
  // the order: sort before comparing with a list.
  static QStringList SettingNames() {
    QSettings settings;
    settings.beginGroup(QStringLiteral("Settings"));
    return settings.childKeys();
  }
  // A key that is absent gives an invalid QVariant, whose toInt() is 0 and whose toString() is
  // empty. To tell a stored 0 from a missing value, look in SettingNames() as well.
  static QVariant Setting(const char* name) {
    QSettings settings;
    return settings.value(QStringLiteral("Settings/") + QString::fromLatin1(name));
  }

  // The order of these members matters. They are destroyed in reverse, so the window goes first,
  // while the prompter it holds by address, the list its openUrl fills and the folder are still
  // there.
  testing_support::TempDir dir;
  testing_support::ScriptedPrompter prompter;
  std::vector<QUrl> opened;
  std::unique_ptr<CSirenProgrammerDlg> window;
};

// The title names a real cable only when one of several was chosen; a choice that cannot be
// read is said at once.
TEST_F(ProgrammerWindow, TheTitleNamesAChosenCable) {
  struct Case {
    const char* cable;
    const char* titleEnd;
    std::vector<std::string> boxes;
  };
  // A bare "ftdi" and the malformed location both leave the title without a cable, but only the
  // second raises a box. "one" lacks the BUS-PORT form, whereas "1-2.1" has it, with one further
  // port behind the dot.
  const Case cases[] = {
      {"ftdi", "Programmer", {}},
      {"ftdi:serial=FT4X9B2C", " - the FT2232C cable with serial number FT4X9B2C", {}},
      {"ftdi:location=1-2.1", " - the FT2232C cable at USB location 1-2.1", {}},
      {"ftdi:location=one",
       "Programmer",
       {"The chosen cable cannot be used.\nunknown cable 'ftdi:location=one': use ftdi, "
        "ftdi:serial=SERIAL, ftdi:location=BUS-PORT[.PORT...] or sim:PATH"}},
  };
  for (const Case& c : cases) {
    // Cleared before Open() and not after it, because the box about an unreadable cable comes up
    // while the window is being built.
    prompter.Clear();
    Open(c.cable);
    EXPECT_TRUE(window->windowTitle().endsWith(c.titleEnd)) << window->windowTitle().toStdString();
    EXPECT_FALSE(window->simulated());
    EXPECT_EQ(prompter.texts(), c.boxes) << c.cable;
  }
}

TEST_F(ProgrammerWindow, FirstRunShowsTheDefaults) {
  Open();
  EXPECT_TRUE(window->windowTitle().startsWith("Halvon USB Siren Programmer"));
  EXPECT_TRUE(window->simulated());
  EXPECT_TRUE(window->windowTitle().contains("simulated"));
  for (const SlotControls& ids : kSlotControls) {
    EXPECT_EQ(Get<QLineEdit>(ids.edit)->text(), "");
    EXPECT_EQ(Get<QComboBox>(ids.tone)->currentText(), "None");
    EXPECT_EQ(Get<QComboBox>(ids.beacon)->currentText(), "None");
    // The volume list counts down, so text and position differ: position 0 shows 10, position 4
    // shows 6 and position 8 shows 2.
    EXPECT_EQ(Get<QComboBox>(ids.volume)->currentText(), "10");
    EXPECT_EQ(Get<QLabel>(ids.bits)->text(), "");
    EXPECT_EQ(Get<QLabel>(ids.samples)->text(), "");
  }
  // 1089 is the Gas usage, and the group titles expected below are those of that usage.
  EXPECT_TRUE(Get<QRadioButton>(1089)->isChecked());
  EXPECT_EQ(Get<QGroupBox>(1092)->title(), "Default Warning Message");
  EXPECT_EQ(Get<QGroupBox>(1098)->title(), "Gas Release on Hold");
  EXPECT_FALSE(Get<QCheckBox>(kVerify)->isChecked());
  EXPECT_EQ(Get<QLabel>(kUsbConnection)->text(), "Idle");
  EXPECT_EQ(Get<QLabel>(kFlashStatus)->text(), "");
  EXPECT_EQ(Get<QLabel>(kFlashId)->text(), "");
  EXPECT_EQ(Get<QLabel>(kFirmwareLine)->text(), "");
  EXPECT_EQ(Get<QLabel>(kFlowEnding)->text(), "") << "no command has ended yet";
  EXPECT_TRUE(prompter.boxes().empty());
}

// Every control where the template puts it, in the units of the dialog font.
TEST_F(ProgrammerWindow, ControlsSitWhereTheTemplateSays) {
  Open();
  // Dialog units depend on the font, so the expected rectangles are computed from the template's
  // font instead of being written down in pixels.
  const ui::DialogUnits units(ui::DialogFont(res::kProgrammerDialog));
  const QRect client =
      units.ToPixels(0, 0, res::kProgrammerDialog.width, res::kProgrammerDialog.height);
  for (const auto& c : res::kProgrammerDialog.controls) {
    if (c.id == res::kNoId) continue;
    QWidget* widget = window->control(c.id);
    ASSERT_NE(widget, nullptr) << c.id;
    const QRect expected = units.ToPixels(c.x, c.y, c.width, c.height);
    EXPECT_EQ(widget->pos(), expected.topLeft()) << c.id;
    // The template height of a combo box includes its dropped-down list, so the closed box is not
    // that tall. For these and for pictures only the position is compared.
    if (c.kind != res::ControlKind::ComboBox && c.kind != res::ControlKind::Picture) {
      EXPECT_EQ(widget->size(), expected.size()) << c.id;
    }
    // Checks the full width but only the top pixel row, since the template height of a list may
    // reach below the dialog's edge.
    EXPECT_TRUE(client.contains(QRect(widget->pos(), QSize(expected.width(), 1)))) << c.id;
    // isVisibleTo() tells whether the control would show once its parent does. The window is never
    // shown in this test, so isVisible() would be false for every control.
    EXPECT_EQ(widget->isVisibleTo(widget->parentWidget()), (c.flags & res::kHidden) == 0) << c.id;
  }
}

// On a screen smaller than the template (the offscreen platform's is 800×600) the window fits
// it and scrolls, so the status line can still be reached; it never grows beyond the template.
TEST_F(ProgrammerWindow, FitsASmallScreenAndScrollsToEveryControl) {
  Open().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  const QSize room = window->screen()->availableGeometry().size();
  // The controls' parent is the surface inside the scroll area. It keeps the whole size of the
  // template, however small the window around it becomes.
  const QSize whole = window->control(kUsbConnection)->parentWidget()->size();
  ASSERT_TRUE(whole.width() > room.width() || whole.height() > room.height())
      << "the template must outgrow this screen for the test to mean anything";
  EXPECT_LE(window->width(), room.width());
  EXPECT_LE(window->height(), room.height());
  EXPECT_GE(window->maximumSize().height(), whole.height());
  auto* scroller = window->findChild<QScrollArea*>();
  ASSERT_NE(scroller, nullptr);
  for (const int id : {kUsbConnection, kFlashId, kHelp}) {
    QWidget* control = window->control(id);
    scroller->ensureWidgetVisible(control);
    // Mapped into the viewport after scrolling, so the rectangle is where the control really
    // appears. The check asks for the whole control in view, not just a corner of it.
    const QRect shown(control->mapTo(scroller->viewport(), QPoint(0, 0)), control->size());
    EXPECT_TRUE(scroller->viewport()->rect().contains(shown)) << id;
  }
}

// A screen reader can name every control a user sees: by its caption, or an edit, a list or a
// picture by the group and label around it.
TEST_F(ProgrammerWindow, EveryVisibleControlHasAnAccessibleName) {
  Open();
  for (const auto& c : res::kProgrammerDialog.controls) {
    if (c.id == res::kNoId || (c.flags & res::kHidden) != 0) continue;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(window->control(c.id));
    ASSERT_NE(accessible, nullptr) << c.id;
    EXPECT_FALSE(accessible->text(QAccessible::Name).trimmed().isEmpty()) << c.id;
  }
  // The number in a name is the message's, not the slot's: 1066 edits the path of slot 6 and is
  // still called "Message 1".
  const std::pair<int, const char*> named[] = {
      {1066, "Message 1"},        {1072, "Message 1 Siren Tone"}, {1086, "Message 7 Siren Vol"},
      {1065, "Message 7 Beacon"}, {1067, "WAV 1 Open"},           {1076, "logo"},
  };
  for (const auto& [id, name] : named) {
    EXPECT_EQ(window->control(id)->accessibleName(), name) << id;
  }
}

// All three ways end with result 2, which sets them apart from the hidden OK and File > Exit with
// their result 1, and all three save the full set of 40 values.
TEST_F(ProgrammerWindow, QuitEscapeAndTheCloseBoxWriteEverySetting) {
  using Close = void (*)(CSirenProgrammerDlg&);
  const std::pair<const char*, Close> ways[] = {
      {"Quit",
       [](CSirenProgrammerDlg& w) { qobject_cast<QPushButton*>(w.control(kQuit))->click(); }},
      {"Escape", [](CSirenProgrammerDlg& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
      {"CloseBox", [](CSirenProgrammerDlg& w) { w.close(); }},
  };
  for (const auto& [name, close] : ways) {
    // Without this, the 40 names left by the way before would satisfy the count even if the next
    // way saved nothing.
    ClearSettings();
    Open();
    window->show();
    close(*window);
    EXPECT_EQ(window->result(), 2) << name;
    EXPECT_FALSE(window->isVisible()) << name;
    EXPECT_EQ(SettingNames().size(), 40) << name;
  }
  // The store still holds what the last way, the close box, has written.
  EXPECT_TRUE(SettingNames().contains("Vol 1"));
  for (const char* choice :
       {"Write Only Changes", "Match Loudness", "Trim Silence", "Loudness Target"}) {
    EXPECT_TRUE(SettingNames().contains(choice)) << choice;
  }
  EXPECT_FALSE(SettingNames().contains("X")) << "the progress window's place is its own";
}

// Two endings share result 1 but differ in what they save: accept() leaves the store untouched,
// File > Exit writes five values. A change that routes either of them through the saving of Quit
// shows up here.
TEST_F(ProgrammerWindow, ExitWritesFiveValuesAndTheHiddenOkNone) {
  Open();
  window->show();
  // Command 1, the hidden and disabled OK button's: no click can reach it, the handler exists.
  EXPECT_FALSE(window->control(kOk)->isEnabled());
  window->accept();
  EXPECT_EQ(window->result(), 1);
  // Has to be checked before the second window exits, since that one writes to the same store.
  EXPECT_TRUE(SettingNames().isEmpty());

  Open();
  window->show();
  window->command(kFileExit)->trigger();
  EXPECT_EQ(window->result(), 1);
  QStringList names = SettingNames();
  // Sorted because the order of childKeys() is the store's affair, while the expected list is
  // alphabetical.
  names.sort();
  EXPECT_EQ(names, (QStringList{"Compression", "Verbose", "WAV1 Location", "WAV2 Location",
                                "WAV3 Location"}));
}

// Two numberings meet here. Paths, tones and beacons are stored under the slot number plus one, so
// Message 1 in slot 6 goes to "WAV7 Location", "Tone 7" and "Bcn 7". Volumes follow their own
// order, in which 1078 belongs to "Vol 1" and 1079 to "Vol 2".
TEST_F(ProgrammerWindow, SlotsSaveInSlotOrderAndVolumesByTheNumberShown) {
  Open();
  // Message 1 is slot 6; Message 2 is slot 0.
  Get<QLineEdit>(1066)->setText("/voices/one.wav");
  Get<QComboBox>(1072)->setCurrentIndex(49);
  Get<QComboBox>(1073)->setCurrentIndex(2);
  Get<QComboBox>(1078)->setCurrentIndex(8);
  Get<QComboBox>(1079)->setCurrentIndex(3);
  Get<QComboBox>(1039)->setEditText("12");  // typed, not chosen: no list position
  window->UpdateData(true);
  EXPECT_EQ(window->m_setup.m_strWavPath[6], "/voices/one.wav") << "the path Program uses";
  // The typed 12 is not taken as tone 12: what is kept is the list position, and typed text has
  // none, hence -1.
  EXPECT_EQ(window->m_setup.m_nTone[0], -1);
  window->OnQuit();
  EXPECT_EQ(Setting("WAV7 Location").toString(), "/voices/one.wav");
  EXPECT_EQ(Setting("Tone 7").toInt(), 49);
  EXPECT_EQ(Setting("Bcn 7").toInt(), 2);
  EXPECT_EQ(Setting("Vol 1").toInt(), 8);
  EXPECT_EQ(Setting("Vol 2").toInt(), 3);
  EXPECT_EQ(Setting("Tone 1").toInt(), -1);

  Open();  // a restart
  EXPECT_EQ(Get<QLineEdit>(1066)->text(), "/voices/one.wav");
  // "None" holds position 0 of the tone list, so position and shown number agree: 49 reads "49".
  EXPECT_EQ(Get<QComboBox>(1072)->currentText(), "49");
  EXPECT_EQ(Get<QComboBox>(1039)->currentIndex(), -1) << "-1 survives a restart";
  EXPECT_EQ(window->m_setup.m_nTone[0], -1);
  // Position 8 was stored, and in a list that counts down from 10 it reads 10 - 8 = 2.
  EXPECT_EQ(Get<QComboBox>(1078)->currentText(), "2");
}

TEST_F(ProgrammerWindow, UsagesRenameDisableEmptyAndHide) {
  Open();
  for (int s = 3; s <= 5; ++s) {
    // Fills the upper slots through the members, both the path that is used and the text of its
    // edit. UpdateData(false) below then carries them into the controls, so that the change of
    // usage has something to clear.
    window->m_setup.m_strWavPath[s] = window->m_strWavEdit[s] = "/v/" + std::to_string(s) + ".wav";
    window->m_setup.m_nTone[s] = 7;
    window->m_setup.m_nBeacon[s] = 3;
    window->m_setup.m_nVolume[s] = 4;
  }
  window->UpdateData(false);
  Get<QRadioButton>(1099)->click();  // Ind. (AC)
  EXPECT_EQ(window->m_nUsage, 3);
  EXPECT_EQ(Get<QGroupBox>(1096)->title(), "Not Available");
  EXPECT_EQ(Get<QGroupBox>(1092)->title(), "Message 1");
  for (int id : kUpperSlotControls) EXPECT_FALSE(window->control(id)->isEnabled()) << id;
  // Choosing this usage empties path, tone and beacon of slots 3 to 5 in the members as well as in
  // the edits. Clearing just the controls would leave old recordings behind for programming.
  for (int s = 3; s <= 5; ++s) {
    EXPECT_EQ(window->m_setup.m_strWavPath[s], "");
    EXPECT_EQ(Get<QLineEdit>(kSlotControls[s].edit)->text(), "");
    EXPECT_EQ(window->m_setup.m_nTone[s], 0);
    EXPECT_EQ(window->m_setup.m_nBeacon[s], 0);
    EXPECT_EQ(window->m_setup.m_nVolume[s], 4) << "volumes stay";
  }
  for (const SlotControls& ids : kSlotControls) {
    EXPECT_FALSE(window->control(ids.beacon)->isVisibleTo(window.get()));
    EXPECT_FALSE(window->control(ids.beaconLabel)->isVisibleTo(window.get()));
  }
  Get<QComboBox>(1073)->setCurrentIndex(2);  // a hidden beacon keeps its value

  Get<QRadioButton>(1089)->click();  // Gas
  EXPECT_EQ(Get<QGroupBox>(1096)->title(), "(Not Used)");
  for (int id : kUpperSlotControls) EXPECT_TRUE(window->control(id)->isEnabled()) << id;
  // The volume was left at 4 while its control was disabled, and position 4 reads 10 - 4 = 6.
  EXPECT_EQ(Get<QComboBox>(kSlotControls[4].volume)->currentText(), "6");
  EXPECT_TRUE(window->control(1073)->isVisibleTo(window.get()));
  // Position 2, chosen while the list was hidden, is "Double". Hiding a beacon must not reset it.
  EXPECT_EQ(Get<QComboBox>(1073)->currentText(), "Double");

  Get<QRadioButton>(1091)->click();  // Ind. (DC): beacons hidden, slots usable
  EXPECT_FALSE(window->control(1073)->isVisibleTo(window.get()));
  EXPECT_TRUE(window->control(1034)->isEnabled());
  Get<QRadioButton>(1090)->click();  // Fire
  EXPECT_EQ(Get<QGroupBox>(1094)->title(), "Stage 2: Evacuate");
  EXPECT_EQ(Get<QComboBox>(1073)->currentText(), "Double");
}

TEST_F(ProgrammerWindow, StartsWithTheStoredUsageAndAnUnknownOneChangesNothing) {
  {
    // The inner scope destroys this QSettings, which writes its values out, before the window is
    // opened and reads them.
    QSettings settings;
    settings.setValue("Settings/Usage", 3);
    settings.setValue("Settings/WAV5 Location", "/v/kept.wav");
  }
  Open();
  // Keys count from one, so "WAV5 Location" is slot 4. Usage 3 clears slots 3 to 5 at start too,
  // not only when its radio button is clicked.
  EXPECT_EQ(Get<QLineEdit>(1049)->text(), "") << "slot 4 emptied at start";
  EXPECT_TRUE(Get<QRadioButton>(1099)->isChecked());
  ClearSettings();
  {
    QSettings settings;
    // 7 belongs to none of the usage buttons. The window must open all the same, with no button
    // checked, plain message titles and the beacons in view.
    settings.setValue("Settings/Usage", 7);
  }
  Open();
  EXPECT_EQ(Get<QGroupBox>(1092)->title(), "Message 1");
  EXPECT_EQ(Get<QGroupBox>(1096)->title(), "Message 5");
  for (int id : kUsageRadios) EXPECT_FALSE(Get<QRadioButton>(id)->isChecked()) << id;
  EXPECT_TRUE(window->control(1073)->isVisibleTo(window.get()));
}

TEST_F(ProgrammerWindow, OpenRemembersTheFilesOwnFolder) {
  Open();
  window->m_strWavDir = "/start/";
  // The folder path contains the file's own name. Cutting at the first "alarm.wav" would remember
  // "/data/"; the right folder, "/data/alarm.wav/voices/", comes only from cutting at the last
  // one.
  prompter.QueueFile("/data/alarm.wav/voices/alarm.wav");
  qobject_cast<QPushButton*>(window->control(1067))->click();  // WAV 1 Open: slot 6
  ASSERT_EQ(prompter.dialogs().size(), 1u);
  const ui::FileDialog& dialog = prompter.dialogs()[0];
  EXPECT_EQ(dialog.filter, "WAV Files (*.wav)|*.wav|All Files (*.*)|*.*||");
  EXPECT_EQ(dialog.defaultExtension, "wav");
  EXPECT_EQ(dialog.initialFileName, "*.wav");
  EXPECT_EQ(dialog.initialFolder, "/start/");
  EXPECT_TRUE(dialog.fileMustExist);
  EXPECT_EQ(window->m_setup.m_strWavPath[6], "/data/alarm.wav/voices/alarm.wav");
  EXPECT_EQ(Get<QLineEdit>(1066)->text(), "/data/alarm.wav/voices/alarm.wav");
  EXPECT_EQ(window->m_strWavDir, "/data/alarm.wav/voices/");

  prompter.QueueFile(std::nullopt);  // cancelled: nothing changes
  qobject_cast<QPushButton*>(window->control(1014))->click();
  // This button belongs to slot 0, yet its dialog starts where the file for slot 6 was found: the
  // remembered folder is shared by the slots. The prompter was not cleared, so this is its second
  // dialog.
  EXPECT_EQ(prompter.dialogs()[1].initialFolder, "/data/alarm.wav/voices/");
  EXPECT_EQ(window->m_setup.m_strWavPath[0], "");
}

// keyClicks() sends key events, and no UpdateData(true) follows, so both members have to keep up
// with the typing by themselves.
TEST_F(ProgrammerWindow, TypedPathsAreWhatProgramUses) {
  Open();
  QTest::keyClicks(Get<QLineEdit>(1011), "/typed/path.wav");
  EXPECT_EQ(window->m_setup.m_strWavPath[0], "/typed/path.wav");
  EXPECT_EQ(window->m_strWavEdit[0], "/typed/path.wav");
}

// Flash Use follows the paths as they are typed or chosen, against the 2 MiB chip until a
// chip has answered, and turns red when the image would not fit.
TEST_F(ProgrammerWindow, FlashUseFollowsTheRecordingsAndTheChip) {
  // 220,100 samples at the siren's 22,010 a second make the 10.0 s that the tool tip names.
  testing_support::WriteSirenRateWav(dir / "ten.wav", 220100);  // 10 s
  // The size agrees with the last address that the link reports further down: 262,144 bytes end at
  // 0x3FFFF.
  testing_support::WriteBytes(dir / "siren.bin", std::vector<uint8_t>(256u << 10, 0xFF));
  Open();
  auto* meter = Get<QProgressBar>(kCapacityMeter);
  // Kept so that the end of the test can tell whether the red has gone again.
  const QColor normal = meter->palette().color(QPalette::Highlight);
  EXPECT_EQ(meter->value(), 0);

  QTest::keyClicks(Get<QLineEdit>(1066), "ten.wav");  // relative to the program's folder
  const int tenSeconds = meter->value();
  EXPECT_GT(tenSeconds, 0);
  EXPECT_THAT(meter->toolTip().toStdString(),
              testing::StartsWith("Recordings: 10.0 s of the 63.3 s a M25P16 (2 MiB) chip holds"));
  prompter.QueueFile((dir / "ten.wav"));
  qobject_cast<QPushButton*>(window->control(1014))->click();  // the same file again, as a path
  EXPECT_EQ(meter->value(), 2 * tenSeconds);                   // another text, so stored twice

  // An M25P20 answers the bench's Read Signature.
  for (const int bench : {kSetupUsb, kReadSignature, kCloseUsb}) {
    // click() does nothing on a disabled button, so each bench button is enabled first.
    window->control(bench)->setEnabled(true);
    qobject_cast<QPushButton*>(window->control(bench))->click();
  }
  ASSERT_EQ(window->m_link.flashLastAddress(), 0x3FFFFu);
  window->UpdateData(false);
  // 2 MiB hold 63.3 s, so an eighth of that holds about 8 s. The two recordings of 10 s each
  // overflow it, and the bar stops at its maximum while the colour and the tool tip tell the rest.
  EXPECT_EQ(meter->value(), meter->maximum());
  EXPECT_EQ(meter->palette().color(QPalette::Highlight), QColor(Qt::red));
  EXPECT_THAT(meter->toolTip().toStdString(), testing::HasSubstr("M25P20 (256 KiB)"));
  EXPECT_THAT(meter->toolTip().toStdString(), testing::HasSubstr("Too big for the flash chip"));

  Get<QLineEdit>(1011)->clear();
  Get<QLineEdit>(1066)->setText(QStringLiteral("missing.wav"));
  // With one path cleared and the other unreadable, nothing is left to count. The warning colour
  // has to go, or it would outlast the overflow that caused it.
  EXPECT_EQ(meter->palette().color(QPalette::Highlight), normal);
  EXPECT_THAT(meter->toolTip().toStdString(),
              testing::HasSubstr("Not counted, cannot be read: Message 1"));
  // Neither an image that is too big nor an unreadable file raises a box; the meter alone reports
  // them, and typing goes on undisturbed.
  EXPECT_TRUE(prompter.boxes().empty());
}

// Tools > Preview shows the slot's message as programming would write it; without a sound
// output Play says so and the waveform stays.
TEST_F(ProgrammerWindow, PreviewShowsTheMessageAndSaysWhenItCannotPlay) {
  // The odd count leaves a last sample without a partner, which is dropped. The remaining 11,004
  // samples last 11,004 / 22,010 = 0.49995 s, shown as "0.50 s".
  testing_support::WriteSirenRateWav(dir / "half.wav", 11005);  // half a second
  Open();
  window->command(kPreviewMessage1)->trigger();  // Message 1 is slot 6, still empty
  EXPECT_EQ(prompter.texts(), std::vector<std::string>{"Choose a recording for Message 1 first."});
  EXPECT_TRUE(window->findChildren<PreviewWindow*>().isEmpty());

  Get<QLineEdit>(1066)->setText(QStringLiteral("half.wav"));
  window->command(kPreviewMessage1)->trigger();
  // The preview is a child of the main window, so it can be found here and is destroyed along with
  // it.
  const auto previews = window->findChildren<PreviewWindow*>();
  ASSERT_EQ(previews.size(), 1);
  PreviewWindow& preview = *previews[0];
  EXPECT_EQ(preview.windowTitle(), "Preview - Message 1");
  EXPECT_EQ(preview.preview().samples.size(), 11004u);  // trimmed to whole pairs
  EXPECT_TRUE(preview.isVisible());
  const auto labels = preview.findChildren<QLabel*>();
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* label) {
    return label->text().startsWith(QStringLiteral("0.50 s, 11,004 samples at 22,010 samples/s"));
  }));

  preview.Play();
  EXPECT_FALSE(preview.playing());
  EXPECT_EQ(preview.soundState(), "No sound output is available, so the message cannot be played.");
  EXPECT_TRUE(preview.findChild<WaveformView*>()->isVisible());
  // The one box is the earlier request to choose a recording. That there is no sound is told
  // inside the preview and adds no second box.
  EXPECT_EQ(prompter.boxes().size(), 1u);
}

// A path box's own context menu ends with Preview for its message, which opens the preview.
TEST_F(ProgrammerWindow, PathBoxContextMenuOffersPreview) {
  testing_support::WriteSirenRateWav(dir / "half.wav", 11004);
  Open();
  auto* edit = Get<QLineEdit>(1011);  // Message 2
  edit->setText(QStringLiteral("half.wav"));
  QStringList items;
  // The emit below returns only after the menu has closed, so the work on the menu is queued
  // beforehand and runs while the menu is open. Should no menu appear, ASSERT_NE leaves just this
  // lambda; items then stays empty and the check after the emit fails the test.
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    for (QAction* action : menu->actions()) items << action->text();
    // Activating an action from code does not take the menu down. Without the close() that
    // follows, the emit would not return.
    menu->actions().last()->activate(QAction::Trigger);
    menu->close();
  });
  emit edit->customContextMenuRequested(QPoint(5, 5));
  ASSERT_FALSE(items.isEmpty());
  EXPECT_EQ(items.last(), "Pre&view Message 2");
  EXPECT_GT(items.size(), 2) << "the box's own items come first";
  const auto previews = window->findChildren<PreviewWindow*>();
  ASSERT_EQ(previews.size(), 1);
  EXPECT_EQ(previews[0]->windowTitle(), "Preview - Message 2");
}

TEST_F(ProgrammerWindow, TestReadAddressIsRangeChecked) {
  Open();
  // The order of the cases matters. A rejected text leaves the member at the last accepted value,
  // so the last three rows expect the 5600000 stored by the second. They also fix the limit as
  // inclusive: 5600000 passes, 5600001 does not.
  struct Case {
    const char* text;
    const char* message;
    uint32_t address;
  } cases[] = {{"512", nullptr, 512},
               {"5600000", nullptr, 5600000},
               {"5600001", "Please enter an integer between 0 and 5600000.", 5600000},
               {"-1", "Please enter a positive integer.", 5600000},
               {"abc", "Please enter a positive integer.", 5600000}};
  for (const auto& c : cases) {
    prompter.Clear();
    Get<QLineEdit>(kTestReadAddress)->setText(c.text);
    EXPECT_EQ(window->UpdateData(true), c.message == nullptr) << c.text;
    EXPECT_EQ(window->m_nTestReadAddress, c.address) << c.text;
    if (c.message)
      EXPECT_EQ(prompter.texts(), std::vector<std::string>{c.message}) << c.text;
    else
      EXPECT_TRUE(prompter.boxes().empty()) << c.text;
  }
}

TEST_F(ProgrammerWindow, MenusHaveTheirIdsAndCheckMarksFollowTheFlags) {
  Open();
  for (int id : {kLoadConfiguration, kSaveConfiguration, kFileExit, kSirenReader, kSirenWriter,
                 kUpdateFirmwareWithWavs, kUpdateFirmwareOnly, kDipSwitch32Tone, kWriteOnlyChanges,
                 kHelpCommand, kAbout}) {
    EXPECT_NE(window->command(id), nullptr) << id;
  }
  // A menu command's parent is the menu that holds it, which gives the test the Tools menu without
  // searching by title.
  auto* tools = qobject_cast<QMenu*>(window->command(kSirenReader)->parent());
  ASSERT_NE(tools, nullptr);
  for (const int flag : {0, 1}) {
    SCOPED_TRACE(flag);
    window->m_setup.m_bFirmware = flag;
    // Set opposite to the other two flags, so a check mark tied to the wrong flag is caught in
    // both rounds.
    window->m_setup.m_bDipSwitch32Tone = 1 - flag;
    window->m_bWriteOnlyChanges = flag;
    // The marks are brought up to date when the menu is about to open. Emitting the signal does
    // that without a popup.
    emit tools->aboutToShow();
    EXPECT_EQ(window->command(kUpdateFirmwareWithWavs)->isChecked(), flag == 1);
    EXPECT_EQ(window->command(kDipSwitch32Tone)->isChecked(), flag == 0);
    EXPECT_EQ(window->command(kWriteOnlyChanges)->isChecked(), flag == 1);
  }
}

// Tools ends with Write Only Changes, after a separator; choosing it switches the choice.
TEST_F(ProgrammerWindow, WriteOnlyChangesEndsTheToolsMenuAndToggles) {
  Open();
  QAction* item = window->command(kWriteOnlyChanges);
  ASSERT_NE(item, nullptr);
  auto* tools = qobject_cast<QMenu*>(item->parent());
  ASSERT_NE(tools, nullptr);
  EXPECT_EQ(tools, window->command(kSirenReader)->parent());
  const QList<QAction*> items = tools->actions();
  ASSERT_GE(items.size(), 2);
  EXPECT_EQ(items.last(), item);
  EXPECT_TRUE(items[items.size() - 2]->isSeparator());
  EXPECT_EQ(item->text(), "Write Only Changes");
  EXPECT_TRUE(item->isCheckable());
  EXPECT_EQ(window->m_bWriteOnlyChanges, 0) << "off until chosen";
  // Three triggers, because a command that only switches on would pass the first round and one
  // that only switches once would pass the second.
  for (const int expected : {1, 0, 1}) {
    item->trigger();
    EXPECT_EQ(window->m_bWriteOnlyChanges, expected);
    emit tools->aboutToShow();
    EXPECT_EQ(item->isChecked(), expected == 1);
  }
}

// The choice is read at start (absent: off) and written the moment it is toggled, so that a
// window that ends without writing its settings (the hidden OK, a crash) keeps it.
TEST_F(ProgrammerWindow, WriteOnlyChangesIsKeptTheMomentItIsToggled) {
  Open();
  EXPECT_EQ(window->m_bWriteOnlyChanges, 0);
  EXPECT_FALSE(SettingNames().contains("Write Only Changes")) << "nothing written at start";
  window->command(kWriteOnlyChanges)->trigger();
  EXPECT_EQ(Setting("Write Only Changes"), 1);
  EXPECT_EQ(SettingNames(), QStringList{"Write Only Changes"}) << "that choice alone";
  window->accept();  // the hidden OK writes no settings

  Open();
  EXPECT_EQ(window->m_bWriteOnlyChanges, 1);
  emit qobject_cast<QMenu*>(window->command(kWriteOnlyChanges)->parent())->aboutToShow();
  EXPECT_TRUE(window->command(kWriteOnlyChanges)->isChecked());
  window->command(kWriteOnlyChanges)->trigger();
  EXPECT_EQ(Setting("Write Only Changes"), 0);
  window.reset();  // gone without a word, as in a crash

  Open();
  EXPECT_EQ(window->m_bWriteOnlyChanges, 0);
  {
    QSettings settings;
    settings.setValue("Settings/Write Only Changes", 1);
  }
  Open();
  EXPECT_EQ(window->m_bWriteOnlyChanges, 1);
  // Changing the member directly bypasses the write that a toggle makes. The store still holds 1
  // at this point, so the 0 expected below can come only from OnQuit().
  window->m_bWriteOnlyChanges = 0;
  window->OnQuit();
  EXPECT_EQ(Setting("Write Only Changes"), 0) << "written with every setting";
}

// The Last Command row is one line of the window's width. Every ending in English, with what a
// write of only the changes did on the largest chip, shows whole; a longer text (a translation)
// ends in "…" within the row, and its tool tip gives it whole.
TEST_F(ProgrammerWindow, TheLastCommandRowShowsItsTextWholeOrCutShortWithAToolTip) {
  Open().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  auto* row = Get<ui::ElidingLabel>(kFlowEnding);
  ASSERT_NE(row, nullptr);
  // Sends the event that resting the mouse on the row would cause and returns the tip, or an empty
  // string if none comes up. A tip left over from an earlier call is hidden first, as it would be
  // mistaken for this one.
  const auto toolTip = [&] {
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), row->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(row, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  // Does what a report does: assigns the status text, then refreshes the view.
  const auto show = [&](const std::string& text) {
    window->m_statusTexts.m_strFlowEnding = text;
    window->UpdateData(false);
  };

  // The longest: 64 sectors (a 4 MiB chip), two digits in every number.
  std::vector<std::string> endings;
  flows::Outcome outcome;
  outcome.ending = flows::Ending::Completed;
  for (const bool bulkErase : {false, true}) {
    outcome.changes = flows::ChangeSummary{64, 52, bulkErase ? 52u : 40u, 3000, bulkErase};
    // Two ways of erasing, four flows, and verified or not give 2 × 4 × 2 = 16 endings.
    for (const auto flow : {flows::Flow::Program, flows::Flow::ProgramWithFirmware,
                            flows::Flow::SirenWriter, flows::Flow::FirmwareOnly}) {
      for (const bool verified : {false, true}) {
        outcome.verified = verified;
        endings.push_back(flows::EndingWords(flow, outcome));
      }
    }
  }
  for (const std::string& ending : endings) {
    SCOPED_TRACE(ending);
    show(ending);
    // Equal texts mean that nothing was cut, and then no tool tip may appear either.
    EXPECT_EQ(row->shownText(), row->text());
    EXPECT_EQ(toolTip(), "");
  }
  // Guards the list itself: if no ending mentioned the whole chip, the loop above would have
  // passed without trying that wording.
  EXPECT_TRUE(std::any_of(endings.begin(), endings.end(), [](const std::string& ending) {
    return ending.find("after erasing the whole chip") != std::string::npos;
  }));

  const std::string longest = *std::max_element(
      endings.begin(), endings.end(),
      [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
  const std::string longer = longest + "; " + longest;
  show(longer);
  EXPECT_EQ(row->text().toStdString(), longer) << "the whole text stays the label's";
  const QString shown = row->shownText();
  EXPECT_TRUE(shown.endsWith(u'\u2026')) << shown.toStdString();
  // chopped(1) removes the ellipsis, a single UTF-16 unit. What remains must be the unchanged
  // beginning of the text.
  EXPECT_TRUE(longer.starts_with(shown.chopped(1).toStdString()));
  EXPECT_LE(row->fontMetrics().horizontalAdvance(shown), row->contentsRect().width());
  EXPECT_EQ(toolTip().toStdString(), longer);
  // Copies the controls back into the members. If the row handed over what it shows instead of its
  // full text, the shortened form would replace the ending here.
  window->UpdateData(true);
  EXPECT_EQ(window->m_statusTexts.m_strFlowEnding, longer) << "read back whole";
  // Tool tips belong to the application and not to this window, so one left open could reach the
  // next test.
  QToolTip::hideText();
}

TEST_F(ProgrammerWindow, ToolTipsComeFromTheStringTable) {
  Open();
  EXPECT_EQ(window->control(1014)->toolTip(), "Select a voice message for stage 1...");
  EXPECT_EQ(window->control(1035)->toolTip(), "Select a voice message for stage 4...");
  // This is the "WAV 1 Open" button, which has no tip, unlike the two above.
  EXPECT_EQ(window->control(1067)->toolTip(), "");
}

TEST_F(ProgrammerWindow, HelpOpensThePageInTheProgramsFolder) {
  Open();
  // The button and the menu command have to lead to the same page. The page need not exist in the
  // folder, since openUrl only records the link.
  qobject_cast<QPushButton*>(window->control(kHelp))->click();
  window->command(kHelpCommand)->trigger();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].toLocalFile().toStdString(), dir / "HalvonHelp/helphtml.htm");
  EXPECT_EQ(opened[0], opened[1]);
}

TEST_F(ProgrammerWindow, F1OpensHelp) {
  Open().show();
  // Waits for activation and not merely for exposure, because Qt delivers window shortcuts only in
  // the active window.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  // The key goes to the Program button and not to the window, so help must answer while a control
  // has the focus.
  QTest::keyClick(window->control(kProgram), Qt::Key_F1);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].toLocalFile().toStdString(), dir / "HalvonHelp/helphtml.htm");
}

// One Alt+letter, one target: a key shared by a button and a menu takes two presses and then
// does only one of the two.
TEST_F(ProgrammerWindow, NoTwoVisibleControlsOrMenusShareAMnemonic) {
  Open().show();
  QMap<QString, QStringList> holders;
  // Files each text under its Alt key. A text without a mnemonic gives an empty key sequence and
  // is left out.
  auto add = [&](const QString& text) {
    const QKeySequence key = QKeySequence::mnemonic(text);
    if (!key.isEmpty()) holders[key.toString()] << text;
  };
  for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
    // isVisible() is true only in a shown window, which is why this test calls show() first.
    if (button->isVisible()) add(button->text());
  }
  // Takes in just the titles on the menu bar. Items inside a menu compete only with each other
  // while it is open, so they may reuse a letter.
  for (QAction* menu : window->findChild<QMenuBar*>()->actions()) add(menu->text());
  // Without this, an empty map would let the loop below pass with nothing checked.
  ASSERT_TRUE(holders.contains(QStringLiteral("Alt+H")));
  for (auto it = holders.begin(); it != holders.end(); ++it) {
    EXPECT_EQ(it.value().size(), 1)
        << it.key().toStdString() << ": " << it.value().join(QStringLiteral(", ")).toStdString();
  }
  // The Help button's caption has no ampersand, so the one holder of Alt+H found above is not this
  // button.
  EXPECT_EQ(window->control(kHelp)->property("text").toString(), "Help");
}

// The template's list height (in dialog units, the closed box included) decides how many
// entries a dropped-down list shows; where it has room for all of them, all show.
TEST_F(ProgrammerWindow, ListsShowTheEntriesTheirHeightHasRoomFor) {
  struct Case {
    const char* name;
    int id;
    int entries;
    int visible;
  };
  // The first two lists have room for all their entries, 9 and 4. The tone list shows 13 of its 65
  // at a time and scrolls for the rest.
  const Case cases[] = {
      {"Siren Vol", kSlotControls[6].volume, 9, 9},
      {"Beacon", kSlotControls[6].beacon, 4, 4},
      {"Siren Tone", kSlotControls[0].tone, 65, 13},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* box = Get<QComboBox>(c.id);
    EXPECT_EQ(box->count(), c.entries);
    EXPECT_EQ(box->maxVisibleItems(), c.visible);
  }
}

TEST_F(ProgrammerWindow, BenchButtonsDriveTheLink) {
  Open();
  window->m_bVerbose = 0;
  window->control(kSetupUsb)->setEnabled(true);
  qobject_cast<QPushButton*>(window->control(kSetupUsb))->click();
  EXPECT_EQ(Get<QLabel>(kUsbConnection)->text(), "Device Connected");
  window->control(kReadSignature)->setEnabled(true);
  qobject_cast<QPushButton*>(window->control(kReadSignature))->click();
  EXPECT_EQ(Get<QLabel>(kFlashId)->text(), "0x14");
  window->control(kCloseUsb)->setEnabled(true);
  qobject_cast<QPushButton*>(window->control(kCloseUsb))->click();
  EXPECT_EQ(Get<QLabel>(kUsbConnection)->text(), "Idle");
  // Closing the link has to clear the identity too, or the row would go on naming a chip that is
  // no longer connected.
  EXPECT_EQ(Get<QLabel>(kFlashId)->text(), "");
}

}  // namespace

namespace {

TEST(AboutBox, ShowsTheTemplatesLinesAndClosesOnOk) {
  CAboutDlg about;
  EXPECT_EQ(about.windowTitle(), "About Halvon USB Siren Programmer");
  QStringList texts;
  for (auto* label : about.findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains("Halvon Siren Programmer 1.0"));
  // findChild() goes by object name, which for this button is the text "1".
  auto* ok = about.findChild<QPushButton*>("1");
  ASSERT_NE(ok, nullptr);
  EXPECT_TRUE(ok->isDefault());
  // show() returns at once, whereas exec() would block here and the click below would never be
  // reached.
  about.show();
  ok->click();
  EXPECT_EQ(about.result(), QDialog::Accepted);
}

}  // namespace
