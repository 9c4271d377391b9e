#include "flows/flash_job.h"

#include "flows/write_changes.h"
#include "spi/m25p_protocol.h"

namespace flows {

FlashJobResult WriteFlash(spi::FlashLink& link, ui::ProgressWindow& progress, const FlashJob& job) {
  if (job.onlyChanges) return WriteChanges(link, progress, job);
  const spi::FlashLink::Progress attached(link, progress);
  const uint64_t writesBefore = link.writeCommandsSent();
  auto lap = std::chrono::steady_clock::now();
  FlashJobResult result;
  const auto note = [&result](const spi::LinkResult& step) {
    if (!step && result.failure.error == spi::LinkError::None) result.failure = step;
  };
  const int sectors = int(job.sectors);
  if (job.showStages) {
    // A Cancel given before the flash is touched stops before the first erase.
    if (progress.IsCancelled()) link.Abort();
    progress.SetRange(0, sectors, 1);
    progress.SetStatusText("Erasing...");
  } else if (job.verify) {
    // The read-back takes a page per step, as VerifyFlash reads every page the bytes touch.
    const int pages = int((uint64_t(job.bytes) + spi::m25p::kPageSize - 1) / spi::m25p::kPageSize);
    progress.SetRange(0, sectors + pages, 1);
  }
  note(link.EraseSectors(0, job.sectors));
  result.timings.erase = Lap(lap);

  link.SetFlashStatus("Programming");
  if (job.showStages) {
    progress.SetRange(0, sectors * int(spi::m25p::kPageSize), 1);
    progress.SetStatusText("Programming...");
  }
  note(link.ProgramPages(0, job.data, job.bytes, job.showStages));
  result.timings.program = Lap(lap);

  if (job.verify && !link.aborted()) {
    // With stages the read-back starts the bar again; without, it goes on from the erase.
    if (job.showStages) progress.SetPos(1);
    progress.SetStatusText("Verifying...");
    const spi::LinkResult verified = link.VerifyFlash(job.bytes, job.data);
    result.verified = bool(verified);
    result.readBack = true;
    note(verified);
    result.timings.read = Lap(lap);
  }
  result.cancelled = progress.IsCancelled();
  result.aborted = link.aborted();
  result.touched = link.writeCommandsSent() != writesBefore;
  return result;
}

Outcome EndOfWrite(ui::Prompter& prompter, const FlashJobResult& written, const char* failure) {
  const Problem stepProblem = ProblemOf(written.failure);
  Outcome outcome;
  if (written.failure.error == spi::LinkError::WriteProtected) {
    // Refused before the first erase; the link has told the user.
    outcome = Ended(Ending::Refused, stepProblem);
  } else if (written.failure.error == spi::LinkError::Unread && !written.readBack) {
    // The range could not be read before anything was written.
    prompter.ShowMessage({stepProblem.message, ui::kWarningCaption, ui::Icon::Stop});
    outcome = Ended(Ending::Failed, stepProblem);
  } else if (written.cancelled) {
    // A Cancel acted on during the read-back comes after every page was programmed.
    outcome =
        Ended(Ending::Cancelled, {}, written.readBack ? SirenHolds::Whole : AfterJob(written));
  } else if (!written.verified) {
    outcome = Ended(written.aborted ? Ending::Failed : Ending::Different, stepProblem,
                    SirenHolds::Incomplete);
  } else if (written.aborted) {
    prompter.ShowMessage({failure, ui::kWarningCaption, ui::Icon::Stop});
    outcome =
        Ended(Ending::Failed,
              {stepProblem.message.empty() ? failure : stepProblem.message, stepProblem.address},
              AfterJob(written));
  } else {
    outcome = Ended(Ending::Completed, {}, SirenHolds::Whole);
    outcome.verified = written.readBack;
  }
  outcome.timings = written.timings;
  outcome.changes = written.changes;
  return outcome;
}

}  // namespace flows
