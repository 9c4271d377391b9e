// What a write of only the changes plans from what the flash holds: which sectors it erases,
// which pages it programs, what it reads back, and how far it reads before it knows.
#include "flows/change_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using flows::ChangePlan;

constexpr uint32_t kPage = 256;
constexpr uint32_t kSector = 0x10000;
constexpr uint32_t kPagesPerSector = kSector / kPage;
constexpr uint8_t kErased = 0xFF;

// Random bytes, none 0xFF, with an erased page at every page number divisible by 16: pages a
// write never programs.
Bytes Intended(uint32_t size, uint32_t seed = 7) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (uint8_t& byte : bytes) byte = uint8_t(random() % 0xFF);
  for (uint32_t page = 0; page < size / kPage; page += 16) {
    std::fill_n(bytes.begin() + page * kPage, kPage, kErased);
  }
  return bytes;
}

// Reads the range the way the flash job does, batch by batch; the pages read, in order.
std::vector<uint32_t> ReadAll(ChangePlan& plan, const Bytes& chip) {
  std::vector<uint32_t> read;
  while (!plan.judged()) {
    const auto next = plan.NextReads(128);
    EXPECT_FALSE(next.empty());
    if (next.empty()) break;
    for (const uint32_t address : next) {
      plan.Take(address, chip.data() + address);
      read.push_back(address);
    }
  }
  EXPECT_EQ(plan.settledPages(), plan.pages());
  return read;
}

// Writes the plan into a chip as the flash job would, erases first, then pages.
Bytes Apply(const ChangePlan& plan, Bytes chip) {
  if (plan.bulkErase()) std::fill(chip.begin(), chip.end(), kErased);
  for (const uint32_t sector : plan.SectorsToErase()) {
    std::fill_n(chip.begin() + sector, kSector, kErased);
  }
  for (const uint32_t page : plan.PagesToProgram()) {
    for (uint32_t i = 0; i < kPage; ++i) {
      EXPECT_EQ(chip[page + i], kErased) << "page " << page << " programmed where not erased";
      chip[page + i] &= plan.intended()[page + i];
    }
  }
  return chip;
}

// Each way a sector can find the flash, on a range of three sectors: what is erased, what is
// programmed, what is read back, and what the summary says.
TEST(ChangePlan, ErasesOnlySectorsThatCannotBeProgrammedAsTheyAre) {
  const Bytes intended = Intended(3 * kSector);
  struct Case {
    const char* name;
    std::function<void(Bytes&)> chipFrom;  // the chip, made from what it must hold
    std::vector<uint32_t> erased;
    uint32_t rewritten;
    uint32_t blank;
  };
  const Case cases[] = {
      {"holds it all", [](Bytes&) {}, {}, 0, 0},
      {"blank", [](Bytes& chip) { std::fill(chip.begin(), chip.end(), kErased); }, {}, 3, 3},
      {"a byte of sector 1 differs",
       [](Bytes& chip) { chip[kSector + 10 * kPage + 3] ^= 0x40; },
       {kSector},
       1,
       0},
      // Bits a program cannot set: only an erase mends them, though the page is not erased.
      {"a page of sector 2 holds other data",
       [](Bytes& chip) { std::fill_n(chip.begin() + 2 * kSector + 17 * kPage, kPage, 0x00); },
       {2 * kSector},
       1,
       0},
      // A run stopped part way leaves the rest of a sector erased: programmed, not erased.
      {"sector 0 half programmed",
       [](Bytes& chip) { std::fill(chip.begin() + kSector / 2, chip.begin() + kSector, kErased); },
       {},
       1,
       1},
      {"an erased page must stay erased but holds data",
       [](Bytes& chip) { chip[kSector + 16 * kPage] = 0x12; },
       {kSector},
       1,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes chip = intended;
    c.chipFrom(chip);
    ChangePlan plan(intended.data(), uint32_t(intended.size()), 3 * kSector);
    ReadAll(plan, chip);
    plan.ChooseErase(4 * kSector, {0.6, 13, 0.0013});
    EXPECT_FALSE(plan.bulkErase());
    EXPECT_EQ(plan.SectorsToErase(), c.erased);
    EXPECT_EQ(Apply(plan, chip), intended);
    // Exactly the pages that differ and are not all 0xFF in the end, none twice.
    std::vector<uint32_t> differing;
    for (uint32_t page = 0; page < 3 * kSector; page += kPage) {
      const bool erasedSector =
          std::find(c.erased.begin(), c.erased.end(), page / kSector * kSector) != c.erased.end();
      const Bytes want(intended.begin() + page, intended.begin() + page + kPage);
      const Bytes now(chip.begin() + page, chip.begin() + page + kPage);
      const bool wantsData = want != Bytes(kPage, kErased);
      if (wantsData && (erasedSector || want != now)) differing.push_back(page);
    }
    EXPECT_EQ(plan.PagesToProgram(), differing);
    const flows::ChangeSummary summary = plan.Summary();
    EXPECT_EQ(summary.sectors, 3u);
    EXPECT_EQ(summary.rewritten, c.rewritten);
    EXPECT_EQ(summary.withoutErase(), c.blank);
    EXPECT_EQ(summary.erased, c.erased.size());
    EXPECT_EQ(summary.pages, differing.size());
    // The read-back covers every sector erased, whole, and every page programmed, nothing else.
    const auto inErased = [&c](uint32_t page) {
      return std::find(c.erased.begin(), c.erased.end(), page / kSector * kSector) !=
             c.erased.end();
    };
    std::vector<uint32_t> verified;
    for (const auto& range : plan.RangesToVerify()) {
      for (uint32_t page = range.start; page < range.end; page += kPage) verified.push_back(page);
    }
    std::vector<uint32_t> expected;
    for (uint32_t page = 0; page < 3 * kSector; page += kPage) {
      if (inErased(page) ||
          std::find(differing.begin(), differing.end(), page) != differing.end()) {
        expected.push_back(page);
      }
    }
    EXPECT_EQ(verified, expected);
  }
}

// The first page of every sector is read first, all in one batch; a sector that it shows must
// be erased is read no further, and one that it does not is read whole.
TEST(ChangePlan, ReadsFirstPagesFirstAndStopsAtASectorThatMustBeErased) {
  const Bytes intended = Intended(4 * kSector);
  Bytes chip = intended;
  chip[1] ^= 0x01;                     // sector 0: its first page decides it
  chip[2 * kSector + 60 * kPage] = 0;  // sector 2: decided only at page 60
  ChangePlan plan(intended.data(), uint32_t(intended.size()), 4 * kSector);
  const auto first = plan.NextReads(128);
  EXPECT_EQ(first, (std::vector<uint32_t>{0, kSector, 2 * kSector, 3 * kSector}));
  const auto read = ReadAll(plan, chip);
  EXPECT_EQ(std::count_if(read.begin(), read.end(), [](uint32_t a) { return a < kSector; }), 1);
  EXPECT_EQ(std::count_if(read.begin(), read.end(),
                          [](uint32_t a) { return a >= kSector && a < 2 * kSector; }),
            kPagesPerSector);
  // Sector 2 is read in batches of 128 pages: to the end of the batch that held page 60.
  const auto sector2 = std::count_if(
      read.begin(), read.end(), [](uint32_t a) { return a >= 2 * kSector && a < 3 * kSector; });
  EXPECT_GE(sector2, 61);
  EXPECT_LT(sector2, kPagesPerSector);
  EXPECT_EQ(plan.SectorsToErase(), (std::vector<uint32_t>{0, 2 * kSector}));
  // Nothing is read twice.
  std::vector<uint32_t> sorted = read;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

// One bulk erase instead of the sector erases where the range is the whole chip and it costs
// less: on a 2 MiB chip with the M25P16's times, from 22 sectors that must be erased when the
// others are blank; more when sectors that already hold their bytes would be programmed again.
TEST(ChangePlan, ErasesTheWholeChipOnlyWhereThatCostsLess) {
  constexpr uint32_t kChip = 2u << 20;
  constexpr uint32_t kSectors = kChip / kSector;
  const flows::EraseCosts costs{0.6, 13.0, 0.00134};
  const Bytes intended = Intended(kChip);
  struct Case {
    const char* name;
    uint32_t conflicting;  // sectors from 0 on that must be erased
    uint32_t holding;      // the sectors after them that already hold their bytes
    uint32_t rangeEnd;
    double bulkSeconds;
    bool bulk;
  };
  const Case cases[] = {
      {"21 to erase, the rest blank", 21, 0, kChip, 13.0, false},
      {"22 to erase, the rest blank", 22, 0, kChip, 13.0, true},
      {"22 to erase, 10 holding", 22, 10, kChip, 13.0, false},
      {"30 to erase, 2 holding", 30, 2, kChip, 13.0, true},
      {"every sector, but the range ends before the chip does", 31, 0, kChip - kSector, 13.0,
       false},
      {"every sector, a chip with no bulk-erase time", 32, 0, kChip, 0.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes chip(kChip, kErased);
    std::copy_n(intended.begin(), (c.conflicting + c.holding) * kSector, chip.begin());
    for (uint32_t s = 0; s < c.conflicting; ++s) chip[s * kSector + 5] ^= 0x01;
    ChangePlan plan(intended.data(), c.rangeEnd, c.rangeEnd);
    ReadAll(plan, chip);
    plan.ChooseErase(kChip, {costs.sectorErase, c.bulkSeconds, costs.pageWrite});
    EXPECT_EQ(plan.bulkErase(), c.bulk);
    EXPECT_EQ(plan.SectorsToErase().size(), c.bulk ? 0u : c.conflicting);
    Bytes intendedRange(intended.begin(), intended.begin() + c.rangeEnd);
    Bytes chipRange(chip.begin(), chip.begin() + c.rangeEnd);
    EXPECT_EQ(Apply(plan, chipRange), intendedRange);
    const flows::ChangeSummary summary = plan.Summary();
    EXPECT_EQ(summary.bulkErase, c.bulk);
    EXPECT_EQ(summary.rewritten, c.bulk ? kSectors : c.rangeEnd / kSector - c.holding);
    EXPECT_EQ(summary.erased, c.bulk ? kSectors : c.conflicting);
    if (c.bulk) {
      ASSERT_EQ(plan.RangesToVerify().size(), 1u);
      EXPECT_EQ(plan.RangesToVerify()[0].end, kChip);
    }
  }
}

// Program's range runs a sector past its image: the read-back of an erased sector stops where
// the image does, as the whole write's read-back does, and the sector past it is erased unread.
TEST(ChangePlan, ReadsBackErasedSectorsOnlyAsFarAsTheData) {
  const Bytes data = Intended(kSector + 1000);
  Bytes chip = Intended(3 * kSector, 9);  // other data everywhere: every sector is erased
  ChangePlan plan(data.data(), uint32_t(data.size()), 3 * kSector);
  ReadAll(plan, chip);
  EXPECT_EQ(plan.SectorsToErase(), (std::vector<uint32_t>{0, kSector, 2 * kSector}));
  const auto ranges = plan.RangesToVerify();
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_EQ(ranges[0].start, 0u);
  EXPECT_EQ(ranges[0].end, kSector + 4 * kPage);  // the page that holds the data's last byte
  EXPECT_EQ(Apply(plan, chip), plan.intended());
}

// A range the flow read itself (Update Firmware Only reads its sector first) needs no reading.
TEST(ChangePlan, TakesARangeReadBefore) {
  const Bytes intended = Intended(kSector);
  Bytes chip = intended;
  chip[100] = 0;
  ChangePlan plan(intended.data(), kSector, kSector);
  plan.TakeAll(chip.data());
  EXPECT_TRUE(plan.judged());
  EXPECT_TRUE(plan.NextReads(128).empty());
  EXPECT_EQ(plan.SectorsToErase(), std::vector<uint32_t>{0});
}

}  // namespace
