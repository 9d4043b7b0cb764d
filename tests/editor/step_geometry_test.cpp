// The compact copy of a sketch step: every kind of sketch geometry comes back exactly as it was
// given (arcs, gaps between segments, empty parts, lone points, empty geometries), copies of
// what has no coordinate arrays, content comparison, and the sharing of one copy between a step
// and the step before it.
#include "editor/step_geometry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/kest_operation.h"
#include "support/platform_fixture.h"
#include "support/shapes.h"

namespace kest::edit {
namespace {

using kest::ComPtr;
using kest::test::MakeBag;
using kest::test::MakeEnvelope;
using kest::test::MakePath;
using kest::test::MakePoint;
using kest::test::MakePolygon;
using kest::test::MakePolyline;
using kest::test::New;
using kest::test::SameShape;

class StepGeometryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(S_OK, kest::test::UsePlatform()); }

  static ComPtr<ISegment> Arc(double x0, double y0, double x1, double y1, double x2, double y2) {
    auto arc = New<ICircularArc>(CLSID_CircularArc);
    EXPECT_EQ(S_OK, arc->PutCoordsByThreePoints(MakePoint(x0, y0).get(), MakePoint(x1, y1).get(),
                                                MakePoint(x2, y2).get()));
    return arc.As<ISegment>();
  }
  static ComPtr<ISegment> Line(double x0, double y0, double x1, double y1) {
    auto line = New<ILine>(CLSID_Line);
    EXPECT_EQ(S_OK, line->PutCoords(MakePoint(x0, y0).get(), MakePoint(x1, y1).get()));
    return line.As<ISegment>();
  }
  // A polyline of one path: an arc with a through point no coordinate rounds to, then a line
  // that does not start where the arc ends (a gap), then a zero-length line; and an empty path
  // and a lone point as further parts.
  static ComPtr<IGeometry> AwkwardPolyline() {
    auto path = New<ISegmentCollection>(CLSID_Path);
    EXPECT_EQ(S_OK, path->AddSegment(Arc(0, 0, 1.0 / 3, 0.7, 1, 0).get()));
    EXPECT_EQ(S_OK, path->AddSegment(Line(2, 0, 3, 1e-300).get()));
    EXPECT_EQ(S_OK, path->AddSegment(Line(3, 1e-300, 3, 1e-300).get()));
    auto polyline = New<IGeometryCollection>(CLSID_Polyline);
    EXPECT_EQ(S_OK, polyline->AddGeometry(path.As<IGeometry>().get()));
    EXPECT_EQ(S_OK, polyline->AddGeometry(New<IGeometry>(CLSID_Path).get()));
    EXPECT_EQ(S_OK, polyline->AddGeometry(MakePath({{5, -0.0}}).get()));
    return polyline.As<IGeometry>();
  }
};

TEST_F(StepGeometryTest, EverySketchComesBackExactly) {
  auto multipoint = New<IPointCollection>(CLSID_Multipoint);
  ASSERT_EQ(S_OK, multipoint->AddPoint(MakePoint(1, 2).get()));
  ASSERT_EQ(S_OK, multipoint->AddPoint(MakePoint(1, 2).get()));
  const struct {
    const char* name;
    ComPtr<IGeometry> geometry;
  } cases[] = {
      {"a polyline of an arc, a gap, a zero-length line, an empty part and a lone point",
       AwkwardPolyline()},
      {"a polygon of two rings, the second open",
       MakePolygon({{{0, 0}, {10, 0}, {10, 10}, {0, 0}}, {{2, 2}, {3, 2}, {3, 3}}})},
      {"an empty polygon", New<IGeometry>(CLSID_Polygon)},
      {"an empty polyline", New<IGeometry>(CLSID_Polyline)},
      {"a multipoint with a point twice", multipoint.As<IGeometry>()},
      {"an empty multipoint", New<IGeometry>(CLSID_Multipoint)},
      {"a point", MakePoint(-7.25, 1e9).As<IGeometry>()},
      {"a path", MakePath({{0, 0}, {1, 1}})},
      {"an arc", Arc(0, 0, 1, 1, 2, 0).As<IGeometry>()},
      {"an envelope, kept as a copy", MakeEnvelope(0, 0, 4, 3)},
      {"a bag, kept as a copy", MakeBag({MakePoint(1, 1).As<IGeometry>(), AwkwardPolyline()})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.geometry);
    std::shared_ptr<const CStepGeometry> step;
    ASSERT_EQ(S_OK, CStepGeometry::Make(c.geometry.get(), &step));
    // The copy does not follow later changes of what it was made from.
    auto expected = kest::QueryTo<IClone>(c.geometry.get());
    ComPtr<IClone> before;
    ASSERT_EQ(S_OK, expected->Clone(before.put()));
    if (auto moving = c.geometry.As<IGeometryTransform>()) {
      ASSERT_EQ(S_OK, moving->Move(1, 1));
    }
    ComPtr<IGeometry> back, again;
    ASSERT_EQ(S_OK, step->ToGeometry(back.put()));
    ASSERT_EQ(S_OK, step->ToGeometry(again.put()));
    EXPECT_TRUE(SameShape(back.get(), before.get()));
    EXPECT_FALSE(kest::SameObject(back.get(), again.get()));
    LONG type = 0, expectedType = 0;
    ASSERT_EQ(S_OK, back->get_GeometryType(&type));
    ASSERT_EQ(S_OK, before.As<IGeometry>()->get_GeometryType(&expectedType));
    EXPECT_EQ(expectedType, type);
  }
}

TEST_F(StepGeometryTest, ContentIsComparedExactly) {
  std::shared_ptr<const CStepGeometry> a, same, moved, copied, copiedToo;
  ASSERT_EQ(S_OK, CStepGeometry::Make(AwkwardPolyline().get(), &a));
  ASSERT_EQ(S_OK, CStepGeometry::Make(AwkwardPolyline().get(), &same));
  auto shifted = AwkwardPolyline();
  ASSERT_EQ(S_OK, shifted.As<IGeometryTransform>()->Move(0, 1e-12));
  ASSERT_EQ(S_OK, CStepGeometry::Make(shifted.get(), &moved));
  ASSERT_EQ(S_OK, CStepGeometry::Make(MakeEnvelope(0, 0, 1, 1).get(), &copied));
  ASSERT_EQ(S_OK, CStepGeometry::Make(MakeEnvelope(0, 0, 1, 1).get(), &copiedToo));
  EXPECT_TRUE(a->SameContent(*same));
  EXPECT_FALSE(a->SameContent(*moved));
  EXPECT_FALSE(a->SameContent(*copied));
  EXPECT_TRUE(copied->SameContent(*copiedToo));

  std::shared_ptr<const CStepGeometry> none;
  EXPECT_EQ(E_INVALIDARG, CStepGeometry::Make(nullptr, &none));
  EXPECT_FALSE(none);
}

// A step's before-geometry is the previous step's after-geometry, held once; a sketch that
// changed between the two steps (a closing segment, a cleared part) gets a copy of its own.
TEST_F(StepGeometryTest, StepsShareTheSketchTheyHaveInCommon) {
  auto first = kest::MakeObject<CKestOperation>();
  auto second = kest::MakeObject<CKestOperation>();
  auto third = kest::MakeObject<CKestOperation>();
  auto one = MakePolyline({{{0, 0}, {1, 0}}});
  auto two = MakePolyline({{{0, 0}, {1, 0}, {1, 1}}});
  ASSERT_EQ(S_OK, first->SetBeforeGeometry(MakePath({{0, 0}}).get()));
  ASSERT_EQ(S_OK, first->SetAfterGeometry(one.get()));
  ASSERT_EQ(S_OK, second->SetBeforeGeometry(one.get(), first.get()));
  ASSERT_EQ(S_OK, second->SetAfterGeometry(two.get()));
  EXPECT_EQ(first->AfterStep(), second->BeforeStep());
  ASSERT_EQ(S_OK, third->SetBeforeGeometry(one.get(), second.get()));
  EXPECT_NE(second->AfterStep(), third->BeforeStep());
  ComPtr<IGeometry> back;
  ASSERT_EQ(S_OK, third->BeforeStep()->ToGeometry(back.put()));
  EXPECT_TRUE(SameShape(back.get(), one.get()));
  // A step of 1,000 vertices holds about 17 bytes a vertex.
  std::vector<kest::test::XY> points;
  for (int i = 0; i < 1000; ++i) points.push_back({i * 1.0, i % 2 * 1.0});
  std::shared_ptr<const CStepGeometry> big;
  ASSERT_EQ(S_OK, CStepGeometry::Make(MakePolyline({points}).get(), &big));
  EXPECT_LT(big->HeldBytes(), 1000u * 17 + 256);
}

}  // namespace
}  // namespace kest::edit
