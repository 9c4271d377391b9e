/*
 * Runs image::CheckHexText over short firmware texts, sound ones and damaged ones, and compares
 * its whole result: no value for a sound text, or the first damage with its line. The texts are
 * put together mostly from the records below and sit in two parameter lists that feed one test
 * body, so a new case needs a new CheckCase and no new code.
 */
#include "image/firmware_hex_check.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/hex_records.h"

namespace {

using image::HexDamage;
using testing_support::HexRecord;

const std::string kEnd = testing_support::kHexEndRecord;
const std::string kFirst = HexRecord(0xE000, {0xDE, 0xAD, 0xBE, 0xEF});
const std::string kSecond = HexRecord(0xE010, {0x11, 0x22});
// Extended addresses whose base is not 0: 0x10000 (linear) and 0x100 (segment 0x0010).
const std::string kLinearBase1 = HexRecord(0, {0x00, 0x01}, 4);
const std::string kSegment10 = HexRecord(0, {0x00, 0x10}, 2);

// HexDamage is compared as a whole, so these have to match the checker's wording letter for
// letter.
const std::string kNotARecord = "not an Intel HEX record";
const std::string kWrongChecksum = "wrong checksum";
const std::string kAfterEnd = "record after the end-of-file record";
const std::string kOutsideFirstBlock = "data outside the first 64 KiB block";
const std::string kMovedBySegment = "data moved by an extended segment address";

struct CheckCase {
  // Becomes part of the test's name, which googletest wants unique within its list and made of
  // letters, digits and underscores.
  std::string name;
  std::string text;
  std::optional<HexDamage> damage;  // none: sound
};

// googletest finds it by the argument's type, so it belongs in the namespace of CheckCase; a
// failure then prints the case name instead of raw bytes.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class FirmwareHexCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(FirmwareHexCheck, FindsTheFirstDamageAndItsLine) {
  const CheckCase& c = GetParam();
  EXPECT_EQ(image::CheckHexText(c.text), c.damage);
}

// A base other than 0 is sound as long as no data follows under it: in
// NonZeroBaseWithoutDataUnderIt the linear base 0x10000 is set back to 0 before kSecond. The
// lower-case record also has a matching checksum: in hex, 02 + E0 + 00 + 00 + 12 + AB = 19F, and
// 9F + 61 = 100, which leaves 0 in the low byte.
INSTANTIATE_TEST_SUITE_P(
    Sound, FirmwareHexCheck,
    ::testing::Values(
        CheckCase{"WellFormed", kFirst + "\n" + kSecond + "\n" + kEnd + "\n"},
        CheckCase{"WithoutFinalLineEnd", kFirst + "\n" + kEnd},
        CheckCase{"EndOfFileRecordAlone", kEnd + "\n"},
        CheckCase{"TrailingBlankLines", kFirst + "\n" + kEnd + "\n\n\r\n\n"},
        CheckCase{"BlankLinesBetweenRecords", kFirst + "\n\n \t\n" + kSecond + "\n" + kEnd},
        CheckCase{"CrLfLineEnds", kFirst + "\r\n" + kSecond + "\r\n" + kEnd + "\r\n"},
        CheckCase{"BlanksAndTabsBeforeLineEnds", kFirst + " \t\n" + kEnd + "  \n"},
        CheckCase{"LowerCaseDigits", ":02e0000012ab61\n" + kEnd},
        CheckCase{"LinearAddressOfZero", HexRecord(0, {0, 0}, 4) + "\n" + kFirst + "\n" + kEnd},
        CheckCase{"NonZeroBaseWithoutDataUnderIt", kFirst + "\n" + kLinearBase1 + "\n" +
                                                       HexRecord(0, {0, 0}, 4) + "\n" + kSecond +
                                                       "\n" + kEnd},
        CheckCase{"StartAddressRecords", kFirst + "\n" + HexRecord(0, {0, 0, 0xE0, 0}, 3) + "\n" +
                                             HexRecord(0, {0, 0, 0xE0, 0}, 5) + "\n" + kEnd},
        // A Ctrl-Z ends the text, as it does for the loader.
        CheckCase{"TextEndsAtCtrlZ", kFirst + "\n" + kEnd + "\n\x1A" + "garbage"}),
    [](const auto& test) { return test.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Damaged, FirmwareHexCheck,
    ::testing::Values(
        CheckCase{"MissingColon", kFirst + "\n" + kSecond.substr(1) + "\n" + kEnd,
                  HexDamage{kNotARecord, 2}},
        CheckCase{"StrayLine", kFirst + "\nfirmware 2.1\n" + kSecond + "\n" + kEnd,
                  HexDamage{kNotARecord, 2}},
        CheckCase{"BlankBeforeColon", " " + kFirst + "\n" + kEnd, HexDamage{kNotARecord, 1}},
        CheckCase{"OddNumberOfDigits", kFirst + "\n" + kSecond + "0\n" + kEnd,
                  HexDamage{kNotARecord, 2}},
        CheckCase{"NotADigit", ":02E01000G122F9\n" + kEnd, HexDamage{kNotARecord, 1}},
        CheckCase{"CountLargerThanData", ":03E0100011220A\n" + kEnd, HexDamage{kNotARecord, 1}},
        CheckCase{"CountSmallerThanData", ":01E0100011220A\n" + kEnd, HexDamage{kNotARecord, 1}},
        CheckCase{"CutShort", kFirst + "\n:02E010", HexDamage{kNotARecord, 2}},
        CheckCase{"UnknownType", HexRecord(0xE000, {1}, 6) + "\n" + kEnd,
                  HexDamage{kNotARecord, 1}},
        CheckCase{"EndRecordWithData", HexRecord(0, {1}, 1), HexDamage{kNotARecord, 1}},
        CheckCase{"WrongChecksum", kFirst + "\n\n:02E01000112200\n" + kEnd,
                  HexDamage{kWrongChecksum, 3}},
        CheckCase{"RecordAfterEndOfFile", kFirst + "\n" + kEnd + "\n\n" + kSecond + "\n",
                  HexDamage{kAfterEnd, 4}},
        CheckCase{"SecondEndOfFileRecord", kEnd + "\n" + kEnd + "\n", HexDamage{kAfterEnd, 2}},
        // The line is that of the address record: it is what moves the data.
        CheckCase{
            "DataUnderLinearBase",
            kFirst + "\n" + kLinearBase1 + "\n" + HexRecord(0, {}) + "\n" + kSecond + "\n" + kEnd,
            HexDamage{kOutsideFirstBlock, 2}},
        CheckCase{"DataUnderSegmentBase", kSegment10 + "\r\n" + kFirst + "\r\n" + kEnd,
                  HexDamage{kMovedBySegment, 1}},
        CheckCase{"FirstOfSeveralDamages",
                  kFirst + "\n:02E01000112200\nnotes\n" + kEnd + "\n" + kSecond,
                  HexDamage{kWrongChecksum, 2}}),
    [](const auto& test) { return test.param.name; });

}  // namespace
