// Description records: the donut layout, the automatic theme and read-out equality.

#include "lumo/charts/description.hpp"

#include <algorithm>

namespace lumo::charts {

// Builds layout and theme records from plain inputs and compares read-outs field by field. The
// donut clamps its inner ratio to 0.95, so an input of 1 still leaves a thin ring.
PolarLayout PolarLayout::donut(double inner_ratio) {
  return PolarLayout{0.0, 6.283185307179586, std::clamp(inner_ratio, 0.0, 0.95)};
}

ChartTheme ChartTheme::automatic(bool dark) {
  const double v = dark ? 1.0 : 0.0;
  ChartTheme t;
  t.axis = {v, v, v, dark ? 0.45 : 0.35};
  t.grid = {v, v, v, dark ? 0.12 : 0.10};
  t.tick = {v, v, v, dark ? 0.45 : 0.35};
  t.label = {v, v, v, dark ? 0.55 : 0.60};
  t.title = {v, v, v, dark ? 0.55 : 0.60};
  return t;
}

bool operator==(const ReadOutRow& a, const ReadOutRow& b) {
  // Numbers are compared exactly, without a tolerance, so a row moved by a fraction of a pixel
  // differs, and a row holding NaN is unequal even to itself.
  return a.label == b.label && a.value_text == b.value_text && a.colour.r == b.colour.r &&
         a.colour.g == b.colour.g && a.colour.b == b.colour.b && a.colour.a == b.colour.a &&
         a.x == b.x && a.y == b.y && a.value == b.value;
}

bool operator==(const ReadOut& a, const ReadOut& b) {
  return a.x == b.x && a.y == b.y && a.title == b.title && a.rows == b.rows;
}

}  // namespace lumo::charts
