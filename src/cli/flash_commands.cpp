#include <filesystem>

#include "cli/commands.h"
#include "cli/terminal_progress.h"
#include "files/siren_image_flows.h"
#include "image/firmware_commands.h"
#include "image/program_flow.h"
#include "spi/cable_choice.h"

namespace cli {
namespace {

int ExitStatus(ui::FlowOutcome outcome) { return outcome == ui::FlowOutcome::Completed ? 0 : 1; }

std::string Absolute(const std::string& path) {
  return std::filesystem::absolute(path).lexically_normal().string();
}

}  // namespace

int FlashCommand(const Options& options, ConsolePrompter& prompter, std::ostream& out,
                 std::ostream& err, bool errIsTerminal) {
  std::string error;
  const auto choice =
      spi::ParseCableChoice(options.cable ? *options.cable : spi::CableChoiceText(""), error);
  if (!choice) {
    prompter.ShowMessage({error, "", ui::Icon::Stop});
    return 1;
  }
  const auto cable = spi::OpenCable(*choice, error);
  if (!cable) {
    prompter.ShowMessage({"The simulated siren cannot be used.\n" + error, "", ui::Icon::Stop});
    return 1;
  }
  ui::NullStatusView view;
  TerminalProgressFactory progress(err, errIsTerminal);
  spi::FlashLink link(*cable, prompter, view);
  link.m_bVerbose = options.verbose;

  ui::FlowOutcome outcome = ui::FlowOutcome::Refused;
  switch (options.command) {
    case Command::Program: {
      const auto setup = ReadSetup(options.input, prompter);
      if (!setup) return 1;
      image::PreparationInputs inputs;
      inputs.setup = *setup;
      if (options.verify) inputs.setup.m_bVerify = 1;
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
      outcome =
          files::SirenImageFlows(link, prompter, view, progress).SirenWriter(folder, options.verify);
      break;
    }
    case Command::UpdateFirmware: {
      image::SirenSetup setup;
      if (!options.config.empty()) {
        const auto configured = ReadSetup(options.config, prompter);
        if (!configured) return 1;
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
      return 2;
  }
  if (outcome == ui::FlowOutcome::Completed) out << "Done.\n";
  if (outcome == ui::FlowOutcome::Cancelled) err << "Cancelled.\n";
  return ExitStatus(outcome);
}

}  // namespace cli
