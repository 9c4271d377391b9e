#pragma once

#include <string>
#include <string_view>

namespace ui {

// text with its control characters written out, for a name shown inside a message: a newline as
// \n, a tab as \t, every other one (DEL included) as \xNN. Everything else, UTF-8 included, is
// kept as it is.
std::string PrintableText(std::string_view text);

}  // namespace ui
