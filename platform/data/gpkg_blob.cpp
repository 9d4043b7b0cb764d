/*
 * Translates between geometry blobs and Shape. Decoding steps over the GeoPackage header and hands
 * the rest to a recursive WkbReader, which flattens nested geometries into one list of points or
 * paths. Encoding refuses shapes that are not finite, lets EncodeWkb choose a geometry type the
 * column accepts, has WkbWriter produce the bytes and then puts the header in front. Reader and
 * writer hold their state for a single call, and failures come back as empty results rather than
 * exceptions.
 */
#include "data/gpkg_blob.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace kest::platform::data {

namespace {

struct TypeName {
  GeomType type;
  const char* name;
};
// Serves both directions of the name lookup. Names must be in upper case, since ParseGeomTypeName
// folds the letters of its argument but not those of the table.
constexpr TypeName kTypeNames[] = {
    {GeomType::kGeometry, "GEOMETRY"},
    {GeomType::kPoint, "POINT"},
    {GeomType::kLineString, "LINESTRING"},
    {GeomType::kPolygon, "POLYGON"},
    {GeomType::kMultiPoint, "MULTIPOINT"},
    {GeomType::kMultiLineString, "MULTILINESTRING"},
    {GeomType::kMultiPolygon, "MULTIPOLYGON"},
    {GeomType::kGeometryCollection, "GEOMETRYCOLLECTION"},
    {GeomType::kCircularString, "CIRCULARSTRING"},
    {GeomType::kCompoundCurve, "COMPOUNDCURVE"},
    {GeomType::kCurvePolygon, "CURVEPOLYGON"},
    {GeomType::kMultiCurve, "MULTICURVE"},
    {GeomType::kMultiSurface, "MULTISURFACE"},
    {GeomType::kCurve, "CURVE"},
    {GeomType::kSurface, "SURFACE"},
};

// Bounds the recursion, so deeply nested input cannot exhaust the stack. The outermost geometry
// has depth 0; a body at depth 8 is still read and one at depth 9 fails.
constexpr int kMaxDepth = 8;

// Reverses the four bytes: 0x01020304 becomes 0x04030201.
uint32_t Swap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
// Each half is reversed by itself and the halves change places, which reverses all eight bytes.
uint64_t Swap64(uint64_t v) {
  return (uint64_t{Swap32(static_cast<uint32_t>(v))} << 32) |
         Swap32(static_cast<uint32_t>(v >> 32));
}

// Reads well-known binary; every failure (short input, bad code, wrong member type) sets failed.
class WkbReader {
 public:
  // Keeps a view of the bytes, not a copy, so they must outlive the reader. zm may be null when Z
  // and M are not wanted.
  WkbReader(std::span<const uint8_t> data, ZmValues* zm) : data_(data), zm_(zm) {}

  bool failed() const { return failed_; }
  // Cannot wrap around: pos_ moves forward only after a check that enough bytes are left.
  size_t remaining() const { return data_.size() - pos_; }

  // One geometry into shape; parent_kind is the kind required by the enclosing collection.
  bool ReadGeometry(Shape* shape, int depth) {
    Header h;
    if (!ReadHeader(&h)) return false;
    return ReadBody(h, shape, depth);
  }

 private:
  struct Header {
    bool little = true;
    uint32_t base = 0;
    int dims = 2;
    bool z = false;
    bool m = false;
  };

  bool Fail() {
    failed_ = true;
    return false;
  }

  bool ReadHeader(Header* h) {
    // Five bytes are the order byte and the four-byte type code.
    if (remaining() < 5) return Fail();
    uint8_t order = data_[pos_++];
    if (order > 1) return Fail();
    h->little = order == 1;
    // Every nested geometry states its own byte order. A member's order stays in force after it
    // ends, which is harmless because the parent reads its count before its members and each
    // following member begins with a header.
    little_ = h->little;
    uint32_t code = ReadU32();
    bool z = false, m = false;
    // Extended forms with high flag bits are accepted as well as the ISO thousands.
    if (code & 0x80000000u) z = true;
    if (code & 0x40000000u) m = true;
    code &= 0x0FFFFFFFu;
    // The thousands carry the dimensions and the remainder the type: 3001 gives 3 and 1, a point
    // with Z and M, so four doubles per vertex.
    uint32_t thousands = code / 1000;
    h->base = code % 1000;
    if (thousands == 1 || thousands == 3) z = true;
    if (thousands == 2 || thousands == 3) m = true;
    if (thousands > 3) return Fail();
    h->dims = 2 + (z ? 1 : 0) + (m ? 1 : 0);
    h->z = z;
    h->m = m;
    return !failed_;
  }

  // Short input yields 0 and leaves the position alone. The value cannot be told from a real 0, so
  // callers have to look at failed_ before relying on it.
  uint32_t ReadU32() {
    if (remaining() < 4) {
      failed_ = true;
      return 0;
    }
    uint32_t v;
    std::memcpy(&v, data_.data() + pos_, 4);
    pos_ += 4;
    // Swaps when the input's order and the machine's order differ, whichever of the two is
    // little-endian.
    if (little_ != (std::endian::native == std::endian::little)) v = Swap32(v);
    return v;
  }

  double ReadDouble() {
    if (remaining() < 8) {
      failed_ = true;
      return 0;
    }
    uint64_t v;
    std::memcpy(&v, data_.data() + pos_, 8);
    pos_ += 8;
    if (little_ != (std::endian::native == std::endian::little)) v = Swap64(v);
    return std::bit_cast<double>(v);
  }

  // A count of items that each need at least min_bytes: refuses counts the input cannot hold.
  bool ReadCount(size_t min_bytes, uint32_t* n) {
    *n = ReadU32();
    if (failed_) return false;
    // Dividing avoids the overflow a multiplication could have. With 100 bytes left and 16 per
    // vertex, at most 6 vertices are accepted; this also keeps a false count from causing a huge
    // reserve in ReadPoints.
    if (min_bytes && *n > remaining() / min_bytes) return Fail();
    return true;
  }

  // One vertex's Z and M values after its x and y, kept when the caller asked for them.
  void ReadZm(const Header& h, XY p) {
    // Z always takes the first slot and M the second, even when only M is present. The values are
    // read even if nobody asked for them, because the position must move past them.
    std::array<double, 2> zm = {0, 0};
    if (h.z) zm[0] = ReadDouble();
    if (h.m) zm[1] = ReadDouble();
    if (zm_ && (h.z || h.m)) {
      zm_->z = zm_->z || h.z;
      zm_->m = zm_->m || h.m;
      zm_->vertices.push_back({p, zm});
    }
  }

  bool ReadPoints(const Header& h, std::vector<XY>* pts) {
    uint32_t n;
    if (!ReadCount(8u * static_cast<unsigned>(h.dims), &n)) return false;
    pts->reserve(pts->size() + n);
    for (uint32_t i = 0; i < n; ++i) {
      // Braces evaluate their items from left to right, so x is read before y; constructor
      // parentheses would not promise that order.
      XY p{ReadDouble(), ReadDouble()};
      ReadZm(h, p);
      // A vertex that is not finite has no place in a shape (it would meet every search).
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return Fail();
      pts->push_back(p);
    }
    return !failed_;
  }

  static void AppendLines(const std::vector<XY>& pts, Path* path) {
    // n points make n - 1 segments, so an empty list or a single point adds nothing.
    for (size_t i = 1; i < pts.size(); ++i)
      path->segments.push_back({pts[i - 1], pts[i], false, {}});
  }

  bool AppendArcs(const std::vector<XY>& pts, Path* path) {
    if (pts.empty()) return true;
    // Neighbouring arcs share an end point, so n arcs need 2n + 1 points. Five points give the
    // arcs 0-1-2 and 2-3-4; an even number, or a single point, fits no chain.
    if (pts.size() < 3 || pts.size() % 2 == 0) return Fail();
    for (size_t i = 0; i + 2 < pts.size(); i += 2)
      path->segments.push_back({pts[i], pts[i + 2], true, pts[i + 1]});
    return true;
  }

  // A curve member (LINESTRING, CIRCULARSTRING or COMPOUNDCURVE) appended to path.
  bool ReadCurveInto(Path* path, int depth, bool allow_compound) {
    Header h;
    if (!ReadHeader(&h)) return false;
    return ReadCurveBody(h, path, depth, allow_compound);
  }

  bool ReadCurveBody(const Header& h, Path* path, int depth, bool allow_compound) {
    std::vector<XY> pts;
    switch (static_cast<GeomType>(h.base)) {
      case GeomType::kLineString:
        if (!ReadPoints(h, &pts)) return false;
        // One vertex makes no segment and would be lost silently, so it fails. A count of zero is
        // accepted as the empty line.
        if (pts.size() == 1) return Fail();
        AppendLines(pts, path);
        return true;
      case GeomType::kCircularString:
        if (!ReadPoints(h, &pts)) return false;
        return AppendArcs(pts, path);
      case GeomType::kCompoundCurve: {
        // Members are read with allow_compound false, so a compound curve inside another one is
        // refused.
        if (!allow_compound || depth > kMaxDepth) return Fail();
        uint32_t n;
        // The smallest member takes 9 bytes: a 5-byte header and a 4-byte count.
        if (!ReadCount(9, &n)) return false;
        for (uint32_t i = 0; i < n; ++i) {
          // Index of the first segment this member will add. It shows whether the member added
          // anything and where the joint with the previous member lies.
          size_t before = path->segments.size();
          if (!ReadCurveInto(path, depth + 1, false)) return false;
          // Each member starts where the one before it ended; a gap is no compound curve.
          if (path->segments.size() == before) return Fail();
          // The joint is compared exactly, without a tolerance, because the path is later written
          // as one chain with shared vertices.
          if (before > 0 && path->segments[before].from != path->segments[before - 1].to)
            return Fail();
        }
        return true;
      }
      default:
        return Fail();
    }
  }

  bool ReadPolygonBody(const Header& h, bool curved, Shape* shape, int depth) {
    uint32_t n;
    // Four bytes, the point count, is the least a plain ring takes. Rings of a curved polygon have
    // a header as well, so the bound holds for them too.
    if (!ReadCount(4, &n)) return false;
    for (uint32_t i = 0; i < n; ++i) {
      Path ring;
      if (curved) {
        if (!ReadCurveInto(&ring, depth + 1, true)) return false;
      } else {
        std::vector<XY> pts;
        if (!ReadPoints(h, &pts)) return false;
        AppendLines(pts, &ring);
      }
      // Rings are kept as read. Empty ones are dropped and open ones closed when the shape is
      // written.
      shape->paths.push_back(std::move(ring));
    }
    return true;
  }

  bool ReadBody(const Header& h, Shape* shape, int depth) {
    if (depth > kMaxDepth) return Fail();
    switch (static_cast<GeomType>(h.base)) {
      case GeomType::kPoint: {
        shape->kind = ShapeKind::kPoint;
        XY p{ReadDouble(), ReadDouble()};
        ReadZm(h, p);
        // Checked before the coordinates, since a short read returns 0 and would otherwise pass
        // for a point at the origin.
        if (failed_) return false;
        // Both coordinates must be NaN to mean the empty point; a single NaN falls through to the
        // failure below.
        if (std::isnan(p.x) && std::isnan(p.y)) return true;  // the empty point
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return Fail();
        shape->points.push_back(p);
        return true;
      }
      case GeomType::kLineString:
      case GeomType::kCircularString:
      case GeomType::kCompoundCurve: {
        shape->kind = ShapeKind::kPolyline;
        Path path;
        if (!ReadCurveBody(h, &path, depth, true)) return false;
        // An empty line is a polyline without paths, not one holding an empty path.
        if (!path.segments.empty()) shape->paths.push_back(std::move(path));
        return true;
      }
      case GeomType::kPolygon:
      case GeomType::kCurvePolygon:
        shape->kind = ShapeKind::kPolygon;
        return ReadPolygonBody(h, static_cast<GeomType>(h.base) == GeomType::kCurvePolygon, shape,
                               depth);
      case GeomType::kMultiPoint:
        return ReadMembers(ShapeKind::kMultipoint, {GeomType::kPoint}, shape, depth);
      case GeomType::kMultiLineString:
        return ReadMembers(ShapeKind::kPolyline, {GeomType::kLineString}, shape, depth);
      case GeomType::kMultiCurve:
        return ReadMembers(
            ShapeKind::kPolyline,
            {GeomType::kLineString, GeomType::kCircularString, GeomType::kCompoundCurve}, shape,
            depth);
      case GeomType::kMultiPolygon:
        return ReadMembers(ShapeKind::kPolygon, {GeomType::kPolygon}, shape, depth);
      case GeomType::kMultiSurface:
        return ReadMembers(ShapeKind::kPolygon, {GeomType::kPolygon, GeomType::kCurvePolygon},
                           shape, depth);
      case GeomType::kGeometryCollection:
        return ReadCollection(shape, depth);
      default:
        return Fail();
    }
  }

  bool ReadMembers(ShapeKind kind, std::initializer_list<GeomType> allowed, Shape* shape,
                   int depth) {
    shape->kind = kind;
    uint32_t n;
    if (!ReadCount(9, &n)) return false;
    for (uint32_t i = 0; i < n; ++i) {
      Header h;
      if (!ReadHeader(&h)) return false;
      // The type is checked on the header, before the body is read, so a member of another kind
      // never reaches the shape.
      if (std::find(allowed.begin(), allowed.end(), static_cast<GeomType>(h.base)) == allowed.end())
        return Fail();
      // Each member gets a shape of its own because ReadBody sets the kind: points inside a
      // multipoint would otherwise turn the whole shape into a single point.
      Shape member;
      if (!ReadBody(h, &member, depth + 1)) return false;
      Merge(member, shape);
    }
    shape->kind = kind;
    return true;
  }

  // Which member a path came from is not kept. The rings of several polygons end up in one list,
  // and GroupRings sorts them into surfaces again on writing.
  static void Merge(const Shape& member, Shape* into) {
    into->points.insert(into->points.end(), member.points.begin(), member.points.end());
    into->paths.insert(into->paths.end(), member.paths.begin(), member.paths.end());
  }

  // A collection becomes the one kind its members share: points, curves or surfaces.
  bool ReadCollection(Shape* shape, int depth) {
    uint32_t n;
    if (!ReadCount(9, &n)) return false;
    std::optional<ShapeKind> kind;
    for (uint32_t i = 0; i < n; ++i) {
      Shape member;
      if (!ReadGeometry(&member, depth + 1)) return false;
      // Single points count as multipoints, so a collection may mix the two. A point next to a
      // line differs in kind and fails.
      ShapeKind k = member.kind == ShapeKind::kPoint ? ShapeKind::kMultipoint : member.kind;
      if (kind && *kind != k) return Fail();
      kind = k;
      Merge(member, shape);
    }
    // A collection without members has no kind to share and becomes an empty multipoint.
    shape->kind = kind.value_or(ShapeKind::kMultipoint);
    return true;
  }

  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  bool little_ = true;
  bool failed_ = false;
  ZmValues* zm_;
};

// Little-endian well-known binary output.
class WkbWriter {
 public:
  std::vector<uint8_t> out;
  std::vector<GeomType> used;
  const ZmOutput* zm = nullptr;  // Z and M values to write after each x and y

  bool HasZ() const { return zm && zm->z; }
  bool HasM() const { return zm && zm->m; }

  void Header(GeomType t) {
    out.push_back(1);
    // Adds the dimension thousands that ReadHeader takes apart: a point, code 1, with Z and M is
    // written as 3001.
    U32(static_cast<uint32_t>(t) + (HasZ() ? 1000u : 0u) + (HasM() ? 2000u : 0u));
    // Notes each extension type once, however many members use it; EncodeBlob hands the list to
    // its caller.
    if (IsExtensionGeomType(t) && std::find(used.begin(), used.end(), t) == used.end())
      used.push_back(t);
  }
  void U32(uint32_t v) {
    // Shifting the value out byte by byte gives little-endian output on any machine, matching the
    // order byte 1 that Header writes.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void Double(double d) {
    uint64_t v = std::bit_cast<uint64_t>(d);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void Xy(XY p) {
    Double(p.x);
    Double(p.y);
    if (!HasZ() && !HasM()) return;
    std::array<double, 2> v = {0, 0};
    // Tested before the lookup: the empty point needs NaN in every ordinate, and NaN would make a
    // poor search key.
    if (std::isnan(p.x) && std::isnan(p.y)) {
      v = {p.x, p.x};  // the empty point
    } else if (auto it = zm->values.find({p.x, p.y}); it != zm->values.end()) {
      v = it->second;
    }
    if (HasZ()) Double(v[0]);
    if (HasM()) Double(v[1]);
  }

  void Point(const std::vector<XY>& pts) {
    Header(GeomType::kPoint);
    if (pts.empty()) {
      Xy({std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()});
    } else {
      Xy(pts.front());
    }
  }
  void MultiPoint(const std::vector<XY>& pts) {
    Header(GeomType::kMultiPoint);
    U32(static_cast<uint32_t>(pts.size()));
    for (XY p : pts) Point({p});
  }

  // Takes the start of the first segment and then only ends, so it relies on the segments forming
  // a chain. Middle points of arcs are left out; callers use it for paths or runs without arcs.
  // With close, a repeat of the first vertex is added when the ends differ.
  static std::vector<XY> Vertices(const Path& p, bool close) {
    std::vector<XY> v;
    for (const Segment& s : p.segments) {
      if (v.empty()) v.push_back(s.from);
      v.push_back(s.to);
    }
    if (close && !v.empty() && v.front() != v.back()) v.push_back(v.front());
    return v;
  }
  void PointList(const std::vector<XY>& v) {
    U32(static_cast<uint32_t>(v.size()));
    for (XY p : v) Xy(p);
  }
  void LineString(const Path& p, bool close) {
    Header(GeomType::kLineString);
    PointList(Vertices(p, close));
  }
  static bool AllArcs(const Path& p) {
    return !p.segments.empty() && std::all_of(p.segments.begin(), p.segments.end(),
                                              [](const Segment& s) { return s.arc; });
  }
  // A chain of arcs as one CIRCULARSTRING: start, then middle and end of each arc.
  void CircularString(const std::vector<Segment>& arcs) {
    Header(GeomType::kCircularString);
    // One start point and two more per arc: three arcs make 7 points.
    U32(static_cast<uint32_t>(arcs.empty() ? 0 : 1 + 2 * arcs.size()));
    if (arcs.empty()) return;
    Xy(arcs.front().from);
    for (const Segment& s : arcs) {
      Xy(s.mid);
      Xy(s.to);
    }
  }
  void CompoundCurve(const Path& p, bool close) {
    std::vector<Segment> segs = p.segments;
    // An open ring is closed with a straight segment, which then joins the last run or starts a
    // new line run.
    if (close && !segs.empty() && segs.front().from != segs.back().to)
      segs.push_back({segs.back().to, segs.front().from, false, {}});
    // Runs of lines become LINESTRING members, runs of arcs CIRCULARSTRING members.
    std::vector<std::pair<size_t, size_t>> runs;
    // Each pass takes the longest stretch of one sort as a half-open range: line, line, arc gives
    // {0, 2} and {2, 3}. j moves at least one step, so the loop ends.
    for (size_t i = 0; i < segs.size();) {
      size_t j = i;
      while (j < segs.size() && segs[j].arc == segs[i].arc) ++j;
      runs.push_back({i, j});
      i = j;
    }
    Header(GeomType::kCompoundCurve);
    U32(static_cast<uint32_t>(runs.size()));
    for (auto [i, j] : runs) {
      std::vector<Segment> run(segs.begin() + static_cast<long>(i),
                               segs.begin() + static_cast<long>(j));
      if (run.front().arc) {
        CircularString(run);
      } else {
        Path lines{run};
        LineString(lines, false);
      }
    }
  }
  // The most specific curve for one path or ring.
  void Curve(const Path& p, bool close) {
    // A ring of arcs that does not close needs a straight closing line, which a CIRCULARSTRING
    // cannot hold. Such a ring goes to CompoundCurve instead.
    bool closing_gap = close && !p.segments.empty() && !p.IsClosed();
    if (!p.HasArcs()) {
      LineString(p, close);
    } else if (AllArcs(p) && !closing_gap) {
      CircularString(p.segments);
    } else {
      CompoundCurve(p, close);
    }
  }
  // One shell with its holes.
  void Surface(const std::vector<const Path*>& rings, bool curved) {
    Header(curved ? GeomType::kCurvePolygon : GeomType::kPolygon);
    U32(static_cast<uint32_t>(rings.size()));
    for (const Path* r : rings) {
      // Rings of a CURVEPOLYGON are complete geometries with headers of their own; those of a
      // POLYGON are bare point lists.
      if (curved)
        Curve(*r, true);
      else
        PointList(Vertices(*r, true));
    }
  }
};

// The pointers refer to the caller's vector, which must stay alive and unchanged while they are
// used.
std::vector<const Path*> NonEmpty(const std::vector<Path>& paths) {
  std::vector<const Path*> out;
  for (const Path& p : paths)
    if (!p.segments.empty()) out.push_back(&p);
  return out;
}

// Picks the geometry type from the shape's kind and the column's type. It returns false before
// writing anything when the column cannot hold the shape, for example arcs in a LINESTRING column
// or two paths in a COMPOUNDCURVE column.
bool EncodeWkb(const Shape& s, GeomType column, WkbWriter* w) {
  using T = GeomType;
  switch (s.kind) {
    case ShapeKind::kPoint:
    case ShapeKind::kMultipoint: {
      // Zero points count as single, so an empty shape can go into a POINT column as the empty
      // point. In a GEOMETRY column a multipoint of one point stays a multipoint.
      bool single = s.points.size() <= 1;
      if ((column == T::kPoint || (column == T::kGeometry && s.kind == ShapeKind::kPoint)) &&
          single) {
        w->Point(s.points);
        return true;
      }
      if (column == T::kMultiPoint || column == T::kGeometry || column == T::kGeometryCollection) {
        w->MultiPoint(s.points);
        return true;
      }
      return false;
    }
    case ShapeKind::kPolyline: {
      auto paths = NonEmpty(s.paths);
      bool arcs = s.HasArcs();
      bool one = paths.size() <= 1;
      // Gives first something to refer to when there are no paths, so an empty polyline is written
      // as an empty curve. It has to live as long as first does.
      Path empty;
      const Path& first = paths.empty() ? empty : *paths.front();
      switch (column) {
        case T::kLineString:
          if (!one || arcs) return false;
          w->LineString(first, false);
          return true;
        case T::kCircularString:
          // AllArcs is false for an empty path, hence the separate test that lets an empty
          // polyline through.
          if (!one || (!paths.empty() && !WkbWriter::AllArcs(first))) return false;
          w->CircularString(first.segments);
          return true;
        case T::kCompoundCurve:
          if (!one) return false;
          w->CompoundCurve(first, false);
          return true;
        case T::kCurve:
          if (!one) return false;
          w->Curve(first, false);
          return true;
        case T::kGeometry:
          if (one) {
            w->Curve(first, false);
            return true;
          }
          // Several paths in a GEOMETRY column are written like those of a collection column:
          // MULTILINESTRING when all are straight, MULTICURVE as soon as one has an arc.
          [[fallthrough]];
        case T::kMultiLineString:
        case T::kMultiCurve:
        case T::kGeometryCollection:
          if (column == T::kMultiLineString && arcs) return false;
          if (column == T::kMultiLineString || !arcs) {
            w->Header(T::kMultiLineString);
            w->U32(static_cast<uint32_t>(paths.size()));
            for (const Path* p : paths) w->LineString(*p, false);
          } else {
            w->Header(T::kMultiCurve);
            w->U32(static_cast<uint32_t>(paths.size()));
            for (const Path* p : paths) w->Curve(*p, false);
          }
          return true;
        default:
          return false;
      }
    }
    case ShapeKind::kPolygon: {
      std::vector<Path> rings;
      // Copied without the empty rings into one vector, because GroupRings answers with indexes
      // into exactly this list.
      for (const Path* p : NonEmpty(s.paths)) rings.push_back(*p);
      auto groups = GroupRings(rings);
      bool arcs = s.HasArcs();
      auto group_rings = [&](const std::vector<size_t>& g) {
        std::vector<const Path*> out;
        for (size_t i : g) out.push_back(&rings[i]);
        return out;
      };
      bool one = groups.size() <= 1;
      std::vector<const Path*> first =
          groups.empty() ? std::vector<const Path*>{} : group_rings(groups.front());
      switch (column) {
        case T::kPolygon:
          if (!one || arcs) return false;
          w->Surface(first, false);
          return true;
        case T::kCurvePolygon:
          if (!one) return false;
          // A CURVEPOLYGON column gets that type even when the rings are all straight, whereas
          // SURFACE and GEOMETRY columns get it only when there are arcs.
          w->Surface(first, true);
          return true;
        case T::kSurface:
          if (!one) return false;
          w->Surface(first, arcs);
          return true;
        case T::kGeometry:
          if (one) {
            w->Surface(first, arcs);
            return true;
          }
          [[fallthrough]];
        case T::kMultiPolygon:
        case T::kMultiSurface:
        case T::kGeometryCollection:
          if (column == T::kMultiPolygon && arcs) return false;
          w->Header(arcs ? T::kMultiSurface : T::kMultiPolygon);
          w->U32(static_cast<uint32_t>(groups.size()));
          for (const auto& g : groups) {
            auto gr = group_rings(g);
            // Decided for each surface on its own: in a MULTISURFACE of two, the one with an arc
            // becomes a CURVEPOLYGON and the straight one stays a POLYGON.
            bool curved =
                std::any_of(gr.begin(), gr.end(), [](const Path* p) { return p->HasArcs(); });
            w->Surface(gr, curved);
          }
          return true;
        default:
          return false;
      }
    }
  }
  return false;
}

}  // namespace

std::optional<GeomType> ParseGeomTypeName(std::string_view name) {
  for (const TypeName& t : kTypeNames) {
    std::string_view n(t.name);
    // Folds ASCII letters by hand, so the locale has no say: Point matches POINT. The sizes are
    // compared first, which keeps std::equal within name.
    if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
          return a == (b >= 'a' && b <= 'z' ? static_cast<char>(b - 32) : b);
        }))
      return t.type;
  }
  return std::nullopt;
}

const char* GeomTypeName(GeomType t) {
  for (const TypeName& n : kTypeNames)
    if (n.type == t) return n.name;
  // A type without an entry in the table is given the most general name.
  return "GEOMETRY";
}

bool IsExtensionGeomType(GeomType t) {
  switch (t) {
    case GeomType::kCircularString:
    case GeomType::kCompoundCurve:
    case GeomType::kCurvePolygon:
    case GeomType::kMultiCurve:
    case GeomType::kMultiSurface:
    case GeomType::kCurve:
    case GeomType::kSurface:
      return true;
    default:
      return false;
  }
}

// Checks the magic, version, flags and length before setting any field, so h is untouched when it
// returns false.
bool ReadBlobHeader(std::span<const uint8_t> b, BlobHeader* h) {
  if (b.size() < 8 || b[0] != 'G' || b[1] != 'P' || b[2] != 0) return false;
  uint8_t flags = b[3];
  if (flags & 0x20) return false;  // extended blobs are not ours to read
  // This bit governs the header's numbers only; the geometry after it carries its own order byte.
  bool little = flags & 1;
  int env = (flags >> 1) & 7;
  static constexpr int kEnvDoubles[] = {0, 4, 6, 6, 8};
  // Must come before the table lookup, since three bits can hold values up to 7 and the table ends
  // at 4.
  if (env > 4) return false;
  // Eight fixed bytes and then the envelope: code 1 has four doubles, so the geometry starts at
  // byte 40.
  size_t size = 8 + 8 * static_cast<size_t>(kEnvDoubles[env]);
  if (b.size() < size) return false;
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    if (little != (std::endian::native == std::endian::little)) v = Swap32(v);
    return v;
  };
  auto f64 = [&](size_t at) {
    uint64_t v;
    std::memcpy(&v, b.data() + at, 8);
    if (little != (std::endian::native == std::endian::little)) v = Swap64(v);
    return std::bit_cast<double>(v);
  };
  h->empty = flags & 0x10;
  h->srs_id = static_cast<int32_t>(u32(4));
  h->has_envelope = env != 0;
  if (env) {
    // The envelope stores both x bounds before the y bounds. Z or M bounds may follow; they are
    // not read, but size counts them, so wkb_offset lies past them.
    h->envelope.xmin = f64(8);
    h->envelope.xmax = f64(16);
    h->envelope.ymin = f64(24);
    h->envelope.ymax = f64(32);
  }
  h->wkb_offset = size;
  return true;
}

// zm is cleared first, so values of an earlier call do not linger. After a failure it may hold
// vertices read up to that point and means nothing without a returned shape.
std::optional<Shape> DecodeWkb(std::span<const uint8_t> wkb, ZmValues* zm) {
  if (zm) *zm = ZmValues{};
  WkbReader r(wkb, zm);
  Shape s;
  if (!r.ReadGeometry(&s, 0) || r.failed()) return std::nullopt;
  return s;
}

std::optional<Shape> DecodeBlob(std::span<const uint8_t> blob, ZmValues* zm) {
  if (zm) *zm = ZmValues{};
  BlobHeader h;
  if (ReadBlobHeader(blob, &h)) return DecodeWkb(blob.subspan(h.wkb_offset), zm);
  // A blob that begins with GP but has a header that cannot be read is refused. Anything else is
  // tried as bare well-known binary, whose first byte is 0 or 1 and so never G.
  if (blob.size() >= 2 && blob[0] == 'G' && blob[1] == 'P') return std::nullopt;
  return DecodeWkb(blob, zm);
}

bool IsFinite(const Shape& s) {
  auto finite = [](XY p) { return std::isfinite(p.x) && std::isfinite(p.y); };
  for (XY p : s.points)
    if (!finite(p)) return false;
  for (const Path& p : s.paths)
    for (const Segment& g : p.segments) {
      // The middle point is checked for arcs alone, as a straight segment makes no use of it.
      if (!finite(g.from) || !finite(g.to) || (g.arc && !finite(g.mid))) return false;
      // An arc whose circle overflows has no bounds, no points between its ends and no place
      // in a file.
      ArcCircle c;
      // When CircleOfArc finds no circle there is nothing to overflow, and the check of the three
      // points is enough.
      if (g.arc && CircleOfArc(g, &c) &&
          !(std::isfinite(c.radius) && finite(c.centre) && std::isfinite(c.sweep)))
        return false;
    }
  // Finite vertices and circles make finite bounds: nothing else goes into them.
  return true;
}

std::optional<EncodedBlob> EncodeBlob(const Shape& shape, GeomType column, int32_t srs_id,
                                      const ZmOutput* zm) {
  // Nothing that is not finite is written: no vertex, and no bounds (an arc of a circle too large
  // for doubles has none).
  if (!IsFinite(shape)) return std::nullopt;
  WkbWriter w;
  w.zm = zm;
  if (!EncodeWkb(shape, column, &w)) return std::nullopt;
  bool empty = shape.IsEmpty();
  // A point's bounds would merely repeat its coordinates, and an empty shape has none, so neither
  // gets an envelope.
  bool envelope = !empty && shape.kind != ShapeKind::kPoint;
  EncodedBlob out;
  out.blob.reserve(8 + (envelope ? 32 : 0) + w.out.size());
  out.blob.push_back('G');
  out.blob.push_back('P');
  out.blob.push_back(0);
  // Bit 0 marks the header little-endian, 2 is envelope code 1 (x and y), 0x10 is the empty flag.
  // A line gets 3, a single point 1 and an empty shape 0x11.
  out.blob.push_back(static_cast<uint8_t>(1 | (envelope ? 2 : 0) | (empty ? 0x10 : 0)));
  WkbWriter head;  // the header's envelope is of x and y only
  head.U32(static_cast<uint32_t>(srs_id));
  if (envelope) {
    Box b = ShapeBounds(shape);
    // Same order as ReadBlobHeader expects: both x bounds, then both y bounds.
    head.Double(b.xmin);
    head.Double(b.xmax);
    head.Double(b.ymin);
    head.Double(b.ymax);
  }
  out.blob.insert(out.blob.end(), head.out.begin(), head.out.end());
  out.blob.insert(out.blob.end(), w.out.begin(), w.out.end());
  out.extension_types = std::move(w.used);
  return out;
}

}  // namespace kest::platform::data
