#include "base/json.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

namespace base {
namespace {

std::string Dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void Append(const Json& value, int decimals, std::string& out) {
  if (value.is_object()) {
    out += '{';
    const char* separator = "";
    for (const auto& [key, member] : value.items()) {
      out += std::exchange(separator, ",");
      out += Dump(key);
      out += ':';
      Append(member, decimals, out);
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    const char* separator = "";
    for (const Json& item : value) {
      out += std::exchange(separator, ",");
      Append(item, decimals, out);
    }
    out += ']';
  } else if (value.is_number_float() && std::isfinite(value.get<double>())) {
    // std::to_chars writes what printf writes in the C locale, whatever the program's locale.
    // Room for a sign, the 309 digits of the largest double, the point and the decimals.
    std::string text(std::numeric_limits<double>::max_exponent10 + 3 + size_t(decimals), '\0');
    const auto written = std::to_chars(text.data(), text.data() + text.size(), value.get<double>(),
                                       std::chars_format::fixed, decimals);
    out.append(text.data(), written.ptr);
  } else {
    out += Dump(value);  // a float that is not finite, too: null
  }
}

}  // namespace

std::string DumpJson(const Json& document, int decimals) {
  std::string text;
  Append(document, decimals, text);
  return text;
}

}  // namespace base
