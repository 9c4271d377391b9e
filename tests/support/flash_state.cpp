/*
 * Judges the bytes of a flash chip after a write against the bytes before it and the job,
 * accepting a finished write or one that stopped early. The three checkers first run CheckShapes,
 * which makes the later indexing valid and compares the bytes beyond the range. ChangesNeeded
 * works out from the old bytes and the job which sectors must be erased and which pages
 * programmed. HoldsPartOfChanges uses those lists as the order of the run, so it can test the chip
 * against a run cut off at a given point. There is no shared state; results depend on the
 * arguments alone.
 */
#include "support/flash_state.h"

#include <algorithm>
#include <cstdint>

namespace testing_support {
namespace {

constexpr uint32_t kPage = 256;
constexpr uint32_t kSector = 0x10000;
constexpr uint8_t kErased = 0xFF;

// What page-programming the job from 0 leaves at address a, on erased sectors.
uint8_t JobByte(const std::vector<uint8_t>& job, size_t a) {
  // Addresses past the job's end count as erased, so with a job of 300 bytes the addresses 300 to
  // 511 of its second page must read 0xFF.
  return a < job.size() ? job[a] : kErased;
}

// The range is half open, and the caller must keep it inside the vector.
bool RangeIs(const std::vector<uint8_t>& memory, size_t from, size_t to, uint8_t value) {
  return std::all_of(memory.begin() + from, memory.begin() + to,
                     [value](uint8_t byte) { return byte == value; });
}

bool RangeEquals(const std::vector<uint8_t>& memory, const std::vector<uint8_t>& other, size_t from,
                 size_t to) {
  return std::equal(memory.begin() + from, memory.begin() + to, other.begin() + from);
}

::testing::AssertionResult CheckShapes(const std::vector<uint8_t>& memory,
                                       const std::vector<uint8_t>& before, uint32_t eraseEnd,
                                       const std::vector<uint8_t>& job) {
  // Sizes come first: the loop below and the callers index memory and before with the same
  // addresses, and the job must fit in the range.
  if (memory.size() != before.size() || eraseEnd > memory.size() || job.size() > eraseEnd) {
    return ::testing::AssertionFailure()
           << "inconsistent sizes: memory " << memory.size() << ", before " << before.size()
           << ", erase end " << eraseEnd << ", job " << job.size();
  }
  for (size_t a = eraseEnd; a < memory.size(); ++a) {
    if (memory[a] != before[a]) {
      return ::testing::AssertionFailure()
             << "address " << a << " beyond the flow's range " << eraseEnd << " changed";
    }
  }
  return ::testing::AssertionSuccess();
}

// Reads a full page, so from + kPage must not pass the end of memory.
bool PageHolds(const std::vector<uint8_t>& memory, const std::vector<uint8_t>& job, size_t from) {
  for (size_t a = from; a < from + kPage; ++a) {
    if (memory[a] != JobByte(job, a)) return false;
  }
  return true;
}

}  // namespace

uint32_t NeededChanges::Rewritten() const {
  std::vector<uint32_t> sectorsTouched;
  for (const uint32_t sector : erases) sectorsTouched.push_back(sector / kSector);
  for (const uint32_t page : programs) sectorsTouched.push_back(page / kSector);
  // std::unique drops only neighbouring duplicates, hence the sort. Erases {0x10000} with programs
  // {0x10000, 0x20000} give sectors 1, 1, 2, which count as 2.
  std::sort(sectorsTouched.begin(), sectorsTouched.end());
  return uint32_t(std::unique(sectorsTouched.begin(), sectorsTouched.end()) -
                  sectorsTouched.begin());
}

size_t NeededChanges::PagesReadBack() const {
  size_t pages = 0;
  for (const uint32_t sector : erases) {
    // With jobBytes 0x10001 and sectors 0 and 0x10000 erased, this counts 256 pages and then 1.
    for (uint32_t page = sector; page < sector + kSector && page < jobBytes; page += kPage) {
      ++pages;
    }
  }
  for (const uint32_t page : programs) {
    // Pages in an erased sector were counted by the loop above; only those programmed without an
    // erase are added here.
    const bool inErased =
        std::find(erases.begin(), erases.end(), page / kSector * kSector) != erases.end();
    pages += inErased ? 0 : 1;
  }
  return pages;
}

// eraseEnd must be a whole number of sectors, since both loops walk full sectors and before is
// read up to the end of the last one.
NeededChanges ChangesNeeded(const std::vector<uint8_t>& before, uint32_t eraseEnd,
                            const std::vector<uint8_t>& job) {
  NeededChanges needs;
  needs.sectors = eraseEnd / kSector;
  needs.jobBytes = uint32_t(job.size());
  for (uint32_t sector = 0; sector < eraseEnd; sector += kSector) {
    std::vector<uint32_t> programs;  // without an erase: the erased pages that differ
    bool erase = false;
    for (uint32_t page = sector; page < sector + kSector; page += kPage) {
      // Tested before the erased check, so a page that already holds its job bytes never forces an
      // erase, whatever they are.
      if (PageHolds(before, job, page)) continue;
      if (!RangeIs(before, page, page + kPage, kErased)) erase = true;
      programs.push_back(page);
    }
    if (erase) {
      needs.erases.push_back(sector);
      // The erase also wipes pages that were already right, so the list is rebuilt from the job
      // alone. If page 0 held its bytes and page 1 held old data, the list goes from {0x100} to
      // {0, 0x100}, provided the job has data in both.
      programs.clear();
      for (uint32_t page = sector; page < sector + kSector; page += kPage) {
        bool erasedInJob = true;
        for (size_t a = page; a < page + kPage && erasedInJob; ++a) {
          erasedInJob = JobByte(job, a) == kErased;
        }
        if (!erasedInJob) programs.push_back(page);
      }
    }
    needs.programs.insert(needs.programs.end(), programs.begin(), programs.end());
  }
  return needs;
}

::testing::AssertionResult HoldsWholeWrite(const std::vector<uint8_t>& memory,
                                           const std::vector<uint8_t>& before, uint32_t eraseEnd,
                                           const std::vector<uint8_t>& job) {
  if (auto shapes = CheckShapes(memory, before, eraseEnd, job); !shapes) return shapes;
  for (size_t a = 0; a < eraseEnd; ++a) {
    if (memory[a] != JobByte(job, a)) {
      return ::testing::AssertionFailure() << "address " << a << " holds " << int(memory[a])
                                           << ", the job " << int(JobByte(job, a));
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult HoldsPartOfWrite(const std::vector<uint8_t>& memory,
                                            const std::vector<uint8_t>& before, uint32_t eraseEnd,
                                            const std::vector<uint8_t>& job) {
  if (auto shapes = CheckShapes(memory, before, eraseEnd, job); !shapes) return shapes;

  // Erasing stopped: a first run of erased sectors, the others untouched.
  size_t erased = 0;
  while (erased * kSector < eraseEnd &&
         RangeIs(memory, erased * kSector, std::min<size_t>((erased + 1) * kSector, eraseEnd),
                 kErased)) {
    ++erased;
  }
  // Either the run of erased sectors reaches the end, or the sectors after it must be untouched. A
  // chip on which nothing was done passes here with erased at 0, and so does an empty range.
  if (erased * kSector >= eraseEnd || RangeEquals(memory, before, erased * kSector, eraseEnd)) {
    return ::testing::AssertionSuccess();
  }

  // Programming stopped: a first run of pages as the job has them, erased bytes after it.
  size_t pages = 0;
  // Rounded up, so a job of 257 bytes has 2 pages.
  const size_t jobPages = (job.size() + kPage - 1) / kPage;
  while (pages < jobPages) {
    const size_t from = pages * kPage;
    const size_t to = std::min<size_t>(from + kPage, eraseEnd);
    bool same = true;
    for (size_t a = from; a < to && same; ++a) same = memory[a] == JobByte(job, a);
    if (!same) break;
    ++pages;
  }
  // The first page that differs from the job must be fully erased, as must all after it; a page
  // programmed only in part fails.
  for (size_t a = pages * kPage; a < eraseEnd; ++a) {
    if (memory[a] != kErased) {
      return ::testing::AssertionFailure()
             << "not a partial write: " << erased << " sectors erased, " << pages
             << " pages programmed, but address " << a << " holds " << int(memory[a]) << " (before "
             << int(before[a]) << ", job " << int(JobByte(job, a)) << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult HoldsPartOfChanges(const std::vector<uint8_t>& memory,
                                              const std::vector<uint8_t>& before, uint32_t eraseEnd,
                                              const std::vector<uint8_t>& job, uint8_t wornBits) {
  if (auto shapes = CheckShapes(memory, before, eraseEnd, job); !shapes) return shapes;
  const NeededChanges needs = ChangesNeeded(before, eraseEnd, job);
  // With wornBits 0x01, a byte that reads 0x5B matches an expected 0x5A.
  const auto same = [wornBits](uint8_t a, uint8_t b) { return (a | wornBits) == (b | wornBits); };
  // Where each sector and page comes in its list (its rank), or none.
  constexpr size_t kNone = SIZE_MAX;
  // kNone is larger than any count, so a sector or page that is not in a list never compares as
  // already done.
  std::vector<size_t> eraseRank(eraseEnd / kSector, kNone);
  std::vector<size_t> programRank(eraseEnd / kPage, kNone);
  for (size_t i = 0; i < needs.erases.size(); ++i) eraseRank[needs.erases[i] / kSector] = i;
  for (size_t i = 0; i < needs.programs.size(); ++i) programRank[needs.programs[i] / kPage] = i;

  // What a run that erased the first `erased` sectors and then programmed the first
  // `programmed` pages leaves at address a: the first address that differs, or none.
  const auto firstDifference = [&](size_t erased, size_t programmed) {
    for (size_t a = 0; a < eraseEnd; ++a) {
      // The program test comes first because a programmed page may lie in an erased sector, where
      // the job's bytes replace 0xFF.
      const uint8_t expected = programRank[a / kPage] < programmed ? JobByte(job, a)
                               : eraseRank[a / kSector] < erased   ? kErased
                                                                   : before[a];
      if (!same(memory[a], expected)) return a;
    }
    return kNone;
  };
  // The longest first runs that the chip shows erased and programmed: if any stopped run
  // explains the chip, the one that went furthest does (a sector or page that reads both as
  // before and as erased, or as erased and as the job, fits either way).
  size_t erased = 0;
  // This run can end early on a chip whose erases all finished, because pages programmed since
  // then make their sector no longer read as erased.
  while (erased < needs.erases.size() &&
         std::all_of(memory.begin() + needs.erases[erased],
                     memory.begin() + needs.erases[erased] + kSector,
                     [&same](uint8_t byte) { return same(byte, kErased); })) {
    ++erased;
  }
  size_t programmed = 0;
  while (programmed < needs.programs.size()) {
    const size_t page = needs.programs[programmed];
    bool holds = true;
    for (size_t a = page; a < page + kPage && holds; ++a) holds = same(memory[a], JobByte(job, a));
    if (!holds) break;
    ++programmed;
  }
  // While erases remain, no page may have been programmed yet, hence the 0.
  if (erased < needs.erases.size() && firstDifference(erased, 0) == kNone) {
    return ::testing::AssertionSuccess();
  }
  // Assumes all erases done instead of using the counted run, which programming may have
  // shortened. With both lists empty this compares the range with before.
  const size_t a = firstDifference(needs.erases.size(), programmed);
  if (a == kNone) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "not a partial write of the changes (" << needs.erases.size() << " sectors to erase, "
         << needs.programs.size() << " pages to program): " << erased << " sectors erased, "
         << programmed << " pages programmed, but address " << a << " holds " << int(memory[a])
         << " (before " << int(before[a]) << ", job " << int(JobByte(job, a)) << ")";
}

}  // namespace testing_support
