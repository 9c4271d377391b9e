#pragma once

#include <QString>

// The launcher's registration for automation clients, kept per user: a D-Bus activation file,
// through which the bus starts the launcher with "-Embedding" when a client asks for its bus
// name, and the interface description, which stands for the registered type library.
namespace autorun {

// The user's data folder: $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
QString UserDataHome();

// dataHome/dbus-1/services/HalvonAutorun.Application.service
QString ServiceFilePath(const QString& dataHome);
// dataHome/dbus-1/interfaces/HalvonAutorun.xml
QString InterfaceDescriptionPath(const QString& dataHome);

// The activation file's text for the launcher at programFile (an absolute path).
QString ServiceFileText(const QString& programFile);

// Writes both files, replacing earlier ones. False, with the reason, when one cannot be written
// or the path cannot stand on the file's Exec line (a line break in it).
bool WriteRegistration(const QString& dataHome, const QString& programFile, QString& error);
// Removes both files; a file that is not there is fine. False, with the reason, when one stays.
bool RemoveRegistration(const QString& dataHome, QString& error);

// The launcher that the activation file under dataHome starts, read back from its Exec line;
// empty when there is no such file or its line is not one this launcher writes.
QString RegisteredProgram(const QString& dataHome);
// Removes the registration when the launcher it starts is gone, as when its medium was taken
// out; a registration of a launcher that is still there stays. False, with the reason, when
// the files stay.
bool RemoveStaleRegistration(const QString& dataHome, QString& error);
// Removes the registration only while it still starts programFile: another launcher may have
// registered itself since.
bool RemoveOwnRegistration(const QString& dataHome, const QString& programFile, QString& error);

}  // namespace autorun
