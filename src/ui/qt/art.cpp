#include "ui/qt/art.h"

#include <QString>

namespace ui {

QPixmap ArtImage(const char* name) {
  if (QString::fromLatin1(name) == QLatin1String("icon")) return ApplicationIcon().pixmap(32, 32);
  return QPixmap(QStringLiteral(":/images/%1.png").arg(QString::fromLatin1(name)));
}

QIcon ApplicationIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/images/icon-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

}  // namespace ui
