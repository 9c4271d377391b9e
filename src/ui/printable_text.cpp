/*
 * Escapes control bytes one at a time; a backslash already in the text is not doubled.
 */
#include "ui/printable_text.h"

#include "ui/text_format.h"

namespace ui {

std::string PrintableText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, UTF-8 bytes would be negative and pass for control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      shown += Format("\\x%02x", unsigned(byte));
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace ui
