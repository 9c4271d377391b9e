/*
 * Turns a settings text into a SimulatedChip and hands that to an M25pFlash. ParseSimulatedChip
 * starts from the default chip, cuts the text at commas and lets ApplyWord change one field per
 * word, so a later word overrides an earlier one of the same name. The first word that cannot be
 * used ends the parse, and the settings read before it are dropped. Times are held in seconds from
 * parsing on, whatever unit the word used.
 */
#include "spi/simulated_chip.h"

#include <charconv>

namespace spi {
namespace {

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A plain decimal number ("3", "0.64", ".8"): digits with at most one point, no sign and no
// exponent, greater than 0.
std::optional<double> ParsePositive(std::string_view text) {
  // from_chars alone would also take "-1", "1e3", "inf" and "nan", so this scan admits digits and
  // one point first; digit then rules out "" and ".".
  bool digit = false;
  bool point = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (!digit || error != std::errc() || end != text.data() + text.size() || !(value > 0)) {
    return std::nullopt;
  }
  return value;
}

// "V" or "LO-HI" in a unit, LO <= HI <= longest (seconds).
std::optional<M25pFlash::CycleRange> ParseRange(std::string_view text, double secondsPerUnit,
                                                double longest) {
  // Without a dash, substr gets npos and takes the whole text, and low serves for both ends:
  // "0.64" with a unit of 0.001 gives 0.00064 to 0.00064 s. In "1-2-3" the upper part is "2-3",
  // which ParsePositive refuses.
  const auto dash = text.find('-');
  const auto low = ParsePositive(text.substr(0, dash));
  const auto high = dash == std::string_view::npos ? low : ParsePositive(text.substr(dash + 1));
  if (!low || !high || *low > *high || *high * secondsPerUnit > longest) return std::nullopt;
  return M25pFlash::CycleRange{*low * secondsPerUnit, *high * secondsPerUnit};
}

std::optional<uint64_t> ParseSeed(std::string_view digits) {
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A number too large for 64 bits sets error, and a trailing character leaves end short; both are
  // refused. 0 is a valid seed.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return value;
}

// "0xNN" (the word is in lower case by now): one or two hex digits, only bits the chip keeps
// in its non-volatile status.
std::optional<uint8_t> ParseStatusBits(std::string_view text) {
  if (text.size() < 3 || text.size() > 4 || text[0] != '0' || text[1] != 'x') {
    return std::nullopt;
  }
  unsigned value = 0;
  const auto digits = text.substr(2);
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  constexpr unsigned kKept =
      M25pFlash::kStatusBlockProtect | M25pFlash::kStatusRegisterWriteDisable;
  // By the masks the help text gives, 0x80 and 0x1C, "0x9c" passes and "0x02" is refused.
  if (error != std::errc() || end != digits.data() + digits.size() || (value & ~kKept) != 0) {
    return std::nullopt;
  }
  return uint8_t(value);
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return lower;
}

// Applies one "name=value" word (in any case) to chip; false when it is not a setting.
bool ApplyWord(std::string_view word, SimulatedChip& chip) {
  // name and value are views into this copy, so it has to outlive them.
  const std::string lower = Lower(word);
  const auto equals = lower.find('=');
  if (equals == std::string::npos) return false;
  const std::string_view name = std::string_view(lower).substr(0, equals);
  const std::string_view value = std::string_view(lower).substr(equals + 1);
  if (name == "page") {
    const auto range = ParseRange(value, 0.001, kLongestSimulatedPageSeconds);
    // The field is written only after its value has parsed, so a refused word leaves chip as it
    // was.
    if (range) chip.page = *range;
    return range.has_value();
  }
  if (name == "sector") {
    const auto range = ParseRange(value, 1.0, kLongestSimulatedSectorSeconds);
    if (range) chip.sector = *range;
    return range.has_value();
  }
  if (name == "seed") {
    const auto seed = ParseSeed(value);
    if (seed) chip.seed = *seed;
    return seed.has_value();
  }
  if (name == "protect") {
    const auto bits = ParseStatusBits(value);
    if (bits) chip.statusBits = *bits;
    return bits.has_value();
  }
  return false;
}

}  // namespace

void SimulatedChip::ApplyTo(M25pFlash& chip) const {
  const double bulk = M25pFlash::kTypicalTimes.bulkErase;
  // Equal ends make the bulk erase time a fixed one.
  chip.SetCycleRanges(page, sector, {bulk, bulk}, seed);
  chip.SetStatusBits(statusBits);
}

std::optional<SimulatedChip> ParseSimulatedChip(std::string_view text, std::string& error) {
  SimulatedChip chip;
  if (Trim(text).empty()) return chip;
  while (true) {
    const auto comma = text.find(',');
    // A trailing comma leaves an empty last word, which has no '=' and is refused: "seed=1,"
    // fails, though wholly blank text does not.
    const std::string_view word = Trim(text.substr(0, comma));
    if (!ApplyWord(word, chip)) {
      error = std::string(kSimulatedChipVariable) + ": cannot use '" + std::string(word) +
              "'; use " + kSimulatedChipWords;
      return std::nullopt;
    }
    if (comma == std::string_view::npos) return chip;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace spi
