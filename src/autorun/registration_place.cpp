/*
 * Picks the base folder for the registration: the runtime folder when one stat shows it private to
 * the effective user, otherwise the data folder, marked for removal at exit.
 */
#include "autorun/registration_place.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

namespace autorun {

QString UserRuntimeDir() { return qEnvironmentVariable("XDG_RUNTIME_DIR"); }

bool IsPrivateRuntimeDir(const QString& folder, uid_t user) {
  if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) return false;
  struct stat status {};
  // The mask keeps the set-id and sticky bits, so 01700 is refused just as 0750 is.
  return ::stat(QFile::encodeName(folder).constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
         status.st_uid == user && (status.st_mode & 07777) == 0700;
}

RegistrationPlace ChooseRegistrationPlace(const QString& runtimeDir, const QString& dataHome) {
  if (IsPrivateRuntimeDir(runtimeDir, ::geteuid())) return {runtimeDir, false};
  return {dataHome, true};
}

}  // namespace autorun
