#pragma once

#include <optional>
#include <string>

#include "flows/outcome.h"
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

// Checks the whole firmware file before the siren is touched. A damaged one is written only when
// the user answers Yes to the question that names the damage; otherwise this is the refusal to
// end the flow with. A file that cannot be read is left to the loader, which tells of it.
std::optional<Outcome> RefusalOfDamagedFirmware(ui::Prompter& prompter,
                                                const std::string& m_strHexPath,
                                                const std::string& m_strAppDir);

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
