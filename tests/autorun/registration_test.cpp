// Where the launcher registers itself for the session bus, and that its registration does not
// outlive the medium it points at.
#include "autorun/registration.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QFile>
#include <QTimer>
#include <QtTest/QTest>
#include <filesystem>

#include "autorun/halvon_autorun_app.h"
#include "autorun/registration_place.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

QString ReadText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(RegistrationPlace, TheRuntimeFolderOnlyWhenItIsPrivate) {
  testing_support::TempDir dir;
  const uid_t me = ::geteuid();
  struct Case {
    const char* name;
    QString folder;
    fs::perms mode;  // of the folder made at that path
    uid_t user;
    bool usable;
  };
  const QString base = QString::fromStdString(dir.path().string());
  const Case cases[] = {
      {"private", base + "/private", fs::perms(0700), me, true},
      {"open to others", base + "/open", fs::perms(0755), me, false},
      {"another user's", base + "/private", fs::perms(0700), me + 1, false},
      {"relative", "private", fs::perms(0700), me, false},
      {"unset", "", fs::perms(0700), me, false},
      {"missing", base + "/missing", fs::perms(0700), me, false},
  };
  fs::create_directory(dir.path() / "private");
  fs::permissions(dir.path() / "private", fs::perms(0700));
  fs::create_directory(dir.path() / "open");
  fs::permissions(dir.path() / "open", fs::perms(0755));
  for (const Case& c : cases) {
    EXPECT_EQ(autorun::IsPrivateRuntimeDir(c.folder, c.user), c.usable) << c.name;
  }
}

// The activation file is read back to find the launcher it starts, whatever its path holds; a
// registration is dropped only when that launcher is gone, or, at exit, when it is still ours.
TEST(Registration, RemovedWhenItsLauncherIsGoneOrAtItsOwnersExit) {
  testing_support::TempDir dir;
  const QString data = QString::fromStdString(dir / "data");
  const fs::path medium = dir.path() / "Halvon \"Medium\"'s \\ $HOME `disc`";
  fs::create_directories(medium);
  testing_support::WriteBytes((medium / "halvon-autorun").string(), {0});
  const QString present = QString::fromStdString((medium / "halvon-autorun").string());
  const QString gone =
      QString::fromStdString((dir.path() / "Gone Medium" / "halvon-autorun").string());
  QString error;
  for (const QString& program : {present, gone}) {
    ASSERT_TRUE(autorun::WriteRegistration(data, program, error)) << error.toStdString();
    EXPECT_EQ(autorun::RegisteredProgram(data), program);
    ASSERT_TRUE(autorun::RemoveStaleRegistration(data, error)) << error.toStdString();
    EXPECT_EQ(QFile::exists(autorun::ServiceFilePath(data)), program == present);
    EXPECT_EQ(QFile::exists(autorun::InterfaceDescriptionPath(data)), program == present);
  }
  ASSERT_TRUE(autorun::WriteRegistration(data, present, error));
  ASSERT_TRUE(autorun::RemoveOwnRegistration(data, gone, error));
  EXPECT_TRUE(QFile::exists(autorun::ServiceFilePath(data))) << "another launcher's";
  ASSERT_TRUE(autorun::RemoveOwnRegistration(data, present, error));
  EXPECT_FALSE(QFile::exists(autorun::ServiceFilePath(data)));
  EXPECT_FALSE(QFile::exists(autorun::InterfaceDescriptionPath(data)));
}

// A plain start registers in the session's runtime folder, which the session bus reads and the
// session's end removes; without a private one it uses the data folder and removes its files
// when it ends. Either way a registration left by a launcher whose medium is gone is dropped.
TEST(Registration, APlainStartLeavesNothingBehindThatOutlivesIt) {
  struct Case {
    const char* name;
    const char* runtime;  // null: none
    fs::perms runtimeMode;
    bool inRuntime;
  };
  const Case cases[] = {
      {"private runtime folder", "runtime", fs::perms(0700), true},
      {"runtime folder open to others", "runtime", fs::perms(0755), false},
      {"no runtime folder", nullptr, fs::perms(0700), false},
  };
  for (const Case& c : cases) {
    testing_support::TempDir dir;
    const QString data = QString::fromStdString(dir / "data");
    const QString runtime = c.runtime ? QString::fromStdString(dir / c.runtime) : QString();
    if (c.runtime) {
      fs::create_directory(dir / c.runtime);
      fs::permissions(dir / c.runtime, c.runtimeMode);
    }
    fs::create_directories(dir.path() / "medium");
    const QString program = QString::fromStdString(dir / "medium/halvon-autorun");
    testing_support::WriteBytes(program.toStdString(), {0});
    QString error;
    ASSERT_TRUE(autorun::WriteRegistration(
        data, QString::fromStdString(dir / "gone/halvon-autorun"), error));

    AutorunStart start;
    start.bus = QDBusConnection::connectToBus("unix:path=" + QString::fromStdString(dir / "no-bus"),
                                              "no-bus");
    start.dataHome = data;
    start.runtimeDir = runtime;
    start.programFile = program;
    start.dialog.launcherFolder = QString::fromStdString(dir / "medium") + "/";
    const QString used = c.inRuntime ? runtime : data;
    const QString unused = c.inRuntime ? data : runtime;
    {
      CHalvonAutorunApp app(start);
      ASSERT_TRUE(app.InitInstance({})) << c.name;
      EXPECT_EQ(app.registrationPlace().base, used) << c.name;
      EXPECT_EQ(ReadText(autorun::ServiceFilePath(used)), autorun::ServiceFileText(program))
          << c.name;
      EXPECT_TRUE(QFile::exists(autorun::InterfaceDescriptionPath(used))) << c.name;
      EXPECT_FALSE(QFile::exists(autorun::ServiceFilePath(unused))) << c.name << ": stale one";
      QTimer::singleShot(0, app.mainWindow(), [&app] { app.mainWindow()->reject(); });
      EXPECT_EQ(app.Run(), 0) << c.name;
    }
    QDBusConnection::disconnectFromBus("no-bus");
    EXPECT_EQ(QFile::exists(autorun::ServiceFilePath(used)), c.inRuntime) << c.name;
    EXPECT_EQ(QFile::exists(autorun::InterfaceDescriptionPath(used)), c.inRuntime) << c.name;
  }
}

}  // namespace
