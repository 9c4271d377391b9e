#pragma once

#include <QIcon>
#include <QPixmap>

namespace ui {

// The suite's pictures, compiled into each program from res/images: "logo",
// "firmware-banner", "dip-badge", and "icon" (the application icon at its dialog size).
// A picture a program does not carry is empty.
QPixmap ArtImage(const char* name);
QIcon ApplicationIcon();

}  // namespace ui
