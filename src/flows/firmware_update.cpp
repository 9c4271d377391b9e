#include "flows/firmware_update.h"

#include <algorithm>
#include <vector>

#include "flows/flash_job.h"
#include "image/firmware_hex_loader.h"
#include "image/siren_image_layout.h"
#include "spi/m25p_protocol.h"

namespace flows {
namespace {

using spi::m25p::kSectorSize;

constexpr const char* kSectorIncompleteAdvice =
    "The siren's message table and firmware may now be incomplete: program the siren again, or "
    "write back an image file of it, before it is used.";

Outcome Refuse(const Context& context, const std::string& text, const std::string& file = {}) {
  context.prompter.ShowMessage({text, ui::kWarningCaption, ui::Icon::Stop});
  return Ended(Ending::Refused, {text, std::nullopt, file});
}

// From the open link on: read sector 0, lay the firmware over it, erase it, write it back and
// read it back.
Outcome Rewrite(const Context& context, const FirmwareRequest& request) {
  spi::FlashLink& link = context.link;
  auto progress = context.progress.Create(kProgressTitle, false);
  const spi::FlashLink::Progress attached(link, *progress);

  // Sector 0 as the siren holds it, so that only the firmware's bytes change. A Cancel or a
  // failed read here ends the command before anything is erased.
  std::vector<uint8_t> sector(kSectorSize);
  const spi::LinkResult read =
      link.ReadPages(0, kSectorSize, [&](uint32_t address, const uint8_t* bytes, uint32_t count) {
        std::copy_n(bytes, count, sector.data() + address);
        progress->PumpMessages(true);
        return !progress->IsCancelled();
      });
  if (!read) {
    const std::string message =
        "The siren's flash could not be read.\nThe firmware has NOT been updated.";
    context.prompter.ShowMessage({message, ui::kWarningCaption, ui::Icon::Stop});
    return Ended(Ending::Failed, {message, read.address});
  }
  if (progress->IsCancelled()) return Ended(Ending::Cancelled);
  const std::vector<uint8_t> asRead = sector;

  const image::FirmwareHexSource source{request.setup.m_strHexPath, request.m_strAppDir,
                                        request.setup.m_nVolume};
  size_t records = 0;
  if (image::LoadFirmwareHex(sector, int(image::kFirmwareWindowOffset), source, context.prompter,
                             context.view.statusTexts().m_strFlashId, &records) == -1) {
    return Refuse(context, "Firmware file not found.\nUpdate not possible.", source.m_strHexPath);
  }
  // Erasing and rewriting the sector for a file that is no firmware would only risk the siren.
  if (records == 0) {
    return Refuse(context,
                  "The firmware file holds no valid Intel HEX data record.\nUpdate not possible.",
                  source.m_strHexPath);
  }
  // The last moment a Cancel (given while the boxes above were up) leaves the siren untouched.
  if (progress->IsCancelled()) return Ended(Ending::Cancelled);

  // Once the sector is erased it holds the message table and the start of the voice data only
  // in this buffer: a Cancel waits until the sector is whole again and has been read back, so
  // that a finished rewrite is always checked (the read-back of 64 KiB takes a tenth of a
  // second).
  FlashJobResult written;
  {
    spi::FlashLink::CancelHold hold(link);
    FlashJob job{sector.data(), kSectorSize, 1, /*verify=*/true, /*showStages=*/false};
    // The sector as it was read: only-changes compares the rewrite with it, reading nothing.
    job.onlyChanges = request.onlyChanges;
    job.current = asRead.data();
    written = WriteFlash(link, *progress, job);
  }
  progress.reset();
  context.view.UpdateData(false);

  Outcome outcome;
  if (written.aborted) {
    // Only the cable or the chip can have stopped the rewrite, or its read-back (which has
    // named the page it could not read).
    const std::string message =
        std::string(
            "The connection to the siren failed while its first sector was being "
            "written back.\n") +
        kSectorIncompleteAdvice;
    context.prompter.ShowMessage({message, ui::kWarningCaption, ui::Icon::Stop});
    outcome = Ended(Ending::Failed,
                    {written.failure.message.empty() ? message : written.failure.message,
                     written.failure.address},
                    AfterJob(written));
  } else if (!written.verified) {
    // The read-back has named the first address that differs: a chip that no longer programs
    // every bit, or a connection that garbles what it carries.
    context.prompter.ShowMessage(
        {std::string("The siren's first sector does not hold what was written.\n") +
             kSectorIncompleteAdvice,
         ui::kWarningCaption, ui::Icon::Stop});
    outcome = Ended(Ending::Different, ProblemOf(written.failure), SirenHolds::Incomplete);
  } else {
    outcome =
        Ended(written.cancelled ? Ending::Cancelled : Ending::Completed, {}, SirenHolds::Whole);
    outcome.verified = true;
  }
  outcome.timings = written.timings;
  outcome.changes = written.changes;
  return outcome;
}

}  // namespace

Outcome UpdateFirmwareOnly(const Context& context, const FirmwareRequest& request) {
  return HoldingLink(context, [&] {
    FirmwareDisplay& display = request.display;
    // Ends the command: the banner off, the session (when one was opened) closed.
    const auto cleanUp = [&](Outcome outcome, spi::FlashLink::Session* session = nullptr) {
      display.m_bFirmwareBanner = false;
      if (session != nullptr) outcome = CloseSession(context, *session, std::move(outcome));
      context.view.statusTexts().m_strFlashStatus.clear();
      context.view.UpdateData(false);
      return outcome;
    };
    request.setup.m_bFirmware = 0;  // this command never leaves firmware mode on
    if (WarnAndAbort(context.prompter)) return cleanUp(Ended(Ending::Refused));
    ShowFirmwareBanner(display, context.view);
    if (!ChooseFirmwareFile(context.prompter, request.setup, display)) {
      return cleanUp(Ended(Ending::Refused));
    }
    if (auto refused = RefusalOfDamagedFirmware(context.prompter, request.setup.m_strHexPath,
                                                request.m_strAppDir)) {
      return cleanUp(std::move(*refused));
    }
    spi::FlashLink::Session session(context.link, spi::FlashLink::Purpose::Write);
    if (!session.open()) return cleanUp(Unreachable(context, session), &session);
    return cleanUp(Rewrite(context, request), &session);
  });
}

}  // namespace flows
