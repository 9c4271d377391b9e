#include "cli/command_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>

#include "cli/answer_policy.h"
#include "cli/cancel_signals.h"
#include "cli/commands.h"
#include "cli/console_prompter.h"
#include "cli/options.h"
#include "cli/output_names.h"

namespace cli {

namespace {

int RunCommand(const Options& options, ConsolePrompter& prompter, MessageOutput& output,
               std::ostream& out) {
  if (!OutputNamesAllowed(options, prompter)) return kRefusedStatus;
  if (!OutputFilesCanBeMade(options, prompter)) return kFailedStatus;
  switch (options.command) {
    case Command::BuildImage:
      return BuildImage(options, prompter, out);
    case Command::Inspect:
      return Inspect(options, prompter, out);
    case Command::Cables:
      return Cables(prompter, out);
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
    err << kToolName << ": " << parsed.error << "\n\n" << HelpText(parsed.options.command);
    return kUsageStatus;
  }
  const Options& options = parsed.options;
  if (options.help) {
    out << HelpText(options.command);
    return 0;
  }
  if (options.version) {
    out << VersionText();
    return 0;
  }
  const bool terminal = &err == &std::cerr && isatty(2);
  winsize size{};
  const size_t columns = terminal && ::ioctl(2, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
  MessageOutput output(err, terminal, columns);
  ConsolePrompter prompter(output, Loudness(std::clamp(options.verbosity, -1, 2)), {},
                           PolicyFor(options), std::move(unexpected));
  const int status = RunCommand(options, prompter, output, out);
  // The window carries on after some errors (a recording without samples is programmed as
  // silence); a script must still learn that something was wrong.
  if (status == 0 && prompter.problemsShown() > 0) {
    output.Write(MessagePrefix("") + "finished, but with the errors or warnings above\n");
    return kFailedStatus;
  }
  return status;
}

int Main(int argc, char** argv) {
  const int status = Run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
  const int signal = CancelSignals::Received();
  if (signal != 0 && status == kCancelledStatusBase + signal) EndBySignal(signal);
  return status;
}

}  // namespace cli
