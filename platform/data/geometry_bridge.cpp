/*
 * Converts between the plain Shape and geometry objects. MakeGeometry builds the objects straight
 * from a Shape. ShapeOf goes the other way: it first tries to read polylines and polygons from
 * their content through ViewOf, and otherwise leaves the work to Reader, which asks the
 * interfaces. Paths, rings, single segments, envelopes and bags have no ShapeKind of their own and
 * are folded into the four there are. Geometry that cannot be converted raises HResultError, so a
 * caller at a COM boundary has to catch it.
 */
#include "data/geometry_bridge.h"

#include "geometry/creators.h"
#include "geometry/geometry_impl.h"
#include "geometry/geometry_object.h"
#include "kestrt/boundary.h"

namespace kest::platform::data {

namespace {

using kest::ComPtr;
using Creator = HRESULT (*)(IUnknown*, REFIID, void**) noexcept;

// Reports a null creator as an unavailable class instead of calling it, and treats a success code
// that came without an object as a failure, so the returned pointer is never null.
template <class I>
ComPtr<I> Create(Creator create) {
  if (!create) throw HResultError(CLASS_E_CLASSNOTAVAILABLE, "geometry class not built");
  ComPtr<I> p;
  Check(create(nullptr, kest::IidOfV<I>, p.put_void()));
  if (!p) throw HResultError(E_FAIL, "no geometry object");
  return p;
}

template <class I, class From>
ComPtr<I> As(const ComPtr<From>& p) {
  ComPtr<I> q = p.template As<I>();
  if (!q) throw HResultError(E_NOINTERFACE, "geometry interface missing");
  return q;
}

// MakePart and MakeGeometry pass each coordinate they use through here, so a single NaN or
// infinity makes the whole conversion throw.
plane::Pt PointOf(XY p) {
  // The geometry objects take finite coordinates only, as their PutCoords does.
  if (!Finite(p.x, p.y)) throw HResultError(E_INVALIDARG, "coordinate not finite");
  return plane::Pt{p.x, p.y};
}

// A path or ring object holding the segments, built directly: each segment as a Line or a
// CircularArc given its three points would hold it.
ComPtr<IGeometry> MakePart(const Path& path, bool ring) {
  PartData part;
  part.segs.reserve(path.segments.size());
  for (const Segment& s : path.segments) {
    // The ends are checked for every segment, but mid only for an arc, since it means nothing on a
    // straight line.
    const plane::Pt from = PointOf(s.from), to = PointOf(s.to);
    if (s.arc)
      part.segs.push_back(ArcByThreePoints(from, PointOf(s.mid), to));
    else
      part.segs.push_back(plane::Seg::Line(from, to));
  }
  return NewPart(ring, std::move(part));
}

// The segments of one of our path or ring objects, as the interfaces would give them.
Path PathOfPart(const PartData& part) {
  Path p;
  p.segments.reserve(part.segs.size());
  for (const plane::Seg& g : part.segs) {
    Segment s;
    s.from = {g.from.x, g.from.y};
    s.to = {g.to.x, g.to.y};
    s.arc = g.arc;
    if (g.arc) s.mid = {g.mid.x, g.mid.y};
    p.segments.push_back(s);
  }
  return p;
}

// The parts of one of our polylines or polygons read from their content; false when a member
// is not one of our paths or rings (then the interfaces read it).
bool PartsOfView(const GeometryView& v, Shape* out) {
  // All members are checked before the first path is written, so a false return leaves out->paths
  // as it was.
  std::vector<const PartData*> parts;
  parts.reserve(v.members.size());
  for (const ComPtr<IGeometry>& m : v.members) {
    GeometryView mv;
    if (!ViewOf(m.get(), &mv) || !mv.part) return false;
    parts.push_back(mv.part);
  }
  // Parts without segments are dropped, as Reader::Parts does, so both ways of reading yield the
  // same Shape.
  for (const PartData* part : parts)
    if (!part->segs.empty()) out->paths.push_back(PathOfPart(*part));
  return true;
}

XY CoordsOf(IPoint* p) {
  XY xy;
  Check(p->QueryCoords(&xy.x, &xy.y));
  return xy;
}

// Scratch points reused while reading one geometry.
struct Reader {
  ComPtr<IPoint> a = Create<IPoint>(CreatePoint);
  ComPtr<IPoint> b = Create<IPoint>(CreatePoint);
  ComPtr<IPoint> c = Create<IPoint>(CreatePoint);

  // Overwrites the scratch points on each call and copies their coordinates out before returning.
  // Any type other than a circular arc is reduced to a straight line between its end points.
  Segment SegmentOf(ISegment* seg) {
    LONG type = 0;
    Check(seg->get_SegmentType(&type));
    Segment s;
    if (type == kGeometryCircularArc) {
      ComPtr<ICircularArc> arc = kest::QueryTo<ICircularArc>(seg);
      if (!arc) throw HResultError(E_INVALIDARG, "arc without ICircularArc");
      Check(arc->QueryCoordsByThreePoints(a.get(), b.get(), c.get()));
      s.arc = true;
      s.from = CoordsOf(a.get());
      s.mid = CoordsOf(b.get());
      s.to = CoordsOf(c.get());
    } else {
      Check(seg->QueryFromPoint(a.get()));
      Check(seg->QueryToPoint(c.get()));
      s.from = CoordsOf(a.get());
      s.to = CoordsOf(c.get());
    }
    return s;
  }

  Path PathOf(IUnknown* part) {
    ComPtr<ISegmentCollection> segs = kest::QueryTo<ISegmentCollection>(part);
    if (!segs) throw HResultError(E_INVALIDARG, "part without segments");
    LONG n = 0;
    Check(segs->get_SegmentCount(&n));
    Path p;
    p.segments.reserve(static_cast<size_t>(n));
    for (LONG i = 0; i < n; ++i) {
      ComPtr<ISegment> seg;
      Check(segs->get_Segment(i, seg.put()));
      p.segments.push_back(SegmentOf(seg.get()));
    }
    return p;
  }

  // Appends to out->paths without clearing it, so the list must be empty beforehand if only this
  // geometry's parts are wanted.
  void Parts(IGeometry* g, Shape* out) {
    ComPtr<IGeometryCollection> parts = kest::QueryTo<IGeometryCollection>(g);
    if (!parts) throw HResultError(E_INVALIDARG, "no parts");
    LONG n = 0;
    Check(parts->get_GeometryCount(&n));
    for (LONG i = 0; i < n; ++i) {
      ComPtr<IGeometry> part;
      Check(parts->get_Geometry(i, part.put()));
      Path p = PathOf(part.get());
      if (!p.segments.empty()) out->paths.push_back(std::move(p));
    }
  }

  // Recurses only for bags; depth is the number of bags around g, and ShapeOf starts it at 0.
  Shape Read(IGeometry* g, int depth) {
    if (!g) throw HResultError(E_POINTER, "no geometry");
    LONG type = 0;
    Check(g->get_GeometryType(&type));
    Shape s;
    switch (type) {
      case kGeometryPoint: {
        s.kind = ShapeKind::kPoint;
        VARIANT_BOOL empty = VARIANT_FALSE;
        Check(g->get_IsEmpty(&empty));
        // An empty point keeps its kind but adds no coordinates; MakeGeometry turns such a Shape
        // back into an empty point.
        if (!empty) {
          ComPtr<IPoint> p = kest::QueryTo<IPoint>(g);
          if (!p) throw HResultError(E_INVALIDARG, "point without IPoint");
          s.points.push_back(CoordsOf(p.get()));
        }
        return s;
      }
      case kGeometryMultipoint: {
        s.kind = ShapeKind::kMultipoint;
        ComPtr<IPointCollection> pts = kest::QueryTo<IPointCollection>(g);
        if (!pts) throw HResultError(E_INVALIDARG, "multipoint without points");
        LONG n = 0;
        Check(pts->get_PointCount(&n));
        for (LONG i = 0; i < n; ++i) {
          ComPtr<IPoint> p;
          Check(pts->get_Point(i, p.put()));
          s.points.push_back(CoordsOf(p.get()));
        }
        return s;
      }
      case kGeometryPolyline:
      case kGeometryPolygon: {
        s.kind = type == kGeometryPolygon ? ShapeKind::kPolygon : ShapeKind::kPolyline;
        GeometryView v;
        // ShapeOf has tried this for the outermost geometry, but the polylines and polygons inside
        // a bag arrive here directly.
        if (ViewOf(g, &v) && v.type == type && PartsOfView(v, &s)) return s;
        s.paths.clear();
        Parts(g, &s);
        return s;
      }
      case kGeometryPath:
      // A lone ring becomes a polygon of one ring and a lone path a polyline of one path; without
      // segments the Shape has its kind and no paths.
      case kGeometryRing: {
        s.kind = type == kGeometryRing ? ShapeKind::kPolygon : ShapeKind::kPolyline;
        Path p = PathOf(g);
        if (!p.segments.empty()) s.paths.push_back(std::move(p));
        return s;
      }
      case kGeometryLine:
      case kGeometryCircularArc: {
        s.kind = ShapeKind::kPolyline;
        ComPtr<ISegment> seg = kest::QueryTo<ISegment>(g);
        if (!seg) throw HResultError(E_INVALIDARG, "segment without ISegment");
        s.paths.push_back(Path{{SegmentOf(seg.get())}});
        return s;
      }
      case kGeometryEnvelope: {
        s.kind = ShapeKind::kPolygon;
        VARIANT_BOOL empty = VARIANT_FALSE;
        Check(g->get_IsEmpty(&empty));
        // Leaves before the bounds are asked for, giving a polygon without rings.
        if (empty) return s;
        ComPtr<IEnvelope> e = kest::QueryTo<IEnvelope>(g);
        if (!e) throw HResultError(E_INVALIDARG, "envelope without IEnvelope");
        double x0, y0, x1, y1;
        Check(e->get_XMin(&x0));
        Check(e->get_YMin(&y0));
        Check(e->get_XMax(&x1));
        Check(e->get_YMax(&y1));
        // Five corners give four segments, each from c[i] to c[i + 1], and repeating the first
        // corner closes the ring. Bounds 0, 0, 2, 1 run (0,0), (0,1), (2,1), (2,0), (0,0), which
        // is clockwise with y upwards.
        XY c[] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}};
        Path ring;
        for (int i = 0; i < 4; ++i) ring.segments.push_back({c[i], c[i + 1], false, {}});
        s.paths.push_back(std::move(ring));
        return s;
      }
      case kGeometryBag: {
        // The outermost bag has depth 0, so five levels are read and a sixth throws. The limit
        // also ends the recursion for a bag that contains itself.
        if (depth > 4) throw HResultError(E_INVALIDARG, "bag nested too deep");
        ComPtr<IGeometryCollection> members = kest::QueryTo<IGeometryCollection>(g);
        if (!members) throw HResultError(E_INVALIDARG, "bag without members");
        LONG n = 0;
        Check(members->get_GeometryCount(&n));
        std::optional<ShapeKind> kind;
        for (LONG i = 0; i < n; ++i) {
          ComPtr<IGeometry> m;
          Check(members->get_Geometry(i, m.put()));
          Shape part = Read(m.get(), depth + 1);
          // Points count as multipoints, so a bag may mix the two, while points beside a polyline
          // throw. Empty members count as well: an empty inner bag reads as a multipoint and
          // clashes with polylines.
          ShapeKind k = part.kind == ShapeKind::kPoint ? ShapeKind::kMultipoint : part.kind;
          if (kind && *kind != k) throw HResultError(E_INVALIDARG, "mixed bag");
          kind = k;
          // Members are merged into one flat Shape in bag order; which member a point or path came
          // from is lost.
          s.points.insert(s.points.end(), part.points.begin(), part.points.end());
          s.paths.insert(s.paths.end(), part.paths.begin(), part.paths.end());
        }
        // A bag without members becomes a multipoint without points.
        s.kind = kind.value_or(ShapeKind::kMultipoint);
        return s;
      }
      default:
        throw HResultError(E_INVALIDARG, "geometry type not storable");
    }
  }
};

}  // namespace

ComPtr<IGeometry> MakeGeometry(const Shape& s) {
  switch (s.kind) {
    case ShapeKind::kPoint:
      // Only the first point matters for this kind; any others are ignored.
      if (s.points.empty()) return NewGeometry(kGeometryPoint);
      return NewPoint(PointOf(s.points.front()));
    case ShapeKind::kMultipoint: {
      std::vector<ComPtr<IGeometry>> points;
      points.reserve(s.points.size());
      for (XY xy : s.points) points.push_back(NewPoint(PointOf(xy)));
      return NewContainer(kGeometryMultipoint, std::move(points));
    }
    case ShapeKind::kPolyline:
    case ShapeKind::kPolygon: {
      bool polygon = s.kind == ShapeKind::kPolygon;
      std::vector<ComPtr<IGeometry>> parts;
      parts.reserve(s.paths.size());
      // The flag makes each path a ring for a polygon and an open-type path for a polyline; the
      // segments are taken as they are, and nothing here closes a ring.
      for (const Path& p : s.paths) parts.push_back(MakePart(p, polygon));
      return NewContainer(polygon ? kGeometryPolygon : kGeometryPolyline, std::move(parts));
    }
  }
  throw HResultError(E_INVALIDARG, "shape kind");
}

Shape ShapeOf(IGeometry* geometry) {
  // Our own polylines and polygons are read from their content, without the scratch points.
  GeometryView v;
  if (ViewOf(geometry, &v) && (v.type == kGeometryPolyline || v.type == kGeometryPolygon)) {
    Shape s;
    s.kind = v.type == kGeometryPolygon ? ShapeKind::kPolygon : ShapeKind::kPolyline;
    // This Shape is local, so when a member cannot be viewed it is dropped and Reader starts
    // afresh.
    if (PartsOfView(v, &s)) return s;
  }
  // Building a Reader creates its three scratch points, a cost paid only once the direct reading
  // has not worked.
  Reader r;
  return r.Read(geometry, 0);
}

// Covers the four storable kinds and the bag; other types, such as a path or an envelope, throw
// E_INVALIDARG.
ComPtr<IGeometry> MakeEmptyGeometry(LONG type) {
  switch (type) {
    case kGeometryPoint:
      return Create<IGeometry>(CreatePoint);
    case kGeometryMultipoint:
      return Create<IGeometry>(CreateMultipoint);
    case kGeometryPolyline:
      return Create<IGeometry>(CreatePolyline);
    case kGeometryPolygon:
      return Create<IGeometry>(CreatePolygon);
    case kGeometryBag:
      return Create<IGeometry>(CreateGeometryBag);
    default:
      throw HResultError(E_INVALIDARG, "no geometry class for the type");
  }
}

}  // namespace kest::platform::data
