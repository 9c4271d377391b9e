#pragma once

#include <QIcon>
#include <QPixmap>

namespace ui {

// The suite's pictures, compiled into each program from res/images: "logo",
// "firmware-banner", "dip-badge", and "icon" (the application icon at its dialog size), for a
// screen of the given device pixel ratio. Above 1 the picture comes from the one drawn at twice
// the size where there is one, with a device pixel ratio that keeps its logical size. A picture a
// program does not carry is empty.
QPixmap ArtImage(const char* name, qreal devicePixelRatio);
QIcon ApplicationIcon();

}  // namespace ui
