// The snap kinds the host switches on and off one by one; code 14 is a flag without candidate.
#pragma once

#include "kestrt/types.h"

namespace kest::edit {

enum SnapKind : LONG {
  SnapVertex = 0,
  SnapMidpoint = 1,
  SnapCenter = 2,
  SnapTangent = 3,
  SnapThirdPoint = 4,
  SnapQuarterPoint = 5,
  SnapIntersection = 6,
  SnapPerpendicular = 7,
  SnapHorizontal = 8,
  SnapVertical = 9,
  SnapExtension = 10,
  SnapNearest = 11,
  SnapParallel = 12,
  SnapBisector = 13,
  SnapReserved = 14,
};
inline constexpr LONG kSnapKindCount = 15;

}  // namespace kest::edit
