#include "ui/qt/art.h"

#include <QString>

namespace ui {

QPixmap ArtImage(const char* name, qreal devicePixelRatio) {
  const QString base = QString::fromLatin1(name);
  if (base == QLatin1String("icon")) {
    return ApplicationIcon().pixmap(QSize(32, 32), devicePixelRatio);
  }
  if (devicePixelRatio > 1) {
    // Drawn at twice the size; a ratio of 2 keeps the picture's room in the dialog unchanged. At
    // 1.5 the painter scales it down to the screen's pixels, which loses less than scaling up.
    QPixmap large(QStringLiteral(":/images/%1@2x.png").arg(base));
    if (!large.isNull()) {
      large.setDevicePixelRatio(2);
      return large;
    }
  }
  return QPixmap(QStringLiteral(":/images/%1.png").arg(base));
}

QIcon ApplicationIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/images/icon-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

}  // namespace ui
