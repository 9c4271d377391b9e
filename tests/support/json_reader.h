#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

// A JSON value as a test reads it back (RFC 8259): numbers keep their text as written.
struct JsonValue {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::string text;  // a string's decoded UTF-8, or a number as written
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;

  // The member of an object with that name; nullptr when there is none.
  const JsonValue* Find(std::string_view name) const;
  double number() const;
};

// Exactly one JSON document, white space around it allowed; nothing when the text is not one.
std::optional<JsonValue> ParseJson(std::string_view text);

}  // namespace testing_support
