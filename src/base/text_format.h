#pragma once

#include <cstdio>
#include <string>

namespace base {

// printf-style formatting for the program's message texts ("%d samples", "0x%x").
template <typename... Args>
std::string Format(const char* pattern, Args... args) {
  const int length = std::snprintf(nullptr, 0, pattern, args...);
  if (length <= 0) return {};
  std::string text(static_cast<size_t>(length), '\0');
  std::snprintf(text.data(), text.size() + 1, pattern, args...);
  return text;
}

}  // namespace base
