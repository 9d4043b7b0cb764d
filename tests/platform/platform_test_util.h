// Helpers shared by the platform's test programs: plain coordinates, objects made through the
// platform library's class table, and points and envelopes built from coordinates.
#pragma once

#include <gtest/gtest.h>

#include <ostream>

#include "core/platform_object.h"
#include "kestplatform/geometry.h"

namespace platformtest {

using kest::ComPtr;

struct XY {
  double x, y;
  friend bool operator==(const XY&, const XY&) = default;
};
inline std::ostream& operator<<(std::ostream& os, const XY& p) {
  return os << "(" << p.x << ", " << p.y << ")";
}

// A new object of a class of the library, asked for interface I.
template <class I>
ComPtr<I> Make(const CLSID& clsid) {
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(S_OK, kest::platform::PlatformModule().GetClassObject(clsid, IID_IClassFactory,
                                                                  factory.put_void()));
  ComPtr<I> obj;
  if (factory) {
    EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, kest::IidOfV<I>, obj.put_void()));
  }
  return obj;
}

inline ComPtr<IPoint> Pt(double x, double y) {
  auto p = Make<IPoint>(CLSID_Point);
  EXPECT_EQ(S_OK, p->PutCoords(x, y));
  return p;
}

// The coordinates of a point; far off the plane for a null point.
inline XY Coords(IPoint* p) {
  XY r{-1e300, -1e300};
  if (p) {
    EXPECT_EQ(S_OK, p->QueryCoords(&r.x, &r.y));
  }
  return r;
}

inline ComPtr<IEnvelope> Env(double x0, double y0, double x1, double y1) {
  auto e = Make<IEnvelope>(CLSID_Envelope);
  EXPECT_EQ(S_OK, e->put_XMin(x0));
  EXPECT_EQ(S_OK, e->put_YMin(y0));
  EXPECT_EQ(S_OK, e->put_XMax(x1));
  EXPECT_EQ(S_OK, e->put_YMax(y1));
  return e;
}

}  // namespace platformtest
