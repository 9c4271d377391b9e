/*
 * Checks that control bytes become visible escapes, newline and tab by letter and the others as
 * two hex digits, while UTF-8 text and backslashes pass unchanged.
 */
#include "ui/printable_text.h"

#include <gtest/gtest.h>

namespace {

TEST(PrintableText, ControlCharactersAreWrittenOut) {
  struct Case {
    std::string text;
    std::string shown;
  } cases[] = {
      {"/home/user/.config/Halvon/Halvon Siren Programmer.conf",
       "/home/user/.config/Halvon/Halvon Siren Programmer.conf"},
      {"a\nb\tc", "a\\nb\\tc"},
      {std::string("\r\x1b[31m\x7f\0z", 9), "\\x0d\\x1b[31m\\x7f\\x00z"},
      {"K\xc3\xb6ln\\", "K\xc3\xb6ln\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::PrintableText(c.text), c.shown) << c.text;
}

}  // namespace
