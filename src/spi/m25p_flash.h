#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "spi/m25p_protocol.h"

namespace spi {

// A model of an ST M25P serial NOR flash chip on its SPI pins (mode 0), stricter than a real
// one where the datasheet allows a choice: commands take effect only when chip select rises on
// the byte boundary the datasheet names, program and erase need the write enable latch, a
// page program only clears bits and wraps within its 256-byte page, and while a cycle runs
// only "read status register" is decoded.
class M25pFlash {
 public:
  // The command set and geometry, by the names the chip's users know them by here too.
  static constexpr uint8_t kWriteEnable = m25p::kWriteEnable;
  static constexpr uint8_t kWriteDisable = m25p::kWriteDisable;
  static constexpr uint8_t kReadStatus = m25p::kReadStatus;
  static constexpr uint8_t kRead = m25p::kRead;
  static constexpr uint8_t kPageProgram = m25p::kPageProgram;
  static constexpr uint8_t kSectorErase = m25p::kSectorErase;
  static constexpr uint8_t kBulkErase = m25p::kBulkErase;
  static constexpr uint8_t kReadSignature = m25p::kReadSignature;

  static constexpr uint8_t kStatusBusy = m25p::kStatusBusy;
  static constexpr uint8_t kStatusWriteEnabled = m25p::kStatusWriteEnabled;
  // The non-volatile status bits: block protect BP2..BP0 and the status register write
  // disable (SRWD), which together with the W# pin guards the block protect bits.
  static constexpr uint8_t kStatusBlockProtect = m25p::kStatusBlockProtect;
  static constexpr uint8_t kStatusRegisterWriteDisable = m25p::kStatusWriteProtect;
  static constexpr uint32_t kPageSize = m25p::kPageSize;
  static constexpr uint32_t kSectorSize = m25p::kSectorSize;

  // Cycle times of the M25P16 datasheet (typical and maximum), used when a clock models time.
  struct CycleTimes {
    double pageProgram = 0;
    double sectorErase = 0;
    double bulkErase = 0;
  };
  static constexpr CycleTimes kTypicalTimes{0.00064, 0.6, 13.0};
  static constexpr CycleTimes kMaximumTimes{0.005, 3.0, 40.0};
  static constexpr double kPageProgramSeconds = kTypicalTimes.pageProgram;
  static constexpr double kSectorEraseSeconds = kTypicalTimes.sectorErase;
  static constexpr double kBulkEraseSeconds = kTypicalTimes.bulkErase;

  // The chip of the given size (256 KiB to 4 MiB, a power of two), erased (all 0xFF).
  // Signatures: 0x11 for 256 KiB up to 0x15 for 4 MiB.
  explicit M25pFlash(uint32_t size);
  static std::optional<uint8_t> SignatureOfSize(uint32_t size);

  uint32_t size() const { return uint32_t(m_memory.size()); }
  uint8_t signature() const { return m_signature; }
  std::vector<uint8_t>& memory() { return m_memory; }
  const std::vector<uint8_t>& memory() const { return m_memory; }

  // The SPI pins: chip select falls, bytes are exchanged most significant bit first, chip
  // select rises (and the command, if complete, takes effect).
  void Select();
  uint8_t Clock(uint8_t mosi);
  void Deselect();
  bool selected() const { return m_selected; }

  // How long a program or erase cycle keeps the chip busy. Without a clock, a cycle lasts the
  // given number of status reads (each read during a cycle reports busy and counts one). The
  // memory changes when the command is accepted; over SPI nothing but the status register can
  // be read until the cycle ends, so the new content shows once the chip reports ready.
  void SetBusyPolls(uint32_t pageProgram, uint32_t sectorErase, uint32_t bulkErase);
  // With a clock (seconds since any fixed start), cycles last the typical datasheet times
  // instead (unless SetBusyPolls was called since). The clock must outlive the chip; a timed
  // cycle running when the clock is changed ends.
  void SetClock(const double* nowSeconds);
  // On a clock: each cycle lasts a time drawn anew, uniformly from its kind's range (seconds;
  // low == high is a fixed time), from a seed so that a run repeats. SetCycleTimes fixes every
  // kind's time; SetRandomCycleTimes draws between the typical and the maximum.
  struct CycleRange {
    double low = 0, high = 0;
  };
  void SetCycleRanges(CycleRange page, CycleRange sector, CycleRange bulk, uint64_t seed);
  void SetCycleTimes(CycleTimes times);
  void SetRandomCycleTimes(uint64_t seed);
  // The non-volatile status bits the chip holds (SRWD and BP2..BP0; other bits are ignored).
  // The block protect bits guard the upper part of the chip: BP = b protects nothing for 0,
  // else the upper 2^(b-1) sectors, all of them for 7. A page program or sector erase there,
  // and a bulk erase while any BP bit is set, is not executed.
  void SetStatusBits(uint8_t bits) {
    m_statusBits = bits & (kStatusBlockProtect | kStatusRegisterWriteDisable);
  }
  // Executed page programs that put a byte to be programmed (not 0xFF) on a byte that was not
  // erased: a page programmed twice without an erase between.
  uint32_t unerasedPrograms() const { return m_unerasedPrograms; }
  void ClearUnerasedPrograms() { m_unerasedPrograms = 0; }
  // A stuck chip: every cycle stays busy for ever.
  void SetBusyForever(bool stuck);
  // A worn chip: programming no longer clears the lowest bit of a byte, so a verify must find
  // the page different.
  void SetWorn(bool worn) { m_worn = worn; }
  bool worn() const { return m_worn; }
  bool busy() const;
  uint8_t status() const;

  // Every command frame the chip saw, executed or ignored, for tests: opcode, address as sent
  // (24 bits, when the command has one), the bytes after the opcode and address or dummy bytes
  // (data programmed, bytes read out), and whether it took effect. The log keeps the first
  // kLogLimit frames so that a long-running simulation cannot grow without bound.
  struct Command {
    uint8_t opcode = 0;
    uint32_t address = 0;
    uint32_t dataBytes = 0;
    bool executed = false;
    double seconds = 0;       // when chip select rose, on the chip's clock (0 without one)
    double cycleSeconds = 0;  // how long the program or erase cycle it started lasts
  };
  static constexpr size_t kLogLimit = 1'000'000;
  const std::vector<Command>& log() const { return m_log; }
  void ClearLog() { m_log.clear(); }

 private:
  // Bytes of a command before its data: opcode and three address (or dummy) bytes.
  static constexpr uint64_t kHeaderBytes = 4;

  // Starts a cycle whose time is drawn from range (on a clock) or that lasts polls status
  // reads (without one).
  void StartCycle(const CycleRange& range, uint32_t polls);
  double Draw(const CycleRange& range);
  // Whether the block protect bits guard the sector holding the address (within the chip).
  bool SectorProtected(uint32_t address) const;
  // Whether the page buffer puts a byte to be programmed on a byte that is not erased.
  bool ProgramsOverUnerased(uint32_t page) const;
  // Ends the running cycle once its time or its status reads are used up.
  void EndCycleIfOver();
  void Finish();
  // Decides at chip select rising whether the frame was a complete command, and runs it.
  bool Execute(Command& command);
  uint32_t Wrap(uint32_t address) const { return address & (size() - 1); }
  void Log(const Command& command);

  std::vector<uint8_t> m_memory;
  uint8_t m_signature = 0;
  bool m_selected = false;
  bool m_writeEnabled = false;
  // The frame being clocked while chip select is low.
  bool m_frameIsStatusOnly = false;  // chosen at select: a cycle is running
  uint8_t m_opcode = 0;
  uint64_t m_frameBytes = 0;  // bytes clocked so far, opcode included
  uint32_t m_address = 0;     // 24-bit address as received
  uint32_t m_readAddress = 0;
  std::array<uint8_t, kPageSize> m_pageBuffer{};
  // Cycle timing.
  bool m_cycleRunning = false;
  double m_startedCycleSeconds = 0;  // the length of a cycle the frame being run started
  bool m_cycleTimed = false;
  uint32_t m_busyPollsLeft = 0;
  double m_busyUntil = 0.0;
  uint32_t m_pageProgramPolls = 1;
  uint32_t m_sectorErasePolls = 3;
  uint32_t m_bulkErasePolls = 5;
  const double* m_now = nullptr;
  bool m_countPolls = false;
  CycleRange m_pageRange{kTypicalTimes.pageProgram, kTypicalTimes.pageProgram};
  CycleRange m_sectorRange{kTypicalTimes.sectorErase, kTypicalTimes.sectorErase};
  CycleRange m_bulkRange{kTypicalTimes.bulkErase, kTypicalTimes.bulkErase};
  uint64_t m_random = 1;  // xorshift64 state, never 0
  uint8_t m_statusBits = 0;
  uint32_t m_unerasedPrograms = 0;
  bool m_busyForever = false;
  bool m_worn = false;
  std::vector<Command> m_log;
};

}  // namespace spi
