/*
 * Checks the JSON text that base::JsonString and base::JsonWriter produce, both against exact
 * expected text and by reading it back with the tests' own ParseJson. The exact text fixes the
 * spelling of escapes, numbers and commas; the reading back shows that the result is JSON and that
 * valid text survives.
 */
#include "base/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/json_reader.h"

namespace {

using testing_support::ParseJson;

TEST(JsonWriter, EscapesWhatAStringMustNotHoldAsItIs) {
  // Each byte that is no part of valid UTF-8 becomes its own U+FFFD (EF BF BD): the cut E2 82
  // gives two, the surrogate ED A0 80 three. The NUL case passes its length, since a plain literal
  // would end there.
  struct Case {
    std::string name, text, json;
  } cases[] = {
      {"plain", "Message 1", "\"Message 1\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"short escapes", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {"other control characters", std::string("\0\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
      {"delete and slash stay", "\x7f/", "\"\x7f/\""},
      {"UTF-8 stays", "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x94\x8a",
       "\"Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x94\x8a\""},
      {"a stray byte",
       "a\xff"
       "b",
       "\"a\xef\xbf\xbd"
       "b\""},
      {"a cut sequence", "\xe2\x82", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
      {"an overlong form", "\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
      {"a surrogate", "\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string json = base::JsonString(c.text);
    EXPECT_EQ(json, c.json);
    const auto read = ParseJson(json);
    ASSERT_TRUE(read);
    // A replaced byte cannot be read back, so only texts without U+FFFD are compared with the
    // original.
    if (c.json.find("\xef\xbf\xbd") == std::string::npos) {
      EXPECT_EQ(read->text, c.text);
    }
  }
}

TEST(JsonWriter, EveryByteValueReadsBackAsWritten) {
  std::string all;
  // Stops at 0x7F, because a lone byte from 0x80 up is not UTF-8 and would be replaced.
  for (int c = 1; c < 0x80; ++c) all += char(c);
  const auto read = ParseJson(base::JsonString(all));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->text, all);
}

TEST(JsonWriter, PlacesCommasAndNestsValues) {
  // NAN has no JSON number and comes out as null.
  base::JsonWriter json;
  json.BeginObject()
      .Key("n")
      .Number(-3)
      .Key("big")
      .Number(uint64_t(1) << 40)
      .Key("list")
      .BeginArray()
      .BeginObject()
      .Key("a")
      .Bool(true)
      .EndObject()
      .BeginObject()
      .EndObject()
      .String("x")
      .Fixed(0.5, 3)
      .Fixed(NAN, 3)
      .EndArray()
      .Key("empty")
      .BeginArray()
      .EndArray()
      .Key("no")
      .Bool(false)
      .EndObject();
  EXPECT_EQ(json.text(),
            "{\"n\":-3,\"big\":1099511627776,\"list\":[{\"a\":true},{},\"x\",0.500,null],"
            "\"empty\":[],\"no\":false}");
  EXPECT_TRUE(ParseJson(json.text()));
}

}  // namespace
