#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/configuration_file.h"
#include "support/temp_dir.h"
#include "support/wav_builder.h"

namespace testing_support {

// A set-up folder and a simulated siren beside it.
struct SimulatedSiren {
  TempDir dir;
  std::string cable = "sim:" + (dir / "siren.bin");

  // firmware: the firmware file (relative to the set-up folder) that goes out in firmware mode;
  // none: firmware mode off.
  std::string Configuration(int verify, const std::string& firmware = {}) {
    WriteBytes(dir / "alert.wav", Wave16(Sine(700, 9000, 11025, 5000), 1, 11025));
    image::SirenSetup setup;
    setup.m_strWavPath[0] = "alert.wav";
    setup.m_nTone[0] = 50;
    setup.m_bVerify = verify;
    setup.m_bFirmware = firmware.empty() ? 0 : 1;
    setup.m_strHexPath = firmware;
    std::string error;
    EXPECT_TRUE(files::WriteConfigurationFile(dir / "set-up.hfg", setup, error)) << error;
    return dir / "set-up.hfg";
  }
  std::vector<uint8_t> Flash() { return ReadBytes(dir / "siren.bin"); }
};

}  // namespace testing_support
