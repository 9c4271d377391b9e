#include "cli/options.h"

#include <cstdlib>

#include "spi/flash_chips.h"

namespace cli {
namespace {

// The help texts are laid out as they print.
// clang-format off

// Options by the commands that take them.
enum Accepts : unsigned {
  kOutput = 1, kSignature = 2, kWorkDir = 4, kExtract = 8, kCable = 16, kVerify = 32,
  kConfig = 64, kVerbose = 128,
};

struct CommandInfo {
  const char* name;
  Command command;
  unsigned accepts;
  const char* help;
};

#define HALVON_CABLE_HELP                                                                      \
  "  --cable CABLE           ftdi: the FT2232C cable (default; the last one listed when several\n" \
  "                          are attached); ftdi:serial=SERIAL or ftdi:location=BUS-PORT[.PORT]:\n" \
  "                          the one with that serial number or at that USB location (see\n" \
  "                          'halvon-siren cables'); sim:PATH: a simulated siren whose flash is\n" \
  "                          the file PATH. Without it HALVON_CABLE decides.\n"
#define HALVON_VERBOSE_HELP "  --verbose               also print the informational messages\n"

constexpr CommandInfo kCommands[] = {
    {"build-image", Command::BuildImage, kOutput | kSignature | kWorkDir | kVerbose,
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
     "  --work-dir DIR          folder for the temporary audio files: new, empty, or one this\n"
     "                          program used before (default: a folder of this run's own in\n"
     "                          the user's cache folder, Halvon/work)\n" HALVON_VERBOSE_HELP},
    {"inspect", Command::Inspect, kExtract,
     "Usage: halvon-siren inspect IMAGE.hmg [--extract DIR]\n"
     "\n"
     "Prints the header of a siren flash image: for each message (numbered as on screen) its last\n"
     "sample index, start offset, tone, beacon, repeat word and volume; the DIP switch byte; the\n"
     "firmware-update byte; and whether the firmware window holds data.\n"
     "\n"
     "  --extract DIR  write each distinct message as a 16-bit mono WAV file at 22010 samples/s\n"},
    {"program", Command::Program, kCable | kVerify | kWorkDir | kVerbose,
     "Usage: halvon-siren program CONFIG.hfg [--verify] [--cable CABLE] [--work-dir DIR]\n"
     "                            [--verbose]\n"
     "\n"
     "Programs the siren as the Program button does: prepares the configuration's messages,\n"
     "builds the image, erases the sectors it needs, writes it page by page and, with Verify,\n"
     "reads it back. Verify comes from the configuration file unless --verify is given.\n"
     "Ctrl-C or SIGTERM cancels before the next sector or batch of pages: the siren is then\n"
     "left partly erased or programmed and must be programmed again before it is used.\n"
     "\n"
     "  --verify                read the siren back and compare, whatever the file says\n" HALVON_CABLE_HELP
     "  --work-dir DIR          folder for the temporary audio files\n" HALVON_VERBOSE_HELP},
    {"read", Command::Read, kCable | kVerbose,
     "Usage: halvon-siren read OUT.hmg [--cable CABLE] [--verbose]\n"
     "\n"
     "Copies the siren's whole flash into OUT.hmg (Siren Reader). OUT.hmg is replaced only once\n"
     "every page is in: after a failure, or Ctrl-C or SIGTERM (which stop after the pages being\n"
     "read), an earlier OUT.hmg is as it was and no partial copy is kept. The siren is not changed.\n"
     "\n" HALVON_CABLE_HELP HALVON_VERBOSE_HELP},
    {"write", Command::Write, kCable | kVerify | kVerbose,
     "Usage: halvon-siren write IN.hmg [--verify] [--cable CABLE] [--verbose]\n"
     "\n"
     "Writes an image file into the siren's flash (Siren Writer): the first 2 MiB (all of a\n"
     "smaller chip, the file's length of a larger one), a shorter file padded with erased bytes.\n"
     "An empty file, or one larger than the chip, is refused before anything is erased. Ctrl-C\n"
     "or SIGTERM cancels before the next sector or batch of pages: the siren is then left partly\n"
     "erased or written and must be written again before it is used.\n"
     "\n"
     "  --verify                read the siren back and compare\n" HALVON_CABLE_HELP HALVON_VERBOSE_HELP},
    {"update-firmware", Command::UpdateFirmware, kCable | kConfig | kVerbose,
     "Usage: halvon-siren update-firmware FIRMWARE.hex [--config CONFIG.hfg]\n"
     "                                    [--cable CABLE] [--verbose]\n"
     "\n"
     "Lays the firmware of an Intel HEX file over the first 64 KiB of the siren's flash at once\n"
     "(Update Firmware Only): everything outside the firmware's bytes is written back as it was.\n"
     "Running the command answers the warning the window asks first. A file without a valid\n"
     "Intel HEX data record is refused before anything is erased. Ctrl-C or SIGTERM while the\n"
     "sector is read ends with the siren unchanged; once the sector has been erased, a Cancel\n"
     "waits until it is written back whole (with the new firmware), so the siren never keeps\n"
     "an erased message table.\n"
     "\n"
     "  --config CONFIG.hfg     the Siren Vol choices, used only when the programmer's folder\n"
     "                          holds VolumeTest.txt (default: every volume \"10\")\n" HALVON_CABLE_HELP HALVON_VERBOSE_HELP},
    {"cables", Command::Cables, 0,
     "Usage: halvon-siren cables\n"
     "\n"
     "Lists the attached FT2232C and FT2232H cables, one line each: serial number, USB location,\n"
     "chip, and whether it is free, in use by another program, or not open to this user (then\n"
     "install the cable's udev rule, see README, and plug it in again). Use the serial number or\n"
     "the location with --cable ftdi:serial=SERIAL or --cable ftdi:location=BUS-PORT[.PORT...].\n"
     "Prints \"No FT2232C cable is attached.\" when there is none; that is no failure.\n"},
};

constexpr const char* kToolHelp =
    "Usage: halvon-siren COMMAND [ARGUMENTS]\n"
    "\n"
    "Builds Halvon Torvi siren flash images and programs sirens through the FT2232C cable.\n"
    "\n"
    "Commands:\n"
    "  build-image      prepare a configuration file's messages and build the flash image\n"
    "  inspect          print the header of a flash image and extract its messages\n"
    "  program          program a siren from a configuration file\n"
    "  read             copy a siren's flash into an image file\n"
    "  write            write an image file into a siren's flash\n"
    "  update-firmware  update a siren's firmware from an Intel HEX file\n"
    "  cables           list the attached FT2232C cables\n"
    "\n"
    "Run 'halvon-siren COMMAND --help' for a command's options.\n"
    "\n"
    "Exit status: 0 the command did its whole job without an error or a warning; 1 it refused,\n"
    "failed, or showed an error or a warning on the way; 2 usage error; 130 cancelled by\n"
    "Ctrl-C, 143 by SIGTERM.\n";

// clang-format on

bool ParseSignature(const std::string& text, int& signature) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 0);
  // A signature is one byte: anything wider must not be cut down to a known one.
  if (text.empty() || *end != '\0' || value < 0 || value > 0xFF ||
      spi::ChipOfSignature(int(value)) == nullptr) {
    return false;
  }
  signature = int(value);
  return true;
}

const CommandInfo* Find(Command command) {
  for (const auto& info : kCommands) {
    if (info.command == command) return &info;
  }
  return nullptr;
}

}  // namespace

std::string HelpText(Command command) {
  const CommandInfo* info = Find(command);
  return info != nullptr ? info->help : kToolHelp;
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
  const CommandInfo* command = nullptr;
  for (const auto& info : kCommands) {
    if (first == info.name) command = &info;
  }
  if (command == nullptr) {
    result.error = "unknown command '" + first + "'";
    return result;
  }
  options.command = command->command;

  std::vector<std::string> positional;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    auto takes = [&](unsigned option) { return (command->accepts & option) != 0; };
    auto value = [&](std::string& into) {
      if (i + 1 >= arguments.size()) {
        result.error = "option " + argument + " needs a value";
        return false;
      }
      into = arguments[++i];
      return true;
    };
    if (argument == "--help" || argument == "-h") {
      options.help = true;
    } else if (takes(kOutput) && (argument == "-o" || argument == "--output")) {
      if (!value(options.output)) return result;
    } else if (takes(kWorkDir) && argument == "--work-dir") {
      if (!value(options.workDir)) return result;
    } else if (takes(kExtract) && argument == "--extract") {
      if (!value(options.extractDir)) return result;
    } else if (takes(kConfig) && argument == "--config") {
      if (!value(options.config)) return result;
    } else if (takes(kCable) && argument == "--cable") {
      std::string text;
      if (!value(text)) return result;
      options.cable = text;
    } else if (takes(kVerify) && argument == "--verify") {
      options.verify = true;
    } else if (takes(kVerbose) && argument == "--verbose") {
      options.verbose = true;
    } else if (takes(kSignature) && argument == "--signature") {
      std::string text;
      if (!value(text)) return result;
      if (!ParseSignature(text, options.signature)) {
        result.error = "--signature takes 0x11 to 0x15, not '" + text + "'";
        return result;
      }
    } else if (argument.size() > 1 && argument[0] == '-') {
      result.error = "unknown option '" + argument + "'";
      return result;
    } else {
      positional.push_back(argument);
    }
  }
  if (options.help) return result;
  if (options.command == Command::Cables) {
    if (!positional.empty()) result.error = "too many arguments";
    return result;
  }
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
