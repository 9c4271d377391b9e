// How a flow ended, as the window and the command-line tool both learn it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "spi/flash_difference.h"

namespace flows {

// How a flow ended. The user has already been told whatever the flow shows.
enum class Ending {
  Completed,    // the flow did its whole job
  Refused,      // stopped before the flash was changed: a refusal, a dialog cancelled
  Cancelled,    // the user pressed Cancel while the flash was being changed or read
  Failed,       // the cable, the chip or a file failed
  Unreachable,  // no siren answered: the cable could not be opened or the chip not identified
  Different,    // a read-back found a byte that differs, and said where
};

// What the siren's flash holds once the flow is over, as far as the flow can tell.
enum class SirenHolds {
  Unchanged,   // nothing was erased or written
  Whole,       // all the flow meant to write (and found so, when it read it back)
  Incomplete,  // erased or written in part, or read back different: write it again before use
};

// The problem that ended the flow: what the user was shown of it, and the flash address or the
// file it concerns, when one; for a read-back that found the flash different, the difference.
struct Problem {
  std::string message;
  std::optional<uint32_t> address;
  std::string file;
  std::optional<spi::FlashDifference> difference;

  bool operator==(const Problem&) const = default;
};

// Seconds spent in the whole flow and in its flash stages.
struct Timings {
  double total = 0;
  double erase = 0;
  double program = 0;
  double read = 0;  // reading back what was written, comparing, or reading the whole chip
};

// What a write that changed only what had to change found and did, sector by sector of the
// flow's range: each one already held its bytes, or was rewritten: erased first, or only its
// erased pages programmed.
struct ChangeSummary {
  uint32_t sectors = 0;    // in the flow's range
  uint32_t rewritten = 0;  // erased or programmed
  uint32_t erased = 0;     // of the rewritten, those erased first (every one after a bulk erase)
  uint32_t pages = 0;      // pages programmed
  bool bulkErase = false;  // the chip was erased whole, for less than the sectors would take

  uint32_t unchanged() const { return sectors - rewritten; }
  uint32_t withoutErase() const { return rewritten - erased; }
  bool operator==(const ChangeSummary&) const = default;
};

struct Outcome {
  Ending ending = Ending::Refused;
  SirenHolds siren = SirenHolds::Unchanged;
  bool verified = false;  // the flash was read back and found to hold what was meant
  int signature = 0;      // the chip that answered; 0 when none did
  Problem problem;        // empty when the flow did its whole job
  Timings timings;
  // For a write of only what had to change, once the range was read: what it found and did.
  std::optional<ChangeSummary> changes;
};

// An outcome with the problem that ended it.
inline Outcome Ended(Ending ending, Problem problem = {},
                     SirenHolds siren = SirenHolds::Unchanged) {
  Outcome outcome;
  outcome.ending = ending;
  outcome.siren = siren;
  outcome.problem = std::move(problem);
  return outcome;
}

// A link that could not be closed cleanly (a simulated siren whose file could not be saved)
// may have lost the flow's work: the flow cannot count as done.
inline Outcome AfterClose(Outcome outcome, bool closed, const std::string& closeProblem) {
  if (closed || outcome.ending != Ending::Completed) return outcome;
  outcome.ending = Ending::Failed;
  outcome.siren = SirenHolds::Incomplete;
  outcome.verified = false;
  outcome.problem = {closeProblem};
  return outcome;
}

}  // namespace flows
