#include "ui/qt/art.h"

#include <gtest/gtest.h>

#include <QPixmap>
#include <utility>

namespace {

std::pair<qreal, qreal> Pixels(const QPixmap& pixmap) { return {pixmap.width(), pixmap.height()}; }
std::pair<qreal, qreal> Logical(const QPixmap& pixmap) {
  return {pixmap.deviceIndependentSize().width(), pixmap.deviceIndependentSize().height()};
}

// Above a device pixel ratio of 1 the pictures come with twice the pixels and keep their logical
// size, so the dialog's layout is the same on every screen and only the sharpness changes. The
// icon has a drawing for each of those ratios.
TEST(ArtImage, HasMorePixelsAboveRatioOneAndKeepsItsSize) {
  const struct {
    const char* name;
    qreal width;
    qreal height;
  } pictures[] = {{"logo", 57, 205}, {"firmware-banner", 204, 21}, {"dip-badge", 76, 45}};
  for (const qreal ratio : {1.0, 1.5, 2.0}) {
    const qreal scale = ratio > 1 ? 2 : 1;
    for (const auto& picture : pictures) {
      const QPixmap pixmap = ui::ArtImage(picture.name, ratio);
      EXPECT_EQ(Logical(pixmap), std::pair(picture.width, picture.height)) << picture.name << ratio;
      EXPECT_EQ(Pixels(pixmap), std::pair(picture.width * scale, picture.height * scale))
          << picture.name << ratio;
    }
    const QPixmap icon = ui::ArtImage("icon", ratio);
    EXPECT_EQ(Logical(icon), std::pair(32.0, 32.0)) << ratio;
    EXPECT_EQ(Pixels(icon), std::pair(32 * ratio, 32 * ratio)) << ratio;
  }
}

}  // namespace
