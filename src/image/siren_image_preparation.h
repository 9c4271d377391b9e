#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/message_sound.h"
#include "image/siren_setup.h"
#include "ui/prompter.h"
#include "ui/status_view.h"

namespace image {

// The four format label texts of every slot, which a Program run fills from the read-back files.
struct SlotLabels {
  std::array<std::string, kSlotCount> m_strChannels;
  std::array<std::string, kSlotCount> m_strRate;
  std::array<std::string, kSlotCount> m_strBits;
  std::array<std::string, kSlotCount> m_strSamples;
};

struct PreparationInputs {
  SirenSetup setup;
  std::string m_strAppDir;  // program folder ending in '/': base of relative paths, marker file
  std::string workFolder;   // the folder asked for the temporary files (empty: the default)
  bool m_bVerbose = false;
  uint32_t m_nFlashLastAddress = 0;
  // Match Loudness and Trim Silence, applied to every message before it is rounded to 12 bits.
  SoundChoices sound;
};

// The image a preparation built, or why there is none: refused (the choices, the recordings or
// the firmware file do not allow an image) or failed (the folder for the temporary files could
// not be used).
class PreparedImage {
 public:
  enum class Stop { Refused, Failed };
  PreparedImage(std::vector<uint8_t> image) : m_image(std::move(image)) {}
  PreparedImage(Stop stop) : m_stop(stop) {}
  PreparedImage(std::optional<std::vector<uint8_t>> image) : m_image(std::move(image)) {}

  explicit operator bool() const { return m_image.has_value(); }
  const std::vector<uint8_t>& operator*() const { return *m_image; }
  std::vector<uint8_t>& operator*() { return *m_image; }
  const std::vector<uint8_t>* operator->() const { return &*m_image; }
  // No image because something failed (rather than being refused).
  bool failed() const { return !m_image && m_stop == Stop::Failed; }

 private:
  std::optional<std::vector<uint8_t>> m_image;
  Stop m_stop = Stop::Refused;
};

// The steps of a Program run before the flash is touched: refuse choices outside the lists,
// delete the temporary files, make broadcast-free mono copies, resample them to 22010
// samples/s, read them back, round to 12 bits (with preview files), fill the slot labels,
// pack, and build the image. No image when the run ends early; the user has been told why.
// With `sounds`, each message's loudness as the siren will hold it is measured too.
PreparedImage PrepareSirenImage(const PreparationInputs& inputs, ui::Prompter& prompter,
                                ui::StatusView& view, SlotLabels& labels, std::string& m_strFlashId,
                                SlotSounds* sounds = nullptr);

// Removes the temporary audio files of a run (the flash flow does this once it has written).
void DeleteTemporaryAudioFiles(const PreparationInputs& inputs, ui::Prompter& prompter);

}  // namespace image
