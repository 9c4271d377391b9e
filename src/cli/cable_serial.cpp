/*
 * Finds the serial number behind each cable choice. CableSerials first asks NeedsListing whether a
 * USB survey is required, then has SerialOf settle each choice against that one list. The results
 * keep the order of the choices, one entry each, so the two can be matched by index.
 */
#include "cli/cable_serial.h"

#include <algorithm>

#include "spi/cable_survey.h"
#include "spi/ftdi_cable.h"
#include "spi/libftdi_transport.h"

namespace cli {
namespace {

bool NeedsListing(const spi::CableChoice& choice) {
  return !choice.simulated && choice.ftdi.serial.empty();
}

std::optional<std::string> SerialOf(const spi::CableChoice& choice,
                                    const std::vector<spi::AttachedCable>& attached) {
  if (choice.simulated) return std::nullopt;
  if (!choice.ftdi.serial.empty()) return choice.ftdi.serial;
  const spi::AttachedCable* cable = nullptr;
  if (choice.ftdi.location.empty()) {
    // With neither serial nor location given, the last cable listed is taken: the third of three.
    if (!attached.empty()) cable = &attached.back();
  } else {
    const auto at = std::find_if(attached.begin(), attached.end(), [&](const auto& candidate) {
      return spi::FtdiCable::LocationText(candidate.place) == choice.ftdi.location;
    });
    if (at != attached.end()) cable = &*at;
  }
  // No matching cable and a cable without a serial number give the same empty result.
  if (cable == nullptr || cable->facts.serial.empty()) return std::nullopt;
  return cable->facts.serial;
}

}  // namespace

std::vector<std::optional<std::string>> CableSerials(const std::vector<spi::CableChoice>& choices) {
  std::vector<spi::AttachedCable> attached;
  if (std::any_of(choices.begin(), choices.end(), NeedsListing)) {
    spi::LibFtdiTransport transport;
    // After a failed survey the list is emptied, so no partial result is used; choices that carry
    // their own serial still get it.
    if (spi::SurveyCables(transport, attached) < 0) attached.clear();
  }
  std::vector<std::optional<std::string>> serials;
  for (const auto& choice : choices) serials.push_back(SerialOf(choice, attached));
  return serials;
}

}  // namespace cli
