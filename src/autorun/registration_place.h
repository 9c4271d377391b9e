#pragma once

#include <sys/types.h>

#include <QString>

// Where the launcher's registration goes. The session bus reads activation files from
// $XDG_RUNTIME_DIR/dbus-1/services, a folder that lives only as long as the user's session, as
// well as from the data folder, which lives for good: files there must be removed again.
namespace autorun {

// $XDG_RUNTIME_DIR, empty when it is not set.
QString UserRuntimeDir();

// A runtime folder as the base-directory rules require it: an absolute path to a folder that
// user owns and nobody else may enter (mode 0700). Anything else may be shared or stale.
bool IsPrivateRuntimeDir(const QString& folder, uid_t user);

struct RegistrationPlace {
  QString base;  // holds dbus-1/services and dbus-1/interfaces
  // The session's end removes nothing here: a plain start removes its files when it ends.
  bool removeAtExit = false;
};

// The runtime folder when it is private to the running user, else the data folder.
RegistrationPlace ChooseRegistrationPlace(const QString& runtimeDir, const QString& dataHome);

}  // namespace autorun
