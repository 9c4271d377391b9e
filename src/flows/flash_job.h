#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "flows/outcome.h"
#include "spi/flash_link.h"
#include "ui/progress_window.h"
#include "ui/prompter.h"

namespace flows {

// What a flow writes into the flash from address 0: the 64 KiB sectors it erases first, the
// bytes it then programs page by page, and whether it reads them back.
struct FlashJob {
  const uint8_t* data = nullptr;
  uint32_t bytes = 0;
  uint32_t sectors = 0;
  bool verify = false;
  // Each stage sets the progress window's range and text, and every page steps it. Without,
  // for a rewrite too short to show stages, programming leaves the window as it is: one range
  // covers the sectors erased and the pages read back, and only the read-back has a text.
  bool showStages = true;
  // Only what must change: the range is read first, and only the sectors that need it are
  // erased, only the pages that differ programmed, and only what was written read back (see
  // change_plan.h); the chip ends as the whole job leaves it.
  bool onlyChanges = false;
  // The range as the flow has just read it (from address 0, every sector), so that an
  // only-changes job need not read it again; null: the job reads it.
  const uint8_t* current = nullptr;
};

struct FlashJobResult {
  bool cancelled = false;   // the progress window reported a Cancel
  bool aborted = false;     // the link was aborted: a Cancel acted on, or a failure
  bool verified = true;     // false when the read-back found a difference or failed
  bool readBack = false;    // the read-back ran
  bool touched = false;     // an erase or a program reached the cable
  spi::LinkResult failure;  // the first step that did not do its job
  Timings timings;          // the stages' seconds
  // An only-changes job that read its whole range: what it found and did (or set out to do).
  std::optional<ChangeSummary> changes;
};

// Seconds since `from`, and `from` moved on to now: a job's stages timed one after another.
inline double Lap(std::chrono::steady_clock::time_point& from) {
  const auto now = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(now - from).count();
  from = now;
  return seconds;
}

// The one way the flows write the flash: erase, program, verify (or, for only the changes, read
// first), with the progress window attached to the link for the whole job so a Cancel (unless
// held) is acted on between pages, sectors and reads, never within one. The link must be open;
// it stays open.
FlashJobResult WriteFlash(spi::FlashLink& link, ui::ProgressWindow& progress, const FlashJob& job);

// The problem a failed step of a flash job is: what the user was shown, its address and, for a
// read-back, the difference found.
inline Problem ProblemOf(const spi::LinkResult& step) {
  return {step.message, step.address, {}, step.difference};
}

// What the siren holds after a write job that did not end Completed.
inline SirenHolds AfterJob(const FlashJobResult& result) {
  return result.touched ? SirenHolds::Incomplete : SirenHolds::Unchanged;
}

// How a flow that wrote the flash ended. A verify that found a difference has said where; one
// that could not read a page aborted, a failure. An abort that nobody asked for means the cable
// or the chip gave out: ending as quietly as a finished run would hide that, so `failure` is
// shown.
Outcome EndOfWrite(ui::Prompter& prompter, const FlashJobResult& written, const char* failure);

}  // namespace flows
