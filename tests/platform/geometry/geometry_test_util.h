// Helpers of the geometry tests: objects created through the platform library's class table, and
// short ways to build points, segments, parts and areas.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "../platform_test_util.h"
#include "kestplatform/geometry.h"

namespace geomtest {

using kest::ComPtr;
using platformtest::Coords;
using platformtest::Env;
using platformtest::Make;
using platformtest::Pt;
using platformtest::XY;

// The helpers use EXPECT because gtest's ASSERT macros return without a value and so do not
// compile in a function with a result. After a failure the object is still returned and the test
// goes on.
inline ComPtr<ILine> Line(XY a, XY b) {
  auto l = Make<ILine>(CLSID_Line);
  EXPECT_EQ(S_OK, l->PutCoords(Pt(a.x, a.y).get(), Pt(b.x, b.y).get()));
  return l;
}

// Takes start, a point the arc passes through, and end, in that order.
inline ComPtr<ICircularArc> Arc(XY a, XY m, XY b) {
  auto c = Make<ICircularArc>(CLSID_CircularArc);
  EXPECT_EQ(S_OK,
            c->PutCoordsByThreePoints(Pt(a.x, a.y).get(), Pt(m.x, m.y).get(), Pt(b.x, b.y).get()));
  return c;
}

// A path (or ring) through the points by AddPoint: straight segments.
template <class I = IPath>
ComPtr<I> PartOf(std::initializer_list<XY> pts, const CLSID& clsid = CLSID_Path) {
  auto part = Make<I>(clsid);
  // The template keyword is needed because the type of part depends on I.
  auto pc = part.template As<IPointCollection>();
  for (const XY& p : pts) EXPECT_EQ(S_OK, pc->AddPoint(Pt(p.x, p.y).get()));
  return part;
}
// Does not close the ring: callers repeat the first point at the end when they need a closed one.
inline ComPtr<IRing> RingOf(std::initializer_list<XY> pts) {
  return PartOf<IRing>(pts, CLSID_Ring);
}

// A container holding the parts themselves.
template <class I>
ComPtr<I> CollectionOf(const CLSID& clsid, std::initializer_list<IGeometry*> parts) {
  auto c = Make<I>(clsid);
  auto gc = c.template As<IGeometryCollection>();
  // The raw pointers are borrowed and need to stay valid only during this call.
  for (IGeometry* g : parts) EXPECT_EQ(S_OK, gc->AddGeometry(g));
  return c;
}

// Gives a raw IGeometry pointer without ownership. With a temporary argument it is valid to the
// end of the full expression, so pass it straight to a call or into a ComPtr; do not store it raw.
template <class I>
IGeometry* G(const ComPtr<I>& p) {
  return kest::QueryTo<IGeometry>(p.get()).get();  // the object keeps itself alive through p
}

// Stays -1 if the count is not written, which makes the loop in Vertices run zero times.
inline LONG PointCount(IUnknown* g) {
  LONG n = -1;
  EXPECT_EQ(S_OK, kest::QueryTo<IPointCollection>(g)->get_PointCount(&n));
  return n;
}

inline XY PointAt(IUnknown* g, LONG i) {
  ComPtr<IPoint> p;
  EXPECT_EQ(S_OK, kest::QueryTo<IPointCollection>(g)->get_Point(i, p.put()));
  // Without a point this returns coordinates no test uses, so the comparison fails instead of a
  // null pointer being read.
  return p ? Coords(p.get()) : XY{-1e300, -1e300};
}

inline std::vector<XY> Vertices(IUnknown* g) {
  std::vector<XY> v;
  const LONG n = PointCount(g);
  for (LONG i = 0; i < n; ++i) v.push_back(PointAt(g, i));
  return v;
}

inline LONG SegmentCount(IUnknown* g) {
  LONG n = -1;
  EXPECT_EQ(S_OK, kest::QueryTo<ISegmentCollection>(g)->get_SegmentCount(&n));
  return n;
}

// Returns -1 when there is no segment, which matches no type the tests expect.
inline LONG SegmentType(IUnknown* g, LONG i) {
  ComPtr<ISegment> s;
  EXPECT_EQ(S_OK, kest::QueryTo<ISegmentCollection>(g)->get_Segment(i, s.put()));
  LONG t = -1;
  if (s) {
    EXPECT_EQ(S_OK, s->get_SegmentType(&t));
  }
  return t;
}

// True only for exactly VARIANT_TRUE; the preset 7 makes an unwritten answer count as not equal.
inline bool Equal(IUnknown* a, IUnknown* b) {
  VARIANT_BOOL eq = 7;
  EXPECT_EQ(S_OK, kest::QueryTo<IClone>(a)->IsEqual(kest::QueryTo<IClone>(b).get(), &eq));
  return eq == VARIANT_TRUE;
}

// Clone hands out IClone, so the copy is queried back to IGeometry for the caller.
inline ComPtr<IGeometry> CloneOf(IUnknown* g) {
  ComPtr<IClone> c;
  EXPECT_EQ(S_OK, kest::QueryTo<IClone>(g)->Clone(c.put()));
  return kest::QueryTo<IGeometry>(c.get());
}

}  // namespace geomtest
