/*
 * Turns the --cable texts into the list of cables a command works on. Each text is parsed into one
 * choice, except ftdi:all, which a USB survey expands into one choice per attached cable. The
 * complete list is then checked for repeats by comparing CableText of every pair. The first
 * problem found is shown, sets the status and ends the work without a list.
 */
#include "cli/cable_list.h"

#include <algorithm>
#include <filesystem>

#include "cli/absolute_path.h"
#include "cli/command_line.h"
#include "spi/cable_survey.h"
#include "spi/ftdi_cable.h"
#include "spi/libftdi_transport.h"

namespace cli {
namespace {

constexpr const char* kEveryCable = "ftdi:all";

// Every attached cable, each by its USB location: serial numbers may be missing or repeated.
bool AddEveryAttachedCable(ui::Prompter& prompter, std::vector<spi::CableChoice>& choices) {
  spi::LibFtdiTransport transport;
  std::vector<spi::AttachedCable> cables;
  // A negative result means the survey itself failed; a survey that worked but found nothing is
  // reported separately below.
  if (spi::SurveyCables(transport, cables) < 0) {
    prompter.ShowMessage({"The USB devices could not be listed.", "", ui::Icon::Stop});
    return false;
  }
  if (cables.empty()) {
    prompter.ShowMessage({"No FT2232C cable is attached.", "", ui::Icon::Stop});
    return false;
  }
  for (const auto& cable : cables) {
    spi::CableChoice choice;
    choice.ftdi.location = spi::FtdiCable::LocationText(cable.place);
    choices.push_back(std::move(choice));
  }
  return true;
}

}  // namespace

std::optional<std::vector<spi::CableChoice>> ResolveCables(const Options& options,
                                                           ui::Prompter& prompter, int& status) {
  std::vector<std::string> texts = options.cables;
  // The default goes through the same loop as texts from the command line, so it meets the same
  // parsing and the same errors.
  if (texts.empty()) texts.push_back(spi::CableChoiceText(""));
  // Other commands may not use ftdi:all even when a single cable is attached, so the outcome does
  // not depend on what is plugged in.
  const bool several = options.command == Command::Program || options.command == Command::Write;
  std::vector<spi::CableChoice> choices;
  for (const std::string& text : texts) {
    if (text == kEveryCable) {
      if (!several) {
        prompter.ShowMessage(
            {"--cable ftdi:all: only program and write take several cables.", "", ui::Icon::Stop});
        status = kUsageStatus;
        return std::nullopt;
      }
      if (!AddEveryAttachedCable(prompter, choices)) {
        status = kFailedStatus;
        return std::nullopt;
      }
      continue;
    }
    std::string error;
    const auto choice = spi::ParseCableChoice(text, error);
    if (!choice) {
      prompter.ShowMessage({error, "", ui::Icon::Stop});
      status = kUsageStatus;
      return std::nullopt;
    }
    choices.push_back(*choice);
  }
  // Two runs on one siren at once would write over each other.
  for (size_t i = 0; i < choices.size(); ++i) {
    // Starting j below i compares each pair once. It also catches a location given beside ftdi:all
    // when the survey has already added that location.
    for (size_t j = 0; j < i; ++j) {
      if (CableText(choices[i]) == CableText(choices[j])) {
        prompter.ShowMessage(
            {"The cable " + CableText(choices[i]) + " is named twice.", "", ui::Icon::Stop});
        status = kUsageStatus;
        return std::nullopt;
      }
    }
  }
  return choices;
}

// The text is both what messages show and the identity that ResolveCables compares, so a change of
// wording here also changes which cables count as the same.
std::string CableText(const spi::CableChoice& choice) {
  if (choice.simulated) {
    // Resolved, so that two names of one file are seen to be one siren.
    std::error_code error;
    // weakly_canonical follows links in the part of the path that exists and accepts a rest that
    // does not, so a simulation file need not exist yet.
    const auto path = std::filesystem::weakly_canonical(
        std::filesystem::path(AbsolutePath(choice.simulationPath)), error);
    return "sim:" + (error ? AbsolutePath(choice.simulationPath) : path.string());
  }
  // The serial number is preferred: a choice with both a serial and a location is named by its
  // serial alone.
  if (!choice.ftdi.serial.empty()) return "ftdi:serial=" + choice.ftdi.serial;
  if (!choice.ftdi.location.empty()) return "ftdi:location=" + choice.ftdi.location;
  return "ftdi";
}

}  // namespace cli
