// GeometryOperator: vertex hit tests and vertex insertion, validity of areas, conversions of
// rectangles, and the text-symbol query of text features.
#pragma once

#include "core/platform_object.h"
#include "kestplatform/geometry.h"

namespace kest::platform {

class CGeometryOperator : public IGeometryHitTest,
                          public IGeometryCheck,
                          public IGeometryConverter,
                          public IAnnotationQuery,
                          public CPlatformObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(CGeometryOperator)
  KEST_INTERFACE(IGeometryHitTest)
  KEST_INTERFACE(IGeometryCheck)
  KEST_INTERFACE(IGeometryConverter)
  KEST_INTERFACE(IAnnotationQuery)
  KEST_END_INTERFACE_MAP()

  // IGeometryHitTest
  [[nodiscard]] HRESULT HitTest(IGeometry* geometry, IPoint* point, double tolerance,
                                VARIANT_BOOL* hit, IPoint* hitPoint, LONG* part, LONG* index,
                                LONG* kind) override;
  [[nodiscard]] HRESULT InsertPolylineVertex(IPolyline* polyline, IPoint* point, LONG part,
                                             LONG vertexIndex) override;
  [[nodiscard]] HRESULT InsertPolygonVertex(IPolygon* polygon, IPoint* point, LONG part,
                                            LONG vertexIndex) override;
  [[nodiscard]] HRESULT InsertVertex(IGeometry* geometry, IPoint* point, IGeometry** result,
                                     LONG* index) override;
  // IGeometryCheck
  [[nodiscard]] HRESULT IsValid(IGeometry* geometry, VARIANT_BOOL* valid) override;
  // IGeometryConverter
  [[nodiscard]] HRESULT ConvertToRing(IGeometry* envelope, LONG reserved1, LONG reserved2,
                                      IRing** ring) override;
  [[nodiscard]] HRESULT ConvertToPath(IGeometry* envelope, LONG reserved1, LONG reserved2,
                                      IPath** path) override;
  // IAnnotationQuery: fills symbol (an ITextSymbol) with the text and text style of feature (an
  // IFeature of a text class) through the data component's AnnotationUtility. E_POINTER for a
  // null argument, E_INVALIDARG for objects without those interfaces or a feature that is no
  // text feature; the symbol is unchanged then.
  [[nodiscard]] HRESULT GetTextSymbol(IUnknown* feature, IUnknown* symbol) override;

 private:
  HRESULT InsertInPart(IGeometry* owner, LONG ownerType, IPoint* point, LONG part,
                       LONG vertexIndex);
};

}  // namespace kest::platform
