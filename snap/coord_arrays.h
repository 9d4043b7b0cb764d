// The coordinates of points, point collections, segments and envelopes as lists of (x, y)
// pairs. Each routine replaces what the list held; on failure it leaves the list empty.
#pragma once

#include <vector>

#include "kestplatform/geometry.h"
#include "snap/point2d.h"

namespace kest::edit {

// The point's coordinates. E_INVALIDARG for a null argument.
HRESULT QueryPointCoords(IPoint* point, double* x, double* y) noexcept;
// The one pair of the point.
HRESULT PointToCoordArray(IPoint* point, std::vector<CPoint2D>& coords) noexcept;
// Every point of a point collection (or of a geometry answering it) in order; S_FALSE for an
// empty collection, E_INVALIDARG without one.
HRESULT PointCollectionToCoordArray(IUnknown* points, std::vector<CPoint2D>& coords) noexcept;
// The vertices of a path or ring in the segment vertex numbering (vertex_search.h); S_FALSE
// without segments, E_INVALIDARG without a segment collection.
HRESULT SegmentVerticesToCoordArray(IUnknown* segments, std::vector<CPoint2D>& coords) noexcept;
// The closed ring of five corners around the envelope, in the order of FillRingFromEnvelope.
HRESULT EnvelopeToCoordArray(IEnvelope* envelope, std::vector<CPoint2D>& coords) noexcept;
// A line gives (start, end), a circular arc (start, through point, end): the points
// CSnapGeometryHelper::CollectVertices lists for them. E_INVALIDARG for another geometry.
HRESULT SegmentToCoordArray(ISegment* segment, std::vector<CPoint2D>& coords) noexcept;

}  // namespace kest::edit
