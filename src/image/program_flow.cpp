#include "image/program_flow.h"

#include <algorithm>

#include "spi/m25p_protocol.h"

namespace image {
namespace {

using spi::m25p::kPageSize;
constexpr int kSectorShift = 16;  // 64 KiB sectors
static_assert(1u << kSectorShift == spi::m25p::kSectorSize);

}  // namespace

ProgramFlow::ProgramFlow(spi::FlashLink& link, ui::Prompter& prompter, ui::StatusView& view,
                         ui::ProgressWindowFactory& progress)
    : m_link(link), m_prompter(prompter), m_view(view), m_progress(progress) {}

ui::FlowOutcome ProgramFlow::OnProgram(PreparationInputs inputs, SlotLabels& labels) {
  if (m_link.InUse()) return ui::FlowOutcome::Refused;
  spi::FlashLink::Use use(m_link);
  if (!m_link.OpenAndIdentify()) return ui::FlowOutcome::Refused;
  const ui::FlowOutcome outcome = RunProgramSiren(std::move(inputs), labels);
  return ui::AfterClose(outcome, m_link.CloseUsb());
}

ui::FlowOutcome ProgramFlow::ProgramSiren(PreparationInputs inputs, SlotLabels& labels) {
  if (m_link.InUse()) return ui::FlowOutcome::Refused;
  spi::FlashLink::Use use(m_link);
  return RunProgramSiren(std::move(inputs), labels);
}

ui::FlowOutcome ProgramFlow::RunProgramSiren(PreparationInputs inputs, SlotLabels& labels) {
  inputs.m_nFlashLastAddress = m_link.m_nFlashLastAddress;
  inputs.m_bVerbose = m_link.m_bVerbose != 0;
  const auto image = PrepareSirenImage(inputs, m_prompter, m_view, labels, m_link.m_strFlashId);
  if (!image) return ui::FlowOutcome::Refused;  // nothing has touched the flash
  const uint32_t length = uint32_t(image->size());

  m_link.m_bAbort = 0;
  auto progress = m_progress.Create(kProgressTitle, false);
  m_link.m_pProgress = progress.get();
  progress->MakeModal("Progress", false);
  // A Cancel given before the flash is touched (Ctrl-C while the command line prepared the
  // messages) stops before the first erase.
  if (progress->IsCancelled()) m_link.m_bAbort = 1;

  // The sectors the image touches, plus one.
  const int sectors = int(length >> kSectorShift) + 1;
  progress->SetRange(0, sectors, 1);
  progress->SetStatusText("Erasing...");
  m_link.EraseSectors(0, uint32_t(sectors));

  m_link.m_strFlashStatus = "Programming";
  m_view.UpdateData(false);

  progress->SetRange(0, sectors * int(kPageSize), 1);
  progress->SetStatusText("Programming...");
  for (uint32_t offset = 0; offset < length; offset += kPageSize) {
    if (m_link.m_bAbort) break;
    const uint32_t count = std::min(kPageSize, length - offset);
    m_link.ProgramPage(offset, image->data() + offset, count);
    progress->StepIt();
  }

  uint32_t verified = 1;
  const bool verify = inputs.setup.m_bVerify != 0;
  if (verify && !m_link.m_bAbort) {
    progress->SetPos(1);
    progress->SetStatusText("Verifying...");
    verified = m_link.VerifyFlash(length, image->data());
  }

  m_link.m_strFlashId.clear();
  m_link.m_strFlashStatus.clear();
  m_view.UpdateData(false);
  DeleteTemporaryAudioFiles(inputs, m_prompter);

  const bool cancelled = progress->IsCancelled();
  m_link.m_pProgress = nullptr;
  progress.reset();

  return ui::FlashFlowEnding(
      cancelled, m_link.m_bAbort != 0, verified == 1, m_prompter,
      "The connection to the siren failed while programming.\nSiren has NOT been programmed "
      "completely.");
}

}  // namespace image
