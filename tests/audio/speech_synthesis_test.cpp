// A text spoken into samples at the siren's rate by the speech engine (libespeak-ng), and the
// WAV file they are saved as.

#include "audio/speech_synthesis.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "audio/wave_file.h"
#include "support/scripted_prompter.h"
#include "support/temp_dir.h"

namespace {

constexpr const char* kSentence = "Evacuate through the north exit.";

std::vector<int16_t> Spoken(const std::string& text, const std::string& voice = "en",
                            int wordsPerMinute = audio::kDefaultWordsPerMinute) {
  std::string error;
  const auto samples = audio::SpeakText(text, voice, wordsPerMinute, error);
  EXPECT_TRUE(samples.has_value()) << text << ": " << error;
  EXPECT_EQ(error, "");
  return samples.value_or(std::vector<int16_t>{});
}

double Seconds(const std::vector<int16_t>& samples) {
  return double(samples.size()) / audio::kSpeechSampleRate;
}

int Peak(const std::vector<int16_t>& samples) {
  int peak = 0;
  for (const int16_t sample : samples) peak = std::max(peak, std::abs(int(sample)));
  return peak;
}

TEST(SpeechVoices, OnePerLanguageSortedWithTheDefaultAmongThem) {
  std::string error;
  const auto voices = audio::SpeechVoices(error);
  EXPECT_EQ(error, "");
  ASSERT_GT(voices.size(), 10u);
  for (size_t i = 1; i < voices.size(); ++i) {
    EXPECT_LT(strcasecmp(voices[i - 1].language.c_str(), voices[i].language.c_str()), 0)
        << voices[i - 1].language << " before " << voices[i].language;
  }
  for (const auto& voice : voices) {
    EXPECT_FALSE(voice.name.empty() || voice.name.back() == ' ') << voice.language;
  }
  const auto english = std::find_if(voices.begin(), voices.end(), [](const auto& voice) {
    return voice.language == audio::kDefaultSpeechVoice;
  });
  ASSERT_NE(english, voices.end());
  EXPECT_NE(english->name.find("English"), std::string::npos) << english->name;
}

// Five words take about 1.7 s at the usual 175 words a minute, and slower speech is longer. (The
// engine keeps some of its voice's state from one call to the next: the samples are never quite
// the same twice.)
TEST(SpeakText, ASentenceTakesLongerAsTheSpeedFalls) {
  const auto fast = Spoken(kSentence, "en", audio::kMaxWordsPerMinute);
  const auto usual = Spoken(kSentence);
  const auto slow = Spoken(kSentence, "en", audio::kMinWordsPerMinute);
  EXPECT_GT(Seconds(usual), 1.0);
  EXPECT_LT(Seconds(usual), 3.0);
  EXPECT_LT(Seconds(fast), Seconds(usual));
  EXPECT_GT(Seconds(slow), Seconds(usual));
  EXPECT_GT(Seconds(slow), 3 * Seconds(fast));
  EXPECT_GT(Peak(usual), 8000) << "speech, not near-silence";
  EXPECT_NEAR(Seconds(Spoken(kSentence, "EN")), Seconds(usual), 0.1)
      << "a language in any letter case";
}

// The text is plain text whatever it holds: markup is read out, and a control character cannot
// give the engine a command (here "20A": a fifth of the volume, for every later text too).
TEST(SpeakText, MarkupAndControlCharactersAreNoCommands) {
  const int peak = Peak(Spoken("hello"));
  const auto pause = Spoken("<break time=\"9s\"/>");
  EXPECT_GT(std::count_if(pause.begin(), pause.end(), [](int16_t s) { return s != 0; }), 1000)
      << "read out, not nine seconds of silence";
  EXPECT_LT(Seconds(pause), 9.0);
  Spoken(
      "\x01"
      "20A hello");
  EXPECT_GT(Peak(Spoken("hello")), peak * 3 / 4);
}

TEST(SpeakText, RefusesWithTheReason) {
  const std::string tooLong = [] {
    std::string text;
    for (int i = 0; i < 200; ++i) text += std::string(kSentence) + " ";  // 14 min at 80/min
    return text;
  }();
  struct Case {
    const char* name;
    std::string text, voice;
    int wordsPerMinute;
    std::string error;
    audio::SpeechFailure kind = audio::SpeechFailure::Refused;
  } cases[] = {
      {"no such voice", kSentence, "xx", 175, "No voice \"xx\" is installed.",
       audio::SpeechFailure::NoVoice},
      {"no voice named", kSentence, "", 175, "No voice \"\" is installed.",
       audio::SpeechFailure::NoVoice},
      {"empty", "", "en", 175, "The text gives no sound."},
      {"blanks", " \t\n\r ", "en", 175, "The text gives no sound."},
      {"punctuation", "... ,;!? -", "en", 175, "The text gives no sound."},
      {"too slow", kSentence, "en", 79, "The speed must be 80 to 450 words a minute, not 79."},
      {"too fast", kSentence, "en", 451, "The speed must be 80 to 450 words a minute, not 451."},
      {"Latin-1", "caf\xe9", "en", 175, "The text is not valid UTF-8."},
      {"cut UTF-8", "caf\xc3", "en", 175, "The text is not valid UTF-8."},
      {"overlong UTF-8", "\xc0\xaf", "en", 175, "The text is not valid UTF-8."},
      {"surrogate", "\xed\xa0\x80", "en", 175, "The text is not valid UTF-8."},
      {"too long", tooLong, "en", 80,
       "The text is too long: it would speak for more than 10 minutes."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    audio::SpeechFailure kind = audio::SpeechFailure::EngineFault;
    EXPECT_EQ(audio::SpeakText(c.text, c.voice, c.wordsPerMinute, error, &kind), std::nullopt);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(kind, c.kind);
  }
  EXPECT_FALSE(Spoken("caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x94\x94").empty()) << "valid UTF-8";
}

// The file reads back through the program's own WAV reader as the samples given.
TEST(WriteSpeechWav, ReadsBackAsTheSamplesAt22010) {
  testing_support::TempDir dir;
  const std::string path = dir / "spoken.wav";
  const auto samples = Spoken(kSentence);
  std::string error;
  ASSERT_TRUE(audio::WriteSpeechWav(path, samples, error)) << error;

  testing_support::ScriptedPrompter prompter;
  audio::CWaveFile wave(prompter);
  ASSERT_EQ(wave.Open(path, 0), 1);
  ASSERT_EQ(wave.ParseChunks(), 1);
  wave.ReadData();
  EXPECT_TRUE(prompter.boxes().empty());
  ASSERT_TRUE(wave.dataReadOk());
  EXPECT_EQ(wave.format(), audio::WaveFormat::Pcm16(1, 22010));
  ASSERT_EQ(wave.dataLength(), samples.size() * 2);
  EXPECT_EQ(std::memcmp(wave.data().data(), samples.data(), wave.dataLength()), 0);

  EXPECT_FALSE(audio::WriteSpeechWav(dir / "missing/spoken.wav", samples, error));
  EXPECT_NE(error.find("missing/spoken.wav"), std::string::npos) << error;
}

}  // namespace
