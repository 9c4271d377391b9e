#pragma once

#include <string>

#include "image/siren_setup.h"
#include "ui/prompter.h"
#include "ui/status_view.h"

namespace flows {

// What the window shows of the firmware mode and the DIP switch setting, beside the flags and
// the firmware path, which belong to the set-up.
struct FirmwareDisplay {
  std::string m_strHexDir;         // where the HEX file dialog opens
  std::string m_strFirmwareLine;   // the firmware path while firmware mode is on
  bool m_bFirmwareBanner = false;  // "FIRMWARE UPDATE ON!" shown
  bool m_bDipBadge = false;        // "32 Tone DIP!" shown
};

// The warning before either firmware command changes anything. True means abort: every answer
// but an explicit No, so that a box closed some other way changes nothing.
bool WarnAndAbort(ui::Prompter& prompter);

// The banner is on the screen before the HEX file dialog opens: the user picks the file with
// the warning in sight.
void ShowFirmwareBanner(FirmwareDisplay& display, ui::StatusView& view);

// The file choice both firmware commands share; false when no file was chosen (firmware mode is
// then off and the banner gone).
bool ChooseFirmwareFile(ui::Prompter& prompter, image::SirenSetup& setup, FirmwareDisplay& display);

// "Update Firmware with WAVs": firmware mode on (after the warning and a file) or off. The
// siren is not touched: the firmware goes out with the next Program.
void UpdateFirmwareWithWavs(ui::Prompter& prompter, ui::StatusView& view, image::SirenSetup& setup,
                            FirmwareDisplay& display);

// "DIP Switch 32 Tone": toggles the flag and its badge.
void ToggleDipSwitch32Tone(image::SirenSetup& setup, FirmwareDisplay& display);

}  // namespace flows
