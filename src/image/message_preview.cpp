#include "image/message_preview.h"

#include "image/siren_image_decoder.h"
#include "image/siren_image_layout.h"
#include "spi/flash_chips.h"

namespace image {

std::optional<MessagePreview> PrepareMessagePreview(PreparationInputs inputs, int slot,
                                                    ui::Prompter& prompter) {
  const std::string path = inputs.setup.m_strWavPath[slot];
  // The other slots, the firmware and the lists' choices do not change this message's samples.
  SirenSetup alone;
  alone.m_strWavPath[slot] = path;
  inputs.setup = alone;
  inputs.m_bVerbose = false;
  inputs.m_nFlashLastAddress = spi::kLargestFlashBytes - 1;

  ui::NullStatusView view;
  SlotLabels labels;
  std::string flashId;
  const PreparedImage image = PrepareSirenImage(inputs, prompter, view, labels, flashId);
  DeleteTemporaryAudioFiles(inputs, prompter);
  if (!image) return std::nullopt;
  const auto decoded = DecodeSirenImage(*image);
  if (!decoded) return std::nullopt;
  return MessagePreview{UnpackMessage(*image, decoded->messages[slot]), kSirenSampleRate};
}

}  // namespace image
