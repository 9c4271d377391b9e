#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "audio/wave_file.h"
#include "image/slot_numbering.h"
#include "ui/prompter.h"

namespace image {

// The audio steps of a Program run that come before the read-back: clean-up of the temporary
// files, broadcast-free mono copies of the chosen files, and resampling to the siren's rate.
class AudioPreparation {
 public:
  // workFolder holds the temporary files; m_strAppDir (ending in '/') is the base of relative
  // WAV paths.
  AudioPreparation(ui::Prompter& prompter, std::string workFolder, std::string appDir,
                   bool verbose);

  // Removes "varn.bat" and every slot's temporary files; with m_bVerbose each failed removal is
  // shown. Returns 0.
  int DeleteTempFiles();
  // Recordings whose samples, converted to outputRate and packed 12-bit mono, would take more
  // than maxPackedBytes are judged from their header alone, before anything is read or copied.
  // outputRate is also the rate the copies are converted to while their samples are at hand.
  void LimitSamples(uint32_t outputRate, uint64_t maxPackedBytes);

  // Writes "No BCast input%d.wav" for every slot with a path: only the format and the samples,
  // stereo reduced to its first channel. Returns 1 when every chosen file could be opened. Stops
  // at a recording beyond the limit (TooBig() then tells). Each copy written is converted to
  // LimitSamples's rate at once, while its samples are at hand, and the conversion handed to
  // `converted`; Resample writes the result. A conversion handed on stays where it is, as it
  // is, until TakeResampled hands it on or this object goes.
  int RemoveBroadcastChunks(
      const std::array<std::string, image::kSlotCount>& m_strWavPath,
      const std::function<void(int slot, const audio::CWaveFile& converted)>& converted = {});
  // Converts every slot's copy to "output%d.wav" at rate; a slot without a copy gets no output.
  void Resample(uint32_t rate);
  // The samples of the slot's "output%d.wav" as reading it back would give them, when this run
  // wrote it from samples it still holds; null otherwise (then the file is to be read). Once.
  std::unique_ptr<audio::CWaveFile> TakeResampled(int slot);

  // Full path of a temporary file in the work folder.
  std::string WorkPath(const std::string& name) const;

  // A recording beyond the limit was found.
  bool TooBig() const { return m_tooBig; }
  // A copy could not be written into the work folder (a full disk): the file system failed,
  // not the recording.
  bool WorkFolderFailed() const { return m_workFolderFailed; }
  // Why a chosen slot will have no converted file, when it is known and not yet shown.
  const std::string& UnshownFailure(int slot) const { return m_failure[slot]; }

 private:
  void RemoveFile(const std::string& name);

  ui::Prompter& m_prompter;
  std::string m_workFolder;
  std::string m_strAppDir;
  bool m_bVerbose;
  uint32_t m_outputRate = 0;
  uint64_t m_maxPackedBytes = UINT64_MAX;
  bool m_tooBig = false;
  bool m_workFolderFailed = false;
  std::array<bool, image::kSlotCount> m_chosen{};
  // The reader's own box has told what is wrong with the slot's recording.
  std::array<bool, image::kSlotCount> m_explained{};
  std::array<std::string, image::kSlotCount> m_failure;
  // The conversions of the copies, until Resample has written them and TakeResampled has
  // handed them on: reading back a file this run has just written into the folder only it uses
  // gives the bytes it wrote.
  std::array<std::unique_ptr<audio::CWaveFile>, image::kSlotCount> m_resampled;
  // Conversions handed on whose file could not be written: a measure of them may still be
  // reading them, so they go only with this object.
  std::array<std::unique_ptr<audio::CWaveFile>, image::kSlotCount> m_unwritten;
};

}  // namespace image
