#include "spi/flash_writer.h"

#include "spi/m25p_protocol.h"

namespace spi {

FlashWriteResult WriteFlash(FlashLink& link, ui::ProgressWindow& progress,
                            const FlashWriteJob& job) {
  link.m_pProgress = &progress;
  const int sectors = int(job.sectors);
  if (job.showStages) {
    // A Cancel given before the flash is touched stops before the first erase.
    if (progress.IsCancelled()) link.m_bAbort = 1;
    progress.SetRange(0, sectors, 1);
    progress.SetStatusText("Erasing...");
  } else if (job.verify) {
    // The read-back takes a page per step, as VerifyFlash reads every page the bytes touch.
    const int pages = int((uint64_t(job.bytes) + m25p::kPageSize - 1) / m25p::kPageSize);
    progress.SetRange(0, sectors + pages, 1);
  }
  link.EraseSectors(0, job.sectors);

  link.SetFlashStatus("Programming");
  if (job.showStages) {
    progress.SetRange(0, sectors * int(m25p::kPageSize), 1);
    progress.SetStatusText("Programming...");
  }
  link.ProgramPages(0, job.data, job.bytes, job.showStages);

  FlashWriteResult result;
  if (job.verify && !link.m_bAbort) {
    // With stages the read-back starts the bar again; without, it goes on from the erase.
    if (job.showStages) progress.SetPos(1);
    progress.SetStatusText("Verifying...");
    result.verified = link.VerifyFlash(job.bytes, job.data) == 1;
  }
  result.cancelled = progress.IsCancelled();
  result.aborted = link.m_bAbort != 0;
  link.m_pProgress = nullptr;
  return result;
}

}  // namespace spi
