/*
 * Builds compact JSON by appending to one string. Keys and values first pass through BeforeValue,
 * which places commas from two pieces of state: a stack with one flag for each open object or
 * array, and a mark that a key was just written. Each End call pops that stack, so it must match
 * an open Begin. JsonString does the quoting, one UTF-8 sequence at a time.
 */
#include "base/json_writer.h"

#include <cmath>
#include <cstdio>

namespace base {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// The length of the well-formed UTF-8 sequence at the start of text (RFC 3629: no overlong
// forms, no surrogates, nothing past U+10FFFF), or 0 when there is none.
size_t Utf8SequenceLength(std::string_view text) {
  const auto byte = [&](size_t i) { return uint8_t(text[i]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length = 0;
  // ED A0 80 would encode the surrogate U+D800; with high lowered to 9F, its A0 is refused.
  uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The size is tested first, so a sequence cut off at the end of text gives 0 before byte(1) is
  // read.
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string json = "\"";
  while (!text.empty()) {
    const char c = text[0];
    const size_t length = Utf8SequenceLength(text);
    if (length == 0) {
      json += kReplacement;
      // Only one byte goes, so reading resumes at the next: E2 82 41 gives two U+FFFD, then "A".
      text.remove_prefix(1);
      continue;
    }
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (c == '\n') {
      json += "\\n";
    } else if (c == '\r') {
      json += "\\r";
    } else if (c == '\t') {
      json += "\\t";
    } else if (c == '\b') {
      json += "\\b";
    } else if (c == '\f') {
      json += "\\f";
    } else if (uint8_t(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
      json += escaped;
    } else {
      json.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return json + "\"";
}

void JsonWriter::BeforeValue() {
  // Key has already placed the comma before the pair, so its value takes none.
  if (m_afterKey) {
    m_afterKey = false;
    return;
  }
  if (!m_firstInLevel.empty()) {
    if (!m_firstInLevel.back()) m_text += ',';
    m_firstInLevel.back() = false;
  }
}

JsonWriter& JsonWriter::BeginObject() {
  BeforeValue();
  m_text += '{';
  // Pushed after BeforeValue, which has to update the enclosing level's flag, not this new one.
  m_firstInLevel.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::EndObject() {
  m_text += '}';
  m_firstInLevel.pop_back();
  return *this;
}

JsonWriter& JsonWriter::BeginArray() {
  BeforeValue();
  m_text += '[';
  m_firstInLevel.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::EndArray() {
  m_text += ']';
  m_firstInLevel.pop_back();
  return *this;
}

JsonWriter& JsonWriter::Key(std::string_view name) {
  BeforeValue();
  m_text += JsonString(name);
  m_text += ':';
  // Set last, since BeforeValue would clear the mark.
  m_afterKey = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view text) {
  BeforeValue();
  m_text += JsonString(text);
  return *this;
}

JsonWriter& JsonWriter::Number(int64_t value) {
  BeforeValue();
  m_text += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::Number(uint64_t value) {
  BeforeValue();
  m_text += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::Fixed(double value, int decimals) {
  BeforeValue();
  // The comma is settled by now, so null fills the value's place as a number would.
  if (!std::isfinite(value)) {
    m_text += "null";
    return *this;
  }
  char number[64];
  std::snprintf(number, sizeof number, "%.*f", decimals, value);
  m_text += number;
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  BeforeValue();
  m_text += value ? "true" : "false";
  return *this;
}

}  // namespace base
