#include "image/firmware_commands.h"

#include <vector>

#include "image/firmware_hex_loader.h"
#include "image/program_flow.h"
#include "image/siren_image_layout.h"
#include "ui/file_dialogs.h"

namespace image {
namespace {

constexpr uint32_t kPageSize = 256;
constexpr uint32_t kSectorSize = 0x10000;

}  // namespace

FirmwareCommands::FirmwareCommands(spi::FlashLink& link, ui::Prompter& prompter,
                                   ui::StatusView& view, ui::ProgressWindowFactory& progress)
    : m_link(link), m_prompter(prompter), m_view(view), m_progress(progress) {}

bool FirmwareCommands::WarnAndAbort() {
  return m_prompter.ShowMessage({"Changing the firmware can \nhave undesired effects. \nOnly do "
                                 "so if you are \ncertain. The current version \nwill be "
                                 "overwritten.\nAbort?",
                                 ui::kWarningCaption, ui::Icon::Stop, ui::Buttons::YesNo}) ==
         ui::Answer::Yes;
}

bool FirmwareCommands::ChooseFirmwareFile(FirmwareState& state) {
  const auto path = m_prompter.ChooseFile(ui::HexOpenDialog(state.m_strHexDir));
  if (path) {
    state.m_strHexPath = *path;
    state.m_strHexDir = ui::FolderOf(*path);
    if (!path->empty()) return true;
  }
  state.m_bFirmware = 0;
  m_prompter.ShowMessage(
      ui::CautionBox("No firmware loaded!\nTorvi firmware will NOT be updated!"));
  state.m_bFirmwareBanner = false;
  return false;
}

void FirmwareCommands::UpdateFirmwareWithWavs(FirmwareState& state) {
  if (state.m_bFirmware) {
    state.m_bFirmware = 0;
    state.m_bFirmwareBanner = false;
    state.m_strFirmwareLine.clear();
  } else if (!WarnAndAbort()) {
    state.m_bFirmware = 1;
    state.m_bFirmwareBanner = true;
    if (ChooseFirmwareFile(state)) {
      state.m_strFirmwareLine = state.m_strHexPath;
    } else {
      state.m_strFirmwareLine.clear();
    }
  }
  m_view.UpdateData(false);
}

void FirmwareCommands::ToggleDipSwitch32Tone(FirmwareState& state) {
  state.m_bDipSwitch32Tone = state.m_bDipSwitch32Tone ? 0 : 1;
  state.m_bDipBadge = state.m_bDipSwitch32Tone != 0;
}

ui::FlowOutcome FirmwareCommands::CleanUp(FirmwareState& state, ui::FlowOutcome outcome) {
  state.m_bFirmwareBanner = false;
  m_link.CloseUsb();
  m_link.m_strFlashStatus.clear();
  m_view.UpdateData(false);
  return outcome;
}

ui::FlowOutcome FirmwareCommands::UpdateFirmwareOnly(FirmwareState& state,
                                                     const std::array<int, kSlotCount>& m_nVolume,
                                                     const std::string& m_strAppDir) {
  if (m_link.InUse()) return ui::FlowOutcome::Refused;
  spi::FlashLink::Use use(m_link);
  state.m_bFirmware = 0;  // this command never leaves firmware mode on
  if (WarnAndAbort()) return CleanUp(state, ui::FlowOutcome::Refused);
  state.m_bFirmwareBanner = true;
  if (!ChooseFirmwareFile(state)) return CleanUp(state, ui::FlowOutcome::Refused);

  m_link.m_bAbort = 0;
  m_link.SetupUsb();
  if (m_link.m_bAbort) return CleanUp(state, ui::FlowOutcome::Refused);
  m_link.IdentifyFlash();
  if (m_link.m_bAbort) return CleanUp(state, ui::FlowOutcome::Refused);

  auto progress = m_progress.Create(kProgressTitle, false);
  m_link.m_pProgress = progress.get();
  auto finish = [&](ui::FlowOutcome outcome) {
    m_link.m_pProgress = nullptr;
    progress.reset();
    return CleanUp(state, outcome);
  };

  // Sector 0 as the siren holds it, so that only the firmware's bytes change. A Cancel or a
  // failed read here ends the command before anything is erased.
  std::vector<uint8_t> sector(kSectorSize);
  for (uint32_t address = 0; address < kSectorSize; address += kPageSize) {
    if (m_link.ReadFlash(address, sector.data() + address, kPageSize) != spi::kCableOk) {
      m_prompter.ShowMessage({"The siren's flash could not be read.\nThe firmware has NOT been "
                              "updated.",
                              ui::kWarningCaption, ui::Icon::Stop});
      return finish(ui::FlowOutcome::Failed);
    }
    progress->PumpMessages(true);
    if (progress->IsCancelled()) return finish(ui::FlowOutcome::Cancelled);
  }

  const FirmwareHexSource source{state.m_strHexPath, m_strAppDir, m_nVolume};
  if (LoadFirmwareHex(sector, int(kFirmwareWindowOffset), source, m_prompter,
                      m_link.m_strFlashId) == -1) {
    m_prompter.ShowMessage({"Firmware file not found.\nUpdate not possible.", ui::kWarningCaption,
                            ui::Icon::Stop});
    return finish(ui::FlowOutcome::Refused);
  }

  m_link.EraseSectors(0, 1);
  m_link.m_strFlashStatus = "Programming";
  m_view.UpdateData(false);
  for (uint32_t address = 0; address < kSectorSize; address += kPageSize) {
    if (m_link.m_bAbort) break;
    m_link.ProgramPage(address, sector.data() + address, kPageSize);
  }

  const bool cancelled = progress->IsCancelled();
  m_link.m_pProgress = nullptr;
  progress.reset();
  m_view.UpdateData(false);
  return CleanUp(state, ui::FlashFlowEnding(cancelled, m_link.m_bAbort != 0, m_prompter,
                                            "The connection to the siren failed while updating "
                                            "the firmware.\nThe firmware has NOT been updated "
                                            "completely."));
}

}  // namespace image
