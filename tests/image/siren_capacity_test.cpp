#include "image/siren_capacity.h"

#include <gtest/gtest.h>

#include "image/siren_image_layout.h"
#include "image/siren_image_preparation.h"
#include "support/program_inputs.h"
#include "support/scripted_prompter.h"
#include "support/temp_dir.h"
#include "support/wav_builder.h"

namespace {

using testing_support::Bytes;
using testing_support::TempDir;

void WriteWave(const std::string& path, uint16_t channels, uint32_t rate, uint16_t bits,
               size_t frames) {
  Bytes data(frames * channels * bits / 8);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 37);
  testing_support::WriteBytes(
      path, testing_support::RiffFile(
                {{"fmt ", testing_support::FormatBody(1, channels, rate, bits)}, {"data", data}}));
}

// The meter must judge from the headers exactly what the preparation then builds: every rate,
// width and channel count, a frame count that leaves half a pair, one file in two slots, and
// empty slots, which hold the silence block.
TEST(SirenCapacity, HeadersGiveTheLengthThePreparedImageHas) {
  TempDir dir;
  WriteWave(dir / "a.wav", 1, 8000, 16, 12347);
  WriteWave(dir / "b.wav", 2, 44100, 16, 44101);
  WriteWave(dir / "c.wav", 1, 22010, 8, 2001);
  WriteWave(dir / "d.wav", 2, 11025, 24, 7000);
  WriteWave(dir / "e.wav", 1, 48000, 32, 3);
  auto inputs = testing_support::ProgramInputs(dir);
  inputs.setup.m_strWavPath = {"a.wav", "b.wav", "", "c.wav", "d.wav", "a.wav", "e.wav"};

  const auto image = testing_support::PreparedImage(inputs, 0x400000);
  const auto use = image::MeasureCapacity(inputs.setup.m_strWavPath, inputs.m_strAppDir, 0x3FFFFF);

  EXPECT_EQ(use.imageBytes, image.size());
  EXPECT_TRUE(use.unmeasured.empty());
  // The samples are the packed bytes without the header and two silence blocks: the empty
  // slots' and that of e.wav, whose three frames become one at the siren's rate.
  EXPECT_EQ(use.samples * 3 / 2, image.size() - image::kHeaderSize - 6);
}

// At the chip's edge the meter and the image builder agree: the last address itself is the
// last byte an image may reach, one more sample is trimmed away with its half pair, a whole
// pair more does not fit.
TEST(SirenCapacity, AgreesWithTheImageBuilderAtTheChipsEdge) {
  constexpr size_t kSamples = 20000;
  // The header, the message and six silence blocks (empty slots share one).
  constexpr uint32_t kLastAddress = image::kHeaderSize + kSamples * 3 / 2 + 3;
  const struct {
    size_t samples;
    bool fits;
  } cases[] = {{kSamples, true}, {kSamples + 1, true}, {kSamples + 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.samples);
    TempDir dir;
    testing_support::WriteSirenRateWav(dir / "m.wav", c.samples);
    auto inputs = testing_support::ProgramInputs(dir);
    inputs.setup.m_strWavPath[6] = "m.wav";
    inputs.m_nFlashLastAddress = kLastAddress;

    const auto use =
        image::MeasureCapacity(inputs.setup.m_strWavPath, inputs.m_strAppDir, kLastAddress);
    testing_support::ScriptedPrompter prompter;
    ui::NullStatusView view;
    image::SlotLabels labels;
    std::string flashId;
    const auto built = image::PrepareSirenImage(inputs, prompter, view, labels, flashId);

    EXPECT_EQ(use.fits(), c.fits);
    EXPECT_EQ(bool(built), c.fits);
    if (!c.fits) {
      EXPECT_EQ(prompter.texts(), std::vector<std::string>{"Chosen files too big for flash chip"});
    }
  }
}

TEST(SirenCapacity, ListsRecordingsItCannotMeasureWithoutShowingAnything) {
  TempDir dir;
  testing_support::WriteBytes(dir / "text.wav", Bytes(100, 'x'));
  WriteWave(dir / "slow.wav", 1, 50, 16, 100);  // a rate the converter refuses
  testing_support::WriteSirenRateWav(dir / "ok.wav", 22010);
  const std::array<std::string, image::kSlotCount> paths = {"ok.wav", "missing.wav", "text.wav", "",
                                                            "",       "slow.wav",    ""};
  const auto use = image::MeasureCapacity(paths, dir.path().string() + "/", 0x1FFFFF);
  // Slots 1, 2 and 5 are shown as messages 3, 4 and 7.
  EXPECT_EQ(use.unmeasured, (std::vector<int>{3, 4, 7}));
  EXPECT_NEAR(use.seconds(), 1.0, 1e-9);
  EXPECT_NEAR(use.capacitySeconds(), (0x1FFFFF - 8448) / 3 * 2 / 22010.0, 1e-9);
}

}  // namespace
