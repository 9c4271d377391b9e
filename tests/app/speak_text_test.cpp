#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTimer>
#include <QtTest/QTest>
#include <filesystem>

#include "app/siren_programmer_dlg.h"
#include "app/slot_controls.h"
#include "app/speak_text_dialog.h"
#include "audio/speech_synthesis.h"
#include "audio/wave_file.h"
#include "dialog_template.h"
#include "image/message_preview.h"
#include "support/program_inputs.h"
#include "support/scripted_prompter.h"
#include "support/temp_dir.h"
#include "support/window_environment.h"
#include "ui/qt/dialog_builder.h"

using namespace res::programmer;

namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

constexpr const char* kSentence = "Evacuate through the north exit.";

// The core's own words for a text it cannot speak.
std::string SpeechError(const std::string& text, const std::string& voice) {
  std::string error;
  EXPECT_FALSE(audio::SpeakText(text, voice, audio::kDefaultWordsPerMinute, error));
  return error;
}

// Tools > Speak Text… on the window over a simulated siren, with scripted boxes and dialogs and
// every preparation of a message for the window counted.
class SpeakText : public ::testing::Test {
 protected:
  void SetUp() override {
    QSettings().clear();
    ProgrammerEnvironment environment = testing_support::WindowEnvironment(dir, &prompter);
    environment.prepareMessage = [this](image::PreparationInputs inputs, int slot,
                                        ui::Prompter& shownTo) {
      ++preparations;
      return image::PrepareMessagePreview(std::move(inputs), slot, shownTo);
    };
    window = std::make_unique<CSirenProgrammerDlg>(nullptr, environment);
    window->m_strWavDir = dir.path().string() + "/";
  }

  // Opens the dialog from the menu and acts on it while it is shown; it is closed afterwards
  // unless the act closed it. Whether the dialog was shown at all.
  bool WhileShown(const std::function<void(SpeakTextDialog&)>& act) {
    bool shown = false;
    QTimer::singleShot(0, window.get(), [&] {
      auto* dialog = window->findChild<SpeakTextDialog*>();
      if (dialog == nullptr) return;
      shown = dialog->isVisible() && dialog->isModal();
      act(*dialog);
      if (dialog->isVisible()) dialog->reject();
    });
    window->command(kSpeakText)->trigger();
    return shown;
  }

  template <typename T>
  static T* Get(SpeakTextDialog& dialog, int id) {
    return qobject_cast<T*>(dialog.control(id));
  }
  static void Type(SpeakTextDialog& dialog, const char* text) {
    Get<QPlainTextEdit>(dialog, kSpeechText)->setPlainText(QString::fromUtf8(text));
  }
  static void Press(SpeakTextDialog& dialog, int id) { Get<QAbstractButton>(dialog, id)->click(); }
  static void ChooseMessage(SpeakTextDialog& dialog, int number) {
    auto* box = Get<QComboBox>(dialog, kSpeechSlot);
    box->setCurrentIndex(box->findText(QStringLiteral("Message %1").arg(number)));
  }
  QString Path(int slot) {
    return qobject_cast<QLineEdit*>(window->control(kSlotControls[slot].edit))->text();
  }
  QString Loudness(int slot) {
    return qobject_cast<QLabel*>(window->control(kSlotControls[slot].loudness))->text();
  }

  testing_support::TempDir dir;
  testing_support::ScriptedPrompter prompter;
  int preparations = 0;
  std::unique_ptr<CSirenProgrammerDlg> window;
};

// The dialog is built from its template: every control where the template puts it, inside the
// dialog and clear of the others, named for a screen reader, one control to each mnemonic.
TEST_F(SpeakText, TheDialogIsItsTemplate) {
  EXPECT_TRUE(WhileShown([](SpeakTextDialog& dialog) {
    const res::DialogTemplate& speak = res::kProgrammerSpeakText;
    EXPECT_EQ(dialog.windowTitle(), "Speak Text");
    const ui::DialogUnits units(ui::DialogFont(speak));
    const QRect client = units.ToPixels(0, 0, speak.width, speak.height);
    std::vector<QRect> placed;
    for (const auto& c : speak.controls) {
      if (c.id == res::kNoId) continue;
      SCOPED_TRACE(c.id);
      QWidget* widget = dialog.control(c.id);
      ASSERT_NE(widget, nullptr);
      const QRect expected = units.ToPixels(c.x, c.y, c.width, c.height);
      EXPECT_EQ(widget->pos(), expected.topLeft());
      EXPECT_TRUE(client.contains(widget->geometry()));
      for (const QRect& other : placed) EXPECT_FALSE(other.intersects(widget->geometry()));
      placed.push_back(widget->geometry());
    }
    const std::pair<int, const char*> named[] = {{kSpeechText, "Text to speak"},
                                                 {kSpeechVoice, "Voice"},
                                                 {kSpeechSpeed, "Speed"},
                                                 {kSpeechSlot, "Put into"},
                                                 {kSpeechSave, "Save"}};
    for (const auto& [id, name] : named) EXPECT_EQ(dialog.control(id)->accessibleName(), name);
    QMap<QString, int> mnemonics;
    for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
      const QKeySequence key = QKeySequence::mnemonic(button->text());
      if (!key.isEmpty()) ++mnemonics[key.toString()];
    }
    EXPECT_EQ(mnemonics.size(), 2);
    for (const int count : mnemonics) EXPECT_EQ(count, 1);
    EXPECT_TRUE(Get<QPushButton>(dialog, kSpeechSave)->isDefault());
    EXPECT_FALSE(Get<QComboBox>(dialog, kSpeechSlot)->isEditable());
  }));
}

// The voices are the engine's, "en" chosen; the speed is 80 to 450 words a minute, 175 at
// first; the messages are those of the screen, the one last used chosen.
TEST_F(SpeakText, StartsWithTheEnginesVoicesAndTheMessageLastUsed) {
  std::string error;
  const auto voices = audio::SpeechVoices(error);
  ASSERT_FALSE(voices.empty()) << error;
  prompter.QueueFile(std::nullopt);
  qobject_cast<QPushButton*>(window->control(kSlotControls[1].open))->click();  // Message 3
  EXPECT_TRUE(WhileShown([&](SpeakTextDialog& dialog) {
    auto* voice = Get<QComboBox>(dialog, kSpeechVoice);
    ASSERT_EQ(voice->count(), int(voices.size()));
    EXPECT_EQ(voice->currentData().toString(), "en");
    EXPECT_TRUE(voice->currentText().startsWith("en - ")) << voice->currentText().toStdString();
    for (int i = 0; i < voice->count(); ++i) {
      EXPECT_EQ(voice->itemData(i).toString().toStdString(), voices[i].language);
    }
    auto* speed = Get<QSpinBox>(dialog, kSpeechSpeed);
    EXPECT_EQ(speed->value(), 175);
    EXPECT_EQ(speed->minimum(), 80);
    EXPECT_EQ(speed->maximum(), 450);
    auto* messages = Get<QComboBox>(dialog, kSpeechSlot);
    QStringList entries;
    for (int i = 0; i < messages->count(); ++i) entries << messages->itemText(i);
    EXPECT_EQ(entries, (QStringList{"Message 1", "Message 2", "Message 3", "Message 4", "Message 5",
                                    "Message 6", "Message 7"}));
    EXPECT_EQ(messages->currentText(), "Message 3");
    EXPECT_EQ(Get<QPushButton>(dialog, kSpeechClose)->text(), "Cancel");
  }));
  EXPECT_TRUE(prompter.boxes().empty()) << prompter.texts()[0];
}

// Under Ind. (AC) Messages 5 to 7 are not available: the dialog cannot put a recording there.
TEST_F(SpeakText, TheMessagesTheUsageClosesCannotBeChosen) {
  qobject_cast<QRadioButton*>(window->control(kUsageIndustrialAc))->click();
  EXPECT_TRUE(WhileShown([](SpeakTextDialog& dialog) {
    auto* messages = Get<QComboBox>(dialog, kSpeechSlot);
    auto* model = qobject_cast<QStandardItemModel*>(messages->model());
    for (int number = 1; number <= 7; ++number) {
      EXPECT_EQ(model->item(number - 1)->isEnabled(), number <= 4) << number;
    }
  }));
}

// Save writes the spoken text as a WAV file of 16-bit mono samples at 22010 samples/s where the
// user chooses, puts its path into the chosen message's box as WAV Open does, and the message is
// measured. The dialog stays, and Cancel becomes Close.
TEST_F(SpeakText, SavePutsTheRecordingIntoTheChosenMessage) {
  const std::string path = dir / "spoken/north-exit.wav";
  fs::create_directories(dir / "spoken");
  prompter.QueueFile(path);
  EXPECT_TRUE(WhileShown([&](SpeakTextDialog& dialog) {
    Type(dialog, kSentence);
    ChooseMessage(dialog, 2);
    EXPECT_TRUE(dialog.Save());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(Get<QPushButton>(dialog, kSpeechClose)->text(), "Close");
  }));
  ASSERT_EQ(prompter.dialogs().size(), 1u);
  const ui::FileDialog& asked = prompter.dialogs()[0];
  EXPECT_EQ(asked.kind, ui::FileDialog::Kind::Save);
  EXPECT_EQ(asked.filter, "WAV Files (*.wav)|*.wav|All Files (*.*)|*.*||");
  EXPECT_EQ(asked.defaultExtension, "wav");
  EXPECT_EQ(asked.initialFolder, dir.path().string() + "/");
  EXPECT_TRUE(asked.confirmOverwrite);

  testing_support::ScriptedPrompter quiet;
  audio::CWaveFile wave(quiet);
  ASSERT_NE(wave.Open(path, 0), 0);
  ASSERT_EQ(wave.ParseChunks(), 1);
  EXPECT_EQ(wave.format().channels, 1);
  EXPECT_EQ(wave.format().samplesPerSec, 22010u);
  EXPECT_EQ(wave.format().bitsPerSample, 16);
  EXPECT_GT(wave.AvailableDataBytes(), 22010u) << "a sentence lasts more than half a second";

  EXPECT_EQ(Path(0).toStdString(), path) << "Message 2";
  EXPECT_EQ(window->m_setup.m_strWavPath[0], path) << "the path Program uses";
  EXPECT_EQ(window->m_strWavDir, dir / "spoken/");
  EXPECT_EQ(preparations, 1);
  EXPECT_THAT(Loudness(0).toStdString(), testing::EndsWith(" dBFS"));
  EXPECT_TRUE(prompter.boxes().empty()) << prompter.texts()[0];
  EXPECT_TRUE(WhileShown([](SpeakTextDialog& dialog) {
    EXPECT_EQ(Get<QComboBox>(dialog, kSpeechSlot)->currentText(), "Message 2") << "used last";
  }));
}

// A message spoken into a slot is programmed as any recording: the siren holds it as the core
// prepares it, and Program's measure of it is what the label shows.
TEST_F(SpeakText, ASpokenMessageIsProgrammed) {
  prompter.QueueFile(dir / "north-exit.wav");
  EXPECT_TRUE(WhileShown([](SpeakTextDialog& dialog) {
    Type(dialog, kSentence);
    ChooseMessage(dialog, 1);
    EXPECT_TRUE(dialog.Save());
  }));
  const QString measured = Loudness(image::SlotOfDisplayNumber(1));
  ASSERT_THAT(measured.toStdString(), testing::EndsWith(" dBFS"));
  ASSERT_EQ(window->OnProgram().ending, flows::Ending::Completed);
  image::PreparationInputs inputs = testing_support::ProgramInputs(dir);
  inputs.setup = window->m_setup;
  const auto expected = testing_support::PreparedImage(inputs, 0x200000);
  const auto flash = testing_support::ReadBytes(dir / "siren.bin");
  ASSERT_GE(flash.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), flash.begin()));
  EXPECT_EQ(Loudness(image::SlotOfDisplayNumber(1)), measured);
  EXPECT_EQ(preparations, 1) << "measured once, when it was saved";
  EXPECT_TRUE(prompter.boxes().empty()) << prompter.texts()[0];
}

// A voice that is not there and a text that gives no sound are told in the core's words, before
// any file is asked for; so is a file that cannot be written. Nothing reaches the window.
TEST_F(SpeakText, WhatCannotBeSpokenOrWrittenIsTold) {
  struct Case {
    const char* name;
    const char* text;
    const char* voice;  // typed into the voice box; none: the default
    std::optional<std::string> file;
    std::string told;
  };
  const std::string unwritable = dir / "no-folder/north-exit.wav";
  std::string writeError;
  EXPECT_FALSE(audio::WriteSpeechWav(unwritable, std::vector<int16_t>(100), writeError));
  const Case cases[] = {
      {"no such voice", kSentence, "zz", std::nullopt, SpeechError(kSentence, "zz")},
      {"empty text", "", nullptr, std::nullopt, SpeechError("", "en")},
      {"only punctuation", " ... ", nullptr, std::nullopt, SpeechError(" ... ", "en")},
      {"a file that cannot be written", kSentence, nullptr, unwritable, writeError},
  };
  EXPECT_EQ(SpeechError(kSentence, "zz"), "No voice \"zz\" is installed.");
  EXPECT_EQ(SpeechError("", "en"), "The text gives no sound.");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prompter.Clear();
    if (c.file) prompter.QueueFile(*c.file);
    EXPECT_TRUE(WhileShown([&](SpeakTextDialog& dialog) {
      Type(dialog, c.text);
      if (c.voice != nullptr) Get<QComboBox>(dialog, kSpeechVoice)->setEditText(c.voice);
      EXPECT_FALSE(dialog.Save());
      EXPECT_EQ(Get<QPushButton>(dialog, kSpeechClose)->text(), "Cancel");
      if (!c.file) {
        dialog.Preview();
        EXPECT_EQ(dialog.soundState(), "") << "nothing to play";
      }
    }));
    EXPECT_EQ(prompter.dialogs().size(), c.file ? 1u : 0u);
    EXPECT_EQ(prompter.texts(), Texts(c.file ? 1 : 2, c.told));
    EXPECT_FALSE(fs::exists(unwritable));
    EXPECT_EQ(Path(image::SlotOfDisplayNumber(1)), "");
    EXPECT_EQ(preparations, 0);
  }
}

// Preview speaks the text and plays it as the window's Preview plays a message: here, with no
// sound output, it says why it cannot.
TEST_F(SpeakText, PreviewSpeaksAndPlays) {
  EXPECT_TRUE(WhileShown([](SpeakTextDialog& dialog) {
    Type(dialog, kSentence);
    Press(dialog, kSpeechPreview);
    EXPECT_EQ(dialog.soundState(),
              "No sound output is available, so the message cannot be played.");
    EXPECT_EQ(Get<QLabel>(dialog, kSpeechSound)->text(), dialog.soundState());
  }));
  EXPECT_TRUE(prompter.boxes().empty()) << prompter.texts()[0];
  EXPECT_TRUE(prompter.dialogs().empty());
}

// Cancel leaves everything as it was: no file asked for or written, no path changed.
TEST_F(SpeakText, CancelChangesNothing) {
  const auto paths = window->m_setup.m_strWavPath;
  EXPECT_TRUE(WhileShown([](SpeakTextDialog& dialog) {
    Type(dialog, kSentence);
    ChooseMessage(dialog, 4);
    Press(dialog, kSpeechClose);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
  }));
  EXPECT_TRUE(prompter.dialogs().empty());
  EXPECT_TRUE(prompter.boxes().empty());
  EXPECT_EQ(window->m_setup.m_strWavPath, paths);
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    EXPECT_NE(entry.path().extension(), ".wav") << "no recording written: " << entry.path();
  }
  EXPECT_EQ(preparations, 0);
}

}  // namespace
