#include "spi/cable_choice.h"

#include <cstdlib>

#include "spi/ftdi_cable.h"
#include "spi/libftdi_transport.h"
#include "spi/simulated_cable.h"

namespace spi {
namespace {

constexpr const char* kSimulationPrefix = "sim:";

}  // namespace

std::optional<CableChoice> ParseCableChoice(const std::string& text, std::string& error) {
  if (text.empty() || text == "ftdi") return CableChoice{};
  if (text.rfind(kSimulationPrefix, 0) == 0 && text.size() > 4) {
    return CableChoice{true, text.substr(4)};
  }
  error = "unknown cable '" + text + "': use ftdi or sim:PATH";
  return std::nullopt;
}

std::string CableChoiceText(const std::string& configured) {
  const char* environment = std::getenv(kCableEnvironmentVariable);
  return environment != nullptr ? std::string(environment) : configured;
}

std::optional<std::vector<SimulatedFault>> SimulatedFaultsFromEnvironment(std::string& error) {
  const char* text = std::getenv(kSimulatedFaultsVariable);
  return ParseSimulatedFaults(text != nullptr ? text : "", error);
}

std::unique_ptr<CableLibrary> OpenCable(const CableChoice& choice, std::string& error) {
  if (choice.simulated) {
    const auto faults = SimulatedFaultsFromEnvironment(error);
    if (!faults) return nullptr;
    auto cable = SimulatedCable::FromFile(choice.simulationPath, error);
    if (!cable) return nullptr;
    // A demonstration can ask for the chip's real pace; tests keep the fast one.
    const char* timing = std::getenv(kSimulatedTimingVariable);
    if (timing != nullptr && std::string(timing) == "real") cable->UseRealTime();
    cable->InjectFaults(*faults);
    return cable;
  }
  return std::make_unique<FtdiCable>(std::make_unique<LibFtdiTransport>());
}

namespace {

class AbsentCable final : public CableLibrary {
 public:
  CableStatus CountDevices(uint32_t& count) override {
    count = 0;
    return kCableOk;
  }
  CableStatus DescribeDevice(uint32_t, char* name, uint32_t size, uint32_t&) override {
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
    returned = 0;
    return kCableInvalidHandle;
  }
};

}  // namespace

std::unique_ptr<CableLibrary> NoCable() { return std::make_unique<AbsentCable>(); }

}  // namespace spi
