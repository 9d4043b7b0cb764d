// The pixel of a map point on the tool tests' common map: 200 x 200 pixels over [0, 100] x
// [0, 100], so a pixel is 0.5 map units and y grows down.
#pragma once

#include <cmath>

#include "kestrt/types.h"

namespace kest::test {

inline LONG Px(double x) {
  return static_cast<LONG>(std::lround(x * 2));
}
inline LONG Py(double y) {
  return static_cast<LONG>(std::lround((100 - y) * 2));
}

}  // namespace kest::test
