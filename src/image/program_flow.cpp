/*
 * Takes a siren from the user's choices to a written flash chip. Both public entry points that
 * prepare an image first refuse a link that is in use, then meet in RunProgramSiren, which
 * prepares the image, shows it to the observer, writes it through WriteImage and removes the
 * temporary audio files. WriteImage can also be called alone with a finished image.
 */
#include "image/program_flow.h"

#include "spi/flash_writer.h"
#include "spi/m25p_protocol.h"

namespace image {
namespace {

// WriteImage shifts the length by this and adds one for the partly filled sector: 70,000 bytes
// give 1 + 1 = 2. The assertion keeps the shift and the writer's sector size equal.
constexpr int kSectorShift = 16;  // 64 KiB sectors
static_assert(1u << kSectorShift == spi::m25p::kSectorSize);

}  // namespace

ProgramFlow::ProgramFlow(spi::FlashLink& link, ui::Prompter& prompter, ui::StatusView& view,
                         ui::ProgressWindowFactory& progress)
    : m_link(link), m_prompter(prompter), m_view(view), m_progress(progress) {}

ui::FlowOutcome ProgramFlow::OnProgram(PreparationInputs inputs, SlotLabels& labels) {
  if (m_link.InUse()) return ui::FlowOutcome::Refused;
  // Declared before the session so that it is destroyed after it, on the early return as well.
  spi::FlashLink::Use use(m_link);
  spi::FlashLink::Session session(m_link);
  if (!session.open()) return ui::FlowOutcome::Unreachable;
  // OnProgram already holds a Use, so it calls this method and not ProgramSiren, which makes its
  // own InUse check.
  const ui::FlowOutcome outcome = RunProgramSiren(std::move(inputs), labels);
  return ui::AfterClose(outcome, session.Close());
}

ui::FlowOutcome ProgramFlow::ProgramSiren(PreparationInputs inputs, SlotLabels& labels) {
  if (m_link.InUse()) return ui::FlowOutcome::Refused;
  spi::FlashLink::Use use(m_link);
  return RunProgramSiren(std::move(inputs), labels);
}

ui::FlowOutcome ProgramFlow::RunProgramSiren(PreparationInputs inputs, SlotLabels& labels) {
  // The link's values replace whatever the caller filled in, so the size check is made against the
  // chip on this link.
  inputs.m_nFlashLastAddress = m_link.m_nFlashLastAddress;
  inputs.m_bVerbose = m_link.m_bVerbose != 0;
  const PreparedImage image =
      PrepareSirenImage(inputs, m_prompter, m_view, labels, m_link.m_strFlashId);
  if (!image) return image.ending();  // nothing has touched the flash
  if (m_observer) m_observer(*image);
  const ui::FlowOutcome outcome = WriteImage(*image, inputs.setup.m_bVerify != 0);
  DeleteTemporaryAudioFiles(inputs, m_prompter);
  return outcome;
}

ui::FlowOutcome ProgramFlow::WriteImage(const std::vector<uint8_t>& image, bool verify) {
  const uint32_t length = uint32_t(image.size());
  // Clears an abort request left from an earlier run before the writer starts.
  m_link.m_bAbort = 0;
  auto progress = m_progress.Create(kProgressTitle, false);
  progress->MakeModal("Progress", false);
  // The sectors the image touches, plus one.
  const spi::FlashWriteResult written = spi::WriteFlash(
      m_link, *progress, {image.data(), length, uint32_t(length >> kSectorShift) + 1, verify});

  m_link.m_strFlashId.clear();
  m_link.m_strFlashStatus.clear();
  m_view.UpdateData(false);
  // The window goes before FlashFlowEnding, which is handed the prompter, so no progress window is
  // open behind a closing message.
  progress.reset();

  return ui::FlashFlowEnding(
      written.cancelled, written.aborted, written.verified, m_prompter,
      "The connection to the siren failed while programming.\nSiren has NOT been programmed "
      "completely.");
}

}  // namespace image
