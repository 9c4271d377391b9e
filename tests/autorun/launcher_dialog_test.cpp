/*
 * Drives the launcher dialog with simulated clicks and keys, then checks what it asked to start,
 * which boxes it showed and with which result it finished. The fixture puts an installer on a
 * temporary medium, and Open() builds the dialog around callbacks that record each request in the
 * fixture's vectors instead of starting anything. What those callbacks answer comes from
 * guideStarts and startProblem, so a test can make a start fail. Open() has to run before a button
 * is looked up, and tests that loop over cases empty the records before each new dialog.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <filesystem>
#include <memory>
#include <vector>

#include "autorun/about_dlg.h"
#include "autorun/halvon_autorun_dlg.h"
#include "dialog_template.h"
#include "support/scripted_prompter.h"
#include "support/temp_dir.h"
#include "ui/qt/dialog_builder.h"

namespace {

namespace fs = std::filesystem;

// The launcher dialog on a medium folder with blanks in its name and an installer on it, with a
// fake browser and a fake process starter that record what they were asked to start.
class LauncherDialog : public ::testing::Test {
 protected:
  void SetUp() override { PutInstaller(); }
  // An executable script, as a medium with execute permissions holds it.
  void PutInstaller() const {
    const fs::path installer = Installer().toStdString();
    fs::create_directories(installer.parent_path());
    testing_support::WriteBytes(installer.string(), {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h'});
    // The execute bits let the installer be started directly. A readable script without them would
    // go through /bin/sh with its path as an argument, and the fake starter's check for no
    // arguments would fail.
    fs::permissions(installer, fs::perms(0755));
  }
  // Can be called again in the same test: the assignment to the unique_ptr destroys the dialog of
  // the round before. The callbacks capture the fixture, so they read guideStarts and startProblem
  // at the click, not at the time of opening.
  CHalvonAutorunDlg& Open() {
    AutorunEnvironment environment;
    environment.prompter = &prompter;
    environment.launcherFolder = folder;
    environment.openUrl = [this](const QUrl& url) {
      guides.push_back(url);
      return guideStarts;
    };
    environment.startProgram = [this](const QString& program, const QStringList& arguments) {
      programs.push_back(program);
      EXPECT_TRUE(arguments.isEmpty()) << arguments.join(' ').toStdString();
      return startProblem;
    };
    dialog = std::make_unique<CHalvonAutorunDlg>(nullptr, environment);
    QObject::connect(dialog.get(), &QDialog::finished,
                     [this](int result) { ends.push_back(result); });
    dialog->show();
    return *dialog;
  }
  // Null when the control is not a push button. The dialog must be open, since the pointer is not
  // checked.
  QPushButton* Button(int id) const { return qobject_cast<QPushButton*>(dialog->control(id)); }
  QString Guide() const { return folder + "InstallHelp/Halvon Torvi USB Installation Guide.htm"; }
  QString Installer() const { return folder + "Programs/setup"; }

  // Declared before folder, whose initializer uses it.
  testing_support::TempDir dir;
  // Ends in a slash because Guide() and Installer() append their relative paths directly.
  const QString folder = QString::fromStdString(dir / "Halvon Medium") + "/";
  testing_support::ScriptedPrompter prompter;
  bool guideStarts = true;
  QString startProblem;  // what the fake starter answers; empty: it started
  std::vector<QUrl> guides;
  std::vector<QString> programs;
  // Stays empty as long as the dialog has not finished, so a test can tell "still open" from any
  // result.
  std::vector<int> ends;  // results of finished()
  // Declared last so that it is destroyed first, while the prompter and the vectors its callbacks
  // refer to still exist.
  std::unique_ptr<CHalvonAutorunDlg> dialog;
};

TEST_F(LauncherDialog, ThreeButtonsWhereTheTemplatePutsThem) {
  Open();
  EXPECT_EQ(dialog->windowTitle(), "Halvon Autorun");
  // The expected pixels are worked out from the template's own font, so the checks hold whatever
  // font metrics the machine has.
  const ui::DialogUnits units(ui::DialogFont(res::kAutorunDialog));
  EXPECT_EQ(dialog->size(), units.ToPixels(0, 0, 170, 81).size());
  for (const auto& c : res::kAutorunDialog.controls) {
    QPushButton* button = Button(c.id);
    ASSERT_NE(button, nullptr) << c.id;
    EXPECT_EQ(button->geometry(), units.ToPixels(c.x, c.y, c.width, c.height)) << c.id;
    EXPECT_EQ(button->isDefault(), c.id == 1000) << c.id;
  }
  EXPECT_EQ(Button(1000)->text(), "Click Here to View Installation &Guide");
  EXPECT_EQ(Button(1)->text(), "Click Here to Install &Application");
  EXPECT_EQ(Button(2)->text(), "&Cancel Installation");
}

TEST_F(LauncherDialog, EnterRightAfterTheStartOpensTheGuide) {
  Open();
  dialog->activateWindow();
  // QApplication::focusWidget() is null until a window of the application is active, and the key
  // click would then have no target.
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_EQ(guides.size(), 1u);
  EXPECT_TRUE(guides[0].isLocalFile());
  EXPECT_EQ(guides[0].toLocalFile(), Guide());
  EXPECT_TRUE(programs.empty());
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(ends.empty());
  EXPECT_TRUE(prompter.boxes().empty());
}

// As with dialog buttons anywhere, Enter presses the button that has the focus.
TEST_F(LauncherDialog, EnterOnTheFocusedInstallButtonInstalls) {
  Open();
  dialog->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
  // One Tab leads from the guide button to Install; the assertion below stops the test if the tab
  // order differs.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), Button(1));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(programs, std::vector<QString>{Installer()});
  EXPECT_TRUE(guides.empty());
  EXPECT_EQ(ends, std::vector<int>{1});
}

// After the guide has been opened the dialog is still there and every way out still works.
TEST_F(LauncherDialog, AfterTheGuideEveryButtonStillWorks) {
  using Act = void (*)(CHalvonAutorunDlg&);
  struct Case {
    const char* name;
    Act act;
    // Counts include the guide click made before the act, so "Guide again" expects 2 and the other
    // cases 1.
    size_t guides;
    size_t programs;
    std::vector<int> ends;
  };
  const Case cases[] = {
      {"Guide again",
       [](CHalvonAutorunDlg& d) { QTest::mouseClick(d.control(1000), Qt::LeftButton); },
       2,
       0,
       {}},
      {"Install",
       [](CHalvonAutorunDlg& d) { QTest::mouseClick(d.control(1), Qt::LeftButton); },
       1,
       1,
       {1}},
      {"Cancel",
       [](CHalvonAutorunDlg& d) { QTest::mouseClick(d.control(2), Qt::LeftButton); },
       1,
       0,
       {2}},
      {"Escape", [](CHalvonAutorunDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }, 1, 0, {2}},
      {"Close box", [](CHalvonAutorunDlg& d) { d.close(); }, 1, 0, {2}},
  };
  for (const Case& c : cases) {
    guides.clear();
    programs.clear();
    ends.clear();
    Open();
    QTest::mouseClick(Button(1000), Qt::LeftButton);
    c.act(*dialog);
    EXPECT_EQ(guides.size(), c.guides) << c.name;
    EXPECT_EQ(programs.size(), c.programs) << c.name;
    // Escape and the close box must give the same 2 as the Cancel button, not QDialog's usual
    // Rejected value of 0.
    EXPECT_EQ(ends, c.ends) << c.name;
    EXPECT_EQ(dialog->isVisible(), c.ends.empty()) << c.name;
  }
  EXPECT_TRUE(prompter.boxes().empty());
}

TEST_F(LauncherDialog, InstallClosesOnceTheInstallerStarted) {
  Open();
  QTest::mouseClick(Button(1), Qt::LeftButton);
  EXPECT_EQ(programs, std::vector<QString>{Installer()});
  EXPECT_EQ(ends, std::vector<int>{1});
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_TRUE(guides.empty());
  EXPECT_TRUE(prompter.boxes().empty());
}

// An installer that cannot start is explained in a box, and the launcher stays open with every
// button working, so that the user can read why and then decide.
TEST_F(LauncherDialog, AnInstallerThatCannotStartIsExplainedAndTheDialogStays) {
  using Spoil = void (*)(const std::string& installer);
  struct Case {
    const char* name;
    Spoil spoil;
    const char* refusal;  // the system's answer to the start
    const char* reason;
    // 0 when the file itself rules out a start, 1 when the starter was called and answered with a
    // refusal.
    size_t starts;
  };
  const Case cases[] = {
      {"missing", [](const std::string& i) { fs::remove(i); }, "", "the file is missing", 0},
      {"a folder",
       [](const std::string& i) {
         // The file has to go first, as a folder cannot be created under a name that is taken.
         fs::remove(i);
         fs::create_directory(i);
       },
       "", "it is not a file", 0},
      {"a program binary without execute permission",
       [](const std::string& i) {
         // The ELF signature marks this as a program binary. A plain script with mode 0644 would
         // still be started, through the shell.
         testing_support::WriteBytes(i, {0x7f, 'E', 'L', 'F', 2, 1, 1});
         fs::permissions(i, fs::perms(0644));
       },
       "", "the file is not allowed to run", 0},
      {"refused by the system", [](const std::string&) {}, "execv: Exec format error",
       "execv: Exec format error", 1},
  };
  for (const Case& c : cases) {
    // Clears whatever the previous case left; after "a folder", PutInstaller() could not write a
    // file at that path.
    fs::remove_all(Installer().toStdString());
    PutInstaller();
    c.spoil(Installer().toStdString());
    startProblem = c.refusal;
    programs.clear();
    ends.clear();
    prompter.Clear();
    Open();
    QTest::mouseClick(Button(1), Qt::LeftButton);
    EXPECT_EQ(programs.size(), c.starts) << c.name;
    ASSERT_EQ(prompter.boxes().size(), 1u) << c.name;
    // The reason is placed between a colon and a full stop, so the first case ends in "could not
    // be started: the file is missing."
    const ui::MessageBox expected{
        "The installer " + Installer().toStdString() + " could not be started: " + c.reason + ".",
        "Error", ui::Icon::None, ui::Buttons::Ok};
    EXPECT_EQ(prompter.boxes()[0], expected) << c.name;
    EXPECT_TRUE(dialog->isVisible()) << c.name;
    EXPECT_TRUE(ends.empty()) << c.name;
    QTest::mouseClick(Button(2), Qt::LeftButton);
    EXPECT_EQ(ends, std::vector<int>{2}) << c.name << ": Cancel still closes";
  }
}

TEST_F(LauncherDialog, AGuideThatCannotStartIsReportedAndTheDialogStays) {
  guideStarts = false;
  Open();
  QTest::mouseClick(Button(1000), Qt::LeftButton);
  ASSERT_EQ(prompter.boxes().size(), 1u);
  const ui::MessageBox expected{"Unable to start installation guide.", "Error", ui::Icon::None,
                                ui::Buttons::Ok};
  EXPECT_EQ(prompter.boxes()[0], expected);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(ends.empty());
  // A failed guide must not block the installation: Install still reaches the starter.
  QTest::mouseClick(Button(1), Qt::LeftButton);
  EXPECT_EQ(programs, std::vector<QString>{Installer()});
}

// The window manager's menu takes no items from a program here: About is in the dialog's
// context menu, under the system-menu command's id.
TEST_F(LauncherDialog, AboutIsInTheContextMenu) {
  Open();
  QAction* about = dialog->aboutCommand();
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->text(), "&About Halvon Autorun...");
  EXPECT_EQ(about->data().toInt(), 16);
  EXPECT_EQ(dialog->contextMenuPolicy(), Qt::ActionsContextMenu);
  EXPECT_TRUE(dialog->actions().contains(about));
  QString shown;
  // Queued before trigger(), which does not return while the modal About box is open. The timer
  // fires inside the box's event loop, notes the title and closes it; if another widget is modal
  // then, shown stays empty and the title check fails.
  QTimer::singleShot(0, [&] {
    if (auto* box = qobject_cast<autorun::CAboutDlg*>(QApplication::activeModalWidget())) {
      shown = box->windowTitle();
      box->accept();
    }
  });
  about->trigger();
  EXPECT_EQ(shown, "About Halvon Autorun");
  EXPECT_TRUE(dialog->isVisible());
}

}  // namespace
