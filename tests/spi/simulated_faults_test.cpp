/*
 * Runs spi::ParseSimulatedFaults over two tables of texts. The first holds texts that must parse
 * into an exact list of faults, in the order written; the second holds texts that must be refused
 * with the offending word quoted in the error. The small helpers build the expected faults so that
 * a table row stays readable.
 */
#include "spi/simulated_faults.h"

#include <gtest/gtest.h>

namespace {

using spi::CableCall;
using spi::SimulatedFault;
using Kind = SimulatedFault::Kind;

SimulatedFault Command(uint8_t opcode, uint32_t from) {
  return {Kind::Command, opcode, CableCall::CountDevices, from};
}
SimulatedFault Operation(CableCall call, uint32_t from) { return {Kind::Call, 0, call, from}; }
// CountDevices and opcode 0 are fillers for kinds that concern neither. The default from of 1 is
// what "save" must yield, as that word takes no count.
SimulatedFault Of(Kind kind, uint32_t from = 1) { return {kind, 0, CableCall::CountDevices, from}; }

TEST(SimulatedFaults, ParsesEveryWord) {
  struct Case {
    const char* text;
    std::vector<SimulatedFault> faults;
  } cases[] = {
      {"", {}},
      {"  ", {}},
      {"03@1", {Command(0x03, 1)}},
      {"05@12,02@3", {Command(0x05, 12), Command(0x02, 3)}},
      {"D8@2, c7@1 , 06@7,ab@1",
       {Command(0xD8, 2), Command(0xC7, 1), Command(0x06, 7), Command(0xAB, 1)}},
      {"stuck@4", {Of(Kind::Stuck, 4)}},
      {"worn@2", {Of(Kind::Worn, 2)}},
      {"gone@100", {Of(Kind::Gone, 100)}},
      {"save", {Of(Kind::Save)}},
      {"SAVE,Gone@2", {Of(Kind::Save), Of(Kind::Gone, 2)}},
      {"open@1,close@2,count@3",
       {Operation(CableCall::OpenDevice, 1), Operation(CableCall::CloseDevice, 2),
        Operation(CableCall::CountDevices, 3)}},
      {"describe@1,spi@1,clock@1,pins@2,gpio@1,out@5,in@6",
       {Operation(CableCall::DescribeDevice, 1), Operation(CableCall::StartSpi, 1),
        Operation(CableCall::QueryClockFrequency, 1), Operation(CableCall::SetPinLevels, 2),
        Operation(CableCall::ReadUpperPins, 1), Operation(CableCall::TransferOut, 5),
        Operation(CableCall::TransferIn, 6)}},
      {"05@4294967295", {Command(0x05, 4294967295u)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    const auto faults = spi::ParseSimulatedFaults(c.text, error);
    // Has to be an ASSERT, because the next line dereferences the result; a failure ends the test
    // and the later cases do not run.
    ASSERT_TRUE(faults) << error;
    EXPECT_EQ(*faults, c.faults);
  }
}

TEST(SimulatedFaults, AnUnknownWordIsNamed) {
  struct Case {
    const char* text;
    const char* word;
  } cases[] = {
      {"zz@1", "zz@1"},
      {"05", "05"},
      {"05@0", "05@0"},
      {"05@-1", "05@-1"},
      {"05@x", "05@x"},
      {"05@1x", "05@1x"},
      {"05@4294967296", "05@4294967296"},
      {"gone", "gone"},
      {"save@1", "save@1"},
      {"ff@1", "ff@1"},
      {"5@1", "5@1"},
      {"005@1", "005@1"},
      {"03@1,,gone@2", ""},
      {"03@1,", ""},
      {"stuck@1,bogus", "bogus"},
      {"03 @1", "03 @1"},
  };
  // The refused counts sit just outside the accepted range: 0 is too small, and 4294967296 is one
  // more than the 4294967295 accepted above. Blanks around a word are accepted there, but a blank
  // inside one, as in "03 @1", is not.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_FALSE(spi::ParseSimulatedFaults(c.text, error));
    // rfind with position 0 can match only at the start, so this is a prefix test: the wording
    // after the closing quote is left free. An empty word, as after the last comma of "03@1,",
    // must be quoted as ''.
    EXPECT_EQ(error.rfind(std::string("HALVON_SIM_FAULTS: unknown fault '") + c.word + "'", 0), 0u)
        << error;
  }
}

}  // namespace
