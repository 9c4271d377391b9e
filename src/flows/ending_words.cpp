#include "flows/ending_words.h"

#include <cctype>
#include <optional>

namespace flows {
namespace {

// One way to end: a row with no flow, no siren state or no read-back matches any. The first
// row that matches gives the sentence, so the particular rows stand above the general ones.
struct EndingRow {
  std::optional<Flow> flow;
  Ending ending;
  std::optional<SirenHolds> siren;
  std::optional<bool> verified;
  const char* sentence;
};

constexpr auto kAny = std::nullopt;

constexpr EndingRow kEndings[] = {
    {Flow::Program, Ending::Completed, kAny, true, "Programmed and verified"},
    {Flow::Program, Ending::Completed, kAny, false, "Programmed (not verified)"},
    {Flow::ProgramWithFirmware, Ending::Completed, kAny, true,
     "Programmed with the new firmware and verified"},
    {Flow::ProgramWithFirmware, Ending::Completed, kAny, false,
     "Programmed with the new firmware (not verified)"},
    {Flow::SirenReader, Ending::Completed, kAny, kAny, "Read into %1"},
    {Flow::SirenWriter, Ending::Completed, kAny, true, "Written and verified"},
    {Flow::SirenWriter, Ending::Completed, kAny, false, "Written (not verified)"},
    {Flow::FirmwareOnly, Ending::Completed, kAny, kAny, "Firmware updated and read back"},

    // A firmware rewrite holds a Cancel until the sector is whole again and read back.
    {Flow::FirmwareOnly, Ending::Cancelled, SirenHolds::Whole, kAny,
     "Firmware updated and read back; the Cancel came too late"},
    {Flow::SirenWriter, Ending::Cancelled, SirenHolds::Incomplete, kAny,
     "Cancelled: the siren is erased or partly written; write it again before use"},
    {kAny, Ending::Cancelled, SirenHolds::Incomplete, kAny,
     "Cancelled: the siren's messages are erased; program it again before use"},
    // A Cancel during the read-back: every page was written, none of it checked.
    {kAny, Ending::Cancelled, SirenHolds::Whole, kAny,
     "Cancelled during the verify: the siren holds the whole image, not verified"},
    {Flow::SirenReader, Ending::Cancelled, kAny, kAny, "Cancelled; no file was written"},
    {kAny, Ending::Cancelled, kAny, kAny, "Cancelled; the siren is unchanged"},

    {Flow::SirenReader, Ending::Refused, kAny, kAny, "Not read; no file was written"},
    {kAny, Ending::Refused, kAny, kAny, "Refused; the siren is unchanged"},

    {Flow::SirenReader, Ending::Failed, kAny, kAny,
     "Failed: see the message above; no file was written"},
    {kAny, Ending::Failed, SirenHolds::Unchanged, kAny,
     "Failed: see the message above; the siren is unchanged"},
    {kAny, Ending::Failed, kAny, kAny,
     "Failed: see the message above; the siren may be incomplete"},

    {kAny, Ending::Different, kAny, kAny,
     "Read back different: see the message above; program the siren again before use"},

    {kAny, Ending::Unreachable, kAny, kAny, "No siren answered"},
};

bool Matches(const EndingRow& row, Flow flow, const Outcome& outcome) {
  return (!row.flow || *row.flow == flow) && row.ending == outcome.ending &&
         (!row.siren || *row.siren == outcome.siren) &&
         (!row.verified || *row.verified == outcome.verified);
}

}  // namespace

const char* EndingSentence(Flow flow, const Outcome& outcome) {
  for (const EndingRow& row : kEndings) {
    if (Matches(row, flow, outcome)) return row.sentence;
  }
  return "";  // every ending has a row of its own; a test walks them all
}

std::optional<ChangeWords> ChangeWordsOf(Flow flow, const Outcome& outcome) {
  if (outcome.ending != Ending::Completed || !outcome.changes) return std::nullopt;
  const ChangeSummary& done = *outcome.changes;
  if (done.rewritten == 0) {
    return ChangeWords{true, flow == Flow::FirmwareOnly
                                 ? "The siren already holds this firmware; nothing was written."
                                 : "The siren already holds this image; nothing was written."};
  }
  // One sector, the firmware's, says nothing its sentence does not.
  if (flow == Flow::FirmwareOnly) return std::nullopt;
  ChangeWords words{false,
                    "%1 of %2 sectors rewritten, %3 already held the image",
                    {done.rewritten, done.sectors, done.unchanged()}};
  if (done.bulkErase) {
    words.pattern =
        "%1 of %2 sectors rewritten after erasing the whole chip, %3 already held the image";
  } else if (done.withoutErase() > 0) {
    words.pattern = "%1 of %2 sectors rewritten (%4 without an erase), %3 already held the image";
    words.numbers.push_back(done.withoutErase());
  }
  return words;
}

std::string Filled(const std::string& pattern, const std::vector<std::string>& fills) {
  // One pass, so that nothing a fill brings is taken for a place, and %10 is never %1.
  std::string filled;
  for (size_t at = 0; at < pattern.size(); ++at) {
    size_t digits = 0;
    while (pattern[at] == '%' && at + 1 + digits < pattern.size() &&
           std::isdigit(static_cast<unsigned char>(pattern[at + 1 + digits])) != 0) {
      ++digits;
    }
    const size_t place = digits == 0 ? 0 : std::stoul(pattern.substr(at + 1, digits));
    if (place >= 1 && place <= fills.size()) {
      filled += fills[place - 1];
      at += digits;
    } else {
      filled += pattern[at];
    }
  }
  return filled;
}

std::string Filled(const ChangeWords& words) {
  std::vector<std::string> numbers;
  for (const uint32_t number : words.numbers) numbers.push_back(std::to_string(number));
  return Filled(words.pattern, numbers);
}

std::string EndingWords(Flow flow, const Outcome& outcome, const std::string& file) {
  const std::string sentence = Filled(EndingSentence(flow, outcome), {file});
  const auto changes = ChangeWordsOf(flow, outcome);
  if (!changes) return sentence;
  return changes->replacesEnding ? Filled(*changes) : sentence + ": " + Filled(*changes);
}

}  // namespace flows
