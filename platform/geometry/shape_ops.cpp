/*
 * Computes bounds, emptiness, distance, location, equality and copies for any kind of geometry
 * from a GeometryView instead of the object itself. ViewOf fills the view and each operation then
 * switches on its type: points, envelopes and segments are read from the view's own fields, paths
 * and rings from its part, and containers by viewing each member and applying the operation again.
 * DistanceToPoint builds on LocateInArea and ForEachPart. LocateInArea counts ray crossings for a
 * single ring and turns to GEOS for several.
 */
#include "geometry/shape_ops.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geometry/geos_bridge.h"
#include "kestrt/boundary.h"

namespace kest::platform {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Rebuilds the box from two opposite corners so that swapped bounds come out in order: xmin 5 and
// xmax 2 become 2 and 5. An unset box stays unset.
plane::Box Normalized(const plane::Box& raw) {
  plane::Box b;
  if (!raw.set) return b;
  b.Add(plane::Pt{raw.xmin, raw.ymin});
  b.Add(plane::Pt{raw.xmax, raw.ymax});
  return b;
}

// The distance from p to the outline of a part; a ring's outline is closed by a straight line
// from its last vertex to its first when it is not closed.
double DistanceToOutline(const PartData& part, const plane::Pt& p, bool closeIt) {
  // Infinity for a part with nothing in it lets the callers' std::min pass over it.
  if (part.segs.empty()) return part.lone ? plane::Dist(*part.lone, p) : kInf;
  double best = kInf;
  for (const plane::Seg& s : part.segs) best = std::min(best, plane::NearestOn(s, p).distance);
  if (closeIt && !part.IsClosed())
    best =
        std::min(best, plane::NearestOn(plane::Seg::Line(part.Last(), part.First()), p).distance);
  return best;
}

// Even-odd location in one ring, arcs exact.
Where LocateInRing(const PartData& ring, const plane::Pt& p) {
  if (ring.segs.empty()) return Where::kOutside;
  const double tol = OnCurveTolerance(p, ring.Bounds());
  // Points on the outline are settled first, so the parity of the crossings only has to decide
  // points clear of it.
  if (DistanceToOutline(ring, p, true) <= tol) return Where::kBoundary;
  int crossings = 0;
  // The ray from a point inside a square crosses one edge, which is odd and so inside; from
  // outside it crosses none or two.
  for (const plane::Seg& s : ring.segs) crossings += plane::RayCrossings(s, p);
  // The missing closing edge has to be counted too, or the parity would be wrong for rays that
  // pass through the gap.
  if (!ring.IsClosed())
    crossings += plane::RayCrossings(plane::Seg::Line(ring.Last(), ring.First()), p);
  return crossings % 2 ? Where::kInside : Where::kOutside;
}

Where LocateInBox(const plane::Box& raw, const plane::Pt& p) {
  const plane::Box b = Normalized(raw);
  if (!b.set || !b.Contains(p)) return Where::kOutside;
  // Edges are compared exactly, without the tolerance that rings use. In a box from (0, 0) to (4,
  // 2), the point (4, 1) is on the boundary and (3, 1) is inside.
  if (p.x == b.xmin || p.x == b.xmax || p.y == b.ymin || p.y == b.ymax) return Where::kBoundary;
  return Where::kInside;
}

// Order and direction count: the same outline started at another vertex is a different part. The
// middle point is compared for arcs only, as it means nothing for a line.
bool SamePart(const PartData& a, const PartData& b) {
  if (a.lone != b.lone || a.segs.size() != b.segs.size()) return false;
  for (size_t i = 0; i < a.segs.size(); ++i) {
    const plane::Seg &s = a.segs[i], &t = b.segs[i];
    if (s.arc != t.arc || !(s.from == t.from) || !(s.to == t.to)) return false;
    if (s.arc && !(s.mid == t.mid)) return false;
  }
  return true;
}

}  // namespace

// On false the view is left untouched. On success it is reset before GetView, because an
// implementation may fill only its own fields, as TSegment does, and old values would otherwise
// show through.
bool ViewOf(IUnknown* g, GeometryView* view) noexcept {
  if (!g) return false;
  auto impl = kest::QueryTo<IGeometryImpl>(g);
  if (!impl) return false;
  *view = GeometryView{};
  impl->GetView(view);
  return true;
}

bool IsAreaType(LONG type) {
  return type == kGeometryPolygon || type == kGeometryRing || type == kGeometryEnvelope;
}

plane::Box BoundsOf(const GeometryView& v) {
  plane::Box b;
  switch (v.type) {
    case kGeometryPoint:
      if (v.set) b.Add(v.point);
      break;
    case kGeometryEnvelope:
      b = Normalized(v.box);
      break;
    case kGeometryLine:
    case kGeometryCircularArc:
      if (v.set) b = plane::BoxOf(v.seg);
      break;
    case kGeometryPath:
    case kGeometryRing:
      b = v.part->Bounds();
      break;
    default:
      // Containers are joined member by member, nested ones by recursion; a member without a view
      // is passed over.
      for (const auto& m : v.members) {
        GeometryView mv;
        if (ViewOf(m.get(), &mv)) b.Add(BoundsOf(mv));
      }
  }
  return b;
}

bool IsEmptyView(const GeometryView& v) {
  switch (v.type) {
    case kGeometryPoint:
    case kGeometryEnvelope:
    case kGeometryLine:
    case kGeometryCircularArc:
      return !v.set;
    case kGeometryPath:
    case kGeometryRing:
      return v.part->Empty();
    default:
      // One member with content is enough to end the search. A container whose members are all
      // empty is itself empty, just like one without members.
      for (const auto& m : v.members) {
        GeometryView mv;
        if (ViewOf(m.get(), &mv) && !IsEmptyView(mv)) return false;
      }
      return true;
  }
}

PartData EnvelopeRing(const plane::Box& raw) {
  PartData r;
  const plane::Pt c[4] = {
      {raw.xmin, raw.ymin}, {raw.xmin, raw.ymax}, {raw.xmax, raw.ymax}, {raw.xmax, raw.ymin}};
  // The index wraps, so i = 3 joins the last corner to the first and closes the outline. The
  // bounds are used as given, so swapping one pair of them reverses the direction.
  for (int i = 0; i < 4; ++i) r.segs.push_back(plane::Seg::Line(c[i], c[(i + 1) % 4]));
  return r;
}

// For points, envelopes and segments the part is a temporary that lives only during the call, so f
// must copy whatever it wants to keep.
void ForEachPart(const GeometryView& v, const std::function<void(const PartData&, LONG)>& f) {
  switch (v.type) {
    case kGeometryPoint:
      if (v.set) {
        PartData p;
        p.lone = v.point;
        f(p, 0);
      }
      return;
    case kGeometryEnvelope:
      if (v.set) f(EnvelopeRing(v.box), 0);
      return;
    case kGeometryLine:
    case kGeometryCircularArc:
      if (v.set) {
        PartData p;
        p.segs.push_back(v.seg);
        f(p, 0);
      }
      return;
    case kGeometryPath:
    case kGeometryRing:
      f(*v.part, 0);
      return;
    default:
      break;
  }
  LONG i = 0;
  for (const auto& m : v.members) {
    GeometryView mv;
    // The index from the inner walk is dropped for i, so all the paths of a polyline that is
    // member 2 of a bag are reported with 2.
    if (ViewOf(m.get(), &mv)) ForEachPart(mv, [&](const PartData& p, LONG) { f(p, i); });
    // Members without a view are counted too, which keeps i equal to the position in the list.
    ++i;
  }
}

// The tolerance is a fixed ratio of a scale taken from the point and the bounds, so it grows with
// that scale instead of being one set distance.
double OnCurveTolerance(const plane::Pt& p, const plane::Box& b) {
  return plane::kOnCurveRatio * plane::ScaleOf(p, b);
}

double DistanceToPoint(const GeometryView& v, const plane::Pt& p) {
  // A bag is measured member by member because ForEachPart would reduce its areas to outlines, and
  // a point inside one would then get a distance above 0.
  if (v.type == kGeometryBag) {
    double best = kInf;
    for (const auto& m : v.members) {
      GeometryView mv;
      if (ViewOf(m.get(), &mv)) best = std::min(best, DistanceToPoint(mv, p));
    }
    return best;
  }
  const bool area = IsAreaType(v.type);
  if (area && LocateInArea(v, p) != Where::kOutside) return 0.0;
  double best = kInf;
  ForEachPart(v, [&](const PartData& part, LONG) {
    // For an area the closing edge of an open ring is measured as well, in line with LocateInArea.
    best = std::min(best, DistanceToOutline(part, p, area));
  });
  return best;
}

Where LocateInArea(const GeometryView& area, const plane::Pt& p) {
  switch (area.type) {
    case kGeometryEnvelope:
      return LocateInBox(area.box, p);
    case kGeometryRing:
      return LocateInRing(*area.part, p);
    case kGeometryPolygon:
      break;
    default:
      return Where::kOutside;
  }
  std::vector<const PartData*> rings;
  for (const auto& m : area.members) {
    GeometryView mv;
    // The pointers are used after mv is gone, so they depend on the members that area holds. Rings
    // without segments enclose nothing and are left out.
    if (ViewOf(m.get(), &mv) && mv.part && !mv.part->segs.empty()) rings.push_back(mv.part);
  }
  if (rings.empty()) return Where::kOutside;
  if (rings.size() == 1) return LocateInRing(*rings[0], p);
  // Holes and several parts: the boundary exactly, the inside through GEOS.
  const plane::Box bounds = BoundsOf(area);
  if (!bounds.Contains(p)) return Where::kOutside;
  const double tol = OnCurveTolerance(p, bounds);
  for (const PartData* r : rings)
    if (DistanceToOutline(*r, p, true) <= tol) return Where::kBoundary;
  // Only points clear of every outline get this far, so the intersection test has just inside and
  // outside to tell apart.
  GeosGeom g = ToGeos(area, FineSagitta(bounds), false);
  GeosGeom pt = GeosPoint(p);
  return GeosAnswer(GEOSIntersects_r(GeosHandle(), g.get(), pt.get())) ? Where::kInside
                                                                       : Where::kOutside;
}

bool SameContent(const GeometryView& a, const GeometryView& b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case kGeometryPoint:
      return a.set == b.set && (!a.set || a.point == b.point);
    case kGeometryEnvelope:
      return a.set == b.set && (!a.set || (a.box.xmin == b.box.xmin && a.box.ymin == b.box.ymin &&
                                           a.box.xmax == b.box.xmax && a.box.ymax == b.box.ymax));
    case kGeometryLine:
    case kGeometryCircularArc:
      if (a.set != b.set) return false;
      // Two unset segments are equal whatever their coordinates hold.
      if (!a.set) return true;
      return a.seg.from == b.seg.from && a.seg.to == b.seg.to &&
             (!a.seg.arc || a.seg.mid == b.seg.mid);
    case kGeometryPath:
    case kGeometryRing:
      return SamePart(*a.part, *b.part);
    default:
      break;
  }
  if (a.members.size() != b.members.size()) return false;
  for (size_t i = 0; i < a.members.size(); ++i) {
    GeometryView ma, mb;
    // A member that gives no view makes the containers unequal, even if both sides lack one at the
    // same place.
    if (!ViewOf(a.members[i].get(), &ma) || !ViewOf(b.members[i].get(), &mb)) return false;
    if (!SameContent(ma, mb)) return false;
  }
  return true;
}

kest::ComPtr<IGeometry> DeepCopy(const GeometryView& v) {
  switch (v.type) {
    case kGeometryPoint:
      return v.set ? NewPoint(v.point) : NewGeometry(kGeometryPoint);
    case kGeometryEnvelope:
      return NewEnvelope(v.box);
    case kGeometryLine:
    case kGeometryCircularArc:
      return v.set ? NewSegment(v.seg) : NewGeometry(v.type);
    case kGeometryPath:
    case kGeometryRing:
      return NewPart(v.type == kGeometryRing, *v.part);
    default:
      break;
  }
  std::vector<kest::ComPtr<IGeometry>> members;
  members.reserve(v.members.size());
  for (const auto& m : v.members) {
    GeometryView mv;
    // Throwing instead of skipping the member means that a copy never silently has fewer members
    // than its source. Callers have to expect the exception.
    if (!ViewOf(m.get(), &mv)) throw kest::HResultError(E_INVALIDARG);
    members.push_back(DeepCopy(mv));
  }
  return NewContainer(v.type, std::move(members));
}

}  // namespace kest::platform
