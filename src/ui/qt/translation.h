#pragma once

#include <QCoreApplication>
#include <QString>
#include <string>

namespace ui {

// The one context of the texts that reach the windows from the templates and from the core. Qt
// code marks the texts it hands to the core's boxes with QT_TRANSLATE_NOOP in this context, so
// that they are translated once, where they are shown.
inline constexpr char kTranslationContext[] = "Halvon";

// A text of the templates or of the core in the user's language; itself while no translator
// knows it.
inline QString Translated(const char* text) {
  return QCoreApplication::translate(kTranslationContext, text);
}
inline QString Translated(const std::string& text) { return Translated(text.c_str()); }

}  // namespace ui
