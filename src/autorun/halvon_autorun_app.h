#pragma once

#include <QDBusConnection>
#include <QEventLoop>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "autorun/halvon_autorun_dlg.h"
#include "autorun/registration_place.h"

namespace autorun {
class AutomationServer;
}

// What the start is given from outside; tests replace each part.
struct AutorunStart {
  std::optional<QDBusConnection> bus;  // default: the session bus
  QString dataHome;                    // the user's data folder; default: the user's
  std::optional<QString> runtimeDir;   // default: $XDG_RUNTIME_DIR; empty: none
  QString programFile;                 // default: the running launcher
  AutorunEnvironment dialog;           // for the launcher dialog
};

// The application: the bus, the command line's switches, the registration, then the dialog,
// which ends the program when it ends.
class CHalvonAutorunApp {
 public:
  static constexpr const char* kOrganization = "Halvon";
  static constexpr const char* kApplicationName = "Halvon Autorun";

  explicit CHalvonAutorunApp(AutorunStart start = {});
  ~CHalvonAutorunApp();

  // Everything up to the shown dialog. False when the program ends here (a registration switch);
  // exitCode() then says how it went. Without a session bus the dialog still shows, with
  // automation off. arguments: without the program name.
  bool InitInstance(const QStringList& arguments);
  // Runs until the dialog has ended and no client holds the automation object.
  int Run();
  int exitCode() const { return m_exitCode; }

  CHalvonAutorunDlg* mainWindow() const { return m_dialog.get(); }
  // Where this start puts its registration.
  const autorun::RegistrationPlace& registrationPlace() const { return m_place; }
  // The class factory; null unless started for automation.
  autorun::AutomationServer* server() const { return m_server.get(); }

  // The program: a QApplication, then InitInstance and Run.
  static int Main(int argc, char** argv);

 private:
  bool Done() const;
  void EndIfDone();
  // Drops registrations, in either place, of launchers whose medium is gone.
  void RemoveStaleRegistrations();

  AutorunStart m_start;
  autorun::RegistrationPlace m_place;
  bool m_registeredUntilExit = false;
  QDBusConnection m_bus;
  // Before the dialog, so that the dialog goes first and its object finds no dialog to end.
  std::unique_ptr<autorun::AutomationServer> m_server;
  std::unique_ptr<CHalvonAutorunDlg> m_dialog;
  bool m_dialogEnded = false;
  int m_exitCode = 0;
  QEventLoop m_loop;
};
