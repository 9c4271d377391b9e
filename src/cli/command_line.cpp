#include "cli/command_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <iostream>

#include "cli/answer_policy.h"
#include "cli/cancel_signals.h"
#include "cli/commands.h"
#include "cli/console_prompter.h"
#include "cli/options.h"
#include "cli/output_names.h"

namespace cli {

namespace {

constexpr const char* kTryHelp = "Try 'halvon-siren --help'.\n";

// Whether everything written to standard output got there; says so on err when not.
bool OutputWritten(std::ostream& out, std::ostream& err) {
  if (out.flush()) return true;
  err << MessagePrefix("") << "The results could not be written to standard output.\n"
      << std::flush;
  return false;
}

int RunCommand(const Options& options, ConsolePrompter& prompter, MessageOutput& output,
               std::ostream& out) {
  if (!OutputNamesAllowed(options, prompter)) return kRefusedStatus;
  if (!OutputFilesCanBeMade(options, prompter)) return kFailedStatus;
  switch (options.command) {
    case Command::BuildImage:
      return BuildImage(options, prompter, output, out);
    case Command::Inspect:
      return Inspect(options, prompter, out);
    case Command::Cables:
      return Cables(prompter, output, out);
    case Command::Speak:
      return Speak(options, prompter, output, out);
    case Command::None:
      return kUsageStatus;
    default:
      return FlashCommand(options, prompter, output, out);
  }
}

}  // namespace

int Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
        ConsolePrompter::Unexpected unexpected) {
  const ParseResult parsed = Parse(arguments);
  if (!parsed.error.empty()) {
    err << kToolName << ": " << parsed.error << "\n" << kTryHelp;
    return kUsageStatus;
  }
  const Options& options = parsed.options;
  if (options.help || options.version) {
    out << (options.help ? HelpText(options.command) : VersionText());
    return OutputWritten(out, err) ? 0 : kFailedStatus;
  }
  const bool terminal = &err == &std::cerr && isatty(2);
  winsize size{};
  const size_t columns = terminal && ::ioctl(2, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
  MessageOutput output(err, terminal, columns);
  ConsolePrompter prompter(output, Loudness(std::clamp(options.verbosity, -1, 2)), {},
                           PolicyFor(options), std::move(unexpected));
  const int status = RunCommand(options, prompter, output, out);
  if (status == kUsageStatus) output.Write(kTryHelp);
  // A result that never reached standard output (a full disk, a closed pipe) is no success.
  if (status == 0 && !OutputWritten(out, err)) return kFailedStatus;
  // The window carries on after some errors (a recording without samples is programmed as
  // silence); a script must still learn that something was wrong.
  if (status == 0 && prompter.problemsShown() > 0) {
    output.Write(MessagePrefix("") + "finished, but with the errors or warnings above\n");
    return kFailedStatus;
  }
  return status;
}

int Main(int argc, char** argv) {
  int status = kFailedStatus;
  // The last guard: a fault that escaped the commands still ends with a message and status 1,
  // not an abort.
  try {
    status = Run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
  } catch (const std::exception& fault) {
    std::cerr << MessagePrefix("") << "internal error: " << fault.what() << "\n";
    return kFailedStatus;
  }
  const int signal = CancelSignals::Received();
  if (signal != 0 && status == kCancelledStatusBase + signal) EndBySignal(signal);
  return status;
}

}  // namespace cli
