#pragma once

// The physical floor of the M25P flash phases: what no cable can beat. It is the chip's own busy
// time plus the SPI wire time of every byte a phase must clock at the cable's clock, as if a USB
// round trip cost nothing. The bench models share it so that their floors agree.

#include <cstdint>

#include "spi/m25p_flash.h"

namespace bench {

// SPI bytes of each chip-select frame the flash operations need.
inline constexpr uint32_t kOpcodeBytes = 1;
inline constexpr uint32_t kAddressBytes = 3;
inline constexpr uint32_t kStatusReadBytes = 2;  // opcode, status
inline constexpr uint32_t kWriteEnableBytes = kOpcodeBytes;
// Per cycle: write enable, the command, and the one status read that finds the chip ready.
inline constexpr uint32_t kEraseCycleBytes =
    kWriteEnableBytes + kOpcodeBytes + kAddressBytes + kStatusReadBytes;
// A bulk erase: write enable, its opcode alone, and the status read that finds it done.
inline constexpr uint32_t kBulkEraseCycleBytes =
    kWriteEnableBytes + kOpcodeBytes + kStatusReadBytes;
// A page program cycle without its data bytes.
inline constexpr uint32_t kProgramOverheadBytes =
    kWriteEnableBytes + kOpcodeBytes + kAddressBytes + kStatusReadBytes;
inline constexpr uint32_t kReadCommandBytes = kOpcodeBytes + kAddressBytes;

class FlashFloor {
 public:
  explicit FlashFloor(uint32_t spiHertz) : m_byteSeconds(spiHertz == 0 ? 0.0 : 8.0 / spiHertz) {}

  // Sector erases at the typical erase time each, or (busySeconds) at the times the chip took.
  double Erase(uint32_t sectors) const {
    return Erase(sectors, sectors * spi::M25pFlash::kSectorEraseSeconds);
  }
  double Erase(uint32_t sectors, double busySeconds) const {
    return busySeconds + sectors * kEraseCycleBytes * m_byteSeconds;
  }
  // One bulk erase at the time the chip took.
  double BulkErase(double busySeconds) const {
    return busySeconds + kBulkEraseCycleBytes * m_byteSeconds;
  }
  // Page programs that carry dataBytes together (a last page may be short), at the typical
  // program time each or at the times the chip took.
  double Program(uint32_t pages, uint64_t dataBytes) const {
    return Program(pages, dataBytes, pages * spi::M25pFlash::kPageProgramSeconds);
  }
  double Program(uint32_t pages, uint64_t dataBytes, double busySeconds) const {
    return busySeconds + pages * kProgramOverheadBytes * m_byteSeconds +
           double(dataBytes) * m_byteSeconds;
  }
  // Reads of bytesPerRead each, every one with its own command and address.
  double Read(uint32_t reads, uint32_t bytesPerRead) const {
    return reads * (kReadCommandBytes + bytesPerRead) * m_byteSeconds;
  }

 private:
  double m_byteSeconds;
};

}  // namespace bench
