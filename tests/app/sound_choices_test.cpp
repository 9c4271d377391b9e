#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QtTest/QTest>
#include <filesystem>

#include "app/preview_window.h"
#include "app/siren_programmer_dlg.h"
#include "app/slot_controls.h"
#include "audio/loudness.h"
#include "image/message_preview.h"
#include "image/siren_image_layout.h"
#include "support/program_inputs.h"
#include "support/scripted_prompter.h"
#include "support/temp_dir.h"
#include "support/wav_builder.h"
#include "support/window_environment.h"
#include "ui/qt/dialog_builder.h"

using namespace res::programmer;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kMessage1 = 6;  // the slot of the top box

// A tone between stretches of digital silence, 16-bit mono at the siren's rate.
void WriteToneInSilence(const std::string& path, double leadSeconds, double toneSeconds,
                        double tailSeconds, double amplitude = 9000) {
  const auto count = [](double seconds) { return size_t(seconds * image::kSirenSampleRate); };
  std::vector<int16_t> samples(count(leadSeconds), 0);
  const auto tone =
      testing_support::Sine(440, amplitude, image::kSirenSampleRate, count(toneSeconds));
  samples.insert(samples.end(), tone.begin(), tone.end());
  samples.resize(samples.size() + count(tailSeconds), 0);
  testing_support::WriteBytes(path, testing_support::Wave16(samples, 1, image::kSirenSampleRate));
}

// Short clicks in silence: quiet as a whole, yet with a peak near full scale.
void WriteClicks(const std::string& path) {
  std::vector<int16_t> samples(2 * image::kSirenSampleRate, 0);
  for (size_t i = 0; i < samples.size(); i += image::kSirenSampleRate / 10) {
    for (size_t k = 0; k < 20; ++k) samples[i + k] = int16_t(k % 2 == 0 ? 30000 : -30000);
  }
  testing_support::WriteBytes(path, testing_support::Wave16(samples, 1, image::kSirenSampleRate));
}

// The integrated loudness a label or a text starts with ("-18.3 LUFS, peak ...").
double LeadingLufs(const QString& text) {
  EXPECT_TRUE(text.contains(QStringLiteral(" LUFS, peak "))) << text.toStdString();
  return text.section(QLatin1Char(' '), 0, 0).toDouble();
}

// The window on a simulated siren with scripted boxes and dialogs, settings that start empty,
// and every preparation of a message for the window counted.
class SoundChoices : public ::testing::Test {
 protected:
  void SetUp() override {
    QSettings().clear();
    WriteToneInSilence(dir / "padded.wav", 1.0, 2.0, 1.5);
    testing_support::WriteSirenRateWav(dir / "tone.wav", 22010, 1000);
  }

  CSirenProgrammerDlg& Open() {
    ProgrammerEnvironment environment = testing_support::WindowEnvironment(dir, &prompter);
    environment.prepareMessage = [this](image::PreparationInputs inputs, int slot,
                                        ui::Prompter& shownTo) {
      ++preparations;
      return image::PrepareMessagePreview(std::move(inputs), slot, shownTo);
    };
    window = std::make_unique<CSirenProgrammerDlg>(nullptr, environment);
    return *window;
  }
  QString Loudness(int slot) {
    return qobject_cast<QLabel*>(window->control(kSlotControls[slot].loudness))->text();
  }
  void ChooseFile(int slot, const std::string& path) {
    prompter.QueueFile(path);
    qobject_cast<QPushButton*>(window->control(kSlotControls[slot].open))->click();
  }
  QAction& Item(int id) { return *window->command(id); }
  QMenu& Tools() { return *qobject_cast<QMenu*>(window->command(kSirenReader)->parent()); }
  static QVariant Setting(const char* name) {
    return QSettings().value(QStringLiteral("Settings/") + QString::fromLatin1(name));
  }
  // The slot's message as the core prepares it alone with these choices, as the labels show it.
  std::string CoreLoudness(const std::string& path, image::SoundChoices choices) {
    image::PreparationInputs inputs = testing_support::ProgramInputs(dir);
    inputs.workFolder = dir / "core-work";
    inputs.setup.m_strWavPath[kMessage1] = path;
    inputs.sound = choices;
    testing_support::ScriptedPrompter quiet;
    const auto preview = image::PrepareMessagePreview(inputs, kMessage1, quiet);
    EXPECT_TRUE(preview && preview->sound.loudness);
    return preview && preview->sound.loudness ? audio::LoudnessText(*preview->sound.loudness) : "";
  }

  testing_support::TempDir dir;
  testing_support::ScriptedPrompter prompter;
  int preparations = 0;
  std::unique_ptr<CSirenProgrammerDlg> window;
};

// Each box's loudness sits on the line of its caption, at the right end of its path box: it
// covers no other control, and its longest text stays clear of the longest caption of every
// Siren Usage in the window's own font.
TEST_F(SoundChoices, TheLoudnessLabelsFitOnTheirCaptionsLines) {
  Open();
  const QString longest = QString::fromStdString(audio::LoudnessText({std::nullopt, -60.0}));
  ASSERT_EQ(longest, "silent or too short to measure, peak -60.0 dBFS");
  for (const SlotControls& ids : kSlotControls) {
    auto* label = qobject_cast<QLabel*>(window->control(ids.loudness));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->alignment() & Qt::AlignRight);
    const QRect place = label->geometry();
    QWidget* group = window->control(ids.group);
    EXPECT_TRUE(group->geometry().contains(place));
    // Both end at the same dialog unit; their pixels may round apart by one.
    EXPECT_NEAR(place.right(), window->control(ids.edit)->geometry().right(), 1);
    for (const auto& c : res::kProgrammerDialog.controls) {
      QWidget* other = c.id == res::kNoId ? nullptr : window->control(c.id);
      if (other == nullptr || other == label || other == group || !other->isVisibleTo(window.get()))
        continue;
      EXPECT_FALSE(place.intersects(other->geometry())) << ids.loudness << " and " << c.id;
    }
    const int textLeft = place.right() - label->fontMetrics().horizontalAdvance(longest);
    for (const auto& captions : kUsageCaptions) {
      for (const char* caption : captions) {
        const int captionRight =
            group->x() + group->fontMetrics().horizontalAdvance(QString::fromLatin1(caption));
        EXPECT_LT(captionRight + label->fontMetrics().averageCharWidth(), textLeft) << caption;
      }
    }
    EXPECT_EQ(label->text(), "") << "no recording chosen";
  }
}

// Open measures the recording as the siren will hold it; the label follows the sound choices,
// and Match Loudness brings it to the target.
TEST_F(SoundChoices, OpenShowsTheLoudnessAndItFollowsTheChoices) {
  Open();
  ChooseFile(kMessage1, dir / "padded.wav");
  const std::string plain = CoreLoudness(dir / "padded.wav", {});
  EXPECT_EQ(Loudness(kMessage1).toStdString(), plain);
  EXPECT_THAT(plain, testing::EndsWith(" dBFS"));
  EXPECT_EQ(Loudness(0), "") << "the other boxes stay empty";

  Item(kMatchLoudness).trigger();
  EXPECT_NEAR(LeadingLufs(Loudness(kMessage1)), image::kDefaultLoudnessTarget, 0.1);
  EXPECT_EQ(Loudness(kMessage1).toStdString(),
            CoreLoudness(dir / "padded.wav", {image::kDefaultLoudnessTarget, false}));
  Item(kTrimSilence).trigger();
  EXPECT_EQ(Loudness(kMessage1).toStdString(),
            CoreLoudness(dir / "padded.wav", {image::kDefaultLoudnessTarget, true}));
  Item(kMatchLoudness).trigger();
  Item(kTrimSilence).trigger();
  EXPECT_EQ(Loudness(kMessage1).toStdString(), plain);

  // The peak limit keeps the clicks below the target; the label shows what they reach, and
  // only a Program run names them in a box.
  WriteClicks(dir / "clicks.wav");
  Item(kMatchLoudness).trigger();
  ChooseFile(0, dir / "clicks.wav");
  EXPECT_LT(LeadingLufs(Loudness(0)), image::kDefaultLoudnessTarget - 1);
  EXPECT_THAT(Loudness(0).toStdString(), testing::EndsWith("peak -1.0 dBFS"));
  EXPECT_TRUE(prompter.boxes().empty()) << prompter.texts()[0];
}

// Nothing is prepared twice for the same recording and choices; a recording that changes on
// disk is measured again. A typed path is measured once it is finished, not as it is typed.
TEST_F(SoundChoices, EachRecordingIsPreparedOnceForEachChoice) {
  Open();
  EXPECT_EQ(preparations, 0) << "nothing to measure at start";
  ChooseFile(kMessage1, dir / "padded.wav");
  EXPECT_EQ(preparations, 1);
  ChooseFile(kMessage1, dir / "padded.wav");
  EXPECT_EQ(preparations, 1) << "the same file again";
  Item(kMatchLoudness).trigger();
  EXPECT_EQ(preparations, 2);
  Item(kMatchLoudness).trigger();
  EXPECT_EQ(preparations, 2) << "back to the choices measured before";

  auto* edit = qobject_cast<QLineEdit*>(window->control(kSlotControls[0].edit));
  QTest::keyClicks(edit, "tone.wav");
  EXPECT_EQ(preparations, 2) << "no measure while typing";
  EXPECT_EQ(Loudness(0), "");
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(preparations, 3);
  EXPECT_EQ(Loudness(0).toStdString(), CoreLoudness("tone.wav", {}));
  QTest::keyClick(edit, Qt::Key_Backspace);
  EXPECT_EQ(Loudness(0), "") << "tone.wa is no recording";
  QTest::keyClicks(edit, "v");
  EXPECT_EQ(Loudness(0).toStdString(), CoreLoudness("tone.wav", {})) << "known already";
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(preparations, 3);

  // A recording made again, louder, under the same name.
  WriteToneInSilence(dir / "padded.wav", 0.5, 2.0, 0.5, 20000);
  fs::last_write_time(dir / "padded.wav", fs::last_write_time(dir / "padded.wav") + 1s);
  ChooseFile(kMessage1, dir / "padded.wav");
  EXPECT_EQ(preparations, 4);
  EXPECT_EQ(Loudness(kMessage1).toStdString(), CoreLoudness(dir / "padded.wav", {}));
  EXPECT_TRUE(prompter.boxes().empty()) << prompter.texts()[0];
}

// A recording that cannot be read shows no loudness and no box: its problems are told when it
// is programmed. It is not prepared again while it stays as it is.
TEST_F(SoundChoices, AnUnreadableRecordingShowsNothingAndNoBox) {
  testing_support::WriteBytes(dir / "broken.wav", {'R', 'I', 'F', 'F', 1, 2, 3});
  Open();
  ChooseFile(kMessage1, dir / "broken.wav");
  EXPECT_EQ(Loudness(kMessage1), "");
  ChooseFile(kMessage1, dir / "broken.wav");
  EXPECT_EQ(preparations, 1);
  ChooseFile(kMessage1, dir / "missing.wav");
  EXPECT_EQ(Loudness(kMessage1), "");
  EXPECT_EQ(preparations, 1) << "no file, nothing to prepare";
  EXPECT_TRUE(prompter.boxes().empty()) << prompter.texts()[0];
  EXPECT_THAT(qobject_cast<QProgressBar*>(window->control(kCapacityMeter))->toolTip().toStdString(),
              testing::Not(testing::HasSubstr("LUFS")));
}

// The recordings the settings name are measured at start.
TEST_F(SoundChoices, TheRecordingsOfTheSettingsAreMeasuredAtStart) {
  {
    QSettings settings;
    settings.setValue("Settings/WAV7 Location", QString::fromStdString(dir / "padded.wav"));
    settings.setValue("Settings/WAV1 Location", "tone.wav");
    settings.setValue("Settings/Trim Silence", 1);
  }
  Open();
  EXPECT_EQ(preparations, 2);
  EXPECT_EQ(Loudness(kMessage1).toStdString(), CoreLoudness(dir / "padded.wav", {{}, true}));
  EXPECT_EQ(Loudness(0).toStdString(), CoreLoudness("tone.wav", {{}, true}));
}

// Tools ends with the two sound choices, then Write Only Changes; Speak Text follows Preview.
TEST_F(SoundChoices, TheToolsMenuHasTheChoicesWithTheirTarget) {
  Open();
  const QList<QAction*> items = Tools().actions();
  QStringList texts;
  for (QAction* item : items) texts << (item->isSeparator() ? QStringLiteral("-") : item->text());
  EXPECT_EQ(texts, (QStringList{"Siren &Reader", "Siren &Writer", "&Preview",
                                QStringLiteral("Speak Text\u2026"), "&Advanced", "-",
                                "Match Loudness", "Trim Silence", "-", "Write Only Changes"}));
  for (const int id : {kMatchLoudness, kTrimSilence}) {
    EXPECT_TRUE(Item(id).isCheckable()) << id;
    EXPECT_FALSE(Item(id).isChecked()) << "off by default";
  }
  EXPECT_FALSE(Item(kSpeakText).isCheckable());
  EXPECT_THAT(Item(kMatchLoudness).statusTip().toStdString(), testing::HasSubstr("-16.0 LUFS"));
  EXPECT_THAT(Item(kTrimSilence).statusTip().toStdString(), testing::HasSubstr("-50 dBFS"));
  EXPECT_THAT(window->control(kSlotControls[0].loudness)->toolTip().toStdString(),
              testing::HasSubstr("-16.0 LUFS"));
  for (const int checked : {1, 0}) {
    window->m_bMatchLoudness = checked;
    window->m_bTrimSilence = 1 - checked;
    emit Tools().aboutToShow();
    EXPECT_EQ(Item(kMatchLoudness).isChecked(), checked == 1);
    EXPECT_EQ(Item(kTrimSilence).isChecked(), checked == 0);
  }
}

// Each choice is kept the moment it is toggled and with every setting; the target is read from
// the settings, and one that is no number or lies outside -40..-5 LUFS is taken as -16.
TEST_F(SoundChoices, TheChoicesAndTheTargetAreKept) {
  Open();
  Item(kTrimSilence).trigger();
  EXPECT_EQ(Setting("Trim Silence"), 1);
  EXPECT_FALSE(Setting("Match Loudness").isValid()) << "that choice alone";
  Item(kMatchLoudness).trigger();
  EXPECT_EQ(Setting("Match Loudness"), 1);
  window->accept();  // the hidden OK writes no settings
  Open();
  EXPECT_EQ(window->m_bTrimSilence, 1);
  EXPECT_EQ(window->m_bMatchLoudness, 1);
  Item(kTrimSilence).trigger();
  window->OnQuit();
  EXPECT_EQ(Setting("Trim Silence"), 0);
  EXPECT_EQ(Setting("Match Loudness"), 1);
  EXPECT_EQ(Setting("Loudness Target").toDouble(), -16.0) << "written with every setting";

  struct Case {
    const char* stored;
    double target;
  };
  const Case cases[] = {{"-23", -23.0},   {"-40", -40.0},   {"-5", -5.0},
                        {"-18.5", -18.5}, {"-40.1", -16.0}, {"-4.9", -16.0},
                        {"loud", -16.0},  {"", -16.0},      {"nan", -16.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    QSettings().setValue("Settings/Loudness Target", QString::fromLatin1(c.stored));
    Open();
    EXPECT_EQ(window->m_dLoudnessTarget, c.target);
    EXPECT_EQ(window->SoundChoices().matchLufs, c.target);
  }
  ChooseFile(kMessage1, dir / "padded.wav");
  EXPECT_NEAR(LeadingLufs(Loudness(kMessage1)), -16.0, 0.1);
  window->OnQuit();
  QSettings().setValue("Settings/Loudness Target", "-23");
  Open();
  EXPECT_NEAR(LeadingLufs(Loudness(kMessage1)), -23.0, 0.1);
  EXPECT_THAT(window->control(kSlotControls[0].loudness)->toolTip().toStdString(),
              testing::HasSubstr("-23.0 LUFS"));
  window->OnQuit();
  EXPECT_EQ(Setting("Loudness Target").toDouble(), -23.0);
}

// With Trim Silence, Flash Use counts the messages as trimmed and says what the trimming saves;
// its tool tip names every message's loudness. The figures are those of the image the core
// builds with and without the trimming.
TEST_F(SoundChoices, FlashUseCountsTheTrimmedMessages) {
  Open();
  ChooseFile(kMessage1, dir / "padded.wav");
  ChooseFile(0, dir / "padded.wav");  // the same recording: held once
  ChooseFile(1, dir / "tone.wav");
  auto* meter = qobject_cast<QProgressBar*>(window->control(kCapacityMeter));
  const int untrimmedValue = meter->value();
  image::PreparationInputs inputs = testing_support::ProgramInputs(dir);
  inputs.setup.m_strWavPath = window->m_setup.m_strWavPath;
  const uint64_t untrimmed = testing_support::PreparedImage(inputs, 0x200000).size();
  inputs.sound.trimSilence = true;
  const uint64_t trimmed = testing_support::PreparedImage(inputs, 0x200000).size();
  // 1 s and 1.5 s of silence, less 0.1 s kept at each end.
  ASSERT_NEAR(double(untrimmed - trimmed), 2.3 * image::kSirenSampleRate * 1.5, 6);
  const std::string untrimmedTip = meter->toolTip().toStdString();
  EXPECT_THAT(untrimmedTip,
              testing::HasSubstr(
                  QStringLiteral("Image: %L1 of 2,097,151 bytes").arg(untrimmed).toStdString()));
  EXPECT_THAT(untrimmedTip, testing::Not(testing::HasSubstr("Trim Silence")));

  Item(kTrimSilence).trigger();
  const std::string tip = meter->toolTip().toStdString();
  EXPECT_THAT(tip, testing::StartsWith("Recordings: 3.2 s of the 63.3 s"));
  EXPECT_THAT(tip, testing::HasSubstr(
                       QStringLiteral("Image: %L1 of 2,097,151 bytes").arg(trimmed).toStdString()));
  EXPECT_THAT(tip, testing::HasSubstr(QStringLiteral("Trim Silence saves 2.3 s, %L1 bytes")
                                          .arg(untrimmed - trimmed)
                                          .toStdString()));
  const uint64_t room = 0x1FFFFF - image::kHeaderSize;
  EXPECT_EQ(meter->value(), int((trimmed - image::kHeaderSize) * 1000 / room));
  EXPECT_LT(meter->value(), untrimmedValue);
  const std::pair<int, int> shown[] = {{1, kMessage1}, {2, 0}, {3, 1}};
  for (const auto& [number, slot] : shown) {
    EXPECT_THAT(
        tip, testing::HasSubstr(
                 QStringLiteral("Message %1: %2").arg(number).arg(Loudness(slot)).toStdString()));
  }
  EXPECT_THAT(tip, testing::Not(testing::HasSubstr("Message 4:")));

  Item(kTrimSilence).trigger();
  EXPECT_EQ(meter->value(), untrimmedValue);
  EXPECT_EQ(meter->toolTip().toStdString(), untrimmedTip);
}

// Preview shows the message's loudness and peak beside its length, as its box's label does,
// with the sound choices applied.
TEST_F(SoundChoices, PreviewShowsTheLoudness) {
  Open();
  ChooseFile(kMessage1, dir / "padded.wav");
  Item(kMatchLoudness).trigger();
  const int before = preparations;
  window->command(kPreviewMessage1)->trigger();
  const auto previews = window->findChildren<PreviewWindow*>();
  ASSERT_EQ(previews.size(), 1);
  EXPECT_EQ(preparations, before + 1) << "Preview prepares the samples to play";
  const auto* loudness = previews[0]->findChild<QLabel*>("loudness");
  ASSERT_NE(loudness, nullptr);
  EXPECT_EQ(loudness->text(), Loudness(kMessage1));
  EXPECT_NEAR(LeadingLufs(loudness->text()), image::kDefaultLoudnessTarget, 0.1);
  EXPECT_EQ(loudness->parentWidget(), previews[0]);
}

}  // namespace
