#include "autorun/registration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "autorun/automation_identity.h"

namespace autorun {
namespace {

// The bus reads the Exec value as a key-file string, where a backslash escapes the next
// character, and then splits it as a shell would, without running one. Single quotes keep the
// blanks of the path; a quote inside it is closed, given in double quotes and reopened.
QString ExecProgram(const QString& path) {
  QString quoted = path;
  quoted.replace(QLatin1Char('\''), QLatin1String("'\"'\"'"));
  quoted = QLatin1Char('\'') + quoted + QLatin1Char('\'');
  quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
  return quoted;
}

bool WriteFile(const QString& path, const QString& text, QString& error) {
  if (!QDir().mkpath(QFileInfo(path).path())) {
    error = QStringLiteral("Cannot create the folder of %1.").arg(path);
    return false;
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
    error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
    return false;
  }
  return true;
}

bool RemoveFile(const QString& path, QString& error) {
  QFile file(path);
  if (!file.exists() || file.remove()) return true;
  error = QStringLiteral("Cannot remove %1: %2").arg(path, file.errorString());
  return false;
}

}  // namespace

QString UserDataHome() {
  const QString configured = qEnvironmentVariable("XDG_DATA_HOME");
  // A relative value is to be ignored, as the base-directory rules say.
  if (!configured.isEmpty() && QDir::isAbsolutePath(configured)) return configured;
  return QDir::homePath() + QStringLiteral("/.local/share");
}

QString ServiceFilePath(const QString& dataHome) {
  return dataHome + QStringLiteral("/dbus-1/services/") + QLatin1String(kBusName) +
         QStringLiteral(".service");
}

QString InterfaceDescriptionPath(const QString& dataHome) {
  return dataHome + QStringLiteral("/dbus-1/interfaces/") + QLatin1String(kTypeLibraryName) +
         QStringLiteral(".xml");
}

QString ServiceFileText(const QString& programFile) {
  return QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2 -Embedding\n")
      .arg(QLatin1String(kBusName), ExecProgram(programFile));
}

bool WriteRegistration(const QString& dataHome, const QString& programFile, QString& error) {
  if (programFile.contains(QLatin1Char('\n')) || programFile.contains(QLatin1Char('\r'))) {
    error = QStringLiteral("The launcher's path holds a line break: it cannot be registered.");
    return false;
  }
  return WriteFile(ServiceFilePath(dataHome), ServiceFileText(programFile), error) &&
         WriteFile(InterfaceDescriptionPath(dataHome), InterfaceDescription(), error);
}

bool RemoveRegistration(const QString& dataHome, QString& error) {
  const bool service = RemoveFile(ServiceFilePath(dataHome), error);
  const bool description = RemoveFile(InterfaceDescriptionPath(dataHome), error);
  return service && description;
}

}  // namespace autorun
