#pragma once

#include <functional>
#include <vector>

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
  // Erases, writes and (with verify) reads back an image prepared before, on a link that is
  // open with the flash identified and large enough: several sirens get one preparation.
  ui::FlowOutcome WriteImage(const std::vector<uint8_t>& image, bool verify);

  // Told of each image once it is built, before it is written (a record of what went where).
  void SetImageObserver(std::function<void(const std::vector<uint8_t>&)> observer) {
    m_observer = std::move(observer);
  }

 private:
  ui::FlowOutcome RunProgramSiren(PreparationInputs inputs, SlotLabels& labels);

  spi::FlashLink& m_link;
  ui::Prompter& m_prompter;
  ui::StatusView& m_view;
  ui::ProgressWindowFactory& m_progress;
  std::function<void(const std::vector<uint8_t>&)> m_observer;
};

// The progress window's title in every flash flow.
inline constexpr const char* kProgressTitle = "Complete...";

}  // namespace image
