#include "image/siren_image_preparation.h"

#include <memory>

#include "audio/loudness_queue.h"
#include "audio/temp_files.h"
#include "audio/wave_file.h"
#include "audio/work_folder.h"
#include "base/text_format.h"
#include "image/audio_preparation.h"
#include "image/siren_image_builder.h"
#include "image/siren_image_layout.h"
#include "image/siren_lists.h"
#include "spi/flash_chips.h"

namespace image {

PreparedImage PrepareSirenImage(const PreparationInputs& inputs, ui::Prompter& prompter,
                                ui::StatusView& view, SlotLabels& labels, std::string& m_strFlashId,
                                SlotSounds* sounds) {
  const SirenSetup& setup = inputs.setup;
  // A typed tone, beacon or volume has no list position; it must never reach the image.
  if (const auto shown = FirstMessageWithoutListChoice(setup)) {
    prompter.ShowMessage(
        {base::Format("Choose a Siren Tone, Beacon and Siren Vol from the lists for "
                      "Message %d.\nSiren has NOT been programmed.",
                      *shown),
         ui::kCautionCaption, ui::Icon::Stop});
    return PreparedImage::Stop::Refused;
  }
  std::string error;
  const auto workFolder = audio::TakeWorkFolder(inputs.workFolder, error);
  if (!workFolder) {
    prompter.ShowMessage({"Cannot use the folder for temporary files.\n" + error +
                              "\nSiren has NOT been programmed.",
                          "", ui::Icon::Stop});
    return PreparedImage::Stop::Failed;
  }

  image::AudioPreparation audio(prompter, *workFolder, inputs.m_strAppDir, inputs.m_bVerbose);
  audio.LimitSamples(kSirenSampleRate, spi::kLargestFlashBytes - kHeaderSize);
  audio.DeleteTempFiles();
  // Matching measures each message on a thread of its own as soon as it is converted, while the
  // next one is read and converted. The conversions it reads stay as they are until their
  // measure is had below; the queue, waiting for every measure, goes before them.
  const SoundChoices& sound = inputs.sound;
  std::optional<audio::LoudnessQueue> meter;
  if (sound.matchLufs) meter.emplace();
  std::array<std::shared_future<audio::Loudness>, kSlotCount> measured;
  audio.RemoveBroadcastChunks(setup.m_strWavPath, [&](int s, const audio::CWaveFile& converted) {
    if (!meter || converted.format().bitsPerSample != 16) return;
    measured[s] =
        meter->Measure([bytes = converted.data(), rate = converted.format().samplesPerSec,
                        trim = sound.trimSilence] { return MeasureForMatch(bytes, rate, trim); });
  });
  if (audio.TooBig()) {
    prompter.ShowMessage({"Chosen files too big for flash chip"});
    return PreparedImage::Stop::Refused;
  }
  audio.Resample(kSirenSampleRate);

  std::array<std::unique_ptr<audio::CWaveFile>, kSlotCount> waves;
  SlotSounds told;
  bool openFailed = false;
  for (int s = 0; s < kSlotCount; ++s) {
    // A conversion this run has just written to "output%d.wav" is taken as it is, not read back.
    waves[s] = audio.TakeResampled(s);
    // Nothing touches a conversion before its measure is done.
    if (measured[s].valid()) measured[s].wait();
    const bool taken = waves[s] != nullptr;
    if (!taken) waves[s] = std::make_unique<audio::CWaveFile>(prompter);
    audio::CWaveFile& wave = *waves[s];
    wave.m_messageNumber = image::DisplayNumber(s);
    if (setup.m_strWavPath[s].empty()) continue;
    // What went wrong before the read-back, told ahead of the reader's own message.
    if (const std::string& failure = audio.UnshownFailure(s); !failure.empty()) {
      prompter.ShowMessage({failure, "", ui::Icon::Exclamation});
    }
    if (!taken && wave.Open(audio.WorkPath(audio::ResampledName(s)), 0) == 0) {
      openFailed = true;
      continue;
    }
    if (!taken && wave.ParseChunks() == 1) wave.ReadData();
    wave.ReduceToMono();
    if (wave.format().bitsPerSample == 16) {
      // A conversion that came from its file was not measured on the way.
      std::optional<audio::Loudness> loudness;
      if (sound.matchLufs) {
        loudness = measured[s].valid() ? measured[s].get()
                                       : MeasureForMatch(wave.data(), wave.format().samplesPerSec,
                                                         sound.trimSilence);
      }
      if (sound.trimSilence) told[s].trimmedSeconds = TrimWave(wave);
      if (loudness) told[s].limitedLufs = MatchWave(wave, *loudness, *sound.matchLufs);
    }
    wave.RoundTo12Bits();
    if (sounds != nullptr) {
      told[s].loudness = audio::MeasurePcm16Loudness(wave.data(), wave.format().samplesPerSec);
    }
  }
  TellHeldBack(told, prompter);
  if (sounds != nullptr) *sounds = told;
  if (openFailed) {
    prompter.ShowMessage({"Siren has NOT been programmed."});
    return audio.WorkFolderFailed() ? PreparedImage::Stop::Failed : PreparedImage::Stop::Refused;
  }

  for (int s = 0; s < kSlotCount; ++s) {
    waves[s]->FormatInfo(labels.m_strChannels[s], labels.m_strRate[s], labels.m_strBits[s],
                         labels.m_strSamples[s]);
  }
  view.UpdateData(false);

  ImageBuildInputs build{
      setup, {}, inputs.m_nFlashLastAddress, inputs.m_bVerbose, inputs.m_strAppDir};
  for (int s = 0; s < kSlotCount; ++s) {
    waves[s]->TrimToSamplePairs();
    waves[s]->PackTo12Bits();
    build.messages[s] = {waves[s]->data(), waves[s]->format().samplesPerSec};
  }
  return BuildSirenImage(build, prompter, m_strFlashId);
}

void DeleteTemporaryAudioFiles(const PreparationInputs& inputs, ui::Prompter& prompter) {
  std::string error;
  // PrepareSirenImage's folder object ended with that call, so the folder is taken again. If that
  // fails, nothing is deleted and the error text is not shown.
  if (const auto workFolder = audio::TakeWorkFolder(inputs.workFolder, error)) {
    image::AudioPreparation(prompter, *workFolder, inputs.m_strAppDir, inputs.m_bVerbose)
        .DeleteTempFiles();
  }
}

}  // namespace image
