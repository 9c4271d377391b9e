#include "image/message_preview.h"

#include "audio/temp_files.h"
#include "audio/wave_file.h"
#include "image/siren_image_decoder.h"
#include "image/siren_image_layout.h"
#include "spi/flash_chips.h"

namespace image {

std::optional<MessagePreview> PrepareMessagePreview(PreparationInputs inputs, int slot,
                                                    ui::Prompter& prompter) {
  const std::string path = inputs.setup.m_strWavPath[slot];
  // A recording that cannot be opened is told by the reader alone, not by a Program run's
  // boxes about a siren that was never to be programmed.
  audio::CWaveFile wave(prompter);
  wave.m_messageNumber = DisplayNumber(slot);
  wave.m_bExplainOpenFailure = true;
  if (wave.Open(audio::ResolveAgainst(inputs.m_strAppDir, path), 0) == 0 ||
      wave.ParseChunks() != 1) {
    return std::nullopt;
  }
  // The other slots, the firmware and the lists' choices do not change this message's samples.
  SirenSetup alone;
  alone.m_strWavPath[slot] = path;
  inputs.setup = alone;
  inputs.m_bVerbose = false;
  inputs.m_nFlashLastAddress = spi::kLargestFlashBytes - 1;

  ui::NullStatusView view;
  SlotLabels labels;
  std::string flashId;
  SlotSounds sounds;
  const PreparedImage image = PrepareSirenImage(inputs, prompter, view, labels, flashId, &sounds);
  DeleteTemporaryAudioFiles(inputs, prompter);
  if (!image) return std::nullopt;
  const auto decoded = DecodeSirenImage(*image);
  if (!decoded) return std::nullopt;
  return MessagePreview{UnpackMessage(*image, decoded->messages[slot]), kSirenSampleRate,
                        sounds[slot]};
}

}  // namespace image
