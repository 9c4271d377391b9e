/*
 * Builds the D-Bus introspection XML of a class factory and the objects it creates. Two functions
 * return bare interface fragments, and InterfaceDescription sets both inside a single node element
 * to form the whole document.
 */
#include "autorun/automation_identity.h"

namespace autorun {

QString ObjectInterfacesXml() {
  return QStringLiteral(
             "  <interface name=\"%1\">\n"
             "    <annotation name=\"HalvonAutorun.ClassId\" value=\"%2\"/>\n"
             "    <annotation name=\"HalvonAutorun.TypeLibrary\" value=\"%3\"/>\n"
             "    <annotation name=\"HalvonAutorun.TypeLibrary.Id\" value=\"%4\"/>\n"
             "    <annotation name=\"HalvonAutorun.TypeLibrary.Version\" value=\"%5\"/>\n"
             "  </interface>\n"
             "  <interface name=\"%6\">\n"
             "    <method name=\"Release\"/>\n"
             "  </interface>\n")
      .arg(QLatin1String(kObjectInterface), QLatin1String(kClassId),
           QLatin1String(kTypeLibraryName), QLatin1String(kTypeLibraryId),
           QLatin1String(kTypeLibraryVersion), QLatin1String(kLifetimeInterface));
}

QString FactoryInterfaceXml() {
  return QStringLiteral(
             "  <interface name=\"%1\">\n"
             "    <method name=\"Create\">\n"
             "      <arg name=\"object\" type=\"o\" direction=\"out\"/>\n"
             "    </method>\n"
             "  </interface>\n")
      .arg(QLatin1String(kFactoryInterface));
}

QString InterfaceDescription() {
  return QStringLiteral(
             "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
             " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
             "<!-- %1: the class factory at %2, the objects it creates at %3 -->\n"
             "<node>\n"
             "%4"
             "%5"
             "</node>\n")
      .arg(QLatin1String(kBusName), QLatin1String(kFactoryPath), QLatin1String(kObjectPath),
           FactoryInterfaceXml(), ObjectInterfacesXml());
}

}  // namespace autorun
