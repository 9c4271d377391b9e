#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "spi/cable_library.h"
#include "spi/program_idle.h"

namespace spi {

// One USB transfer's worth of page programs, and what the chip's status bytes prove about them.
//
// Each page goes out as write enable, status read, page program, then the idle with status
// reads spread over it. A busy M25P ignores everything but the status read, and ends its cycle
// by clearing the write enable latch; so a page program was taken exactly when the status read
// between its write enable and itself shows the chip idle with the latch set. A page whose
// status shows anything else was ignored whole and can be sent again without ever being
// programmed twice. The status reads in the idles tell when each page's cycle ended.
class PageBatch {
 public:
  // address: the flash address of the first byte of data; at most maxPages to a batch.
  PageBatch(uint32_t address, const uint8_t* data, uint32_t spiHertz, uint32_t maxPages);

  // Starts a new batch with the given idle after every page.
  void Clear(double idleSeconds);
  // Adds the page at this offset from the address (bytes up to the end of the data, at most a
  // page).
  void Add(uint32_t offset, uint32_t bytes);
  // Ends the batch with a status read where the next page's would come.
  void Finish();
  std::span<const SpiFrame> frames() const { return m_frames; }
  size_t pages() const { return m_pages.size(); }
  uint32_t first() const { return m_pages.empty() ? 0 : m_pages.front(); }
  // What one page costs on the wire besides its idle.
  double SlotSeconds() const;

  // What the statuses proved, once the batch was exchanged.
  struct Verdict {
    std::vector<uint32_t> taken;    // offsets of the pages the chip programmed, in order
    std::vector<uint32_t> ignored;  // offsets of the pages it ignored, in order
    std::vector<uint8_t> proofs;    // the status read before each page program, in order
    bool idleAtEnd = false;         // the last status read showed no cycle running
    // A status that no working M25P can show at that point: a floating or stuck data line, a
    // garbled byte. The page it concerns, when one.
    std::optional<uint8_t> badStatus;
    uint32_t badOffset = 0;
  };
  // idleBefore: the chip was seen idle, with nothing sent since, before the batch began.
  // steadyBits: the status bits other than WIP and WEL as the chip showed them when it was
  // identified (its block protection); they cannot change while pages are programmed. Every
  // page cycle whose end was seen is handed to idle.
  Verdict Read(bool idleBefore, uint8_t steadyBits, ProgramIdle& idle) const;

 private:
  enum class Look { Proof, During };
  struct StatusRead {
    Look look;
    size_t page;    // Proof: the page it proves
    double second;  // when the status is sampled, from the batch's start
  };
  void Push(const SpiFrame& frame, std::optional<StatusRead> read);

  uint32_t m_address;
  const uint8_t* m_data;
  double m_byteSeconds;
  double m_idle = ProgramIdle::kStartSeconds;
  // Frames point into these; they are sized for a whole batch first so they never move.
  std::vector<uint8_t> m_commands;
  std::vector<uint8_t> m_statuses;
  std::vector<SpiFrame> m_frames;
  std::vector<uint32_t> m_pages;      // offsets
  std::vector<double> m_programEnds;  // when each page program's chip select rose
  std::vector<StatusRead> m_reads;    // in the order of m_statuses
  double m_clock = 0;                 // modelled time of the frames so far
};

}  // namespace spi
