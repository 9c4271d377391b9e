#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "flows/outcome.h"

namespace cli {

// What went into one siren and how it ended: a line of the summary after several sirens, and
// a line of the --log file.
struct SirenRecord {
  std::string cable;                                // in the words of --cable
  std::chrono::system_clock::time_point started{};  // when its run began
  int signature = 0;                                // the chip's; 0 when none answered
  uint64_t imageBytes = 0;                          // what was to be written
  std::string imageSha256;                          // empty when nothing got that far
  flows::Ending outcome = flows::Ending::Failed;
  int status = 1;  // the exit status this siren alone would give
  double seconds = 0;
  std::string problem;  // the first error or warning shown, if any
};

// One word for how a siren ended: "done", "refused", "cancelled", "failed", "no siren",
// "different"; "warnings" for a done job that showed an error or a warning on the way.
std::string OutcomeWord(const SirenRecord& record);

// The table printed after several sirens: cable, chip, outcome, status, seconds, first problem.
void PrintSummary(const std::vector<SirenRecord>& records, std::ostream& out);

// The record as one line of JSON (with its line break): time, cable, signature, image_bytes,
// image_sha256, outcome, status, seconds, problem.
std::string JsonLine(const SirenRecord& record);

// Appends the lines to the log file in one write, so that runs on other cables or in other
// processes never split a line. False, with the reason, when not every byte reached the file.
bool AppendToLog(const std::string& path, const std::string& lines, std::string& reason);

}  // namespace cli
