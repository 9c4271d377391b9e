#pragma once

#include "ui/prompter.h"

namespace ui {

// How a flash flow ended, for front ends that must tell success from everything else (the
// command line's exit status). The user has already been told whatever the flow shows.
enum class FlowOutcome {
  Completed,    // the flow did its whole job
  Refused,      // stopped before the flash was changed: a refusal, a dialog cancelled
  Cancelled,    // the user pressed Cancel while the flash was being changed or read
  Failed,       // the cable or the chip failed
  Unreachable,  // no siren answered: the cable could not be opened or the chip not identified
  Different,    // the verify found a byte that differs, and said where
};

// How a flow that changed the flash ended. A verify that found a difference has said where; one
// that could not read a page aborted, a failure. An abort that nobody asked for means the cable
// or the chip gave out: ending as quietly as a finished run would hide that, so it is reported.
inline FlowOutcome FlashFlowEnding(bool cancelled, bool aborted, bool verified, Prompter& prompter,
                                   const char* failure) {
  if (cancelled) return FlowOutcome::Cancelled;
  if (!verified) return aborted ? FlowOutcome::Failed : FlowOutcome::Different;
  if (aborted) {
    prompter.ShowMessage({failure, kWarningCaption, Icon::Stop});
    return FlowOutcome::Failed;
  }
  return FlowOutcome::Completed;
}

// A link that could not be closed cleanly (a simulated siren whose file could not be saved)
// may have lost the flow's work: the flow cannot count as done.
inline FlowOutcome AfterClose(FlowOutcome outcome, bool closed) {
  return !closed && outcome == FlowOutcome::Completed ? FlowOutcome::Failed : outcome;
}

}  // namespace ui
