// Faults of one simulated siren among several written at once: --cable sim:PATH?faults=WORDS
// strikes that siren alone, HALVON_SIM_FAULTS every siren of the run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "support/flow_jobs.h"
#include "support/temp_dir.h"
#include "support/wav_builder.h"
#include "tool_runner.h"

namespace {

using testing_support::Bytes;
using testing_support::RunTool;

// Writes one image to two simulated sirens in a single run and checks which chip files hold it
// afterwards: with a fault on the first cable, a fault in the environment, and none. Each case has
// its own folder, so no chip file carries over to the next. The exit status, the chip contents and
// the error text are all judged by the same two flags, firstHolds and secondHolds.
TEST(GangFaults, ACablesOwnFaultsStrikeOnlyItsSiren) {
  struct Case {
    const char* name;
    const char* environment;  // HALVON_SIM_FAULTS
    const char* firstCable;   // after sim:PATH
    bool firstHolds, secondHolds;
  } cases[] = {
      {"the first siren's page programs fail", "", "?faults=02@1", false, true},
      {"every siren's page programs fail", "02@1", "", false, false},
      {"no fault", "", "", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    Bytes image(70000);
    // i * 11 alone would repeat every 256 bytes; i / 301 shifts the pattern as it goes, so data
    // written at the wrong place shows up in the comparison.
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 11 + i / 301);
    image = testing_support::WithErasedTable(image);
    testing_support::WriteBytes(dir / "in.hmg", image);
    const std::string first = dir / "first.bin", second = dir / "second.bin";
    ::setenv("HALVON_SIM_FAULTS", c.environment, 1);
    const auto run = RunTool({"write", dir / "in.hmg", "-q", "--cable",
                              "sim:" + first + c.firstCable, "--cable", "sim:" + second});
    ::unsetenv("HALVON_SIM_FAULTS");

    // One failing siren is enough for status 1, even when the other was written in full.
    EXPECT_EQ(run.status, c.firstHolds && c.secondHolds ? 0 : 1) << run.err;
    // The chip file may be longer than the image, so its start alone is compared; a shorter file
    // counts as not holding it.
    const auto holds = [&](const std::string& flash) {
      const Bytes chip = testing_support::ReadBytes(flash);
      return chip.size() >= image.size() && std::equal(image.begin(), image.end(), chip.begin());
    };
    EXPECT_EQ(holds(first), c.firstHolds);
    EXPECT_EQ(holds(second), c.secondHolds);
    // Only the failing siren's messages name it.
    EXPECT_EQ(run.err.find("halvon-siren: sim:" + first + ": ") != std::string::npos, !c.firstHolds)
        << run.err;
    EXPECT_EQ(run.err.find("halvon-siren: sim:" + second + ": ") != std::string::npos,
              !c.secondHolds)
        << run.err;
  }
}

}  // namespace
