#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "autorun/halvon_autorun_dlg.h"
#include "autorun/halvon_autorun_dlg_auto_proxy.h"

class QDBusServiceWatcher;

namespace autorun {

// The class factory of the launcher started for automation. It makes one object for one client,
// as each object an automation client creates gets a launcher process of its own: after Create
// the factory withdraws from the bus, so the next client's request starts a new launcher.
// The object lives until its client calls Release on it or leaves the bus.
class AutomationServer : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "HalvonAutorun.ClassFactory")

 public:
  explicit AutomationServer(QDBusConnection bus, QObject* parent = nullptr);
  ~AutomationServer() override;

  // Offers the factory: exports it and takes the bus name. False when either fails, for
  // example because another launcher holds the name.
  bool Start();
  // The dialog a created object attaches to.
  void SetMainWindow(CHalvonAutorunDlg* dialog) { m_mainWindow = dialog; }

  CHalvonAutorunDlgAutoProxy* object() const { return m_object.get(); }
  // The unique bus name of the client holding the object; empty while none does.
  const QString& holder() const { return m_holder; }

 public Q_SLOTS:
  // Makes the object for the calling client and returns its path.
  Q_SCRIPTABLE QDBusObjectPath Create();

 Q_SIGNALS:
  void objectReleased();

 private:
  void Withdraw();
  bool OnRelease(const QString& client);
  void DropObject();

  QDBusConnection m_bus;
  QPointer<CHalvonAutorunDlg> m_mainWindow;
  bool m_exported = false;
  bool m_ownsName = false;
  bool m_used = false;
  QString m_holder;
  std::unique_ptr<CHalvonAutorunDlgAutoProxy> m_object;
  std::unique_ptr<QDBusServiceWatcher> m_watcher;
};

}  // namespace autorun
