#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <QtTest/QTest>
#include <filesystem>

#include "autorun/halvon_autorun_app.h"
#include "autorun/launch_mode.h"
#include "autorun/launcher_folder.h"
#include "autorun/registration.h"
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

// Without the session bus there is no automation, but nothing else needs the bus: a start that
// shows the dialog says so in one line on standard error and shows it; the registration switches
// work as ever, on files alone.
TEST(LauncherStart, WithoutTheSessionBusTheDialogWorksWithAutomationOff) {
  testing_support::TempDir dir;
  const QByteArray oldAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus")).c_str());
  const QString dataHome = QString::fromStdString(dir / "data");
  const std::string notice = "halvon-autorun: no D-Bus session bus; automation is off\n";
  struct Case {
    const char* argument;
    bool shown;
    bool registered;  // afterwards
  };
  const Case cases[] = {
      {"", true, true},
      {"-Unregister", false, false},
      {"-Embedding", true, false},
      {"-Register", false, true},
  };
  // No box at all: one would stand in the way of the dialog.
  int boxes = 0;
  QTimer closer;
  closer.setInterval(0);
  QObject::connect(&closer, &QTimer::timeout, [&boxes] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      ++boxes;
      box->reject();
    }
  });
  closer.start();
  for (const Case& c : cases) {
    AutorunStart start;
    start.dataHome = dataHome;
    start.runtimeDir = QString();
    start.programFile = QString::fromStdString(dir / "halvon-autorun");
    start.dialog.launcherFolder = QString::fromStdString(dir.path().string()) + "/";
    CHalvonAutorunApp app(start);
    testing::internal::CaptureStderr();
    const bool shown =
        app.InitInstance(QString::fromLatin1(c.argument).split(' ', Qt::SkipEmptyParts));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(shown, c.shown) << c.argument;
    EXPECT_EQ(app.exitCode(), 0) << c.argument;
    EXPECT_EQ(app.server(), nullptr) << c.argument;
    // Qt may add its own warnings; the launcher says its line once, and only when it matters.
    const size_t at = said.find(notice);
    EXPECT_EQ(at != std::string::npos, c.shown) << c.argument << ": " << said;
    if (at != std::string::npos) {
      EXPECT_EQ(said.find(notice, at + 1), std::string::npos) << said;
    }
    EXPECT_EQ(QFile::exists(autorun::ServiceFilePath(dataHome)), c.registered) << c.argument;
    if (!shown) continue;
    ASSERT_NE(app.mainWindow(), nullptr);
    EXPECT_TRUE(app.mainWindow()->isVisible()) << c.argument;
    // Cancel ends the launcher: no automation object holds it open.
    QTimer::singleShot(0, app.mainWindow(),
                       [&app] { QTest::mouseClick(app.mainWindow()->control(2), Qt::LeftButton); });
    EXPECT_EQ(app.Run(), 0) << c.argument;
  }
  EXPECT_EQ(boxes, 0);
  if (oldAddress.isNull()) {
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  } else {
    qputenv("DBUS_SESSION_BUS_ADDRESS", oldAddress);
  }
}

}  // namespace
