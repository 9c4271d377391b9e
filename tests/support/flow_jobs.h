#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace testing_support {

// The jobs the flash-flow tests give the Siren Writer and Update Firmware Only, shared so that
// every cable is tried on the same bytes.

// bytes with the message table erased, as a siren never programmed with messages holds it: a file
// the Siren Writer takes without a question whatever follows, once it is a header long.
std::vector<uint8_t> WithErasedTable(std::vector<uint8_t> bytes);

// The Writer's image file: 200000 random bytes, shorter than any chip, so the rest is padded,
// behind an erased message table (as on a siren never programmed with messages), so that the
// Writer takes it without a question.
const std::vector<uint8_t>& WriterTestFile();

// The firmware records of the Update Firmware Only runs: one at each end of the window.
const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& TestFirmwareRecords();
// Those records as an Intel HEX file.
std::vector<uint8_t> TestFirmwareHex();
// Sector 0 as Update Firmware Only leaves it on a chip whose memory began with `before`.
std::vector<uint8_t> SectorWithTestFirmware(const std::vector<uint8_t>& before);

}  // namespace testing_support
