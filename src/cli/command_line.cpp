#include "cli/command_line.h"

#include <unistd.h>

#include <iostream>

#include "cli/commands.h"
#include "cli/console_prompter.h"
#include "cli/options.h"

namespace cli {

int Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  const ParseResult parsed = Parse(arguments);
  if (!parsed.error.empty()) {
    err << kToolName << ": " << parsed.error << "\n\n" << HelpText(parsed.options.command);
    return 2;
  }
  const Options& options = parsed.options;
  if (options.help) {
    out << HelpText(options.command);
    return 0;
  }
  ConsolePrompter prompter(err);
  switch (options.command) {
    case Command::BuildImage:
      return BuildImage(options, prompter, out);
    case Command::Inspect:
      return Inspect(options, prompter, out);
    case Command::None:
      return 2;
    default:
      return FlashCommand(options, prompter, out, err, &err == &std::cerr && isatty(2));
  }
}

int Main(int argc, char** argv) {
  return Run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}

}  // namespace cli
