// The face builder: faces formed by lines that cross, touch and nest, faces keeping the lines'
// arcs, the faces at a point, and bad input.
#include <algorithm>
#include <functional>

#include "topology_test_util.h"

namespace {

using namespace topotest;

// Feeds polylines as count and coordinate arrays to the face builder, has it build faces, and asks
// which faces hold given points. BuilderOf does the adding and building, FacesAt gives the ids at
// a point, and FaceShape turns an id back into a polygon whose rings and segments can be
// inspected. The layouts in kFaceCases are shared, as other tests take them by index. A probe
// expects a number of faces rather than ids, so the table does not depend on how faces are
// numbered.
struct Probe {
  XY at;
  size_t faces;  // how many faces hold it
};

struct FaceCase {
  const char* name;
  std::vector<std::vector<S>> lines;  // one polyline each
  LONG faces;
  std::vector<Probe> probes;
};

const std::vector<XY> kSquare{{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}};

// Rows 0, 2 and 3 are used by index further down, so the order matters. A point on a line is in no
// face: {5, 5} lies on the cutting line and expects 0. The half disc has its centre at {5, 0} and
// radius 5, so at x = 1 the arc is sqrt(25 - 16) = 3 high; 2.999 is inside and 3.001 outside,
// which an arc flattened to a few chords would get wrong. In the island layout {5, 5} counts once,
// for the island alone.
const FaceCase kFaceCases[] = {
    {"square cut by a line",
     {Chain(kSquare), Chain({{5, -2}, {5, 12}})},
     2,
     {{{2, 5}, 1}, {{7, 5}, 1}, {{5, 5}, 0}, {{20, 20}, 0}, {{5, 11}, 0}}},
    {"triangle of two lines",
     {Chain({{0, 0}, {10, 0}, {5, 8}}), Chain({{5, 8}, {0, 0}})},
     1,
     {{{5, 3}, 1}, {{9, 7}, 0}}},
    {"half disc closed by its chord",
     {{A({0, 0}, {5, 5}, {10, 0}), L({10, 0}, {0, 0})}},
     1,
     {{{5, 4.999}, 1}, {{5, 5.001}, 0}, {{1, 2.999}, 1}, {{1, 3.001}, 0}}},
    {"square with an island",
     {Chain(kSquare), Chain({{4, 4}, {4, 6}, {6, 6}, {6, 4}, {4, 4}})},
     2,
     {{{5, 5}, 1}, {{2, 2}, 1}}},
    {"lines enclosing nothing", {Chain({{0, 0}, {10, 0}, {10, 10}})}, 0, {{{8, 2}, 0}}},
};

// Each polyline is added by itself and need not have vertices where it meets the others; finding
// the crossings is left to BuildFaces.
ComPtr<IFaceBuilder> BuilderOf(const std::vector<std::vector<S>>& lines) {
  auto fb = Make<IFaceBuilder>(CLSID_FaceBuilder);
  for (const auto& l : lines) {
    Arrays a = ArraysOf(Shape({l}).get());
    EXPECT_EQ(S_OK, fb->AddLine(&a.counts, &a.coords));
  }
  EXPECT_EQ(S_OK, fb->BuildFaces(kFaceBuildNoded));
  return fb;
}

// A point in no face is no error: the call returns S_FALSE and the list is empty. The code goes
// out through result for callers that check it.
std::vector<LONG> FacesAt(IFaceBuilder* fb, XY p, HRESULT* result = nullptr) {
  Arrays a = ArraysOf(Pt(p).get());
  kest::Variant ids;
  const HRESULT hr = fb->FacesAtPoint(&a.counts, &a.coords, &ids);
  if (result) *result = hr;
  return Longs(ids);
}

// The face as a polygon.
ComPtr<IGeometry> FaceShape(IFaceBuilder* fb, LONG id) {
  kest::Variant counts, coords;
  EXPECT_EQ(S_OK, fb->GetFace(id, &counts, &coords));
  auto polygon = Make<IGeometry>(CLSID_Polygon);
  // Mind the order: GetFace fills the counts first, while this call takes the coordinates first.
  EXPECT_EQ(S_OK, polygon.As<ICoordinateArrays>()->PutCoordinateArrays(&coords, &counts,
                                                                       kCoordinateLayoutParts));
  return polygon;
}

ComPtr<IGeometry> Ring(IGeometry* polygon, LONG i) {
  ComPtr<IGeometry> ring;
  EXPECT_EQ(S_OK, kest::QueryTo<IGeometryCollection>(polygon)->get_Geometry(i, ring.put()));
  return ring;
}

TEST(FaceBuilder, FacesOfSmallLayouts) {
  for (const FaceCase& c : kFaceCases) {
    SCOPED_TRACE(c.name);
    auto fb = BuilderOf(c.lines);
    LONG n = -1;
    ASSERT_EQ(S_OK, fb->get_FaceCount(&n));
    EXPECT_EQ(c.faces, n);
    for (const Probe& p : c.probes) {
      SCOPED_TRACE(testing::Message() << p.at);
      HRESULT hr = E_FAIL;
      const std::vector<LONG> ids = FacesAt(fb.get(), p.at, &hr);
      EXPECT_EQ(p.faces, ids.size());
      EXPECT_EQ(ids.empty() ? S_FALSE : S_OK, hr);
      // Checks two separate answers against each other: the builder's lookup by point and the
      // Contains of the polygon made from the face's arrays.
      for (LONG id : ids) {
        // The face given for the point holds it.
        VARIANT_BOOL inside = VARIANT_FALSE;
        EXPECT_EQ(S_OK, FaceShape(fb.get(), id)
                            .As<ISpatialRelation>()
                            ->Contains(Pt(p.at).As<IGeometry>().get(), &inside));
        EXPECT_EQ(VARIANT_TRUE, inside);
      }
    }
  }
}

// Takes the left half of the cut square. Its corners {5, 0} and {5, 10} are vertices of neither
// input line and come from the crossings alone, while the line's ends at y = -2 and y = 12 must
// leave no trace in the outline.
TEST(FaceBuilder, FaceOutlineIsMadeOfTheNodedLines) {
  auto fb = BuilderOf(kFaceCases[0].lines);
  const std::vector<LONG> left = FacesAt(fb.get(), {2, 5});
  ASSERT_EQ(1u, left.size());
  auto face = FaceShape(fb.get(), left[0]);
  LONG rings = 0;
  ASSERT_EQ(S_OK, face.As<IGeometryCollection>()->get_GeometryCount(&rings));
  ASSERT_EQ(1, rings);
  auto pc = Ring(face.get(), 0).As<IPointCollection>();
  LONG n = 0;
  ASSERT_EQ(S_OK, pc->get_PointCount(&n));
  std::vector<XY> corners;
  // A closed ring repeats its first point at the end, so the last point is left out.
  for (LONG i = 0; i + 1 < n; ++i) {
    ComPtr<IPoint> p;
    ASSERT_EQ(S_OK, pc->get_Point(i, p.put()));
    corners.push_back(Coords(p.get()));
  }
  // Sorting makes the comparison independent of where the ring starts and which way it runs.
  std::sort(corners.begin(), corners.end(),
            [](XY a, XY b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  EXPECT_EQ((std::vector<XY>{{0, 0}, {0, 10}, {5, 0}, {5, 10}}), corners);
}

// This layout has a single face, so its id is 0. Its ring must have two segments, the arc and the
// chord, and not a run of short lines.
TEST(FaceBuilder, FaceKeepsTheArcOfItsLine) {
  auto fb = BuilderOf(kFaceCases[2].lines);
  auto ring = Ring(FaceShape(fb.get(), 0).get(), 0);
  auto segs = ring.As<ISegmentCollection>();
  LONG n = 0;
  ASSERT_EQ(S_OK, segs->get_SegmentCount(&n));
  ASSERT_EQ(2, n);
  int arcs = 0;
  for (LONG i = 0; i < n; ++i) {
    ComPtr<ISegment> s;
    ASSERT_EQ(S_OK, segs->get_Segment(i, s.put()));
    auto arc = s.As<ICircularArc>();
    // The chord does not answer ICircularArc, so the cast gives null and the segment is passed
    // over.
    if (!arc) continue;
    ++arcs;
    ComPtr<IPoint> a = Pt({0, 0}), m = Pt({0, 0}), b = Pt({0, 0});
    ASSERT_EQ(S_OK, arc->QueryCoordsByThreePoints(a.get(), m.get(), b.get()));
    EXPECT_EQ((XY{5, 5}), Coords(m.get()));
    std::vector<XY> ends{Coords(a.get()), Coords(b.get())};
    // The ring may run along the arc either way, so the ends are put in order of x first.
    std::sort(ends.begin(), ends.end(), [](XY p, XY q) { return p.x < q.x; });
    EXPECT_EQ((std::vector<XY>{{0, 0}, {10, 0}}), ends);
  }
  EXPECT_EQ(1, arcs);
}

TEST(FaceBuilder, FaceAroundAnIslandHasItAsAHole) {
  auto fb = BuilderOf(kFaceCases[3].lines);
  const std::vector<LONG> outer = FacesAt(fb.get(), {2, 2});
  const std::vector<LONG> island = FacesAt(fb.get(), {5, 5});
  ASSERT_EQ(1u, outer.size());
  ASSERT_EQ(1u, island.size());
  EXPECT_NE(outer[0], island[0]);
  auto face = FaceShape(fb.get(), outer[0]);
  LONG rings = 0;
  ASSERT_EQ(S_OK, face.As<IGeometryCollection>()->get_GeometryCount(&rings));
  // The outer boundary and the hole left by the island.
  EXPECT_EQ(2, rings);
  // Starts as true, so a flag that is never written fails the check below.
  VARIANT_BOOL inside = VARIANT_TRUE;
  ASSERT_EQ(S_OK, face.As<ISpatialRelation>()->Contains(Pt({5, 5}).As<IGeometry>().get(), &inside));
  EXPECT_EQ(VARIANT_FALSE, inside);
}

// The cut square gives faces 0 and 1, which makes 2 the first id past the end. The extra line
// crosses the square at y = 5 and would turn two faces into four if one of the refused calls had
// kept it.
TEST(FaceBuilder, BadInputGivesClearCodesAndChangesNothing) {
  auto fb = BuilderOf(kFaceCases[0].lines);
  Arrays line = ArraysOf(Shape({Chain({{0, 5}, {10, 5}})}).get());
  Arrays point = ArraysOf(Pt({2, 5}).get());
  kest::Variant scalar, out1, out2;
  scalar.vt = VT_I4;
  scalar.lVal = 3;
  struct Case {
    const char* name;
    HRESULT expected;
    std::function<HRESULT()> call;
  };
  // Null pointers give E_POINTER and unusable values E_INVALIDARG. A point offered as a line is
  // skipped with S_FALSE. The lambdas hold the locals by reference and run in the loop below, so
  // out1 and out2 show whether any of the calls wrote to them.
  const Case cases[] = {
      {"no counts", E_POINTER, [&] { return fb->AddLine(nullptr, &line.coords); }},
      {"no coordinates", E_POINTER, [&] { return fb->AddLine(&line.counts, nullptr); }},
      {"counts not an array", E_INVALIDARG, [&] { return fb->AddLine(&scalar, &line.coords); }},
      {"arrays swapped", E_INVALIDARG, [&] { return fb->AddLine(&line.coords, &line.counts); }},
      {"counts of another shape", E_INVALIDARG,
       [&] { return fb->AddLine(&point.counts, &line.coords); }},
      {"a point is no line", S_FALSE, [&] { return fb->AddLine(&point.counts, &point.coords); }},
      {"unknown mode", E_INVALIDARG, [&] { return fb->BuildFaces(0); }},
      {"no count pointer", E_POINTER, [&] { return fb->get_FaceCount(nullptr); }},
      {"face id below 0", E_INVALIDARG, [&] { return fb->GetFace(-1, &out1, &out2); }},
      {"face id past the end", E_INVALIDARG, [&] { return fb->GetFace(2, &out1, &out2); }},
      {"no face arrays", E_POINTER, [&] { return fb->GetFace(0, nullptr, &out2); }},
      {"faces at a line", E_INVALIDARG,
       [&] { return fb->FacesAtPoint(&line.counts, &line.coords, &out1); }},
      {"no id array", E_POINTER,
       [&] { return fb->FacesAtPoint(&point.counts, &point.coords, nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, c.call());
  }
  EXPECT_EQ(VT_EMPTY, out1.vt);
  EXPECT_EQ(VT_EMPTY, out2.vt);
  // The line given with sound arrays was never added: rebuilding gives the same two faces.
  ASSERT_EQ(S_OK, fb->BuildFaces(kFaceBuildNoded));
  LONG n = 0;
  ASSERT_EQ(S_OK, fb->get_FaceCount(&n));
  EXPECT_EQ(2, n);
}

}  // namespace
