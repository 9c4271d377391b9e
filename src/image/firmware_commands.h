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

// The firmware mode, the firmware file and the DIP switch setting as the window shows them.
struct FirmwareState {
  int m_bFirmware = 0;
  std::string m_strHexPath;
  std::string m_strHexDir;        // where the HEX file dialog opens
  std::string m_strFirmwareLine;  // the firmware path while firmware mode is on
  bool m_bFirmwareBanner = false; // "FIRMWARE UPDATE ON!" shown
  int m_bDipSwitch32Tone = 0;
  bool m_bDipBadge = false;       // "32 Tone DIP!" shown
};

// The commands of Tools > Advanced: firmware mode, the immediate firmware update, and the
// DIP switch flag.
class FirmwareCommands {
 public:
  FirmwareCommands(spi::FlashLink& link, ui::Prompter& prompter, ui::StatusView& view,
                   ui::ProgressWindowFactory& progress);

  // "Update Firmware with WAVs": firmware mode on (after the warning and a file) or off.
  void UpdateFirmwareWithWavs(FirmwareState& state);
  // "Update Firmware Only": lays the firmware over sector 0 of the siren's flash at once.
  // m_nVolume and m_strAppDir are what the HEX loader takes from the window.
  ui::FlowOutcome UpdateFirmwareOnly(FirmwareState& state,
                                     const std::array<int, kSlotCount>& m_nVolume,
                                     const std::string& m_strAppDir);
  // "DIP Switch 32 Tone": toggles the flag and its badge.
  static void ToggleDipSwitch32Tone(FirmwareState& state);

  // The shared file choice; false when no file was chosen (firmware mode is then off).
  bool ChooseFirmwareFile(FirmwareState& state);
  // The warning before either firmware command changes anything; true means abort.
  bool WarnAndAbort();

 private:
  ui::FlowOutcome CleanUp(FirmwareState& state, ui::FlowOutcome outcome);

  spi::FlashLink& m_link;
  ui::Prompter& m_prompter;
  ui::StatusView& m_view;
  ui::ProgressWindowFactory& m_progress;
};

}  // namespace image
