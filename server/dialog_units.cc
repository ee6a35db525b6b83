#include "server/dialog_units.h"

#include <QFontMetrics>
#include <QStringList>

namespace veltrani {
namespace {

// A value times numerator / denominator, rounded to the nearest whole number.
int ScaleRounded(int value, int numerator, int denominator) {
  return (value * numerator + denominator / 2) / denominator;
}

}  // namespace

QFont DialogFont() {
  QFont font;
  font.setFamilies({"Noto Sans CJK JP", "IPAPGothic", "IPAGothic"});
  font.setPointSize(9);
  return font;
}

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  // The average width of the 52 Latin letters, rounded.
  const int letters =
      metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  base_x_ = (letters / 26 + 1) / 2;
  base_y_ = metrics.height();
}

int DialogUnits::X(int units) const {
  return ScaleRounded(units, base_x_, 4);
}
int DialogUnits::Y(int units) const {
  return ScaleRounded(units, base_y_, 8);
}

QRect DialogUnits::Rect(int x, int y, int width, int height) const {
  return QRect(X(x), Y(y), X(width), Y(height));
}

}  // namespace veltrani
