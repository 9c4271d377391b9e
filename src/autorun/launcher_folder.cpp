#include "autorun/launcher_folder.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace autorun {

QString FolderOfProgram(const QString& programFile) {
  const QFileInfo given(programFile);
  // A file that is gone (a medium pulled out) has no canonical path; its absolute one still
  // names the folder it was in.
  QString file = given.canonicalFilePath();
  if (file.isEmpty()) file = given.absoluteFilePath();
  QString folder = QFileInfo(file).path();
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder;
}

QString LauncherFolder() {
  // On Linux this reads /proc/self/exe: spaces, links and a relative start do not matter.
  return FolderOfProgram(QCoreApplication::applicationFilePath());
}

}  // namespace autorun
