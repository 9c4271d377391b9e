// The checker of what an only-changes write may leave, on a range of three sectors: it works out
// on its own what each sector needs, accepts every state such a run passes through and nothing
// else.
#include "support/flash_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kSector = 0x10000;
constexpr uint32_t kPage = 256;
constexpr uint32_t kRange = 3 * kSector;
constexpr uint8_t kErased = 0xFF;

// The job: bytes of its own on every page but the last of sector 1, which stays erased.
const Bytes& Job() {
  static const Bytes job = [] {
    Bytes bytes(kRange);
    for (uint32_t a = 0; a < kRange; ++a) bytes[a] = uint8_t(0x20 + a % 0x5B);
    std::fill(bytes.begin() + 2 * kSector - kPage, bytes.begin() + 2 * kSector, kErased);
    return bytes;
  }();
  return job;
}

// The chip before, a sector of each kind and one more beyond the range: sector 0 other data
// (to erase), sector 1 blank but for its first page, which holds the job's (programmed without
// an erase), sector 2 the job's but for one byte of its last page (to erase, found late).
const Bytes& Before() {
  static const Bytes before = [] {
    Bytes bytes(kRange + kSector, 0x5A);
    std::copy_n(Job().begin() + kSector, kPage, bytes.begin() + kSector);
    std::fill(bytes.begin() + kSector + kPage, bytes.begin() + 2 * kSector, kErased);
    std::copy(Job().begin() + 2 * kSector, Job().end(), bytes.begin() + 2 * kSector);
    bytes[kRange - 1] ^= 0x01;
    return bytes;
  }();
  return before;
}

std::vector<uint32_t> Pages(uint32_t from, uint32_t to) {
  std::vector<uint32_t> pages;
  for (uint32_t page = from; page < to; page += kPage) pages.push_back(page);
  return pages;
}

TEST(ChangesNeeded, JudgesEachSectorFromTheChipAndTheJobAlone) {
  const testing_support::NeededChanges needs =
      testing_support::ChangesNeeded(Before(), kRange, Job());
  EXPECT_EQ(needs.sectors, 3u);
  EXPECT_EQ(needs.erases, (std::vector<uint32_t>{0, 2 * kSector}));
  std::vector<uint32_t> programs = Pages(0, kSector);
  const auto blank = Pages(kSector + kPage, 2 * kSector - kPage);  // not the erased last page
  const auto late = Pages(2 * kSector, 3 * kSector);
  programs.insert(programs.end(), blank.begin(), blank.end());
  programs.insert(programs.end(), late.begin(), late.end());
  EXPECT_EQ(needs.programs, programs);
  EXPECT_EQ(needs.Rewritten(), 3u);
  EXPECT_EQ(needs.PagesReadBack(), 2 * kSector / kPage + blank.size());
  EXPECT_TRUE(testing_support::ChangesNeeded(Job(), kRange, Job()).programs.empty());
}

// What a run that erased the first `erased` sectors to erase and programmed the first
// `programmed` pages to program leaves.
Bytes Stopped(size_t erased, size_t programmed) {
  const auto needs = testing_support::ChangesNeeded(Before(), kRange, Job());
  Bytes chip = Before();
  for (size_t i = 0; i < erased; ++i) {
    std::fill_n(chip.begin() + needs.erases[i], kSector, kErased);
  }
  for (size_t i = 0; i < programmed; ++i) {
    std::copy_n(Job().begin() + needs.programs[i], kPage, chip.begin() + needs.programs[i]);
  }
  return chip;
}

TEST(HoldsPartOfChanges, AcceptsEveryStateOfARunThatStoppedAndNothingElse) {
  const size_t pages = testing_support::ChangesNeeded(Before(), kRange, Job()).programs.size();
  struct Case {
    const char* name;
    std::function<Bytes()> chip;
    bool accepted;
  };
  const Case cases[] = {
      {"as before", [] { return Before(); }, true},
      {"the first sector erased", [] { return Stopped(1, 0); }, true},
      {"both erased", [] { return Stopped(2, 0); }, true},
      {"both erased, the first page programmed", [] { return Stopped(2, 1); }, true},
      {"both erased, sector 0 and a blank page programmed",
       [] { return Stopped(2, kSector / kPage + 1); }, true},
      {"all but the last page programmed", [pages] { return Stopped(2, pages - 1); }, true},
      {"the whole job", [pages] { return Stopped(2, pages); }, true},
      {"the second sector erased first",
       [] {
         Bytes chip = Before();
         std::fill_n(chip.begin() + 2 * kSector, kSector, kErased);
         return chip;
       },
       false},
      {"a page programmed before the erases were done", [] { return Stopped(1, 1); }, false},
      {"a page skipped",
       [] {
         Bytes chip = Stopped(2, 3);
         std::fill_n(chip.begin() + kPage, kPage, kErased);
         return chip;
       },
       false},
      {"a page that held its bytes erased",
       [pages] {
         Bytes chip = Stopped(2, pages);
         std::fill_n(chip.begin() + kSector, kPage, kErased);
         return chip;
       },
       false},
      {"a byte beyond the range changed",
       [] {
         Bytes chip = Before();
         chip[kRange] = kErased;
         return chip;
       },
       false},
      {"a byte of a page programmed wrong",
       [] {
         Bytes chip = Stopped(2, 4);
         chip[3 * kPage + 9] ^= 0x10;
         return chip;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bool(testing_support::HoldsPartOfChanges(c.chip(), Before(), kRange, Job())),
              c.accepted);
  }
}

// A worn chip leaves bit 0 of what it programs erased: with that bit set aside, its pages hold
// the job, and nothing else is forgiven.
TEST(HoldsPartOfChanges, SetsAsideTheBitsAWornChipLeftErased) {
  Bytes chip = Stopped(2, 5);
  for (uint32_t a = 0; a < 5 * kPage; ++a) chip[a] |= 0x01;
  EXPECT_FALSE(testing_support::HoldsPartOfChanges(chip, Before(), kRange, Job()));
  EXPECT_TRUE(testing_support::HoldsPartOfChanges(chip, Before(), kRange, Job(), 0x01));
  chip[2 * kPage] ^= 0x02;
  EXPECT_FALSE(testing_support::HoldsPartOfChanges(chip, Before(), kRange, Job(), 0x01));
}

}  // namespace
