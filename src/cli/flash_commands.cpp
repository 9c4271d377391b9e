#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "base/sha256.h"
#include "cli/cable_list.h"
#include "cli/cancel_signals.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/image_input.h"
#include "cli/siren_record.h"
#include "cli/terminal_progress.h"
#include "files/siren_image_flows.h"
#include "image/firmware_commands.h"
#include "image/program_flow.h"
#include "spi/flash_chips.h"
#include "spi/m25p_protocol.h"
#include "ui/text_format.h"

namespace cli {
namespace {

std::string Absolute(const std::string& path) {
  return std::filesystem::absolute(path).lexically_normal().string();
}

// How a flash command reports: its loudness, and where its progress goes.
struct Reporting {
  MessageOutput& output;
  Loudness loudness;
  ProgressStyle style;
};

Reporting ReportingFor(const Options& options, MessageOutput& output) {
  const auto loudness = Loudness(std::clamp(options.verbosity, -1, 2));
  const ProgressStyle style = loudness == Loudness::Quiet ? ProgressStyle::Silent
                              : output.isTerminal()       ? ProgressStyle::Terminal
                                                          : ProgressStyle::Log;
  return {output, loudness, style};
}

// The command's image file, or standard input for "-"; nothing, the user told why, when it
// cannot be read.
std::optional<ImageInput> ReadImageArgument(const Options& options, ui::Prompter& prompter) {
  std::string reason;
  auto input = ReadImageInput(options.input == "-" ? "-" : Absolute(options.input), reason);
  if (!input && !reason.empty()) prompter.ShowMessage({"Error trying to open data.\n" + reason});
  return input;
}

// The status of a command whose image file could not be had: refused, or ended by the signal
// that came while it waited for standard input (nothing has reached the siren).
int UnreadImageStatus(MessageOutput& output) {
  const int signal = CancelSignals::Received();
  if (signal == 0) return kRefusedStatus;
  output.Write(MessagePrefix("") + "Cancelled.\n");
  return StatusOf(ui::FlowOutcome::Cancelled, signal);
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
                            ui::Prompter& prompter, const ImageInput& input) {
  if (input.length == 0 || input.length > spi::kLargestFlashBytes) {
    prompter.ShowMessage({input.length == 0 ? "Image file is empty.\nNothing has been compared."
                                            : "Image file is larger than the flash chip.\nNothing "
                                              "has been compared."});
    return ui::FlowOutcome::Refused;
  }
  spi::FlashLink::Session session(link);
  if (!session.open()) return ui::FlowOutcome::Unreachable;
  if (input.length > uint64_t(link.m_nFlashLastAddress) + 1) {
    prompter.ShowMessage({"Image file is larger than the flash chip.\nNothing has been compared."});
    return ui::FlowOutcome::Refused;
  }
  const uint32_t length = uint32_t(input.length);
  auto progress = factory.Create(image::kProgressTitle, false);
  link.m_pProgress = progress.get();
  progress->MakeModal("Progress", false);
  progress->SetRange(0, int((length + spi::m25p::kPageSize - 1) / spi::m25p::kPageSize), 1);
  progress->SetStatusText("Verifying...");
  link.m_bAbort = 0;
  const bool same = link.VerifyFlash(length, input.contents.data()) == 1;
  const bool cancelled = progress->IsCancelled();
  link.m_pProgress = nullptr;
  progress.reset();
  const bool closed = session.Close();
  if (cancelled) return ui::FlowOutcome::Cancelled;
  if (!same) return link.m_bAbort ? ui::FlowOutcome::Failed : ui::FlowOutcome::Different;
  return closed ? ui::FlowOutcome::Completed : ui::FlowOutcome::Failed;
}

// The siren's flash copied to standard output: read into a file with no name first, open to
// this process alone and gone with it however it ends, so that nothing reaches the output
// unless every page is in.
ui::FlowOutcome ReadToOutput(files::SirenImageFlows& flows, ui::Prompter& prompter,
                             std::ostream& out) {
  std::error_code noTemp;
  std::filesystem::path temp = std::filesystem::temp_directory_path(noTemp);
  if (noTemp) temp = "/tmp";
  base::FileOutput copy;
  std::string reason;
  if (!copy.OpenAnonymous(temp.string(), reason)) {
    prompter.ShowMessage({"A temporary file could not be created.\n" + reason, "", ui::Icon::Stop});
    return ui::FlowOutcome::Failed;
  }
  ui::FlowOutcome outcome = flows.ReadSirenInto(copy);
  if (outcome == ui::FlowOutcome::Completed && !CopyFileTo(copy.descriptor(), out, reason)) {
    prompter.ShowMessage({"The copy could not be written.\n" + reason, "", ui::Icon::Stop});
    outcome = ui::FlowOutcome::Failed;
  }
  return outcome;
}

// The exit status of one siren's run: a job done with errors or warnings on the way is no
// clean success (see Run).
int SirenStatus(ui::FlowOutcome outcome, const ConsolePrompter& prompter) {
  const int status = StatusOf(outcome, CancelSignals::Received());
  return status == 0 && prompter.problemsShown() > 0 ? kFailedStatus : status;
}

void Finish(SirenRecord& record, ui::FlowOutcome outcome, const ConsolePrompter& prompter,
            std::chrono::steady_clock::time_point start) {
  record.outcome = outcome;
  record.status = SirenStatus(outcome, prompter);
  record.problem = prompter.firstProblem();
  record.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What every siren of a program or write run gets.
struct SirenWork {
  Command command;
  std::vector<uint8_t> image;  // program: the prepared image; write: the file's first bytes
  uint64_t fileLength = 0;     // write: the file's whole length
  bool verify = true;
  bool verbose = false;
  std::string imageSha256;
};

// One siren of several, on a thread of its own: its own cable, link, messages and progress line.
SirenRecord RunOneSiren(const spi::CableChoice& choice, const SirenWork& work,
                        const Reporting& reporting) {
  const auto start = std::chrono::steady_clock::now();
  SirenRecord record;
  record.cable = CableText(choice);
  record.started = std::chrono::system_clock::now();
  record.imageBytes = work.command == Command::Write ? work.fileLength : work.image.size();
  record.imageSha256 = work.imageSha256;
  ConsolePrompter prompter(reporting.output, reporting.loudness, record.cable);
  std::string error;
  const auto cable = spi::OpenCable(choice, error);
  if (!cable) {
    prompter.ShowMessage({"The simulated siren cannot be used.\n" + error, "", ui::Icon::Stop});
    Finish(record, ui::FlowOutcome::Unreachable, prompter, start);
    return record;
  }
  ui::NullStatusView view;
  TerminalProgressFactory progress(reporting.output, reporting.style, record.cable);
  spi::FlashLink link(*cable, prompter, view);
  link.m_bVerbose = work.verbose;

  ui::FlowOutcome outcome = ui::FlowOutcome::Unreachable;
  if (work.command == Command::Write) {
    outcome = files::SirenImageFlows(link, prompter, view, progress)
                  .WriteImage(work.image, work.fileLength, work.verify);
  } else {
    spi::FlashLink::Session session(link);
    if (session.open()) {
      // The image was built for the largest chip; this siren's may be smaller.
      if (work.image.size() > link.m_nFlashLastAddress) {
        prompter.ShowMessage({"Chosen files too big for flash chip"});
        outcome = ui::FlowOutcome::Refused;
      } else {
        outcome =
            image::ProgramFlow(link, prompter, view, progress).WriteImage(work.image, work.verify);
      }
      outcome = ui::AfterClose(outcome, session.Close());
    }
  }
  record.signature = link.m_nSignature;
  Finish(record, outcome, prompter, start);
  return record;
}

// Appends the records to --log, if one was given; a log that cannot be written fails the run,
// since a line without its record is what the log is there to prevent.
int Log(const Options& options, const std::vector<SirenRecord>& records, ui::Prompter& prompter) {
  if (options.log.empty()) return 0;
  std::string lines;
  for (const SirenRecord& record : records) lines += JsonLine(record);
  std::string reason;
  if (AppendToLog(options.log, lines, reason)) return 0;
  prompter.ShowMessage({"The log could not be written.\n" + reason, "", ui::Icon::Stop});
  return kFailedStatus;
}

// program and write on several sirens at once: the messages are prepared (or the file read)
// once, then every siren is written on a thread of its own.
int SeveralSirens(const Options& options, const std::vector<spi::CableChoice>& choices,
                  ConsolePrompter& prompter, const Reporting& reporting, std::ostream& out) {
  SirenWork work;
  work.command = options.command;
  work.verbose = reporting.loudness >= Loudness::Informative;
  image::PreparationInputs inputs;
  if (options.command == Command::Program) {
    const auto setup = ReadSetup(options.input, prompter);
    if (!setup) return kRefusedStatus;
    inputs.setup = *setup;
    inputs.m_strAppDir = ProgramFolder();
    inputs.workFolder = WorkFolder(options);
    inputs.m_bVerbose = work.verbose;
    inputs.m_nFlashLastAddress = spi::kLargestFlashBytes - 1;
    ui::NullStatusView view;
    image::SlotLabels labels;
    std::string flashId;
    image::PreparedImage prepared =
        image::PrepareSirenImage(inputs, prompter, view, labels, flashId);
    if (!prepared) return StatusOf(prepared.ending(), 0);
    work.image = std::move(*prepared);
    work.verify = options.verify.value_or(setup->m_bVerify != 0);
  } else {
    auto input = ReadImageArgument(options, prompter);
    if (!input) return kRefusedStatus;
    work.image = std::move(input->contents);
    work.fileLength = input->length;
    work.verify = options.verify.value_or(true);
  }
  work.imageSha256 = base::Sha256Hex(work.image);

  const CancelSignals signals;
  std::vector<SirenRecord> records(choices.size());
  {
    std::vector<std::jthread> runs;
    for (size_t i = 0; i < choices.size(); ++i) {
      runs.emplace_back([&, i] { records[i] = RunOneSiren(choices[i], work, reporting); });
    }
  }
  if (options.command == Command::Program) image::DeleteTemporaryAudioFiles(inputs, prompter);

  if (reporting.loudness != Loudness::Quiet) PrintSummary(records, out);
  const int logged = Log(options, records, prompter);
  for (const SirenRecord& record : records) {
    if (record.status != 0) return record.status;
  }
  return logged;
}

}  // namespace

int FlashCommand(const Options& options, ConsolePrompter& prompter, MessageOutput& output,
                 std::ostream& out) {
  std::string error;
  // Faults that cannot be read would make a test run prove nothing: a usage error, whatever
  // the cable.
  if (!spi::SimulatedFaultsFromEnvironment(error)) {
    output.Write(MessagePrefix("") + error + "\n");
    return kUsageStatus;
  }
  const Reporting reporting = ReportingFor(options, output);
  int refusal = 0;
  const auto choices = ResolveCables(options, prompter, refusal);
  if (!choices) return refusal;
  if (choices->size() > 1) return SeveralSirens(options, *choices, prompter, reporting, out);
  const spi::CableChoice& choice = choices->front();

  // Only the commands that write a siren make a simulated one that is not there yet.
  const bool onlyLooks = options.command == Command::Identify ||
                         options.command == Command::Verify || options.command == Command::Read;
  const auto cable = spi::OpenCable(
      choice, error, onlyLooks ? spi::MissingSiren::Refuse : spi::MissingSiren::Create);
  if (!cable) {
    prompter.ShowMessage({"The simulated siren cannot be used.\n" + error, "", ui::Icon::Stop});
    return kFailedStatus;
  }
  // From here on Ctrl-C, SIGTERM and SIGHUP cancel the flow instead of ending the tool
  // mid-write.
  const CancelSignals signals;
  ui::NullStatusView view;
  TerminalProgressFactory progress(output, reporting.style);
  spi::FlashLink link(*cable, prompter, view);
  link.m_bVerbose = reporting.loudness >= Loudness::Informative;
  const auto start = std::chrono::steady_clock::now();
  SirenRecord record;
  record.cable = CableText(choice);
  record.started = std::chrono::system_clock::now();
  // Where the command's result goes; the copy of read - takes standard output for itself.
  bool dataOnOutput = false;

  ui::FlowOutcome outcome = ui::FlowOutcome::Refused;
  switch (options.command) {
    case Command::Identify:
      return Identify(link, choice, out);
    case Command::Verify: {
      const auto input = ReadImageArgument(options, prompter);
      if (!input) return UnreadImageStatus(output);
      outcome = VerifyImage(link, progress, prompter, *input);
      break;
    }
    case Command::Program: {
      const auto setup = ReadSetup(options.input, prompter);
      if (!setup) return kRefusedStatus;
      image::PreparationInputs inputs;
      inputs.setup = *setup;
      if (options.verify) inputs.setup.m_bVerify = *options.verify ? 1 : 0;
      inputs.m_strAppDir = ProgramFolder();
      inputs.workFolder = WorkFolder(options);
      image::SlotLabels labels;
      image::ProgramFlow flow(link, prompter, view, progress);
      flow.SetImageObserver([&record](const std::vector<uint8_t>& image) {
        record.imageBytes = image.size();
        record.imageSha256 = base::Sha256Hex(image);
      });
      outcome = flow.OnProgram(inputs, labels);
      break;
    }
    case Command::Read: {
      files::SirenImageFlows flows(link, prompter, view, progress);
      if (options.input == "-") {
        dataOnOutput = true;
        outcome = ReadToOutput(flows, prompter, out);
      } else {
        std::string folder;
        prompter.QueueFile(Absolute(options.input));
        outcome = flows.SirenReader(folder);
      }
      break;
    }
    case Command::Write: {
      const auto input = ReadImageArgument(options, prompter);
      if (!input) return UnreadImageStatus(output);
      record.imageBytes = input->length;
      record.imageSha256 = base::Sha256Hex(input->contents);
      outcome = files::SirenImageFlows(link, prompter, view, progress)
                    .WriteImage(input->contents, input->length, options.verify.value_or(true));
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
  record.signature = link.m_nSignature;
  Finish(record, outcome, prompter, start);
  if (record.status == 0 && reporting.loudness != Loudness::Quiet) {
    if (dataOnOutput) {
      output.Write(MessagePrefix("") + "Done.\n");
    } else {
      out << "Done.\n";
    }
  }
  if (outcome == ui::FlowOutcome::Cancelled) output.Write(MessagePrefix("") + "Cancelled.\n");
  const int logged = options.command == Command::Program || options.command == Command::Write
                         ? Log(options, {record}, prompter)
                         : 0;
  const int status = StatusOf(outcome, CancelSignals::Received());
  return status != 0 ? status : logged;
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
