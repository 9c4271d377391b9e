#pragma once

#include <string>
#include <vector>

#include "spi/ftdi_transport.h"

namespace spi {

// An attached FT2232 cable, where it sits and what it tells about itself.
struct AttachedCable {
  UsbPlace place;
  CableFacts facts;
};

// Every attached FT2232 cable (USB id 0403:6010), in the order the flows see them. Negative
// when the USB devices cannot be listed at all.
int SurveyCables(FtdiTransport& transport, std::vector<AttachedCable>& cables);

// One line of a listing: serial number, USB location, chip and who has it, in columns.
std::string CableLine(const AttachedCable& cable);

}  // namespace spi
