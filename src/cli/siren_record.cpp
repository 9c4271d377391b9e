#include "cli/siren_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "base/json.h"
#include "base/shared_folders.h"
#include "base/system_calls.h"
#include "base/text_format.h"

namespace cli {
namespace {

// "2026-12-14T09:30:05Z"
std::string UtcText(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string SignatureText(int signature) {
  return signature != 0 ? base::Format("0x%02x", unsigned(signature)) : std::string("-");
}

// The first line of a message, for a table cell.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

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
  return "failed";
}

void PrintSummary(const std::vector<SirenRecord>& records, std::ostream& out) {
  size_t width = std::string("CABLE").size();
  for (const SirenRecord& record : records) width = std::max(width, record.cable.size());
  const auto row = [&](const std::string& cable, const std::string& chip,
                       const std::string& outcome, const std::string& status,
                       const std::string& seconds, const std::string& problem) {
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
  const base::Json line = {
      {"time", UtcText(record.started)},
      {"cable", record.cable},
      // "" where nothing got that far: no chip answered, no image was made.
      {"signature", record.signature != 0 ? SignatureText(record.signature) : ""},
      {"image_bytes", record.imageBytes},
      {"image_sha256", record.imageSha256},
      {"outcome", OutcomeWord(record)},
      {"status", record.status},
      {"seconds", record.seconds},  // with one decimal, below
      {"problem", FirstLine(record.problem)},
  };
  return base::DumpJson(line, 1) + "\n";
}

bool AppendToLog(const std::string& path, const std::string& lines, std::string& reason) {
  if (!base::CheckOutputPath(path, reason)) return false;
  // Not blocking on a FIFO, and never a terminal the process would take as its own.
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY |
                            base::NoForeignLinkFlags(path),
                        0644);
  if (fd < 0) {
    reason = base::PathReason(path, errno);
    return false;
  }
  if (!base::CheckOpenedOutput(path, fd, reason)) {
    ::close(fd);
    return false;
  }
  struct stat status {};
  bool written = false;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    reason = base::ShownPath(path) + ": not a regular file";
  } else {
    // One write for all the lines: appends from other runs land before or after them whole.
    size_t done = 0;
    while (done < lines.size()) {
      const ssize_t n = ::write(fd, lines.data() + done, lines.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += size_t(n);
    }
    // The record of what went into which siren must be on disk, not only in the page cache.
    written = done == lines.size() && ::fsync(fd) == 0;
    if (!written) reason = base::PathReason(path, errno);
  }
  if (::close(fd) != 0 && written) {
    reason = base::PathReason(path, errno);
    written = false;
  }
  return written;
}

}  // namespace cli
