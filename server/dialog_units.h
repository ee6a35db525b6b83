#pragma once

#include <QFont>
#include <QRect>

namespace veltrani {

// The font of both windows: a Japanese-capable sans font at 9 points.
QFont DialogFont();

// Turns the dialog units of a window layout into pixels of a font: a horizontal unit is a
// quarter of the font's average character width, a vertical one an eighth of its height.
class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);
  int X(int units) const;
  int Y(int units) const;
  QRect Rect(int x, int y, int width, int height) const;

 private:
  int base_x_;
  int base_y_;
};

}  // namespace veltrani
