// The launcher's automation on a session bus of its own (the test runs under dbus-run-session).
// The test is the client, on a second connection; its calls run the event loop while they wait,
// because the launcher's objects answer on this same thread.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QPushButton>
#include <QtTest/QTest>
#include <filesystem>
#include <memory>
#include <vector>

#include "autorun/automation_identity.h"
#include "autorun/automation_server.h"
#include "autorun/halvon_autorun_app.h"
#include "autorun/registration.h"
#include "support/scripted_prompter.h"
#include "support/temp_dir.h"

namespace {

// A file that cannot be opened reads as empty text, so a missing registration fails the comparison
// that follows.
QString ReadText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Runs launcher and client in one process. Start replaces the launcher, while the client
// connection made in SetUp stays until Leave, so one test can put several launchers in turn before
// the same client.
class Automation : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes googletest skip the test body, so no test goes on without a
    // bus. The same holds for the check inside Connect.
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
        << "no session bus: run this program under dbus-run-session";
    Connect();
    // The medium: the launcher and an installer that may be started.
    const std::filesystem::path medium = dir.path() / "Halvon Medium";
    std::filesystem::create_directories(medium / "Programs");
    // Two bytes and the execute permission are enough, because the startProgram callback set in
    // Start records the path and runs nothing.
    for (const char* file : {"halvon-autorun", "Programs/setup"}) {
      testing_support::WriteBytes((medium / file).string(), {'#', '!'});
      std::filesystem::permissions(medium / file, std::filesystem::perms(0755));
    }
  }
  // A test may have called Leave already; a second call finds an empty pointer and a connection
  // name no longer in use.
  void TearDown() override { Leave(); }

  // The client leaves the bus: its connection closes with the last reference to it.
  void Leave() {
    client.reset();
    QDBusConnection::disconnectFromBus(kClient);
  }
  void Connect() {
    client = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, kClient));
    ASSERT_TRUE(client->isConnected());
  }
  // Starts the launcher in this process with the given switches, a recording dialog and the
  // registration in the test's data folder (there is no runtime folder).
  CHalvonAutorunApp& Start(const QStringList& arguments, bool shown = true) {
    AutorunStart start;
    start.dataHome = dataHome;
    start.runtimeDir = QString();
    start.programFile = programFile;
    start.dialog.prompter = &prompter;
    start.dialog.launcherFolder = QString::fromStdString(dir / "Halvon Medium") + "/";
    start.dialog.openUrl = [](const QUrl&) { return true; };
    // Not cleared by Start, so programs adds up over all the launchers of a test.
    start.dialog.startProgram = [this](const QString& program, const QStringList&) {
      programs.push_back(program);
      return QString();
    };
    // make_unique would build the new launcher before the assignment destroyed the old one, so the
    // old one goes first. Clearing ends after that also drops anything the old dialog reports
    // while it is being destroyed.
    app.reset();
    ends.clear();
    app = std::make_unique<CHalvonAutorunApp>(start);
    EXPECT_EQ(app->InitInstance(arguments), shown);
    if (app->mainWindow()) {
      // QDialog emits finished when it is ended with a result, not when it is merely hidden. An
      // empty ends list therefore proves that a close was held back.
      QObject::connect(app->mainWindow(), &QDialog::finished,
                       [this](int result) { ends.push_back(result); });
    }
    return *app;
  }
  // Failures come back as a message of type ErrorMessage, so callers check type() before they use
  // the arguments or the sender.
  QDBusMessage Call(const QString& service, const char* path, const char* interface,
                    const char* member) {
    return client->call(
        QDBusMessage::createMethodCall(service, QLatin1String(path), QLatin1String(interface),
                                       QLatin1String(member)),
        QDBus::BlockWithGui);
  }
  // Create on the factory; the launcher that answered is the reply's sender.
  QDBusMessage Create() {
    return Call(QLatin1String(autorun::kBusName), autorun::kFactoryPath, autorun::kFactoryInterface,
                "Create");
  }
  // Takes the launcher's unique connection name, from the sender of the Create reply, because the
  // launcher gives up the well-known name once it has made its object.
  QDBusMessage Release(const QString& launcher) {
    return Call(launcher, autorun::kObjectPath, autorun::kLifetimeInterface, "Release");
  }
  // Asks the bus through the client connection, so it cannot be used after Leave.
  bool NameTaken() { return client->interface()->isServiceRegistered(autorun::kBusName).value(); }
  // Processes events while it waits, so that the launcher can handle the release, and returns
  // false if the proxy is still there at the timeout. Needs a launcher with a main window.
  bool WaitForRelease() {
    return QTest::qWaitFor([this] { return app->mainWindow()->m_pAutoProxy == nullptr; });
  }

  // Qt's name for the connection within this process, not a name on the bus.
  static constexpr char kClient[] = "automation-client";
  // Declared first because dataHome and programFile are computed from it. The prompter and both
  // lists come before app, so they outlive the launcher whose callbacks use them.
  testing_support::TempDir dir;
  const QString dataHome = QString::fromStdString(dir / "data");
  const QString programFile =
      QString::fromStdString((dir.path() / "Halvon Medium" / "halvon-autorun").string());
  testing_support::ScriptedPrompter prompter;
  std::vector<QString> programs;
  std::vector<int> ends;
  std::unique_ptr<CHalvonAutorunApp> app;
  std::unique_ptr<QDBusConnection> client;
};

TEST_F(Automation, PlainStartRegistersAndShowsTheDialog) {
  Start({});
  EXPECT_TRUE(app->mainWindow()->isVisible());
  EXPECT_EQ(app->server(), nullptr);
  EXPECT_FALSE(NameTaken()) << "a plain start offers no class factory";
  // The medium's folder name has a space in it, so the program path has to be quoted in the Exec
  // line.
  EXPECT_EQ(
      ReadText(dataHome + "/dbus-1/services/HalvonAutorun.Application.service"),
      "[D-BUS Service]\nName=HalvonAutorun.Application\nExec='" + programFile + "' -Embedding\n");
  const QString description = ReadText(dataHome + "/dbus-1/interfaces/HalvonAutorun.xml");
  for (const char* part : {"<interface name=\"HalvonAutorun.IHalvonAutorun\">",
                           "name=\"HalvonAutorun.TypeLibrary\" value=\"HalvonAutorun\"",
                           "name=\"HalvonAutorun.TypeLibrary.Version\" value=\"1.0\"",
                           "value=\"{4E0ADDA7-0F11-483E-ACFD-4D285A74B12B}\"",
                           "value=\"{CAAE3F73-F1F1-473C-ADFE-A76DED8639D4}\"",
                           "<method name=\"Create\">", "<method name=\"Release\"/>"}) {
    EXPECT_TRUE(description.contains(QLatin1String(part))) << part;
  }
  EXPECT_TRUE(prompter.boxes().empty());
}

TEST_F(Automation, RegisterAndUnregisterEndWithoutADialog) {
  const QString service = autorun::ServiceFilePath(dataHome);
  const QString description = autorun::InterfaceDescriptionPath(dataHome);
  // This switch and the one below differ in prefix and letter case, so both "/" and "-" are
  // covered, and case must not matter.
  Start({"/Regserver"}, false);
  EXPECT_EQ(app->exitCode(), 0);
  EXPECT_EQ(app->mainWindow(), nullptr);
  EXPECT_TRUE(QFile::exists(service));
  EXPECT_TRUE(QFile::exists(description));

  for (int round = 0; round < 2; ++round) {  // the second time there is nothing to remove
    Start({"-UNREGISTER"}, false);
    EXPECT_EQ(app->exitCode(), 0) << round;
    EXPECT_EQ(app->mainWindow(), nullptr) << round;
    EXPECT_FALSE(QFile::exists(service)) << round;
    EXPECT_FALSE(QFile::exists(description)) << round;
  }
  EXPECT_FALSE(NameTaken());
  EXPECT_TRUE(prompter.boxes().empty());
}

// The counterpart of the plain start: the bus name is taken and no service file is written, while
// the dialog shows in both.
TEST_F(Automation, StartedForAClientItOffersTheFactoryAndRegistersNothing) {
  Start({"-Embedding"});
  EXPECT_TRUE(NameTaken());
  EXPECT_TRUE(app->mainWindow()->isVisible());
  EXPECT_FALSE(QFile::exists(autorun::ServiceFilePath(dataHome)));
}

// While the client holds the object, every way of closing only hides the dialog. Its release
// then ends the dialog with the result of the close it had held back.
TEST_F(Automation, AHeldObjectTurnsEveryCloseIntoHiding) {
  using Close = void (*)(CHalvonAutorunDlg&);
  // The last value is the result the dialog must end with, equal to the number of the button: 1
  // for Install, 2 for Cancel. Escape and the close box count as Cancel, so they give 2 and not
  // QDialog's own Rejected, which is 0.
  const std::tuple<const char*, Close, int> closes[] = {
      {"Install", [](CHalvonAutorunDlg& d) { QTest::mouseClick(d.control(1), Qt::LeftButton); }, 1},
      {"Cancel", [](CHalvonAutorunDlg& d) { QTest::mouseClick(d.control(2), Qt::LeftButton); }, 2},
      {"Escape", [](CHalvonAutorunDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }, 2},
      {"Close box", [](CHalvonAutorunDlg& d) { d.close(); }, 2},
  };
  for (const auto& [name, close, result] : closes) {
    Start({"-Automation"});
    const QDBusMessage created = Create();
    ASSERT_EQ(created.type(), QDBusMessage::ReplyMessage)
        << name << created.errorMessage().toStdString();
    EXPECT_EQ(created.arguments().value(0).value<QDBusObjectPath>().path(), autorun::kObjectPath);
    CHalvonAutorunDlg& dialog = *app->mainWindow();
    ASSERT_NE(dialog.m_pAutoProxy, nullptr) << name;
    // Proxy and dialog point at each other while the object is held; the dialog's pointer becoming
    // null is what WaitForRelease looks for.
    EXPECT_EQ(dialog.m_pAutoProxy->m_pDialog, &dialog) << name;

    close(dialog);
    EXPECT_FALSE(dialog.isVisible()) << name;
    EXPECT_TRUE(ends.empty()) << name;

    EXPECT_EQ(Release(created.service()).type(), QDBusMessage::ReplyMessage) << name;
    ASSERT_TRUE(WaitForRelease()) << name;
    // For Install, ends is empty after the click and holds just 1 after the release, so the held
    // result is delivered once.
    EXPECT_EQ(ends, std::vector<int>{result}) << name;
    EXPECT_EQ(app->server()->object(), nullptr) << name;
  }
  // Counted over all four launchers: the three other ways of closing must not start anything.
  EXPECT_EQ(programs.size(), 1u) << "Install started the installer once, while held";
}

TEST_F(Automation, AfterTheReleaseTheNextCloseEndsTheDialog) {
  Start({"-Embedding"});
  const QDBusMessage created = Create();
  ASSERT_EQ(created.type(), QDBusMessage::ReplyMessage);
  ASSERT_EQ(Release(created.service()).type(), QDBusMessage::ReplyMessage);
  ASSERT_TRUE(WaitForRelease());
  // No close was held back here, so the release has no result to deliver and the dialog stays open
  // until Cancel is clicked.
  EXPECT_TRUE(app->mainWindow()->isVisible()) << "a release alone closes nothing";
  EXPECT_TRUE(ends.empty());
  QTest::mouseClick(app->mainWindow()->control(2), Qt::LeftButton);
  EXPECT_EQ(ends, std::vector<int>{2});
}

TEST_F(Automation, AClientLeavingTheBusReleasesItsObject) {
  Start({"-Embedding"});
  ASSERT_EQ(Create().type(), QDBusMessage::ReplyMessage);
  // The close has to come before Leave: it leaves result 2 waiting, which the loss of the client
  // then delivers. Without it the dialog would simply stay open.
  app->mainWindow()->close();
  EXPECT_TRUE(ends.empty());
  Leave();
  ASSERT_TRUE(WaitForRelease());
  EXPECT_EQ(ends, std::vector<int>{2});
}

// Each object gets a launcher of its own: once it has made one, the factory leaves the bus
// name to the next launcher the bus starts, and only the creator can release the object.
TEST_F(Automation, OneObjectPerLauncherReleasedOnlyByItsClient) {
  Start({"-Embedding"});
  const QDBusMessage created = Create();
  ASSERT_EQ(created.type(), QDBusMessage::ReplyMessage);
  // Kept because the launcher can be reached only by this unique name from here on.
  const QString launcher = created.service();
  EXPECT_FALSE(NameTaken());
  EXPECT_EQ(Call(launcher, autorun::kFactoryPath, autorun::kFactoryInterface, "Create").type(),
            QDBusMessage::ErrorMessage);

  // A third connection has a unique name of its own, so the launcher sees a caller that is not the
  // creator.
  QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "other");
  const QDBusMessage foreign =
      other.call(QDBusMessage::createMethodCall(launcher, autorun::kObjectPath,
                                                autorun::kLifetimeInterface, "Release"),
                 QDBus::BlockWithGui);
  QDBusConnection::disconnectFromBus("other");
  EXPECT_EQ(foreign.errorName().toStdString(), "org.freedesktop.DBus.Error.AccessDenied");
  // The refused call must leave the object as it was, still held by its creator.
  EXPECT_NE(app->mainWindow()->m_pAutoProxy, nullptr);

  EXPECT_EQ(Release(launcher).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(Release(launcher).type(), QDBusMessage::ErrorMessage) << "released once only";
  EXPECT_TRUE(WaitForRelease());
}

// QtDBus does not describe an interface without members; the object describes its own.
TEST_F(Automation, TheObjectDescribesItsEmptyInterface) {
  Start({"-Embedding"});
  const QDBusMessage created = Create();
  ASSERT_EQ(created.type(), QDBusMessage::ReplyMessage);
  // Introspect is the standard D-Bus call for an object's description, sent here as any client
  // would send it.
  const QDBusMessage description = Call(created.service(), autorun::kObjectPath,
                                        "org.freedesktop.DBus.Introspectable", "Introspect");
  ASSERT_EQ(description.type(), QDBusMessage::ReplyMessage);
  const QString xml = description.arguments().value(0).toString();
  EXPECT_TRUE(xml.contains("<interface name=\"HalvonAutorun.IHalvonAutorun\">"));
  EXPECT_TRUE(xml.contains(autorun::kClassId));
  EXPECT_TRUE(xml.contains(autorun::kTypeLibraryId));
  // The interface has no members, so whatever is called on it must be answered with the standard
  // error and not be left without a reply.
  EXPECT_EQ(Call(created.service(), autorun::kObjectPath, autorun::kObjectInterface, "Anything")
                .errorName()
                .toStdString(),
            "org.freedesktop.DBus.Error.UnknownMethod");
}

}  // namespace
