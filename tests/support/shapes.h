// Small builders of platform geometries for tests; every object is created by class id, as the
// module creates them (call UsePlatform() first). Failures are reported as gtest failures.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "kestplatform/geometry.h"
#include "kestrt/creation.h"
#include "kestrt/unknown.h"

namespace kest::test {

struct XY {
  double x, y;
};

// A new object of clsid asked for I (null after a reported failure).
template <class I>
kest::ComPtr<I> New(REFCLSID clsid) {
  kest::ComPtr<I> p;
  EXPECT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_ALL, kest::IidOfV<I>, p.put_void()));
  return p;
}

kest::ComPtr<IPoint> MakePoint(double x, double y);
// A path through the points (straight segments).
kest::ComPtr<IGeometry> MakePath(const std::vector<XY>& points);
// A polyline of paths, a polygon of rings (give each ring's closing point).
kest::ComPtr<IGeometry> MakePolyline(const std::vector<std::vector<XY>>& parts);
kest::ComPtr<IGeometry> MakePolygon(const std::vector<std::vector<XY>>& rings);
kest::ComPtr<IGeometry> MakeEnvelope(double xmin, double ymin, double xmax, double ymax);
kest::ComPtr<IGeometry> MakeBag(const std::vector<kest::ComPtr<IGeometry>>& members);

// True when a and b have the same content (IClone::IsEqual).
bool SameShape(IUnknown* a, IUnknown* b);

}  // namespace kest::test
