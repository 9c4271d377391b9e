/*
 * Judges a chip's memory after a write flow by comparing it with the content before and with the
 * job. Both checks first make sure that the sizes fit and that nothing from eraseEnd up has
 * changed. The whole-write check then compares byte by byte, while the partial one works out how
 * far erasing or programming got and requires everything after that point to be as the earlier
 * stage left it.
 */
#include "support/flash_state.h"

#include <algorithm>

namespace testing_support {
namespace {

constexpr uint32_t kPage = 256;
constexpr uint32_t kSector = 0x10000;
constexpr uint8_t kErased = 0xFF;

// What page-programming the job from 0 leaves at address a, on erased sectors.
uint8_t JobByte(const std::vector<uint8_t>& job, size_t a) {
  return a < job.size() ? job[a] : kErased;
}

// The range is half open, and an empty one passes.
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
  // Comes first because the loops below and in the callers index memory and before with the same
  // addresses and check no bounds themselves.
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

}  // namespace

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
  // Counts the leading sectors that are all 0xFF; min cuts the last one short if eraseEnd falls
  // inside a sector. With eraseEnd 0x20000 and only the first sector erased the count is 1, and
  // the bytes from 0x10000 must then equal before.
  while (erased * kSector < eraseEnd &&
         RangeIs(memory, erased * kSector, std::min<size_t>((erased + 1) * kSector, eraseEnd),
                 kErased)) {
    ++erased;
  }
  // Two stopping points pass here: everything erased with no page programmed yet, and erasing cut
  // short, which includes a chip not touched at all. The first test must stay first, as it keeps
  // the range of the second from starting beyond eraseEnd.
  if (erased * kSector >= eraseEnd || RangeEquals(memory, before, erased * kSector, eraseEnd)) {
    return ::testing::AssertionSuccess();
  }

  // Programming stopped: a first run of pages as the job has them, erased bytes after it.
  size_t pages = 0;
  // Rounds up so that a short last piece counts as a page: 200000 bytes make 782 pages, the last
  // one partly filled.
  const size_t jobPages = (job.size() + kPage - 1) / kPage;
  while (pages < jobPages) {
    const size_t from = pages * kPage;
    const size_t to = std::min<size_t>(from + kPage, eraseEnd);
    bool same = true;
    // JobByte gives 0xFF past the end of the job, so the last page matches only if its unused tail
    // is still erased.
    for (size_t a = from; a < to && same; ++a) same = memory[a] == JobByte(job, a);
    if (!same) break;
    ++pages;
  }
  // The first page that differs from the job must be wholly erased, and so must all after it; a
  // half-programmed page or a gap in the order fails here.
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

}  // namespace testing_support
