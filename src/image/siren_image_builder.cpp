/*
 * Assembles the flash image in memory from packed messages and the user's choices. The total
 * length is worked out and checked against the chip before anything is allocated. One pass over
 * the slots then fills each message record and appends the samples of paths not met before. The
 * firmware is laid into its window next, and the update byte is settled last.
 */
#include "image/siren_image_builder.h"

#include <algorithm>

#include "audio/huge_pages.h"
#include "image/firmware_hex_loader.h"
#include "image/repeat_word.h"
#include "image/siren_capacity.h"
#include "image/siren_image_layout.h"
#include "image/siren_lists.h"

namespace image {
namespace {

void PutBigEndian24(uint8_t* at, uint32_t value) {
  at[0] = uint8_t(value >> 16);
  at[1] = uint8_t(value >> 8);
  at[2] = uint8_t(value);
}

}  // namespace

std::optional<std::vector<uint8_t>> BuildSirenImage(const ImageBuildInputs& inputs,
                                                    ui::Prompter& prompter,
                                                    std::string& m_strFlashId) {
  const SirenSetup& setup = inputs.setup;

  std::array<uint64_t, kSlotCount> packedBytes;
  for (int s = 0; s < kSlotCount; ++s) packedBytes[s] = inputs.messages[s].bytes.size();
  const uint64_t length = SirenImageLength(setup.m_strWavPath, packedBytes);
  if (!FitsFlash(length, inputs.m_nFlashLastAddress)) {
    prompter.ShowMessage({"Chosen files too big for flash chip"});
    return std::nullopt;
  }
  if (inputs.m_bVerbose)
    prompter.ShowMessage(ui::InformationBox("Flash has enough space for files."));

  // The header starts erased; the sample area is appended message by message, in the order
  // the start offsets are handed out.
  std::vector<uint8_t> image;
  // The loop below keeps a pointer into the image while it appends samples. Reserving the full
  // length means no insert reallocates, which would leave that pointer dangling; length must
  // therefore cover every append, as it does by counting shared paths the same way.
  image.reserve(length);
  audio::AdviseHugePages(image.data(), length);
  image.assign(kHeaderSize, kErasedByte);

  for (int s = 0; s < kSlotCount; ++s) {
    uint8_t* record = image.data() + kMessageTableOffset + kMessageRecordSize * s;
    const auto& message = inputs.messages[s];
    // Three bytes hold two samples: 300 bytes are 200 samples, so the last index is 199. An empty
    // message would give -1.
    int64_t last = int64_t(2 * message.bytes.size() / 3) - 1;
    // Very short messages are stored as index 0: 9 bytes give 5 and become 0, while 12 bytes give
    // 7 and keep it.
    if (last < 6) last = 0;
    PutBigEndian24(record, uint32_t(last));
    const int first = FirstSlotWithPath(setup.m_strWavPath, s);
    if (first == s) {
      // The size before the insert is where this message will start; for slot 0 that is
      // kHeaderSize, 8448.
      PutBigEndian24(record + 3, uint32_t(image.size()));
      image.insert(image.end(), message.bytes.begin(), message.bytes.end());
    } else {
      // The earlier slot's record is already filled, so its three offset bytes can be copied;
      // length, tone and beacon are still written per slot.
      std::copy_n(image.data() + kMessageRecordSize * first + 3, 3, record + 3);
    }
    const uint8_t tone = ToneByte(setup.m_nTone[s]);
    record[6] = tone;
    record[7] = kBeaconCodes.at(size_t(setup.m_nBeacon[s]));
    const uint16_t repeat = RepeatWord(tone, uint32_t(last), message.sampleRate);
    record[8] = uint8_t(repeat >> 8);
    record[9] = uint8_t(repeat);
  }

  image[kDipSwitchOffset] = uint8_t(setup.m_bDipSwitch32Tone);
  for (int s = 0; s < kSlotCount; ++s) image[kVolumeOffset + s] = uint8_t(setup.m_nVolume[s]);

  const FirmwareHexSource firmware{setup.m_strHexPath, inputs.m_strAppDir, setup.m_nVolume};
  const int loaded =
      LoadFirmwareHex(image, int(kFirmwareWindowOffset), firmware, prompter, m_strFlashId);
  // Must follow the loader, because the update byte lies inside the window the HEX data may fill
  // (address 0xFDFE). With the firmware choice off, HEX data stays in the image and only this byte
  // is zeroed; with it on and the file loaded, the byte is left as it is.
  if (setup.m_bFirmware == 0) {
    image[kFirmwareUpdateOffset] = 0;
  } else if (loaded == -1) {
    image[kFirmwareUpdateOffset] = 0;
    prompter.ShowMessage(
        {"Firmware file not found.\nUpdate not possible.", ui::kWarningCaption, ui::Icon::Stop});
  }
  return image;
}

}  // namespace image
