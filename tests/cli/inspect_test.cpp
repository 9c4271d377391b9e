#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>

#include "base/sha256.h"
#include "image/siren_image_decoder.h"
#include "image/siren_image_layout.h"
#include "support/temp_dir.h"
#include "tool_runner.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testing_support::RunTool;

// The bundled example built once, as a user would: five recordings, the demonstration firmware
// in the window.
class Inspect : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new testing_support::TempDir;
    const auto built = RunTool({"build-image", HALVON_EXAMPLES_DIR "/gas-alarm.hfg", "-o",
                                *s_dir / "gas-alarm.hmg", "--work-dir", *s_dir / "work"});
    ASSERT_EQ(built.status, 0) << built.err;
    s_example = new Bytes(testing_support::ReadBytes(*s_dir / "gas-alarm.hmg"));
  }
  static void TearDownTestSuite() {
    delete s_example;
    delete s_dir;
  }
  static const Bytes& Example() { return *s_example; }
  static std::string Write(const std::string& name, const Bytes& bytes) {
    testing_support::WriteBytes(*s_dir / name, bytes);
    return *s_dir / name;
  }

  static inline testing_support::TempDir* s_dir = nullptr;
  static inline Bytes* s_example = nullptr;
};

Bytes RandomBytes(size_t size) {
  std::mt19937 random(20240611);
  Bytes bytes(size);
  for (auto& byte : bytes) byte = uint8_t(random());
  return bytes;
}

// The start of a 64-bit x86 ELF program like /bin/ls: its header and the first program header,
// then code.
Bytes ElfProgram() {
  Bytes bytes = RandomBytes(140000);
  const Bytes start = {
      0x7F, 'E', 'L',  'F', 2,    1, 1,    0, 0,    0,    0,    0, 0,    0, 0,    0,  // ident
      3,    0,   0x3E, 0,   1,    0, 0,    0, 0x40, 0x6D, 0,    0, 0,    0, 0,    0,  // entry
      0x40, 0,   0,    0,   0,    0, 0,    0, 0xB0, 0x23, 2,    0, 0,    0, 0,    0,  // offsets
      0,    0,   0,    0,   0x40, 0, 0x38, 0, 0x0D, 0,    0x40, 0, 0x1F, 0, 0x1E, 0,  // counts
      6,    0,   0,    0,   4,    0, 0,    0};  // program header: PHDR, readable
  std::copy(start.begin(), start.end(), bytes.begin());
  return bytes;
}

TEST_F(Inspect, AcceptsTheBuiltImageAsASirenHoldsIt) {
  Bytes readBack = Example();
  readBack.resize(2 << 20, 0xFF);
  for (const auto& [name, bytes] : {std::pair{"built.hmg", Example()}, {"read.hmg", readBack}}) {
    const auto shown = RunTool({"inspect", Write(name, bytes)});
    EXPECT_EQ(shown.status, 0) << name << "\n" << shown.err;
    EXPECT_EQ(shown.err, "") << name;
    EXPECT_NE(shown.out.find("Firmware window: holds data"), std::string::npos) << shown.out;
  }
}

// Whatever is wrong, the answer is status 3, nothing on standard output and one line on
// standard error that names the file and says why.
TEST_F(Inspect, RefusesWhatIsNoSirenImageInOneLine) {
  struct Case {
    const char* name;
    std::function<Bytes()> bytes;
    std::string why;
  } cases[] = {
      {"random bytes", [] { return RandomBytes(65536); },
       "Message 1 starts at offset 1007445, past the end of the 65536-byte file"},
      {"a program", ElfProgram, "Message 1 starts at offset 1536, inside the 8448-byte header"},
      {"tone out of range",
       [] {
         Bytes b = Example();
         b[6 * 10 + 6] = 99;  // Message 1 is slot 6
         return b;
       },
       "Message 1 has tone 99; the tones end at 64"},
      {"table pointing outside the file",
       [] {
         Bytes b = Example();
         b[3] = 0x7F, b[4] = 0xFF, b[5] = 0xFF;  // Message 2 is slot 0
         return b;
       },
       "Message 2 starts at offset 8388607, past the end of the " +
           std::to_string(Example().size()) + "-byte file"},
      {"an erased siren", [] { return Bytes(256 << 10, 0xFF); },
       "its message table is erased, as on a siren never programmed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write("case.hmg", c.bytes());
    const auto shown = RunTool({"inspect", path});
    EXPECT_EQ(shown.status, 3);
    EXPECT_EQ(shown.out, "");
    const std::string prefix = "halvon-siren: " + path + " is not a siren image: ";
    EXPECT_EQ(shown.err.substr(0, prefix.size()), prefix) << shown.err;
    EXPECT_EQ(std::count(shown.err.begin(), shown.err.end(), '\n'), 1) << shown.err;
    EXPECT_EQ(shown.err.substr(std::min(prefix.size(), shown.err.size())), c.why + "\n");
  }
}

// The JSON report holds what the decoder reads from the same file, and the example's own
// choices (examples/README.md): scripts can rely on each field.
TEST_F(Inspect, JsonReportsTheDecodedHeader) {
  const std::string path = Write("json.hmg", Example());
  const auto run = RunTool({"inspect", path, "--json", "--extract", *s_dir / "voices"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Only the document on standard output, though the messages were extracted.
  EXPECT_TRUE(std::filesystem::exists(*s_dir / "voices/message1.wav"));
  const auto json = nlohmann::json::parse(run.out, nullptr, /*allow_exceptions=*/false);
  ASSERT_FALSE(json.is_discarded()) << run.out;
  const auto decoded = image::DecodeSirenImage(Example());
  ASSERT_TRUE(decoded);

  // A member's number or text; -1 or "(none)" when it is missing or of another kind.
  const auto number = [](const nlohmann::json& object, const char* name) {
    const auto member = object.find(name);
    return member != object.end() && member->is_number() ? member->get<double>() : -1.0;
  };
  const auto text = [](const nlohmann::json& object, const char* name) {
    const auto member = object.find(name);
    return member != object.end() && member->is_string() ? member->get<std::string>()
                                                         : std::string("(none)");
  };
  EXPECT_EQ(number(json, "image_bytes"), double(Example().size()));
  EXPECT_EQ(text(json, "image_sha256"), base::Sha256Hex(Example()));
  EXPECT_EQ(number(json, "dip_byte"), decoded->dipSwitch);
  EXPECT_EQ(number(json, "firmware_byte"), 0);            // firmware mode is off
  EXPECT_EQ(json.value("firmware_window", false), true);  // the demonstration file holds data

  ASSERT_TRUE(json.contains("messages") && json.at("messages").is_array()) << run.out;
  const nlohmann::json& messages = json.at("messages");
  ASSERT_EQ(messages.size(), 7u);
  for (int shown = 1; shown <= 7; ++shown) {
    SCOPED_TRACE(shown);
    const nlohmann::json& m = messages[size_t(shown - 1)];
    const auto& expected = decoded->messages[image::SlotOfDisplayNumber(shown)];
    EXPECT_EQ(number(m, "screen_number"), shown);
    EXPECT_EQ(number(m, "slot"), expected.slot);
    EXPECT_EQ(number(m, "start_offset"), expected.startOffset);
    EXPECT_EQ(number(m, "last_sample_index"), expected.lastSampleIndex);
    // 0 marks a slot with nothing to play.
    const double samples = expected.lastSampleIndex == 0 ? 0 : expected.lastSampleIndex + 1.0;
    EXPECT_EQ(number(m, "samples"), samples);
    EXPECT_NEAR(number(m, "seconds"), samples / 22010, 1e-6);
    EXPECT_EQ(number(m, "tone"), expected.tone);
    EXPECT_EQ(number(m, "beacon"), expected.beacon);
    EXPECT_EQ(number(m, "repeat_word"), expected.repeatWord);
    EXPECT_EQ(number(m, "volume_code"), expected.volume);
    EXPECT_EQ(text(m, "beacon_text"), image::DescribeBeacon(expected.beacon));
    EXPECT_EQ(text(m, "repeat_word_text"), image::DescribeRepeatWord(expected.repeatWord));
    EXPECT_EQ(text(m, "volume"), image::DescribeVolume(expected.volume));
  }
  // Message 3: tone 50, Double beacon, Siren Vol 9; Message 7: tone 5, Siren Vol 7.
  const nlohmann::json& third = messages[2];
  EXPECT_EQ(number(third, "tone"), 50);
  EXPECT_EQ(text(third, "beacon_text"), "0x10 (Double)");
  EXPECT_EQ(text(third, "volume"), "9");
  EXPECT_EQ(number(third, "volume_code"), 1);
  EXPECT_EQ(number(messages[6], "tone"), 5);
  EXPECT_EQ(text(messages[6], "volume"), "7");
  EXPECT_GT(number(messages[0], "seconds"), 1.0);
}

}  // namespace
