// The geometry blob codec: what each shape becomes in each kind of geometry column, exact arc
// bounds in the header, ring grouping, and refusal of malformed input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "data/gpkg_blob.h"

namespace kest::platform::data {
namespace {

// The middle point is value-initialised because a straight segment has none.
Segment L(XY a, XY b) {
  return {a, b, false, {}};
}
// Arguments follow the direction of travel (start, a point on the arc, end), while the aggregate
// stores the middle point last.
Segment A(XY a, XY m, XY b) {
  return {a, b, true, m};
}

// Joins consecutive points with straight segments, so n points give n-1 segments. It does not
// close the ring: callers repeat the first point, as the square does with five points for four
// sides. Two points give a single open segment, which the infinite vertex case relies on.
Path Ring(std::vector<XY> pts) {
  Path p;
  for (size_t i = 1; i < pts.size(); ++i) p.segments.push_back(L(pts[i - 1], pts[i]));
  return p;
}

Shape Polyline(std::vector<Path> paths) {
  return {ShapeKind::kPolyline, {}, std::move(paths)};
}
Shape Polygon(std::vector<Path> rings) {
  return {ShapeKind::kPolygon, {}, std::move(rings)};
}

// Reads the geometry type straight from the bytes, so the tests check what was written without
// going through the decoder. The one byte skipped after the header is the byte-order mark. The
// copy avoids a misaligned read and takes the number in the host's byte order.
uint32_t StoredType(const std::vector<uint8_t>& blob) {
  BlobHeader h;
  EXPECT_TRUE(ReadBlobHeader(blob, &h));
  uint32_t t;
  std::memcpy(&t, blob.data() + h.wkb_offset + 1, 4);
  return t;
}

const Path kLine{{L({0, 0}, {10, 0}), L({10, 0}, {10, 10})}};
// Mixing an arc with a line means neither a line string nor a circular string can hold this path.
const Path kArcLine{{A({0, 0}, {5, 5}, {10, 0}), L({10, 0}, {20, 0})}};
const Path kArcs{{A({0, 0}, {1, 1}, {2, 0}), A({2, 0}, {3, -1}, {4, 0})}};
const Path kSquare = Ring({{0, 0}, {20, 0}, {20, 20}, {0, 20}, {0, 0}});
// Winds clockwise, against the square's counter-clockwise order.
const Path kHole = Ring({{5, 5}, {5, 10}, {10, 10}, {10, 5}, {5, 5}});
const Path kFar = Ring({{30, 0}, {40, 0}, {35, 8}, {30, 0}});
// A half circle of radius 10 about (10, 0), closed along its diameter. Unlike the square, this
// outer ring runs clockwise, and the round trip must still return it unchanged.
const Path kDome{{A({0, 0}, {10, 10}, {20, 0}), L({20, 0}, {0, 0})}};

TEST(BlobCodec, EachShapeTakesTheMostSpecificTypeItsColumnAllows) {
  struct Case {
    const char* name;
    Shape shape;
    GeomType column;
    uint32_t stored;  // 0: refused
  };
  // The column can change the result for one shape: the same straight path is stored as 2 in a
  // line or general column, but as 9 in a compound column. A refusal depends on content as well as
  // kind: a set of one point fits a point column, a set of two does not.
  const Case cases[] = {
      {"point", {ShapeKind::kPoint, {{10, 20}}, {}}, GeomType::kPoint, 1},
      {"point in a point set column", {ShapeKind::kPoint, {{1, 2}}, {}}, GeomType::kMultiPoint, 4},
      {"one-point set in a point column",
       {ShapeKind::kMultipoint, {{1, 2}}, {}},
       GeomType::kPoint,
       1},
      {"two-point set in a point column",
       {ShapeKind::kMultipoint, {{1, 2}, {3, 4}}, {}},
       GeomType::kPoint,
       0},
      {"point set",
       {ShapeKind::kMultipoint, {{0, 0}, {1, 1}, {2, 0}}, {}},
       GeomType::kMultiPoint,
       4},
      {"straight path", Polyline({kLine}), GeomType::kLineString, 2},
      {"two paths in a line column", Polyline({kLine, kLine}), GeomType::kLineString, 0},
      {"arc in a line column", Polyline({kArcLine}), GeomType::kLineString, 0},
      {"arc and line", Polyline({kArcLine}), GeomType::kCompoundCurve, 9},
      {"straight path in a compound column", Polyline({kLine}), GeomType::kCompoundCurve, 9},
      {"arcs only", Polyline({kArcs}), GeomType::kCircularString, 8},
      {"arcs in a curve column", Polyline({kArcs}), GeomType::kCurve, 8},
      {"straight paths", Polyline({kLine, kLine}), GeomType::kMultiLineString, 5},
      {"curved paths", Polyline({kArcLine, kLine}), GeomType::kMultiCurve, 11},
      {"curved paths in a line set column", Polyline({kArcLine}), GeomType::kMultiLineString, 0},
      {"straight path, any kind", Polyline({kLine}), GeomType::kGeometry, 2},
      {"polygon with a hole", Polygon({kSquare, kHole}), GeomType::kPolygon, 3},
      {"two shells in a polygon column", Polygon({kSquare, kFar}), GeomType::kPolygon, 0},
      {"two shells", Polygon({kSquare, kHole, kFar}), GeomType::kMultiPolygon, 6},
      {"curved ring in a polygon column", Polygon({kDome}), GeomType::kPolygon, 0},
      {"curved ring", Polygon({kDome}), GeomType::kCurvePolygon, 10},
      {"curved and straight shells", Polygon({kDome, kFar}), GeomType::kMultiSurface, 12},
      {"polygon in a line column", Polygon({kSquare}), GeomType::kLineString, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto enc = EncodeBlob(c.shape, c.column, 3857);
    // A refused row ends here, since everything below dereferences the result.
    if (c.stored == 0) {
      EXPECT_FALSE(enc);
      continue;
    }
    ASSERT_TRUE(enc);
    EXPECT_EQ(c.stored, StoredType(enc->blob));
    BlobHeader h;
    ASSERT_TRUE(ReadBlobHeader(enc->blob, &h));
    EXPECT_EQ(3857, h.srs_id);
    auto back = DecodeBlob(enc->blob);
    ASSERT_TRUE(back);
    // The stored type decides the kind read back. A lone point written as type 4 returns as a
    // point set, and a one-point set written as type 1 returns as a point. Other shapes must come
    // back equal, including the order of their rings.
    Shape expected = c.shape;
    if (expected.kind == ShapeKind::kPoint && c.stored == 4) expected.kind = ShapeKind::kMultipoint;
    if (expected.kind == ShapeKind::kMultipoint && c.stored == 1) expected.kind = ShapeKind::kPoint;
    EXPECT_EQ(expected, *back);
  }
}

TEST(BlobCodec, CurveTypesWrittenAreReportedForTheExtensionTable) {
  auto enc = EncodeBlob(Polyline({kArcLine, kArcs}), GeomType::kMultiCurve, -1);
  ASSERT_TRUE(enc);
  // Searches the list, so neither order nor repeats matter. Types used by members inside the
  // collection must be reported too, not just the outermost one.
  auto has = [&](GeomType t) {
    return std::find(enc->extension_types.begin(), enc->extension_types.end(), t) !=
           enc->extension_types.end();
  };
  EXPECT_TRUE(has(GeomType::kMultiCurve));
  EXPECT_TRUE(has(GeomType::kCompoundCurve));
  EXPECT_TRUE(has(GeomType::kCircularString));
  EXPECT_TRUE(EncodeBlob(Polyline({kLine}), GeomType::kLineString, -1)->extension_types.empty());
}

TEST(BlobCodec, HeaderEnvelopeHoldsTheArcBulgeAndEmptyShapesAreFlagged) {
  auto enc = EncodeBlob(Polygon({kDome}), GeomType::kCurvePolygon, -1);
  ASSERT_TRUE(enc);
  BlobHeader h;
  ASSERT_TRUE(ReadBlobHeader(enc->blob, &h));
  ASSERT_TRUE(h.has_envelope);
  EXPECT_DOUBLE_EQ(0, h.envelope.xmin);
  EXPECT_DOUBLE_EQ(20, h.envelope.xmax);
  EXPECT_DOUBLE_EQ(0, h.envelope.ymin);
  EXPECT_DOUBLE_EQ(10, h.envelope.ymax);  // the top of the arc, not of its control points

  auto empty = EncodeBlob(Shape{ShapeKind::kPoint, {}, {}}, GeomType::kPoint, -1);
  ASSERT_TRUE(empty);
  // The header struct is reused from the dome, where the envelope flag was set, so the read must
  // also clear it.
  ASSERT_TRUE(ReadBlobHeader(empty->blob, &h));
  EXPECT_TRUE(h.empty);
  EXPECT_FALSE(h.has_envelope);
  auto back = DecodeBlob(empty->blob);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->IsEmpty());
}

TEST(BlobCodec, ArcBoundsFollowTheSweepDirection) {
  struct Case {
    const char* name;
    Segment arc;
    Box expected;
  };
  // The two half circles share their end points, and only the middle point tells them apart. The
  // three-quarter arc runs from 0 through 180 to 270 degrees, so it passes the top at 90 and its
  // box reaches y = 1 although no given point does. When start and end coincide, the middle point
  // is taken as diametrically opposite. Collinear points have no circle, and the box is that of
  // the segment.
  const Case cases[] = {
      {"upper half, clockwise", A({-1, 0}, {0, 1}, {1, 0}), {-1, 0, 1, 1}},
      {"lower half, counter-clockwise", A({-1, 0}, {0, -1}, {1, 0}), {-1, -1, 1, 0}},
      {"three quarters", A({1, 0}, {-1, 0}, {0, -1}), {-1, -1, 1, 1}},
      {"full circle", A({1, 0}, {-1, 0}, {1, 0}), {-1, -1, 1, 1}},
      {"collinear", A({0, 0}, {1, 1}, {2, 2}), {0, 0, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Box b = SegmentBounds(c.arc);
    EXPECT_NEAR(c.expected.xmin, b.xmin, 1e-12);
    EXPECT_NEAR(c.expected.ymin, b.ymin, 1e-12);
    EXPECT_NEAR(c.expected.xmax, b.xmax, 1e-12);
    EXPECT_NEAR(c.expected.ymax, b.ymax, 1e-12);
  }
}

TEST(BlobCodec, RingsGroupIntoShellsWithTheirHoles) {
  // Winds the same way as the hole around it, so winding alone cannot mark it as a shell. It lies
  // inside two rings, the hole inside one, and the square and far ring inside none.
  Path island = Ring({{6, 6}, {6, 9}, {9, 9}, {9, 6}, {6, 6}});
  auto groups = GroupRings({kHole, kSquare, kFar, island});
  ASSERT_EQ(3u, groups.size());
  // The numbers are positions in the input, with the shell first even though its hole was passed
  // before it. The extra parentheses keep the macro from splitting its arguments at the comma in
  // the braces.
  EXPECT_EQ((std::vector<size_t>{1, 0}), groups[0]);  // the square with its hole
  EXPECT_EQ((std::vector<size_t>{2}), groups[1]);
  EXPECT_EQ((std::vector<size_t>{3}), groups[2]);  // the island inside the hole is a shell
}

TEST(BlobCodec, MalformedInputIsRefused) {
  // Starts with the little-endian mark, then writes each word low byte first, whatever the host's
  // order.
  auto wkb = [](std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out{1};
    for (uint32_t w : words)
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return out;
  };
  auto good = EncodeBlob(Polyline({kArcLine}), GeomType::kCompoundCurve, -1)->blob;
  // The last eight bytes are the final y coordinate, so dropping five leaves it incomplete.
  std::vector<uint8_t> truncated(good.begin(), good.end() - 5);
  std::vector<uint8_t> extended = good;
  // Byte 3 of the header holds the flags, and this bit marks the extended form.
  extended[3] |= 0x20;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"truncated", truncated},
      {"extended blob", extended},
      {"unknown type", wkb({99, 0})},
      {"count larger than the data", wkb({2, 0x7FFFFFFF})},
      {"circular string of two points", wkb({8, 2, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"polygon member in a line set", wkb({5, 1}) /* followed by nothing */},
      {"compound inside compound",
       [&] {
         // The outer curve announces one member, and the appended bytes supply it with its own
         // byte-order mark, type and a count of zero.
         auto v = wkb({9, 1});
         auto inner = wkb({9, 0});
         v.insert(v.end(), inner.begin(), inner.end());
         return v;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(DecodeBlob(c.bytes));
  }
}

TEST(BlobCodec, ShapesThatAreNotFiniteAreNeverEncoded) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // The circle through these points is too large for doubles: its centre and radius overflow.
  const Path overflowing{{A({0, 0}, {1e153, 1e153}, {2e153, 0}), L({2e153, 0}, {0, 0})}};
  struct Case {
    const char* name;
    Shape shape;
    GeomType column;
  };
  // Each column accepts the kind of shape beside it, so the refusal comes from the values. The
  // overflowing arc has finite coordinates throughout, which means checking vertices alone would
  // let it through.
  const Case cases[] = {
      {"overflowing arc in a ring", Polygon({overflowing}), GeomType::kMultiSurface},
      {"overflowing arc in a path", Polyline({overflowing}), GeomType::kMultiCurve},
      {"infinite vertex", Polyline({Ring({{0, 0}, {kInf, 0}})}), GeomType::kMultiLineString},
      {"point not a number", Shape{ShapeKind::kPoint, {{std::nan(""), 1}}, {}}, GeomType::kPoint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(IsFinite(c.shape));
    EXPECT_FALSE(EncodeBlob(c.shape, c.column, -1));
    // Densifying such a path runs without undefined behaviour (the sanitizers of the test build
    // stop at any).
    for (const Path& p : c.shape.paths) (void)DensifyPath(p, 0.1);
  }
}

TEST(BlobCodec, ForeignShapesOutsideWhatWeReadAreRefused) {
  auto le = [](std::vector<uint8_t>* out, uint32_t w) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(w >> (8 * i)));
  };
  // Copying the double into an integer lets the shifts emit its bytes low first on any host.
  auto xy = [](std::vector<uint8_t>* out, double x, double y) {
    for (double d : {x, y}) {
      uint64_t v;
      std::memcpy(&v, &d, 8);
      for (int i = 0; i < 8; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
  };
  auto line = [&](std::vector<uint8_t>* out, std::vector<XY> pts) {
    out->push_back(1);
    le(out, 2);
    le(out, static_cast<uint32_t>(pts.size()));
    for (XY p : pts) xy(out, p.x, p.y);
  };
  // Each member is a complete line string with its own mark, type and count.
  auto compound = [&](std::vector<std::vector<XY>> members) {
    std::vector<uint8_t> out{1};
    le(&out, 9);
    le(&out, static_cast<uint32_t>(members.size()));
    for (auto& m : members) line(&out, m);
    return out;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> wkb;
    bool reads;
  };
  // In the joined curve the second member starts at (1, 0), where the first ends. With a start at
  // (5, 5) the gap is refused, not bridged. The one-point line carries all the data it announces,
  // so its length is not what rules it out.
  const Case cases[] = {
      {"joined compound curve", compound({{{0, 0}, {1, 0}}, {{1, 0}, {6, 6}}}), true},
      {"compound curve with a gap", compound({{{0, 0}, {1, 0}}, {{5, 5}, {6, 6}}}), false},
      {"one-point line string",
       [&] {
         std::vector<uint8_t> v;
         line(&v, {{1, 1}});
         return v;
       }(),
       false},
      {"triangle",
       [&] {
         std::vector<uint8_t> v{1};
         le(&v, 17);
         le(&v, 0);
         return v;
       }(),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // These bytes have no blob header, so they go to the inner decoder directly.
    EXPECT_EQ(c.reads, DecodeWkb(c.wkb).has_value());
  }
}

}  // namespace
}  // namespace kest::platform::data
