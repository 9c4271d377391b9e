// The built launcher as a user meets it: copied onto a "medium" folder whose name has blanks, a
// quote and a backslash, started by its full path, through a link and through a relative path,
// and started by the bus for an automation client from the activation file it wrote.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <csignal>
#include <filesystem>

#include "autorun/automation_identity.h"
#include "autorun/registration.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class LauncherProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(medium);
    fs::copy_file(HALVON_AUTORUN_PROGRAM, medium / "halvon-autorun");
    fs::create_directories(dir.path() / "Desk Top");
    fs::create_symlink(medium / "halvon-autorun", dir.path() / "Desk Top" / "Install Halvon");
    program = QString::fromStdString(fs::canonical(medium / "halvon-autorun").string());
  }

  // runtimeDir: empty for none.
  QProcessEnvironment Environment(const QString& dataHome, const QString& runtimeDir) const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_DATA_HOME", dataHome);
    environment.remove("XDG_RUNTIME_DIR");
    if (!runtimeDir.isEmpty()) environment.insert("XDG_RUNTIME_DIR", runtimeDir);
    return environment;
  }
  // Runs the launcher to its end; -1 when it did not end by itself.
  int Run(const QString& command, const QStringList& arguments, const QString& dataHome,
          const QString& runtimeDir = {}) {
    QProcess process;
    process.setProcessEnvironment(Environment(dataHome, runtimeDir));
    process.setWorkingDirectory(QString::fromStdString(dir.path().string()));
    process.start(command, arguments);
    if (!process.waitForFinished()) {
      process.kill();
      process.waitForFinished();
      return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  }
  static QString ReadText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }

  testing_support::TempDir dir;
  const fs::path medium = dir.path() / "Halvon Medium's Disc\\1";
  QString program;  // the copy's real path
};

TEST_F(LauncherProgram, RegistersItsOwnPathHoweverItWasStarted) {
  const std::pair<const char*, QString> starts[] = {
      {"full path", QString::fromStdString((medium / "halvon-autorun").string())},
      {"link", QString::fromStdString((dir.path() / "Desk Top" / "Install Halvon").string())},
      {"relative", "./Desk Top/Install Halvon"},
  };
  int round = 0;
  for (const auto& [name, command] : starts) {
    const QString dataHome = QString::fromStdString(dir / ("data" + std::to_string(round++)));
    ASSERT_EQ(Run(command, {"-Register"}, dataHome), 0) << name;
    EXPECT_EQ(ReadText(autorun::ServiceFilePath(dataHome)), autorun::ServiceFileText(program))
        << name;
    EXPECT_TRUE(QFile::exists(autorun::InterfaceDescriptionPath(dataHome))) << name;

    ASSERT_EQ(Run(command, {"/unregserver"}, dataHome), 0) << name << ": no window, it ends";
    EXPECT_FALSE(QFile::exists(autorun::ServiceFilePath(dataHome))) << name;
    EXPECT_FALSE(QFile::exists(autorun::InterfaceDescriptionPath(dataHome))) << name;
  }
}

// A bus of the test's own, reading the activation files of the test's runtime and data folders:
// a client's Create starts the registered launcher, whose path has blanks, a quote and a
// backslash. The bus finds it in the runtime folder, where the launcher registers when that
// folder is private, and in the data folder otherwise, even when written after the bus started.
TEST_F(LauncherProgram, TheBusStartsTheRegisteredLauncherForAClient) {
  struct Case {
    const char* name;
    fs::perms runtimeMode;
    bool inRuntime;
  };
  const Case cases[] = {
      {"private runtime folder", fs::perms(0700), true},
      {"runtime folder open to others", fs::perms(0755), false},
  };
  int round = 0;
  for (const auto& [name, runtimeMode, inRuntime] : cases) {
    const fs::path folder = dir.path() / ("session" + std::to_string(round++));
    fs::create_directories(folder / "runtime");
    fs::permissions(folder / "runtime", runtimeMode);
    const QString runtimeDir = QString::fromStdString((folder / "runtime").string());
    const QString dataHome = QString::fromStdString((folder / "data").string());
    QProcess daemon;
    daemon.setProcessEnvironment(Environment(dataHome, runtimeDir));
    daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
    ASSERT_TRUE(daemon.waitForStarted()) << name;
    QString address;
    while (address.isEmpty() && daemon.waitForReadyRead()) {
      address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ASSERT_FALSE(address.isEmpty()) << name;
    // Registered while the bus runs, as in a session: the bus looks for it when asked.
    ASSERT_EQ(Run(program, {"-Register"}, dataHome, runtimeDir), 0) << name;
    EXPECT_EQ(QFile::exists(autorun::ServiceFilePath(runtimeDir)), inRuntime) << name;
    EXPECT_EQ(QFile::exists(autorun::ServiceFilePath(dataHome)), !inRuntime) << name;

    qint64 launcherPid = 0;
    {
      QDBusConnection client = QDBusConnection::connectToBus(address, "private-bus");
      ASSERT_TRUE(client.isConnected()) << name;
      const QDBusMessage created = client.call(QDBusMessage::createMethodCall(
          autorun::kBusName, autorun::kFactoryPath, autorun::kFactoryInterface, "Create"));
      EXPECT_EQ(created.type(), QDBusMessage::ReplyMessage)
          << name << ": " << created.errorMessage().toStdString();
      if (created.type() == QDBusMessage::ReplyMessage) {
        launcherPid = client.interface()->servicePid(created.service()).value();
        const QString started =
            QFileInfo(QStringLiteral("/proc/%1/exe").arg(launcherPid)).canonicalFilePath();
        EXPECT_EQ(started, program) << name;
        const QDBusMessage released = client.call(QDBusMessage::createMethodCall(
            created.service(), autorun::kObjectPath, autorun::kLifetimeInterface, "Release"));
        EXPECT_EQ(released.type(), QDBusMessage::ReplyMessage) << name;
      }
    }
    QDBusConnection::disconnectFromBus("private-bus");
    // The released launcher still shows its dialog to nobody: end it, then the bus.
    if (launcherPid > 0) ::kill(pid_t(launcherPid), SIGTERM);
    daemon.terminate();
    daemon.waitForFinished();
  }
}

}  // namespace
