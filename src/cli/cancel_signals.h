#pragma once

namespace cli {

// Ctrl-C (SIGINT), SIGTERM and SIGHUP (the terminal gone) are the command line's Cancel button
// while a command that talks to the siren runs: the handler only records the signal, the progress
// window hands it to the flow at its next pump, and the flow ends through its clean-up as after any
// Cancel. A SIGINT that was ignored when the tool started (a background job of a shell) stays
// ignored.
class CancelSignals {
 public:
  CancelSignals();
  ~CancelSignals();
  CancelSignals(const CancelSignals&) = delete;
  CancelSignals& operator=(const CancelSignals&) = delete;

  // The first signal received while the latest guard was installed (it stays readable after
  // the guard is gone); 0 for none.
  static int Received();
};

// The exit status of a command cancelled by a signal, as a shell reports it: 128 + signal.
inline constexpr int kCancelledStatusBase = 128;

// Ends the process by the signal that cancelled the command, once everything is cleaned up, so
// that the shell that started it sees an interruption and stops as well (a loop over sirens
// does not go on to the next one).
[[noreturn]] void EndBySignal(int signal);

}  // namespace cli
