// Polyline (type 6): paths as parts.
#pragma once

#include "geometry/collection_object.h"

namespace kest::platform {

// Adds to TCollection only what is particular to a polyline: its two end points, the nearest-point
// query, the type code and the rule for members.
class CPolyline : public TCollection<IPolyline> {
 public:
  KEST_BEGIN_INTERFACE_MAP(CPolyline)
  KEST_INTERFACE(IPolyline)
  KEST_INTERFACE_AS(IGeometry, IPolyline)
  KEST_INTERFACE(IGeometryCollection)
  KEST_INTERFACE(IClone)
  KEST_INTERFACE(IProximity)
  KEST_INTERFACE(ISpatialRelation)
  KEST_INTERFACE(IGeometryTransform)
  KEST_INTERFACE(ICoordinateArrays)
  KEST_INTERFACE(IGeometryImpl)
  KEST_END_INTERFACE_MAP()

  // IPolyline
  [[nodiscard]] HRESULT get_FromPoint(IPoint** point) override;
  [[nodiscard]] HRESULT get_ToPoint(IPoint** point) override;
  // Flag 0 gives along as a length from the start, flag 1 as a share of the whole length. On
  // S_FALSE there was nothing to measure and no out value is written.
  [[nodiscard]] HRESULT QueryPointAndDistance(IPoint* point, LONG flag, IPoint* nearest,
                                              double* along, double* distance) override;

 protected:
  LONG Type() const noexcept override { return kGeometryPolyline; }
  HRESULT Accept(IGeometry* part, kest::ComPtr<IGeometry>* stored) override;
  HRESULT Assign(const DecodedArrays& arrays) override { return AssignParts(arrays, false); }
};

}  // namespace kest::platform
