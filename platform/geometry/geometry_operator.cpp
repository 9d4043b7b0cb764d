/*
 * Finds vertices near a point, inserts new ones, checks validity, turns envelopes into rings or
 * paths and passes text symbols on to the annotation utility. A hit test feeds candidate vertices
 * to VertexHit, which keeps the best. Both kinds of insertion split a segment with SplitThrough,
 * but InsertPolylineVertex and InsertPolygonVertex change the caller's geometry in place, while
 * InsertVertex works on a copy and returns it.
 */
#include "geometry/geometry_operator.h"

#include <cmath>
#include <limits>

#include "geometry/creators.h"
#include "geometry/geometry_object.h"
#include "geometry/geos_bridge.h"
#include "geometry/shape_ops.h"
#include "kestplatform/data.h"
#include "kestplatform/display.h"
#include "kestrt/creation.h"

namespace kest::platform {
namespace {

// The nearest vertex within the tolerance; the first of equally near ones.
struct VertexHit {
  // The target and tolerance must be filled in before Geometry is called; the fields after them
  // are the result.
  plane::Pt target;
  double tolerance = 0;
  bool found = false;
  // Starts at infinity so that the first vertex within the tolerance is taken.
  double distance = std::numeric_limits<double>::infinity();
  plane::Pt point;
  // The meaning depends on the geometry: index is a segment, or a member of a multipoint, and kind
  // is a kHit code for segments, a corner number for an envelope and 0 for a point.
  LONG part = 0, index = 0, kind = 0;

  void Consider(const plane::Pt& p, LONG partIndex, LONG segIndex, LONG k) {
    // A cheap square test first; the exact distance decides at the border.
    const double dx = p.x - target.x, dy = p.y - target.y;
    // The factor leaves room for rounding. With tolerance 5, an offset of (3,4) gives 25, which
    // passes, and the exact distance 5 then counts as a hit; an offset of (6,0) gives 36 and is
    // dropped without a square root.
    if (dx * dx + dy * dy > tolerance * tolerance * (1 + 1e-9)) return;
    const double d = plane::Dist(p, target);
    // The strict comparison keeps the earlier of two equally near vertices, so the order of the
    // Consider calls matters.
    if (d <= tolerance && d < distance) {
      found = true;
      distance = d;
      point = p;
      part = partIndex;
      index = segIndex;
      kind = k;
    }
  }

  // Interior vertices are the start of the segment that begins there; only the last vertex of
  // an open part is the end of its segment. A closed ring's last vertex is its first.
  void Part(const PartData& part, LONG partIndex, bool ring) {
    // A part without segments may still hold a single point, which is reported as the start of
    // segment 0.
    if (part.segs.empty()) {
      if (part.lone) Consider(*part.lone, partIndex, 0, kHitSegmentStart);
      return;
    }
    const size_t n = part.segs.size();
    for (size_t k = 0; k < n; ++k) {
      const plane::Seg& s = part.segs[k];
      const auto i = static_cast<LONG>(k);
      Consider(s.from, partIndex, i, kHitSegmentStart);
      if (s.arc) Consider(s.mid, partIndex, i, kHitArcMiddle);
      const bool last = k + 1 == n;
      // Within a part, an end is offered where the next segment does not start at exactly the same
      // point. A closed triangle ring thus offers three vertices and an open path of three
      // segments four. A closed path offers its last vertex too, but the start at the same place
      // came first and wins.
      if (last ? !(ring && part.IsClosed()) : !(part.segs[k + 1].from == s.to))
        Consider(s.to, partIndex, i, kHitSegmentEnd);
    }
  }

  void Geometry(const GeometryView& v, LONG partIndex) {
    switch (v.type) {
      case kGeometryPoint:
        if (v.set) Consider(v.point, partIndex, 0, 0);
        return;
      case kGeometryEnvelope:
        if (v.set) {
          const plane::Box& b = v.box;
          // Corners are numbered from (xmin, ymin) by way of (xmin, ymax), which is clockwise when
          // the bounds are in order.
          Consider({b.xmin, b.ymin}, partIndex, 0, 0);
          Consider({b.xmin, b.ymax}, partIndex, 0, 1);
          Consider({b.xmax, b.ymax}, partIndex, 0, 2);
          Consider({b.xmax, b.ymin}, partIndex, 0, 3);
        }
        return;
      case kGeometryLine:
      case kGeometryCircularArc:
        if (v.set) {
          // Wrapped in a temporary part, so that a lone segment reports the same kinds as a
          // segment of a path.
          PartData p;
          p.segs.push_back(v.seg);
          Part(p, partIndex, false);
        }
        return;
      case kGeometryPath:
      case kGeometryRing:
        Part(*v.part, partIndex, v.type == kGeometryRing);
        return;
      default:
        break;
    }
    LONG i = 0;
    for (const auto& m : v.members) {
      GeometryView mv;
      if (ViewOf(m.get(), &mv)) {
        // In a multipoint the member number goes into index and part stays 0. In other containers
        // it becomes the part, and in nested ones the innermost number replaces the outer: part 1
        // of a polyline at position 2 in a bag is reported as part 1.
        if (v.type == kGeometryMultipoint) {
          if (mv.set) Consider(mv.point, 0, i, 0);
        } else {
          Geometry(mv, i);
        }
      }
      // Counts members that could not be viewed as well, so the numbers match positions in the
      // collection.
      ++i;
    }
  }
};

// The two segments that replace s when p becomes a vertex inside it. An arc stays two arcs of
// nearly the same circle, through points taken from the old circle; pieces that degenerate
// become straight.
std::pair<plane::Seg, plane::Seg> SplitThrough(const plane::Seg& s, const plane::Pt& p) {
  // The point need not lie on the segment: (0,0)-(10,0) with p = (4,3) becomes (0,0)-(4,3) and
  // (4,3)-(10,0). An arc without a circle is treated the same way.
  if (!s.arc || !plane::CircleOf(s))
    return {plane::Seg::Line(s.from, p), plane::Seg::Line(p, s.to)};
  // The arc is cut at its point nearest to p. The halves are used for their through points, and p
  // then takes the place of the cut as the common end.
  const plane::Nearest q = plane::NearestOn(s, p);
  auto [a, b] = plane::SplitAt(s, q.along);
  auto piece = [](const plane::Pt& from, const plane::Pt& mid, const plane::Pt& to) {
    plane::Seg arc = plane::Seg::Arc(from, mid, to);
    if (plane::IsDegenerateArc(arc)) return plane::Seg::Line(from, to);
    // With p off the old circle, the borrowed through point is no longer halfway along the new
    // arc, so it is moved to the angular midpoint.
    arc.mid = plane::AngularMidpoint(from, mid, to);
    return arc;
  };
  return {piece(s.from, a.mid, p), piece(p, b.mid, s.to)};
}

}  // namespace

HRESULT CreateGeometryOperator(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CGeometryOperator>(outer, iid, ppv);
}

HRESULT CGeometryOperator::HitTest(IGeometry* geometry, IPoint* point, double tolerance,
                                   VARIANT_BOOL* hit, IPoint* hitPoint, LONG* part, LONG* index,
                                   LONG* kind) {
  if (!geometry || !point || !hit || !part || !index || !kind) return E_POINTER;
  // Written as a negation so that NaN is refused too. A tolerance of 0 is allowed and asks for an
  // exact match.
  if (!(tolerance >= 0) || !std::isfinite(tolerance)) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    GeometryView v;
    if (!ViewOf(geometry, &v)) return E_INVALIDARG;
    VertexHit h;
    HRESULT hr = PointCoords(point, &h.target);
    if (FAILED(hr)) return hr;
    h.tolerance = tolerance;
    h.Geometry(v, 0);
    *hit = h.found ? VARIANT_TRUE : VARIANT_FALSE;
    // On a miss, hit is VARIANT_FALSE and the other outputs keep their old values.
    if (!h.found) return S_FALSE;
    // The hit point is optional. It is written before part, index and kind, so these stay
    // untouched if the caller's object refuses the coordinates.
    if (hitPoint) {
      hr = WritePoint(hitPoint, h.point);
      if (FAILED(hr)) return hr;
    }
    *part = h.part;
    *index = h.index;
    *kind = h.kind;
    return S_OK;
  });
}

HRESULT CGeometryOperator::InsertInPart(IGeometry* owner, LONG ownerType, IPoint* point, LONG part,
                                        LONG vertexIndex) {
  if (!owner || !point) return E_POINTER;
  return kest::Boundary([&]() -> HRESULT {
    GeometryView v;
    if (!ViewOf(owner, &v) || v.type != ownerType) return E_INVALIDARG;
    plane::Pt p;
    HRESULT hr = PointCoords(point, &p);
    if (FAILED(hr)) return hr;
    if (part < 0 || part >= static_cast<LONG>(v.members.size())) return E_INVALIDARG;
    // The container holds its parts by reference, so a change through EditablePart is a change to
    // the caller's polyline or polygon.
    auto impl = kest::QueryTo<IGeometryImpl>(v.members[static_cast<size_t>(part)].get());
    PartData* data = impl ? impl->EditablePart() : nullptr;
    if (!data) return E_INVALIDARG;
    // The index is the number the new vertex will have. With three segments 1 to 3 are accepted,
    // and 2 splits segment 1, the one between vertices 1 and 2. Adding a vertex before the first
    // or after the last is not possible here.
    if (vertexIndex < 1 || vertexIndex > static_cast<LONG>(data->segs.size())) return E_INVALIDARG;
    const auto k = static_cast<size_t>(vertexIndex - 1);
    auto [a, b] = SplitThrough(data->segs[k], p);
    // The second half goes in behind position k first, which leaves k itself in place to be
    // overwritten with the first half. Both halves are values of their own, so a reallocation does
    // not affect them.
    data->segs.insert(data->segs.begin() + static_cast<ptrdiff_t>(k) + 1, b);
    data->segs[k] = a;
    return S_OK;
  });
}

HRESULT CGeometryOperator::InsertPolylineVertex(IPolyline* polyline, IPoint* point, LONG part,
                                                LONG vertexIndex) {
  return InsertInPart(polyline, kGeometryPolyline, point, part, vertexIndex);
}

HRESULT CGeometryOperator::InsertPolygonVertex(IPolygon* polygon, IPoint* point, LONG part,
                                               LONG vertexIndex) {
  return InsertInPart(polygon, kGeometryPolygon, point, part, vertexIndex);
}

HRESULT CGeometryOperator::InsertVertex(IGeometry* geometry, IPoint* point, IGeometry** result,
                                        LONG* index) {
  if (!geometry || !point || !result) return E_POINTER;
  *result = nullptr;
  return kest::Boundary([&]() -> HRESULT {
    GeometryView v;
    if (!ViewOf(geometry, &v)) return E_INVALIDARG;
    plane::Pt p;
    HRESULT hr = PointCoords(point, &p);
    if (FAILED(hr)) return hr;
    // The copy: a single part becomes part 0 of a new polyline or polygon.
    kest::ComPtr<IGeometry> copy;
    switch (v.type) {
      case kGeometryPath:
      case kGeometryRing:
      case kGeometryLine:
      case kGeometryCircularArc: {
        PartData part;
        // A path or ring has its part copied, a line or arc adds its one segment. An unset line
        // leaves the part empty and is refused later, when no segment is found.
        if (v.part)
          part = *v.part;
        else if (v.set)
          part.segs.push_back(v.seg);
        const bool ring = v.type == kGeometryRing;
        copy = NewContainer(ring ? kGeometryPolygon : kGeometryPolyline,
                            {NewPart(ring, std::move(part))});
        break;
      }
      case kGeometryPolyline:
      case kGeometryPolygon:
        copy = DeepCopy(v);
        break;
      default:
        return E_INVALIDARG;
    }
    GeometryView cv;
    if (!ViewOf(copy.get(), &cv)) return E_FAIL;
    PartData* best = nullptr;
    size_t bestSeg = 0;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const auto& m : cv.members) {
      // This reference lasts for one round of the loop, but best stays valid after it because copy
      // keeps its members alive.
      auto impl = kest::QueryTo<IGeometryImpl>(m.get());
      PartData* data = impl ? impl->EditablePart() : nullptr;
      if (!data) continue;
      for (size_t k = 0; k < data->segs.size(); ++k) {
        const double d = plane::NearestOn(data->segs[k], p).distance;
        // The earlier segment wins a tie. On (0,0), (10,0), (10,10) the point (12,-1) is equally
        // far from both segments, so segment 0 is split and index becomes 1.
        if (d < bestDistance) {
          bestDistance = d;
          best = data;
          bestSeg = k;
        }
      }
    }
    if (!best) return E_INVALIDARG;  // no segment to insert into
    auto [a, b] = SplitThrough(best->segs[bestSeg], p);
    best->segs.insert(best->segs.begin() + static_cast<ptrdiff_t>(bestSeg) + 1, b);
    best->segs[bestSeg] = a;
    // The index counts within the part that was split; which part that was is not reported.
    if (index) *index = static_cast<LONG>(bestSeg) + 1;
    *result = copy.Detach();
    return S_OK;
  });
}

HRESULT CGeometryOperator::IsValid(IGeometry* geometry, VARIANT_BOOL* valid) {
  if (!valid) return E_POINTER;
  *valid = VARIANT_FALSE;
  if (!geometry) return E_POINTER;
  return kest::Boundary([&]() -> HRESULT {
    GeometryView v;
    if (!ViewOf(geometry, &v)) return E_INVALIDARG;
    // An empty geometry is reported as not valid, yet the call succeeds.
    if (IsEmptyView(v)) return S_OK;
    if (!IsAreaType(v.type)) {
      *valid = VARIANT_TRUE;
      return S_OK;
    }
    if (v.type == kGeometryEnvelope) {
      const plane::Box b = BoundsOf(v);
      // An envelope without width or height is not a valid area: x from 3 to 3 fails.
      if (b.xmax > b.xmin && b.ymax > b.ymin) *valid = VARIANT_TRUE;
      return S_OK;
    }
    // Every ring must be closed and the whole a valid GEOS area; a ring GEOS cannot even build
    // makes the polygon invalid, not the call a failure.
    bool closed = true;
    ForEachPart(v, [&](const PartData& part, LONG) {
      if (!part.IsClosed()) closed = false;
    });
    if (!closed) return S_OK;
    // Only HResultError is turned into the answer "not valid" here; other exceptions, such as
    // std::bad_alloc, go on to kest::Boundary.
    try {
      GeosGeom g = ToGeos(v, FineSagitta(BoundsOf(v)), true);
      if (GeosAnswer(GEOSisValid_r(GeosHandle(), g.get()))) *valid = VARIANT_TRUE;
    } catch (const kest::HResultError&) {
      // Not an area GEOS accepts.
    }
    return S_OK;
  });
}

HRESULT CGeometryOperator::ConvertToRing(IGeometry* envelope, LONG reserved1, LONG reserved2,
                                         IRing** ring) {
  if (!envelope || !ring) return E_POINTER;
  *ring = nullptr;
  if (reserved1 != 0 || reserved2 != 0) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    GeometryView v;
    // An unset envelope has no corners to build from and is refused like a geometry of another
    // type.
    if (!ViewOf(envelope, &v) || v.type != kGeometryEnvelope || !v.set) return E_INVALIDARG;
    return NewPart(true, EnvelopeRing(v.box))
        ->QueryInterface(IID_IRing, reinterpret_cast<void**>(ring));
  });
}

HRESULT CGeometryOperator::ConvertToPath(IGeometry* envelope, LONG reserved1, LONG reserved2,
                                         IPath** path) {
  if (!envelope || !path) return E_POINTER;
  *path = nullptr;
  if (reserved1 != 0 || reserved2 != 0) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    GeometryView v;
    if (!ViewOf(envelope, &v) || v.type != kGeometryEnvelope || !v.set) return E_INVALIDARG;
    // Uses the same segments as ConvertToRing, held by a path object instead of a ring.
    return NewPart(false, EnvelopeRing(v.box))
        ->QueryInterface(IID_IPath, reinterpret_cast<void**>(path));
  });
}

HRESULT CGeometryOperator::GetTextSymbol(IUnknown* feature, IUnknown* symbol) {
  if (!feature || !symbol) return E_POINTER;
  kest::ComPtr<IFeature> textFeature = kest::QueryTo<IFeature>(feature);
  kest::ComPtr<ITextSymbol> textSymbol = kest::QueryTo<ITextSymbol>(symbol);
  if (!textFeature || !textSymbol) return E_INVALIDARG;
  // The text and its style belong to the data component, which reads them into the symbol.
  kest::ComPtr<IAnnotationUtility> utility;
  kest::ComPtr<IClassFactory> factory;
  // The platform module is asked for the class directly. CoCreateInstance, which depends on COM
  // finding the class, is the fallback when the module gives no factory; a factory whose
  // CreateInstance fails is not followed by a second attempt.
  HRESULT hr = PlatformModule().GetClassObject(CLSID_AnnotationUtility, IID_IClassFactory,
                                               factory.put_void());
  if (SUCCEEDED(hr) && factory)
    hr = factory->CreateInstance(nullptr, IID_IAnnotationUtility, utility.put_void());
  else
    hr = CoCreateInstance(CLSID_AnnotationUtility, nullptr, CLSCTX_INPROC_SERVER,
                          IID_IAnnotationUtility, utility.put_void());
  // Covers both ways of creating the utility.
  if (FAILED(hr)) return hr;
  if (!utility) return E_POINTER;
  return utility->ReadTextSymbol(textFeature.get(), textSymbol.get());
}

}  // namespace kest::platform
