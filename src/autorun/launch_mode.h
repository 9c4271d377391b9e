#pragma once

#include <QStringList>

namespace autorun {

// What the command line asks of the launcher.
enum class LaunchMode {
  Plain,       // register for automation, then show the dialog
  Automation,  // started for an automation client: offer the class factory, show the dialog
  Register,    // register for automation and end
  Unregister,  // remove the registration and end
};

// Reads the switches the way the class library's parser did: an argument starting with "/" or
// "-" is a switch, compared without regard to letter case; "Embedding" or "Automation" wins over
// the others, and of "Register"/"Regserver" and "Unregister"/"Unregserver" the last one counts.
// Anything else is ignored. arguments: the command line without the program's own name.
LaunchMode ParseLaunchMode(const QStringList& arguments);

}  // namespace autorun
