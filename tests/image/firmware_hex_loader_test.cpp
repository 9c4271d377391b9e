/*
 * Feeds HEX files to image::LoadFirmwareHex and checks the results of a load: the return value,
 * the bytes laid into the buffer, the boxes shown and the suffix on the flash name. The fixture
 * starts each test with its own folder, prompter and name; a test writes its files, among them a
 * marker file for the volume mode, and calls Load on a GuardedBuffer. Offsets follow one rule
 * throughout: address 0xE000 lands at kBase, so 0xDF00 is offset 0 and 0xFFFF is offset 8447.
 */
#include "image/firmware_hex_loader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/hex_records.h"
#include "support/scripted_prompter.h"
#include "support/temp_dir.h"

namespace {

using testing_support::HexRecord;

namespace fs = std::filesystem;
using testing_support::ScriptedPrompter;

constexpr int kBase = 256;
// Marks a byte as untouched, so a case that loads 0xA5 couldn't be told from one that loads
// nothing there.
constexpr uint8_t kFill = 0xA5;
// Longer than the 255 data bytes one record can hold, so a record that starts inside the buffer
// and runs over its end still lands in the guard.
constexpr size_t kGuard = 512;
constexpr const char* kHexName = "firmware.hex";
const std::string kInvalidHex = "Invalid hex file";
const std::string kVolumeText = "Updating Siren Tone Volumes with HEX!!!";

const std::string kEofRecord = testing_support::kHexEndRecord;

// A buffer in the middle of a larger vector: the bytes on both sides must never change.
struct GuardedBuffer {
  // storage is sized from the parameter `bytes`, not from the member `size`, which is set later
  // because it is declared after storage.
  explicit GuardedBuffer(size_t bytes) : storage(bytes + 2 * kGuard, kFill), size(bytes) {}
  std::span<uint8_t> span() { return std::span(storage).subspan(kGuard, size); }
  uint8_t at(size_t offset) const { return storage[kGuard + offset]; }
  bool GuardsIntact() const {
    for (size_t i = 0; i < kGuard; ++i) {
      if (storage[i] != kFill || storage[kGuard + size + i] != kFill) return false;
    }
    return true;
  }
  std::vector<uint8_t> storage;
  size_t size;
};

class FirmwareHexLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = m_tmp.path();
    m_source.m_strAppDir = m_dir.string() + "/";
    m_source.m_strHexPath = kHexName;
  }

  void WriteFile(const std::string& name, const std::string& content) {
    // Binary mode keeps line ends as given on Windows too. The unnamed stream closes at the end of
    // the statement, so the file is complete before Load opens it.
    std::ofstream(m_dir / name, std::ios::binary) << content;
  }
  int Load(GuardedBuffer& buffer) {
    return image::LoadFirmwareHex(buffer.span(), kBase, m_source, m_prompter, m_flashId);
  }

  testing_support::TempDir m_tmp;
  fs::path m_dir;
  image::FirmwareHexSource m_source;
  ScriptedPrompter m_prompter;
  std::string m_flashId = "M25P80";
};

struct ParseCase {
  std::string name;
  std::string text;
  std::map<size_t, uint8_t> written;  // buffer offset -> value; every other byte keeps kFill
  int invalidMessages = 0;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class HexParseTest : public FirmwareHexLoaderTest,
                     public ::testing::WithParamInterface<ParseCase> {};

// Each of these texts loads with 0 and gets the suffix, even an empty file; invalid lines show up
// in the boxes, not in the return value.
TEST_P(HexParseTest, LaysBytesAndReportsMissingColons) {
  const ParseCase& c = GetParam();
  WriteFile(kHexName, c.text);
  GuardedBuffer buffer(10000);

  EXPECT_EQ(Load(buffer), 0);

  for (size_t offset = 0; offset < buffer.size; ++offset) {
    const auto it = c.written.find(offset);
    // ASSERT ends the loop at the first wrong byte, where EXPECT could report up to 10000.
    ASSERT_EQ(buffer.at(offset), it == c.written.end() ? kFill : it->second) << "offset " << offset;
  }
  EXPECT_TRUE(buffer.GuardsIntact());
  EXPECT_EQ(m_prompter.texts(), std::vector<std::string>(c.invalidMessages, kInvalidHex));
  EXPECT_EQ(m_flashId, "M25P80 (HEX Found)");
}

// Strings at namespace scope are set up from top to bottom, so kEofRecord has to stay above.
// Offsets are address - 0xE000 + 256: 0xE010 gives 16 + 256 = 272.
const std::string kTwoRecords = HexRecord(0xE000, {0xDE, 0xAD, 0xBE, 0xEF}) + "\n" +
                                HexRecord(0xE010, {0x11, 0x22}) + "\n" + kEofRecord;
const std::map<size_t, uint8_t> kTwoRecordsBytes = {{256, 0xDE}, {257, 0xAD}, {258, 0xBE},
                                                    {259, 0xEF}, {272, 0x11}, {273, 0x22}};

// The last column counts boxes: blank lines after the end record give one, be it one line or
// several. A wrong checksum still loads, and a cut record lays the bytes it has. At the top of the
// window 0xFFFE gives 0x1FFE + 256 = 8446, so two of the four bytes fit. BinaryJunk passes its
// length because the text starts with a zero byte, which would otherwise end it at once; the 8
// takes in the literal's closing zero.
INSTANTIATE_TEST_SUITE_P(
    Files, HexParseTest,
    ::testing::Values(
        ParseCase{"WellFormedWithFinalLineEnd", kTwoRecords + "\n", kTwoRecordsBytes},
        ParseCase{"WellFormedWithoutFinalLineEnd", kTwoRecords, kTwoRecordsBytes},
        ParseCase{"CrLfLineEnds",
                  HexRecord(0xE000, {0xDE, 0xAD, 0xBE, 0xEF}) + "\r\n" +
                      HexRecord(0xE010, {0x11, 0x22}) + "\r\n" + kEofRecord + "\r\n",
                  kTwoRecordsBytes},
        ParseCase{"LowerCaseDigits", ":02e0000012ab61\n", {{256, 0x12}, {257, 0xAB}}},
        // A file edited by hand often has blanks or tabs left before its line ends.
        ParseCase{"BlanksAndTabsBeforeLineEnds",
                  HexRecord(0xE000, {0xDE, 0xAD, 0xBE, 0xEF}) + "  \r\n" +
                      HexRecord(0xE010, {0x11, 0x22}) + "\t \n" + kEofRecord + " \n",
                  kTwoRecordsBytes},
        ParseCase{"EmptyLinesAtEnd", kTwoRecords + "\n\n", kTwoRecordsBytes, 1},
        ParseCase{"SeveralEmptyLinesAtEnd", kTwoRecords + "\r\n\r\n\n\n", kTwoRecordsBytes, 1},
        ParseCase{"EndOfFileRecordOnly", kEofRecord + "\n", {}},
        ParseCase{"EndOfFileRecordDoesNotEndReading",
                  kEofRecord + "\n" + HexRecord(0xE000, {0x55}) + "\n",
                  {{256, 0x55}}},
        ParseCase{"CtrlZEndsText",
                  HexRecord(0xE000, {0x55}) + "\n\x1A" + HexRecord(0xE001, {0x66}),
                  {{256, 0x55}}},
        ParseCase{"TopOfWindow",
                  HexRecord(0xFFF8, {1, 2, 3, 4, 5, 6, 7, 8}) + "\n",
                  {{8440, 1},
                   {8441, 2},
                   {8442, 3},
                   {8443, 4},
                   {8444, 5},
                   {8445, 6},
                   {8446, 7},
                   {8447, 8}}},
        // The buffer goes on past 8447, yet bytes beyond address 0xFFFF stay out of it.
        ParseCase{"RecordCrossingTopOfWindow",
                  HexRecord(0xFFFE, {0x11, 0x22, 0x33, 0x44}) + "\n",
                  {{8446, 0x11}, {8447, 0x22}}},
        ParseCase{"ExtendedAddressRecords",
                  HexRecord(0, {0x00, 0x00}, 4) + "\n" + HexRecord(0, {0x10, 0x00}, 2) + "\n" +
                      HexRecord(0, {0x00, 0x00, 0xE0, 0x00}, 5) + "\n" + kEofRecord + "\n",
                  {}},
        ParseCase{"AddressesJustBelowWindow",
                  HexRecord(0xDF00, {0xA0, 0xA1}) + "\n" + HexRecord(0xDFFF, {0xAF}) + "\n" +
                      HexRecord(0xDEFF, {0xEE}) + "\n",
                  {{0, 0xA0}, {1, 0xA1}, {255, 0xAF}}},
        ParseCase{"WrongChecksumStillLoads", ":01E0000055FF\n", {{256, 0x55}}},
        ParseCase{"LaterRecordOverwritesEarlier",
                  HexRecord(0xE000, {1, 2}) + "\n" + HexRecord(0xE001, {9}) + "\n",
                  {{256, 1}, {257, 9}}},
        // A line that is not a record is passed over whole; the record after it loads.
        ParseCase{"MissingColon",
                  HexRecord(0xE000, {0x55}).substr(1) + "\n" + HexRecord(0xE001, {0x66}) + "\n",
                  {{257, 0x66}},
                  1},
        ParseCase{"StrayLineBeforeRecord",
                  "firmware 2.1\n" + HexRecord(0xE000, {0x55}) + "\n" + kEofRecord + "\n",
                  {{256, 0x55}},
                  1},
        // A stray X before the colon spoils its line, never the lines after it.
        ParseCase{"StrayCharacterBetweenRecords",
                  HexRecord(0xE000, {0x11}) + "\nX" + HexRecord(0xE001, {0x22}) + "\n" +
                      HexRecord(0xE002, {0x33}) + "\n",
                  {{256, 0x11}, {258, 0x33}},
                  1},
        ParseCase{"NoHexDigits", ":ZZZ\n", {}, 1},
        ParseCase{"TruncatedInsideRecord", ":04E000001122", {{256, 0x11}, {257, 0x22}}},
        ParseCase{"TruncatedInsideAddress", ":04E0", {}},
        ParseCase{"BinaryJunk", std::string("\0\xFF\r\r:\x80:", 8), {}, 1},
        ParseCase{"EmptyFile", "", {}}),
    [](const auto& test) { return test.param.name; });

// A file that is no HEX text at all gives ten boxes and one that counts the rest, not one box
// per invalid line.
TEST_F(FirmwareHexLoaderTest, InvalidLinesBeyondTheTenthAreCountedInOneBox) {
  std::string junk;
  // Each pass adds one line without a colon; 10 of the 32768 get a box of their own, which leaves
  // 32758 for the last one.
  for (int line = 0; line < 32768; ++line) junk += "\xFF\n";
  WriteFile(kHexName, junk);
  GuardedBuffer buffer(10000);
  ASSERT_EQ(Load(buffer), 0);
  std::vector<std::string> expected(10, kInvalidHex);
  expected.push_back("Invalid hex file: 32758 more invalid lines.");
  EXPECT_EQ(m_prompter.texts(), expected);
  EXPECT_TRUE(buffer.GuardsIntact());
}

TEST_F(FirmwareHexLoaderTest, InvalidHexBoxCarriesTheApplicationTitle) {
  // The one blank line too many yields a single box, so that box can be compared field by field.
  WriteFile(kHexName, kTwoRecords + "\n\n");
  GuardedBuffer buffer(10000);
  ASSERT_EQ(Load(buffer), 0);
  ASSERT_EQ(m_prompter.boxes().size(), 1u);
  EXPECT_EQ(m_prompter.boxes()[0], (ui::MessageBox{kInvalidHex, "", ui::Icon::None, ui::Buttons::Ok,
                                                   ui::Owner::MainWindow}));
}

TEST_F(FirmwareHexLoaderTest, SuffixIsAppendedOnEveryLoad) {
  WriteFile(kHexName, kEofRecord + "\n");
  GuardedBuffer buffer(10000);
  ASSERT_EQ(Load(buffer), 0);
  ASSERT_EQ(Load(buffer), 0);
  // The loader adds to whatever the name holds and doesn't look for an earlier suffix; a caller
  // that loads again has to reset the name first if it wants just one.
  EXPECT_EQ(m_flashId, "M25P80 (HEX Found) (HEX Found)");
}

TEST_F(FirmwareHexLoaderTest, RelativePathResolvesAgainstProgramFolderNotCurrentFolder) {
  fs::create_directories(m_dir / "fw");
  WriteFile("fw/" + std::string(kHexName), HexRecord(0xE000, {0x42}));
  m_source.m_strHexPath = "fw/" + std::string(kHexName);
  const fs::path before = fs::current_path();
  GuardedBuffer buffer(10000);

  ASSERT_EQ(Load(buffer), 0);
  EXPECT_EQ(buffer.at(256), 0x42);
  // Resolving the path mustn't change the process's current folder, which the rest of the program
  // shares.
  EXPECT_EQ(fs::current_path(), before);

  m_source.m_strHexPath = (m_dir / "fw" / kHexName).string();
  // A program folder that the test never creates shows that an absolute path is used as it stands.
  m_source.m_strAppDir = (m_dir / "elsewhere").string() + "/";
  // Wipes the 0x42 of the first load, or the last check would pass without the second load writing
  // anything.
  buffer.span()[256] = kFill;
  ASSERT_EQ(Load(buffer), 0);
  EXPECT_EQ(buffer.at(256), 0x42);
}

class UnopenableFileTest : public FirmwareHexLoaderTest,
                           public ::testing::WithParamInterface<const char*> {};

TEST_P(UnopenableFileTest, ReturnsMinusOneSilentlyAndTouchesNothing) {
  fs::create_directories(m_dir / "folder.hex");
  // Marker and volumes are in place so that the test would notice volumes being applied although
  // the HEX file can't be opened.
  WriteFile("VolumeTest.txt", "");
  m_source.m_strHexPath = GetParam();
  m_source.m_nVolume = {1, 2, 3, 4, 5, 6, 7};
  GuardedBuffer buffer(10000);

  EXPECT_EQ(Load(buffer), -1);

  EXPECT_TRUE(m_prompter.boxes().empty());
  EXPECT_EQ(buffer.storage, std::vector<uint8_t>(buffer.storage.size(), kFill));
  EXPECT_EQ(m_flashId, "M25P80");
}

INSTANTIATE_TEST_SUITE_P(Paths, UnopenableFileTest,
                         ::testing::Values("", "missing.hex", "folder.hex"), [](const auto& test) {
                           const std::string p = test.param;
                           // googletest names take no dot and can't be empty, hence the cut and
                           // the substitute.
                           return p.empty() ? std::string("Empty") : p.substr(0, p.find('.'));
                         });

TEST_F(FirmwareHexLoaderTest, VolumeMarkerOverridesHexBytesWithVolumes) {
  WriteFile("VolumeTest.txt", "");
  // A record over the whole header range 0..255, volume bytes included.
  std::vector<uint8_t> data(255);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  // The volumes have to go in after the records, or offsets 71 to 77 would end up with this
  // record's own 71 to 77. The neighbours 70 and 78 keep their numbers, which shows that nothing
  // beside the volumes is touched.
  WriteFile(kHexName, HexRecord(0xDF00, data) + "\n");
  // Seven volumes go to offsets 71 to 77, one byte each: of 0x1FE only the low byte 0xFE arrives.
  m_source.m_nVolume = {0, 1, 2, 3, 4, 5, 0x1FE};
  GuardedBuffer buffer(10000);

  ASSERT_EQ(Load(buffer), 0);

  ASSERT_EQ(m_prompter.boxes().size(), 1u);
  // A notice of the mode the marker file chose, not an error.
  EXPECT_EQ(m_prompter.boxes()[0], (ui::MessageBox{kVolumeText, "Caution!", ui::Icon::Stop,
                                                   ui::Buttons::Ok, ui::Owner::MainWindow, true}));
  const std::vector<uint8_t> volumes(buffer.storage.begin() + kGuard + 71,
                                     buffer.storage.begin() + kGuard + 78);
  EXPECT_EQ(volumes, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 0xFE}));
  EXPECT_EQ(buffer.at(70), 70);
  EXPECT_EQ(buffer.at(78), 78);
}

TEST_F(FirmwareHexLoaderTest, NoMarkerLeavesHexBytesAtVolumeOffsets) {
  // 0xDF47 is 0x47 = 71 bytes above 0xDF00, so the seven nines cover exactly the volume offsets.
  WriteFile(kHexName, HexRecord(0xDF47, {9, 9, 9, 9, 9, 9, 9}) + "\n");
  m_source.m_nVolume = {1, 2, 3, 4, 5, 6, 7};
  GuardedBuffer buffer(10000);

  ASSERT_EQ(Load(buffer), 0);

  EXPECT_TRUE(m_prompter.boxes().empty());
  for (size_t offset = 71; offset <= 77; ++offset) EXPECT_EQ(buffer.at(offset), 9);
}

TEST_F(FirmwareHexLoaderTest, MarkerThatIsAFolderDoesNotCount) {
  // A folder exists too, so a bare existence check on the marker name would fail here.
  fs::create_directories(m_dir / "VolumeTest.txt");
  WriteFile(kHexName, kEofRecord + "\n");
  GuardedBuffer buffer(10000);
  ASSERT_EQ(Load(buffer), 0);
  EXPECT_TRUE(m_prompter.boxes().empty());
}

// A buffer shorter than the header: the window and the volume bytes are cut where it ends.
TEST_F(FirmwareHexLoaderTest, SmallBufferIsNeverWrittenOutside) {
  WriteFile("VolumeTest.txt", "");
  WriteFile(kHexName, HexRecord(0xDF00, std::vector<uint8_t>(255, 0x33)) + "\n" +
                          HexRecord(0xE000, std::vector<uint8_t>(255, 0x44)) + "\n" +
                          HexRecord(0xFF00, std::vector<uint8_t>(255, 0x55)) + "\n");
  m_source.m_nVolume = {1, 2, 3, 4, 5, 6, 7};
  // 74 bytes end inside the volume range, so 1, 2 and 3 land at 71 to 73 and the other four are
  // dropped. Without the cut, the 0xE000 record would start at offset 256, index 768 of storage,
  // inside the back guard that runs from 586 to 1097.
  GuardedBuffer buffer(74);

  ASSERT_EQ(Load(buffer), 0);

  EXPECT_TRUE(buffer.GuardsIntact());
  EXPECT_EQ(buffer.at(0), 0x33);
  EXPECT_EQ(buffer.at(70), 0x33);
  EXPECT_EQ(buffer.at(71), 1);
  EXPECT_EQ(buffer.at(73), 3);
}

}  // namespace
