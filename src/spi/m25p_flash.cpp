#include "spi/m25p_flash.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "spi/flash_chips.h"

namespace spi {
namespace {

// A data line that nobody drives floats high through its pull-up.
constexpr uint8_t kFloatingByte = 0xFF;
constexpr uint8_t kErasedByte = 0xFF;
constexpr uint32_t kAddressMask = 0xFFFFFF;

bool HasAddress(uint8_t opcode) {
  return opcode == M25pFlash::kRead || opcode == M25pFlash::kPageProgram ||
         opcode == M25pFlash::kSectorErase;
}

uint32_t Saturate(uint64_t count) { return uint32_t(std::min<uint64_t>(count, UINT32_MAX)); }

// splitmix64: neighbouring seeds start the generator far apart (xorshift from a small state
// gives small numbers for its first few draws), and never at 0, where it would stay.
uint64_t GeneratorState(uint64_t seed) {
  uint64_t z = seed + 0x9E3779B97F4A7C15;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
  z ^= z >> 31;
  return z != 0 ? z : 1;
}

}  // namespace

std::optional<uint8_t> M25pFlash::SignatureOfSize(uint32_t size) {
  const FlashChip* chip = ChipOfSize(size);
  if (chip == nullptr) return std::nullopt;
  return chip->signature;
}

M25pFlash::M25pFlash(uint32_t size) {
  const std::optional<uint8_t> signature = SignatureOfSize(size);
  if (!signature) {
    throw std::invalid_argument("no M25P chip has " + std::to_string(size) + " bytes");
  }
  m_signature = *signature;
  m_memory.assign(size, kErasedByte);
}

void M25pFlash::Select() {
  if (m_selected) return;
  EndCycleIfOver();
  m_selected = true;
  m_frameIsStatusOnly = m_cycleRunning;
  m_opcode = 0;
  m_frameBytes = 0;
  m_address = 0;
  m_readAddress = 0;
}

uint8_t M25pFlash::Clock(uint8_t mosi) {
  if (!m_selected) return kFloatingByte;
  const uint64_t index = m_frameBytes++;
  if (index == 0) {
    m_opcode = mosi;
    if (m_opcode == kPageProgram) m_pageBuffer.fill(kErasedByte);
    return kFloatingByte;
  }
  // During a program or erase cycle the chip decodes nothing but the status read.
  if (m_frameIsStatusOnly && m_opcode != kReadStatus) return kFloatingByte;

  if (HasAddress(m_opcode) && index < kHeaderBytes) {
    m_address = ((m_address << 8) | mosi) & kAddressMask;
    if (index == kHeaderBytes - 1) m_readAddress = Wrap(m_address);
    return kFloatingByte;
  }
  switch (m_opcode) {
    case kReadStatus:
      EndCycleIfOver();
      return status();
    case kRead: {
      const uint8_t out = m_memory[m_readAddress];
      m_readAddress = Wrap(m_readAddress + 1);
      return out;
    }
    case kPageProgram:
      // The page buffer index is eight bits wide: data wraps within the page.
      m_pageBuffer[(m_address + (index - kHeaderBytes)) % kPageSize] = mosi;
      return kFloatingByte;
    case kReadSignature:
      return index >= kHeaderBytes ? m_signature : kFloatingByte;
    default:
      return kFloatingByte;
  }
}

void M25pFlash::Deselect() {
  if (!m_selected) return;
  m_selected = false;
  if (m_frameBytes == 0) return;
  Command command;
  command.opcode = m_opcode;
  if (HasAddress(m_opcode)) command.address = m_address;
  m_startedCycleSeconds = 0;
  command.executed = Execute(command);
  command.seconds = m_now != nullptr ? *m_now : 0.0;
  command.cycleSeconds = m_startedCycleSeconds;
  Log(command);
  EndCycleIfOver();
}

bool M25pFlash::Execute(Command& command) {
  const uint64_t payload = m_frameBytes > kHeaderBytes ? m_frameBytes - kHeaderBytes : 0;
  if (m_frameIsStatusOnly) {
    if (m_opcode != kReadStatus) return false;
    // Without a clock, each status read during a cycle uses up one of its reads.
    command.dataBytes = Saturate(m_frameBytes - 1);
    if (m_cycleRunning && !m_cycleTimed && !m_busyForever && m_busyPollsLeft > 0) {
      --m_busyPollsLeft;
    }
    return true;
  }
  // The single-byte commands run only if chip select rises right after their eighth bit.
  const bool opcodeOnly = m_frameBytes == 1;
  switch (m_opcode) {
    case kReadStatus:
      command.dataBytes = Saturate(m_frameBytes - 1);
      return true;
    case kWriteEnable:
      if (opcodeOnly) m_writeEnabled = true;
      return opcodeOnly;
    case kWriteDisable:
      if (opcodeOnly) m_writeEnabled = false;
      return opcodeOnly;
    case kBulkErase:
      // Any block protect bit refuses the whole chip.
      if (!opcodeOnly || !m_writeEnabled || (m_statusBits & kStatusBlockProtect) != 0) {
        return false;
      }
      std::fill(m_memory.begin(), m_memory.end(), kErasedByte);
      StartCycle(m_bulkRange, m_bulkErasePolls);
      return true;
    case kSectorErase: {
      if (m_frameBytes != kHeaderBytes || !m_writeEnabled || SectorProtected(Wrap(m_address))) {
        return false;
      }
      const auto first = m_memory.begin() + (Wrap(m_address) & ~(kSectorSize - 1));
      std::fill(first, first + kSectorSize, kErasedByte);
      StartCycle(m_sectorRange, m_sectorErasePolls);
      return true;
    }
    case kPageProgram: {
      command.dataBytes = Saturate(payload);
      // Chip select must rise on a byte boundary after at least one data byte; programming
      // can only clear bits.
      if (payload == 0 || !m_writeEnabled || SectorProtected(Wrap(m_address))) return false;
      const uint32_t page = Wrap(m_address) & ~(kPageSize - 1);
      if (ProgramsOverUnerased(page) && m_unerasedPrograms < UINT32_MAX) ++m_unerasedPrograms;
      const uint8_t stuckBits = m_worn ? 0x01 : 0x00;
      for (uint32_t i = 0; i < kPageSize; ++i) m_memory[page + i] &= m_pageBuffer[i] | stuckBits;
      StartCycle(m_pageRange, m_pageProgramPolls);
      return true;
    }
    case kRead:
      command.dataBytes = Saturate(payload);
      return m_frameBytes >= kHeaderBytes;
    case kReadSignature:
      // Chip select rising inside the dummy bytes is an error; after the opcode alone it is a
      // release from deep power-down (which this chip is never in).
      command.dataBytes = Saturate(payload);
      return opcodeOnly || m_frameBytes > kHeaderBytes;
    default:
      return false;
  }
}

void M25pFlash::Log(const Command& command) {
  if (m_log.size() < kLogLimit) m_log.push_back(command);
}

void M25pFlash::SetBusyPolls(uint32_t pageProgram, uint32_t sectorErase, uint32_t bulkErase) {
  m_pageProgramPolls = pageProgram;
  m_sectorErasePolls = sectorErase;
  m_bulkErasePolls = bulkErase;
  m_countPolls = true;
}

void M25pFlash::SetCycleRanges(CycleRange page, CycleRange sector, CycleRange bulk, uint64_t seed) {
  m_pageRange = page;
  m_sectorRange = sector;
  m_bulkRange = bulk;
  m_random = GeneratorState(seed);
}

void M25pFlash::SetCycleTimes(CycleTimes times) {
  SetCycleRanges({times.pageProgram, times.pageProgram}, {times.sectorErase, times.sectorErase},
                 {times.bulkErase, times.bulkErase}, 0);
}

void M25pFlash::SetRandomCycleTimes(uint64_t seed) {
  SetCycleRanges({kTypicalTimes.pageProgram, kMaximumTimes.pageProgram},
                 {kTypicalTimes.sectorErase, kMaximumTimes.sectorErase},
                 {kTypicalTimes.bulkErase, kMaximumTimes.bulkErase}, seed);
}

bool M25pFlash::SectorProtected(uint32_t address) const {
  // BP2..BP0 as a number b: the upper 2^(b-1) sectors, all of them for 7. Close to the
  // M25P05..M25P64 datasheet tables, whose steps end at the whole chip a step or two earlier.
  const uint32_t level = (m_statusBits & kStatusBlockProtect) >> 2;
  if (level == 0) return false;
  const uint32_t sectors = size() / kSectorSize;
  const uint32_t guarded = level == 7 ? sectors : std::min(sectors, uint32_t(1) << (level - 1));
  return address / kSectorSize >= sectors - guarded;
}

bool M25pFlash::ProgramsOverUnerased(uint32_t page) const {
  // The page buffer starts erased, so a byte not 0xFF in it is one clocked in to be programmed.
  for (uint32_t i = 0; i < kPageSize; ++i) {
    if (m_pageBuffer[i] != kErasedByte && m_memory[page + i] != kErasedByte) return true;
  }
  return false;
}

void M25pFlash::SetClock(const double* nowSeconds) {
  // Times on one clock mean nothing on another: a cycle running when the clock changes is
  // taken as over, as after the seconds a cable takes to be unplugged and plugged in again.
  if (nowSeconds != m_now && m_cycleRunning && m_cycleTimed && !m_busyForever) Finish();
  m_now = nowSeconds;
}

void M25pFlash::SetBusyForever(bool stuck) { m_busyForever = stuck; }

bool M25pFlash::busy() const {
  if (!m_cycleRunning) return false;
  if (m_busyForever) return true;
  if (m_cycleTimed) return m_now != nullptr && *m_now < m_busyUntil;
  return m_busyPollsLeft > 0;
}

uint8_t M25pFlash::status() const {
  const bool running = busy();
  // The write enable latch is cleared when the cycle ends, even before anyone looks.
  const bool latch = m_writeEnabled && (running || !m_cycleRunning);
  return uint8_t(m_statusBits | (running ? kStatusBusy : 0) | (latch ? kStatusWriteEnabled : 0));
}

double M25pFlash::Draw(const CycleRange& range) {
  // xorshift64: a fraction in [0, 1) of the way from the low to the high end.
  m_random ^= m_random << 13;
  m_random ^= m_random >> 7;
  m_random ^= m_random << 17;
  const double fraction = double(m_random >> 11) / double(uint64_t(1) << 53);
  return range.high > range.low ? range.low + fraction * (range.high - range.low) : range.low;
}

void M25pFlash::StartCycle(const CycleRange& range, uint32_t polls) {
  // Drawn for every cycle, timed or not, so that the times of a run do not depend on when a
  // clock was given.
  const double seconds = Draw(range);
  m_startedCycleSeconds = seconds;
  m_cycleRunning = true;
  m_cycleTimed = m_now != nullptr && !m_countPolls;
  m_busyUntil = m_cycleTimed ? *m_now + seconds : 0.0;
  m_busyPollsLeft = polls;
}

void M25pFlash::EndCycleIfOver() {
  if (m_cycleRunning && !busy()) Finish();
}

void M25pFlash::Finish() {
  m_cycleRunning = false;
  m_writeEnabled = false;
}

}  // namespace spi
