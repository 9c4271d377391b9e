#include "files/configuration_file.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "base/file_output.h"
#include "base/input_file.h"
#include "base/system_calls.h"
#include "base/text_format.h"
#include "image/slot_numbering.h"

namespace files {
namespace {

constexpr int kLineCount = 32;
constexpr std::string_view kLineEnd = "\r\n";
// No line of a configuration is longer than a path may be, so a file whose first lines are is
// something else, and reading it stops there: memory stays bounded whatever is chosen.
constexpr size_t kMaxLineBytes = 4096;
constexpr size_t kMaxReadBytes = kLineCount * (kMaxLineBytes + kLineEnd.size());
// The lines that hold paths: each slot group's first line, and the firmware path.
constexpr int kLinesPerSlot = 3;
constexpr int kFirmwarePathLine = image::kSlotCount * kLinesPerSlot;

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
    AppendLine(text, setup.m_nVolume[image::SlotOfDisplayNumber(display)]);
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
    setup.m_nVolume[image::SlotOfDisplayNumber(display)] = LeadingNumber(lines.Next());
  }
  return setup;
}

std::optional<std::string> UnsavablePathReason(const image::SirenSetup& setup) {
  auto unsavable = [](const std::string& path) {
    return path.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos;
  };
  for (int slot = 0; slot < image::kSlotCount; ++slot) {
    if (unsavable(setup.m_strWavPath[slot])) {
      return base::Format("The file name of Message %d holds a line break or a NUL character.",
                          image::DisplayNumber(slot));
    }
  }
  if (unsavable(setup.m_strHexPath)) {
    return std::string("The firmware file name holds a line break or a NUL character.");
  }
  return std::nullopt;
}

std::optional<image::SirenSetup> ReadConfigurationFile(const std::string& path,
                                                       std::string* reason) {
  std::string why;
  auto refuse = [&](std::string text) {
    if (reason != nullptr) *reason = std::move(text);
    return std::nullopt;
  };
  const base::UniqueFile file = base::OpenRegularFile(path, why);
  if (!file) return refuse(why);
  // Only the first 32 lines matter, so reading stops once they are in (or once they could no
  // longer be those of a configuration).
  std::string text;
  int lineEnds = 0;
  char chunk[4096];
  while (lineEnds < kLineCount && text.size() < kMaxReadBytes) {
    const size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
    text.append(chunk, got);
    lineEnds += static_cast<int>(std::count(chunk, chunk + got, '\n'));
    if (got < sizeof chunk) break;
  }
  if (std::ferror(file.get()) != 0)
    return refuse(base::ShownPath(path) + ": the file cannot be read");

  LineReader lines(text);
  for (int line = 0; line < kLineCount; ++line) {
    const std::string_view content = lines.Next();
    if (content.size() > kMaxLineBytes) {
      return refuse(base::Format("%s is not a configuration file: line %d is longer than any path.",
                                 base::ShownPath(path).c_str(), line + 1));
    }
    const bool pathLine =
        line == kFirmwarePathLine || (line < kFirmwarePathLine && line % kLinesPerSlot == 0);
    // A NUL would cut the path short where it is used; a lone CR is a line break inside it.
    if (pathLine && content.find_first_of(std::string_view("\0\r", 2)) != std::string::npos) {
      return refuse(
          base::Format("%s is not a configuration file: line %d holds a NUL character "
                       "or a line break inside a file name.",
                       base::ShownPath(path).c_str(), line + 1));
    }
  }
  return ParseConfiguration(text);
}

std::optional<image::SirenSetup> LoadConfiguration(const std::string& path,
                                                   ui::Prompter& prompter) {
  std::string reason;
  auto setup = ReadConfigurationFile(path, &reason);
  if (!setup) {
    prompter.ShowMessage({reason, "", ui::Icon::Exclamation});
    prompter.ShowMessage({"Error trying to open config."});
  }
  return setup;
}

bool WriteConfigurationFile(const std::string& path, const image::SirenSetup& setup,
                            std::string& error) {
  // Such a name would split its line and shift every line after it when the file is read back.
  if (const auto unsavable = UnsavablePathReason(setup)) {
    error = *unsavable + "\nThe configuration has NOT been saved.";
    return false;
  }
  const std::string text = FormatConfiguration(setup);
  return base::ReplaceFileContents(
      path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, error);
}

}  // namespace files
