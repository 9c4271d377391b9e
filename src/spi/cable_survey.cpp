/*
 * Takes the transport's list of USB places, asks it for the facts of each by position, and keeps
 * both as one record per cable. The records come out in the transport's order, and a cable whose
 * facts fail still gets one. Turning a record into text asks the transport nothing more.
 */
#include "spi/cable_survey.h"

#include "base/text_format.h"
#include "spi/ftdi_cable.h"

namespace spi {
namespace {

const char* ChipName(mpsse::ChipType chip) {
  switch (chip) {
    case mpsse::ChipType::Ft2232C:
      return "FT2232C";
    case mpsse::ChipType::Ft2232H:
      return "FT2232H";
    default:
      return "other";
  }
}

const char* HolderText(CableHolder holder) {
  switch (holder) {
    case CableHolder::Free:
      return "free";
    case CableHolder::OtherProgram:
      return "in use by another program";
    case CableHolder::NoPermission:
      return "no permission: install the cable's udev rule";
    default:
      return "not answering";
  }
}

}  // namespace

int SurveyCables(FtdiTransport& transport, std::vector<AttachedCable>& cables) {
  cables.clear();
  std::vector<UsbPlace> places;
  // The list is already emptied here, so a failed survey leaves no cables from an earlier one.
  if (const int result = transport.ListDevices(places); result < 0) return result;
  for (size_t i = 0; i < places.size(); ++i) {
    AttachedCable cable{places[i], {}};
    // A cable pulled out meanwhile is still listed, as not answering.
    if (transport.Facts(i, cable.facts) < 0) cable.facts.holder = CableHolder::Unknown;
    cables.push_back(std::move(cable));
  }
  return int(cables.size());
}

std::string CableLine(const AttachedCable& cable) {
  // A cable that may not be opened cannot tell its serial number.
  const std::string serial = cable.facts.serial.empty() ? "-" : cable.facts.serial;
  // The widths pad but never cut: a 20-character serial pushes the later columns four places
  // right.
  return base::Format("%-16s %-12s %-8s %s", serial.c_str(),
                      FtdiCable::LocationText(cable.place).c_str(), ChipName(cable.facts.chip),
                      HolderText(cable.facts.holder));
}

}  // namespace spi
