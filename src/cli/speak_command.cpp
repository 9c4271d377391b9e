#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "audio/speech_synthesis.h"
#include "base/system_calls.h"
#include "base/text_format.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/image_input.h"

namespace cli {
namespace {

void ListVoices(const std::vector<audio::SpeechVoice>& voices, std::ostream& out) {
  size_t width = 0;
  for (const auto& voice : voices) width = std::max(width, voice.language.size());
  for (const auto& voice : voices) {
    out << voice.language << std::string(width + 2 - voice.language.size(), ' ') << voice.name
        << "\n";
  }
}

// The WAV file for standard output: written whole into a folder of this run's own first, as a
// file given by name is, so that nothing reaches the output unless all of it is there. The file
// and its folder are gone before the copy starts.
bool WriteToOutput(std::span<const int16_t> samples, std::ostream& out, std::string& error) {
  std::error_code noTemp;
  std::filesystem::path temp = std::filesystem::temp_directory_path(noTemp);
  if (noTemp) temp = "/tmp";
  std::string folder = (temp / "halvon-speak-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) {
    error = "A temporary file could not be created.\n" + base::PathReason(folder, errno);
    return false;
  }
  const std::string path = folder + "/speech.wav";
  int fd = -1;
  if (audio::WriteSpeechWav(path, samples, error)) {
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) error = base::PathReason(path, errno);
  }
  ::unlink(path.c_str());
  ::rmdir(folder.c_str());
  if (fd < 0) return false;
  const bool copied = CopyFileTo(fd, out, error);
  ::close(fd);
  return copied;
}

}  // namespace

int Speak(const Options& options, ui::Prompter& prompter, MessageOutput& output,
          std::ostream& out) {
  std::string error;
  if (options.listVoices) {
    const auto voices = audio::SpeechVoices(error);
    if (voices.empty()) {
      prompter.ShowMessage({error, "", ui::Icon::Stop});
      return kFailedStatus;
    }
    ListVoices(voices, out);
    return 0;
  }

  audio::SpeechFailure failure = audio::SpeechFailure::EngineFault;
  const auto samples =
      audio::SpeakText(options.input, options.voice, options.wordsPerMinute, error, &failure);
  if (!samples) {
    if (failure == audio::SpeechFailure::NoVoice) {
      error += " 'halvon-siren speak --voices' lists them.";
    }
    prompter.ShowMessage({error, "", ui::Icon::Stop});
    return failure == audio::SpeechFailure::EngineFault ? kFailedStatus : kRefusedStatus;
  }

  const bool toOutput = options.output == "-";
  if (!(toOutput ? WriteToOutput(*samples, out, error)
                 : audio::WriteSpeechWav(options.output, *samples, error))) {
    prompter.ShowMessage({"Cannot write the WAV file.\n" + error, "", ui::Icon::Stop});
    return kFailedStatus;
  }
  if (options.verbosity >= 0) {
    const std::string where = toOutput ? "standard output" : base::ShownPath(options.output);
    output.Write(MessagePrefix("") +
                 base::Format("Wrote %zu samples (%.1f s) to %s\n", samples->size(),
                              double(samples->size()) / audio::kSpeechSampleRate, where.c_str()));
  }
  return 0;
}

}  // namespace cli
