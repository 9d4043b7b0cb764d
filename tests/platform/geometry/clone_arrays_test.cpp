// Deep copies, structural equality and the coordinate arrays' round trip.
#include <functional>
#include <vector>

#include "geometry_test_util.h"
#include "kestrt/automation.h"

namespace {

using namespace geomtest;

// The shared sample is a path from (0, 0) over a half circle through (1, 1) to (2, 0), then
// straight on to (3, 0). That makes two segments and three points, since the through point is not
// counted as one. The clone tests change or rebuild this path and check that equality notices
// type, order, curve and the smallest coordinate change. The array tests export geometries into a
// coordinate array and a count array, rebuild them from those, and expect malformed arrays to be
// refused without touching the target. ArraysOf reads the exported arrays, and Fill builds the
// ones handed in.
ComPtr<IPath> PathWithArc() {
  auto path = PartOf({{0, 0}});
  EXPECT_EQ(S_OK, path.As<ISegmentCollection>()->AddSegment(
                      kest::QueryTo<ISegment>(Arc({0, 0}, {1, 1}, {2, 0}).get()).get()));
  EXPECT_EQ(S_OK, path.As<IPointCollection>()->AddPoint(Pt(3, 0).get()));
  return path;
}

TEST(Clone, IsADeepCopy) {
  auto path = PathWithArc();
  auto polyline = CollectionOf<IPolyline>(CLSID_Polyline, {G(path)});
  // The bag nests three levels deep, bag over polyline over path, so a copy that stopped at the
  // first level would still share the path.
  auto bag = CollectionOf<IGeometryCollection>(CLSID_GeometryBag, {G(polyline), G(Pt(1, 1))});
  auto copy = CloneOf(bag.get());
  EXPECT_FALSE(kest::SameObject(copy.get(), bag.get()));
  EXPECT_TRUE(Equal(copy.get(), bag.get()));
  ComPtr<IGeometry> copiedPolyline, copiedPath;
  ASSERT_EQ(S_OK, copy.As<IGeometryCollection>()->get_Geometry(0, copiedPolyline.put()));
  // The copied path is fetched before the original is changed, so the later check reads an object
  // the copy already held.
  ASSERT_EQ(S_OK, copiedPolyline.As<IGeometryCollection>()->get_Geometry(0, copiedPath.put()));
  EXPECT_FALSE(kest::SameObject(copiedPath.get(), path.get()));

  // Index 2 is the end point (3, 0). The bag holds this very path, so it changes too and no longer
  // equals its copy.
  EXPECT_EQ(S_OK, path.As<IPointCollection>()->UpdatePoint(2, Pt(4, 4).get()));
  EXPECT_FALSE(Equal(copy.get(), bag.get()));
  EXPECT_EQ((XY{3, 0}), PointAt(copiedPath.get(), 2));
}

TEST(Clone, IsEqualComparesContentNotIdentity) {
  auto base = [] { return ComPtr<IUnknown>(PathWithArc().get()); };
  struct Case {
    const char* name;
    // A factory rather than an object, so each case compares two separately built geometries.
    std::function<ComPtr<IUnknown>()> other;
    bool equal;
  };
  const Case cases[] = {
      {"built the same way", base, true},
      {"one coordinate differs",
       [] {
         auto p = PathWithArc();
         // A difference of 1e-12 must count: equality has no tolerance.
         EXPECT_EQ(S_OK, p.As<IPointCollection>()->UpdatePoint(2, Pt(3, 1e-12).get()));
         return ComPtr<IUnknown>(p.get());
       },
       false},
      {"another arc through point",
       [] {
         auto p = PartOf({{0, 0}});
         // The ends are the same, but the arc bulges downward, so comparing end points alone would
         // miss it.
         EXPECT_EQ(S_OK, p.As<ISegmentCollection>()->AddSegment(
                             kest::QueryTo<ISegment>(Arc({0, 0}, {1, -1}, {2, 0}).get()).get()));
         EXPECT_EQ(S_OK, p.As<IPointCollection>()->AddPoint(Pt(3, 0).get()));
         return ComPtr<IUnknown>(p.get());
       },
       false},
      {"a line where the arc was",
       [] {
         return ComPtr<IUnknown>(PartOf({{0, 0}, {2, 0}, {3, 0}}).get());
       },
       false},
      {"a ring of the same vertices",
       [] {
         auto r = Make<ISegmentCollection>(CLSID_Ring);
         auto p = PathWithArc();
         // Both of the path's segments, the arc and the line, go into the ring, which leaves the
         // geometry type as the difference.
         for (LONG i = 0; i < 2; ++i) {
           ComPtr<ISegment> s;
           EXPECT_EQ(S_OK, p.As<ISegmentCollection>()->get_Segment(i, s.put()));
           EXPECT_EQ(S_OK, r->AddSegment(s.get()));
         }
         return ComPtr<IUnknown>(r.get());
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = base();
    auto b = c.other();
    EXPECT_EQ(c.equal, Equal(a.get(), b.get()));
    // Asked both ways round, because equality has to be symmetric.
    EXPECT_EQ(c.equal, Equal(b.get(), a.get()));
  }
  // Parts in another order, and envelopes with the same bounds put the other way round.
  auto p0 = PartOf({{0, 0}, {1, 0}});
  auto p1 = PartOf({{5, 5}, {6, 5}});
  EXPECT_FALSE(Equal(CollectionOf<IPolyline>(CLSID_Polyline, {G(p0), G(p1)}).get(),
                     CollectionOf<IPolyline>(CLSID_Polyline, {G(p1), G(p0)}).get()));
  EXPECT_FALSE(Equal(Env(0, 0, 1, 1).get(), Env(1, 1, 0, 0).get()));
  EXPECT_TRUE(Equal(Env(0, 0, 1, 1).get(), Env(0, 0, 1, 1).get()));
}

struct Arrays {
  // Two values per point, x then y.
  std::vector<double> coords;
  // The geometry type, the number of parts, the point count of each part, then one code per point.
  // For two parts of one point each, the two point counts come first and the two codes follow.
  std::vector<LONG> counts;
};

// T must match the array's element type, since the data pointer is cast without a check. Reads one
// dimension only, and returns an empty vector if the array cannot be accessed.
template <class T>
std::vector<T> Elements(const VARIANT& v) {
  std::vector<T> out;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(v.parray, &data))) return out;
  // The elements are copied out while the array is locked; the pointer is not to be used after the
  // unaccess call.
  out.assign(static_cast<T*>(data), static_cast<T*>(data) + v.parray->rgsabound[0].cElements);
  (void)SafeArrayUnaccessData(v.parray);
  return out;
}

Arrays ArraysOf(IUnknown* g) {
  kest::Variant coords, counts, layout;
  EXPECT_EQ(S_OK,
            kest::QueryTo<ICoordinateArrays>(g)->QueryCoordinateArrays(&coords, &counts, &layout));
  // The element types are checked here because Elements casts blindly to double and LONG.
  EXPECT_EQ(VT_ARRAY | VT_R8, coords.vt);
  EXPECT_EQ(VT_ARRAY | VT_I4, counts.vt);
  EXPECT_EQ(VT_I4, layout.vt);
  EXPECT_EQ(kCoordinateLayoutParts, layout.lVal);
  return {Elements<double>(coords), Elements<LONG>(counts)};
}

// Returns void because the ASSERT macros leave the function with a plain return. T must have the
// size that vt implies, or the copy loop would write at the wrong offsets.
template <class T>
void Fill(kest::Variant* v, VARTYPE vt, const std::vector<T>& values) {
  SAFEARRAY* a = SafeArrayCreateVector(vt, 0, static_cast<ULONG>(values.size()));
  ASSERT_NE(nullptr, a);
  void* data = nullptr;
  ASSERT_EQ(S_OK, SafeArrayAccessData(a, &data));
  for (size_t i = 0; i < values.size(); ++i) static_cast<T*>(data)[i] = values[i];
  ASSERT_EQ(S_OK, SafeArrayUnaccessData(a));
  // The variant takes over the array here. Its previous content is overwritten without being
  // released, so v has to be empty on entry.
  v->vt = static_cast<VARTYPE>(VT_ARRAY | vt);
  v->parray = a;
}

TEST(CoordinateArrays, LayoutOfAPointAndOfAPathWithAnArc) {
  Arrays p = ArraysOf(Pt(4, 5).get());
  EXPECT_EQ((std::vector<double>{4, 5}), p.coords);
  EXPECT_EQ((std::vector<LONG>{kGeometryPoint, 1, 1, kCoordVertex}), p.counts);

  Arrays a = ArraysOf(PathWithArc().get());
  // Four coordinate pairs for a path of three points: the arc's middle (1, 1) is written between
  // its ends and marked by its own code. Here it equals the given through point, which already
  // lies halfway round.
  EXPECT_EQ((std::vector<double>{0, 0, 1, 1, 2, 0, 3, 0}), a.coords);
  EXPECT_EQ((std::vector<LONG>{kGeometryPath, 1, 4, kCoordVertex, kCoordArcMiddle, kCoordVertex,
                               kCoordVertex}),
            a.counts);
}

TEST(CoordinateArrays, RoundTripRebuildsEveryGeometryExactly) {
  struct Case {
    const char* name;
    CLSID clsid;
    std::function<ComPtr<IUnknown>()> make;
  };
  auto mp = [] {
    auto m = Make<IPointCollection>(CLSID_Multipoint);
    // The repeated point has to survive the round trip, so duplicates must not be merged.
    for (XY p : {XY{1, 2}, XY{1, 2}, XY{-3, 0.125}})
      EXPECT_EQ(S_OK, m->AddPoint(Pt(p.x, p.y).get()));
    return ComPtr<IUnknown>(m.get());
  };
  auto gap = [] {
    auto p = PartOf({{0, 0}, {1, 0}, {2, 0}, {3, 0}});
    // Removing the middle segment leaves (0, 0) to (1, 0) and (2, 0) to (3, 0) in one path, with
    // nothing joining them.
    EXPECT_EQ(S_OK, p.As<ISegmentCollection>()->RemoveSegments(1, 1));
    return ComPtr<IUnknown>(p.get());
  };
  auto holedWithArc = [] {
    auto outer = RingOf({{0, 0}, {0, 10}, {10, 10}});
    // The arc carries the ring from (10, 10) through (13, 5) to (10, 0), and Close brings it back
    // to (0, 0).
    EXPECT_EQ(S_OK, outer.As<ISegmentCollection>()->AddSegment(
                        kest::QueryTo<ISegment>(Arc({10, 10}, {13, 5}, {10, 0}).get()).get()));
    EXPECT_EQ(S_OK, outer->Close());
    auto hole = RingOf({{3, 3}, {6, 3}, {6, 6}, {3, 3}});
    return ComPtr<IUnknown>(CollectionOf<IPolygon>(CLSID_Polygon, {G(outer), G(hole)}).get());
  };
  const Case cases[] = {
      {"point", CLSID_Point, [] { return ComPtr<IUnknown>(Pt(0.1, -7).get()); }},
      {"multipoint", CLSID_Multipoint, mp},
      {"line", CLSID_Line,
       [] {
         return ComPtr<IUnknown>(Line({1, 1}, {2, 3}).get());
       }},
      {"arc", CLSID_CircularArc,
       [] {
         return ComPtr<IUnknown>(Arc({0, 0}, {1, 1}, {2, 0}).get());
       }},
      {"path with an arc", CLSID_Path, [] { return ComPtr<IUnknown>(PathWithArc().get()); }},
      {"path with a gap", CLSID_Path, gap},
      {"lone point", CLSID_Path,
       [] {
         return ComPtr<IUnknown>(PartOf({{9, 9}}).get());
       }},
      {"empty path", CLSID_Path, [] { return ComPtr<IUnknown>(Make<IPath>(CLSID_Path).get()); }},
      {"ring", CLSID_Ring,
       [] {
         return ComPtr<IUnknown>(RingOf({{0, 0}, {0, 1}, {1, 1}, {0, 0}}).get());
       }},
      {"polyline of two parts", CLSID_Polyline,
       [] {
         return ComPtr<IUnknown>(
             CollectionOf<IPolyline>(CLSID_Polyline, {G(PathWithArc()), G(PartOf({{5, 5}}))})
                 .get());
       }},
      {"polygon with an arc and a hole", CLSID_Polygon, holedWithArc},
      {"envelope", CLSID_Envelope, [] { return ComPtr<IUnknown>(Env(-1, -2, 3, 4).get()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto original = c.make();
    kest::Variant coords, counts;
    // The layout output is optional: null is accepted here, and the known layout is passed when
    // rebuilding.
    ASSERT_EQ(S_OK, kest::QueryTo<ICoordinateArrays>(original.get())
                        ->QueryCoordinateArrays(&coords, &counts, nullptr));
    // Starts from a new object of the same class, so everything found equal afterwards came from
    // the two arrays.
    auto rebuilt = Make<ICoordinateArrays>(c.clsid);
    ASSERT_EQ(S_OK, rebuilt->PutCoordinateArrays(&coords, &counts, kCoordinateLayoutParts));
    EXPECT_TRUE(Equal(original.get(), rebuilt.get()));
  }
}

TEST(CoordinateArrays, MalformedArraysChangeNothing) {
  struct Case {
    const char* name;
    std::vector<double> coords;
    std::vector<LONG> counts;
  };
  // Each row breaks the format in a different way. For the mismatched point count, the header
  // promises 3 points, which need 6 coordinates, but only 4 are given; the odd row gives 3
  // coordinates for one point. The last row has no coordinates at all, so Fill must cope with an
  // empty vector.
  const Case cases[] = {
      {"no header", {0, 0}, {kGeometryPath}},
      {"unknown type", {0, 0}, {99, 1, 1, 0}},
      {"more parts than counts", {0, 0}, {kGeometryPath, 3, 1, 0}},
      {"point count does not match", {0, 0, 1, 1}, {kGeometryPath, 1, 3, 0, 0, 0}},
      {"odd coordinate count", {0, 0, 1}, {kGeometryPath, 1, 1, 0}},
      {"a through point at the end", {0, 0, 1, 1}, {kGeometryPath, 1, 2, 0, 1}},
      {"a part starting with a through point", {0, 0, 1, 1}, {kGeometryPath, 1, 2, 1, 0}},
      {"a gap vertex first", {0, 0, 1, 1, 2, 2}, {kGeometryPath, 1, 3, 0, 2, 0}},
      {"an unknown point code", {0, 0, 1, 1}, {kGeometryPath, 1, 2, 0, 7}},
      {"a negative point count", {}, {kGeometryPath, 1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = PathWithArc();
    // A deep copy, so it keeps the old state even if the refused call were to alter the path.
    auto before = CloneOf(path.get());
    kest::Variant coords, counts;
    Fill(&coords, VT_R8, c.coords);
    Fill(&counts, VT_I4, c.counts);
    EXPECT_EQ(E_INVALIDARG, path.As<ICoordinateArrays>()->PutCoordinateArrays(&coords, &counts, 2));
    EXPECT_TRUE(Equal(path.get(), before.get()));
  }
  // Two parts do not fit a path; integers where doubles belong, or another layout, are refused.
  auto path = PathWithArc();
  kest::Variant coords, counts;
  Fill(&coords, VT_R8, std::vector<double>{0, 0, 1, 1});
  // Consistent in itself, one point in each of two parts with four coordinates, so the refusal
  // does not come from mismatched counts.
  Fill(&counts, VT_I4, std::vector<LONG>{kGeometryPolyline, 2, 1, 1, 0, 0});
  EXPECT_EQ(E_INVALIDARG, path.As<ICoordinateArrays>()->PutCoordinateArrays(&coords, &counts, 2));
  EXPECT_EQ(E_INVALIDARG, path.As<ICoordinateArrays>()->PutCoordinateArrays(&coords, &counts, 1));
  // The count array stands in for the coordinates, so its element type is VT_I4 instead of VT_R8.
  EXPECT_EQ(E_INVALIDARG, path.As<ICoordinateArrays>()->PutCoordinateArrays(&counts, &counts, 2));
  // Still (0, 0), (2, 0) and (3, 0) after three refused calls.
  EXPECT_EQ(3, PointCount(path.get()));
}

}  // namespace
