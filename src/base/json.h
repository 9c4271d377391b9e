#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace base {

// A JSON document for scripts to read (nlohmann::json); its object members keep the order they
// were added in.
using Json = nlohmann::ordered_json;

// The document on one line. Strings, integers and booleans are written by nlohmann::json:
// '"', '\\' and control characters escaped, other UTF-8 kept as it is, and bytes that are no
// UTF-8 (a file name from a foreign file system) replaced by U+FFFD, once for each stretch that
// cannot be read, instead of an exception; the document stays valid UTF-8 whatever it holds.
// Every floating-point number gets exactly `decimals` (0 or more) decimals, as printf's "%.*f"
// writes them, or null when it is not finite: nlohmann::json writes the shortest text that
// reads back (4.5e-05 and 1.5 for 0.000045 and 1.500000) and has no fixed-decimals setting.
std::string DumpJson(const Json& document, int decimals);

}  // namespace base
