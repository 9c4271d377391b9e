// How a flow ended, in one short sentence for a status line, and the advice for a siren that a
// flow left without a whole image. The window shows these; the command-line tool may too.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "flows/outcome.h"

namespace flows {

// The flows whose endings a front end tells. Program with firmware mode on is the firmware
// update with WAVs.
enum class Flow { Program, ProgramWithFirmware, SirenReader, SirenWriter, FirmwareOnly };

// The sentence for how `outcome` ended `flow`. The Reader's completion names its file as "%1".
const char* EndingSentence(Flow flow, const Outcome& outcome);

// What a write of only the changes did, for a flow that completed: a phrase after the ending's
// sentence ("Programmed and verified: 12 of 33 sectors rewritten, 21 already held the image"),
// or a sentence in its place when nothing had to be written. Its %1, %2, ... stand for the
// numbers, in order, one number for each.
struct ChangeWords {
  bool replacesEnding = false;
  const char* pattern = "";
  std::vector<uint32_t> numbers;
};
std::optional<ChangeWords> ChangeWordsOf(Flow flow, const Outcome& outcome);

// The pattern with each %N replaced by the N-th fill.
std::string Filled(const std::string& pattern, const std::vector<std::string>& fills);
// The change words with their numbers.
std::string Filled(const ChangeWords& words);

// The whole of it: the sentence with "%1" replaced by `file`, and what only the changes did.
std::string EndingWords(Flow flow, const Outcome& outcome, const std::string& file = {});

// What to do with a siren left incomplete, in the words a flow's own box may already have used.
inline constexpr const char* kRewriteAdvice =
    "program the siren again, or write back an image file of it, before it is used.";

// The box for a siren that a Cancel or a failure left without a whole image.
inline constexpr const char* kIncompleteSirenBox =
    "The siren's messages are erased or only partly written.\nProgram the siren again, or write "
    "back an image file of it, before it is used.";

// Whether the flow ended early and left the siren without a whole image.
inline bool LeftIncomplete(const Outcome& outcome) {
  return outcome.ending != Ending::Completed && outcome.siren == SirenHolds::Incomplete;
}

}  // namespace flows
