#pragma once

#include <array>
#include <string>

#include "ui/prompter.h"
#include "ui/slot_numbering.h"

namespace audio {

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
  // Writes "No BCast input%d.wav" for every slot with a path: only the format and the samples,
  // stereo reduced to its first channel. Returns 1 when every chosen file could be opened.
  int RemoveBroadcastChunks(const std::array<std::string, ui::kSlotCount>& m_strWavPath);
  // Converts every slot's copy to "output%d.wav" at rate; a slot without a copy gets no output.
  void Resample(uint32_t rate);

  // Full path of a temporary file in the work folder.
  std::string WorkPath(const std::string& name) const;

 private:
  void RemoveFile(const std::string& name);

  ui::Prompter& m_prompter;
  std::string m_workFolder;
  std::string m_strAppDir;
  bool m_bVerbose;
};

}  // namespace audio
