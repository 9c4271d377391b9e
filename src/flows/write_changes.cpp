#include "flows/write_changes.h"

#include <algorithm>

#include "base/text_format.h"
#include "flows/change_plan.h"
#include "spi/flash_chips.h"
#include "spi/m25p_protocol.h"

namespace flows {
namespace {

using spi::m25p::kPageSize;
using spi::m25p::kSectorSize;

// A page programmed and read back on the FT2232C's 6 MHz wire: its command, address and bytes
// twice, besides the program cycle.
constexpr double kPageWireSeconds = 2.0 * (4 + kPageSize) * 8 / 6e6;

EraseCosts CostsOf(const spi::FlashLink& link) {
  const spi::FlashChip* chip = spi::ChipOfSignature(link.signature());
  return {spi::FlashLink::kSectorEraseCycle.typicalSeconds,
          chip != nullptr ? chip->bulkEraseSeconds : 0.0,
          spi::FlashLink::kPageProgramCycle.typicalSeconds + kPageWireSeconds};
}

uint32_t PagesIn(const std::vector<spi::FlashLink::ByteRange>& ranges) {
  uint32_t pages = 0;
  for (const auto& range : ranges) pages += (range.end - range.start) / kPageSize;
  return pages;
}

// Reads the range into the plan, a batch of pages at a time, until every sector is judged or a
// Cancel or a failed read stops it (the link is then aborted).
spi::LinkResult ReadRange(spi::FlashLink& link, ui::ProgressWindow& progress, ChangePlan& plan,
                          bool showStages) {
  if (showStages) {
    progress.SetRange(0, int(plan.pages()), 1);
    progress.SetStatusText("Reading...");
  }
  link.SetFlashStatus("Reading");
  std::vector<uint8_t> bytes(spi::FlashLink::kPagesPerReadBatch * kPageSize);
  std::vector<spi::FlashLink::PageRead> reads;
  while (!plan.judged()) {
    const std::vector<uint32_t> next = plan.NextReads(spi::FlashLink::kPagesPerReadBatch);
    reads.clear();
    for (const uint32_t address : next) reads.push_back({address, kPageSize});
    if (const spi::LinkResult read = link.ReadBatch(reads, bytes.data()); !read) {
      // What was not read cannot be judged the same: nothing is written.
      link.Abort();
      const uint32_t address = read.address.value_or(0);
      spi::LinkResult unread = spi::LinkResult::Failure(
          spi::LinkError::Unread,
          base::Format("Could not read the flash at address 0x%x.\nNothing has been erased or "
                       "written.",
                       unsigned(address)),
          address);
      unread.cableStatus = read.cableStatus;
      return unread;
    }
    for (size_t i = 0; i < next.size(); ++i) plan.Take(next[i], bytes.data() + i * kPageSize);
    if (showStages) progress.SetPos(int(plan.settledPages()));
    if (spi::LinkResult going = link.PumpProgress(); !going) return going;
  }
  link.SetFlashStatus("");
  return {};
}

}  // namespace

FlashJobResult WriteChanges(spi::FlashLink& link, ui::ProgressWindow& progress,
                            const FlashJob& job) {
  const spi::FlashLink::Progress attached(link, progress);
  const uint64_t writesBefore = link.writeCommandsSent();
  auto lap = std::chrono::steady_clock::now();
  FlashJobResult result;
  const uint32_t chipBytes = link.flashLastAddress() + 1;
  const uint32_t rangeEnd =
      uint32_t(std::min<uint64_t>(uint64_t(job.sectors) * kSectorSize, chipBytes));
  ChangePlan plan(job.data, job.bytes, rangeEnd);
  const auto finish = [&] {
    result.cancelled = progress.IsCancelled();
    result.aborted = link.aborted();
    result.touched = link.writeCommandsSent() != writesBefore;
    return result;
  };

  // A Cancel given before the flash is read stops the job before it begins (a flow that shows
  // no stages holds it: it has looked at it itself).
  if (job.showStages && progress.IsCancelled()) link.Abort();
  if (link.aborted()) return finish();
  if (job.current != nullptr) {
    plan.TakeAll(job.current);
  } else if (spi::LinkResult read = ReadRange(link, progress, plan, job.showStages); !read) {
    result.failure = read;
    result.timings.read = Lap(lap);
    return finish();
  }
  result.timings.read = Lap(lap);

  plan.ChooseErase(chipBytes, CostsOf(link));
  result.changes = plan.Summary();
  const std::vector<uint32_t> erases = plan.SectorsToErase();
  const std::vector<uint32_t> pages = plan.PagesToProgram();
  const std::vector<spi::FlashLink::ByteRange> verifies = plan.RangesToVerify();
  const int eraseSteps = plan.bulkErase() ? 1 : int(erases.size());
  if (result.changes->rewritten == 0) {
    // Every byte of the range was just read and found as meant.
    result.readBack = true;
    return finish();
  }
  const auto note = [&result](const spi::LinkResult& step) {
    if (!step && result.failure.error == spi::LinkError::None) result.failure = step;
  };
  // A data line that floats reads 0xFF, as erased pages do: before pages are programmed on
  // bytes only read as erased, a status read shows the line alive (a floating one is refused).
  if (result.changes->withoutErase() > 0) note(link.WaitWhileBusy(spi::FlashLink::kUnknownCycle));
  if (!job.showStages && job.verify) progress.SetRange(0, eraseSteps + int(PagesIn(verifies)), 1);

  if (eraseSteps > 0 && !link.aborted()) {
    if (job.showStages) {
      progress.SetRange(0, eraseSteps, 1);
      progress.SetStatusText("Erasing...");
    }
    if (plan.bulkErase()) {
      // The bar moves as the erase starts, as it does for every sector.
      progress.StepIt();
      note(link.EraseChip());
    } else {
      note(link.EraseSectors(erases));
    }
  }
  result.timings.erase = Lap(lap);

  // A stage after a Cancel or a failure has nothing to do.
  if (!pages.empty() && !link.aborted()) {
    link.SetFlashStatus("Programming");
    if (job.showStages) {
      progress.SetRange(0, int(pages.size()), 1);
      progress.SetStatusText("Programming...");
    }
    note(link.ProgramPages(0, plan.intended().data(), rangeEnd, pages, job.showStages));
  }
  result.timings.program = Lap(lap);

  if (job.verify && !link.aborted()) {
    if (job.showStages) progress.SetRange(0, int(PagesIn(verifies)), 1);
    progress.SetStatusText("Verifying...");
    const spi::LinkResult verified = link.VerifyRanges(verifies, plan.intended().data());
    result.verified = bool(verified);
    result.readBack = true;
    note(verified);
    result.timings.read += Lap(lap);
  }
  return finish();
}

}  // namespace flows
