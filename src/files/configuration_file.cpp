#include "files/configuration_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "ui/slot_numbering.h"

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

namespace files {
namespace {

namespace fs = std::filesystem;

constexpr int kLineCount = 32;
constexpr std::string_view kLineEnd = "\r\n";

// Hands out the lines of a file the way a text-mode reader sees them: a line ends at LF, and a
// CR directly before that LF belongs to the line end. Any other CR, and every other byte, stays.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : m_rest(text) {}

  // The next line, or empty once the text is used up (a missing line reads as empty).
  std::string_view Next() {
    const size_t end = m_rest.find('\n');
    if (end == std::string_view::npos) {
      const std::string_view last = m_rest;  // a last line without a line end still counts
      m_rest = {};
      return last;
    }
    std::string_view line = m_rest.substr(0, end);
    m_rest.remove_prefix(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }

 private:
  std::string_view m_rest;
};

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The leading decimal number of a line: white space, an optional sign, then digits up to the first
// other character. No digits give 0; a value beyond the int range gives the nearest int.
int LeadingNumber(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) {
    negative = line[i] == '-';
    ++i;
  }
  // Saturating just past the int range keeps the arithmetic in range for any number of digits.
  constexpr long long kCap = static_cast<long long>(INT_MAX) + 1;
  long long value = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    value = std::min(value * 10 + (line[i] - '0'), kCap);
  }
  if (negative) value = -value;
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

void AppendLine(std::string& text, std::string_view line) {
  text += line;
  text += kLineEnd;
}

void AppendLine(std::string& text, int number) { AppendLine(text, std::to_string(number)); }

std::string SystemMessage(const std::string& path, const std::error_code& code) {
  return path + ": " + code.message();
}

std::error_code LastError() { return {errno, std::generic_category()}; }

// Creates a new, empty file with a fresh name in the folder of target. Exclusive creation means
// an existing file is never reused, even when two saves run at once.
std::FILE* CreateFileBeside(const fs::path& target, fs::path& created, std::error_code& failure) {
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, ".hfg-%08x.tmp", static_cast<unsigned>(random()));
    created = target.parent_path() / name;
    errno = 0;
    if (std::FILE* file = std::fopen(created.string().c_str(), "wbx")) return file;
    failure = LastError();
    if (errno != EEXIST) break;
  }
  return nullptr;
}

// Writes all of text and closes the file; the first failure is reported.
bool WriteAndClose(std::FILE* file, const std::string& text, std::error_code& failure) {
  bool written =
      std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
#if defined(__unix__) || defined(__APPLE__)
  // The bytes must be on the disk before the rename makes them the file.
  written = written && fsync(fileno(file)) == 0;
#endif
  if (!written) failure = LastError();
  if (std::fclose(file) != 0 && written) {
    failure = LastError();
    written = false;
  }
  return written;
}

}  // namespace

std::string FormatConfiguration(const image::SirenSetup& setup) {
  std::string text;
  for (int slot = 0; slot < image::kSlotCount; ++slot) {
    AppendLine(text, setup.m_strWavPath[slot]);
    AppendLine(text, setup.m_nTone[slot]);
    AppendLine(text, setup.m_nBeacon[slot]);
  }
  AppendLine(text, setup.m_strHexPath);
  AppendLine(text, setup.m_bFirmware);
  AppendLine(text, setup.m_bVerify);
  AppendLine(text, setup.m_bDipSwitch32Tone);
  // The volumes go by the number shown on screen: Message 1 (slot 6) first.
  for (int display = 1; display <= image::kSlotCount; ++display) {
    AppendLine(text, setup.m_nVolume[ui::SlotOfDisplayNumber(display)]);
  }
  return text;
}

image::SirenSetup ParseConfiguration(std::string_view text) {
  LineReader lines(text);
  image::SirenSetup setup;
  for (int slot = 0; slot < image::kSlotCount; ++slot) {
    setup.m_strWavPath[slot] = std::string(lines.Next());
    setup.m_nTone[slot] = LeadingNumber(lines.Next());
    setup.m_nBeacon[slot] = LeadingNumber(lines.Next());
  }
  setup.m_strHexPath = std::string(lines.Next());
  setup.m_bFirmware = LeadingNumber(lines.Next());
  setup.m_bVerify = LeadingNumber(lines.Next());
  setup.m_bDipSwitch32Tone = LeadingNumber(lines.Next());
  for (int display = 1; display <= image::kSlotCount; ++display) {
    setup.m_nVolume[ui::SlotOfDisplayNumber(display)] = LeadingNumber(lines.Next());
  }
  return setup;
}

std::optional<image::SirenSetup> ReadConfigurationFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  // Only the first 32 lines matter, so reading stops once they are in: a large file chosen by
  // mistake costs no more memory than its first 32 lines.
  std::string text;
  int lineEnds = 0;
  char chunk[4096];
  while (lineEnds < kLineCount) {
    const size_t got = std::fread(chunk, 1, sizeof chunk, file);
    text.append(chunk, got);
    lineEnds += static_cast<int>(std::count(chunk, chunk + got, '\n'));
    if (got < sizeof chunk) break;
  }
  // A folder or an unreadable device opens on some systems but fails on the first read.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return std::nullopt;
  return ParseConfiguration(text);
}

bool WriteConfigurationFile(const std::string& path, const image::SirenSetup& setup,
                            std::string& error) {
  const fs::path target(path);
  const std::string text = FormatConfiguration(setup);
  std::error_code failure;
  fs::path temporary;
  std::FILE* file = CreateFileBeside(target, temporary, failure);
  if (file == nullptr) {
    error = SystemMessage(path, failure);
    return false;
  }
  bool saved = WriteAndClose(file, text, failure);
  if (saved) {
    // A file saved over an existing one keeps that file's permissions; this is best effort.
    std::error_code ignored;
    const fs::file_status previous = fs::status(target, ignored);
    if (fs::is_regular_file(previous)) fs::permissions(temporary, previous.permissions(), ignored);
    fs::rename(temporary, target, failure);
    saved = !failure;
  }
  if (!saved) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    error = SystemMessage(path, failure);
  }
  return saved;
}

}  // namespace files
