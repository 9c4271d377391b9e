#pragma once

#include <QString>
#include <QStringList>

namespace autorun {

// How the installer is to be started, or why it cannot be.
struct InstallerCommand {
  QString program;  // empty when it cannot be started
  QStringList arguments;
  QString problem;  // why it cannot be started, untranslated; empty when it can
};

// An installer with execute permission starts as itself. One that is only readable, as on a
// FAT medium mounted without showexec, is a script handed to /bin/sh as its argument, so no
// shell command is ever built from the path. A program binary without that permission cannot
// be started at all, and neither can a file that is missing, unreadable or not a file.
InstallerCommand PlanInstallerStart(const QString& installer);

// Starts program detached, in the launcher's own working folder and environment. Empty when it
// started, else the system's reason.
QString StartDetached(const QString& program, const QStringList& arguments);

}  // namespace autorun
