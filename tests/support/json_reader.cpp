/*
 * Reads a JSON text into a tree of JsonValue by recursive descent, strictly enough that a test
 * notices malformed output. Value looks at the next character and hands over to the reader for
 * that kind, and Array and Object call Value again for their contents. All of them share the
 * position m_at, which only moves forward. A failure anywhere returns nullopt up to ParseJson, so
 * no partial tree comes out.
 */
#include "support/json_reader.h"

#include <cstdlib>

namespace testing_support {
namespace {

class Parser {
 public:
  explicit Parser(std::string_view text) : m_text(text) {}

  std::optional<JsonValue> Document() {
    auto value = Value();
    SkipSpace();
    // Anything but white space after the value makes the whole text invalid.
    if (!value || m_at != m_text.size()) return std::nullopt;
    return value;
  }

 private:
  void SkipSpace() {
    while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' ||
                                    m_text[m_at] == '\n' || m_text[m_at] == '\r')) {
      ++m_at;
    }
  }
  // Skips white space even when it then returns false, which does no harm between tokens. Inside a
  // string only the opening quote may be read this way.
  bool Take(char c) {
    SkipSpace();
    if (m_at >= m_text.size() || m_text[m_at] != c) return false;
    ++m_at;
    return true;
  }
  // Does not check where the word ends: "nullx" yields null, and the x left over is refused by
  // whoever reads on.
  bool TakeWord(std::string_view word) {
    if (m_text.substr(m_at, word.size()) != word) return false;
    m_at += word.size();
    return true;
  }

  std::optional<JsonValue> Value() {
    SkipSpace();
    if (m_at >= m_text.size()) return std::nullopt;
    JsonValue value;
    const char c = m_text[m_at];
    if (c == '{') return Object();
    if (c == '[') return Array();
    if (c == '"') {
      value.kind = JsonValue::Kind::String;
      if (!String(value.text)) return std::nullopt;
      return value;
    }
    if (TakeWord("null")) return value;
    if (TakeWord("true") || TakeWord("false")) {
      value.kind = JsonValue::Kind::Bool;
      // Both words end in 'e', so the last four characters decide: they are "true" for one and
      // "alse" for the other. At least four have been taken, so the subtraction cannot go below 0.
      value.boolean = m_text[m_at - 1] == 'e' && m_text.substr(m_at - 4, 4) == "true";
      return value;
    }
    return Number();
  }

  std::optional<JsonValue> Number() {
    const size_t start = m_at;
    const auto digits = [&] {
      const size_t first = m_at;
      while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9') ++m_at;
      return m_at > first;
    };
    if (m_at < m_text.size() && m_text[m_at] == '-') ++m_at;
    // A leading 0 stands alone, as JSON demands: "01" ends after the 0, and the caller then trips
    // over the 1.
    if (m_at < m_text.size() && m_text[m_at] == '0') {
      ++m_at;
    } else if (!digits()) {
      return std::nullopt;
    }
    // The comma operator steps over the point before asking for digits, so "1." is refused.
    if (m_at < m_text.size() && m_text[m_at] == '.' && (++m_at, !digits())) return std::nullopt;
    if (m_at < m_text.size() && (m_text[m_at] == 'e' || m_text[m_at] == 'E')) {
      ++m_at;
      if (m_at < m_text.size() && (m_text[m_at] == '+' || m_text[m_at] == '-')) ++m_at;
      if (!digits()) return std::nullopt;
    }
    JsonValue value;
    value.kind = JsonValue::Kind::Number;
    // Kept as written, so a test can check the exact spelling; number() converts it on demand.
    value.text = std::string(m_text.substr(start, m_at - start));
    return value;
  }

  std::optional<unsigned> Hex4() {
    // Checked once for all four digits, so the loop can read without a bound.
    if (m_at + 4 > m_text.size()) return std::nullopt;
    unsigned code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = m_text[m_at++];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) return std::nullopt;
      code = code * 16 + unsigned(digit);
    }
    return code;
  }

  // Puts the high bits in the lead byte and six in each following one: 0x20AC becomes E2 82 AC.
  static void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += char(code);
    } else if (code < 0x800) {
      out += char(0xC0 | code >> 6);
      out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += char(0xE0 | code >> 12);
      out += char(0x80 | (code >> 6 & 0x3F));
      out += char(0x80 | (code & 0x3F));
    } else {
      out += char(0xF0 | code >> 18);
      out += char(0x80 | (code >> 12 & 0x3F));
      out += char(0x80 | (code >> 6 & 0x3F));
      out += char(0x80 | (code & 0x3F));
    }
  }

  bool String(std::string& out) {
    if (!Take('"')) return false;
    while (m_at < m_text.size()) {
      const char c = m_text[m_at++];
      if (c == '"') return true;
      // The cast matters where char is signed: bytes of UTF-8 text from 0x80 up would be negative
      // and be taken for control characters.
      if (static_cast<unsigned char>(c) < 0x20) return false;  // must be escaped
      if (c != '\\') {
        out += c;
        continue;
      }
      if (m_at >= m_text.size()) return false;
      const char e = m_text[m_at++];
      // The two strings pair up by index: 'n' is at 5 in kFrom, and kTo[5] is the line feed.
      static constexpr std::string_view kFrom = "\"\\/bfnrt", kTo = "\"\\/\b\f\n\r\t";
      if (const size_t i = kFrom.find(e); i != std::string_view::npos) {
        out += kTo[i];
        continue;
      }
      if (e != 'u') return false;
      auto code = Hex4();
      if (!code) return false;
      // A high surrogate must be followed at once by an escaped low one, and the two make one code
      // point: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
      if (*code >= 0xD800 && *code <= 0xDBFF) {
        if (!TakeWord("\\u")) return false;
        const auto low = Hex4();
        if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
        *code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
      } else if (*code >= 0xDC00 && *code <= 0xDFFF) {
        // A low surrogate without a high one before it is no character.
        return false;
      }
      AppendUtf8(out, *code);
    }
    return false;
  }

  std::optional<JsonValue> Array() {
    JsonValue value;
    value.kind = JsonValue::Kind::Array;
    Take('[');
    // The empty array is settled before the loop, because the loop needs a value after the bracket
    // and after each comma; that is what refuses "[1,]".
    if (Take(']')) return value;
    do {
      auto item = Value();
      if (!item) return std::nullopt;
      value.items.push_back(std::move(*item));
    } while (Take(','));
    if (!Take(']')) return std::nullopt;
    return value;
  }

  std::optional<JsonValue> Object() {
    JsonValue value;
    value.kind = JsonValue::Kind::Object;
    Take('{');
    if (Take('}')) return value;
    do {
      std::string name;
      SkipSpace();
      if (!String(name) || !Take(':')) return std::nullopt;
      auto member = Value();
      if (!member) return std::nullopt;
      // Repeated names are all kept, in the order of the text.
      value.members.emplace_back(std::move(name), std::move(*member));
    } while (Take(','));
    if (!Take('}')) return std::nullopt;
    return value;
  }

  std::string_view m_text;
  size_t m_at = 0;
};

}  // namespace

// Returns the first member of that name, or null if there is none, as for a value that is no
// object. The pointer leads into this value and is good only while it lives unchanged.
const JsonValue* JsonValue::Find(std::string_view name) const {
  for (const auto& [key, value] : members) {
    if (key == name) return &value;
  }
  return nullptr;
}

// Meant for numbers, whose text Number has already checked; an empty text gives 0. strtod follows
// the C locale's decimal point, so the locale must use '.' for fractions.
double JsonValue::number() const { return std::strtod(text.c_str(), nullptr); }

// The parser only views the text, but the values own copies of their strings, so the result may
// outlive it.
std::optional<JsonValue> ParseJson(std::string_view text) { return Parser(text).Document(); }

}  // namespace testing_support
