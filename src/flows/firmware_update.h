#pragma once

#include <string>

#include "flows/context.h"
#include "flows/firmware_choice.h"
#include "image/siren_setup.h"

namespace flows {

// "Update Firmware Only": after the warning and the choice of a HEX file, lays the firmware
// over sector 0 of the siren's flash at once (read, erase, write back, read back), so that
// everything outside the firmware's bytes keeps its content. The HEX loader takes the Siren
// Vol choices from the set-up and its marker from the program folder.
struct FirmwareRequest {
  image::SirenSetup& setup;
  FirmwareDisplay& display;
  std::string m_strAppDir;
  // Rewrite the sector only when the firmware changes it (see FlashJob::onlyChanges).
  bool onlyChanges = false;
};
Outcome UpdateFirmwareOnly(const Context& context, const FirmwareRequest& request);

}  // namespace flows
