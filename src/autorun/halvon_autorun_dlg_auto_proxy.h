#pragma once

#include <QDBusVirtualObject>
#include <QString>
#include <functional>

class CHalvonAutorunDlg;

// The one object automation clients create. Its interface IHalvonAutorun has no methods and no
// properties: holding the object is all a client does with it, and while it is held the dialog
// only hides when asked to close. On the bus it answers introspection with its interface
// description, which QtDBus would leave out for an interface without members, and Release.
class CHalvonAutorunDlgAutoProxy : public QDBusVirtualObject {
 public:
  // Decides a Release call from the given client; true when the object goes.
  using ReleaseHandler = std::function<bool(const QString& client)>;

  // Attaches to the dialog, if there is one: each keeps a pointer to the other.
  CHalvonAutorunDlgAutoProxy(CHalvonAutorunDlg* dialog, ReleaseHandler release);
  // The final release: detaches from the dialog.
  ~CHalvonAutorunDlgAutoProxy() override;

  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

  CHalvonAutorunDlg* m_pDialog = nullptr;  // null once the dialog is gone

 private:
  ReleaseHandler m_release;
};
