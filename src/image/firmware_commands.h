#pragma once

#include <array>
#include <string>

#include "image/siren_setup.h"
#include "spi/flash_link.h"
#include "ui/flow_outcome.h"
#include "ui/progress_window.h"
#include "ui/prompter.h"
#include "ui/status_view.h"

namespace image {

// What the window shows of the firmware mode and the DIP switch setting, beside the flags and
// the firmware path, which belong to the set-up.
struct FirmwareDisplay {
  std::string m_strHexDir;         // where the HEX file dialog opens
  std::string m_strFirmwareLine;   // the firmware path while firmware mode is on
  bool m_bFirmwareBanner = false;  // "FIRMWARE UPDATE ON!" shown
  bool m_bDipBadge = false;        // "32 Tone DIP!" shown
};

// The commands of Tools > Advanced: firmware mode, the immediate firmware update, and the
// DIP switch flag.
class FirmwareCommands {
 public:
  FirmwareCommands(spi::FlashLink& link, ui::Prompter& prompter, ui::StatusView& view,
                   ui::ProgressWindowFactory& progress);

  // "Update Firmware with WAVs": firmware mode on (after the warning and a file) or off.
  void UpdateFirmwareWithWavs(SirenSetup& setup, FirmwareDisplay& display);
  // "Update Firmware Only": lays the firmware over sector 0 of the siren's flash at once.
  // The HEX loader takes the Siren Vol choices from the set-up and its marker from m_strAppDir.
  ui::FlowOutcome UpdateFirmwareOnly(SirenSetup& setup, FirmwareDisplay& display,
                                     const std::string& m_strAppDir);
  // "DIP Switch 32 Tone": toggles the flag and its badge.
  static void ToggleDipSwitch32Tone(SirenSetup& setup, FirmwareDisplay& display);

  // The shared file choice; false when no file was chosen (firmware mode is then off).
  bool ChooseFirmwareFile(SirenSetup& setup, FirmwareDisplay& display);
  // The warning before either firmware command changes anything; true means abort.
  bool WarnAndAbort();

 private:
  // Turns the firmware banner on and shows it at once.
  void ShowBanner(FirmwareDisplay& display);
  // Ends the command: the banner off, the session (when one was opened) closed.
  ui::FlowOutcome CleanUp(FirmwareDisplay& display, ui::FlowOutcome outcome,
                          spi::FlashLink::Session* session = nullptr);

  spi::FlashLink& m_link;
  ui::Prompter& m_prompter;
  ui::StatusView& m_view;
  ui::ProgressWindowFactory& m_progress;
};

}  // namespace image
