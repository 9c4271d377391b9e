#pragma once

#include <optional>
#include <string>
#include <vector>

#include "audio/speech_synthesis.h"

namespace cli {

enum class Command {
  None,
  BuildImage,
  Inspect,
  Program,
  Read,
  Write,
  UpdateFirmware,
  Verify,
  Identify,
  Cables,
  Speak
};

struct Options {
  Command command = Command::None;
  bool help = false;
  bool version = false;    // --version, -V
  std::string input;       // the argument: CONFIG.hfg, IMAGE.hmg, OUT.hmg, FIRMWARE.hex, TEXT
  std::string output;      // -o: build-image's IMAGE.hmg, speak's FILE.wav
  std::string extractDir;  // inspect --extract DIR
  bool json = false;       // inspect --json: one JSON document instead of the text
  std::string workDir;     // --work-dir DIR
  std::string config;      // update-firmware --config CONFIG.hfg (the Siren Vol choices)
  // --cable ftdi[:serial=S|:location=L|:all]|sim:PATH, in the order given; program and write
  // take several, one siren each.
  std::vector<std::string> cables;
  std::string log;                      // --log FILE: one JSON line per siren appended
  std::optional<std::string> label;     // --label TEXT: the unit, for its --log line
  int signature = 0x15;                 // build-image --signature: the chip the image must fit
  std::optional<bool> verify;           // --verify, --no-verify (the last one given counts)
  bool onlyChanges = false;             // --only-changes, --full (the last one given counts)
  bool force = false;                   // --force: write a damaged firmware file all the same
  std::optional<double> matchLoudness;  // --match-loudness LUFS: the target
  bool trimSilence = false;             // --trim-silence
  // -q: errors and warnings only; 0: also progress; -v: also the informational messages;
  // -vv: also the detail messages (a status read per page), one line each.
  int verbosity = 0;
  // speak: the voice (--voice LANG) and speed (--speed WPM), or the list of voices (--voices).
  std::string voice = audio::kDefaultSpeechVoice;
  int wordsPerMinute = audio::kDefaultWordsPerMinute;
  bool listVoices = false;
};

// The options, or a usage error text.
struct ParseResult {
  Options options;
  std::string error;
};

ParseResult Parse(const std::vector<std::string>& arguments);

// Help for the tool (Command::None) or one command.
std::string HelpText(Command command);
// What --version prints.
std::string VersionText();

}  // namespace cli
