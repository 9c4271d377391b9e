#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// Text as a JSON string (RFC 8259), quotes included: '"', '\\' and every control character
// escaped, other UTF-8 kept as it is. Bytes that are no valid UTF-8 (a file name from a
// foreign file system) become U+FFFD, so the document stays valid UTF-8 whatever it holds.
std::string JsonString(std::string_view text);

// Builds one compact JSON document for scripts to read. Commas are placed by the writer; the
// caller opens and closes objects and arrays in order and names every member of an object.
class JsonWriter {
 public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  // The name of the next member of the open object.
  JsonWriter& Key(std::string_view name);

  JsonWriter& String(std::string_view text);
  JsonWriter& Number(int64_t value);
  JsonWriter& Number(uint64_t value);
  JsonWriter& Number(uint32_t value) { return Number(uint64_t(value)); }
  JsonWriter& Number(int value) { return Number(int64_t(value)); }
  // A fraction with a fixed number of decimals; null when it is not finite, as JSON has no
  // infinity or NaN.
  JsonWriter& Fixed(double value, int decimals);
  JsonWriter& Bool(bool value);

  const std::string& text() const { return m_text; }

 private:
  // A comma before every value of an array and every member of an object but the first.
  void BeforeValue();

  std::string m_text;
  std::vector<bool> m_firstInLevel;
  bool m_afterKey = false;
};

}  // namespace base
