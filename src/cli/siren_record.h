#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "flows/outcome.h"

namespace cli {

// What every siren of one run shares in its record: who ran what on which input.
struct RunFacts {
  std::string toolVersion;
  std::string host;
  std::string user;
  std::string command;               // "program", "write", "update-firmware"
  std::string input;                 // the configuration, image or firmware file as given
  std::string inputSha256;           // empty when the file could not be read again
  std::optional<std::string> label;  // --label: the unit's name or serial, as given
};

// The facts of this run: the tool's version, this machine's name, the user running it, and the
// command, input and label of the options (the input's SHA-256 is the caller's to fill).
RunFacts FactsOfThisRun(const std::string& command, const std::string& input,
                        const std::optional<std::string>& label);

// What went into one siren and how it ended: a line of the summary after several sirens, and
// a line of the --log file.
struct SirenRecord {
  RunFacts run;
  std::string cable;                                // in the words of --cable
  std::optional<std::string> cableSerial;           // the real cable's; none when simulated
  std::chrono::system_clock::time_point started{};  // when its run began
  int signature = 0;                                // the chip's; 0 when none answered
  uint64_t imageBytes = 0;                          // what was to be written
  std::string imageSha256;                          // empty when nothing got that far
  bool verified = false;                            // read back and found to hold what was written
  // What a write of only the changes found and did; none for a full write, or when the range
  // was never read.
  std::optional<flows::ChangeSummary> changes;
  flows::Ending outcome = flows::Ending::Failed;
  int status = 1;  // the exit status this siren alone would give
  double seconds = 0;
  std::string problem;  // the most telling message of the first failure, if any
};

// One word for how a siren ended: "done", "refused", "cancelled", "failed", "no siren",
// "different"; "warnings" for a done job that showed an error or a warning on the way.
std::string OutcomeWord(const SirenRecord& record);

// The table printed after several sirens: cable, chip, outcome, status, seconds, first problem.
void PrintSummary(const std::vector<SirenRecord>& records, std::ostream& out);

// The record as one line of JSON (with its line break): time, tool_version, host, user, command,
// input, input_sha256, cable, cable_serial, signature, chip, image_bytes, image_sha256,
// verified, changes (null, or sectors, rewritten, erased, pages and bulk_erase), outcome,
// status, seconds, problem, label.
std::string JsonLine(const SirenRecord& record);

}  // namespace cli
