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

}  // namespace testing_support
