/*
 * Checks the user's settings file before the window's QSettings read it. When the check reports a
 * problem, user-scope settings are redirected to a temporary folder for the guard's lifetime, and
 * a translated notice names the file and the reason. A file that passes leaves m_private null, and
 * the destructor then changes nothing.
 */
#include "app/settings_file_guard.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include "base/file_check.h"
#include "base/system_calls.h"
#include "ui/qt/translation.h"

namespace {

// The user-scope settings path for both formats (on Linux they are one format).
void SetUserSettingsFolder(const QString& folder) {
  for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
    QSettings::setPath(format, QSettings::UserScope, folder);
  }
}

const char* ProblemText(base::FileProblem problem) {
  switch (problem) {
    case base::FileProblem::NotRegular:
      return QT_TRANSLATE_NOOP("Halvon", "it is not a regular file");
    case base::FileProblem::TooLarge:
      return QT_TRANSLATE_NOOP("Halvon", "it is larger than 1 MiB");
    case base::FileProblem::Unexaminable:
      break;
  }
  return QT_TRANSLATE_NOOP("Halvon", "it cannot be examined");
}

}  // namespace

SettingsFileGuard::SettingsFileGuard()
    // Where QSettings itself puts the user's files on this platform.
    : m_folder(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)) {
  // This is the path QSettings itself forms on Linux from the two names, so the file examined is
  // the one it would read.
  const QString file = m_folder + QLatin1Char('/') + QCoreApplication::organizationName() +
                       QLatin1Char('/') + QCoreApplication::applicationName() +
                       QStringLiteral(".conf");
  const auto problem =
      base::CheckSmallRegularFile(QFile::encodeName(file).toStdString(), kMaxFileBytes);
  if (!problem) return;
  // Held as a member because QTemporaryDir removes its folder when destroyed, and the session's
  // settings live there.
  m_private = std::make_unique<QTemporaryDir>();
  // Without a temporary folder the settings go nowhere: nothing can be made below /dev/null.
  SetUserSettingsFolder(m_private->isValid() ? m_private->path() : QStringLiteral("/dev/null"));
  m_notice =
      ui::Translated(
          QT_TRANSLATE_NOOP("Halvon",
                            "The settings file %1 cannot be used: %2.\nThe programmer starts "
                            "with its default settings and leaves that file as it is."))
          .arg(QString::fromStdString(base::ShownPath(QFile::encodeName(file).toStdString())),
               ui::Translated(ProblemText(*problem)))
          .toStdString();
}

SettingsFileGuard::~SettingsFileGuard() {
  // The path is switched back before the members are destroyed, and so before the temporary folder
  // goes.
  if (m_private) SetUserSettingsFolder(m_folder);
}
