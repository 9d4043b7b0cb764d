#include "geometry/geos_bridge.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <memory>
#include <string>
#include <vector>

#include "geometry/shape_ops.h"
#include "kestrt/boundary.h"

namespace kest::platform {
namespace {

// GEOS reports through these handlers instead of printing; the last message is kept for
// debugging and every failure becomes E_FAIL at the boundary.
thread_local std::string last_geos_message;

void OnGeosMessage(const char* message, void*) {
  // Called from inside GEOS: nothing may propagate from here.
  try {
    // The text is copied because GEOS only lends the pointer for the call. Null becomes an empty
    // string, since a std::string cannot be assigned from null.
    last_geos_message = message ? message : "";
  } catch (...) {
    last_geos_message.clear();
  }
}

// Owns one GEOS handle for as long as the thread lives. Copying is deleted because two owners
// would finish the same handle twice.
struct ThreadContext {
  GEOSContextHandle_t handle = nullptr;
  ThreadContext() {
    handle = GEOS_init_r();
    // A failed init leaves handle null instead of throwing here; GeosHandle then reports it on
    // every call from this thread.
    if (handle) {
      GEOSContext_setErrorMessageHandler_r(handle, OnGeosMessage, nullptr);
      GEOSContext_setNoticeMessageHandler_r(handle, OnGeosMessage, nullptr);
    }
  }
  ~ThreadContext() {
    if (handle) GEOS_finish_r(handle);
  }
  ThreadContext(const ThreadContext&) = delete;
  ThreadContext& operator=(const ThreadContext&) = delete;
};

[[noreturn]] void Fail() {
  throw kest::HResultError(E_FAIL, "GEOS failure");
}

GeosGeom Own(GEOSGeometry* g) {
  if (!g) Fail();
  return GeosGeom(g);
}

// The vertices of a part with its arcs densified; a gap in the segment list is bridged.
std::vector<plane::Pt> Densified(const PartData& part, double sagitta) {
  std::vector<plane::Pt> pts;
  if (part.segs.empty()) {
    if (part.lone) pts.push_back(*part.lone);
    return pts;
  }
  pts.push_back(part.segs.front().from);
  for (const plane::Seg& s : part.segs) {
    // The start is added only if it differs exactly from the last vertex, so joined segments do
    // not repeat the vertex they share.
    if (!(s.from == pts.back())) pts.push_back(s.from);
    plane::Densify(s, sagitta, plane::kMaxChordsPerArc, &pts);
  }
  return pts;
}

// The caller receives an unowned sequence and must pass it on to a GEOS constructor that takes it
// over.
GEOSCoordSequence* Sequence(const std::vector<plane::Pt>& pts) {
  GEOSContextHandle_t h = GeosHandle();
  GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, static_cast<unsigned>(pts.size()), 2);
  if (!seq) Fail();
  for (size_t i = 0; i < pts.size(); ++i) {
    if (!GEOSCoordSeq_setXY_r(h, seq, static_cast<unsigned>(i), pts[i].x, pts[i].y)) {
      // Nothing owns the sequence yet, so it has to be destroyed before the throw.
      GEOSCoordSeq_destroy_r(h, seq);
      Fail();
    }
  }
  return seq;
}

GeosGeom LineString(const std::vector<plane::Pt>& pts) {
  return Own(GEOSGeom_createLineString_r(GeosHandle(), Sequence(pts)));
}

// GEOS rejects a ring that is not closed or has too few points, and Own turns that into a throw.
// Strict conversions depend on this.
GeosGeom LinearRing(const std::vector<plane::Pt>& pts) {
  return Own(GEOSGeom_createLinearRing_r(GeosHandle(), Sequence(pts)));
}

GeosGeom Collection(int type, std::vector<GeosGeom> parts) {
  std::vector<GEOSGeometry*> raw;
  for (auto& p : parts) raw.push_back(p.get());
  GEOSGeometry* g = GEOSGeom_createCollection_r(GeosHandle(), type, raw.data(),
                                                static_cast<unsigned>(raw.size()));
  if (!g) Fail();
  // The collection owns its parts now.
  for (auto& p : parts) (void)p.release();
  return GeosGeom(g);
}

// A ring with its place in the nesting. depth counts the rings around it, and parent is the index
// of the shell it cuts, or -1. part is borrowed and keeps the true arcs, which the nesting test
// uses instead of pts.
struct AreaRing {
  const PartData* part;
  std::vector<plane::Pt> pts;  // densified and closed
  int depth = 0;
  int parent = -1;
};

// True when ring a lies inside ring b: the first vertex of a that is not on b's outline is
// inside b.
bool RingInside(const PartData& a, const PartData& b) {
  GeometryView v;
  v.type = kGeometryRing;
  v.part = &b;
  const LONG n = a.PointCount();
  for (LONG i = 0; i < n; ++i) {
    Where w = LocateInArea(v, a.Vertex(i));
    // A vertex on the outline says nothing about the side, as touching rings share such points, so
    // the next vertex is tried.
    if (w != Where::kBoundary) return w == Where::kInside;
  }
  // With every vertex on the outline, a does not count as inside. Two identical rings therefore do
  // not nest in each other.
  return false;
}

// The rings whose bounds hold a point, grown by far more than the on-curve tolerance: the only
// rings that another ring's first vertex can lie inside or on, and so the only ones RingInside
// can answer true for. A GEOS STR tree over the bounds, so that sorting many rings into shells
// and holes costs about n log n tests instead of n x n.
class RingIndex {
 public:
  explicit RingIndex(const std::vector<AreaRing>& rings)
      : tree_(GEOSSTRtree_create_r(GeosHandle(), 10)) {
    if (!tree_) Fail();
    ids_.resize(rings.size());
    for (size_t i = 0; i < rings.size(); ++i) {
      ids_[i] = i;
      const plane::Box b = rings[i].part->Bounds();
      if (!b.set) continue;  // no vertex: inside nothing, holding nothing
      const double margin = 1e-9 * std::max({1.0, std::abs(b.xmin), std::abs(b.xmax),
                                             std::abs(b.ymin), std::abs(b.ymax), b.Extent()});
      boxes_.push_back(Own(GEOSGeom_createRectangle_r(
          GeosHandle(), b.xmin - margin, b.ymin - margin, b.xmax + margin, b.ymax + margin)));
      GEOSSTRtree_insert_r(GeosHandle(), tree_.get(), boxes_.back().get(), &ids_[i]);
    }
  }

  // In ring order.
  std::vector<size_t> Holding(const plane::Pt& p) const {
    std::vector<size_t> found;
    GeosGeom point = GeosPoint(p);
    GEOSSTRtree_query_r(
        GeosHandle(), tree_.get(), point.get(),
        [](void* item, void* out) {
          static_cast<std::vector<size_t>*>(out)->push_back(*static_cast<const size_t*>(item));
        },
        &found);
    std::sort(found.begin(), found.end());
    return found;
  }

 private:
  struct TreeDeleter {
    void operator()(GEOSSTRtree* tree) const noexcept { GEOSSTRtree_destroy_r(GeosHandle(), tree); }
  };
  std::unique_ptr<GEOSSTRtree, TreeDeleter> tree_;
  std::vector<GeosGeom> boxes_;  // the tree refers to them
  std::vector<size_t> ids_;      // the items of the tree: each ring's own index
};

GeosGeom AreaToGeos(const std::vector<const PartData*>& parts, double sagitta, bool strict) {
  std::vector<AreaRing> rings;
  for (const PartData* p : parts) {
    AreaRing r{p, Densified(*p, sagitta)};
    if (!r.pts.empty() && !(r.pts.front() == r.pts.back())) r.pts.push_back(r.pts.front());
    if (r.pts.size() < 4 && !strict) continue;
    rings.push_back(std::move(r));
  }
  GEOSContextHandle_t h = GeosHandle();
  if (rings.empty()) return Own(GEOSGeom_createEmptyPolygon_r(h));
  // Nesting depth: a ring inside an odd number of others is a hole of the deepest of them. Only
  // the rings whose bounds hold a ring's first vertex are tested.
  const RingIndex index(rings);
  std::vector<std::vector<size_t>> around(rings.size());
  for (size_t i = 0; i < rings.size(); ++i) {
    if (rings[i].part->PointCount() == 0) continue;
    around[i] = index.Holding(rings[i].part->Vertex(0));
    for (size_t j : around[i]) {
      if (i == j || !RingInside(*rings[i].part, *rings[j].part)) continue;
      ++rings[i].depth;
    }
  }
  for (size_t i = 0; i < rings.size(); ++i) {
    if (rings[i].depth % 2 == 0) continue;
    for (size_t j : around[i]) {
      if (i != j && rings[j].depth == rings[i].depth - 1 &&
          RingInside(*rings[i].part, *rings[j].part)) {
        rings[i].parent = static_cast<int>(j);
        break;
      }
    }
  }
  std::vector<std::vector<size_t>> holesOf(rings.size());  // each in ring order
  for (size_t j = 0; j < rings.size(); ++j)
    if (rings[j].parent >= 0) holesOf[static_cast<size_t>(rings[j].parent)].push_back(j);
  std::vector<GeosGeom> polygons;
  for (size_t i = 0; i < rings.size(); ++i) {
    if (rings[i].depth % 2 != 0 && rings[i].parent >= 0) continue;
    GeosGeom shell = LinearRing(rings[i].pts);
    std::vector<GeosGeom> holes;
    for (size_t j : holesOf[i]) holes.push_back(LinearRing(rings[j].pts));
    std::vector<GEOSGeometry*> raw;
    for (auto& hole : holes) raw.push_back(hole.get());
    GEOSGeometry* poly =
        GEOSGeom_createPolygon_r(h, shell.get(), raw.data(), static_cast<unsigned>(raw.size()));
    if (!poly) Fail();
    (void)shell.release();
    for (auto& hole : holes) (void)hole.release();
    polygons.emplace_back(poly);
  }
  if (polygons.size() == 1) return std::move(polygons[0]);
  return Collection(GEOS_MULTIPOLYGON, std::move(polygons));
}

std::vector<plane::Pt> RingPoints(const GEOSGeometry* ring) {
  GEOSContextHandle_t h = GeosHandle();
  // The sequence still belongs to the ring and must not be destroyed here.
  const GEOSCoordSequence* seq = GEOSGeom_getCoordSeq_r(h, ring);
  unsigned n = 0;
  if (!seq || !GEOSCoordSeq_getSize_r(h, seq, &n)) Fail();
  std::vector<plane::Pt> pts(n);
  for (unsigned i = 0; i < n; ++i)
    if (!GEOSCoordSeq_getXY_r(h, seq, i, &pts[i].x, &pts[i].y)) Fail();
  return pts;
}

void AddRing(const GEOSGeometry* ring, std::vector<kest::ComPtr<IGeometry>>* out) {
  std::vector<plane::Pt> pts = RingPoints(ring);
  if (pts.size() < 2) return;
  PartData part;
  // GEOS repeats the first point at the end, so a square arrives as 5 points and gives 4 segments,
  // the last one closing the ring. Densified arcs stay chains of straight lines.
  for (size_t i = 1; i < pts.size(); ++i) part.segs.push_back(plane::Seg::Line(pts[i - 1], pts[i]));
  out->push_back(NewPart(true, std::move(part)));
}

// Walks nested collections recursively. Points and lines in a mixed result match neither branch
// and are left out.
void CollectPolygons(const GEOSGeometry* g, std::vector<kest::ComPtr<IGeometry>>* out) {
  GEOSContextHandle_t h = GeosHandle();
  const int type = GEOSGeomTypeId_r(h, g);
  if (type == GEOS_POLYGON) {
    if (GEOSisEmpty_r(h, g) == 1) return;
    AddRing(GEOSGetExteriorRing_r(h, g), out);
    const int holes = GEOSGetNumInteriorRings_r(h, g);
    for (int i = 0; i < holes; ++i) AddRing(GEOSGetInteriorRingN_r(h, g, i), out);
  } else if (type == GEOS_MULTIPOLYGON || type == GEOS_GEOMETRYCOLLECTION) {
    const int n = GEOSGetNumGeometries_r(h, g);
    for (int i = 0; i < n; ++i) CollectPolygons(GEOSGetGeometryN_r(h, g, i), out);
  }
}

}  // namespace

GEOSContextHandle_t GeosHandle() {
  thread_local ThreadContext context;
  if (!context.handle) Fail();
  return context.handle;
}

void GeosGeomDeleter::operator()(GEOSGeometry* g) const noexcept {
  // Uses the handle of the thread that runs the deleter, which need not be the one that created g.
  if (g) GEOSGeom_destroy_r(GeosHandle(), g);
}

double FineSagitta(const plane::Box& bounds) {
  const double e = bounds.Extent();
  // An extent of 1000 gives 0.001. A zero extent falls back to a fixed value, so the sagitta stays
  // above zero.
  return e > 0 ? e * 1e-6 : 1e-9;
}

bool GeosAnswer(char result) {
  // Must be tested first: read as a plain truth value, 2 would pass for yes.
  if (result == 2) Fail();
  return result == 1;
}

GeosGeom GeosPoint(const plane::Pt& p) {
  return Own(GEOSGeom_createPointFromXY_r(GeosHandle(), p.x, p.y));
}

GeosGeom ToGeos(const GeometryView& v, double sagitta, bool strict) {
  GEOSContextHandle_t h = GeosHandle();
  switch (v.type) {
    case kGeometryPoint:
      return v.set ? GeosPoint(v.point) : Own(GEOSGeom_createEmptyPoint_r(h));
    case kGeometryEnvelope: {
      if (!v.set) return Own(GEOSGeom_createEmptyPolygon_r(h));
      PartData ring = EnvelopeRing(v.box);
      // AreaToGeos only borrows the pointer, so the local ring has to live until it returns.
      return AreaToGeos({&ring}, sagitta, strict);
    }
    case kGeometryRing:
      return AreaToGeos({v.part}, sagitta, strict);
    case kGeometryPolygon: {
      std::vector<const PartData*> parts;
      for (const auto& m : v.members) {
        GeometryView mv;
        if (!ViewOf(m.get(), &mv) || !mv.part) throw kest::HResultError(E_INVALIDARG);
        if (!mv.part->Empty() || strict) parts.push_back(mv.part);
      }
      return AreaToGeos(parts, sagitta, strict);
    }
    case kGeometryMultipoint: {
      std::vector<GeosGeom> pts;
      for (const auto& m : v.members) {
        GeometryView mv;
        // Members without coordinates are skipped here, whereas a bag throws for a member it
        // cannot view.
        if (ViewOf(m.get(), &mv) && mv.set) pts.push_back(GeosPoint(mv.point));
      }
      return Collection(GEOS_MULTIPOINT, std::move(pts));
    }
    case kGeometryBag: {
      std::vector<GeosGeom> parts;
      for (const auto& m : v.members) {
        GeometryView mv;
        if (!ViewOf(m.get(), &mv)) throw kest::HResultError(E_INVALIDARG);
        parts.push_back(ToGeos(mv, sagitta, strict));
      }
      return Collection(GEOS_GEOMETRYCOLLECTION, std::move(parts));
    }
    default:
      break;
  }
  // Curves: a line, an arc, a path or a polyline; lone points stay points.
  std::vector<GeosGeom> lines, points;
  ForEachPart(v, [&](const PartData& part, LONG) {
    std::vector<plane::Pt> pts = Densified(part, sagitta);
    // A line string needs two points, so a part with a single vertex goes to points.
    if (pts.size() >= 2)
      lines.push_back(LineString(pts));
    else if (pts.size() == 1)
      points.push_back(GeosPoint(pts[0]));
  });
  // A single path, line or arc becomes a plain line string. A polyline stays a collection even
  // with one part, so its GEOS type does not change with the number of parts unless lone points
  // are present.
  if (v.type != kGeometryPolyline && points.empty() && lines.size() == 1)
    return std::move(lines[0]);
  if (points.empty()) return Collection(GEOS_MULTILINESTRING, std::move(lines));
  // In a mixed result the points come before the lines, so the order of the parts is not kept.
  for (auto& l : lines) points.push_back(std::move(l));
  return Collection(GEOS_GEOMETRYCOLLECTION, std::move(points));
}

kest::ComPtr<IGeometry> PolygonFromGeos(const GEOSGeometry* g) {
  std::vector<kest::ComPtr<IGeometry>> rings;
  // A null g gives a polygon without rings. Shells and holes are stored alike; ToGeos finds the
  // nesting again from their positions.
  if (g) CollectPolygons(g, &rings);
  return NewContainer(kGeometryPolygon, std::move(rings));
}

}  // namespace kest::platform
