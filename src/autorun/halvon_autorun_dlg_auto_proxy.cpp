/*
 * Answers D-Bus calls to the automation object and ties its life to the dialog. Calls come in
 * through handleMessage: Release goes to the handler given at construction, which decides by the
 * sender, and calls on the object interface get an error. An attached dialog points here through
 * m_pAutoProxy; destroying the object calls DetachAutoProxy, which may end a hidden dialog.
 */
#include "autorun/halvon_autorun_dlg_auto_proxy.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include "autorun/automation_identity.h"
#include "autorun/halvon_autorun_dlg.h"

CHalvonAutorunDlgAutoProxy::CHalvonAutorunDlgAutoProxy(CHalvonAutorunDlg* dialog,
                                                       ReleaseHandler release)
    : m_pDialog(dialog), m_release(std::move(release)) {
  if (m_pDialog) m_pDialog->m_pAutoProxy = this;
}

CHalvonAutorunDlgAutoProxy::~CHalvonAutorunDlgAutoProxy() {
  if (m_pDialog) m_pDialog->DetachAutoProxy();
}

QString CHalvonAutorunDlgAutoProxy::introspect(const QString&) const {
  return autorun::ObjectInterfacesXml();
}

bool CHalvonAutorunDlgAutoProxy::handleMessage(const QDBusMessage& message,
                                               const QDBusConnection& connection) {
  if (message.type() == QDBusMessage::MethodCallMessage &&
      message.interface() == QLatin1String(autorun::kObjectInterface)) {
    connection.send(message.createErrorReply(QDBusError::UnknownMethod,
                                             QStringLiteral("IHalvonAutorun has no methods.")));
    return true;
  }
  // D-Bus lets a caller leave the interface out, so Release without one counts as well.
  const bool lifetime = message.interface().isEmpty() ||
                        message.interface() == QLatin1String(autorun::kLifetimeInterface);
  if (message.type() != QDBusMessage::MethodCallMessage || !lifetime ||
      message.member() != QLatin1String("Release") || !message.signature().isEmpty()) {
    return false;  // QtDBus answers introspection and reports anything else as unknown
  }
  // The handler must not destroy this object before it returns, because the reply is still sent
  // from here. An empty handler refuses the release.
  if (m_release && m_release(message.service())) {
    connection.send(message.createReply());
  } else {
    connection.send(message.createErrorReply(
        QDBusError::AccessDenied, QStringLiteral("Only the client that created the object can "
                                                 "release it, once.")));
  }
  return true;
}
