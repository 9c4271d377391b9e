#pragma once

#include <QString>

// The launcher's identity as an automation server on the D-Bus session bus. A client calls
// Create on the class factory under the bus name, holds the object whose path it gets back, and
// calls Release on that object (or leaves the bus) when it is done with it.
namespace autorun {

inline constexpr char kBusName[] = "HalvonAutorun.Application";  // the programmatic name
inline constexpr char kFactoryPath[] = "/HalvonAutorun";
inline constexpr char kFactoryInterface[] = "HalvonAutorun.ClassFactory";
inline constexpr char kObjectPath[] = "/HalvonAutorun/Application";
// D-Bus interface names need a dotted prefix; the interface itself is IHalvonAutorun.
inline constexpr char kObjectInterface[] = "HalvonAutorun.IHalvonAutorun";
// Every created object also answers Release here, as every automation object has IUnknown.
inline constexpr char kLifetimeInterface[] = "HalvonAutorun.Unknown";

// Fixed for good: clients and older registrations know the launcher by them.
inline constexpr char kClassId[] = "{4E0ADDA7-0F11-483E-ACFD-4D285A74B12B}";
inline constexpr char kTypeLibraryId[] = "{CAAE3F73-F1F1-473C-ADFE-A76DED8639D4}";
inline constexpr char kTypeLibraryName[] = "HalvonAutorun";
inline constexpr char kTypeLibraryVersion[] = "1.0";

// The <interface> elements of the created object: IHalvonAutorun, with no methods and no
// properties, carrying the type library and class identity as annotations, and Release.
QString ObjectInterfacesXml();
// The <interface> element of the class factory.
QString FactoryInterfaceXml();
// The whole interface description, as an introspection document.
QString InterfaceDescription();

}  // namespace autorun
