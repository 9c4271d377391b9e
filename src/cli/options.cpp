#include "cli/options.h"

#include <cstdlib>

namespace cli {
namespace {

struct CommandInfo {
  const char* name;
  Command command;
  const char* help;
};

constexpr CommandInfo kCommands[] = {
    {"build-image", Command::BuildImage,
     "Usage: halvon-siren build-image CONFIG.hfg -o IMAGE.hmg [--signature 0x11..0x15]\n"
     "                                [--work-dir DIR] [--verbose]\n"
     "\n"
     "Prepares the voice messages of a configuration file exactly as Program does (broadcast-free\n"
     "mono copies, resampling to 22010 samples/s, 12-bit rounding and packing), builds the siren\n"
     "flash image with its message table and firmware window, and writes the image bytes to\n"
     "IMAGE.hmg. Relative paths in the configuration file are taken from its own folder.\n"
     "\n"
     "  -o, --output IMAGE.hmg  where to write the image (written only when it was built whole)\n"
     "  --signature SIG         electronic signature of the chip the image must fit:\n"
     "                          0x11 256 KiB, 0x12 512 KiB, 0x13 1 MiB, 0x14 2 MiB, 0x15 4 MiB\n"
     "                          (default 0x15)\n"
     "  --work-dir DIR          folder for the temporary audio files\n"
     "                          (default: the user's cache folder, Halvon/work)\n"
     "  --verbose               also print the informational messages\n"},
    {"inspect", Command::Inspect,
     "Usage: halvon-siren inspect IMAGE.hmg [--extract DIR]\n"
     "\n"
     "Prints the header of a siren flash image: for each message (numbered as on screen) its last\n"
     "sample index, start offset, tone, beacon, repeat word and volume; the DIP switch byte; the\n"
     "firmware-update byte; and whether the firmware window holds data.\n"
     "\n"
     "  --extract DIR  write each distinct message as a 16-bit mono WAV file at 22010 samples/s\n"},
};

constexpr const char* kToolHelp =
    "Usage: halvon-siren COMMAND [ARGUMENTS]\n"
    "\n"
    "Builds and examines Halvon Torvi siren flash images.\n"
    "\n"
    "Commands:\n"
    "  build-image  prepare a configuration file's messages and build the flash image\n"
    "  inspect      print the header of a flash image and extract its messages\n"
    "\n"
    "Run 'halvon-siren COMMAND --help' for a command's options.\n";

bool ParseSignature(const std::string& text, int& signature) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0' || value < 0x11 || value > 0x15) return false;
  signature = int(value);
  return true;
}

}  // namespace

std::string HelpText(Command command) {
  for (const auto& info : kCommands) {
    if (info.command == command) return info.help;
  }
  return kToolHelp;
}

ParseResult Parse(const std::vector<std::string>& arguments) {
  ParseResult result;
  Options& options = result.options;
  if (arguments.empty()) {
    result.error = "no command given";
    return result;
  }
  const std::string& first = arguments[0];
  if (first == "--help" || first == "-h" || first == "help") {
    options.help = true;
    return result;
  }
  for (const auto& info : kCommands) {
    if (first == info.name) options.command = info.command;
  }
  if (options.command == Command::None) {
    result.error = "unknown command '" + first + "'";
    return result;
  }

  std::vector<std::string> positional;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= arguments.size()) {
        result.error = "option " + argument + " needs a value";
        return false;
      }
      into = arguments[++i];
      return true;
    };
    const bool building = options.command == Command::BuildImage;
    if (argument == "--help" || argument == "-h") {
      options.help = true;
    } else if (building && (argument == "-o" || argument == "--output")) {
      if (!value(options.output)) return result;
    } else if (building && argument == "--work-dir") {
      if (!value(options.workDir)) return result;
    } else if (building && argument == "--verbose") {
      options.verbose = true;
    } else if (building && argument == "--signature") {
      std::string text;
      if (!value(text)) return result;
      if (!ParseSignature(text, options.signature)) {
        result.error = "--signature takes 0x11 to 0x15, not '" + text + "'";
        return result;
      }
    } else if (!building && argument == "--extract") {
      if (!value(options.extractDir)) return result;
    } else if (argument.size() > 1 && argument[0] == '-') {
      result.error = "unknown option '" + argument + "'";
      return result;
    } else {
      positional.push_back(argument);
    }
  }
  if (options.help) return result;
  if (positional.size() != 1) {
    result.error = positional.empty() ? "missing input file" : "too many arguments";
    return result;
  }
  options.input = positional[0];
  if (options.command == Command::BuildImage && options.output.empty()) {
    result.error = "missing -o IMAGE.hmg";
  }
  return result;
}

}  // namespace cli
