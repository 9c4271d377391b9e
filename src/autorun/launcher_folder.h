#pragma once

#include <QString>

namespace autorun {

// The folder that holds a program file, ending in "/". A link is followed to the file it names
// and a relative path is taken from the current folder, so the result is the folder where the
// program's companion files really are.
QString FolderOfProgram(const QString& programFile);

// The folder of the running launcher, however it was started: it comes from the kernel's record
// of the running file, not from the command line that named it.
QString LauncherFolder();

}  // namespace autorun
