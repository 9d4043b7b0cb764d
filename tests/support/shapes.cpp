/*
 * Builds test geometries through New and compares two shapes by content. Shapes of several parts
 * are made from the inside out: Multipart calls PointsPart for each part, which calls MakePoint
 * for each vertex, and each finished piece is added to its parent. If the outer object cannot be
 * created the builder returns null, while a later failed call is only recorded by EXPECT_EQ and
 * building goes on.
 */
#include "support/shapes.h"

namespace kest::test {

kest::ComPtr<IPoint> MakePoint(double x, double y) {
  auto p = New<IPoint>(CLSID_Point);
  if (p) {
    EXPECT_EQ(S_OK, p->PutCoords(x, y));
  }
  return p;
}

namespace {

kest::ComPtr<IGeometry> PointsPart(REFCLSID clsid, const std::vector<XY>& points) {
  auto part = New<IPointCollection>(clsid);
  if (!part) return nullptr;
  for (const XY& p : points) EXPECT_EQ(S_OK, part->AddPoint(MakePoint(p.x, p.y).get()));
  return part.As<IGeometry>();
}

kest::ComPtr<IGeometry> Multipart(REFCLSID clsid, REFCLSID partClsid,
                                  const std::vector<std::vector<XY>>& parts) {
  auto shape = New<IGeometryCollection>(clsid);
  if (!shape) return nullptr;
  // A part that could not be created is passed on as null, after New has already reported it.
  for (const auto& part : parts)
    EXPECT_EQ(S_OK, shape->AddGeometry(PointsPart(partClsid, part).get()));
  return shape.As<IGeometry>();
}

}  // namespace

kest::ComPtr<IGeometry> MakePath(const std::vector<XY>& points) {
  return PointsPart(CLSID_Path, points);
}

kest::ComPtr<IGeometry> MakePolyline(const std::vector<std::vector<XY>>& parts) {
  return Multipart(CLSID_Polyline, CLSID_Path, parts);
}

kest::ComPtr<IGeometry> MakePolygon(const std::vector<std::vector<XY>>& rings) {
  return Multipart(CLSID_Polygon, CLSID_Ring, rings);
}

kest::ComPtr<IGeometry> MakeEnvelope(double xmin, double ymin, double xmax, double ymax) {
  auto e = New<IEnvelope>(CLSID_Envelope);
  if (!e) return nullptr;
  EXPECT_EQ(S_OK, e->put_XMin(xmin));
  EXPECT_EQ(S_OK, e->put_YMin(ymin));
  EXPECT_EQ(S_OK, e->put_XMax(xmax));
  EXPECT_EQ(S_OK, e->put_YMax(ymax));
  return e.As<IGeometry>();
}

kest::ComPtr<IGeometry> MakeBag(const std::vector<kest::ComPtr<IGeometry>>& members) {
  auto bag = New<IGeometryCollection>(CLSID_GeometryBag);
  if (!bag) return nullptr;
  for (const auto& m : members) EXPECT_EQ(S_OK, bag->AddGeometry(m.get()));
  return bag.As<IGeometry>();
}

bool SameShape(IUnknown* a, IUnknown* b) {
  auto ca = kest::QueryTo<IClone>(a), cb = kest::QueryTo<IClone>(b);
  VARIANT_BOOL equal = VARIANT_FALSE;
  // False also covers an object without IClone and a failed IsEqual, so it does not by itself
  // prove that the contents differ.
  return ca && cb && SUCCEEDED(ca->IsEqual(cb.get(), &equal)) && equal == VARIANT_TRUE;
}

}  // namespace kest::test
