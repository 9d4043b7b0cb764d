// Helpers of the display tests: objects made through the platform library's class table, short
// ways to build geometries, a map whose map units are its pixels, and readers of what a draw left
// in the log.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "../platform_test_util.h"
#include "kestplatform/display.h"
#include "kestplatform/geometry.h"

namespace displaytest {

using kest::ComPtr;
using platformtest::Coords;
using platformtest::Env;
using platformtest::Make;
using platformtest::Pt;
using platformtest::XY;

inline std::vector<double> Bounds(IEnvelope* e) {
  std::vector<double> b(4, -1e300);
  EXPECT_EQ(S_OK, e->get_XMin(&b[0]));
  EXPECT_EQ(S_OK, e->get_YMin(&b[1]));
  EXPECT_EQ(S_OK, e->get_XMax(&b[2]));
  EXPECT_EQ(S_OK, e->get_YMax(&b[3]));
  return b;
}

// A path or ring of straight segments through the points.
inline ComPtr<IGeometry> PartOf(const std::vector<XY>& pts, const CLSID& clsid) {
  auto part = Make<IPointCollection>(clsid);
  for (const XY& p : pts) EXPECT_EQ(S_OK, part->AddPoint(Pt(p.x, p.y).get()));
  return part.As<IGeometry>();
}

inline ComPtr<IGeometry> Polyline(const std::vector<XY>& pts) {
  auto line = Make<IGeometryCollection>(CLSID_Polyline);
  EXPECT_EQ(S_OK, line->AddGeometry(PartOf(pts, CLSID_Path).get()));
  return line.As<IGeometry>();
}

// A polygon of one closed ring through the points (the first point is repeated at the end).
inline ComPtr<IGeometry> Polygon(std::initializer_list<XY> pts) {
  std::vector<XY> closed(pts);
  closed.push_back(*pts.begin());
  auto ring = Make<IPointCollection>(CLSID_Ring);
  for (const XY& p : closed) EXPECT_EQ(S_OK, ring->AddPoint(Pt(p.x, p.y).get()));
  auto polygon = Make<IGeometryCollection>(CLSID_Polygon);
  EXPECT_EQ(S_OK, polygon->AddGeometry(ring.As<IGeometry>().get()));
  return polygon.As<IGeometry>();
}

// The coordinates of every vertex of a geometry's parts (through points not included).
inline std::vector<std::vector<XY>> Vertices(IUnknown* geometry) {
  std::vector<std::vector<XY>> out;
  auto parts = kest::QueryTo<IGeometryCollection>(geometry);
  if (!parts) return out;
  LONG n = 0;
  EXPECT_EQ(S_OK, parts->get_GeometryCount(&n));
  for (LONG i = 0; i < n; ++i) {
    ComPtr<IGeometry> part;
    EXPECT_EQ(S_OK, parts->get_Geometry(i, part.put()));
    auto points = part.As<IPointCollection>();
    std::vector<XY> v;
    LONG m = 0;
    if (points) {
      EXPECT_EQ(S_OK, points->get_PointCount(&m));
    }
    for (LONG k = 0; k < m; ++k) {
      ComPtr<IPoint> p;
      EXPECT_EQ(S_OK, points->get_Point(k, p.put()));
      v.push_back(Coords(p.get()));
    }
    out.push_back(v);
  }
  return out;
}

// A map of 200 x 100 pixels showing [0, 200] x [0, 100]: one map unit per pixel, y flipped.
inline ComPtr<IMap> SmallMap(LONG width = 200, LONG height = 100) {
  ComPtr<IMap> map;
  EXPECT_EQ(S_OK, kest::platform::CreateMap(width, height, 0, 0, width, height, map.put()));
  return map;
}

inline ComPtr<IScreenDisplay> DisplayOf(IMap* map) {
  ComPtr<IScreenDisplay> display;
  EXPECT_EQ(S_OK, kest::QueryTo<IMapView>(map)->get_ScreenDisplay(display.put()));
  return display;
}

inline ComPtr<ISimpleLineSymbol> LineSymbol(OLE_COLOR color, double width, LONG mode) {
  auto s = Make<ISimpleLineSymbol>(CLSID_SimpleLineSymbol);
  EXPECT_EQ(S_OK, s->put_Color(color));
  EXPECT_EQ(S_OK, s->put_Width(width));
  EXPECT_EQ(S_OK, s->put_DrawMode(mode));
  return s;
}

// Draws geometry with symbol through the registry, as the module does.
inline HRESULT Draw(IScreenDisplay* display, ISymbol* symbol, IGeometry* geometry) {
  auto registry = kest::QueryTo<ISymbolRegistry>(display);
  kest::Bstr key("DrawTrackerGeometryzqw");
  HRESULT hr = display->StartDrawing(0, -1);
  if (SUCCEEDED(hr)) hr = registry->AddSymbol(key.get(), symbol);
  if (SUCCEEDED(hr)) hr = registry->SelectSymbol(key.get());
  if (SUCCEEDED(hr)) hr = display->DrawGeometry(geometry);
  (void)registry->RemoveSymbol(key.get());
  (void)display->FinishDrawing();
  return hr;
}

inline const kest::platform::DrawLog& LogOf(IUnknown* mapOrDisplay) {
  static const kest::platform::DrawLog empty;
  const kest::platform::DrawLog* log = kest::platform::GetDrawLog(mapOrDisplay);
  EXPECT_NE(nullptr, log);
  return log ? *log : empty;
}

// The entries of one event, in order.
inline std::vector<kest::platform::DrawEntry> EntriesOf(IUnknown* mapOrDisplay,
                                                        kest::platform::DrawEvent event) {
  std::vector<kest::platform::DrawEntry> out;
  for (const auto& e : LogOf(mapOrDisplay).entries)
    if (e.event == event) out.push_back(e);
  return out;
}

}  // namespace displaytest

namespace displaytest {

inline std::string Num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v == 0 ? 0.0 : v);
  return buf;
}

inline std::string PointText(IPoint* p) {
  const XY c = Coords(p);
  return Num(c.x) + " " + Num(c.y);
}

// A short text of a geometry: P(x y), E(xmin ymin xmax ymax), L(from, to), A(from, ~mid, to),
// a polyline or polygon as its parts' vertices with ~ before arc through points, a bag as
// B[member; member].
inline std::string Describe(IUnknown* geometry) {
  auto g = kest::QueryTo<IGeometry>(geometry);
  if (!g) return "null";
  LONG type = 0;
  EXPECT_EQ(S_OK, g->get_GeometryType(&type));
  auto point = [] { return Make<IPoint>(CLSID_Point); };
  auto segmentText = [&](ISegment* s, bool withFrom) {
    auto from = point(), to = point();
    EXPECT_EQ(S_OK, s->QueryFromPoint(from.get()));
    EXPECT_EQ(S_OK, s->QueryToPoint(to.get()));
    std::string t = withFrom ? PointText(from.get()) + ", " : "";
    if (auto arc = kest::QueryTo<ICircularArc>(s)) {
      auto mid = point();
      EXPECT_EQ(S_OK, arc->QueryMiddlePoint(mid.get()));
      t += "~" + PointText(mid.get()) + ", ";
    }
    return t + PointText(to.get());
  };
  switch (type) {
    case kGeometryPoint:
      return "P(" + PointText(kest::QueryTo<IPoint>(g.get()).get()) + ")";
    case kGeometryEnvelope: {
      auto b = Bounds(kest::QueryTo<IEnvelope>(g.get()).get());
      return "E(" + Num(b[0]) + " " + Num(b[1]) + " " + Num(b[2]) + " " + Num(b[3]) + ")";
    }
    case kGeometryLine:
    case kGeometryCircularArc:
      return (type == kGeometryLine ? "L(" : "A(") +
             segmentText(kest::QueryTo<ISegment>(g.get()).get(), true) + ")";
    case kGeometryBag: {
      auto members = kest::QueryTo<IGeometryCollection>(g.get());
      LONG n = 0;
      EXPECT_EQ(S_OK, members->get_GeometryCount(&n));
      std::string t = "B[";
      for (LONG i = 0; i < n; ++i) {
        ComPtr<IGeometry> m;
        EXPECT_EQ(S_OK, members->get_Geometry(i, m.put()));
        t += (i ? "; " : "") + Describe(m.get());
      }
      return t + "]";
    }
    case kGeometryPolyline:
    case kGeometryPolygon: {
      auto parts = kest::QueryTo<IGeometryCollection>(g.get());
      LONG n = 0;
      EXPECT_EQ(S_OK, parts->get_GeometryCount(&n));
      std::string t = type == kGeometryPolyline ? "Polyline(" : "Polygon(";
      for (LONG i = 0; i < n; ++i) {
        ComPtr<IGeometry> part;
        EXPECT_EQ(S_OK, parts->get_Geometry(i, part.put()));
        auto segments = part.As<ISegmentCollection>();
        LONG k = 0;
        EXPECT_EQ(S_OK, segments->get_SegmentCount(&k));
        t += i ? " (" : "(";
        for (LONG j = 0; j < k; ++j) {
          ComPtr<ISegment> s;
          EXPECT_EQ(S_OK, segments->get_Segment(j, s.put()));
          t += (j ? ", " : "") + segmentText(s.get(), j == 0);
        }
        t += ")";
      }
      return t + ")";
    }
    default:
      return "type " + std::to_string(type);
  }
}

}  // namespace displaytest
