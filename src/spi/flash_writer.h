#pragma once

#include <cstdint>

#include "spi/flash_link.h"
#include "ui/progress_window.h"

namespace spi {

// What a flow writes into the flash from address 0: the 64 KiB sectors it erases first, the
// bytes it then programs page by page, and whether it reads them back.
struct FlashWriteJob {
  const uint8_t* data = nullptr;
  uint32_t bytes = 0;
  uint32_t sectors = 0;
  bool verify = false;
  // Each stage sets the progress window's range and text, and every page steps it. Without,
  // for a rewrite too short to show stages, programming leaves the window as it is: one range
  // covers the sectors erased and the pages read back, and only the read-back has a text.
  bool showStages = true;
};

struct FlashWriteResult {
  bool cancelled = false;  // the progress window reported a Cancel
  bool aborted = false;    // the link's abort flag: a Cancel acted on, or a failure
  bool verified = true;    // false when the read-back found a difference or failed
};

// The one way the flows write the flash: erase, program, verify, with the progress window
// attached to the link for the whole job so a Cancel (unless held) is acted on between pages,
// sectors and reads, never within one. The link must be open; it stays open.
FlashWriteResult WriteFlash(FlashLink& link, ui::ProgressWindow& progress,
                            const FlashWriteJob& job);

}  // namespace spi
