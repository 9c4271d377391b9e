/*
 * Prepares each slot's WAV in steps that hand their results on only as files in the work folder.
 * Broadcast removal writes a mono copy per chosen slot, and resampling finds those copies again by
 * the same names, so it has to run second. Clean-up belongs before both: resampling visits every
 * slot, chosen or not, and would pick up a copy left from an earlier run.
 */
#include "audio/audio_preparation.h"

#include <cerrno>
#include <cstdio>

#include "audio/temp_files.h"
#include "audio/wave_file.h"
#include "audio/wave_resampler.h"

namespace audio {
namespace {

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
  // An empty work folder stands for the current directory.
  return ResolveAgainst(m_workFolder.empty() ? std::string("./") : m_workFolder, name);
}

void AudioPreparation::RemoveFile(const std::string& name) {
  if (std::remove(WorkPath(name).c_str()) == 0) return;
  // Saved at once, because later library calls may overwrite errno.
  const int error = errno;
  if (m_bVerbose) {
    // Shown only in verbose mode, as a report: the next run removes the file again.
    ui::MessageBox box{DescribeRemovalError(error, name), "", ui::Icon::Exclamation};
    box.informational = true;
    m_prompter.ShowMessage(box);
  }
}

int AudioPreparation::DeleteTempFiles() {
  // A file that is already gone counts as a failed removal too, so verbose mode reports it as not
  // found.
  RemoveFile(kVarnBatName);
  for (int s = 0; s < ui::kSlotCount; ++s) {
    RemoveFile(ResampledName(s));
    RemoveFile(PreviewName(s));
    RemoveFile(NoBroadcastCopyName(s));
  }
  return 0;
}

int AudioPreparation::RemoveBroadcastChunks(
    const std::array<std::string, ui::kSlotCount>& m_strWavPath) {
  bool openFailed = false;
  for (int s = 0; s < ui::kSlotCount; ++s) {
    if (m_strWavPath[s].empty()) continue;
    // One slot at a time, so only one message is held in memory.
    CWaveFile wave(m_prompter);
    wave.m_messageNumber = ui::DisplayNumber(s);
    if (wave.Open(ResolveAgainst(m_strAppDir, m_strWavPath[s]), 0) == 0) {
      openFailed = true;
      // One unreadable file does not stop the others: with slots 0 and 2 chosen and 0 failing,
      // slot 2 still gets its copy, but the result is 0.
      continue;
    }
    if (wave.ParseChunks() == 1) wave.ReadData();
    wave.ReduceToMono();
    // Taken after the reduction, so that the record is the one the wave holds alongside its
    // reduced samples.
    const auto record = wave.format().ToBytes();
    CWaveFile::WriteWaveFile(WorkPath(NoBroadcastCopyName(s)), wave.data().data(),
                             wave.dataLength(), record.data(), uint32_t(record.size()));
  }
  if (openFailed) {
    m_prompter.ShowMessage({"Broadcast WAV Eliminate NOT successful."});
    return 0;
  }
  return 1;
}

void AudioPreparation::Resample(uint32_t rate) {
  for (int s = 0; s < ui::kSlotCount; ++s) {
    ResampleWaveFile(WorkPath(NoBroadcastCopyName(s)), WorkPath(ResampledName(s)), rate);
  }
}

}  // namespace audio
