// Draws the pictures of Halvon Siren Programmer: the vertical brand mark beside the Siren Usage
// choice, the firmware banner, the DIP badge (each once at its own size and once at twice that
// size for screens with more than one device pixel per pixel) and the application icon at every
// size a desktop asks for. Usage: halvon-draw-art OUTPUT_FOLDER
//
// Every text is drawn once into a scratch image, measured by its real ink and then copied onto
// whole pixels of its field, so it stays crisp and centred; text that would leave its field
// stops the program instead of being clipped.

#include <QColor>
#include <QDir>
#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRect>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

namespace art {
namespace {

// The house colours: signal red and warning yellow for everything that warns, a deep navy for
// the brand mark, so that the mark does not compete with the warnings.
const QColor kSignalRed(0xC8, 0x10, 0x1E);
const QColor kDeepRed(0x96, 0x0A, 0x14);
const QColor kWarningYellow(0xFF, 0xDC, 0x00);
const QColor kNavyTop(0x1C, 0x3A, 0x5C);
const QColor kNavyBottom(0x0B, 0x1A, 0x2C);
const QColor kWhite(0xFF, 0xFF, 0xFF);

constexpr const char* kFontFamily = "DejaVu Sans";

QFont BrandFont(int pixelSize) {
  QFont font(kFontFamily);
  font.setPixelSize(pixelSize);
  font.setWeight(QFont::Bold);
  font.setHintingPreference(QFont::PreferFullHinting);
  font.setStyleStrategy(QFont::PreferAntialias);
  return font;
}

// A text's ink, cut to the pixels that the glyphs really touch.
QImage RenderInk(const QString& text, const QFont& font, const QColor& colour) {
  const int pad = font.pixelSize();
  QImage scratch(pad * (text.size() + 4), pad * 4, QImage::Format_ARGB32_Premultiplied);
  scratch.fill(Qt::transparent);
  {
    QPainter painter(&scratch);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(pad, pad * 2, text);
  }
  int left = scratch.width(), top = scratch.height(), right = -1, bottom = -1;
  for (int y = 0; y < scratch.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(scratch.constScanLine(y));
    for (int x = 0; x < scratch.width(); ++x) {
      if (qAlpha(line[x]) == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return {};
  return scratch.copy(left, top, right - left + 1, bottom - top + 1);
}

// Copies ink onto whole pixels with its top-left corner at the given point, refusing to let it
// leave the field.
bool PlaceInk(QPainter& painter, const QImage& ink, QPoint topLeft, const QRect& field,
              const QString& what) {
  const QRect box(topLeft, ink.size());
  if (ink.isNull() || !field.contains(box)) {
    std::fprintf(stderr, "halvon-draw-art: \"%s\" (%dx%d) does not fit its field (%dx%d)\n",
                 qPrintable(what), ink.width(), ink.height(), field.width(), field.height());
    return false;
  }
  painter.drawImage(topLeft, ink);
  return true;
}

// Centres lines of ink in a field, one above the other with the given gap between them.
bool PlaceCentredLines(QPainter& painter, const std::vector<QImage>& lines, int gap,
                       const QRect& field, const QString& what) {
  int height = gap * (int(lines.size()) - 1);
  for (const QImage& line : lines) height += line.height();
  int y = field.top() + (field.height() - height) / 2;
  for (const QImage& line : lines) {
    const int x = field.left() + (field.width() - line.width()) / 2;
    if (!PlaceInk(painter, line, QPoint(x, y), field, what)) return false;
    y += line.height() + gap;
  }
  return true;
}

// A warning plate: yellow field, red border of the given width, red bold lines of text. Every
// length is in pixels of the plain picture and multiplied by `scale`, so that the larger picture
// is drawn at its own size, with a font of that size, rather than enlarged.
std::optional<QImage> DrawWarningPlate(QSize size, int border, const QStringList& lines,
                                       int pixelSize, int gap, int scale) {
  QImage image(size * scale, QImage::Format_RGB888);
  image.fill(kSignalRed);
  QPainter painter(&image);
  const int edge = border * scale;
  const QRect field = image.rect().adjusted(edge, edge, -edge, -edge);
  painter.fillRect(field, kWarningYellow);

  // The text keeps one pixel of yellow (of the plain picture) between its ink and the border.
  std::vector<QImage> ink;
  for (const QString& line : lines)
    ink.push_back(RenderInk(line, BrandFont(pixelSize * scale), kSignalRed));
  if (!PlaceCentredLines(painter, ink, gap * scale, field.adjusted(scale, scale, -scale, -scale),
                         lines.join(' '))) {
    return std::nullopt;
  }
  return image;
}

// The brand's horn and its sound waves, drawn in a square grid of `grid` units.
struct HornDesign {
  qreal grid;
  QPainterPath horn;
  QPointF waveCentre;
  std::vector<qreal> waveRadii;
  qreal waveStroke;
};

// The full horn, in 256 units: a round-backed compression driver, a short neck, a flare that
// opens in a curve to its rim, and the bracket that mounts it on a pole.
HornDesign FineHorn() {
  QPainterPath driver;
  driver.addRoundedRect(QRectF(28, 100, 50, 56), 16, 16);
  QPainterPath neck;
  neck.addRect(QRectF(74, 114, 16, 28));
  QPainterPath flare;
  flare.moveTo(88, 114);
  flare.quadTo(120, 108, 140, 62);
  flare.lineTo(140, 194);
  flare.quadTo(120, 148, 88, 142);
  flare.closeSubpath();
  QPainterPath rim;
  rim.addRoundedRect(QRectF(134, 54, 16, 148), 6, 6);
  QPainterPath bracket;
  bracket.addRect(QRectF(46, 150, 14, 40));
  bracket.addRoundedRect(QRectF(26, 186, 54, 14), 5, 5);
  return {256,
          driver.united(neck).united(flare).united(rim).united(bracket),
          QPointF(148, 128),
          {32, 56, 80},
          15};
}

// The horn for 16 and 32 pixels, in a 16-unit grid whose straight edges fall on whole pixels:
// no bracket, a straight flare, two waves. At 16 pixels the waves are two pixels thick and their
// middles fill whole pixel columns.
HornDesign CoarseHorn(int size) {
  QPainterPath horn;
  horn.addRect(QRectF(1, 6, 3, 4));
  QPainterPath flare;
  flare.moveTo(4, 6);
  flare.lineTo(7, 3);
  flare.lineTo(8, 3);
  flare.lineTo(8, 13);
  flare.lineTo(7, 13);
  flare.lineTo(4, 10);
  flare.closeSubpath();
  if (size <= 16) return {16, horn.united(flare), QPointF(8, 8), {3, 6}, 2};
  return {16, horn.united(flare), QPointF(8, 8), {3.25, 6.25}, 1.5};
}

// The box that the horn and its waves cover, in the design's units.
QRectF DesignBounds(const HornDesign& design) {
  const qreal outer = design.waveRadii.back() + design.waveStroke / 2;
  const qreal reach = design.waveRadii.back() * 0.7071 + design.waveStroke / 2;
  const QRectF waves(design.waveCentre.x(), design.waveCentre.y() - reach, outer, 2 * reach);
  return design.horn.boundingRect().united(waves);
}

void DrawHorn(QPainter& painter, const HornDesign& design) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(kWhite);
  painter.drawPath(design.horn);
  painter.setPen(QPen(kWarningYellow, design.waveStroke, Qt::SolidLine, Qt::RoundCap));
  painter.setBrush(Qt::NoBrush);
  const QPointF centre = design.waveCentre;
  for (qreal radius : design.waveRadii) {
    const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    painter.drawArc(circle, -45 * 16, 90 * 16);
  }
}

// The application icon: a white horn sending yellow sound waves, on a red tile. 16 and 32
// pixels get the coarse horn on a tile that fills the square.
QImage DrawIcon(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);

  const bool small = size <= 32;
  const qreal inset = small ? 0 : size / 25.6;
  const QRectF tile(inset, inset, size - 2 * inset, size - 2 * inset);
  const qreal radius = size * (small ? 0.16 : 0.18);
  QLinearGradient fill(0, tile.top(), 0, tile.bottom());
  fill.setColorAt(0, kSignalRed.lighter(118));
  fill.setColorAt(1, kDeepRed);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(tile, radius, radius);
  if (!small) {
    // A soft highlight on the upper half gives the larger tiles some depth.
    QLinearGradient shine(0, tile.top(), 0, tile.center().y());
    shine.setColorAt(0, QColor(255, 255, 255, 70));
    shine.setColorAt(1, QColor(255, 255, 255, 0));
    painter.setBrush(shine);
    const qreal edge = size / 40.0;
    painter.drawRoundedRect(tile.adjusted(edge, edge, -edge, -tile.height() / 2), radius - edge,
                            radius - edge);
  }

  const HornDesign design = small ? CoarseHorn(size) : FineHorn();
  painter.scale(size / design.grid, size / design.grid);
  if (!small) {
    // The fine horn is centred on the tile; the coarse one stays on its pixel grid.
    const QPointF offset =
        QPointF(design.grid / 2, design.grid / 2) - DesignBounds(design).center();
    painter.translate(offset);
  }
  DrawHorn(painter, design);
  return image;
}

// The vertical brand mark: the horn and its waves above the word HALVON, one letter under the
// other, white on navy with a red foot. Lengths are in pixels of the plain mark, multiplied by
// `scale` for the larger one, which is drawn at its size, not enlarged.
std::optional<QImage> DrawLogo(int scale) {
  const QSize size = QSize(57, 205) * scale;
  QImage image(size, QImage::Format_RGB888);
  QPainter painter(&image);
  QLinearGradient field(0, 0, 0, size.height());
  field.setColorAt(0, kNavyTop);
  field.setColorAt(1, kNavyBottom);
  painter.fillRect(image.rect(), field);
  painter.fillRect(QRect(0, size.height() - 6 * scale, size.width(), 6 * scale), kSignalRed);

  // Emblem: the icon's horn and its waves, as wide as the column allows, then a short red rule.
  const HornDesign horn = FineHorn();
  const QRectF bounds = DesignBounds(horn);
  const qreal plainScale = 44.0 / bounds.width();
  const qreal hornScale = plainScale * scale;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate((size.width() - bounds.width() * hornScale) / 2, 8 * scale);
  painter.scale(hornScale, hornScale);
  painter.translate(-bounds.topLeft());
  DrawHorn(painter, horn);
  painter.restore();
  // The emblem's foot is rounded up on the plain mark's pixels, so both marks keep one layout.
  const int emblemBottom = (8 + int(bounds.height() * plainScale + 0.999)) * scale;
  painter.fillRect(
      QRect(17 * scale, emblemBottom + 6 * scale, size.width() - 34 * scale, 2 * scale),
      kSignalRed);

  const int lettersTop = emblemBottom + 14 * scale;
  const QRect letters(0, lettersTop, size.width(), size.height() - lettersTop - 10 * scale);
  const QString word = QStringLiteral("HALVON");
  const int pitch = letters.height() / int(word.size());
  for (int i = 0; i < word.size(); ++i) {
    const QRect cell(letters.left(), letters.top() + pitch * i, letters.width(), pitch);
    const QImage ink = RenderInk(word.mid(i, 1), BrandFont(22 * scale), kWhite);
    if (!PlaceCentredLines(painter, {ink}, 0, cell, word.mid(i, 1))) return std::nullopt;
  }
  return image;
}

bool Save(const QImage& image, const QDir& folder, const QString& name) {
  const QString path = folder.filePath(name);
  if (!image.save(path, "PNG")) {
    std::fprintf(stderr, "halvon-draw-art: cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s %dx%d\n", qPrintable(name), image.width(), image.height());
  return true;
}

bool FontIsAvailable() {
  const QFontInfo info(BrandFont(12));
  if (info.family() == QLatin1String(kFontFamily)) return true;
  std::fprintf(stderr, "halvon-draw-art: the font %s is not installed (got %s)\n", kFontFamily,
               qPrintable(info.family()));
  return false;
}

}  // namespace
}  // namespace art

int main(int argc, char** argv) {
  // The pictures are drawn off screen; no display is needed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "Usage: halvon-draw-art OUTPUT_FOLDER\n");
    return 2;
  }
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  if (!folder.exists()) {
    std::fprintf(stderr, "halvon-draw-art: no folder %s\n", argv[1]);
    return 1;
  }
  if (!art::FontIsAvailable()) return 1;

  // Every picture is drawn whole before any is written, so a failure leaves the folder as it was.
  // "@2x" is the suffix under which the programs look for the twice-as-large picture.
  std::vector<std::pair<QString, QImage>> pictures;
  for (int scale : {1, 2}) {
    const QString suffix = scale == 1 ? QString() : QStringLiteral("@%1x").arg(scale);
    const auto logo = art::DrawLogo(scale);
    const auto banner = art::DrawWarningPlate(
        QSize(204, 21), 2, {QStringLiteral("FIRMWARE UPDATE ON!")}, 14, 0, scale);
    const auto badge = art::DrawWarningPlate(
        QSize(76, 45), 2, {QStringLiteral("32 Tone"), QStringLiteral("DIP!")}, 15, 4, scale);
    if (!logo || !banner || !badge) return 1;
    pictures.emplace_back(QStringLiteral("logo%1.png").arg(suffix), *logo);
    pictures.emplace_back(QStringLiteral("firmware-banner%1.png").arg(suffix), *banner);
    pictures.emplace_back(QStringLiteral("dip-badge%1.png").arg(suffix), *badge);
  }

  bool ok = true;
  for (const auto& [name, image] : pictures) ok = ok && art::Save(image, folder, name);
  for (int size : {16, 32, 48, 64, 128, 256}) {
    ok = ok && art::Save(art::DrawIcon(size), folder, QStringLiteral("icon-%1.png").arg(size));
  }
  return ok ? 0 : 1;
}
