/*
 * Hands one automation object to one bus client and takes it back. Start exports the factory and
 * claims the bus name; Create gives both up again, makes the object and begins watching its
 * client. A Release call and the client's departure both end in OnRelease, which clears m_holder
 * so that only the first counts, and queues DropObject, whose objectReleased signal tells the
 * application.
 */
#include "autorun/automation_server.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>

#include "autorun/automation_identity.h"

namespace autorun {

AutomationServer::AutomationServer(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)) {}

AutomationServer::~AutomationServer() {
  Withdraw();
  m_watcher.reset();
  if (m_object) m_bus.unregisterObject(QLatin1String(kObjectPath));
}

bool AutomationServer::Start() {
  m_exported = m_bus.registerObject(QLatin1String(kFactoryPath), this,
                                    QDBusConnection::ExportScriptableSlots);
  // The name comes last, so a client that finds it also finds the factory exported.
  m_ownsName = m_exported && m_bus.registerService(QLatin1String(kBusName));
  return m_ownsName;
}

void AutomationServer::Withdraw() {
  if (m_ownsName) m_bus.unregisterService(QLatin1String(kBusName));
  if (m_exported) m_bus.unregisterObject(QLatin1String(kFactoryPath));
  m_ownsName = false;
  m_exported = false;
}

QDBusObjectPath AutomationServer::Create() {
  if (m_used) {
    sendErrorReply(QDBusError::AccessDenied,
                   QStringLiteral("This launcher has made its object already."));
    return {};
  }
  m_used = true;
  Withdraw();
  // message() describes the call being answered, so its service is the unique bus name of the
  // calling client.
  m_holder = message().service();
  m_object = std::make_unique<CHalvonAutorunDlgAutoProxy>(
      m_mainWindow.data(), [this](const QString& client) { return OnRelease(client); });
  m_bus.registerVirtualObject(QLatin1String(kObjectPath), m_object.get());
  m_watcher = std::make_unique<QDBusServiceWatcher>(m_holder, m_bus,
                                                    QDBusServiceWatcher::WatchForUnregistration);
  connect(m_watcher.get(), &QDBusServiceWatcher::serviceUnregistered, this,
          [this] { OnRelease(m_holder); });
  // The watch reaches the bus before this question does: a client that left before it was in
  // place is still seen.
  if (!m_bus.interface()->isServiceRegistered(m_holder).value()) OnRelease(m_holder);
  return QDBusObjectPath(QLatin1String(kObjectPath));
}

bool AutomationServer::OnRelease(const QString& client) {
  if (!m_object || m_holder.isEmpty() || client != m_holder) return false;
  m_holder.clear();
  // The object may be in the middle of answering its own Release: it goes afterwards.
  QMetaObject::invokeMethod(this, &AutomationServer::DropObject, Qt::QueuedConnection);
  return true;
}

void AutomationServer::DropObject() {
  m_watcher.reset();
  m_bus.unregisterObject(QLatin1String(kObjectPath));
  // The object goes before the signal, because a receiver asks object() whether the program may
  // end.
  m_object.reset();
  emit objectReleased();
}

}  // namespace autorun
