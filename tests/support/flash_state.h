#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace testing_support {

// A write flow erases the 64 KiB sectors of [0, eraseEnd) in order and then programs job from
// address 0 in order, one 256-byte page at a time (a last, shorter piece leaves the rest of its
// page erased). Nothing at or above eraseEnd may change.

// The chip holds the whole job.
::testing::AssertionResult HoldsWholeWrite(const std::vector<uint8_t>& memory,
                                           const std::vector<uint8_t>& before, uint32_t eraseEnd,
                                           const std::vector<uint8_t>& job);
// The chip holds what a run that stopped early may leave: the first sectors erased and the rest
// as before, or every sector erased and the first pages of the job programmed.
::testing::AssertionResult HoldsPartOfWrite(const std::vector<uint8_t>& memory,
                                            const std::vector<uint8_t>& before, uint32_t eraseEnd,
                                            const std::vector<uint8_t>& job);

// A write of only what must change ends the range as the one above does, but touches only what
// the chip before and the job call for, judged here on their own, sector by sector: a sector
// whose every page holds its bytes already or is erased (all 0xFF) needs no erase, and only its
// erased pages that differ are programmed; any other sector is erased, and then its pages whose
// bytes are not all 0xFF are programmed. The erases come first, ascending, then the programs,
// ascending.
struct NeededChanges {
  std::vector<uint32_t> erases;    // addresses of the sectors to erase
  std::vector<uint32_t> programs;  // addresses of the pages to program
  uint32_t sectors = 0;            // in the range
  uint32_t jobBytes = 0;           // the job's own bytes; the range is erased after them
  // Sectors erased or programmed.
  uint32_t Rewritten() const;
  // Pages a read-back of what was written compares: every page programmed, and the pages of
  // every sector erased that hold a byte of the job (as the whole write's read-back, not the
  // erased bytes after the job).
  size_t PagesReadBack() const;
};
NeededChanges ChangesNeeded(const std::vector<uint8_t>& before, uint32_t eraseEnd,
                            const std::vector<uint8_t>& job);

// The chip holds what an only-changes run that stopped early may leave: the chip as before; the
// first sectors of those to erase erased and the rest as before; every one of them erased and a
// first run of the pages to program programmed, the rest of those pages still erased; or the
// whole job. Nothing else in the range may differ from before, nor anything beyond it.
// wornBits: bits a worn chip may have left erased where it should have programmed them; every
// byte is compared with them set. A bulk erase of the chip is no state here: the tests that
// use this checker write chips whose table entry gives no bulk-erase time, which are never
// erased whole.
::testing::AssertionResult HoldsPartOfChanges(const std::vector<uint8_t>& memory,
                                              const std::vector<uint8_t>& before, uint32_t eraseEnd,
                                              const std::vector<uint8_t>& job,
                                              uint8_t wornBits = 0);

}  // namespace testing_support
