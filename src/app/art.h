#pragma once

#include <QIcon>
#include <QPixmap>

// The program's pictures, compiled in: "logo", "firmware-banner", "dip-badge", "icon".
QPixmap ArtImage(const char* name);
QIcon ApplicationIcon();
