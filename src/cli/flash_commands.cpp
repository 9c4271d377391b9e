#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>
#include <vector>

#include "base/sha256.h"
#include "base/text_format.h"
#include "cli/cable_list.h"
#include "cli/cancel_signals.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/image_input.h"
#include "cli/siren_record.h"
#include "cli/terminal_progress.h"
#include "flows/firmware_update.h"
#include "flows/identify.h"
#include "flows/program.h"
#include "flows/siren_reader.h"
#include "flows/siren_writer.h"
#include "flows/verify.h"
#include "spi/flash_chips.h"

namespace cli {
namespace {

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
std::optional<flows::ImageFile> ReadImageArgument(const Options& options, ui::Prompter& prompter) {
  std::string reason;
  const std::string path =
      options.input == "-" ? "-" : std::filesystem::absolute(options.input).lexically_normal();
  auto input = ReadImageInput(path, reason);
  if (!input && !reason.empty()) prompter.ShowMessage({"Error trying to open data.\n" + reason});
  return input;
}

// The status of a command whose image file could not be had: refused, or ended by the signal
// that came while it waited for standard input (nothing has reached the siren).
int UnreadImageStatus(MessageOutput& output) {
  const int signal = CancelSignals::Received();
  if (signal == 0) return kRefusedStatus;
  output.Write(MessagePrefix("") + "Cancelled.\n");
  return StatusOf(flows::Ending::Cancelled, signal);
}

// What identify prints of the chip that answered, and the cable.
void PrintChip(const spi::FlashLink& link, const spi::CableChoice& choice, std::ostream& out) {
  if (const spi::FlashChip* chip = spi::ChipOfSignature(link.signature())) {
    const bool mebibytes = chip->bytes >= (1u << 20);
    out << base::Format("Signature: 0x%02x\nChip: %s, %u %s (%u bytes, %u sectors of 64 KiB)\n",
                        unsigned(chip->signature), chip->name, chip->bytes >> (mebibytes ? 20 : 10),
                        mebibytes ? "MiB" : "KiB", chip->bytes, chip->sectors());
    out << base::Format("Status register: 0x%02x (%s)\n", unsigned(link.statusRegister()),
                        link.writeProtected() ? "write-protected" : "not write-protected");
  }
  out << "Cable: " << CableText(choice) << "\n";
}

// The siren's flash copied to standard output: read into a file with no name first, open to
// this process alone and gone with it however it ends, so that nothing reaches the output
// unless every page is in.
flows::Outcome ReadToOutput(const flows::Context& context, std::ostream& out) {
  std::error_code noTemp;
  std::filesystem::path temp = std::filesystem::temp_directory_path(noTemp);
  if (noTemp) temp = "/tmp";
  base::FileOutput copy;
  std::string reason;
  if (!copy.OpenAnonymous(temp.string(), reason)) {
    const std::string message = "A temporary file could not be created.\n" + reason;
    context.prompter.ShowMessage({message, "", ui::Icon::Stop});
    return flows::Ended(flows::Ending::Failed, {message});
  }
  std::string folder;
  flows::Outcome outcome = flows::SirenReader(context, {folder, &copy});
  if (outcome.ending == flows::Ending::Completed && !CopyFileTo(copy.descriptor(), out, reason)) {
    const std::string message = "The copy could not be written.\n" + reason;
    context.prompter.ShowMessage({message, "", ui::Icon::Stop});
    outcome.ending = flows::Ending::Failed;
    outcome.problem = {message};
  }
  return outcome;
}

// The exit status of one siren's run: a job done with errors or warnings on the way is no
// clean success (see Run).
int SirenStatus(flows::Ending ending, const ConsolePrompter& prompter) {
  const int status = StatusOf(ending, CancelSignals::Received());
  return status == 0 && prompter.problemsShown() > 0 ? kFailedStatus : status;
}

// The box of a verify that found the flash different names only where; the first difference and
// how many bytes differ follow it.
void ReportDifference(const flows::Outcome& outcome, MessageOutput& output,
                      const std::string& source = "") {
  if (!outcome.problem.difference) return;
  output.Write(MessagePrefix(source) + spi::DescribeDifference(*outcome.problem.difference) + "\n");
}

void Finish(SirenRecord& record, const flows::Outcome& outcome, const ConsolePrompter& prompter,
            std::chrono::steady_clock::time_point start) {
  record.outcome = outcome.ending;
  record.signature = outcome.signature;
  record.status = SirenStatus(outcome.ending, prompter);
  record.problem = prompter.firstProblem();
  record.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What every siren of a program or write run gets.
struct SirenWork {
  Command command;
  flows::ImageFile image;  // program: the prepared image; write: the file's first bytes
  bool verify = true;
  bool verbose = false;
  std::string imageSha256;
};

// One siren of several, on a thread of its own: its own cable, link, messages and progress line.
SirenRecord RunOneSiren(const spi::CableChoice& choice, const SirenWork& work,
                        const Reporting& reporting, const ConsolePrompter& rules) {
  const auto start = std::chrono::steady_clock::now();
  SirenRecord record;
  record.cable = CableText(choice);
  record.started = std::chrono::system_clock::now();
  record.imageBytes = work.image.length;
  record.imageSha256 = work.imageSha256;
  ConsolePrompter prompter = rules.ForSource(record.cable);
  std::string error;
  const auto cable = spi::OpenCable(choice, error);
  if (!cable) {
    prompter.ShowMessage({"The simulated siren cannot be used.\n" + error, "", ui::Icon::Stop});
    Finish(record, flows::Ended(flows::Ending::Unreachable), prompter, start);
    return record;
  }
  ui::NullStatusView view;
  TerminalProgressFactory progress(reporting.output, reporting.style, record.cable);
  spi::FlashLink link(*cable, prompter, view);
  link.SetVerbose(work.verbose);
  const flows::Context context{link, prompter, view, progress};
  std::string folder;
  const flows::Outcome outcome =
      work.command == Command::Write
          ? flows::SirenWriter(context, {folder, work.verify, &work.image, {}, true})
          : flows::ProgramImage(context, {work.image.contents, work.verify});
  ReportDifference(outcome, reporting.output, record.cable);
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
    if (flows::RefusalOfDamagedImageFirmware(prompter, inputs)) return kRefusedStatus;
    ui::NullStatusView view;
    image::SlotLabels labels;
    std::string flashId;
    image::PreparedImage prepared =
        image::PrepareSirenImage(inputs, prompter, view, labels, flashId);
    if (!prepared) return prepared.failed() ? kFailedStatus : kRefusedStatus;
    work.image.length = prepared->size();
    work.image.contents = std::move(*prepared);
    work.verify = options.verify.value_or(setup->m_bVerify != 0);
  } else {
    auto input = ReadImageArgument(options, prompter);
    if (!input) return kRefusedStatus;
    if (flows::RefusalOfNonImage(prompter, *input, options.input)) return kRefusedStatus;
    work.image = std::move(*input);
    work.verify = options.verify.value_or(true);
  }
  work.imageSha256 = base::Sha256Hex(work.image.contents);

  const CancelSignals signals;
  std::vector<SirenRecord> records(choices.size());
  {
    std::vector<std::jthread> runs;
    for (size_t i = 0; i < choices.size(); ++i) {
      runs.emplace_back(
          [&, i] { records[i] = RunOneSiren(choices[i], work, reporting, prompter); });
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
  // Faults or a chip that cannot be read would make a test run prove nothing: a usage error,
  // whatever the cable.
  if (!spi::SimulatedFaultsFromEnvironment(error) || !spi::SimulatedChipFromEnvironment(error)) {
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
  link.SetVerbose(reporting.loudness >= Loudness::Informative);
  const flows::Context context{link, prompter, view, progress};
  const auto start = std::chrono::steady_clock::now();
  SirenRecord record;
  record.cable = CableText(choice);
  record.started = std::chrono::system_clock::now();
  // Where the command's result goes; the copy of read - takes standard output for itself.
  bool dataOnOutput = false;
  // The folder a file dialog opens in: the tool's policy names whole paths.
  std::string folder;

  flows::Outcome outcome;
  switch (options.command) {
    case Command::Identify:
      outcome = flows::Identify(context);
      if (outcome.signature != 0) PrintChip(link, choice, out);
      return StatusOf(outcome.ending, 0);
    case Command::Verify: {
      const auto input = ReadImageArgument(options, prompter);
      if (!input) return UnreadImageStatus(output);
      outcome = flows::Verify(context, {*input});
      break;
    }
    case Command::Program: {
      const auto setup = ReadSetup(options.input, prompter);
      if (!setup) return kRefusedStatus;
      flows::ProgramRequest request;
      request.inputs.setup = *setup;
      if (options.verify) request.inputs.setup.m_bVerify = *options.verify ? 1 : 0;
      request.inputs.m_strAppDir = ProgramFolder();
      request.inputs.workFolder = WorkFolder(options);
      request.imageBuilt = [&record](const std::vector<uint8_t>& image) {
        record.imageBytes = image.size();
        record.imageSha256 = base::Sha256Hex(image);
      };
      outcome = flows::Program(context, request);
      break;
    }
    case Command::Read:
      if (options.input == "-") {
        dataOnOutput = true;
        outcome = ReadToOutput(context, out);
      } else {
        outcome = flows::SirenReader(context, {folder});
      }
      break;
    case Command::Write: {
      const auto input = ReadImageArgument(options, prompter);
      if (!input) return UnreadImageStatus(output);
      record.imageBytes = input->length;
      record.imageSha256 = base::Sha256Hex(input->contents);
      outcome = flows::SirenWriter(context,
                                   {folder, options.verify.value_or(true), &*input, options.input});
      break;
    }
    case Command::UpdateFirmware: {
      image::SirenSetup setup;
      if (!options.config.empty()) {
        const auto configured = ReadSetup(options.config, prompter);
        if (!configured) return kRefusedStatus;
        setup.m_nVolume = configured->m_nVolume;
      }
      flows::FirmwareDisplay display;
      outcome = flows::UpdateFirmwareOnly(context, {setup, display, ProgramFolder()});
      break;
    }
    default:
      return kUsageStatus;
  }
  ReportDifference(outcome, output);
  Finish(record, outcome, prompter, start);
  if (record.status == 0 && reporting.loudness != Loudness::Quiet) {
    if (dataOnOutput) {
      output.Write(MessagePrefix("") + "Done.\n");
    } else {
      out << "Done.\n";
    }
  }
  if (outcome.ending == flows::Ending::Cancelled) {
    output.Write(MessagePrefix("") + "Cancelled.\n");
  }
  const int logged = options.command == Command::Program || options.command == Command::Write
                         ? Log(options, {record}, prompter)
                         : 0;
  const int status = StatusOf(outcome.ending, CancelSignals::Received());
  return status != 0 ? status : logged;
}

int StatusOf(flows::Ending ending, int cancelledBy) {
  switch (ending) {
    case flows::Ending::Completed:
      return 0;
    case flows::Ending::Refused:
      return kRefusedStatus;
    case flows::Ending::Different:
      return kDifferentStatus;
    case flows::Ending::Cancelled:
      return kCancelledStatusBase + (cancelledBy != 0 ? cancelledBy : SIGINT);
    case flows::Ending::Failed:
    case flows::Ending::Unreachable:
      break;
  }
  return kFailedStatus;
}

}  // namespace cli
