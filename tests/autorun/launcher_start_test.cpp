#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <filesystem>

#include "autorun/halvon_autorun_app.h"
#include "autorun/launch_mode.h"
#include "autorun/launcher_folder.h"
#include "support/scripted_prompter.h"
#include "support/temp_dir.h"

namespace {

using autorun::LaunchMode;

TEST(LaunchSwitches, ReadAsTheClassLibraryReadsThem) {
  struct Case {
    QStringList arguments;
    LaunchMode mode;
  };
  const Case cases[] = {
      {{}, LaunchMode::Plain},
      {{"-Embedding"}, LaunchMode::Automation},
      {{"/automation"}, LaunchMode::Automation},
      {{"-Register"}, LaunchMode::Register},
      {{"/REGSERVER"}, LaunchMode::Register},
      {{"/Unregister"}, LaunchMode::Unregister},
      {{"-unregSERVER"}, LaunchMode::Unregister},
      // Not switches: no leading sign, a doubled sign, a bare sign, a prefix of a name.
      {{"Register"}, LaunchMode::Plain},
      {{"--Register"}, LaunchMode::Plain},
      {{"-", "/", ""}, LaunchMode::Plain},
      {{"-Reg"}, LaunchMode::Plain},
      {{"-RegisterX"}, LaunchMode::Plain},
      // Automation wins; of the registration switches the last one counts.
      {{"-Unregister", "/Embedding"}, LaunchMode::Automation},
      {{"-Unregister", "-Regserver"}, LaunchMode::Register},
      {{"-Register", "-Unregserver"}, LaunchMode::Unregister},
      {{"setup.txt", "-Register"}, LaunchMode::Register},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(autorun::ParseLaunchMode(c.arguments), c.mode) << c.arguments.join(' ').toStdString();
  }
}

// The folder that holds the running program decides where the guide and the installer are: it
// must survive blanks, links and a start through a relative path.
TEST(LauncherFolder, IsTheFolderOfTheRealProgramFile) {
  testing_support::TempDir dir;
  namespace fs = std::filesystem;
  const fs::path medium = dir.path() / "Halvon Medium" / "Disc 1";
  const fs::path shortcuts = dir.path() / "Desk Top";
  fs::create_directories(medium);
  fs::create_directories(shortcuts);
  const fs::path program = medium / "halvon-autorun";
  testing_support::WriteBytes(program.string(), {0});
  fs::create_symlink(program, shortcuts / "Install Halvon");
  const QString real = QString::fromStdString(fs::canonical(medium).string()) + "/";
  const QString relative = QDir::current().relativeFilePath(
      QString::fromStdString((shortcuts / "Install Halvon").string()));

  struct Case {
    const char* name;
    QString programFile;
    QString folder;
  };
  const Case cases[] = {
      {"absolute", QString::fromStdString(program.string()), real},
      {"through a link", QString::fromStdString((shortcuts / "Install Halvon").string()), real},
      {"relative, through a link", relative, real},
      {"doubled separators", QString::fromStdString(medium.string()) + "//halvon-autorun", real},
      {"gone", QString::fromStdString((dir.path() / "Gone Medium" / "halvon-autorun").string()),
       QString::fromStdString((dir.path() / "Gone Medium").string()) + "/"},
      {"at the root", "/halvon-autorun-not-there", "/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(autorun::FolderOfProgram(c.programFile), c.folder) << c.name;
  }
}

// Without the session bus there is no automation: the launcher says so and ends, whatever the
// switches asked for, and writes nothing.
TEST(LauncherStart, WithoutTheSessionBusItSaysSoAndEnds) {
  testing_support::TempDir dir;
  const QString noBus = QStringLiteral("unix:path=") + QString::fromStdString(dir / "no-bus");
  for (const char* argument : {"", "-Register", "-Embedding"}) {
    testing_support::ScriptedPrompter prompter;
    AutorunStart start;
    start.bus = QDBusConnection::connectToBus(noBus, QStringLiteral("no-bus"));
    start.prompter = &prompter;
    start.dataHome = QString::fromStdString(dir / "data");
    start.programFile = QString::fromStdString(dir / "halvon-autorun");
    {
      CHalvonAutorunApp app(start);
      EXPECT_FALSE(app.InitInstance(QString::fromLatin1(argument).split(' ', Qt::SkipEmptyParts)))
          << argument;
      EXPECT_EQ(app.exitCode(), 1) << argument;
      EXPECT_EQ(app.mainWindow(), nullptr) << argument;
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
    ASSERT_EQ(prompter.boxes().size(), 1u) << argument;
    const ui::MessageBox expected{
        "OLE initialization failed.  Make sure that the OLE libraries are the correct version.", "",
        ui::Icon::Exclamation, ui::Buttons::Ok, ui::Owner::None};
    EXPECT_EQ(prompter.boxes()[0], expected) << argument;
    EXPECT_FALSE(std::filesystem::exists(dir / "data")) << argument;
  }
}

}  // namespace
