#include "cli/siren_record.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "base/json.h"
#include "base/text_format.h"
#include "spi/flash_chips.h"

namespace cli {
namespace {

// "2026-12-14T09:30:05Z"
std::string UtcText(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  // gmtime_r fills the caller's struct instead of a shared static one, so threads finishing at the
  // same time cannot mix up their times.
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Two hex digits at least: 5 gives "0x05", 0x15 gives "0x15", and 0 gives a dash so that the table
// cell is not blank.
std::string SignatureText(int signature) {
  return signature != 0 ? base::Format("0x%02x", unsigned(signature)) : std::string("-");
}

// The first line of a message, for a table cell.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// A message's lines joined by a space, for a record that keeps the whole reason.
std::string OneLine(const std::string& text) {
  std::string line;
  size_t start = 0;
  // The bound includes the size itself, and the last piece sets start to size + 1, which ends the
  // loop. "A\n\nB" gives the pieces "A", "" and "B"; the empty one is skipped, so the result is "A
  // B".
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) line += (line.empty() ? "" : " ") + text.substr(start, end - start);
    start = end + 1;
  }
  return line;
}

}  // namespace

std::string OutcomeWord(const SirenRecord& record) {
  switch (record.outcome) {
    case flows::Ending::Completed:
      return record.status == 0 ? "done" : "warnings";
    case flows::Ending::Refused:
      return "refused";
    case flows::Ending::Cancelled:
      return "cancelled";
    case flows::Ending::Failed:
      return "failed";
    case flows::Ending::Unreachable:
      return "no siren";
    case flows::Ending::Different:
      return "different";
  }
  // Reached only by a value outside the cases above; it counts as a failure.
  return "failed";
}

void PrintSummary(const std::vector<SirenRecord>& records, std::ostream& out) {
  size_t width = std::string("CABLE").size();
  for (const SirenRecord& record : records) width = std::max(width, record.cable.size());
  const auto row = [&](const std::string& cable, const std::string& chip,
                       const std::string& outcome, const std::string& status,
                       const std::string& seconds, const std::string& problem) {
    // The width is the longest cable text, the heading included, so this unsigned subtraction
    // cannot wrap. With a width of 8, a cable of 5 characters gets 3 + 2 spaces.
    std::string line = cable + std::string(width - cable.size() + 2, ' ');
    line += base::Format("%-6s %-10s %6s %8s", chip.c_str(), outcome.c_str(), status.c_str(),
                         seconds.c_str());
    if (!problem.empty()) line += "  " + problem;
    out << line << "\n";
  };
  row("CABLE", "CHIP", "OUTCOME", "STATUS", "SECONDS", "FIRST PROBLEM");
  for (const SirenRecord& record : records) {
    row(record.cable, SignatureText(record.signature), OutcomeWord(record),
        std::to_string(record.status), base::Format("%.1f", record.seconds),
        FirstLine(record.problem));
  }
}

std::string JsonLine(const SirenRecord& record) {
  const auto orNull = [](const auto& value) -> base::Json {
    if (!value) return nullptr;
    return *value;
  };
  const auto textOrNull = [](const std::string& text) -> base::Json {
    if (text.empty()) return nullptr;
    return text;
  };
  const auto changesOrNull = [](const std::optional<flows::ChangeSummary>& done) -> base::Json {
    if (!done) return nullptr;
    return {{"sectors", done->sectors},
            {"rewritten", done->rewritten},
            {"erased", done->erased},
            {"pages", done->pages},
            {"bulk_erase", done->bulkErase}};
  };
  const spi::FlashChip* chip = spi::ChipOfSignature(record.signature);
  const base::Json line = {
      {"time", UtcText(record.started)},
      {"tool_version", record.run.toolVersion},
      {"host", record.run.host},
      {"user", record.run.user},
      {"command", record.run.command},
      {"input", record.run.input},
      {"input_sha256", textOrNull(record.run.inputSha256)},
      {"cable", record.cable},
      {"cable_serial", orNull(record.cableSerial)},
      // "" where nothing got that far: no chip answered, no image was made.
      {"signature", record.signature != 0 ? SignatureText(record.signature) : ""},
      {"chip", chip != nullptr ? base::Json(chip->name) : base::Json(nullptr)},
      {"image_bytes", record.imageBytes},
      {"image_sha256", record.imageSha256},
      {"verified", record.verified},
      {"changes", changesOrNull(record.changes)},
      {"outcome", OutcomeWord(record)},
      {"status", record.status},
      {"seconds", record.seconds},  // with one decimal, below
      {"problem", OneLine(record.problem)},
      {"label", orNull(record.run.label)},
  };
  return base::DumpJson(line, 1) + "\n";
}

RunFacts FactsOfThisRun(const std::string& command, const std::string& input,
                        const std::optional<std::string>& label) {
  RunFacts facts;
  facts.toolVersion = HALVON_VERSION;
  char host[256] = {};
  // The size passed leaves out the last byte, which stays zero, so a name that was cut short still
  // ends. On failure the host stays empty.
  if (::gethostname(host, sizeof host - 1) == 0) facts.host = host;
  // The name the user logs in with; the number where the account has none (a container).
  const uid_t uid = ::geteuid();
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    // The name points into the buffer, so it is copied here while the buffer still exists.
    facts.user = found->pw_name;
  } else {
    facts.user = std::to_string(uid);
  }
  facts.command = command;
  facts.input = input;
  facts.label = label;
  return facts;
}

}  // namespace cli
