#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace audio {

// A voice of the speech engine (libespeak-ng): the language it is chosen by, as the engine
// spells it ("en-us"), and the engine's name for the voice ("English (America)").
struct SpeechVoice {
  std::string language;
  std::string name;

  bool operator==(const SpeechVoice&) const = default;
};

inline constexpr const char* kDefaultSpeechVoice = "en";
inline constexpr int kDefaultWordsPerMinute = 175, kMinWordsPerMinute = 80,
                     kMaxWordsPerMinute = 450;
// Spoken recordings come at the siren's own rate, so that they are played as they were heard.
inline constexpr uint32_t kSpeechSampleRate = 22010;
// Far longer than the largest siren flash holds (about two minutes); a longer text is refused
// rather than kept in memory whole.
inline constexpr int kMaxSpokenMinutes = 10;

// The voices the speech engine offers, one per language, sorted by language; empty, with why in
// `error`, when the engine cannot start. A language that several voices speak gets the one the
// engine prefers for it.
std::vector<SpeechVoice> SpeechVoices(std::string& error);

// Why SpeakText gave nothing.
enum class SpeechFailure {
  NoVoice,      // the voice is not installed
  Refused,      // the speed, or the text: not UTF-8, no sound, too long
  EngineFault,  // the engine cannot start, or failed while it spoke
};

// The text spoken with the voice (a language of SpeechVoices, in any letter case) at that speed,
// as 16-bit mono samples at kSpeechSampleRate. The text is UTF-8 and spoken as plain text:
// markup (<speak>, [[phonemes]]) is read out as the characters it is, and control characters
// (which would give the engine commands) are read as blanks. The engine keeps some of its
// voice's state from one call to the next (none of its calls resets it, not even a new start),
// so the samples differ slightly each time. Nothing, with the reason in `error` (and its kind
// in `failure` when given), for a voice that is not there ("No voice \"xx\" is installed."), a
// speed outside kMinWordsPerMinute..kMaxWordsPerMinute, a text that is not UTF-8, one that
// gives no sound (empty, only blanks or punctuation: "The text gives no sound."), one that
// speaks for longer than kMaxSpokenMinutes, or an engine that cannot start. Safe to call from
// any thread: the engine is used by one call at a time.
std::optional<std::vector<int16_t>> SpeakText(const std::string& text, const std::string& voice,
                                              int wordsPerMinute, std::string& error,
                                              SpeechFailure* failure = nullptr);

// Writes samples as a RIFF/WAVE file, PCM 16-bit mono at kSpeechSampleRate, whole or not at all
// (see base::FileOutput). False, with the path and the system's reason in `error`, when it
// cannot be written; an earlier file of that name is then as it was.
bool WriteSpeechWav(const std::string& path, std::span<const int16_t> samples, std::string& error);

}  // namespace audio
