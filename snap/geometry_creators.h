// Free routines that make platform objects: spatial filters, envelopes around points, rings and
// polygons around envelopes, copies of geometries and geometry bags; and two routines on
// features: the transfer of a text feature's values and the removal of features by object id.
// Each answers null or a failure value for a null argument or a failed creation; none reports
// errors but what the edit-use helper it builds on reports itself.
#pragma once

#include "kestplatform/data.h"
#include "kestplatform/geometry.h"
#include "snap/point2d.h"

namespace kest::edit {

// A new SpatialFilter on a copy of geometry; null for a null geometry.
kest::ComPtr<IQueryFilter> NewSpatialFilter(IGeometry* geometry) noexcept;

// A new envelope from (x - r, y - r) to (x + r, y + r); null for a null point or an r that is
// negative or not a number.
kest::ComPtr<IEnvelope> EnvelopeAroundPoint(IPoint* p, double r) noexcept;

// The five corners of the closed ring around envelope: (XMin, YMin), (XMin, YMax), (XMax,
// YMax), (XMax, YMin), (XMin, YMin), the order IGeometryConverter::ConvertToRing gives.
HRESULT EnvelopeRingCorners(IEnvelope* envelope, CPoint2D corners[5]) noexcept;
// Appends those five corners to ring. E_INVALIDARG for a null argument.
HRESULT FillRingFromEnvelope(IPointCollection* ring, IEnvelope* envelope) noexcept;
// A new Ring filled by FillRingFromEnvelope; null on failure.
kest::ComPtr<IRing> RingFromEnvelope(IEnvelope* envelope) noexcept;
// A new Polygon whose one part is the ring around envelope (CEditUse::EnvelopeToPolygon); null
// on failure.
kest::ComPtr<IPolygon> PolygonFromEnvelope(IEnvelope* envelope) noexcept;

// An independent copy of geometry (CEditUse::CloneGeometry): 0, or -1 with *copy null.
int CloneGeometryUnknown(IUnknown* geometry, kest::ComPtr<IGeometry>* copy) noexcept;
// A new GeometryBag with a copy of every item: 0 when every item was copied
// (CEditUse::CloneGeometryCollection); 1 when an item could not be copied and was left out of
// the bag; -1, *copy null, for a null argument or when no bag can be made.
int CloneGeometryBag(IGeometryCollection* items, kest::ComPtr<IGeometryCollection>* copy) noexcept;

// Reads target's feature type into *targetType, then answers IAnnotationUtility::TransferValues
// (source, target, that type, withTextStyle, copied) of a new AnnotationUtility. E_INVALIDARG for
// a null target or targetType; E_FAIL when the utility cannot be made.
HRESULT TransferAnnotationValues(IFeature* source, IFeature* target, LONG* targetType,
                                 VARIANT_BOOL withTextStyle, LONG* copied) noexcept;

// Removes from features, from the highest index down, every feature whose object id is one of
// ids[0 .. count). E_INVALIDARG for a null collection, a negative count or null ids with a
// positive count.
HRESULT RemoveFeaturesById(IFeatureCollection* features, const LONG* ids, LONG count) noexcept;

}  // namespace kest::edit
