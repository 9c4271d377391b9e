#include "audio/speech_synthesis.h"

// espeak_ng.h adds to speak_lib.h the engine's status codes and the words for them (the file it
// could not read when it cannot start), which speak_lib.h's calls only print on stderr.
#include <dlfcn.h>
#include <espeak-ng/espeak_ng.h>
#include <locale.h>
#include <strings.h>

#include <algorithm>
#include <bit>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <type_traits>

#include "audio/resampler.h"
#include "audio/riff_writer.h"
#include "audio/wave_format.h"
#include "base/text_format.h"

namespace audio {
namespace {

static_assert(kMinWordsPerMinute == espeakRATE_MINIMUM &&
              kMaxWordsPerMinute == espeakRATE_MAXIMUM &&
              kDefaultWordsPerMinute == espeakRATE_NORMAL);
// The engine's samples and a WAV file's are both taken as little-endian 16-bit words in memory.
static_assert(std::endian::native == std::endian::little);

// Language tags are the same in any letter case ("en-US", "en-us").
struct LessIgnoringCase {
  bool operator()(const std::string& a, const std::string& b) const {
    return ::strcasecmp(a.c_str(), b.c_str()) < 0;
  }
};

struct EngineVoice {
  SpeechVoice voice;
  std::string identifier;  // the voice's file, which selects exactly this voice
  int priority = 0;        // how the voice file ranks the language: lower is preferred
};

// The engine's calls, from its library, loaded when a text is first spoken: the tool and the
// window start without it and the sound-output libraries it brings (PulseAudio, ALSA, X11's),
// which would cost every command a few milliseconds and megabytes at its start.
struct Library {
  decltype(&espeak_ListVoices) ListVoices = nullptr;
  decltype(&espeak_SetSynthCallback) SetSynthCallback = nullptr;
  decltype(&espeak_ng_ClearErrorContext) ClearErrorContext = nullptr;
  decltype(&espeak_ng_GetSampleRate) GetSampleRate = nullptr;
  decltype(&espeak_ng_Initialize) Initialize = nullptr;
  decltype(&espeak_ng_InitializeOutput) InitializeOutput = nullptr;
  decltype(&espeak_ng_InitializePath) InitializePath = nullptr;
  decltype(&espeak_ng_PrintStatusCodeMessage) PrintStatusCodeMessage = nullptr;
  decltype(&espeak_ng_SetParameter) SetParameter = nullptr;
  decltype(&espeak_ng_SetVoiceByName) SetVoiceByName = nullptr;
  decltype(&espeak_ng_Synthesize) Synthesize = nullptr;
};

// The library of the Debian package libespeak-ng1, whose calls this code was built against.
constexpr const char* kLibraryName = "libespeak-ng.so.1";

// Loads the library for good (its state lives as long as the process); why not, when it cannot.
bool Load(Library& library, std::string& error) {
  void* handle = ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  const auto bind = [handle](auto& call, const char* name) {
    call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(::dlsym(handle, name));
    return call != nullptr;
  };
  if (handle != nullptr && bind(library.ListVoices, "espeak_ListVoices") &&
      bind(library.SetSynthCallback, "espeak_SetSynthCallback") &&
      bind(library.ClearErrorContext, "espeak_ng_ClearErrorContext") &&
      bind(library.GetSampleRate, "espeak_ng_GetSampleRate") &&
      bind(library.Initialize, "espeak_ng_Initialize") &&
      bind(library.InitializeOutput, "espeak_ng_InitializeOutput") &&
      bind(library.InitializePath, "espeak_ng_InitializePath") &&
      bind(library.PrintStatusCodeMessage, "espeak_ng_PrintStatusCodeMessage") &&
      bind(library.SetParameter, "espeak_ng_SetParameter") &&
      bind(library.SetVoiceByName, "espeak_ng_SetVoiceByName") &&
      bind(library.Synthesize, "espeak_ng_Synthesize")) {
    return true;
  }
  const char* why = ::dlerror();
  error = base::Format("The speech engine cannot start: %s is not installed whole.\n%s",
                       kLibraryName, why != nullptr ? why : "");
  while (!error.empty() && error.back() == '\n') error.pop_back();
  return false;
}

// libespeak-ng keeps all its state in globals and is not thread-safe: one engine per process,
// started on first use and used by one call at a time.
struct Engine {
  Library library;
  std::mutex mutex;
  bool tried = false;
  std::string failure;  // why it cannot start
  int sampleRate = 0;
  std::map<std::string, EngineVoice, LessIgnoringCase> voices;  // by language
  // The character type the engine's text functions are meant to run in (see Start).
  locale_t textLocale = locale_t{};
};

Engine& TheEngine() {
  static Engine engine;
  return engine;
}

// The engine's words for a status, with the file it could not read when it names one.
std::string StatusText(const Library& library, espeak_ng_STATUS status,
                       espeak_ng_ERROR_CONTEXT context) {
  char* text = nullptr;
  size_t length = 0;
  std::string words;
  if (std::FILE* stream = ::open_memstream(&text, &length)) {
    library.PrintStatusCodeMessage(status, stream, context);
    std::fclose(stream);
    words.assign(text, length);
  }
  std::free(text);
  while (!words.empty() && words.back() == '\n') words.pop_back();
  return words;
}

// Each language any voice speaks, with the voice that ranks it best (the first listed of
// equals). The engine lists neither its voice variants nor voices of other synthesisers.
std::map<std::string, EngineVoice, LessIgnoringCase> ListVoices(const Library& library) {
  std::map<std::string, EngineVoice, LessIgnoringCase> byLanguage;
  for (const espeak_VOICE** listed = library.ListVoices(nullptr); listed && *listed; ++listed) {
    const espeak_VOICE& voice = **listed;
    if (voice.name == nullptr || voice.languages == nullptr || voice.identifier == nullptr) {
      continue;
    }
    std::string name = voice.name;
    name.erase(name.find_last_not_of(' ') + 1);  // some names end in a blank
    // A priority byte and a language for each language the voice speaks; a 0 byte ends them.
    for (const char* entry = voice.languages; *entry != '\0';) {
      const int priority = static_cast<unsigned char>(*entry);
      const std::string language = entry + 1;
      entry += language.size() + 2;
      if (language.empty()) continue;
      const EngineVoice candidate{{language, name}, voice.identifier, priority};
      const auto [at, added] = byLanguage.try_emplace(language, candidate);
      if (!added && priority < at->second.priority) at->second = candidate;
    }
  }
  return byLanguage;
}

// Samples collected from the engine for one call.
struct Collection {
  std::vector<int16_t> samples;
  size_t limit = 0;
  bool tooLong = false;
};

// The engine hands over its samples in pieces, with the call's Collection in every event list.
int Collect(short* samples, int count, espeak_EVENT* events) {
  auto* collection = events != nullptr ? static_cast<Collection*>(events->user_data) : nullptr;
  if (collection == nullptr) return 1;  // no call of ours: stop
  if (samples == nullptr || count <= 0) return 0;
  if (collection->samples.size() + size_t(count) > collection->limit) {
    collection->tooLong = true;
    return 1;  // the engine stops speaking
  }
  collection->samples.insert(collection->samples.end(), samples, samples + count);
  return 0;
}

// With the engine's lock held. The first call starts the engine: its data, synchronous output
// handed to Collect and never to a sound device, its voices.
bool Start(Engine& engine, std::string& error) {
  if (!engine.tried) {
    engine.tried = true;
    if (!Load(engine.library, engine.failure)) {
      error = engine.failure;
      return false;
    }
    const Library& library = engine.library;
    // Starting, the engine switches the whole process's character type to UTF-8 for its text
    // functions. The program's own is put back, and the engine gets UTF-8 on the calling
    // thread alone while it speaks.
    const char* programCType = std::setlocale(LC_CTYPE, nullptr);
    const std::string savedCType = programCType != nullptr ? programCType : "C";
    library.InitializePath(nullptr);
    espeak_ng_ERROR_CONTEXT context = nullptr;
    espeak_ng_STATUS status = library.Initialize(&context);
    std::setlocale(LC_CTYPE, savedCType.c_str());
    if (status == ENS_OK) {
      status = library.InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr);
    }
    if (status != ENS_OK) {
      engine.failure = "The speech engine cannot start.\n" + StatusText(library, status, context);
    }
    library.ClearErrorContext(&context);
    if (engine.failure.empty()) {
      engine.sampleRate = library.GetSampleRate();
      engine.voices = ListVoices(library);
      library.SetSynthCallback(Collect);
      engine.textLocale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
      if (!ConvertibleRates(uint32_t(std::max(engine.sampleRate, 0)), kSpeechSampleRate)) {
        engine.failure = base::Format("The speech engine cannot start: it gives %d samples/s.",
                                      engine.sampleRate);
      } else if (engine.voices.empty()) {
        engine.failure = "The speech engine cannot start: it has no voices.";
      }
    }
  }
  error = engine.failure;
  return engine.failure.empty();
}

// Only UTF-8 is taken: the engine would read other bytes as nothing, or as another character
// set, and quietly leave out or change the words.
bool IsUtf8(const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const size_t length = lead < 0x80   ? 1
                          : lead < 0xC2 ? 0
                          : lead < 0xE0 ? 2
                          : lead < 0xF0 ? 3
                          : lead < 0xF5 ? 4
                                        : 0;
    if (length == 0 || at + length > text.size()) return false;
    uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    // No longer form than needed, no UTF-16 surrogate, nothing beyond U+10FFFF.
    constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
      return false;
    }
    at += length;
  }
  return true;
}

// The text as the engine is given it. Control characters become blanks: the engine takes
// "\x01" and what follows as a command (speed, volume) that would also hold for later texts.
// Line breaks and tabs stay, as the engine reads them as blanks or ends of a paragraph.
std::string PlainText(std::string text) {
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\n' && c != '\t' && c != '\r') || byte == 0x7F) c = ' ';
  }
  return text;
}

// With the engine's lock held: the engine's own samples, at its rate. Nothing when the engine
// failed (the reason in error), or when the text speaks for longer than kMaxSpokenMinutes
// (tooLong: the engine was stopped there).
std::optional<std::vector<int16_t>> Synthesize(Engine& engine, const EngineVoice& voice,
                                               const std::string& text, int wordsPerMinute,
                                               bool& tooLong, std::string& error) {
  Collection collection;
  collection.limit = size_t(engine.sampleRate) * 60 * kMaxSpokenMinutes;
  // The rate after the voice: a voice change sets its own.
  const Library& library = engine.library;
  espeak_ng_STATUS status = library.SetVoiceByName(voice.identifier.c_str());
  if (status == ENS_OK) status = library.SetParameter(espeakRATE, wordsPerMinute, 0);
  if (status == ENS_OK) {
    const locale_t programLocale = engine.textLocale ? ::uselocale(engine.textLocale) : locale_t{};
    // Plain UTF-8: no espeakSSML, no espeakPHONEMES, and no pause added at the end.
    status = library.Synthesize(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0,
                                espeakCHARS_UTF8, nullptr, &collection);
    if (engine.textLocale) ::uselocale(programLocale);
  }
  tooLong = collection.tooLong;
  if (tooLong) return std::nullopt;
  if (status != ENS_OK) {
    error = "The speech engine failed.\n" + StatusText(library, status, nullptr);
    return std::nullopt;
  }
  return std::move(collection.samples);
}

}  // namespace

std::vector<SpeechVoice> SpeechVoices(std::string& error) {
  Engine& engine = TheEngine();
  const std::lock_guard lock(engine.mutex);
  if (!Start(engine, error)) return {};
  std::vector<SpeechVoice> voices;
  for (const auto& [language, voice] : engine.voices) voices.push_back(voice.voice);
  return voices;
}

std::optional<std::vector<int16_t>> SpeakText(const std::string& text, const std::string& voice,
                                              int wordsPerMinute, std::string& error,
                                              SpeechFailure* failure) {
  const auto fail = [&](SpeechFailure kind, std::string reason) {
    error = std::move(reason);
    if (failure != nullptr) *failure = kind;
    return std::nullopt;
  };
  if (wordsPerMinute < kMinWordsPerMinute || wordsPerMinute > kMaxWordsPerMinute) {
    return fail(SpeechFailure::Refused,
                base::Format("The speed must be %d to %d words a minute, not %d.",
                             kMinWordsPerMinute, kMaxWordsPerMinute, wordsPerMinute));
  }
  if (!IsUtf8(text)) return fail(SpeechFailure::Refused, "The text is not valid UTF-8.");
  std::optional<std::vector<int16_t>> spoken;
  int engineRate = 0;
  bool tooLong = false;
  std::string reason;
  {
    Engine& engine = TheEngine();
    const std::lock_guard lock(engine.mutex);
    if (!Start(engine, reason)) return fail(SpeechFailure::EngineFault, reason);
    const auto found = engine.voices.find(voice);
    if (found == engine.voices.end()) {
      return fail(SpeechFailure::NoVoice, "No voice \"" + voice + "\" is installed.");
    }
    spoken = Synthesize(engine, found->second, PlainText(text), wordsPerMinute, tooLong, reason);
    engineRate = engine.sampleRate;
  }
  if (tooLong) {
    return fail(SpeechFailure::Refused,
                base::Format("The text is too long: it would speak for more than %d minutes.",
                             kMaxSpokenMinutes));
  }
  if (!spoken) return fail(SpeechFailure::EngineFault, reason);
  // Blanks and punctuation give pauses only, which the engine fills with exact zeros.
  if (std::all_of(spoken->begin(), spoken->end(), [](int16_t sample) { return sample == 0; })) {
    return fail(SpeechFailure::Refused, "The text gives no sound.");
  }
  const PcmView pcm{reinterpret_cast<const uint8_t*>(spoken->data()), spoken->size() * 2, 16, 1,
                    uint32_t(engineRate)};
  auto samples = ResamplePcm(pcm, kSpeechSampleRate);
  if (!samples) {
    return fail(
        SpeechFailure::EngineFault,
        base::Format("The spoken text could not be converted to %u samples/s.", kSpeechSampleRate));
  }
  return samples;
}

bool WriteSpeechWav(const std::string& path, std::span<const int16_t> samples, std::string& error) {
  const auto format = WaveFormat::Pcm16(1, kSpeechSampleRate).ToBytes();
  return WritePlainWave(path, format,
                        {reinterpret_cast<const uint8_t*>(samples.data()), samples.size() * 2},
                        WaveDestination::Output, &error);
}

}  // namespace audio
