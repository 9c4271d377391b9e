/*
 * Turns the command line into one launch mode by scanning its switches in order.
 */
#include "autorun/launch_mode.h"

namespace autorun {
namespace {

bool Is(QStringView name, const char* expected) {
  return name.compare(QLatin1String(expected), Qt::CaseInsensitive) == 0;
}

}  // namespace

LaunchMode ParseLaunchMode(const QStringList& arguments) {
  bool automation = false;
  LaunchMode shellCommand = LaunchMode::Plain;
  for (const QString& argument : arguments) {
    if (argument.isEmpty() ||
        (argument[0] != QLatin1Char('/') && argument[0] != QLatin1Char('-'))) {
      continue;
    }
    // Only one leading character is cut off, so "--Register" becomes "-Register" and matches
    // nothing.
    const QStringView name = QStringView(argument).mid(1);
    if (Is(name, "Embedding") || Is(name, "Automation")) {
      automation = true;
    } else if (Is(name, "Register") || Is(name, "Regserver")) {
      shellCommand = LaunchMode::Register;
    } else if (Is(name, "Unregister") || Is(name, "Unregserver")) {
      shellCommand = LaunchMode::Unregister;
    }
  }
  // "-Embedding /Unregister" gives Automation; "/Register /Unregserver" gives Unregister.
  return automation ? LaunchMode::Automation : shellCommand;
}

}  // namespace autorun
