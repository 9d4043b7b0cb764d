// Line (type 9): a straight segment. It does not answer ICircularArc.
#pragma once

#include "geometry/segment_object.h"

namespace kest::platform {

// The segment itself is held by TSegment; this class adds the interface map and access to both
// ends in one call.
class CLine : public TSegment<ILine> {
 public:
  KEST_BEGIN_INTERFACE_MAP(CLine)
  KEST_INTERFACE(ILine)
  KEST_INTERFACE_AS(ISegment, ILine)
  KEST_INTERFACE_AS(IGeometry, ILine)
  KEST_INTERFACE(IClone)
  KEST_INTERFACE(IProximity)
  KEST_INTERFACE(ISpatialRelation)
  KEST_INTERFACE(IGeometryTransform)
  KEST_INTERFACE(ICoordinateArrays)
  KEST_INTERFACE(IGeometryImpl)
  KEST_END_INTERFACE_MAP()

  // ILine
  [[nodiscard]] HRESULT PutCoords(IPoint* from, IPoint* to) override;
  // Overwrites two points supplied by the caller; if either is null, neither is written.
  [[nodiscard]] HRESULT QueryCoords(IPoint* from, IPoint* to) override;
};

}  // namespace kest::platform
