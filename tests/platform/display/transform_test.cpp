// The display transformation: pixels to map and back, pixel distances, fitting an extent, zoom
// and pan, and the refusal of bad values.
#include <cmath>
#include <cstdio>
#include <limits>

#include "display/flat_shape.h"
#include "display_test_util.h"

namespace displaytest {
namespace {

ComPtr<IDisplayTransform> TransformOf(IMap* map) {
  ComPtr<IDisplayTransform> t;
  EXPECT_EQ(S_OK, DisplayOf(map)->get_DisplayTransform(t.put()));
  return t;
}

std::vector<double> Extent(IMap* map) {
  ComPtr<IEnvelope> e;
  EXPECT_EQ(S_OK, kest::QueryTo<IMapView>(map)->get_Extent(e.put()));
  return e ? Bounds(e.get()) : std::vector<double>{};
}

TEST(DisplayTransform, PixelsToMapAndBack) {
  // 400 x 200 pixels over [1000, 1200] x [2000, 2100]: half a map unit per pixel, y up.
  ComPtr<IMap> map;
  ASSERT_EQ(S_OK, kest::platform::CreateMap(400, 200, 1000, 2000, 1200, 2100, map.put()));
  auto t = TransformOf(map.get());
  struct Case {
    LONG x, y;
    XY map;
  } cases[] = {{0, 0, {1000, 2100}},
               {400, 200, {1200, 2000}},
               {10, 20, {1005, 2090}},
               {-4, 202, {998, 1999}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pixel " << c.x << "," << c.y);
    ComPtr<IPoint> p;
    ASSERT_EQ(S_OK, t->ToMapPoint(c.x, c.y, p.put()));
    EXPECT_EQ(c.map, Coords(p.get()));
    LONG x = -1, y = -1;
    ASSERT_EQ(S_OK, t->FromMapPoint(p.get(), &x, &y));
    EXPECT_EQ(c.x, x);
    EXPECT_EQ(c.y, y);
  }
  // Each call hands out a new point.
  ComPtr<IPoint> a, b;
  ASSERT_EQ(S_OK, t->ToMapPoint(1, 1, a.put()));
  ASSERT_EQ(S_OK, t->ToMapPoint(1, 1, b.put()));
  EXPECT_FALSE(kest::SameObject(a.get(), b.get()));

  LONG basis = -7;
  ASSERT_EQ(S_OK, t->get_DistanceBasis(&basis));
  for (LONG pixels : {0, 1, 3, 5}) {
    SCOPED_TRACE(pixels);
    double d = -1;
    ASSERT_EQ(S_OK, t->ToMapDistance(basis, pixels, &d));
    EXPECT_EQ(pixels * 0.5, d);
  }
}

TEST(DisplayTransform, FitsExtentWithSquarePixelsAndFollowsZoomAndPan) {
  auto map = SmallMap();  // 200 x 100 pixels, one unit per pixel
  auto t = TransformOf(map.get());
  auto view = map.As<IMapView>();
  // A square extent is centred; the wider device shows more on both sides.
  ASSERT_EQ(S_OK, view->put_Extent(Env(0, 0, 100, 100).get()));
  EXPECT_EQ((std::vector<double>{-50, 0, 150, 100}), Extent(map.get()));

  double scale = 0, units = 0;
  ASSERT_EQ(S_OK, map->get_CurrentScale(&scale));
  EXPECT_DOUBLE_EQ(96 / 0.0254, scale);  // one metre per pixel of 1/96 inch

  ASSERT_EQ(S_OK, t->Zoom(2));
  EXPECT_EQ((std::vector<double>{-150, -50, 250, 150}), Extent(map.get()));
  ASSERT_EQ(S_OK, t->get_MapUnitsPerPixel(&units));
  EXPECT_EQ(2, units);
  double zoomed = 0;
  ASSERT_EQ(S_OK, map->get_CurrentScale(&zoomed));
  EXPECT_DOUBLE_EQ(2 * scale, zoomed);

  ASSERT_EQ(S_OK, t->Pan(10, -20));
  EXPECT_EQ((std::vector<double>{-140, -70, 260, 130}), Extent(map.get()));

  // The extent handed out is a new envelope: changing it changes nothing.
  ComPtr<IEnvelope> e1, e2;
  ASSERT_EQ(S_OK, view->get_Extent(e1.put()));
  ASSERT_EQ(S_OK, view->get_Extent(e2.put()));
  EXPECT_FALSE(kest::SameObject(e1.get(), e2.get()));
  ASSERT_EQ(S_OK, e1->put_XMin(-1e6));
  EXPECT_EQ((std::vector<double>{-140, -70, 260, 130}), Extent(map.get()));
}

TEST(DisplayTransform, RefusesBadValuesAndChangesNothing) {
  auto map = SmallMap();
  auto t = TransformOf(map.get());
  ASSERT_EQ(S_OK, t->put_DrawingScale(500));
  const std::vector<double> before = Extent(map.get());
  struct Case {
    const char* what;
    HRESULT hr;
  } cases[] = {
      {"zero-size extent", t->put_VisibleBounds(Env(5, 5, 5, 5).get())},
      {"unset extent", t->put_VisibleBounds(Make<IEnvelope>(CLSID_Envelope).get())},
      {"zero zoom", t->Zoom(0)},
      {"negative zoom", t->Zoom(-2)},
      {"nan zoom", t->Zoom(std::nan(""))},
      {"infinite pan", t->Pan(INFINITY, 0)},
      {"negative drawing scale", t->put_DrawingScale(-1)},
      {"empty device", t->put_DeviceFrame(0, 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(E_INVALIDARG, c.hr);
  }
  EXPECT_EQ(before, Extent(map.get()));
  double ds = 0;
  ASSERT_EQ(S_OK, t->get_DrawingScale(&ds));
  EXPECT_EQ(500, ds);

  ComPtr<IMap> none;
  EXPECT_EQ(E_INVALIDARG, kest::platform::CreateMap(0, 10, 0, 0, 1, 1, none.put()));
  EXPECT_EQ(E_INVALIDARG, kest::platform::CreateMap(10, 10, 0, 0, 0, 0, none.put()));
  EXPECT_EQ(nullptr, none.get());
}

// The numbers of the draw log read as printf's "%.10g" writes them (no "-0"), at every magnitude
// and for the values that are not finite.
TEST(DisplayText, NumbersReadAsTenSignificantDigits) {
  const double values[] = {0.0,
                           -0.0,
                           1,
                           -3,
                           0.1,
                           1.0 / 3,
                           -2.0 / 3,
                           123456789.125,
                           1234567890,
                           12345678901.0,
                           1e10,
                           1e-5,
                           0.0001234567891234,
                           1.5e300,
                           -2.5e-300,
                           std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
  for (double v : values) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.10g", v == 0 ? 0.0 : v);
    SCOPED_TRACE(expected);
    EXPECT_EQ(expected, kest::platform::display::FormatNumber(v));
  }
}

}  // namespace
}  // namespace displaytest
