/*
 * Turns a comma-separated text into the list of faults a simulated siren is to show, in the order
 * written and with repeats kept. ParseSimulatedFaults cuts and trims the words, and ParseWord
 * makes one SimulatedFault of each by looking its name up in the two tables below. One unknown
 * word discards the whole list.
 */
#include "spi/simulated_faults.h"

#include <charconv>

#include "spi/m25p_protocol.h"

namespace spi {
namespace {

// The SPI commands the program sends, by the two hex digits that name them.
constexpr struct {
  // Compared as text with a word already put in lower case, so these must be lower case and "3@1"
  // does not match "03".
  const char* digits;
  uint8_t opcode;
} kCommands[] = {{"03", m25p::kRead},         {"05", m25p::kReadStatus}, {"02", m25p::kPageProgram},
                 {"d8", m25p::kSectorErase},  {"c7", m25p::kBulkErase},  {"06", m25p::kWriteEnable},
                 {"ab", m25p::kReadSignature}};

constexpr struct {
  // CableCall::StatusRead has no word here; status reads are named by their opcode, as in "05@2".
  const char* word;
  CableCall call;
} kCalls[] = {{"count", CableCall::CountDevices}, {"describe", CableCall::DescribeDevice},
              {"open", CableCall::OpenDevice},    {"close", CableCall::CloseDevice},
              {"spi", CableCall::StartSpi},       {"clock", CableCall::QueryClockFrequency},
              {"pins", CableCall::SetPinLevels},  {"gpio", CableCall::ReadUpperPins},
              {"out", CableCall::TransferOut},    {"in", CableCall::TransferIn}};

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return lower;
}

// A count of 1 or more in plain decimal digits.
std::optional<uint32_t> ParseCount(std::string_view digits) {
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // 0 is refused because counts start at 1, and a number beyond 32 bits because from_chars reports
  // it as out of range.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
      value == 0) {
    return std::nullopt;
  }
  return value;
}

std::optional<SimulatedFault> ParseWord(std::string_view word) {
  const std::string lower = Lower(word);
  // The one word without a count, so it is matched before the '@' is required; "save@1" finds no
  // match further down and is refused.
  if (lower == "save") return SimulatedFault{SimulatedFault::Kind::Save};
  const auto at = lower.find('@');
  if (at == std::string::npos) return std::nullopt;
  const auto count = ParseCount(std::string_view(lower).substr(at + 1));
  if (!count) return std::nullopt;
  const std::string name = lower.substr(0, at);
  SimulatedFault fault;
  // Set once for every kind that carries a count. "Open@3" becomes kind Call, call OpenDevice,
  // from 3, with opcode left at 0.
  fault.from = *count;
  if (name == "stuck" || name == "worn" || name == "gone") {
    fault.kind = name == "stuck"  ? SimulatedFault::Kind::Stuck
                 : name == "worn" ? SimulatedFault::Kind::Worn
                                  : SimulatedFault::Kind::Gone;
    return fault;
  }
  for (const auto& command : kCommands) {
    if (name == command.digits) {
      fault.kind = SimulatedFault::Kind::Command;
      fault.opcode = command.opcode;
      return fault;
    }
  }
  for (const auto& call : kCalls) {
    if (name == call.word) {
      fault.kind = SimulatedFault::Kind::Call;
      fault.call = call.call;
      return fault;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<SimulatedFault>> ParseSimulatedFaults(std::string_view text,
                                                                std::string& error) {
  std::vector<SimulatedFault> faults;
  if (Trim(text).empty()) return faults;
  while (true) {
    const auto comma = text.find(',');
    const std::string_view word = Trim(text.substr(0, comma));
    const auto fault = ParseWord(word);
    if (!fault) {
      // Quotes the word as typed, since only ParseWord's own copy was put in lower case.
      error = std::string(kSimulatedFaultsVariable) + ": unknown fault '" + std::string(word) +
              "'; use " + kSimulatedFaultWords;
      return std::nullopt;
    }
    faults.push_back(*fault);
    if (comma == std::string_view::npos) return faults;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace spi
