/*
 * Builds the bytes that the flash-flow tests write and the sector content they expect afterwards.
 * The records are the single source for both the HEX file and the expected sector, so changing
 * them keeps the two in step. The random file uses a fixed seed and is built once.
 */
#include "support/flow_jobs.h"

#include <algorithm>
#include <random>
#include <string>

#include "image/siren_image_layout.h"
#include "image/slot_numbering.h"
#include "spi/m25p_protocol.h"
#include "support/hex_records.h"

namespace testing_support {

std::vector<uint8_t> WithErasedTable(std::vector<uint8_t> bytes) {
  const size_t table = image::kSlotCount * image::kMessageRecordSize;
  // A file shorter than the table is erased whole instead of being written past its end.
  std::fill_n(bytes.begin(), std::min(table, bytes.size()), image::kErasedByte);
  return bytes;
}

const std::vector<uint8_t>& WriterTestFile() {
  static const std::vector<uint8_t> file = [] {
    std::mt19937 random(9);
    std::vector<uint8_t> bytes(200000);
    for (uint8_t& byte : bytes) byte = uint8_t(random());
    return WithErasedTable(std::move(bytes));
  }();
  return file;
}

const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& TestFirmwareRecords() {
  static const std::vector<std::pair<uint16_t, std::vector<uint8_t>>> records = {
      {0xE000, {1, 2, 3, 4}}, {0xF800, std::vector<uint8_t>(40, 0x5A)}};
  return records;
}

std::vector<uint8_t> TestFirmwareHex() {
  std::string text;
  for (const auto& [address, data] : TestFirmwareRecords()) {
    text += HexRecord(address, data) + "\n";
  }
  text += kHexEndRecord;
  return {text.begin(), text.end()};
}

std::vector<uint8_t> SectorWithTestFirmware(const std::vector<uint8_t>& before) {
  // Starts from the old content, so bytes that no record covers must survive the update. before
  // must hold at least one sector.
  std::vector<uint8_t> sector(before.begin(), before.begin() + spi::m25p::kSectorSize);
  for (const auto& [address, data] : TestFirmwareRecords()) {
    // Turns a firmware address into a sector offset: the record at 0xF800 lands 0x1800 bytes after
    // the one at 0xE000.
    std::copy(
        data.begin(), data.end(),
        sector.begin() + image::kFirmwareWindowOffset + address - image::kFirmwareFirstAddress);
  }
  return sector;
}

}  // namespace testing_support
