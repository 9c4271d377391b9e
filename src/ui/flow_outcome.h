#pragma once

namespace ui {

// How a flash flow ended, for front ends that must tell success from everything else (the
// command line's exit status). The user has already been told whatever the flow shows.
enum class FlowOutcome {
  Completed,  // the flow did its whole job
  Refused,    // stopped before the flash was changed: a refusal, a dialog cancelled, no cable
  Cancelled,  // the user pressed Cancel while the flash was being changed or read
  Failed,     // the cable or the chip failed, or the verify found a difference
};

}  // namespace ui
