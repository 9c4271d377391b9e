// halvon-siren speak: a text spoken into a WAV file for a message, and the voices listed.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <regex>

#include "audio/speech_synthesis.h"
#include "audio/wave_format.h"
#include "base/text_format.h"
#include "files/configuration_file.h"
#include "image/slot_numbering.h"
#include "support/temp_dir.h"
#include "tool_process.h"
#include "tool_runner.h"

namespace {

using testing_support::ReadBytes;
using testing_support::RunTool;

// A WAV file's bytes before its samples: RIFF header, an 18-byte 'fmt ' chunk, 'data' header.
constexpr size_t kWaveHeaderBytes = 12 + 8 + 18 + 8;

// The sample count of a "Wrote N samples (S.S s) to WHERE" line, checked whole; 0 when it is
// not that line.
size_t WroteSamples(const std::string& err, const std::string& where) {
  std::smatch match;
  // The regex has to match all of standard error. Since '.' stops at a newline, a second message
  // before or after the line makes the function return 0, and callers see that as a wrong sample
  // count.
  static const std::regex line(R"(halvon-siren: Wrote (\d+) samples \((\d+\.\d) s\) to (.*)\n)");
  // The destination is captured and compared as plain text, so dots and other regex characters in
  // a path need no escaping.
  if (!std::regex_match(err, match, line) || match[3] != where) return 0;
  const size_t samples = std::stoul(match[1]);
  // The seconds must follow from the count at 22010 samples a second: 33015 samples have to read
  // "1.5".
  EXPECT_EQ(match[2], base::Format("%.1f", double(samples) / 22010)) << err;
  return samples;
}

// Each case is a run that must be refused: status 2 for a faulty command line, 3 for a text or
// voice that cannot be used, 1 for a file that cannot be written.
TEST(Speak, CommandLines) {
  testing_support::TempDir dir;
  const std::string wav = dir / "message.wav";
  const std::vector<uint8_t> old{'o', 'l', 'd'};
  constexpr const char* kVoiceHint = " 'halvon-siren speak --voices' lists them.\n";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string err;  // the start of standard error
  } cases[] = {
      {"no text", {"speak", "-o", wav}, 2, "halvon-siren: missing TEXT\n"},
      {"no -o", {"speak", "Fire."}, 2, "halvon-siren: missing -o FILE.wav\n"},
      {"speed no number",
       {"speak", "Fire.", "-o", wav, "--speed", "fast"},
       2,
       "halvon-siren: --speed takes 80 to 450 words a minute, not 'fast'\n"},
      {"speed too low",
       {"speak", "Fire.", "-o", wav, "--speed=79"},
       2,
       "halvon-siren: --speed takes 80 to 450 words a minute, not '79'\n"},
      {"speed too high",
       {"speak", "Fire.", "-o", wav, "--speed", "4500"},
       2,
       "halvon-siren: --speed takes 80 to 450 words a minute, not '4500'\n"},
      {"signed speed",
       {"speak", "Fire.", "-o", wav, "--speed", "+175"},
       2,
       "halvon-siren: --speed takes 80 to 450 words a minute, not '+175'\n"},
      {"voices and a text", {"speak", "--voices", "Fire."}, 2, "halvon-siren: --voices takes no"},
      {"another command's option",
       {"speak", "Fire.", "-o", wav, "--work-dir", "w"},
       2,
       "halvon-siren: unknown option '--work-dir'\n"},
      {"no such voice",
       {"speak", "Fire.", "-o", wav, "--voice", "xx"},
       3,
       std::string("halvon-siren: No voice \"xx\" is installed.") + kVoiceHint},
      {"a text of blanks",
       {"speak", " \t ", "-o", wav},
       3,
       "halvon-siren: The text gives no sound.\n"},
      {"an empty text", {"speak", "", "-o", wav}, 3, "halvon-siren: The text gives no sound.\n"},
      {"punctuation", {"speak", "?!", "-o", wav}, 3, "halvon-siren: The text gives no sound.\n"},
      {"not UTF-8",
       {"speak", "caf\xe9", "-o", wav},
       3,
       "halvon-siren: The text is not valid UTF-8.\n"},
      {"a folder that is not there",
       {"speak", "Fire.", "-o", dir / "missing/message.wav"},
       1,
       "halvon-siren: Cannot write the WAV file.\n  " + dir / "missing/message.wav" +
           ": No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written afresh for each case, so a run that damages the file fails only its own case.
    testing_support::WriteBytes(wav, old);
    const auto result = RunTool(c.arguments);
    EXPECT_EQ(result.status, c.status);
    // Only the start is compared, so a case may stop in mid-sentence, as "--voices takes no" does.
    // Output shorter than expected fails the comparison, because substr from 0 cuts to what is
    // there.
    EXPECT_EQ(result.err.substr(0, c.err.size()), c.err) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(ReadBytes(wav), old) << "an earlier file stays as it was";
  }
}

// The file, or standard output, holds the samples the line tells of, after the WAV header.
TEST(Speak, WritesTheWaveFileWholeAndTellsItsLength) {
  testing_support::TempDir dir;
  const std::string wav = dir / "message.wav";
  // The three old bytes must be replaced, not added to; if they stayed in front, the exact size
  // check below would be off by 3.
  testing_support::WriteBytes(wav, {'o', 'l', 'd'});
  const auto toFile = RunTool(
      {"speak", "Evacuate through the north exit.", "-o", wav, "--voice", "en-US", "--speed=120"});
  EXPECT_EQ(toFile.status, 0) << toFile.err;
  const size_t samples = WroteSamples(toFile.err, wav);
  // Five words at 120 a minute last about 2.5 s, or 55025 samples. The bound of 2 s leaves room
  // for the voice's own pace.
  EXPECT_GT(samples, 22010u * 2) << toFile.err << "five words at 120 a minute";
  const auto bytes = ReadBytes(wav);
  // Mono 16-bit samples take two bytes each. This has to be an ASSERT, since the comparison below
  // reads from byte 20 and needs a file that long.
  ASSERT_EQ(bytes.size(), kWaveHeaderBytes + 2 * samples);
  const auto format = audio::WaveFormat::Pcm16(1, 22010).ToBytes();
  // The format fields start at byte 20, after the 12-byte RIFF header and the 8-byte 'fmt ' chunk
  // header.
  EXPECT_TRUE(std::equal(format.begin(), format.end(), bytes.begin() + 20));

  // With "-" the samples go to standard output and the "Wrote" line to standard error; a message
  // mixed into the samples would break the size check.
  const auto toOutput = RunTool({"speak", "Fire.", "-o", "-"});
  EXPECT_EQ(toOutput.status, 0) << toOutput.err;
  const size_t outputSamples = WroteSamples(toOutput.err, "standard output");
  EXPECT_GT(outputSamples, 0u) << toOutput.err;
  EXPECT_EQ(toOutput.out.size(), kWaveHeaderBytes + 2 * outputSamples);
  EXPECT_EQ(toOutput.out.substr(0, 4), "RIFF");

  const auto quiet = RunTool({"speak", "Fire.", "-o", wav, "-q"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_GT(ReadBytes(wav).size(), kWaveHeaderBytes);
}

// The reason for the command: the recording it makes is one a configuration can name, and the
// image holds it whole, at the same rate (trimmed to whole sample pairs, as every message is).
TEST(Speak, ARecordingForASlotBuildsIntoAnImage) {
  // Speak, build-image and inspect run in turn, each on the file the one before it made, so a
  // failed step ends the test.
  testing_support::TempDir dir;
  const auto spoken =
      RunTool({"speak", "Evacuate through the north exit.", "-o", dir / "exit.wav"});
  ASSERT_EQ(spoken.status, 0) << spoken.err;
  const size_t samples = WroteSamples(spoken.err, dir / "exit.wav");
  image::SirenSetup setup;
  // Screen numbers and slots run in different orders, so the index is converted. The bare file
  // name is found beside the configuration, where the recording was written.
  setup.m_strWavPath[image::SlotOfDisplayNumber(2)] = "exit.wav";
  std::string error;
  ASSERT_TRUE(files::WriteConfigurationFile(dir / "exit.hfg", setup, error)) << error;
  const auto built = RunTool(
      {"build-image", dir / "exit.hfg", "-o", dir / "exit.hmg", "--work-dir", dir / "work"});
  ASSERT_EQ(built.status, 0) << built.err;
  const auto inspected = RunTool({"inspect", dir / "exit.hmg", "--json"});
  ASSERT_EQ(inspected.status, 0) << inspected.err;
  // The list is in screen order, not slot order: index 1 is message 2.
  const auto message = nlohmann::json::parse(inspected.out)["messages"][1];
  EXPECT_EQ(message["screen_number"], 2);
  // Clearing the lowest bit drops an odd last sample: 55025 becomes 55024.
  EXPECT_EQ(message["samples"], samples & ~size_t{1});
}

// One line per voice, language and name in columns, as the engine offers them.
TEST(Speak, VoicesListsEveryVoiceOnALineOfItsOwn) {
  const auto result = RunTool({"speak", "--voices"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  std::string error;
  // The expected list comes from the engine itself, so the test holds whichever voices are
  // installed. An empty list must stop it, or two empty outputs would count as a match.
  const auto voices = audio::SpeechVoices(error);
  ASSERT_FALSE(voices.empty()) << error;
  std::string expected;
  size_t width = 0;
  // The longest language code has to be known before the first line can be padded. With a width of
  // 5, "en" gets five spaces and "en-US" two.
  for (const auto& voice : voices) width = std::max(width, voice.language.size());
  for (const auto& voice : voices) {
    expected +=
        voice.language + std::string(width + 2 - voice.language.size(), ' ') + voice.name + "\n";
  }
  EXPECT_EQ(result.out, expected);
  // The newline and the two spaces pin "en" as a whole language code at the start of a line, so
  // "en-US" cannot stand in for it.
  EXPECT_NE(result.out.find("\nen  "), std::string::npos);
}

// The speech engine without its data: told, with the file it could not read, and status 1.
TEST(Speak, AnEngineThatCannotStartFails) {
  testing_support::TempDir dir;
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"speak", "--voices"},
        std::vector<std::string>{"speak", "Fire.", "-o", dir / "message.wav"}}) {
    SCOPED_TRACE(arguments.back());
    // The variable points the engine at an empty folder, for this child process only.
    testing_support::ToolProcess tool(arguments, {"ESPEAK_DATA_PATH=" + dir.path().string()});
    ASSERT_TRUE(tool.started());
    const int status = tool.Wait();
    // An exit code exists only after a normal exit, so a crash by a signal fails here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // 48 is the length of the expected text, up to the indent before the engine's own reason.
    EXPECT_EQ(tool.output().substr(0, 48), "halvon-siren: The speech engine cannot start.\n  ");
    EXPECT_NE(tool.output().find("phontab"), std::string::npos) << tool.output();
  }
}

}  // namespace
