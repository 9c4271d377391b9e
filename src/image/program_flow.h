#pragma once

#include "image/siren_image_preparation.h"
#include "spi/flash_link.h"
#include "ui/flow_outcome.h"
#include "ui/progress_window.h"
#include "ui/prompter.h"
#include "ui/status_view.h"

namespace image {

// The Program press: prepare the voice messages, build the siren image, erase the sectors it
// touches, write it page by page and, with Verify on, read it back.
class ProgramFlow {
 public:
  ProgramFlow(spi::FlashLink& link, ui::Prompter& prompter, ui::StatusView& view,
              ui::ProgressWindowFactory& progress);

  // Opens and identifies the link, runs ProgramSiren, closes the link.
  ui::FlowOutcome OnProgram(PreparationInputs inputs, SlotLabels& labels);
  // The work itself, on a link that is open with the flash identified.
  ui::FlowOutcome ProgramSiren(PreparationInputs inputs, SlotLabels& labels);

 private:
  ui::FlowOutcome RunProgramSiren(PreparationInputs inputs, SlotLabels& labels);

  spi::FlashLink& m_link;
  ui::Prompter& m_prompter;
  ui::StatusView& m_view;
  ui::ProgressWindowFactory& m_progress;
};

// The progress window's title in every flash flow.
inline constexpr const char* kProgressTitle = "Complete...";

}  // namespace image
