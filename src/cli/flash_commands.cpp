#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>
#include <vector>

#include "base/input_file.h"
#include "base/sha256.h"
#include "base/text_format.h"
#include "cli/absolute_path.h"
#include "cli/cable_list.h"
#include "cli/cable_serial.h"
#include "cli/cancel_signals.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/image_input.h"
#include "cli/record_log.h"
#include "cli/siren_record.h"
#include "cli/terminal_progress.h"
#include "flows/ending_words.h"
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
  const std::string path = options.input == "-" ? "-" : AbsolutePath(options.input);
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

// The problem a siren's record keeps: what the flow says ended it (the address of a page that
// could not be read, of a byte that differs), else the first error or warning shown; and the
// cable's own reason for failing, when it gave one ("Error closing device." or "FT2232C device
// not found." alone tell a production line nothing).
std::string RecordedProblem(const flows::Outcome& outcome, const ConsolePrompter& prompter,
                            const std::string& cableReason) {
  std::string problem =
      outcome.problem.message.empty() ? prompter.firstProblem() : outcome.problem.message;
  if (!cableReason.empty() && problem.find(cableReason) == std::string::npos) {
    problem += (problem.empty() ? "" : "\n") + cableReason;
  }
  return problem;
}

// The box of a verify that found the flash different names only where; the first difference and
// how many bytes differ follow it.
void ReportDifference(const flows::Outcome& outcome, MessageOutput& output,
                      const std::string& source = "") {
  if (!outcome.problem.difference) return;
  output.Write(MessagePrefix(source) + spi::DescribeDifference(*outcome.problem.difference) + "\n");
}

// The flow a command that writes runs, as its ending words name it: program in firmware mode
// is the firmware update with WAVs.
flows::Flow FlowOf(Command command, bool firmwareMode) {
  switch (command) {
    case Command::Program:
      return firmwareMode ? flows::Flow::ProgramWithFirmware : flows::Flow::Program;
    case Command::UpdateFirmware:
      return flows::Flow::FirmwareOnly;
    default:
      return flows::Flow::SirenWriter;
  }
}

// What a write of only the changes did, once it completed: how many sectors it rewrote, or that
// the siren already held what was meant. Not under -q.
void ReportChanges(flows::Flow flow, const flows::Outcome& outcome, const Reporting& reporting,
                   const std::string& source = "") {
  if (reporting.loudness == Loudness::Quiet) return;
  const auto words = flows::ChangeWordsOf(flow, outcome);
  if (!words) return;
  reporting.output.Write(MessagePrefix(source) + flows::Filled(*words) + "\n");
}

// Fills in how a siren's run ended; cableReason is the cable's own word on its last failure.
void Finish(SirenRecord& record, const flows::Outcome& outcome, const ConsolePrompter& prompter,
            std::chrono::steady_clock::time_point start, const std::string& cableReason = {}) {
  record.outcome = outcome.ending;
  record.signature = outcome.signature;
  record.verified = outcome.verified;
  record.changes = outcome.changes;
  record.status = SirenStatus(outcome.ending, prompter);
  record.problem = RecordedProblem(outcome, prompter, cableReason);
  record.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A new record of one siren of this run, begun now.
SirenRecord BeginRecord(const RunFacts& run, const spi::CableChoice& choice,
                        const std::optional<std::string>& serial) {
  SirenRecord record;
  record.run = run;
  record.cable = CableText(choice);
  record.cableSerial = serial;
  record.started = std::chrono::system_clock::now();
  return record;
}

// The facts that every siren of this run shares, for the commands that keep a record.
RunFacts FactsOf(const Options& options) {
  const char* command = options.command == Command::Program ? "program"
                        : options.command == Command::Write ? "write"
                                                            : "update-firmware";
  RunFacts facts = FactsOfThisRun(command, options.input, options.label);
  // The file as it is now; write's image is hashed where it is read (standard input cannot be
  // read twice).
  std::string reason;
  if (options.command != Command::Write) {
    if (const auto bytes = base::ReadRegularFile(options.input, uint64_t(64) << 20, reason)) {
      facts.inputSha256 =
          base::Sha256Hex({reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()});
    }
  }
  return facts;
}

// Appends a siren's line to the log, when there is one; a line the log did not take fails the
// run, since a siren without its record is what the log is there to prevent.
bool Log(RecordLog* log, const SirenRecord& record, ui::Prompter& prompter) {
  if (log == nullptr) return true;
  std::string reason;
  if (log->Append(JsonLine(record), reason)) return true;
  prompter.ShowMessage({"The log could not be written.\n" + reason, "", ui::Icon::Stop});
  return false;
}

// Opens --log before any siren is touched; nothing, the user told, when it cannot be used.
bool OpenLog(const Options& options, RecordLog& log, ui::Prompter& prompter) {
  std::string reason;
  if (log.Open(options.log, reason)) return true;
  prompter.ShowMessage({"The log could not be opened.\n" + reason, "", ui::Icon::Stop});
  return false;
}

// What every siren of a program or write run gets.
struct SirenWork {
  Command command;
  flows::Flow flow = flows::Flow::SirenWriter;
  flows::ImageFile image;  // program: the prepared image; write: the file's first bytes
  bool verify = true;
  bool onlyChanges = false;
  bool verbose = false;
  std::string imageSha256;
  RunFacts run;
  RecordLog* log = nullptr;  // none without --log
};

// One siren of several, on a thread of its own: its own cable, link, messages and progress line.
// Its line goes to the log as soon as it ends, whatever the others are doing.
SirenRecord RunOneSiren(const spi::CableChoice& choice, const std::optional<std::string>& serial,
                        const SirenWork& work, const Reporting& reporting,
                        const ConsolePrompter& rules, bool& logged) {
  const auto start = std::chrono::steady_clock::now();
  SirenRecord record = BeginRecord(work.run, choice, serial);
  record.imageBytes = work.image.length;
  record.imageSha256 = work.imageSha256;
  ConsolePrompter prompter = rules.ForSource(record.cable);
  std::string error;
  const auto cable = spi::OpenCable(choice, error);
  if (!cable) {
    prompter.ShowMessage({"The simulated siren cannot be used.\n" + error, "", ui::Icon::Stop});
    Finish(record, flows::Ended(flows::Ending::Unreachable), prompter, start);
    logged = Log(work.log, record, prompter);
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
          ? flows::SirenWriter(context,
                               {folder, work.verify, &work.image, {}, true, work.onlyChanges})
          : flows::ProgramImage(context, {work.image.contents, work.verify, work.onlyChanges});
  ReportDifference(outcome, reporting.output, record.cable);
  ReportChanges(work.flow, outcome, reporting, record.cable);
  Finish(record, outcome, prompter, start, cable->FailureText());
  logged = Log(work.log, record, prompter);
  return record;
}

// program and write on several sirens at once: the messages are prepared (or the file read)
// once, then every siren is written on a thread of its own.
int SeveralSirens(const Options& options, const std::vector<spi::CableChoice>& choices,
                  RecordLog* log, ConsolePrompter& prompter, const Reporting& reporting,
                  std::ostream& out) {
  SirenWork work;
  work.command = options.command;
  work.flow = FlowOf(options.command, false);
  work.onlyChanges = options.onlyChanges;
  work.run = FactsOf(options);
  work.log = log;
  work.verbose = reporting.loudness >= Loudness::Informative;
  image::PreparationInputs inputs;
  if (options.command == Command::Program) {
    const auto setup = ReadImageSetup(options.input, prompter);
    if (!setup) return kRefusedStatus;
    inputs.setup = *setup;
    inputs.m_strAppDir = ProgramFolder();
    inputs.workFolder = WorkFolder(options);
    inputs.m_bVerbose = work.verbose;
    inputs.m_nFlashLastAddress = spi::kLargestFlashBytes - 1;
    inputs.sound = SoundChoicesOf(options);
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
    work.flow = FlowOf(options.command, setup->m_bFirmware != 0);
  } else {
    auto input = ReadImageArgument(options, prompter);
    if (!input) return kRefusedStatus;
    if (flows::RefusalOfNonImage(prompter, *input, options.input)) return kRefusedStatus;
    work.image = std::move(*input);
    work.verify = options.verify.value_or(true);
  }
  work.imageSha256 = base::Sha256Hex(work.image.contents);
  if (options.command == Command::Write) work.run.inputSha256 = work.imageSha256;
  const auto serials = CableSerials(choices);

  // A signal cancels every siren still being written; each writes its "cancelled" line.
  const CancelSignals signals;
  std::vector<SirenRecord> records(choices.size());
  std::vector<char> logged(choices.size(), 0);  // char: each thread writes its own
  {
    std::vector<std::jthread> runs;
    for (size_t i = 0; i < choices.size(); ++i) {
      runs.emplace_back([&, i] {
        bool taken = false;
        records[i] = RunOneSiren(choices[i], serials[i], work, reporting, prompter, taken);
        logged[i] = taken;
      });
    }
  }
  if (options.command == Command::Program) image::DeleteTemporaryAudioFiles(inputs, prompter);

  if (reporting.loudness != Loudness::Quiet) PrintSummary(records, out);
  for (const SirenRecord& record : records) {
    if (record.status != 0) return record.status;
  }
  return std::count(logged.begin(), logged.end(), 0) == 0 ? 0 : kFailedStatus;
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
  // The log first: a run that cannot keep its record must not touch a siren.
  RecordLog opened;
  RecordLog* log = nullptr;
  if (!options.log.empty()) {
    if (!OpenLog(options, opened, prompter)) return kFailedStatus;
    log = &opened;
  }
  const Reporting reporting = ReportingFor(options, output);
  int refusal = 0;
  const auto choices = ResolveCables(options, prompter, refusal);
  if (!choices) return refusal;
  if (choices->size() > 1) return SeveralSirens(options, *choices, log, prompter, reporting, out);
  const spi::CableChoice& choice = choices->front();
  const bool keepsRecord = options.command == Command::Program ||
                           options.command == Command::Write ||
                           options.command == Command::UpdateFirmware;
  const auto start = std::chrono::steady_clock::now();
  SirenRecord record;
  if (keepsRecord) record = BeginRecord(FactsOf(options), choice, CableSerials({choice}).front());

  // Only the commands that write a siren make a simulated one that is not there yet.
  const bool onlyLooks = options.command == Command::Identify ||
                         options.command == Command::Verify || options.command == Command::Read;
  const auto cable = spi::OpenCable(
      choice, error, onlyLooks ? spi::MissingSiren::Refuse : spi::MissingSiren::Create);
  if (!cable) {
    prompter.ShowMessage({"The simulated siren cannot be used.\n" + error, "", ui::Icon::Stop});
    if (keepsRecord) {
      Finish(record, flows::Ended(flows::Ending::Unreachable), prompter, start);
      Log(log, record, prompter);
    }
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
  // Where the command's result goes; the copy of read - takes standard output for itself.
  bool dataOnOutput = false;
  // The folder a file dialog opens in: the tool's policy names whole paths.
  std::string folder;
  // Program's set-up decides whether it runs in firmware mode.
  bool firmwareMode = false;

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
      const auto setup = ReadImageSetup(options.input, prompter);
      if (!setup) return kRefusedStatus;
      flows::ProgramRequest request;
      request.inputs.setup = *setup;
      if (options.verify) request.inputs.setup.m_bVerify = *options.verify ? 1 : 0;
      request.inputs.m_strAppDir = ProgramFolder();
      request.inputs.workFolder = WorkFolder(options);
      request.inputs.sound = SoundChoicesOf(options);
      request.imageBuilt = [&record](const std::vector<uint8_t>& image) {
        record.imageBytes = image.size();
        record.imageSha256 = base::Sha256Hex(image);
      };
      request.onlyChanges = options.onlyChanges;
      firmwareMode = setup->m_bFirmware != 0;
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
      record.run.inputSha256 = record.imageSha256;
      outcome = flows::SirenWriter(context, {folder, options.verify.value_or(true), &*input,
                                             options.input, false, options.onlyChanges});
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
      outcome = flows::UpdateFirmwareOnly(context,
                                          {setup, display, ProgramFolder(), options.onlyChanges});
      break;
    }
    default:
      return kUsageStatus;
  }
  ReportDifference(outcome, output);
  ReportChanges(FlowOf(options.command, firmwareMode), outcome, reporting);
  Finish(record, outcome, prompter, start, cable->FailureText());
  // The siren's line before "Done.": a run whose record is lost is not done.
  const bool logged = !keepsRecord || Log(log, record, prompter);
  const int status = StatusOf(outcome.ending, CancelSignals::Received());
  if (status == 0 && logged && record.status == 0 && reporting.loudness != Loudness::Quiet) {
    if (dataOnOutput) {
      output.Write(MessagePrefix("") + "Done.\n");
    } else {
      out << "Done.\n";
    }
  }
  if (outcome.ending == flows::Ending::Cancelled) {
    output.Write(MessagePrefix("") + "Cancelled.\n");
  }
  return status != 0 ? status : logged ? 0 : kFailedStatus;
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
