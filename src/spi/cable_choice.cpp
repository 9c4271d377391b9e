/*
 * Turns the text that names a cable into a CableChoice, and that choice into a CableLibrary
 * object. CableChoiceText settles between the environment and the configured text,
 * ParseCableChoice reads the result, and OpenCable builds a simulated or an FTDI cable from it.
 * Faults of a simulated cable can come from the text and from the environment; OpenCable joins
 * them. Failures come back as an empty result with the reason in error, while NoCable gives an
 * object that finds no device.
 */
#include "spi/cable_choice.h"

#include <cstdlib>
#include <string_view>

#include "spi/ftdi_cable.h"
#include "spi/libftdi_transport.h"
#include "spi/simulated_cable.h"

namespace spi {
namespace {

constexpr std::string_view kSimulationPrefix = "sim:";
constexpr std::string_view kSerialPrefix = "ftdi:serial=";
constexpr std::string_view kLocationPrefix = "ftdi:location=";
// Between a simulated siren's path and its own faults.
constexpr std::string_view kFaultsMark = "?faults=";

// The text must be longer than the prefix, so a bare "sim:" or "ftdi:serial=" does not match and
// ends as an unknown cable.
bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// BUS-PORT[.PORT...], each a decimal number from 1 to 255: how Linux names a USB device.
bool ValidLocation(const std::string& text) {
  size_t at = 0;
  // Reads up to three digits and moves at past them, so value stays below 1000. In "1-1234" it
  // stops after 123, and the loop below refuses the 4 because it is no dot.
  const auto number = [&] {
    unsigned value = 0;
    const size_t start = at;
    while (at < text.size() && at - start < 3 && text[at] >= '0' && text[at] <= '9') {
      value = value * 10 + unsigned(text[at++] - '0');
    }
    return at > start && value >= 1 && value <= 255;
  };
  // number() has to run first because it moves at; the end test then guards the read of text[at].
  if (!number() || at == text.size() || text[at++] != '-') return false;
  // Each pass takes one port: "1-4.2" passes with 4, a dot, then 2 at the end of the text. After a
  // trailing dot number() finds no digit, so the loop ends and the text is refused.
  while (number()) {
    if (at == text.size()) return true;
    if (text[at++] != '.') return false;
  }
  return false;
}

}  // namespace

std::optional<CableChoice> ParseCableChoice(const std::string& text, std::string& error) {
  CableChoice choice;
  if (text.empty() || text == "ftdi") return choice;
  if (StartsWith(text, kSimulationPrefix)) {
    choice.simulated = true;
    choice.simulationPath = text.substr(kSimulationPrefix.size());
    // The last mark counts, so a path may itself contain "?faults=" as long as another mark
    // follows it.
    const size_t mark = choice.simulationPath.rfind(kFaultsMark);
    if (mark == std::string::npos) return choice;
    const auto faults = ParseSimulatedFaults(
        std::string_view(choice.simulationPath).substr(mark + kFaultsMark.size()), error);
    if (!faults) {
      // The parser names the variable; these words came with the cable.
      const std::string variable = std::string(kSimulatedFaultsVariable) + ": ";
      if (error.compare(0, variable.size(), variable) == 0) error.erase(0, variable.size());
      error = "cable '" + text + "': " + error;
      return std::nullopt;
    }
    // Cut only after parsing, because the parser was given a view into this same string.
    choice.simulationPath.erase(mark);
    choice.simulationFaults = *faults;
    return choice;
  }
  if (StartsWith(text, kSerialPrefix)) {
    choice.ftdi.serial = text.substr(kSerialPrefix.size());
    return choice;
  }
  // A malformed location falls through to the error below, whereas a serial number is taken as it
  // stands.
  if (StartsWith(text, kLocationPrefix) && ValidLocation(text.substr(kLocationPrefix.size()))) {
    choice.ftdi.location = text.substr(kLocationPrefix.size());
    return choice;
  }
  error = "unknown cable '" + text +
          "': use ftdi, ftdi:serial=SERIAL, ftdi:location=BUS-PORT[.PORT...] or sim:PATH";
  return std::nullopt;
}

std::string CableChoiceName(const CableChoice& choice) {
  if (choice.simulated) return {};
  if (!choice.ftdi.serial.empty()) {
    return "the FT2232C cable with serial number " + choice.ftdi.serial;
  }
  if (!choice.ftdi.location.empty()) {
    return "the FT2232C cable at USB location " + choice.ftdi.location;
  }
  return {};
}

std::string CableChoiceText(const std::string& configured) {
  const char* environment = std::getenv(kCableEnvironmentVariable);
  // A variable that is set but empty still overrides: the empty text then parses as the default
  // FTDI cable, whatever was configured.
  return environment != nullptr ? std::string(environment) : configured;
}

std::optional<std::vector<SimulatedFault>> SimulatedFaultsFromEnvironment(std::string& error) {
  const char* text = std::getenv(kSimulatedFaultsVariable);
  return ParseSimulatedFaults(text != nullptr ? text : "", error);
}

std::optional<SimulatedChip> SimulatedChipFromEnvironment(std::string& error) {
  const char* text = std::getenv(kSimulatedChipVariable);
  return ParseSimulatedChip(text != nullptr ? text : "", error);
}

std::unique_ptr<CableLibrary> OpenCable(const CableChoice& choice, std::string& error,
                                        MissingSiren missing) {
  if (choice.simulated) {
    // Faults and chip are read before the file is touched, so a word that is not understood ends
    // the call before FromFile could create a missing file.
    auto faults = SimulatedFaultsFromEnvironment(error);
    if (!faults) return nullptr;
    faults->insert(faults->end(), choice.simulationFaults.begin(), choice.simulationFaults.end());
    const auto chip = SimulatedChipFromEnvironment(error);
    if (!chip) return nullptr;
    auto cable = SimulatedCable::FromFile(choice.simulationPath, error,
                                          missing == MissingSiren::Create
                                              ? SimulatedCable::MissingFile::Create
                                              : SimulatedCable::MissingFile::Refuse);
    if (!cable) return nullptr;
    // A demonstration can ask for the chip's real pace; tests keep the fast one.
    const char* timing = std::getenv(kSimulatedTimingVariable);
    // Only the exact text "real" switches the pace; other values leave it as it was.
    if (timing != nullptr && std::string(timing) == "real") cable->UseRealTime();
    chip->ApplyTo(cable->chip());
    cable->InjectFaults(*faults);
    return cable;
  }
  // This branch does not use missing or error and does not return nullptr.
  auto cable = std::make_unique<FtdiCable>(std::make_unique<LibFtdiTransport>());
  cable->Select(choice.ftdi);
  return cable;
}

namespace {

// Counting succeeds with zero devices, so a caller sees an empty list and not an error. No call
// hands out a usable handle, and the calls that take one fail. Exchange and Wait are inherited: a
// batch fails at its first frame, after that frame's idle time, and an empty batch succeeds.
class AbsentCable final : public CableLibrary {
 public:
  CableStatus CountDevices(uint32_t& count) override {
    count = 0;
    return kCableOk;
  }
  CableStatus DescribeDevice(uint32_t, char* name, uint32_t size, uint32_t&) override {
    // The name is ended only when there is room for the zero; the location id is left untouched.
    if (name != nullptr && size > 0) name[0] = '\0';
    return kCableDeviceNotFound;
  }
  CableStatus OpenDevice(const char*, uint32_t, uint32_t& handle) override {
    handle = 0;
    return kCableDeviceNotFound;
  }
  CableStatus CloseDevice(uint32_t) override { return kCableInvalidHandle; }
  CableStatus StartSpi(uint32_t, uint32_t) override { return kCableInvalidHandle; }
  CableStatus QueryClockFrequency(uint32_t, uint32_t& hertz) override {
    hertz = 0;
    return kCableDeviceNotFound;
  }
  CableStatus SetPinLevels(uint32_t, const ChipSelectIdle&, const UpperPinSetup&) override {
    return kCableInvalidHandle;
  }
  CableStatus ReadUpperPins(uint32_t, UpperPinLevels&) override { return kCableInvalidHandle; }
  CableStatus TransferOut(uint32_t, const StartCondition&, bool, bool, uint32_t, const uint8_t*,
                          uint32_t, bool, uint32_t, const uint8_t*, uint32_t, const WriteWait&,
                          const TransferPins&) override {
    return kCableInvalidHandle;
  }
  CableStatus TransferIn(uint32_t, const StartCondition&, bool, bool, uint32_t, const uint8_t*,
                         uint32_t, bool, bool, uint32_t, uint8_t*, uint32_t& returned,
                         const TransferPins&) override {
    // Nothing is written to the buffer, and the count of 0 says so.
    returned = 0;
    return kCableInvalidHandle;
  }
};

}  // namespace

std::unique_ptr<CableLibrary> NoCable() { return std::make_unique<AbsentCable>(); }

}  // namespace spi
