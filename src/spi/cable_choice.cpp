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

std::unique_ptr<CableLibrary> OpenCable(const CableChoice& choice, std::string& error) {
  if (choice.simulated) return SimulatedCable::FromFile(choice.simulationPath, error);
  return std::make_unique<FtdiCable>(std::make_unique<LibFtdiTransport>());
}

}  // namespace spi
