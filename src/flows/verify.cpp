/*
 * Takes the link, opens a session and compares the chip with the file, turning the result into one
 * Outcome. The size is checked twice: against the largest chip before the siren is contacted, then
 * against the chip found. Once the session is open, every path ends in CloseSession.
 */
#include "flows/verify.h"

#include "flows/flash_job.h"
#include "spi/flash_chips.h"
#include "spi/m25p_protocol.h"

namespace flows {
namespace {

constexpr const char* kTooLarge =
    "Image file is larger than the flash chip.\nNothing has been compared.";

Outcome Refuse(const Context& context, const std::string& message) {
  context.prompter.ShowMessage({message});
  return Ended(Ending::Refused, {message});
}

Outcome RunVerify(const Context& context, const ImageFile& file) {
  if (file.length == 0) return Refuse(context, "Image file is empty.\nNothing has been compared.");
  // contents holds no more than the largest chip's size, so a longer file must stop here or the
  // comparison would run past the vector.
  if (file.length > spi::kLargestFlashBytes) return Refuse(context, kTooLarge);
  spi::FlashLink& link = context.link;
  spi::FlashLink::Session session(link);
  if (!session.open()) return Unreachable(context, session);
  // The last address is inclusive: 0x1FFFFF means 0x200000 bytes. Widening before the + 1 keeps
  // 0xFFFFFFFF from wrapping to 0.
  if (file.length > uint64_t(link.flashLastAddress()) + 1) {
    return CloseSession(context, session, Refuse(context, kTooLarge));
  }
  const uint32_t length = uint32_t(file.length);
  auto progress = context.progress.Create(kProgressTitle, false);
  Outcome outcome;
  {
    const spi::FlashLink::Progress attached(link, *progress);
    progress->MakeModal("Progress", false);
    progress->SetRange(0, int((length + spi::m25p::kPageSize - 1) / spi::m25p::kPageSize), 1);
    progress->SetStatusText("Verifying...");
    // aborted() below separates a failed link from a real difference, so an abort left from an
    // earlier run must not survive.
    link.ClearAbort();
    const auto started = std::chrono::steady_clock::now();
    const spi::LinkResult same = link.VerifyFlash(length, file.contents.data());
    const bool cancelled = progress->IsCancelled();
    const Problem problem = ProblemOf(same);
    if (cancelled) {
      outcome = Ended(Ending::Cancelled);
    } else if (!same) {
      outcome = Ended(link.aborted() ? Ending::Failed : Ending::Different, problem);
    } else {
      outcome = Ended(Ending::Completed);
      outcome.verified = true;
    }
    outcome.timings.read =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }
  progress.reset();
  return CloseSession(context, session, outcome);
}

}  // namespace

Outcome Verify(const Context& context, const VerifyRequest& request) {
  return HoldingLink(context, [&] { return RunVerify(context, request.file); });
}

}  // namespace flows
