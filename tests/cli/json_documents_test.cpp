// The JSON documents scripts read: the --log line of a siren and inspect --json, byte for byte.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/inspect_json.h"
#include "cli/siren_record.h"
#include "image/slot_numbering.h"

namespace {

using namespace std::chrono_literals;

// Builds the baseline siren that the log-line tests copy and then alter in a few fields. It leaves
// `problem` and `changes` at their defaults, which the "done" case sees as `""` and `null`. The
// expected lines below repeat these values as literals, so changing one here means changing them
// there too.
cli::SirenRecord DoneSiren() {
  cli::SirenRecord record;
  // The members are filled by position: version, host, user, command, input, input hash, label.
  // Most are plain strings, so two swapped values would still compile and show up only as a
  // mismatch in the expected line. The label sits in the run, yet the line prints it last, after
  // the siren's own fields.
  record.run = {"1.0.0",    "line-pc",
                "tester",   "write",
                "unit.hmg", "3d70ff4d41112f1a7a3a2ae268ff1a693faeaa37c2a7c031358041ac829005f7",
                "unit 0042"};
  record.cable = "ftdi:location=1-2.1";
  record.cableSerial = "FT4Q1X2B";
  record.verified = true;
  // `sys_days` counts from the epoch in UTC, so this is 09:30:05 UTC whatever the time zone of the
  // machine, and the line must show `2026-12-14T09:30:05Z`.
  record.started = std::chrono::sys_days{std::chrono::year{2026} / 12 / 14} + 9h + 30min + 5s;
  // One number feeds two fields: 0x14 is written as the text `"0x14"` and also gives the chip name
  // `M25P16`.
  record.signature = 0x14;
  record.imageBytes = 709062;
  record.imageSha256 = "3d70ff4d41112f1a7a3a2ae268ff1a693faeaa37c2a7c031358041ac829005f7";
  record.outcome = flows::Ending::Completed;
  record.status = 0;
  record.seconds = 31.93;
  return record;
}

// Compares whole lines, so field order, spacing and the closing line feed are all fixed, not just
// the values. The cases differ in the optional fields and in how outcome and status combine.
TEST(JsonDocuments, LogLineHoldsEveryFieldInItsPlace) {
  // What every siren of the run shares.
  const std::string kRun =
      "{\"time\":\"2026-12-14T09:30:05Z\",\"tool_version\":\"1.0.0\",\"host\":\"line-pc\","
      "\"user\":\"tester\",\"command\":\"write\",\"input\":\"unit.hmg\",\"input_sha256\":"
      "\"3d70ff4d41112f1a7a3a2ae268ff1a693faeaa37c2a7c031358041ac829005f7\",";
  struct Case {
    std::string name;
    cli::SirenRecord record;
    std::string line;
  } cases[] = {
      {"done", DoneSiren(),
       kRun + "\"cable\":\"ftdi:location=1-2.1\",\"cable_serial\":\"FT4Q1X2B\",\"signature\":"
              "\"0x14\",\"chip\":\"M25P16\",\"image_bytes\":709062,\"image_sha256\":"
              "\"3d70ff4d41112f1a7a3a2ae268ff1a693faeaa37c2a7c031358041ac829005f7\",\"verified\":"
              "true,\"changes\":null,\"outcome\":\"done\",\"status\":0,\"seconds\":31.9,"
              "\"problem\":\"\","
              "\"label\":\"unit 0042\"}\n"},
      {"no siren",
       [] {
         cli::SirenRecord r = DoneSiren();
         r.cable = "ftdi:location=1-2.3";
         // An absent optional is written as `null`, while the empty hash below stays an empty
         // string. A script can thus tell a cable without a serial from one whose serial is empty
         // text.
         r.cableSerial.reset();
         r.run.label.reset();
         r.verified = false;
         // Signature 0 stands for no answer from a chip: the line has `"signature":""` rather than
         // `"0x00"`, and `"chip":null`.
         r.signature = 0;
         r.imageBytes = 0;
         r.imageSha256 = "";
         r.outcome = flows::Ending::Unreachable;
         r.status = 1;
         r.seconds = 0.4;
         // The line feed inside the problem becomes a space, giving `Could not open device. Check
         // the cable.` A cable's name is treated differently: there a line feed is kept as the
         // escape `\n`.
         r.problem = "Could not open device.\nCheck the cable.";
         return r;
       }(),
       kRun + "\"cable\":\"ftdi:location=1-2.3\",\"cable_serial\":null,\"signature\":\"\","
              "\"chip\":null,\"image_bytes\":0,\"image_sha256\":\"\",\"verified\":false,"
              "\"changes\":null,\"outcome\":\"no "
              "siren\",\"status\":1,\"seconds\":0.4,\"problem\":\"Could not "
              "open device. Check the cable.\",\"label\":null}\n"},
      {"warnings",
       [] {
         cli::SirenRecord r = DoneSiren();
         // The ending is still `Completed`. Status 5 alone turns the outcome text from `done` into
         // `warnings`, so the text depends on both fields.
         r.status = 5;
         r.problem = "Volume \"10\" is loud";
         return r;
       }(),
       kRun + "\"cable\":\"ftdi:location=1-2.1\",\"cable_serial\":\"FT4Q1X2B\",\"signature\":"
              "\"0x14\",\"chip\":\"M25P16\",\"image_bytes\":709062,\"image_sha256\":"
              "\"3d70ff4d41112f1a7a3a2ae268ff1a693faeaa37c2a7c031358041ac829005f7\",\"verified\":"
              "true,\"changes\":null,\"outcome\":\"warnings\",\"status\":5,\"seconds\":31.9,"
              "\"problem\":"
              "\"Volume \\\"10\\\" is loud\",\"label\":\"unit 0042\"}\n"},
      {"only the changes",
       [] {
         cli::SirenRecord r = DoneSiren();
         // Filled by position as sectors, rewritten, erased, pages and bulk erase. Rewritten and
         // erased are both 12 here, so this case would not notice those two being swapped. With
         // the optional set, `changes` becomes an object instead of `null`.
         r.changes = flows::ChangeSummary{32, 12, 12, 3000, true};
         return r;
       }(),
       kRun + "\"cable\":\"ftdi:location=1-2.1\",\"cable_serial\":\"FT4Q1X2B\",\"signature\":"
              "\"0x14\",\"chip\":\"M25P16\",\"image_bytes\":709062,\"image_sha256\":"
              "\"3d70ff4d41112f1a7a3a2ae268ff1a693faeaa37c2a7c031358041ac829005f7\",\"verified\":"
              "true,\"changes\":{\"sectors\":32,\"rewritten\":12,\"erased\":12,\"pages\":3000,"
              "\"bulk_erase\":true},\"outcome\":\"done\",\"status\":0,\"seconds\":31.9,"
              "\"problem\":\"\",\"label\":\"unit 0042\"}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cli::JsonLine(c.record), c.line);
  }
}

// Seconds have one decimal, rounded as printf rounds the double: 0.25 is exactly a tie and goes
// to the even digit, 0.05 is a little more than its decimal and goes up. JSON has no NaN.
TEST(JsonDocuments, LogLineGivesSecondsWithOneDecimal) {
  // The double nearest 0.35 lies just below it, so it gives 0.3; multiplying by ten first would
  // round to exactly 3.5 and lead to 0.4. 59.96 carries into the whole part as 60.0, and ten
  // million and a bit must appear without an exponent.
  struct Case {
    double seconds;
    std::string text;
  } cases[] = {
      {0, "0.0"},      {3.0, "3.0"},        {0.05, "0.1"},
      {0.25, "0.2"},   {0.35, "0.3"},       {12345.67, "12345.7"},
      {59.96, "60.0"}, {31.949999, "31.9"}, {1e7 + 0.06, "10000000.1"},
      {NAN, "null"},   {INFINITY, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    cli::SirenRecord record = DoneSiren();
    record.seconds = c.seconds;
    const std::string line = cli::JsonLine(record);
    // The search text includes the key before and the key after the number, so extra digits fail:
    // `0.12` would not pass for `0.1`.
    EXPECT_NE(line.find(",\"seconds\":" + c.text + ",\"problem\":"), std::string::npos) << line;
  }
}

// A cable's path and a problem can hold any bytes: quotes, backslashes and control characters
// are escaped, other UTF-8 and DEL stay as they are, and a byte that is no UTF-8 (a Latin-1 file
// name) becomes U+FFFD.
TEST(JsonDocuments, LogLineEscapesWhatTheCableNameHolds) {
  // `json` is the escaped text expected between the quotes. The control-character case passes its
  // length, 7 (four for `sim:` and three more), because a plain literal would end at the NUL. The
  // surrogate gives three U+FFFD and not one, since 0xA0 cannot follow 0xED and each of the three
  // bytes is then replaced by itself.
  struct Case {
    std::string name, cable, json;
  } cases[] = {
      {"quote and backslash", "sim:a\"b\\c.bin", "sim:a\\\"b\\\\c.bin"},
      {"short escapes", "sim:\b\f\n\r\t", "sim:\\b\\f\\n\\r\\t"},
      {"other control characters", std::string("sim:\0\x01\x1f", 7), "sim:\\u0000\\u0001\\u001f"},
      {"delete and slash", "sim:/x\x7f", "sim:/x\x7f"},
      {"UTF-8", "sim:/Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x94\x8a",
       "sim:/Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x94\x8a"},
      {"Latin-1", "sim:/Gr\xfc\xdf/a.bin", "sim:/Gr\xef\xbf\xbd\xef\xbf\xbd/a.bin"},
      {"a stray byte", "sim:\xff", "sim:\xef\xbf\xbd"},
      {"a surrogate", "sim:\xed\xa0\x80", "sim:\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"an overlong form", "sim:\xc0\xaf", "sim:\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli::SirenRecord record = DoneSiren();
    record.cable = c.cable;
    const std::string line = cli::JsonLine(record);
    EXPECT_NE(line.find(",\"cable\":\"" + c.json + "\",\"cable_serial\":"), std::string::npos)
        << line;
  }
}

// Whatever bytes a cable's name holds, the line is one JSON document, valid UTF-8, that reads
// back with the name's UTF-8 as it was and U+FFFD for each stretch of bytes that is no UTF-8:
// once for a sequence cut short, once for each byte that can start none.
TEST(JsonDocuments, LogLineReadsBackWhateverBytesTheCableNameHolds) {
  const std::string fffd = "\xef\xbf\xbd";
  // 0xE2 0x82 is a valid beginning that lacks its third byte, so the pair becomes a single U+FFFD
  // and the `x` after it survives. 0xC0, 0xF5 and 0xFF can begin nothing and are replaced one by
  // one.
  struct Case {
    std::string name, cable, readBack;
  } cases[] = {
      {"UTF-8", "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac", "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac"},
      {"control characters", "a\tb\x01\n", "a\tb\x01\n"},
      {"Latin-1", "Gr\xfc\xdf", "Gr" + fffd + fffd},
      {"a sequence cut short", "\xe2\x82x", fffd + "x"},
      {"a sequence cut by the end", "x\xf0\x9f\x94", "x" + fffd},
      {"a continuation byte alone", "\x80x", fffd + "x"},
      {"bytes no UTF-8 ever holds", "\xc0\xf5\xff", fffd + fffd + fffd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli::SirenRecord record = DoneSiren();
    record.cable = c.cable;
    // With exceptions off, a parse failure returns a discarded value, which the object check below
    // catches. The parser also rejects strings that are not valid UTF-8, so this checks the
    // encoding as well as the syntax.
    const auto line = nlohmann::json::parse(cli::JsonLine(record), nullptr, false);
    ASSERT_TRUE(line.is_object());
    EXPECT_EQ(line.value("cable", "(none)"), c.readBack);
  }
  // Tries each byte value as the whole name. Below 0x80 it must read back unchanged, including
  // NUL, the quote and the backslash. From 0x80 up, a lone byte is either a cut-short start or no
  // start at all, and both give one U+FFFD.
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    cli::SirenRecord record = DoneSiren();
    // The count-and-character constructor keeps byte 0 as a one-character name; building from a C
    // string would make it empty.
    record.cable = std::string(1, char(byte));
    const auto line = nlohmann::json::parse(cli::JsonLine(record), nullptr, false);
    ASSERT_TRUE(line.is_object());
    EXPECT_EQ(line.value("cable", "(none)"), byte < 0x80 ? record.cable : fffd);
  }
}

// Seven messages in screen order. Seconds have six decimals, trailing zeros and all: 11 samples
// are 0.000500 s, not 5e-04. Last sample index 0 is a slot with nothing to play: 0 samples.
// The three bytes hold no samples, so no message has a loudness or a peak: null.
TEST(JsonDocuments, InspectJsonIsTheDocumentScriptsRead) {
  // The decoded header is filled in by hand, not read from `bytes`, so each field can take a
  // chosen value.
  image::DecodedImage decoded;
  // Indexed by slot, whereas the document lists screen numbers: slot 6 is screen 1 and slots 0 to
  // 5 are screens 2 to 7. The last entry, 16777215, therefore comes first in the output, as
  // 16777216 samples, and 16777216 / 22010 gives 762.254248 seconds.
  const uint32_t lastSamples[image::kSlotCount] = {0, 22009, 33014, 94519, 2200, 10, 16777215};
  for (int slot = 0; slot < image::kSlotCount; ++slot) {
    image::DecodedMessage& m = decoded.messages[size_t(slot)];
    m.slot = slot;
    m.lastSampleIndex = lastSamples[slot];
    m.startOffset = 8448 + uint32_t(slot) * 1000;
    m.tone = uint8_t(slot * 9);
    // `%` and `*` group from the left, so this is `(slot % 4) * 0x10`: slots 0 to 3 give 0x00,
    // 0x10, 0x20 and 0x30, which covers the four beacon texts, and slots 4 to 6 start over.
    m.beacon = uint8_t(slot % 4 * 0x10);
    // Slot 2, shown as message 4, has the one repeat word that is not "plays once": 0x800f prints
    // as 32783 and is described as 15 cycles of message and tone.
    m.repeatWord = slot == 2 ? 0x800f : 1;
    // The code runs against the volume shown: codes 0, 1, 2 and 3 print as `"10"`, `"9"`, `"8"`
    // and `"7"`.
    m.volume = uint8_t(slot % 4);
  }
  // Appears twice in the document: as the number 32 in `dip_byte` and as `true` in
  // `dip_switch_32_tone`.
  decoded.dipSwitch = 0x20;
  decoded.firmwareUpdate = 0;
  decoded.firmwareWindowHasData = false;
  // These bytes supply only the size and the hash, 3 and the SHA-256 of `abc`. The start offsets
  // above, from 8448 on, all lie past their end.
  const std::vector<uint8_t> bytes = {'a', 'b', 'c'};
  // Compared as text rather than as parsed JSON, because parsing would hide a change in key order,
  // in the trailing zeros of the seconds or in the final line feed.
  EXPECT_EQ(cli::InspectJson(decoded, bytes),
            "{\"image_bytes\":3,"
            "\"image_sha256\":\"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\","
            "\"sample_rate\":22010,\"messages\":["
            "{\"screen_number\":1,\"slot\":6,\"start_offset\":14448,\"last_sample_index\":16777215,"
            "\"samples\":16777216,\"seconds\":762.254248,\"tone\":54,\"beacon\":32,\"beacon_text\":"
            "\"0x20 (Static)\",\"repeat_word\":1,\"repeat_word_text\":\"0x0001 (plays once)\","
            "\"volume\":\"8\",\"volume_code\":2,\"loudness_lufs\":null,\"peak_dbfs\":null},"
            "{\"screen_number\":2,\"slot\":0,\"start_offset\":8448,\"last_sample_index\":0,"
            "\"samples\":0,\"seconds\":0.000000,\"tone\":0,\"beacon\":0,\"beacon_text\":"
            "\"0x00 (Single)\",\"repeat_word\":1,\"repeat_word_text\":\"0x0001 (plays once)\","
            "\"volume\":\"10\",\"volume_code\":0,\"loudness_lufs\":null,\"peak_dbfs\":null},"
            "{\"screen_number\":3,\"slot\":1,\"start_offset\":9448,\"last_sample_index\":22009,"
            "\"samples\":22010,\"seconds\":1.000000,\"tone\":9,\"beacon\":16,\"beacon_text\":"
            "\"0x10 (Double)\",\"repeat_word\":1,\"repeat_word_text\":\"0x0001 (plays once)\","
            "\"volume\":\"9\",\"volume_code\":1,\"loudness_lufs\":null,\"peak_dbfs\":null},"
            "{\"screen_number\":4,\"slot\":2,\"start_offset\":10448,\"last_sample_index\":33014,"
            "\"samples\":33015,\"seconds\":1.500000,\"tone\":18,\"beacon\":32,\"beacon_text\":"
            "\"0x20 (Static)\",\"repeat_word\":32783,\"repeat_word_text\":"
            "\"0x800f (15 cycles of message and "
            "tone)\",\"volume\":\"8\",\"volume_code\":2,\"loudness_lufs\":null,\"peak_dbfs\":null},"
            "{\"screen_number\":5,\"slot\":3,\"start_offset\":11448,\"last_sample_index\":94519,"
            "\"samples\":94520,\"seconds\":4.294412,\"tone\":27,\"beacon\":48,\"beacon_text\":"
            "\"0x30 (None)\",\"repeat_word\":1,\"repeat_word_text\":\"0x0001 (plays once)\","
            "\"volume\":\"7\",\"volume_code\":3,\"loudness_lufs\":null,\"peak_dbfs\":null},"
            "{\"screen_number\":6,\"slot\":4,\"start_offset\":12448,\"last_sample_index\":2200,"
            "\"samples\":2201,\"seconds\":0.100000,\"tone\":36,\"beacon\":0,\"beacon_text\":"
            "\"0x00 (Single)\",\"repeat_word\":1,\"repeat_word_text\":\"0x0001 (plays once)\","
            "\"volume\":\"10\",\"volume_code\":0,\"loudness_lufs\":null,\"peak_dbfs\":null},"
            "{\"screen_number\":7,\"slot\":5,\"start_offset\":13448,\"last_sample_index\":10,"
            "\"samples\":11,\"seconds\":0.000500,\"tone\":45,\"beacon\":16,\"beacon_text\":"
            "\"0x10 (Double)\",\"repeat_word\":1,\"repeat_word_text\":\"0x0001 (plays once)\","
            "\"volume\":\"9\",\"volume_code\":1,\"loudness_lufs\":null,\"peak_dbfs\":null}],"
            "\"dip_byte\":32,\"dip_switch_32_tone\":true,\"firmware_byte\":0,"
            "\"firmware_window\":false}\n");
}

}  // namespace
