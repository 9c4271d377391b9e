#include "flows/change_plan.h"

#include <algorithm>

#include "image/siren_image_layout.h"
#include "spi/m25p_protocol.h"

namespace flows {
namespace {

using spi::m25p::kPageSize;
using spi::m25p::kSectorSize;
constexpr uint32_t kPagesPerSector = kSectorSize / kPageSize;
constexpr uint8_t kErased = image::kErasedByte;

bool AllErased(const uint8_t* bytes) {
  return std::all_of(bytes, bytes + kPageSize, [](uint8_t byte) { return byte == kErased; });
}

}  // namespace

ChangePlan::ChangePlan(const uint8_t* data, uint32_t bytes, uint32_t rangeEnd)
    : m_intended(rangeEnd, kErased),
      m_dataBytes(std::min(bytes, rangeEnd)),
      m_intendedErased(rangeEnd / kPageSize),
      m_pages(rangeEnd / kPageSize, Page::Unread),
      m_sectors(rangeEnd / kSectorSize, Sector::Undecided),
      m_undecided(rangeEnd / kSectorSize) {
  std::copy_n(data, m_dataBytes, m_intended.begin());
  for (uint32_t page = 0; page < pages(); ++page) {
    m_intendedErased[page] = AllErased(m_intended.data() + page * kPageSize);
  }
}

std::vector<uint32_t> ChangePlan::NextReads(size_t most) const {
  std::vector<uint32_t> reads;
  for (uint32_t sector = 0; sector < m_sectors.size() && reads.size() < most; ++sector) {
    const uint32_t first = sector * kPagesPerSector;
    if (m_pages[first] == Page::Unread) reads.push_back(first * kPageSize);
  }
  // The first pages go alone: reading on in a sector its first page may decide would be wasted.
  if (!reads.empty()) return reads;
  for (uint32_t sector = 0; sector < m_sectors.size() && reads.size() < most; ++sector) {
    if (m_sectors[sector] != Sector::Undecided) continue;
    for (uint32_t page = sector * kPagesPerSector;
         page < (sector + 1) * kPagesPerSector && reads.size() < most; ++page) {
      if (m_pages[page] == Page::Unread) reads.push_back(page * kPageSize);
    }
  }
  return reads;
}

void ChangePlan::Take(uint32_t address, const uint8_t* bytes) {
  const uint32_t page = address / kPageSize;
  const uint32_t sector = address / kSectorSize;
  if (m_pages[page] != Page::Unread || m_sectors[sector] != Sector::Undecided) return;
  ++m_settled;
  const uint8_t* intended = m_intended.data() + page * kPageSize;
  m_pages[page] = std::equal(bytes, bytes + kPageSize, intended) ? Page::Holds
                  : AllErased(bytes)                             ? Page::Erased
                                                                 : Page::Conflict;
  Judge(sector);
}

void ChangePlan::TakeAll(const uint8_t* range) {
  for (uint32_t page = 0; page < pages(); ++page) {
    Take(page * kPageSize, range + page * kPageSize);
  }
}

void ChangePlan::Judge(uint32_t sector) {
  const auto first = m_pages.begin() + sector * kPagesPerSector;
  const auto last = first + kPagesPerSector;
  if (std::find(first, last, Page::Conflict) != last) {
    m_sectors[sector] = Sector::Erase;
    // The rest of it need not be read: every page of it is programmed after the erase.
    m_settled += uint32_t(std::count(first, last, Page::Unread));
  } else if (std::find(first, last, Page::Unread) != last) {
    return;
  } else {
    m_sectors[sector] =
        std::find(first, last, Page::Erased) != last ? Sector::Program : Sector::Holds;
  }
  --m_undecided;
}

void ChangePlan::ChooseErase(uint32_t chipBytes, const EraseCosts& costs) {
  if (!judged() || rangeEnd() != chipBytes || costs.bulkErase <= 0) return;
  const auto erases = std::count(m_sectors.begin(), m_sectors.end(), Sector::Erase);
  // After a bulk erase the pages that already held their bytes must be programmed again.
  uint32_t again = 0;
  for (uint32_t page = 0; page < pages(); ++page) {
    again += m_pages[page] == Page::Holds && !IntendedErased(page) ? 1 : 0;
  }
  m_bulkErase = costs.bulkErase + again * costs.pageWrite < erases * costs.sectorErase;
}

bool ChangePlan::Programmed(uint32_t page) const {
  if (IntendedErased(page)) return false;
  return Erased(page / kPagesPerSector) || m_pages[page] == Page::Erased;
}

std::vector<uint32_t> ChangePlan::SectorsToErase() const {
  std::vector<uint32_t> addresses;
  if (m_bulkErase) return addresses;
  for (uint32_t sector = 0; sector < m_sectors.size(); ++sector) {
    if (m_sectors[sector] == Sector::Erase) addresses.push_back(sector * kSectorSize);
  }
  return addresses;
}

std::vector<uint32_t> ChangePlan::PagesToProgram() const {
  std::vector<uint32_t> addresses;
  for (uint32_t page = 0; page < pages(); ++page) {
    if (Programmed(page)) addresses.push_back(page * kPageSize);
  }
  return addresses;
}

std::vector<spi::FlashLink::ByteRange> ChangePlan::RangesToVerify() const {
  std::vector<spi::FlashLink::ByteRange> ranges;
  for (uint32_t page = 0; page < pages(); ++page) {
    const uint32_t start = page * kPageSize;
    if (!Programmed(page) && !(Erased(page / kPagesPerSector) && start < m_dataBytes)) continue;
    if (!ranges.empty() && ranges.back().end == start) {
      ranges.back().end += kPageSize;
    } else {
      ranges.push_back({start, start + kPageSize});
    }
  }
  return ranges;
}

ChangeSummary ChangePlan::Summary() const {
  ChangeSummary summary;
  summary.sectors = uint32_t(m_sectors.size());
  summary.bulkErase = m_bulkErase;
  for (uint32_t sector = 0; sector < m_sectors.size(); ++sector) {
    bool changed = m_sectors[sector] != Sector::Holds;
    // A bulk erase leaves alone only the pages that were erased and are meant to stay so.
    for (uint32_t page = sector * kPagesPerSector;
         m_bulkErase && !changed && page < (sector + 1) * kPagesPerSector; ++page) {
      changed = !IntendedErased(page);
    }
    if (!changed) continue;
    ++summary.rewritten;
    if (Erased(sector)) ++summary.erased;
  }
  summary.pages = uint32_t(PagesToProgram().size());
  return summary;
}

}  // namespace flows
