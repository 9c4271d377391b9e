// The sentences a front end shows for how a flow ended.
#include "flows/ending_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using flows::Ending;
using flows::Flow;
using flows::SirenHolds;

// These three lists are kept by hand and drive the sweep below: a value added to one of the enums
// is not swept until it is added here too.
constexpr Flow kFlows[] = {Flow::Program, Flow::ProgramWithFirmware, Flow::SirenReader,
                           Flow::SirenWriter, Flow::FirmwareOnly};
constexpr Ending kEndings[] = {Ending::Completed, Ending::Refused,     Ending::Cancelled,
                               Ending::Failed,    Ending::Unreachable, Ending::Different};
constexpr SirenHolds kHolds[] = {SirenHolds::Unchanged, SirenHolds::Whole, SirenHolds::Incomplete};

// Sets verified after Ended has built the outcome, so the caller's value stands whatever the
// ending and the siren's state are.
flows::Outcome OutcomeOf(Ending ending, SirenHolds siren, bool verified) {
  flows::Outcome outcome = flows::Ended(ending, {}, siren);
  outcome.verified = verified;
  return outcome;
}

// Whatever a flow reports, the status line has a sentence for it; only the Reader's completion
// names a file.
TEST(EndingWords, EveryWayToEndHasASentence) {
  // The sweep makes 5 x 6 x 3 x 2 = 180 outcomes and skips none as implausible: even Refused with
  // an Incomplete siren and verified set must have words.
  for (const Flow flow : kFlows) {
    for (const Ending ending : kEndings) {
      for (const SirenHolds siren : kHolds) {
        for (const bool verified : {false, true}) {
          const std::string sentence =
              flows::EndingSentence(flow, OutcomeOf(ending, siren, verified));
          // One decimal digit each for flow, ending and siren, so values 2, 1 and 0 trace as 210.
          // verified is not in the number: both of its runs show the same one.
          SCOPED_TRACE(int(flow) * 100 + int(ending) * 10 + int(siren));
          EXPECT_FALSE(sentence.empty());
          // Comparing the two truths checks both directions: the Reader's completion must keep its
          // place for the name, and no other sentence may have one.
          EXPECT_EQ(sentence.find("%1") != std::string::npos,
                    flow == Flow::SirenReader && ending == Ending::Completed);
        }
      }
    }
  }
}

TEST(EndingWords, SentencesForTheWaysFlowsEnd) {
  struct Case {
    Flow flow;
    Ending ending;
    SirenHolds siren;
    bool verified;
    const char* words;
  };
  // Neighbouring rows often differ in one field to show what it decides: verified alone separates
  // the first two, and the siren's state alone the two cancelled Program rows.
  const Case cases[] = {
      {Flow::Program, Ending::Completed, SirenHolds::Whole, true, "Programmed and verified"},
      {Flow::Program, Ending::Completed, SirenHolds::Whole, false, "Programmed (not verified)"},
      {Flow::SirenReader, Ending::Completed, SirenHolds::Unchanged, false, "Read into copy.hmg"},
      {Flow::SirenWriter, Ending::Completed, SirenHolds::Whole, true, "Written and verified"},
      {Flow::FirmwareOnly, Ending::Completed, SirenHolds::Whole, true,
       "Firmware updated and read back"},
      {Flow::Program, Ending::Cancelled, SirenHolds::Incomplete, false,
       "Cancelled: the siren's messages are erased; program it again before use"},
      {Flow::Program, Ending::Cancelled, SirenHolds::Unchanged, false,
       "Cancelled; the siren is unchanged"},
      {Flow::SirenWriter, Ending::Cancelled, SirenHolds::Whole, false,
       "Cancelled during the verify: the siren holds the whole image, not verified"},
      {Flow::FirmwareOnly, Ending::Cancelled, SirenHolds::Whole, true,
       "Firmware updated and read back; the Cancel came too late"},
      {Flow::SirenWriter, Ending::Failed, SirenHolds::Incomplete, false,
       "Failed: see the message above; the siren may be incomplete"},
      {Flow::Program, Ending::Failed, SirenHolds::Unchanged, false,
       "Failed: see the message above; the siren is unchanged"},
      {Flow::FirmwareOnly, Ending::Refused, SirenHolds::Unchanged, false,
       "Refused; the siren is unchanged"},
      {Flow::SirenWriter, Ending::Unreachable, SirenHolds::Unchanged, false, "No siren answered"},
  };
  // Every row is given the file name, so a sentence that should not mention it would fail here if
  // it did.
  for (const Case& c : cases) {
    EXPECT_EQ(flows::EndingWords(c.flow, OutcomeOf(c.ending, c.siren, c.verified), "copy.hmg"),
              c.words);
  }
}

}  // namespace

namespace {

// Places are filled once, in one pass: a file name with a percent sign stays as it is.
TEST(EndingWords, PlacesAreFilledOnceEach) {
  struct Case {
    const char* pattern;
    std::vector<std::string> fills;
    const char* filled;
  };
  // The number picks the fill, counted from 1, whatever the order in the pattern: %2 takes "b"
  // though it comes first. Digits are read together: taking %10 as %1 and a 0 would give "x0".
  const Case cases[] = {
      {"%1 of %2 sectors", {"12", "33"}, "12 of 33 sectors"},
      {"Read into %1", {"100%2.hmg"}, "Read into 100%2.hmg"},
      {"%2 before %1", {"a", "b"}, "b before a"},
      {"%10 is no place of one fill", {"x"}, "%10 is no place of one fill"},
      {"a lone % stays", {"x"}, "a lone % stays"},
  };
  for (const Case& c : cases) EXPECT_EQ(flows::Filled(c.pattern, c.fills), c.filled) << c.pattern;
}

}  // namespace
