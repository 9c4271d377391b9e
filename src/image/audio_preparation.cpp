#include "image/audio_preparation.h"

#include <cerrno>
#include <cstdio>

#include "audio/resampler.h"
#include "audio/temp_files.h"
#include "audio/wave_file.h"
#include "audio/wave_resampler.h"
#include "base/text_format.h"

namespace image {
namespace {

using audio::ConvertibleRates;
using audio::CWaveFile;
using audio::kVarnBatName;
using audio::NoBroadcastCopyName;
using audio::PackedMessageBytes;
using audio::PreviewName;
using audio::ResampledName;
using audio::ResampleWaveFile;
using audio::ResampleWrittenCopy;
using audio::ResolveAgainst;
using audio::WaveFormat;

// The wording the platform gives a failed file removal.
std::string DescribeRemovalError(int error, const std::string& name) {
  switch (error) {
    case ENOENT:
      return name + " was not found.";
    case EACCES:
    case EPERM:
    case EROFS:
      return "Access to " + name + " was denied.";
    case EBUSY:
      return "A sharing violation occurred while accessing " + name + ".";
    default:
      return "An unexpected error occurred while accessing " + name + ".";
  }
}

}  // namespace

AudioPreparation::AudioPreparation(ui::Prompter& prompter, std::string workFolder,
                                   std::string appDir, bool verbose)
    : m_prompter(prompter),
      m_workFolder(std::move(workFolder)),
      m_strAppDir(std::move(appDir)),
      m_bVerbose(verbose) {}

std::string AudioPreparation::WorkPath(const std::string& name) const {
  return ResolveAgainst(m_workFolder.empty() ? std::string("./") : m_workFolder, name);
}

void AudioPreparation::RemoveFile(const std::string& name) {
  if (std::remove(WorkPath(name).c_str()) == 0) return;
  // errno is saved at once, because building the message or showing the box may overwrite it. A
  // file that was never there counts as a failure too.
  const int error = errno;
  if (m_bVerbose) {
    // Shown only in verbose mode, as a report: the next run removes the file again.
    ui::MessageBox box{DescribeRemovalError(error, name), "", ui::Icon::Exclamation};
    box.informational = true;
    box.detail = true;
    m_prompter.ShowMessage(box);
  }
}

int AudioPreparation::DeleteTempFiles() {
  RemoveFile(kVarnBatName);
  for (int s = 0; s < image::kSlotCount; ++s) {
    RemoveFile(ResampledName(s));
    RemoveFile(PreviewName(s));
    RemoveFile(NoBroadcastCopyName(s));
  }
  return 0;
}

void AudioPreparation::LimitSamples(uint32_t outputRate, uint64_t maxPackedBytes) {
  m_outputRate = outputRate;
  m_maxPackedBytes = maxPackedBytes;
}

int AudioPreparation::RemoveBroadcastChunks(
    const std::array<std::string, image::kSlotCount>& m_strWavPath,
    const std::function<void(int slot, const CWaveFile& converted)>& handOn) {
  bool openFailed = false;
  for (int s = 0; s < image::kSlotCount; ++s) {
    m_chosen[s] = !m_strWavPath[s].empty();
    m_explained[s] = false;
    m_failure[s].clear();
    m_resampled[s].reset();
  }
  for (int s = 0; s < image::kSlotCount; ++s) {
    if (m_strWavPath[s].empty()) continue;
    // One slot at a time, so only one message is held in memory.
    CWaveFile wave(m_prompter);
    wave.m_messageNumber = image::DisplayNumber(s);
    wave.m_bExplainOpenFailure = true;
    if (wave.Open(ResolveAgainst(m_strAppDir, m_strWavPath[s]), 0) == 0) {
      openFailed = true;
      m_explained[s] = true;
      continue;
    }
    if (wave.ParseChunks() != 1) {
      m_explained[s] = true;
    } else {
      // A recording that cannot fit even the largest chip is not read, let alone copied. One
      // whose rate cannot be converted at all is left to the converter, which says so.
      const WaveFormat& format = wave.format();
      if (format.blockAlign != 0 && ConvertibleRates(format.samplesPerSec, m_outputRate)) {
        const uint64_t frames = wave.AvailableDataBytes() / format.blockAlign;
        if (PackedMessageBytes(frames, format.samplesPerSec, m_outputRate) > m_maxPackedBytes) {
          m_tooBig = true;
          return 0;
        }
      }
      wave.ReadDataAsMono();
    }
    // A recording whose samples were not read still gives the copy a mono format.
    wave.ReduceToMono();
    const auto record = wave.format().ToBytes();
    std::string error;
    if (CWaveFile::WriteWaveFile(WorkPath(NoBroadcastCopyName(s)), wave.data().data(),
                                 wave.dataLength(), record.data(), uint32_t(record.size()),
                                 &error) != 1) {
      m_failure[s] = base::Format("Message %d could not be copied for conversion.\n%s",
                                  image::DisplayNumber(s), error.c_str());
      m_workFolderFailed = true;
      continue;
    }
    if (m_outputRate == 0) continue;
    auto resampled = std::make_unique<CWaveFile>(m_prompter);
    if (ResampleWrittenCopy(wave, m_outputRate, *resampled)) {
      m_resampled[s] = std::move(resampled);
      if (handOn) handOn(s, *m_resampled[s]);
    }
  }
  if (openFailed) {
    m_prompter.ShowMessage({"Broadcast WAV Eliminate NOT successful."});
    return 0;
  }
  return 1;
}

void AudioPreparation::Resample(uint32_t rate) {
  for (int s = 0; s < image::kSlotCount; ++s) {
    std::string reason;
    const std::string output = WorkPath(ResampledName(s));
    bool converted = false;
    if (m_resampled[s] && rate == m_outputRate) {
      // As the converter does: nothing is left under the name unless the write succeeds.
      std::remove(output.c_str());
      const CWaveFile& samples = *m_resampled[s];
      const auto record = samples.format().ToBytes();
      converted = CWaveFile::WriteWaveFile(output, samples.data().data(), samples.dataLength(),
                                           record.data(), uint32_t(record.size()), &reason) == 1;
      if (!converted) m_unwritten[s] = std::move(m_resampled[s]);
    } else {
      if (m_resampled[s]) m_unwritten[s] = std::move(m_resampled[s]);
      converted = ResampleWaveFile(WorkPath(NoBroadcastCopyName(s)), output, rate, &reason);
    }
    // The first cause is the one to tell: a copy that was never written has no conversion.
    if (!converted && m_chosen[s] && !m_explained[s] && m_failure[s].empty()) {
      m_failure[s] = base::Format("Message %d could not be converted: %s.", image::DisplayNumber(s),
                                  reason.c_str());
    }
  }
}

std::unique_ptr<CWaveFile> AudioPreparation::TakeResampled(int slot) {
  std::unique_ptr<CWaveFile> resampled = std::move(m_resampled[slot]);
  if (resampled) resampled->TakeAsReadFrom(WorkPath(ResampledName(slot)));
  return resampled;
}

}  // namespace image
