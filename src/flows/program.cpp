#include "flows/program.h"

#include "flows/firmware_choice.h"
#include "flows/flash_job.h"
#include "spi/m25p_protocol.h"

namespace flows {
namespace {

// Turns a byte count into full sectors: 65,537 >> 16 is 1, and the one added in WriteImage covers
// the remaining byte; exactly 65,536 also gives 2.
constexpr int kSectorShift = 16;  // 64 KiB sectors
static_assert(1u << kSectorShift == spi::m25p::kSectorSize);

constexpr const char* kConnectionFailed =
    "The connection to the siren failed while programming.\nSiren has NOT been programmed "
    "completely.";

// Erases, writes and (with verify) reads back an image on a link that is open with the flash
// identified.
Outcome WriteImage(const Context& context, const std::vector<uint8_t>& image, bool verify,
                   bool onlyChanges) {
  const uint32_t length = uint32_t(image.size());
  context.link.ClearAbort();
  auto progress = context.progress.Create(kProgressTitle, false);
  progress->MakeModal("Progress", false);
  // The sectors the image touches, plus one.
  FlashJob job{image.data(), length, uint32_t(length >> kSectorShift) + 1, verify};
  job.onlyChanges = onlyChanges;
  const FlashJobResult written = WriteFlash(context.link, *progress, job);

  context.view.statusTexts().m_strFlashId.clear();
  context.view.statusTexts().m_strFlashStatus.clear();
  context.view.UpdateData(false);
  progress.reset();
  return EndOfWrite(context.prompter, written, kConnectionFailed);
}

Outcome RunProgram(const Context& context, const ProgramRequest& request) {
  image::PreparationInputs inputs = request.inputs;
  inputs.m_nFlashLastAddress = context.link.flashLastAddress();
  inputs.m_bVerbose = context.link.verbose();
  image::SlotLabels ignored;
  ProblemWatch watch(context.prompter);
  const image::PreparedImage image = image::PrepareSirenImage(
      inputs, watch, context.view, request.labels != nullptr ? *request.labels : ignored,
      context.view.statusTexts().m_strFlashId, request.sounds);
  // Nothing has touched the flash.
  if (!image) return Ended(image.failed() ? Ending::Failed : Ending::Refused, {watch.first()});
  if (request.imageBuilt) request.imageBuilt(*image);
  Outcome outcome = WriteImage(context, *image, inputs.setup.m_bVerify != 0, request.onlyChanges);
  image::DeleteTemporaryAudioFiles(inputs, context.prompter);
  return outcome;
}

}  // namespace

std::optional<Outcome> RefusalOfDamagedImageFirmware(ui::Prompter& prompter,
                                                     const image::PreparationInputs& inputs) {
  if (inputs.setup.m_bFirmware == 0) return std::nullopt;
  return RefusalOfDamagedFirmware(prompter, inputs.setup.m_strHexPath, inputs.m_strAppDir);
}

Outcome Program(const Context& context, const ProgramRequest& request) {
  return HoldingLink(context, [&] {
    if (auto refused = RefusalOfDamagedImageFirmware(context.prompter, request.inputs)) {
      return *refused;
    }
    // The caller owns this open session, so it is neither opened nor closed here.
    if (request.linkOpen) return RunProgram(context, request);
    spi::FlashLink::Session session(context.link, spi::FlashLink::Purpose::Write);
    if (!session.open()) return Unreachable(context, session);
    // RunProgram is an argument, so it finishes before CloseSession starts.
    return CloseSession(context, session, RunProgram(context, request));
  });
}

Outcome ProgramImage(const Context& context, const ImageRequest& request) {
  return HoldingLink(context, [&] {
    spi::FlashLink::Session session(context.link, spi::FlashLink::Purpose::Write);
    if (!session.open()) return Unreachable(context, session);
    // The image was built for the largest chip; this siren's may be smaller.
    if (request.image.size() > context.link.flashLastAddress()) {
      const std::string tooBig = "Chosen files too big for flash chip";
      context.prompter.ShowMessage({tooBig});
      return CloseSession(context, session, Ended(Ending::Refused, {tooBig}));
    }
    return CloseSession(context, session,
                        WriteImage(context, request.image, request.verify, request.onlyChanges));
  });
}

}  // namespace flows
