#include <csignal>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "base/input_file.h"
#include "cli/cancel_signals.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/terminal_progress.h"
#include "files/siren_image_flows.h"
#include "image/firmware_commands.h"
#include "image/program_flow.h"
#include "spi/cable_choice.h"
#include "spi/flash_chips.h"
#include "spi/m25p_protocol.h"
#include "ui/text_format.h"

namespace cli {
namespace {

std::string Absolute(const std::string& path) {
  return std::filesystem::absolute(path).lexically_normal().string();
}

// The cable as the user chose it, in the words of --cable.
std::string CableText(const spi::CableChoice& choice) {
  if (choice.simulated) return "sim:" + Absolute(choice.simulationPath);
  if (!choice.ftdi.serial.empty()) return "ftdi:serial=" + choice.ftdi.serial;
  if (!choice.ftdi.location.empty()) return "ftdi:location=" + choice.ftdi.location;
  return "ftdi";
}

// Opens the link, prints what answers on it, and closes it again.
int Identify(spi::FlashLink& link, const spi::CableChoice& choice, std::ostream& out) {
  spi::FlashLink::Session session(link);
  if (!session.open()) return kFailedStatus;  // the link has said why
  const spi::FlashChip* chip = spi::ChipOfSignature(link.m_nSignature);
  if (chip != nullptr) {
    const bool mebibytes = chip->bytes >= (1u << 20);
    out << ui::Format("Signature: 0x%02x\nChip: %s, %u %s (%u bytes, %u sectors of 64 KiB)\n",
                      unsigned(chip->signature), chip->name, chip->bytes >> (mebibytes ? 20 : 10),
                      mebibytes ? "MiB" : "KiB", chip->bytes, chip->sectors());
  }
  out << "Cable: " << CableText(choice) << "\n";
  return session.Close() ? 0 : kFailedStatus;
}

// Compares the siren with an image file; nothing is written.
ui::FlowOutcome VerifyImage(spi::FlashLink& link, ui::ProgressWindowFactory& factory,
                            ui::Prompter& prompter, const std::string& path) {
  std::string reason;
  base::UniqueFile file = base::OpenRegularFile(path, reason);
  const uint64_t length = file ? base::FileSize(file.get()) : 0;
  if (!file) {
    prompter.ShowMessage({"Error trying to open data.\n" + reason});
    return ui::FlowOutcome::Refused;
  }
  if (length == 0 || length > spi::kLargestFlashBytes) {
    prompter.ShowMessage({length == 0 ? "Image file is empty.\nNothing has been compared."
                                      : "Image file is larger than the flash chip.\nNothing has "
                                        "been compared."});
    return ui::FlowOutcome::Refused;
  }
  std::vector<uint8_t> image(length);
  if (std::fread(image.data(), 1, image.size(), file.get()) != image.size()) {
    prompter.ShowMessage({"Error trying to open data."});
    return ui::FlowOutcome::Refused;
  }
  file.reset();
  spi::FlashLink::Session session(link);
  if (!session.open()) return ui::FlowOutcome::Unreachable;
  if (length > uint64_t(link.m_nFlashLastAddress) + 1) {
    prompter.ShowMessage({"Image file is larger than the flash chip.\nNothing has been compared."});
    return ui::FlowOutcome::Refused;
  }
  auto progress = factory.Create(image::kProgressTitle, false);
  link.m_pProgress = progress.get();
  progress->MakeModal("Progress", false);
  progress->SetRange(0, int((length + spi::m25p::kPageSize - 1) / spi::m25p::kPageSize), 1);
  progress->SetStatusText("Verifying...");
  link.m_bAbort = 0;
  const bool same = link.VerifyFlash(uint32_t(length), image.data()) == 1;
  const bool cancelled = progress->IsCancelled();
  link.m_pProgress = nullptr;
  progress.reset();
  const bool closed = session.Close();
  if (cancelled) return ui::FlowOutcome::Cancelled;
  if (!same) return link.m_bAbort ? ui::FlowOutcome::Failed : ui::FlowOutcome::Different;
  return closed ? ui::FlowOutcome::Completed : ui::FlowOutcome::Failed;
}

}  // namespace

int FlashCommand(const Options& options, ConsolePrompter& prompter, std::ostream& out,
                 std::ostream& err, bool errIsTerminal) {
  std::string error;
  // Faults that cannot be read would make a test run prove nothing: a usage error, whatever
  // the cable.
  if (!spi::SimulatedFaultsFromEnvironment(error)) {
    err << kToolName << ": " << error << "\n";
    return kUsageStatus;
  }
  const auto choice =
      spi::ParseCableChoice(options.cable ? *options.cable : spi::CableChoiceText(""), error);
  if (!choice) {
    prompter.ShowMessage({error, "", ui::Icon::Stop});
    return kUsageStatus;
  }
  const auto cable = spi::OpenCable(*choice, error);
  if (!cable) {
    prompter.ShowMessage({"The simulated siren cannot be used.\n" + error, "", ui::Icon::Stop});
    return kFailedStatus;
  }
  // From here on Ctrl-C and SIGTERM cancel the flow instead of ending the tool mid-write.
  const CancelSignals signals;
  ui::NullStatusView view;
  TerminalProgressFactory progress(err, errIsTerminal);
  spi::FlashLink link(*cable, prompter, view);
  link.m_bVerbose = options.verbose;

  ui::FlowOutcome outcome = ui::FlowOutcome::Refused;
  switch (options.command) {
    case Command::Identify:
      return Identify(link, *choice, out);
    case Command::Verify:
      outcome = VerifyImage(link, progress, prompter, Absolute(options.input));
      break;
    case Command::Program: {
      const auto setup = ReadSetup(options.input, prompter);
      if (!setup) return kRefusedStatus;
      image::PreparationInputs inputs;
      inputs.setup = *setup;
      if (options.verify) inputs.setup.m_bVerify = *options.verify ? 1 : 0;
      inputs.m_strAppDir = ProgramFolder();
      inputs.workFolder = WorkFolder(options);
      image::SlotLabels labels;
      outcome = image::ProgramFlow(link, prompter, view, progress).OnProgram(inputs, labels);
      break;
    }
    case Command::Read: {
      std::string folder;
      prompter.QueueFile(Absolute(options.input));
      outcome = files::SirenImageFlows(link, prompter, view, progress).SirenReader(folder);
      break;
    }
    case Command::Write: {
      std::string folder;
      prompter.QueueFile(Absolute(options.input));
      outcome = files::SirenImageFlows(link, prompter, view, progress)
                    .SirenWriter(folder, options.verify.value_or(true));
      break;
    }
    case Command::UpdateFirmware: {
      image::SirenSetup setup;
      if (!options.config.empty()) {
        const auto configured = ReadSetup(options.config, prompter);
        if (!configured) return kRefusedStatus;
        setup.m_nVolume = configured->m_nVolume;
      }
      image::FirmwareDisplay display;
      prompter.QueueAnswer(ui::Answer::No);  // the warning asks "Abort?": running it means no
      prompter.QueueFile(Absolute(options.input));
      outcome = image::FirmwareCommands(link, prompter, view, progress)
                    .UpdateFirmwareOnly(setup, display, ProgramFolder());
      break;
    }
    default:
      return kUsageStatus;
  }
  // A job done with errors or warnings on the way is no clean success (see Run).
  if (outcome == ui::FlowOutcome::Completed && prompter.problemsShown() == 0) out << "Done.\n";
  if (outcome == ui::FlowOutcome::Cancelled) err << "Cancelled.\n";
  return StatusOf(outcome, CancelSignals::Received());
}

int StatusOf(ui::FlowOutcome outcome, int cancelledBy) {
  switch (outcome) {
    case ui::FlowOutcome::Completed:
      return 0;
    case ui::FlowOutcome::Refused:
      return kRefusedStatus;
    case ui::FlowOutcome::Different:
      return kDifferentStatus;
    case ui::FlowOutcome::Cancelled:
      return kCancelledStatusBase + (cancelledBy != 0 ? cancelledBy : SIGINT);
    case ui::FlowOutcome::Failed:
    case ui::FlowOutcome::Unreachable:
      break;
  }
  return kFailedStatus;
}

}  // namespace cli
