// Which sectors of a flash range must be erased and which pages programmed so that the range
// holds the bytes a flow means to write, judged from what it holds now.
#pragma once

#include <cstdint>
#include <vector>

#include "flows/outcome.h"
#include "spi/flash_link.h"

namespace flows {

// What the chip's cycles cost, for choosing between one bulk erase and the sector erases.
struct EraseCosts {
  double sectorErase = 0;  // one sector erase
  double bulkErase = 0;    // the whole chip; 0 for a chip never bulk-erased
  double pageWrite = 0;    // one more page programmed and read back
};

// The range runs from address 0 to a sector boundary; it must end up holding `data` and erased
// bytes after it, byte for byte as erasing every sector of it and programming `data` leaves it.
// Its pages are looked at one by one as they are read:
// - a page that holds its bytes needs nothing;
// - an erased page (all 0xFF) whose bytes are not all 0xFF can be programmed as it is;
// - any other page can only be mended by erasing its sector.
// A sector with such a page is erased, and then every page of it whose bytes are not all 0xFF
// programmed; in any other sector only its erased pages that differ are programmed. A sector
// found to need erasing is not read further.
class ChangePlan {
 public:
  ChangePlan(const uint8_t* data, uint32_t bytes, uint32_t rangeEnd);

  // The bytes the range must hold, from address 0 to its end.
  const std::vector<uint8_t>& intended() const { return m_intended; }
  uint32_t rangeEnd() const { return uint32_t(m_intended.size()); }
  uint32_t pages() const { return uint32_t(m_pages.size()); }

  // Reading. The page addresses to read next, at most `most`: the first page of every sector
  // not looked at yet (it alone decides most sectors that must be erased), then the pages of
  // the sectors not decided, in address order. Empty once every sector is judged.
  std::vector<uint32_t> NextReads(size_t most) const;
  // What the page at this address holds now (a whole page).
  void Take(uint32_t address, const uint8_t* bytes);
  // The whole range as read before by the flow.
  void TakeAll(const uint8_t* range);
  bool judged() const { return m_undecided == 0; }
  // Pages read, or left unread in a sector that must be erased: the reading's progress.
  uint32_t settledPages() const { return m_settled; }

  // Once judged: one bulk erase instead of the sector erases, when the range is the whole chip
  // and the bulk erase, with the pages it makes programmed again, costs less.
  void ChooseErase(uint32_t chipBytes, const EraseCosts& costs);

  // The work, in the order it is done.
  bool bulkErase() const { return m_bulkErase; }
  std::vector<uint32_t> SectorsToErase() const;  // their addresses, ascending
  std::vector<uint32_t> PagesToProgram() const;  // their addresses, ascending
  // What a read-back must compare: every page programmed, and every page of a sector erased
  // that holds a byte of `data`; as the whole write's read-back, it leaves out the erased bytes
  // after the data.
  std::vector<spi::FlashLink::ByteRange> RangesToVerify() const;
  ChangeSummary Summary() const;

 private:
  enum class Page : uint8_t { Unread, Holds, Erased, Conflict };
  enum class Sector : uint8_t { Undecided, Holds, Program, Erase };

  bool IntendedErased(uint32_t page) const { return m_intendedErased[page]; }
  // Whether the sector ends up erased: by its own erase or the bulk erase.
  bool Erased(uint32_t sector) const { return m_bulkErase || m_sectors[sector] == Sector::Erase; }
  bool Programmed(uint32_t page) const;
  // Judges the sector once its pages decide it.
  void Judge(uint32_t sector);

  std::vector<uint8_t> m_intended;
  uint32_t m_dataBytes;                // of m_intended, the data's; the rest is erased bytes
  std::vector<bool> m_intendedErased;  // per page: its bytes are all 0xFF
  std::vector<Page> m_pages;
  std::vector<Sector> m_sectors;
  uint32_t m_undecided = 0;
  uint32_t m_settled = 0;
  bool m_bulkErase = false;
};

}  // namespace flows
