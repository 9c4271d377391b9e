#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QTranslator>
#include <map>

#include "app/about_dlg.h"
#include "app/siren_programmer_dlg.h"
#include "app/speak_text_dialog.h"
#include "programmer_ids.h"
#include "support/program_inputs.h"
#include "support/scripted_prompter.h"
#include "support/temp_dir.h"
#include "support/window_environment.h"
#include "ui/qt/qt_prompter.h"

namespace {

// Marks every text it is asked for, so a text without the marks never passed a translation.
class MarkingTranslator final : public QTranslator {
 public:
  // With no translation file loaded the base class would report itself empty, and
  // installTranslator returns false for an empty translator.
  bool isEmpty() const override { return false; }
  QString translate(const char*, const char* source, const char*, int) const override {
    const QString text = QString::fromUtf8(source);
    // A null string tells Qt that there is no translation, so an empty source stays empty instead
    // of turning into a bare pair of marks, which would pass for a translated text.
    return text.isEmpty() ? QString() : QStringLiteral("\u00ab%1\u00bb").arg(text);
  }
};

// Installed for one test only.
class Translated : public ::testing::Test {
 protected:
  void SetUp() override { QCoreApplication::installTranslator(&translator); }
  void TearDown() override { QCoreApplication::removeTranslator(&translator); }

  // Every text a user reads on a window: titles, captions, labels, list entries, tool tips and
  // menus, with where it was found.
  static std::vector<std::pair<QString, QString>> Texts(QWidget& window) {
    std::vector<std::pair<QString, QString>> texts = {{"window title", window.windowTitle()}};
    for (QWidget* widget : window.findChildren<QWidget*>()) {
      const QString where = widget->objectName();
      texts.push_back({where + " tool tip", widget->toolTip()});
      texts.push_back({where + " accessible name", widget->accessibleName()});
      if (auto* button = qobject_cast<QAbstractButton*>(widget))
        texts.push_back({where, button->text()});
      if (auto* label = qobject_cast<QLabel*>(widget)) texts.push_back({where, label->text()});
      if (auto* group = qobject_cast<QGroupBox*>(widget)) texts.push_back({where, group->title()});
      if (auto* box = qobject_cast<QComboBox*>(widget)) {
        for (int i = 0; i < box->count(); ++i)
          texts.push_back({where + " entry", box->itemText(i)});
      }
    }
    for (QAction* action : window.findChildren<QAction*>()) {
      if (action->isSeparator()) continue;
      texts.push_back({"menu " + action->objectName(), action->text()});
      texts.push_back({"menu " + action->objectName() + " status tip", action->statusTip()});
    }
    for (QMenu* menu : window.findChildren<QMenu*>()) texts.push_back({"menu", menu->title()});
    return texts;
  }

  static void ExpectAllTranslated(QWidget& window, int atLeast = 100) {
    int checked = 0;
    for (const auto& [where, text] : Texts(window)) {
      if (text.isEmpty()) continue;
      ++checked;
      EXPECT_TRUE(text.startsWith(u'\u00ab') && text.endsWith(u'\u00bb'))
          << where.toStdString() << ": " << text.toStdString();
    }
    EXPECT_GT(checked, atLeast) << "the walk must find the window's texts";
  }

  // Each test gets a new fixture and so a new translator, which outlives the windows the test body
  // makes as local variables.
  MarkingTranslator translator;
};

// With a recording measured, so that its loudness label and the Flash Use tool tip have texts.
TEST_F(Translated, EveryTextOfTheMainWindowAndItsAboutBox) {
  testing_support::TempDir dir;
  testing_support::ScriptedPrompter prompter;
  testing_support::WriteSirenRateWav(dir / "one.wav", 22010);
  QSettings().clear();
  QSettings().setValue("Settings/WAV7 Location", "one.wav");
  QSettings().setValue("Settings/Trim Silence", 1);
  CSirenProgrammerDlg window(nullptr, testing_support::WindowEnvironment(dir, &prompter));
  ASSERT_FALSE(
      qobject_cast<QLabel*>(window.control(res::programmer::kMessage1Loudness))->text().isEmpty());
  ExpectAllTranslated(window);
  QSettings().clear();
  CAboutDlg about;
  EXPECT_EQ(about.windowTitle(), "\u00abAbout Halvon USB Siren Programmer\u00bb");
}

// The Speak Text dialog's own texts; the voices are the speech engine's names and are left out.
TEST_F(Translated, EveryTextOfTheSpeakTextDialog) {
  testing_support::ScriptedPrompter prompter;
  SpeakTextDialog dialog(
      {}, prompter, [](int, const std::string&) {}, nullptr);
  ExpectAllTranslated(dialog, 15);
}

// The file dialog's filter names are the core's and are translated where Qt shows them.
TEST_F(Translated, FileFilterNames) {
  // The input holds name and pattern by turns, split by | and ended by ||; Qt wants the names
  // alone, joined by ;;. The marks stand round each name, so the names are translated one by one
  // and not as a joined string.
  EXPECT_EQ(ui::QtPrompter::QtFilter("WAV Files (*.wav)|*.wav|All Files (*.*)|*.*||"),
            "\u00abWAV Files (*.wav)\u00bb;;\u00abAll Files (*.*)\u00bb");
}

// Knows a few texts in another language; any other stays as it is.
class TableTranslator final : public QTranslator {
 public:
  explicit TableTranslator(std::map<std::string, QString> texts) : m_texts(std::move(texts)) {}
  bool isEmpty() const override { return false; }
  QString translate(const char*, const char* source, const char*, int) const override {
    const auto found = m_texts.find(source);
    return found == m_texts.end() ? QString() : found->second;
  }

 private:
  std::map<std::string, QString> m_texts;
};

// What a write of only the changes did is translated before its numbers go in, so a
// translation can put them in its own order; words in place of the ending are translated too.
TEST(TranslatedEnding, TheChangeWordsAreTranslatedAndThenFilled) {
  TableTranslator translator({
      {"Programmed (not verified)", QStringLiteral("Programmiert (nicht gepr\u00fcft)")},
      {"%1 of %2 sectors rewritten, %3 already held the image",
       QStringLiteral("%3 unver\u00e4ndert, %1 von %2 neu geschrieben")},
      {"The siren already holds this image; nothing was written.",
       QStringLiteral("Die Sirene h\u00e4lt dieses Bild schon; nichts geschrieben.")},
  });
  const struct Installed {
    explicit Installed(QTranslator& t) : translator(t) { QCoreApplication::installTranslator(&t); }
    ~Installed() { QCoreApplication::removeTranslator(&translator); }
    QTranslator& translator;
  } installed(translator);
  QSettings().clear();
  testing_support::TempDir dir;
  testing_support::ScriptedPrompter prompter;
  testing_support::WriteSirenRateWav(dir / "four.wav", 4 * 22010);  // three sectors of image
  CSirenProgrammerDlg window(nullptr, testing_support::WindowEnvironment(dir, &prompter));
  window.m_setup.m_strWavPath[6] = window.m_strWavEdit[6] = dir / "four.wav";
  ASSERT_EQ(window.OnProgram().ending, flows::Ending::Completed);
  window.command(res::programmer::kWriteOnlyChanges)->trigger();
  ASSERT_EQ(window.m_bWriteOnlyChanges, 1);
  const auto row = [&] {
    return qobject_cast<QLabel*>(window.control(res::programmer::kFlowEnding))->text();
  };

  window.m_setup.m_nTone[6] = 7;  // the message table, in the first sector, changes
  EXPECT_EQ(window.OnProgram().ending, flows::Ending::Completed);
  EXPECT_EQ(row(), QStringLiteral("Programmiert (nicht gepr\u00fcft): 2 unver\u00e4ndert, 1 von 3 "
                                  "neu geschrieben"));
  EXPECT_EQ(window.OnProgram().ending, flows::Ending::Completed);
  EXPECT_EQ(row(), QStringLiteral("Die Sirene h\u00e4lt dieses Bild schon; nichts geschrieben."));
  EXPECT_TRUE(prompter.boxes().empty()) << prompter.texts()[0];
}

}  // namespace
