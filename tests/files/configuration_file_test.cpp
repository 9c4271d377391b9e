/*
 * Checks the text form of a siren setup and the functions that save it to disk and load it back.
 * KnownSetup and kKnownBytes are one setup in memory and as text, so tests compare one with the
 * other. The format and parse tests work on strings alone; the ConfigurationFileIo tests add a
 * folder and look at bytes, permissions, error texts and the names left behind. The two levels
 * differ in strictness: the parser keeps a lone CR or a NUL in a path, while the file functions
 * refuse such a name.
 */
#include "files/configuration_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "support/temp_dir.h"

#if defined(__linux__)
#include <sys/resource.h>

#include <csignal>
#endif

namespace {

namespace fs = std::filesystem;
using image::SirenSetup;

// Every value different, so a line written in the wrong place shows up.
SirenSetup KnownSetup() {
  SirenSetup setup;
  // Slots 1, 4 and 5 have no file, which shows that an empty path still takes up its line.
  setup.m_strWavPath = {"D:\\Voice\\Gas.wav", "", "C:\\a b\\Fire 2.wav", "x.wav", "", "",
                        "D:\\Voice\\Top.wav"};
  setup.m_nTone = {5, 64, -1, 0, 12, 33, 7};
  setup.m_nBeacon = {1, 0, 3, -1, 2, 0, 1};
  // Slots 0..5 are Message 2..7 and slot 6 is Message 1, so by display number: 1, 2, ..., 7.
  setup.m_nVolume = {2, 3, 4, 5, 6, 7, 1};
  setup.m_strHexPath = "C:\\Fw\\siren.hex";
  setup.m_bFirmware = 1;
  setup.m_bVerify = 0;
  setup.m_bDipSwitch32Tone = 1;
  return setup;
}

constexpr const char* kKnownBytes =
    "D:\\Voice\\Gas.wav\r\n5\r\n1\r\n"
    "\r\n64\r\n0\r\n"
    "C:\\a b\\Fire 2.wav\r\n-1\r\n3\r\n"
    "x.wav\r\n0\r\n-1\r\n"
    "\r\n12\r\n2\r\n"
    "\r\n33\r\n0\r\n"
    "D:\\Voice\\Top.wav\r\n7\r\n1\r\n"
    "C:\\Fw\\siren.hex\r\n1\r\n0\r\n1\r\n"
    "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n";

// from must not be empty, or the loop would not end. The search goes on behind the inserted text,
// so a replacement that contains from is not replaced again.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST(ConfigurationFormat, WritesKnownSetupExactly) {
  EXPECT_EQ(files::FormatConfiguration(KnownSetup()), kKnownBytes);
}

// Reads the literal bytes, not the writer's output: a mistake shared by writer and reader passes a
// round trip but shows here.
TEST(ConfigurationFormat, ReadsKnownBytes) {
  EXPECT_EQ(files::ParseConfiguration(kKnownBytes), KnownSetup());
}

// The name becomes part of the test's name, so it must be unique and hold no blanks or
// punctuation.
struct RoundTripCase {
  const char* name;
  SirenSetup setup;
};

SirenSetup NothingChosen() {
  SirenSetup setup;
  setup.m_nTone.fill(-1);
  setup.m_nBeacon.fill(-1);
  setup.m_nVolume.fill(-1);
  return setup;
}

// Values at the edge of what a line can carry. The verify flag of 70 shows that flags travel as
// plain numbers and are not cut to 0 or 1.
SirenSetup Extremes() {
  SirenSetup setup = KnownSetup();
  setup.m_nTone[0] = INT_MIN;
  setup.m_nVolume[6] = INT_MAX;
  setup.m_bVerify = 70;
  // 8-bit code-page bytes, a CR inside the path and a long path all come back as they were.
  setup.m_strWavPath[1] = "C:\\Ger\xe4te\\\xc4nderung.wav";
  setup.m_strWavPath[2] = "a\rb";
  setup.m_strHexPath = std::string(600, 'h');
  return setup;
}

// GoogleTest finds this through the argument's namespace and shows the case by name; without it a
// failure would print the raw bytes of the struct.
void PrintTo(const RoundTripCase& c, std::ostream* out) { *out << c.name; }

class ConfigurationRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(ConfigurationRoundTrip, ReadsBackWhatWasWritten) {
  const SirenSetup& setup = GetParam().setup;
  EXPECT_EQ(files::ParseConfiguration(files::FormatConfiguration(setup)), setup);
}

INSTANTIATE_TEST_SUITE_P(Setups, ConfigurationRoundTrip,
                         testing::Values(RoundTripCase{"AllValuesSet", KnownSetup()},
                                         RoundTripCase{"EmptyDefaults", SirenSetup{}},
                                         RoundTripCase{"NothingChosen", NothingChosen()},
                                         RoundTripCase{"Extremes", Extremes()}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(ConfigurationParse, EmptyFileGivesEmptyPathsAndZeros) {
  EXPECT_EQ(files::ParseConfiguration(""), SirenSetup{});
}

TEST(ConfigurationParse, ShortFileLeavesTheRestEmptyOrZero) {
  SirenSetup expected;
  expected.m_strWavPath[0] = "a.wav";
  expected.m_nTone[0] = 9;
  expected.m_nBeacon[0] = 2;
  expected.m_strWavPath[1] = "b.wav";
  expected.m_nTone[1] = 4;  // the last line has no line end and still counts
  EXPECT_EQ(files::ParseConfiguration("a.wav\r\n9\r\n2\r\nb.wav\r\n4"), expected);
}

TEST(ConfigurationParse, ShortFileStoppingInsideTheVolumes) {
  SirenSetup expected = KnownSetup();
  expected.m_nVolume = {2, 3, 0, 0, 0, 0, 1};  // lines 29..32 missing
  const std::string text(kKnownBytes);
  // The search text runs from the 4 to the 7 because a 4 alone would be found earlier, in the tone
  // 64.
  EXPECT_EQ(files::ParseConfiguration(text.substr(0, text.find("4\r\n5\r\n6\r\n7"))), expected);
}

TEST(ConfigurationParse, LineFeedOnlyLineEnds) {
  EXPECT_EQ(files::ParseConfiguration(ReplaceAll(kKnownBytes, "\r\n", "\n")), KnownSetup());
}

TEST(ConfigurationParse, LinesBeyondThirtyTwoAreIgnored) {
  EXPECT_EQ(files::ParseConfiguration(std::string(kKnownBytes) + "99\r\nextra\r\n"), KnownSetup());
}

struct PathLineCase {
  const char* name;
  std::string text;
  std::string path;  // what the first path line reads as
};

void PrintTo(const PathLineCase& c, std::ostream* out) { *out << c.name; }

class ConfigurationPathLine : public testing::TestWithParam<PathLineCase> {};

TEST_P(ConfigurationPathLine, ReadsFirstPath) {
  EXPECT_EQ(files::ParseConfiguration(GetParam().text).m_strWavPath[0], GetParam().path);
}

// A line ends at its LF, and one CR just before that goes with it: "a\r\r\n" reads as "a\r", and
// "a\r" without an LF keeps its CR. The NUL case states its lengths, 5 and 3, because a plain
// literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Lines, ConfigurationPathLine,
    testing::Values(PathLineCase{"LoneCrStays", "a\rb\r\n5\r\n", "a\rb"},
                    PathLineCase{"OnlyOneCrBelongsToLineEnd", "a\r\r\n5\r\n", "a\r"},
                    PathLineCase{"CrAtEndOfFileStays", "a\r", "a\r"},
                    PathLineCase{"EightBitAndNulBytesKept", std::string("\xe4\0\xff\r\n", 5),
                                 std::string("\xe4\0\xff", 3)},
                    PathLineCase{"LongLineTakenWhole", std::string(1000, 'p') + "\r\n7\r\n",
                                 std::string(1000, 'p')},
                    PathLineCase{"BlanksKept", "  a.wav \r\n", "  a.wav "}),
    [](const auto& test) { return std::string(test.param.name); });

struct NumberLineCase {
  const char* name;
  std::string line;
  int value;
};

void PrintTo(const NumberLineCase& c, std::ostream* out) { *out << c.name; }

class ConfigurationNumberLine : public testing::TestWithParam<NumberLineCase> {};

// Line 2 is the first tone; the same reader serves every number line.
TEST_P(ConfigurationNumberLine, TakesLeadingNumber) {
  // The 3 shows that the number line was used up whole: after "12 34" the tone is 12 and the
  // beacon must still be 3, not 34.
  const SirenSetup setup = files::ParseConfiguration("a.wav\r\n" + GetParam().line + "\r\n3\r\n");
  EXPECT_EQ(setup.m_nTone[0], GetParam().value);
  EXPECT_EQ(setup.m_nBeacon[0], 3);
}

// Leading blanks, tabs and CRs are skipped, one sign may follow, and digits count up to the first
// other character. No digits there gives 0, so "- 5" reads as 0, and "0x1F" stops after its 0.
// Numbers beyond int clamp: 2147483648 becomes INT_MAX. Nothing is checked against the tone list,
// so 70 stays 70.
INSTANTIATE_TEST_SUITE_P(
    Lines, ConfigurationNumberLine,
    testing::Values(
        NumberLineCase{"Plain", "12", 12}, NumberLineCase{"BlankAndTail", " 12abc", 12},
        NumberLineCase{"TabsAndCr", "\t\r 8", 8}, NumberLineCase{"MinusOne", "-1", -1},
        NumberLineCase{"PlusSign", "+5", 5}, NumberLineCase{"Letters", "abc", 0},
        NumberLineCase{"Empty", "", 0}, NumberLineCase{"SignOnly", "-", 0},
        NumberLineCase{"BlankAfterSign", "- 5", 0}, NumberLineCase{"TwoSigns", "--5", 0},
        NumberLineCase{"StopsAtBlank", "12 34", 12}, NumberLineCase{"LeadingZeros", "00042", 42},
        NumberLineCase{"HexIsNotRead", "0x1F", 0}, NumberLineCase{"OutOfListRangeKept", "70", 70},
        NumberLineCase{"IntMax", "2147483647", INT_MAX},
        NumberLineCase{"IntMin", "-2147483648", INT_MIN},
        NumberLineCase{"OverflowClampsHigh", "2147483648", INT_MAX},
        NumberLineCase{"OverflowClampsLow", "-99999999999999999999999", INT_MIN},
        NumberLineCase{"LongLineLeadingNumber", "7" + std::string(1000, 'x'), 7},
        NumberLineCase{"ManyDigits", std::string(500, '9'), INT_MAX}),
    [](const auto& test) { return std::string(test.param.name); });

// Each test works in a folder of its own, removed afterwards.
class ConfigurationFileIo : public testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return m_temp / name; }

  // Binary mode keeps CR LF as given, and the temporary stream closes at the end of the statement,
  // so the file is complete when this returns.
  static void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // A file that cannot be opened reads as empty, so comparing with kKnownBytes fails for a missing
  // file too.
  static std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Makes a leftover helper file visible. The order of directory_iterator is unspecified, which
  // does not matter while the tests expect one name at most.
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_temp.path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
  static std::string Expected(const std::string& path, int code) {
    return path + ": " + std::generic_category().message(code);
  }

  testing_support::TempDir m_temp;
};

TEST_F(ConfigurationFileIo, SaveWritesExactBytesAndLoadsBack) {
  const std::string path = PathOf("site.hfg");
  std::string error;
  ASSERT_TRUE(files::WriteConfigurationFile(path, KnownSetup(), error)) << error;
  EXPECT_EQ(ReadBytes(path), kKnownBytes);
  EXPECT_EQ(files::ReadConfigurationFile(path), KnownSetup());
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"site.hfg"});
}

TEST_F(ConfigurationFileIo, SaveReplacesOldFileAndKeepsItsPermissions) {
  const std::string path = PathOf("site.hfg");
  // 5000 bytes are more than the new text, so writing over the old bytes without cutting the file
  // would leave a tail.
  WriteBytes(path, std::string(5000, 'o'));
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  std::string error;
  ASSERT_TRUE(files::WriteConfigurationFile(path, KnownSetup(), error)) << error;
  EXPECT_EQ(ReadBytes(path), kKnownBytes);
  EXPECT_EQ(fs::status(path).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"site.hfg"});
}

TEST_F(ConfigurationFileIo, LoadTakesLongLinesWholeAndIgnoresTheRest) {
  SirenSetup setup = KnownSetup();
  for (auto& wavPath : setup.m_strWavPath) wavPath = std::string(3000, 'w');
  const std::string path = PathOf("long.hfg");
  WriteBytes(path, files::FormatConfiguration(setup) + "junk\r\n" + std::string(100000, 'z'));
  EXPECT_EQ(files::ReadConfigurationFile(path), setup);
}

// Whatever is chosen as a configuration, reading it stays bounded and what is not one is
// refused with the reason.
TEST_F(ConfigurationFileIo, LoadRefusesWhatIsNoConfiguration) {
  const std::string lines = files::FormatConfiguration(KnownSetup());
  struct Case {
    const char* name;
    std::string bytes;   // empty: a FIFO
    std::string reason;  // after the path
  } cases[] = {
      {"no line feed in 2 MiB", std::string(2u << 20, 'x'),
       " is not a configuration file: line 1 is longer than any path."},
      {"a NUL in a file name", std::string("a\0b.wav\r\n", 9) + lines,
       " is not a configuration file: line 1 holds a NUL character or a line break inside a file "
       "name."},
      {"a lone CR in the firmware path", ReplaceAll(lines, "C:\\Fw\\siren.hex", "siren\r.hex"),
       " is not a configuration file: line 22 holds a NUL character or a line break inside a file "
       "name."},
      {"a FIFO", "", ": not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = PathOf(std::string(c.name) + ".hfg");
    // A plain open for reading waits on a FIFO until a writer comes, and none does here, so the
    // case also shows that the load returns.
    if (c.bytes.empty()) {
      ::mkfifo(path.c_str(), 0600);
    } else {
      WriteBytes(path, c.bytes);
    }
    std::string reason;
    EXPECT_FALSE(files::ReadConfigurationFile(path, &reason));
    EXPECT_EQ(reason, path + c.reason);
  }
}

// Such a name would split its line, and every line after it would be read as another field.
TEST_F(ConfigurationFileIo, SaveRefusesFileNamesWithLineBreaksOrNul) {
  const std::string path = PathOf("site.hfg");
  WriteBytes(path, kKnownBytes);
  struct Case {
    const char* name;
    void (*change)(SirenSetup&);
    const char* error;
  } cases[] = {
      {"line feed in Message 2", [](SirenSetup& s) { s.m_strWavPath[0] = "a\nb.wav"; },
       "The file name of Message 2 holds a line break or a NUL character."},
      {"CR in Message 1", [](SirenSetup& s) { s.m_strWavPath[6] = "a\rb.wav"; },
       "The file name of Message 1 holds a line break or a NUL character."},
      {"NUL in the firmware", [](SirenSetup& s) { s.m_strHexPath = std::string("fw\0.hex", 7); },
       "The firmware file name holds a line break or a NUL character."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SirenSetup setup = KnownSetup();
    c.change(setup);
    std::string error;
    EXPECT_FALSE(files::WriteConfigurationFile(path, setup, error));
    EXPECT_EQ(error, std::string(c.error) + "\nThe configuration has NOT been saved.");
    EXPECT_EQ(ReadBytes(path), kKnownBytes);
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"site.hfg"});
  }
}

// On POSIX systems a folder can be opened for reading, so a successful open is not enough to
// accept a path.
TEST_F(ConfigurationFileIo, LoadOfMissingFileOrFolderGivesNothing) {
  EXPECT_FALSE(files::ReadConfigurationFile(PathOf("missing.hfg")).has_value());
  EXPECT_FALSE(files::ReadConfigurationFile(m_temp.path().string()).has_value());
}

TEST_F(ConfigurationFileIo, SaveIntoMissingFolderFails) {
  const std::string path = PathOf("gone/site.hfg");
  std::string error;
  EXPECT_FALSE(files::WriteConfigurationFile(path, KnownSetup(), error));
  EXPECT_EQ(error, Expected(path, ENOENT));
  EXPECT_TRUE(FolderNames().empty());
}

TEST_F(ConfigurationFileIo, SaveBelowARegularFileFailsAndLeavesItIntact) {
  const std::string parent = PathOf("plain.hfg");
  WriteBytes(parent, kKnownBytes);
  const std::string path = parent + "/site.hfg";
  std::string error;
  EXPECT_FALSE(files::WriteConfigurationFile(path, SirenSetup{}, error));
  EXPECT_EQ(error, Expected(path, ENOTDIR));
  EXPECT_EQ(ReadBytes(parent), kKnownBytes);
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"plain.hfg"});
}

// A file cannot be renamed over an existing folder, so the save fails at its last step and has to
// take its new file away again.
TEST_F(ConfigurationFileIo, FailedRenameRemovesTheNewFile) {
  const std::string path = PathOf("folder.hfg");
  fs::create_directory(path);
  std::string error;
  EXPECT_FALSE(files::WriteConfigurationFile(path, KnownSetup(), error));
  // Searching backwards from position 0 is a test for the beginning; the system's reason after the
  // path is left open.
  EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"folder.hfg"});
}

#if defined(__linux__)
// A file-size limit makes the write itself fail, even for root, while the old file stays put.
TEST_F(ConfigurationFileIo, FailedWriteLeavesOldFileByteForByte) {
  const std::string path = PathOf("site.hfg");
  const std::string old = ReplaceAll(kKnownBytes, "Gas", "Old");
  WriteBytes(path, old);

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit tight = saved;
  // Just the soft limit drops, since a process without privileges could not raise a lowered hard
  // limit again. Even an empty setup has 32 line ends of 2 bytes, 64 in all, so 16 bytes cannot
  // hold it.
  tight.rlim_cur = 16;
  // The default action of SIGXFSZ ends the process; with the signal ignored, the write returns
  // EFBIG instead.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  std::string error;
  const bool written = files::WriteConfigurationFile(path, SirenSetup{}, error);
  // The limit holds for the whole process, test reports included, so it is lifted before the
  // checks.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_FALSE(written);
  EXPECT_EQ(error, Expected(path, EFBIG));
  EXPECT_EQ(ReadBytes(path), old);
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"site.hfg"});
}
#endif

}  // namespace
