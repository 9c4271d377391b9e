/*
 * Decides what a start of the launcher does and how long it lasts. InitInstance reads the mode
 * from the arguments, drops stale registrations, then either ends after a registration switch or
 * shows the dialog, with the class factory behind it when a client asked for one. Run waits in
 * m_loop until Done holds: the dialog has finished and no automation object exists. Both events,
 * in either order, come to EndIfDone, and the destructor takes back a registration meant to last
 * only as long as the program.
 */
#include "autorun/halvon_autorun_app.h"

#include <QApplication>
#include <QCoreApplication>
#include <cstdio>

#include "autorun/automation_identity.h"
#include "autorun/automation_server.h"
#include "autorun/launch_mode.h"
#include "autorun/registration.h"

// m_start is declared before m_bus and so is filled before the bus is picked from it.
// applicationFilePath() needs an application object, so one must exist before this runs without a
// given programFile.
CHalvonAutorunApp::CHalvonAutorunApp(AutorunStart start)
    : m_start(std::move(start)), m_bus(m_start.bus ? *m_start.bus : QDBusConnection::sessionBus()) {
  if (m_start.dataHome.isEmpty()) m_start.dataHome = autorun::UserDataHome();
  // Only an unset value gets the default; a given empty string stays and means no runtime folder.
  if (!m_start.runtimeDir) m_start.runtimeDir = autorun::UserRuntimeDir();
  if (m_start.programFile.isEmpty()) {
    m_start.programFile = QCoreApplication::applicationFilePath();
  }
  m_place = autorun::ChooseRegistrationPlace(*m_start.runtimeDir, m_start.dataHome);
}

CHalvonAutorunApp::~CHalvonAutorunApp() {
  // Left in the data folder, the file would point at the medium long after it is gone.
  QString error;
  if (m_registeredUntilExit &&
      !autorun::RemoveOwnRegistration(m_place.base, m_start.programFile, error)) {
    qWarning("Halvon Autorun: %s", qPrintable(error));
  }
}

void CHalvonAutorunApp::RemoveStaleRegistrations() {
  QString error;
  for (const QString& base : {*m_start.runtimeDir, m_start.dataHome}) {
    if (!base.isEmpty() && !autorun::RemoveStaleRegistration(base, error)) {
      qWarning("Halvon Autorun: %s", qPrintable(error));
    }
  }
}

bool CHalvonAutorunApp::InitInstance(const QStringList& arguments) {
  const autorun::LaunchMode mode = autorun::ParseLaunchMode(arguments);
  // Only automation needs the session bus; the three buttons and the registration files do not.
  const bool automation = m_bus.isConnected();
  if (!automation && mode != autorun::LaunchMode::Register &&
      mode != autorun::LaunchMode::Unregister) {
    std::fprintf(
        stderr, "%s\n",
        qPrintable(QCoreApplication::translate(
            "CHalvonAutorunApp", "halvon-autorun: no D-Bus session bus; automation is off")));
  }
  RemoveStaleRegistrations();
  QString error;
  switch (mode) {
    case autorun::LaunchMode::Automation:
      if (!automation) break;
      m_server = std::make_unique<autorun::AutomationServer>(m_bus);
      if (!m_server->Start()) {
        qWarning("Halvon Autorun: the bus name %s is taken; no client can reach this launcher.",
                 autorun::kBusName);
      }
      break;
    case autorun::LaunchMode::Unregister:
      // Either place may hold one, written when the runtime folder was or was not usable.
      for (const QString& base : {*m_start.runtimeDir, m_start.dataHome}) {
        // A failure in one place does not keep the other from being cleared; it is reported and
        // makes the exit code 1.
        if (!base.isEmpty() && !autorun::RemoveRegistration(base, error)) {
          qWarning("Halvon Autorun: %s", qPrintable(error));
          m_exitCode = 1;
        }
      }
      return false;
    case autorun::LaunchMode::Register:
    case autorun::LaunchMode::Plain:
      // A plain start renews the registration on the way; it shows the dialog even if that fails.
      if (!autorun::WriteRegistration(m_place.base, m_start.programFile, error)) {
        qWarning("Halvon Autorun: %s", qPrintable(error));
        if (mode == autorun::LaunchMode::Register) m_exitCode = 1;
      } else if (mode == autorun::LaunchMode::Plain) {
        // Only a plain start takes its registration back at exit; one made with the Register
        // switch stays.
        m_registeredUntilExit = m_place.removeAtExit;
      }
      if (mode == autorun::LaunchMode::Register) return false;
      break;
  }
  m_dialog = std::make_unique<CHalvonAutorunDlg>(nullptr, m_start.dialog);
  if (m_server) {
    m_server->SetMainWindow(m_dialog.get());
    QObject::connect(m_server.get(), &autorun::AutomationServer::objectReleased, m_server.get(),
                     [this] { EndIfDone(); });
  }
  // Hiding the dialog for a held automation object does not emit finished, so m_dialogEnded stays
  // false until done() runs.
  QObject::connect(m_dialog.get(), &QDialog::finished, m_dialog.get(), [this] {
    m_dialogEnded = true;
    EndIfDone();
  });
  m_dialog->show();
  return true;
}

bool CHalvonAutorunApp::Done() const {
  // A created object keeps the program alive, even past the dialog.
  return m_dialogEnded && !(m_server && m_server->object());
}

void CHalvonAutorunApp::EndIfDone() {
  if (Done()) m_loop.exit(0);
}

int CHalvonAutorunApp::Run() {
  // exit() does nothing to a loop that is not running, so an end reached before this point must
  // skip exec(), or the program would wait for good.
  if (!Done()) m_loop.exec();
  return m_exitCode;
}

int CHalvonAutorunApp::Main(int argc, char** argv) {
  QApplication application(argc, argv);
  QCoreApplication::setOrganizationName(QString::fromLatin1(kOrganization));
  QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationName));
  CHalvonAutorunApp app;
  if (!app.InitInstance(QCoreApplication::arguments().mid(1))) return app.exitCode();
  return app.Run();
}
