// Platform objects for the snap tests: each class's factory is looked up once, since a lookup
// reads the registry and the tests make many thousands of points and envelopes.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "kestplatform/geometry.h"
#include "kestrt/creation.h"
#include "kestrt/guid.h"

namespace kest::edit::snaptest {

// A new platform object asked for I (null after a reported failure).
template <class I>
kest::ComPtr<I> New(REFCLSID clsid) {
  static std::map<std::string, kest::ComPtr<IClassFactory>> factories;
  kest::ComPtr<IClassFactory>& factory = factories[kest::FormatGuid(clsid)];
  if (!factory) {
    EXPECT_EQ(S_OK, CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                     factory.put_void()));
  }
  kest::ComPtr<I> obj;
  if (factory) {
    EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, kest::IidOfV<I>, obj.put_void()));
  }
  return obj;
}

inline kest::ComPtr<IPoint> Pt(double x, double y) {
  auto p = New<IPoint>(CLSID_Point);
  EXPECT_EQ(S_OK, p->PutCoords(x, y));
  return p;
}

inline kest::ComPtr<ILine> LineOf(double x1, double y1, double x2, double y2) {
  auto l = New<ILine>(CLSID_Line);
  EXPECT_EQ(S_OK, l->PutCoords(Pt(x1, y1).get(), Pt(x2, y2).get()));
  return l;
}

// A circular arc through the three points (the platform keeps the angular middle).
inline kest::ComPtr<ICircularArc> ArcOf(double x1, double y1, double xm, double ym, double x2,
                                        double y2) {
  auto a = New<ICircularArc>(CLSID_CircularArc);
  EXPECT_EQ(S_OK, a->PutCoordsByThreePoints(Pt(x1, y1).get(), Pt(xm, ym).get(), Pt(x2, y2).get()));
  return a;
}

// A path (or ring, by class) of the given segments, in order.
inline kest::ComPtr<IGeometry> SegmentPath(std::initializer_list<kest::ComPtr<ISegment>> segments,
                                           REFCLSID clsid = CLSID_Path) {
  auto path = New<ISegmentCollection>(clsid);
  for (const auto& s : segments) EXPECT_EQ(S_OK, path->AddSegment(s.get()));
  return path.As<IGeometry>();
}

// A polyline, polygon or bag (by class) holding the given parts or members.
inline kest::ComPtr<IGeometry> PartsOf(REFCLSID clsid,
                                       const std::vector<kest::ComPtr<IGeometry>>& parts) {
  auto whole = New<IGeometryCollection>(clsid);
  for (const auto& p : parts) EXPECT_EQ(S_OK, whole->AddGeometry(p.get()));
  return whole.As<IGeometry>();
}

inline kest::ComPtr<IEnvelope> EnvelopeOfBounds(double xmin, double ymin, double xmax,
                                                double ymax) {
  auto e = New<IEnvelope>(CLSID_Envelope);
  EXPECT_EQ(S_OK, e->put_XMin(xmin));
  EXPECT_EQ(S_OK, e->put_YMin(ymin));
  EXPECT_EQ(S_OK, e->put_XMax(xmax));
  EXPECT_EQ(S_OK, e->put_YMax(ymax));
  return e;
}

}  // namespace kest::edit::snaptest
