// CircularArc (type 10): a start, a through point and an end. PutCoordsByThreePoints stores the
// angular midpoint of the circle through the three points as the through point; moving an end
// keeps the through point.
#pragma once

#include "geometry/segment_object.h"

namespace kest::platform {

class CCircularArc : public TSegment<ICircularArc> {
 public:
  KEST_BEGIN_INTERFACE_MAP(CCircularArc)
  KEST_INTERFACE(ICircularArc)
  KEST_INTERFACE_AS(ISegment, ICircularArc)
  KEST_INTERFACE_AS(IGeometry, ICircularArc)
  KEST_INTERFACE(IClone)
  KEST_INTERFACE(IProximity)
  KEST_INTERFACE(ISpatialRelation)
  KEST_INTERFACE(IGeometryTransform)
  KEST_INTERFACE(ICoordinateArrays)
  KEST_INTERFACE(IGeometryImpl)
  KEST_END_INTERFACE_MAP()

  // ICircularArc
  [[nodiscard]] HRESULT PutCoordsByThreePoints(IPoint* from, IPoint* between, IPoint* to) override;
  [[nodiscard]] HRESULT QueryCoordsByThreePoints(IPoint* from, IPoint* between,
                                                 IPoint* to) override;
  [[nodiscard]] HRESULT QueryMiddlePoint(IPoint* point) override;
  [[nodiscard]] HRESULT get_MiddlePoint(IPoint** point) override;
  [[nodiscard]] HRESULT get_IsDegenerate(VARIANT_BOOL* degenerate) override;
  [[nodiscard]] HRESULT get_IsDegenerate2(VARIANT_BOOL* degenerate) override;
};

}  // namespace kest::platform
