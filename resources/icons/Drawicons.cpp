// Draws the program's two icons and writes them, as PNG bytes, into a header that the program's
// resource unit compiles in. Run by the build: Drawicons <header>.
#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr int Side = 48;

// The chip: a dark body with four legs on each side and a notch, at (x, y) with the given width.
void DrawChip(QPainter& p, qreal x, qreal y, qreal w) {
  const qreal leg = w / 9;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xC8, 0xCC, 0xD0));
  for (int i = 0; i < 4; ++i) {
    const qreal ly = y + w * 0.14 + i * w * 0.21;
    p.drawRect(QRectF(x - leg, ly, leg * 1.2, leg));
    p.drawRect(QRectF(x + w - leg * 0.2, ly, leg * 1.2, leg));
  }
  p.setBrush(QColor(0x26, 0x2B, 0x33));
  p.drawRoundedRect(QRectF(x, y, w, w), w * 0.08, w * 0.08);
  p.setBrush(QColor(0x55, 0x5D, 0x68));
  p.drawEllipse(QPointF(x + w * 0.2, y + w * 0.2), w * 0.07, w * 0.07);
}

// The flash: an orange lightning bolt centred at (cx, cy), h high.
void DrawBolt(QPainter& p, qreal cx, qreal cy, qreal h) {
  QPainterPath bolt;
  const qreal u = h / 10;
  bolt.moveTo(cx + 1.2 * u, cy - 5 * u);
  bolt.lineTo(cx - 2.8 * u, cy + 0.8 * u);
  bolt.lineTo(cx - 0.2 * u, cy + 0.8 * u);
  bolt.lineTo(cx - 1.2 * u, cy + 5 * u);
  bolt.lineTo(cx + 2.8 * u, cy - 1 * u);
  bolt.lineTo(cx + 0.2 * u, cy - 1 * u);
  bolt.closeSubpath();
  p.setPen(QPen(QColor(0x7A, 0x3A, 0x00), 0.8));
  p.setBrush(QColor(0xFF, 0xA5, 0x1F));
  p.drawPath(bolt);
}

QImage NewPicture() {
  QImage image(Side, Side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// Icon 0, the application: the chip on a blue rounded square, struck by the flash.
QImage ApplicationIcon() {
  QImage image = NewPicture();
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, Side);
  sky.setColorAt(0, QColor(0x3F, 0x8C, 0xE8));
  sky.setColorAt(1, QColor(0x1C, 0x4F, 0x9C));
  p.setPen(QPen(QColor(0x12, 0x35, 0x6B), 1));
  p.setBrush(sky);
  p.drawRoundedRect(QRectF(1.5, 1.5, Side - 3, Side - 3), 8, 8);
  DrawChip(p, 12, 12, 24);
  DrawBolt(p, 24, 24, 20);
  return image;
}

// Icon 1, the program's files: a sheet with a folded corner, a blue band and the chip with its flash.
QImage FileIcon() {
  QImage image = NewPicture();
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath sheet;
  sheet.moveTo(8.5, 2.5);
  sheet.lineTo(30.5, 2.5);
  sheet.lineTo(40.5, 12.5);
  sheet.lineTo(40.5, 45.5);
  sheet.lineTo(8.5, 45.5);
  sheet.closeSubpath();
  p.setPen(QPen(QColor(0x70, 0x76, 0x80), 1));
  p.setBrush(QColor(0xFA, 0xFB, 0xFC));
  p.drawPath(sheet);
  QPainterPath fold;
  fold.moveTo(30.5, 2.5);
  fold.lineTo(30.5, 12.5);
  fold.lineTo(40.5, 12.5);
  fold.closeSubpath();
  p.setBrush(QColor(0xD5, 0xD9, 0xDE));
  p.drawPath(fold);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x2B, 0x6C, 0xC4));
  p.drawRect(QRectF(9, 36, 31, 6));
  DrawChip(p, 15, 15, 18);
  DrawBolt(p, 24, 24, 15);
  return image;
}

std::string Array(const char* name, const QImage& image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  std::string text = std::string("inline constexpr unsigned char ") + name + "[] = {";
  for (qsizetype i = 0; i < png.size(); ++i) {
    text += (i % 16 == 0 ? "\n  " : " ") + std::to_string(static_cast<unsigned char>(png[i])) + ",";
  }
  return text + "\n};\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: Drawicons <header>\n");
    return 2;
  }
  std::ofstream out(argv[1], std::ios::trunc);
  out << "// Drawn by Drawicons during the build; do not edit.\n#pragma once\n\n"
      << Array("ApplicationIconPng", ApplicationIcon()) << Array("FileIconPng", FileIcon());
  return out.good() ? 0 : 1;
}
