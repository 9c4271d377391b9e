/*
 * Turns a command line into an options structure or a one-line usage error, and composes the help
 * texts. Two tables drive both jobs: one row per option and one per command, joined by a bit mask
 * of the options each command takes. Parsing finds the command's row, hands each option to a
 * common check and then to the code that stores it, and judges the number of file arguments last.
 * The first error ends the parse. Because help and parsing read the same rows, an option accepted
 * by a command also appears in its help.
 */
#include "cli/options.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "base/text_format.h"
#include "cli/console_prompter.h"
#include "image/message_sound.h"
#include "spi/flash_chips.h"

namespace cli {
namespace {

// The help texts are laid out as they print.
// clang-format off

// Options by the commands that take them.
enum Accepts : unsigned {
  // Each value is a single distinct bit, so a command's options can be joined with | and tested
  // with &. A new option needs an unused power of two, a row in kOptions and a case in Apply;
  // without the case it would be accepted and do nothing.
  kOutput = 1, kSignature = 2, kWorkDir = 4, kExtract = 8, kCable = 16, kVerify = 32,
  kConfig = 64, kVerbose = 128, kNoVerify = 1024, kJson = 2048, kQuiet = 4096, kLog = 8192,
  kForce = 16384, kLabel = 32768, kOnlyChanges = 65536, kFull = 131072,
  kMatchLoudness = 262144, kTrimSilence = 524288, kVoice = 1048576, kSpeed = 2097152,
  kVoices = 4194304,
  // Every command takes these.
  kHelp = 256, kVersion = 512,
};
// How much a command that talks to a siren prints.
constexpr unsigned kLoudness = kQuiet | kVerbose;
// How the messages of a configuration sound on the siren.
constexpr unsigned kSound = kMatchLoudness | kTrimSilence;

// One option: its names, the value it takes (none for a flag), and its help, whose later lines
// are indented to the help column as they print.
struct OptionInfo {
  // Exactly one bit: it is tested against a command's mask and also selects the case in Apply.
  Accepts id;
  const char* longName;
  // 0 when the option has only a long name.
  char shortName;
  // Also decides the parsing: with nullptr a value such as --json=1 is refused, otherwise a
  // missing value is an error. The text itself is only shown in the help.
  const char* value;
  const char* help;
};

// A command's help lists its options in the order of these rows, whatever the order in its mask.
// Lookup takes the first row that matches, so names and letters must be unique.
constexpr OptionInfo kOptions[] = {
    {kOutput, "output", 'o', "FILE",
     "where to write the result, build-image's image or speak's WAV\n"
     "file (written only once it is whole); '-' is standard output"},
    {kSignature, "signature", 0, "SIG",
     "electronic signature of the chip the image must fit:\n"
     "0x11 256 KiB, 0x12 512 KiB, 0x13 1 MiB, 0x14 2 MiB, 0x15 4 MiB\n"
     "(default 0x15)"},
    {kExtract, "extract", 0, "DIR", "write each distinct message as a 16-bit mono WAV file at\n"
                                    "22010 samples/s"},
    {kJson, "json", 0, nullptr, "print the same facts as one JSON document (with the file's\n"
                                "size and SHA-256) instead of the text"},
    {kVoice, "voice", 0, "LANG", "the voice, by its language as --voices lists it (default en)"},
    {kSpeed, "speed", 0, "WPM", "words a minute, 80 to 450 (default 175)"},
    {kVoices, "voices", 0, nullptr,
     "list the installed voices on standard output, one line each:\n"
     "its language, blanks, its name"},
    {kConfig, "config", 0, "CONFIG.hfg",
     "the Siren Vol choices, used only when the programmer's folder\n"
     "holds VolumeTest.txt (default: every volume \"10\")"},
    {kVerify, "verify", 0, nullptr, "read the siren back and compare"},
    {kNoVerify, "no-verify", 0, nullptr, "do not read the siren back"},
    {kMatchLoudness, "match-loudness", 0, "LUFS",
     "scale each message, before it is rounded to 12 bits, so that its\n"
     "integrated loudness (EBU R128) is LUFS (-40 to -5; -16 is usual),\n"
     "its peak kept at or below -1 dBFS; a message that limit keeps\n"
     "quieter is named with the loudness it reaches"},
    {kTrimSilence, "trim-silence", 0, nullptr,
     "cut the silence (below -50 dBFS) at the start and end of every\n"
     "message down to 0.1 s, before the image is laid out"},
    {kOnlyChanges, "only-changes", 0, nullptr,
     "read the siren first, then erase only the sectors that need it,\n"
     "program only the pages that differ and read back only what was\n"
     "written; the siren ends as a full write leaves it"},
    {kFull, "full", 0, nullptr, "erase and write the whole range (the default)"},
    {kForce, "force", 0, nullptr,
     "write a damaged Intel HEX firmware file all the same (lines that\n"
     "are no records, wrong checksums, records after the end-of-file\n"
     "record, data outside the first 64 KiB block), or with write a file\n"
     "that is no siren image; without it such a file is refused with\n"
     "status 3, naming what is wrong with it"},
    {kCable, "cable", 0, "CABLE",
     "ftdi: the FT2232C cable (default; the last one listed when several\n"
     "are attached); ftdi:serial=SERIAL or ftdi:location=BUS-PORT[.PORT]:\n"
     "the one with that serial number or at that USB location (see\n"
     "'halvon-siren cables'); sim:PATH: a simulated siren whose flash is\n"
     "the file PATH, and sim:PATH?faults=WORDS one that also shows those\n"
     "faults (the words of HALVON_SIM_FAULTS, which strike every\n"
     "simulated siren). Without it HALVON_CABLE decides. program and write\n"
     "take it more than once, and ftdi:all for every attached cable:\n"
     "the sirens are then written at the same time"},
    {kLog, "log", 0, "FILE",
     "append one JSON line per siren to FILE, written whole as each\n"
     "siren ends (also when cancelled): time (UTC), tool version, host,\n"
     "user, command, input and its SHA-256, cable and its serial number,\n"
     "chip, image size and SHA-256, whether it was verified, what\n"
     "--only-changes found and did (sectors, rewritten, erased, pages,\n"
     "bulk erase; null for a full write), outcome, exit status, seconds,\n"
     "problem, label. FILE is opened before any siren is touched: one\n"
     "that cannot be opened or written ends the run with status 1"},
    {kLabel, "label", 0, "TEXT", "the unit's name or serial number, for its --log line"},
    {kWorkDir, "work-dir", 0, "DIR",
     "folder for the temporary audio files: new, empty, or one this\n"
     "program used before (default: a folder of this run's own in\n"
     "the user's cache folder, Halvon/work)"},
    {kQuiet, "quiet", 'q', nullptr, "print errors and warnings only, no progress"},
    {kVerbose, "verbose", 'v', nullptr,
     "also print the informational messages; twice (-vv) also each\n"
     "detail, such as every status register read, one line each"},
    {kHelp, "help", 'h', nullptr, "print this help and exit"},
    {kVersion, "version", 'V', nullptr, "print the version and exit"},
};

// One command with all that parsing and help need to know of it. The row is found by name when a
// command line is parsed and by its Command value when help is printed.
struct CommandInfo {
  const char* name;
  Command command;
  // Accepts bits joined with |. Help and version are added where the mask is used, so rows leave
  // them out.
  unsigned accepts;
  // Also completes error texts such as "missing IMAGE.hmg". A command with nullptr here must be
  // among those Parse returns for early, because the later checks append this pointer to a string.
  const char* argument;  // the file it takes, as its usage names it (none: nullptr)
  const char* help;      // usage and description; the options follow from kOptions
};

// A new command needs a row here and a line in kToolHelp, whose list of commands is written by
// hand. The usage text in each row is also by hand and does not follow the mask.
constexpr CommandInfo kCommands[] = {
    {"build-image", Command::BuildImage, kOutput | kSignature | kWorkDir | kSound | kLoudness,
     "CONFIG.hfg",
     "Usage: halvon-siren build-image CONFIG.hfg -o IMAGE.hmg|- [--signature 0x11..0x15]\n"
     "                                [--match-loudness LUFS] [--trim-silence]\n"
     "                                [--work-dir DIR] [-q | -v]\n"
     "\n"
     "Prepares the voice messages of a configuration file exactly as Program does (broadcast-free\n"
     "mono copies, resampling to 22010 samples/s, 12-bit rounding and packing), builds the siren\n"
     "flash image with its message table and firmware window, and writes the image bytes to\n"
     "IMAGE.hmg, or to standard output for '-'; \"Wrote N bytes\" goes to standard error (not\n"
     "under -q). Relative paths in the configuration file are taken from its own folder. A\n"
     "configuration that names no recording and no firmware is refused with status 3.\n"
     "--match-loudness and --trim-silence treat every message before it is rounded to 12 bits;\n"
     "without them the image is byte for byte what Program has always written.\n"},
    {"inspect", Command::Inspect, kExtract | kJson, "IMAGE.hmg",
     "Usage: halvon-siren inspect IMAGE.hmg [--extract DIR] [--json]\n"
     "\n"
     "Prints the header of a siren flash image: for each message (numbered as on screen) its last\n"
     "sample index, start offset, tone, beacon, repeat word and volume, and its integrated\n"
     "loudness (EBU R128) and peak as the image holds it; the DIP switch byte; the\n"
     "firmware-update byte; and whether the firmware window holds data. A file that is no siren\n"
     "image (its message table pointing outside the file, or values no image holds) is refused\n"
     "with status 3 and one line saying why. With --json the report is one JSON document on\n"
     "standard output: a \"messages\" array in screen order (screen_number, slot, start_offset,\n"
     "last_sample_index, samples (0 for a slot with nothing to play), seconds, tone, beacon,\n"
     "beacon_text, repeat_word, repeat_word_text, volume (the Siren Vol entry, \"10\" to \"2\"),\n"
     "volume_code (its list position, 0 to 8), loudness_lufs and peak_dbfs (null for a message\n"
     "too short or silent to measure)), dip_byte, firmware_byte, firmware_window\n"
     "(true when it holds data), image_bytes and image_sha256; --extract then writes its files\n"
     "without listing them.\n"},
    {"program", Command::Program,
     kCable | kLog | kLabel | kVerify | kNoVerify | kOnlyChanges | kFull | kWorkDir | kForce |
         kSound | kLoudness,
     "CONFIG.hfg",
     "Usage: halvon-siren program CONFIG.hfg [--verify | --no-verify] [--only-changes | --full]\n"
     "                            [--match-loudness LUFS] [--trim-silence]\n"
     "                            [--cable CABLE]... [--log FILE [--label TEXT]] [--work-dir DIR]\n"
     "                            [--force] [-q | -v]\n"
     "\n"
     "Programs the siren as the Program button does: prepares the configuration's messages,\n"
     "builds the image, erases the sectors it needs, writes it page by page and, with Verify,\n"
     "reads it back. Verify comes from the configuration file unless --verify or --no-verify\n"
     "is given. --match-loudness and --trim-silence treat the messages as for build-image.\n"
     "With --only-changes the siren is read first and only the sectors that differ\n"
     "from the image are rewritten, each erased only when it must be, and only what was written\n"
     "is read back; a line then says how many sectors were rewritten, or that the siren already\n"
     "held the image. With several cables the messages are prepared once and every siren is\n"
     "programmed at the same time; a table of the sirens and how each ended follows. In\n"
     "firmware mode the configuration's firmware file is checked whole first: a damaged one is\n"
     "refused with status 3 before any siren is touched, unless --force is given. A\n"
     "configuration that names no recording and no firmware is refused with status 3.\n"
     "Ctrl-C, SIGTERM or SIGHUP cancels before the next sector or batch of pages: the siren\n"
     "is then left partly erased or programmed and must be programmed again before it is used.\n"},
    {"read", Command::Read, kCable | kLoudness, "OUT.hmg",
     "Usage: halvon-siren read OUT.hmg [--cable CABLE] [-q | -v]\n"
     "\n"
     "Copies the siren's whole flash into OUT.hmg (Siren Reader). OUT.hmg is replaced only once\n"
     "every page is in: after a failure, or Ctrl-C, SIGTERM or SIGHUP (which stop after the\n"
     "pages being read), an earlier OUT.hmg is as it was and no partial copy is kept. The siren\n"
     "is not changed, and a simulated one that is not there is an error. OUT.hmg '-' is\n"
     "standard output, written once every page is in.\n"},
    {"write", Command::Write,
     kCable | kLog | kLabel | kVerify | kNoVerify | kOnlyChanges | kFull | kForce | kLoudness,
     "IN.hmg",
     "Usage: halvon-siren write IN.hmg [--no-verify] [--only-changes | --full] [--cable CABLE]...\n"
     "                          [--log FILE [--label TEXT]] [--force] [-q | -v]\n"
     "\n"
     "Writes an image file into the siren's flash (Siren Writer): the first 2 MiB (all of a\n"
     "smaller chip, the file's length of a larger one), a shorter file padded with erased bytes,\n"
     "then reads it back and compares (--verify, the default; --no-verify skips it). With\n"
     "--only-changes the siren is read first and only the sectors that differ from the file are\n"
     "rewritten, each erased only when it must be, and only what was written is read back; a\n"
     "line then says how many sectors were rewritten, or that the siren already held the image.\n"
     "An empty file, or one larger than the chip, is refused before anything is erased. A file\n"
     "that is no siren image is refused with status 3 before any siren is touched, unless\n"
     "--force is given; a copy that read made (of a blank siren too) always is one. Ctrl-C,\n"
     "SIGTERM or SIGHUP cancels before the next sector or batch of pages: the siren is then left\n"
     "partly erased or written and must be written again before it is used. IN.hmg '-' is\n"
     "standard input; a signal while it is still awaited ends the run at once, nothing written.\n"
     "With several cables every siren is written at the same time.\n"},
    {"update-firmware", Command::UpdateFirmware,
     kCable | kConfig | kOnlyChanges | kFull | kForce | kLog | kLabel | kLoudness, "FIRMWARE.hex",
     "Usage: halvon-siren update-firmware FIRMWARE.hex [--config CONFIG.hfg]\n"
     "                                    [--only-changes | --full] [--cable CABLE]\n"
     "                                    [--log FILE [--label TEXT]] [--force] [-q | -v]\n"
     "\n"
     "Lays the firmware of an Intel HEX file over the first 64 KiB of the siren's flash at once\n"
     "(Update Firmware Only): everything outside the firmware's bytes is written back as it was,\n"
     "then the sector is read back and compared. Exits with status 4 at the first byte that\n"
     "differs, naming its address, and 1 when a page could not be read back; either way the\n"
     "siren's message table and firmware may be incomplete. Running the command answers the\n"
     "warning the window asks first (printed with its answer, no warning). A damaged file is\n"
     "refused with status 3 before the siren is touched, unless --force is given; a file\n"
     "without a valid Intel HEX data record is refused before anything is erased. Ctrl-C,\n"
     "SIGTERM or SIGHUP while the sector is read ends with the siren unchanged; once the sector\n"
     "has been erased, a Cancel waits until it is written back whole (with the new firmware)\n"
     "and read back, so the siren never keeps an erased message table. With --only-changes the\n"
     "sector is rewritten only when the firmware changes it: a siren that already holds this\n"
     "firmware is left as it is, and a line says so.\n"},
    {"verify", Command::Verify, kCable | kLoudness, "IMAGE.hmg",
     "Usage: halvon-siren verify IMAGE.hmg [--cable CABLE] [-q | -v]\n"
     "\n"
     "Compares the siren's flash with an image file, page by page, and writes nothing. Exits\n"
     "with status 4 at the first byte that differs, naming its address; 3 when the file is\n"
     "empty or larger than the chip; 1 when the siren could not be read, or a simulated one is\n"
     "not there. IMAGE.hmg '-' is standard input.\n"},
    {"identify", Command::Identify, kCable | kLoudness, nullptr,
     "Usage: halvon-siren identify [--cable CABLE] [-q | -v]\n"
     "\n"
     "Opens the link to the siren and prints the flash chip's electronic signature, its name and\n"
     "size, its status register and whether it is write-protected (block protection or SRWD\n"
     "set: every command that writes refuses it), and the cable used; nothing on the siren is\n"
     "changed. Exits with status 1, after saying why, when no cable or no known chip answers,\n"
     "or a simulated siren is not there.\n"},
    {"cables", Command::Cables, 0, nullptr,
     "Usage: halvon-siren cables\n"
     "\n"
     "Lists the attached FT2232C and FT2232H cables, one line each: serial number, USB location,\n"
     "chip, and whether it is free, in use by another program, or not open to this user (then\n"
     "install the cable's udev rule, see README, and plug it in again). Use the serial number or\n"
     "the location with --cable ftdi:serial=SERIAL or --cable ftdi:location=BUS-PORT[.PORT...].\n"
     "Says \"No FT2232C cable is attached.\" on standard error when there is none; that is no\n"
     "failure.\n"},
    {"speak", Command::Speak, kOutput | kVoice | kSpeed | kVoices | kQuiet, "TEXT",
     "Usage: halvon-siren speak TEXT -o FILE.wav|- [--voice LANG] [--speed WPM] [-q]\n"
     "       halvon-siren speak --voices\n"
     "\n"
     "Speaks TEXT with the speech engine (eSpeak NG) into FILE.wav, 16-bit mono at 22010\n"
     "samples/s as the siren plays it, for a message's recording; '-' is standard output.\n"
     "\"Wrote N samples (S.S s)\" goes to standard error (not under -q). TEXT is UTF-8 and read\n"
     "as plain text: markup is spoken as the characters it is. A voice that is not installed,\n"
     "or a TEXT that gives no sound (only blanks or punctuation), is not UTF-8 or would speak\n"
     "for more than 10 minutes, is refused with status 3 and nothing is written. --voices lists\n"
     "the voices; --voice takes the language of one.\n"},
};

// Shown when help is asked for without a command that has a row. Its option rules and exit
// statuses describe the tool as a whole, so they have to be kept in step with the parser below and
// with the commands.
constexpr const char* kToolHelp =
    "Usage: halvon-siren COMMAND [ARGUMENTS]\n"
    "       halvon-siren --help | --version\n"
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
    "  verify           compare a siren with an image file, writing nothing\n"
    "  identify         print the flash chip a siren has, and the cable\n"
    "  cables           list the attached FT2232C cables\n"
    "  speak            speak a text into a WAV file for a message\n"
    "\n"
    "Run 'halvon-siren COMMAND --help' for a command's options. Options take their value as\n"
    "--option VALUE or --option=VALUE (-o VALUE or -oVALUE), flags may be grouped (-vv),\n"
    "and '--' ends the options; an empty file name or value is a usage error. Results go to\n"
    "standard output, messages to standard error, each line starting with 'halvon-siren: '.\n"
    "\n"
    "Exit status:\n"
    "  0    the command did its whole job without an error or a warning (with several\n"
    "       cables: every siren did; otherwise the status of the first that did not)\n"
    "  1    it failed (cable, chip, file system, standard output, speech engine), or showed\n"
    "       an error or a warning on the way\n"
    "  2    usage error: one line saying what is wrong, and where to find the help\n"
    "  3    refused before anything was written (a bad configuration or one that names no\n"
    "       recording, recordings too big, an image larger than the chip, a file that is no\n"
    "       Intel HEX firmware, a damaged firmware file or a file that is no siren image\n"
    "       without --force, a write-protected siren, another user's link, FIFO or file\n"
    "       named as an output in a shared folder, a voice that is not installed, a text\n"
    "       that gives no sound)\n"
    "  4    the verify, or update-firmware's read-back, found a difference; the messages\n"
    "       give its address, the bytes expected and found, and how many differ\n"
    "  130  cancelled by Ctrl-C (143 by SIGTERM, 129 by SIGHUP)\n";

// clang-format on

// Where an option's help starts on its line.
constexpr size_t kHelpColumn = 26;

// Lays out one option: names on the left, help from column 26. For -o the left part "  -o,
// --output FILE" is 19 characters, so 7 blanks follow.
std::string OptionLines(const OptionInfo& option) {
  std::string names = "  ";
  if (option.shortName != 0) names += std::string("-") + option.shortName + ", ";
  names += std::string("--") + option.longName;
  if (option.value != nullptr) names += std::string(" ") + option.value;
  // At least two blanks must separate names and help. A left part of 24 characters still fits with
  // exactly two; one of 25 or more sends the help to a line of its own.
  names += names.size() + 2 <= kHelpColumn ? std::string(kHelpColumn - names.size(), ' ')
                                           : "\n" + std::string(kHelpColumn, ' ');
  std::string lines = names;
  // The table's help strings hold bare line breaks, so the indentation is put in after each one. A
  // string must therefore not end in a line break, or a line of blanks would follow it.
  for (const char* c = option.help; *c != '\0'; ++c) {
    lines += *c;
    if (*c == '\n') lines += std::string(kHelpColumn, ' ');
  }
  return lines + "\n";
}

// A loudness target, in LUFS, within the range Match Loudness takes.
bool ParseLoudnessTarget(const std::string& text, double& lufs) {
  // strtod alone would also take leading blanks, exponents, hexadecimal, "inf" and "nan". The
  // character list rules those out, and the test of the end pointer catches what is left over:
  // "-16-2" passes the list but stops at the second minus, and a lone "-" converts nothing.
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || text.find_first_not_of("+-.0123456789") != std::string::npos ||
      *end != '\0' || !(value >= image::kLowestLoudnessTarget) ||
      !(value <= image::kHighestLoudnessTarget)) {
    return false;
  }
  // Written only on success; a refused text leaves the caller's number alone.
  lufs = value;
  return true;
}

// Accepts a number only when it is the signature of a chip in the flash table, so a successful
// parse means that the chip can be looked up later.
bool ParseSignature(const std::string& text, int& signature) {
  char* end = nullptr;
  // Base 0 lets the prefix choose the notation: 0x15, 21 and 025 all give the same signature. A
  // number too large for long comes back as the largest or smallest long, which the range test
  // then refuses.
  const long value = std::strtol(text.c_str(), &end, 0);
  // A signature is one byte: anything wider must not be cut down to a known one.
  if (text.empty() || *end != '\0' || value < 0 || value > 0xFF ||
      spi::ChipOfSignature(int(value)) == nullptr) {
    return false;
  }
  signature = int(value);
  return true;
}

// Digits only, and no more than the highest speed has: no sign, blank or wrap-around.
bool ParseSpeed(const std::string& text, int& wordsPerMinute) {
  // These tests must precede std::stoi, which throws on text without digits and on numbers that do
  // not fit. Three digits at most always fit an int.
  if (text.empty() || text.size() > 3 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  // Read as decimal even with a leading zero, so "080" is 80.
  const int value = std::stoi(text);
  if (value < audio::kMinWordsPerMinute || value > audio::kMaxWordsPerMinute) return false;
  wordsPerMinute = value;
  return true;
}

// Linear search by value; nullptr for a command that has no row, which HelpText answers with the
// general help.
const CommandInfo* Find(Command command) {
  for (const auto& info : kCommands) {
    if (info.command == command) return &info;
  }
  return nullptr;
}

}  // namespace

std::string HelpText(Command command) {
  const CommandInfo* info = Find(command);
  if (info == nullptr) return kToolHelp;
  // The row's text already ends its last line, so this extra line break leaves one empty line
  // before the options.
  std::string text = std::string(info->help) + "\n";
  for (const OptionInfo& option : kOptions) {
    // The two common options are joined to the mask here, just as Parse does, so that the help
    // names what the parser accepts.
    if ((info->accepts | kHelp | kVersion) & option.id) text += OptionLines(option);
  }
  return text;
}

std::string VersionText() {
  return std::string(kToolName) + " " + HALVON_VERSION +
         "\nHalvon siren programming suite: builds siren flash images and programs sirens.\n";
}

namespace {

// Takes the next option of a command line apart, GNU style: "--name", "--name=value",
// "--name value", "-x", "-xvalue", "-x value".
class OptionReader {
 public:
  // Keeps a reference to the arguments, not a copy: the vector must outlive the reader and stay
  // unchanged while it is in use. `first` is the index of the first argument to hand out.
  OptionReader(const std::vector<std::string>& arguments, size_t first)
      : m_arguments(arguments), m_next(first) {}
  bool done() const { return m_next >= m_arguments.size(); }
  // Call only while done() is false; there is no bounds check here. The reference points into the
  // caller's vector, so it stays valid when a later call moves on.
  const std::string& Take() { return m_arguments[m_next++]; }
  // The value of an option that takes one: attached, or the next argument.
  std::optional<std::string> Value(std::optional<std::string> attached) {
    // An attached value wins even when it is empty, so "--output=" does not swallow the argument
    // after it.
    if (attached) return attached;
    if (done()) return std::nullopt;
    // The next argument is taken whatever it looks like. That lets "--match-loudness -16" and "-o
    // -" work, but it also means "-o --json" names a file "--json".
    return Take();
  }

 private:
  const std::vector<std::string>& m_arguments;
  // Index of the next argument to hand out. It is shared by the main loop and by options fetching
  // their value, which is how a fetched value is kept from being read again as an argument.
  size_t m_next;
};

// Finds an option by its whole long name or by its single letter; abbreviations such as --verb
// match nothing. Rows without a letter hold 0 there, which no character typed on a command line
// equals. nullptr means no such option.
const OptionInfo* OptionNamed(const std::string& name, bool longName) {
  for (const OptionInfo& option : kOptions) {
    if (longName ? name == option.longName : name.size() == 1 && name[0] == option.shortName) {
      return &option;
    }
  }
  return nullptr;
}

// Stores an option's value; a usage error text when it cannot be had.
std::string Apply(const OptionInfo& option, const std::string& value, Options& options) {
  // Relies on TakeOption: an option with a value arrives here with a non-empty one, and a flag
  // with an empty string that its case ignores. Where an option simply stores its value, a
  // repeated one replaces the earlier.
  switch (option.id) {
    case kOutput:
      options.output = value;
      break;
    case kWorkDir:
      options.workDir = value;
      break;
    case kExtract:
      options.extractDir = value;
      break;
    case kConfig:
      options.config = value;
      break;
    case kCable:
      // Repeats add up here instead of replacing each other. Whether more than one is allowed
      // depends on the command, so Parse decides that after all options are read.
      options.cables.push_back(value);
      break;
    case kLog:
      options.log = value;
      break;
    case kLabel:
      options.label = value;
      break;
    case kSignature:
      // The parser writes straight into the options, which is harmless on error because it stores
      // nothing unless the text is good.
      if (!ParseSignature(value, options.signature)) {
        return "--signature takes 0x11 to 0x15, not '" + value + "'";
      }
      break;
    case kVoice:
      options.voice = value;
      break;
    case kSpeed:
      if (!ParseSpeed(value, options.wordsPerMinute)) {
        // The limits are printed from the same constants the check uses, so the two cannot drift
        // apart.
        return base::Format("--speed takes %d to %d words a minute, not '%s'",
                            audio::kMinWordsPerMinute, audio::kMaxWordsPerMinute, value.c_str());
      }
      break;
    case kVoices:
      options.listVoices = true;
      break;
    case kForce:
      options.force = true;
      break;
    // The braces give the local variable its own scope; without them the later case labels would
    // jump past its initialization, which C++ does not allow.
    case kMatchLoudness: {
      double lufs = 0;
      if (!ParseLoudnessTarget(value, lufs)) {
        // The limits in this text are literal, while the check uses constants from the image code;
        // change them together.
        return "--match-loudness takes a loudness in LUFS from -40 to -5, not '" + value + "'";
      }
      options.matchLoudness = lufs;
      break;
    }
    case kTrimSilence:
      options.trimSilence = true;
      break;
    case kVerify:
    case kNoVerify:
      // Both options write the same field, so the last one given wins: "--verify --no-verify" ends
      // as false.
      options.verify = option.id == kVerify;
      break;
    case kOnlyChanges:
    case kFull:
      // A pair like the one above: "--only-changes --full" ends as a full write.
      options.onlyChanges = option.id == kOnlyChanges;
      break;
    case kQuiet:
      // Overrides any -v before it, so "-vq" is quiet.
      options.verbosity = -1;
      break;
    case kVerbose:
      // Each -v adds one step, and an earlier -q counts as 0. Starting from 0, "-vv" goes to 1 and
      // then 2, while "-qv" goes from -1 to 1.
      options.verbosity = std::max(options.verbosity, 0) + 1;
      break;
    case kJson:
      options.json = true;
      break;
    case kHelp:
      options.help = true;
      break;
    case kVersion:
      options.version = true;
      break;
  }
  // An empty text means the option was stored; Parse takes anything else as the error to show.
  return {};
}

// One option as found on the command line (`shown`), with its value attached to it, if any.
std::string TakeOption(const OptionInfo* option, const std::string& shown,
                       const std::optional<std::string>& attached, unsigned accepts,
                       OptionReader& reader, Options& options) {
  // An option that exists but does not belong to the command gets the same answer as one that does
  // not exist. The null test must come first, as the second half reads the row.
  if (option == nullptr || (accepts & option->id) == 0) return "unknown option '" + shown + "'";
  std::string value;
  if (option->value != nullptr) {
    // May consume the next argument from the reader, so it is called only for options that take a
    // value.
    const std::optional<std::string> given = reader.Value(attached);
    if (!given) return "option " + shown + " needs a value";
    // An empty name would quietly mean "none" (no log, the default folder): say so instead.
    if (given->empty()) return "option " + shown + " needs a value, not an empty one";
    value = *given;
  } else if (attached) {
    // Met by long flags such as --json=1, and by "--json=" too, since an empty attachment is still
    // one. In a group of short flags the rest is attached only to an option that takes a value, so
    // they do not get here.
    return "option " + shown + " takes no value";
  }
  return Apply(*option, value, options);
}

}  // namespace

// Works in stages: find the command, read every argument, answer help and version, then check the
// arguments against the command. A non-empty error in the result means failure, and the options
// may then be partly filled in, so test the error before using them.
ParseResult Parse(const std::vector<std::string>& arguments) {
  ParseResult result;
  Options& options = result.options;
  if (arguments.empty()) {
    result.error = "no command given";
    return result;
  }
  const std::string& first = arguments[0];
  const CommandInfo* command = nullptr;
  // The name must match a row exactly; no match leaves nullptr, which the lines below sort into
  // help, an option or a mistake.
  for (const auto& info : kCommands) {
    if (first == info.name) command = &info;
  }
  // Has no row in the command table. Whatever follows the word is not read, so "help inspect"
  // gives no error, and the command field keeps its initial value.
  if (first == "help") {
    options.help = true;
    return result;
  }
  // A first argument that starts with a dash may be --help or --version, so it goes on to the loop
  // without a command.
  if (command == nullptr && (first.empty() || first[0] != '-')) {
    result.error = "unknown command '" + first + "'";
    return result;
  }
  // Without a command, only --help and --version are understood.
  const unsigned accepts = (command != nullptr ? command->accepts : 0) | kHelp | kVersion;
  if (command != nullptr) options.command = command->command;

  // Collected first and counted only after the loop, so that options may stand before or after the
  // file name and help can be asked for without one.
  std::vector<std::string> positional;
  // Starts after the command's name, or at the first argument when that is itself an option.
  OptionReader reader(arguments, command != nullptr ? 1 : 0);
  bool optionsEnded = false;
  while (!reader.done()) {
    const std::string& argument = reader.Take();
    // "-" names standard input or output; after "--" nothing is an option.
    if (optionsEnded || argument == "-" || argument.empty() || argument[0] != '-') {
      // An empty argument is kept as well, so that it can be refused by name further down, or
      // passed on as the text to speak.
      positional.push_back(argument);
      continue;
    }
    // Tested after the branch above, so a second "--" is already an ordinary argument: "-- --"
    // yields one file named "--".
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (argument.compare(0, 2, "--") == 0) {
      // Only the first equals sign separates, so a value may contain more:
      // "--cable=ftdi:serial=A1" gives the name "cable" and the value "ftdi:serial=A1".
      const size_t equals = argument.find('=');
      // Skips the two dashes. In "--json=1" the sign is at index 6, so 4 characters are taken;
      // without a sign the name runs to the end.
      const std::string name =
          argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      // Stays unset without an equals sign, which is different from set and empty: unset lets the
      // option take the next argument, empty is refused.
      std::optional<std::string> attached;
      if (equals != std::string::npos) attached = argument.substr(equals + 1);
      result.error =
          TakeOption(OptionNamed(name, true), "--" + name, attached, accepts, reader, options);
      if (!result.error.empty()) return result;
      continue;
    }
    // A group of short flags (-vv, -qV); the first that takes a value takes the rest.
    for (size_t at = 1; at < argument.size(); ++at) {
      // The loop starts at index 1 to skip the dash, and each character is looked up as an option
      // of its own.
      const std::string name = argument.substr(at, 1);
      const OptionInfo* option = OptionNamed(name, false);
      std::optional<std::string> attached;
      // The test for a remaining character matters: in "-vo" nothing follows the o, so nothing is
      // attached and the value comes from the next argument. In "-ofile" the value is "file". An
      // equals sign gets no special treatment here, so "-o=x" gives "=x".
      if (option != nullptr && option->value != nullptr && at + 1 < argument.size()) {
        attached = argument.substr(at + 1);
        // Ends the loop after this option; otherwise the characters of the value would be read as
        // further flags.
        at = argument.size();
      }
      result.error = TakeOption(option, "-" + name, attached, accepts, reader, options);
      if (!result.error.empty()) return result;
    }
  }
  // Comes before the checks on files, so "inspect --help" works without an image. It comes after
  // the loop, though, so a bad option anywhere on the line is still reported instead of the help.
  if (options.help || options.version) return result;
  // Reached with a line such as "--" alone or "-": nothing in it was an unknown option, yet it
  // names no command.
  if (command == nullptr) {
    result.error = "no command given";
    return result;
  }
  // Several sirens at once are programmed or written; everything else is done to one.
  if (options.cables.size() > 1 && options.command != Command::Program &&
      options.command != Command::Write) {
    result.error = "only program and write take --cable more than once";
    return result;
  }
  // These two take no file. They must return here, since the code below expects exactly one
  // argument and uses the argument name, which is nullptr in their rows.
  if (options.command == Command::Cables || options.command == Command::Identify) {
    if (!positional.empty()) result.error = "too many arguments";
    return result;
  }
  // Only speak accepts this option. Returning here is what lets it run without the text and the
  // output file that speak otherwise requires.
  if (options.listVoices) {
    if (!positional.empty() || !options.output.empty()) {
      result.error = "--voices takes no TEXT or -o";
    }
    return result;
  }
  // From here on the command needs exactly one argument, which makes the uses of positional[0]
  // below valid.
  if (positional.size() != 1) {
    result.error =
        positional.empty() ? std::string("missing ") + command->argument : "too many arguments";
    return result;
  }
  // An empty text is the speech engine's to judge: it gives no sound.
  if (positional[0].empty() && options.command != Command::Speak) {
    // The argument name is taken from the command's row, giving for example "the IMAGE.hmg
    // argument is empty".
    result.error = std::string("the ") + command->argument + " argument is empty";
    return result;
  }
  // Holds the command's one argument whatever its role: for read it is the file to be written, and
  // for speak the text itself. A "-" is stored as it is and left to the command to interpret.
  options.input = positional[0];
  // Output is required only for the two commands that create a new file beside their argument;
  // inspect and the commands that talk to a siren do not accept -o at all.
  if (options.command == Command::BuildImage && options.output.empty()) {
    result.error = "missing -o IMAGE.hmg";
  }
  // Listing the voices has already returned above, so this concerns only speaking a text. An empty
  // output cannot come from the option itself, because an empty value was refused when it was
  // read.
  if (options.command == Command::Speak && options.output.empty()) {
    result.error = "missing -o FILE.wav";
  }
  return result;
}

}  // namespace cli
