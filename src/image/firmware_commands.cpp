#include "image/firmware_commands.h"

#include <algorithm>
#include <vector>

#include "image/firmware_hex_loader.h"
#include "image/program_flow.h"
#include "image/siren_image_layout.h"
#include "spi/flash_writer.h"
#include "spi/m25p_protocol.h"
#include "ui/file_dialogs.h"

namespace image {
namespace {

using spi::m25p::kPageSize;
using spi::m25p::kSectorSize;

// What the user must do once the rewrite of sector 0 may not have left it whole.
constexpr const char* kSectorIncompleteAdvice =
    "The siren's message table and firmware may now be incomplete: program the siren again, or "
    "write back an image file of it, before it is used.";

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

// The banner is on the screen before the HEX file dialog opens: the user picks the file with
// the warning in sight.
void FirmwareCommands::ShowBanner(FirmwareDisplay& display) {
  display.m_bFirmwareBanner = true;
  m_view.UpdateData(false);
}

bool FirmwareCommands::ChooseFirmwareFile(SirenSetup& setup, FirmwareDisplay& display) {
  const auto path = m_prompter.ChooseFile(ui::HexOpenDialog(display.m_strHexDir));
  if (path) {
    setup.m_strHexPath = *path;
    display.m_strHexDir = ui::FolderOf(*path);
    if (!path->empty()) return true;
  }
  setup.m_bFirmware = 0;
  m_prompter.ShowMessage(
      ui::CautionBox("No firmware loaded!\nTorvi firmware will NOT be updated!"));
  display.m_bFirmwareBanner = false;
  return false;
}

void FirmwareCommands::UpdateFirmwareWithWavs(SirenSetup& setup, FirmwareDisplay& display) {
  if (setup.m_bFirmware) {
    setup.m_bFirmware = 0;
    display.m_bFirmwareBanner = false;
    display.m_strFirmwareLine.clear();
  } else if (!WarnAndAbort()) {
    setup.m_bFirmware = 1;
    ShowBanner(display);
    if (ChooseFirmwareFile(setup, display)) {
      display.m_strFirmwareLine = setup.m_strHexPath;
    } else {
      display.m_strFirmwareLine.clear();
    }
  }
  m_view.UpdateData(false);
}

void FirmwareCommands::ToggleDipSwitch32Tone(SirenSetup& setup, FirmwareDisplay& display) {
  setup.m_bDipSwitch32Tone = setup.m_bDipSwitch32Tone ? 0 : 1;
  display.m_bDipBadge = setup.m_bDipSwitch32Tone != 0;
}

ui::FlowOutcome FirmwareCommands::CleanUp(FirmwareDisplay& display, ui::FlowOutcome outcome,
                                          spi::FlashLink::Session* session) {
  display.m_bFirmwareBanner = false;
  const bool closed = session == nullptr || session->Close();
  m_link.m_strFlashStatus.clear();
  m_view.UpdateData(false);
  return ui::AfterClose(outcome, closed);
}

ui::FlowOutcome FirmwareCommands::UpdateFirmwareOnly(SirenSetup& setup, FirmwareDisplay& display,
                                                     const std::string& m_strAppDir) {
  if (m_link.InUse()) return ui::FlowOutcome::Refused;
  spi::FlashLink::Use use(m_link);
  setup.m_bFirmware = 0;  // this command never leaves firmware mode on
  if (WarnAndAbort()) return CleanUp(display, ui::FlowOutcome::Refused);
  ShowBanner(display);
  if (!ChooseFirmwareFile(setup, display)) return CleanUp(display, ui::FlowOutcome::Refused);

  spi::FlashLink::Session session(m_link);
  if (!session.open()) return CleanUp(display, ui::FlowOutcome::Unreachable, &session);

  auto progress = m_progress.Create(kProgressTitle, false);
  m_link.m_pProgress = progress.get();
  auto finish = [&](ui::FlowOutcome outcome) {
    m_link.m_pProgress = nullptr;
    progress.reset();
    return CleanUp(display, outcome, &session);
  };

  // Sector 0 as the siren holds it, so that only the firmware's bytes change. A Cancel or a
  // failed read here ends the command before anything is erased.
  std::vector<uint8_t> sector(kSectorSize);
  const spi::CableStatus read =
      m_link.ReadPages(0, kSectorSize, [&](uint32_t address, const uint8_t* bytes, uint32_t count) {
        std::copy_n(bytes, count, sector.data() + address);
        progress->PumpMessages(true);
        return !progress->IsCancelled();
      });
  if (read != spi::kCableOk) {
    m_prompter.ShowMessage(
        {"The siren's flash could not be read.\nThe firmware has NOT been "
         "updated.",
         ui::kWarningCaption, ui::Icon::Stop});
    return finish(ui::FlowOutcome::Failed);
  }
  if (progress->IsCancelled()) return finish(ui::FlowOutcome::Cancelled);

  const FirmwareHexSource source{setup.m_strHexPath, m_strAppDir, setup.m_nVolume};
  size_t records = 0;
  if (LoadFirmwareHex(sector, int(kFirmwareWindowOffset), source, m_prompter, m_link.m_strFlashId,
                      &records) == -1) {
    m_prompter.ShowMessage(
        {"Firmware file not found.\nUpdate not possible.", ui::kWarningCaption, ui::Icon::Stop});
    return finish(ui::FlowOutcome::Refused);
  }
  // Erasing and rewriting the sector for a file that is no firmware would only risk the siren.
  if (records == 0) {
    m_prompter.ShowMessage(
        {"The firmware file holds no valid Intel HEX data record.\nUpdate not "
         "possible.",
         ui::kWarningCaption, ui::Icon::Stop});
    return finish(ui::FlowOutcome::Refused);
  }
  // The last moment a Cancel (given while the boxes above were up) leaves the siren untouched.
  if (progress->IsCancelled()) return finish(ui::FlowOutcome::Cancelled);

  // Once the sector is erased it holds the message table and the start of the voice data only
  // in this buffer: a Cancel waits until the sector is whole again and has been read back, so
  // that a finished rewrite is always checked (the read-back of 64 KiB takes a tenth of a
  // second).
  spi::FlashWriteResult written;
  {
    spi::FlashLink::CancelHold hold(m_link);
    written = spi::WriteFlash(m_link, *progress,
                              {sector.data(), kSectorSize, 1, /*verify=*/true,
                               /*showStages=*/false});
  }

  progress.reset();
  m_view.UpdateData(false);
  if (written.aborted) {
    // Only the cable or the chip can have stopped the rewrite, or its read-back (which has
    // named the page it could not read).
    m_prompter.ShowMessage(
        {std::string("The connection to the siren failed while its first sector was being "
                     "written back.\n") +
             kSectorIncompleteAdvice,
         ui::kWarningCaption, ui::Icon::Stop});
    return CleanUp(display, ui::FlowOutcome::Failed, &session);
  }
  if (!written.verified) {
    // The read-back has named the first address that differs: a chip that no longer programs
    // every bit, or a connection that garbles what it carries.
    m_prompter.ShowMessage(
        {std::string("The siren's first sector does not hold what was written.\n") +
             kSectorIncompleteAdvice,
         ui::kWarningCaption, ui::Icon::Stop});
    return CleanUp(display, ui::FlowOutcome::Different, &session);
  }
  return CleanUp(display,
                 written.cancelled ? ui::FlowOutcome::Cancelled : ui::FlowOutcome::Completed,
                 &session);
}

}  // namespace image
