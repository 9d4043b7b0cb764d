// Helpers of the topology tests: objects made through the platform library's class table,
// geometries from plain coordinates, a GeoPackage in memory holding the features a model is built
// from, and readers of the integer and coordinate arrays.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../platform_test_util.h"
#include "kestplatform/data.h"
#include "kestplatform/geometry.h"
#include "kestplatform/topology.h"

namespace topotest {

using kest::ComPtr;
using platformtest::Coords;
using platformtest::Make;
using platformtest::XY;

// One segment: a line from a to b, or an arc from a through m to b.
struct S {
  XY a, b;
  bool arc = false;
  XY m{};
};
inline S L(XY a, XY b) {
  return {a, b};
}
inline S A(XY a, XY m, XY b) {
  return {a, b, true, m};
}

inline ComPtr<IPoint> Pt(XY p) {
  return platformtest::Pt(p.x, p.y);
}

inline ComPtr<ISegment> Segment(const S& s) {
  if (s.arc) {
    auto arc = Make<ICircularArc>(CLSID_CircularArc);
    EXPECT_EQ(S_OK, arc->PutCoordsByThreePoints(Pt(s.a).get(), Pt(s.m).get(), Pt(s.b).get()));
    return arc.As<ISegment>();
  }
  auto line = Make<ILine>(CLSID_Line);
  EXPECT_EQ(S_OK, line->PutCoords(Pt(s.a).get(), Pt(s.b).get()));
  return line.As<ISegment>();
}

// A path (or ring) of the segments.
inline ComPtr<IGeometry> PartOf(const std::vector<S>& segs, bool ring = false) {
  auto part = Make<IGeometry>(ring ? CLSID_Ring : CLSID_Path);
  auto sc = part.As<ISegmentCollection>();
  for (const S& s : segs) EXPECT_EQ(S_OK, sc->AddSegment(Segment(s).get()));
  return part;
}

// A polyline (or polygon) of one part per segment list.
inline ComPtr<IGeometry> Shape(const std::vector<std::vector<S>>& parts, bool polygon = false) {
  auto g = Make<IGeometry>(polygon ? CLSID_Polygon : CLSID_Polyline);
  for (const auto& p : parts)
    EXPECT_EQ(S_OK, g.As<IGeometryCollection>()->AddGeometry(PartOf(p, polygon).get()));
  return g;
}

// A straight chain through the points.
inline std::vector<S> Chain(const std::vector<XY>& pts) {
  std::vector<S> segs;
  for (size_t i = 1; i < pts.size(); ++i) segs.push_back(L(pts[i - 1], pts[i]));
  return segs;
}

inline bool Equal(IUnknown* a, IUnknown* b) {
  auto ca = kest::QueryTo<IClone>(a);
  auto cb = kest::QueryTo<IClone>(b);
  VARIANT_BOOL eq = VARIANT_FALSE;
  return ca && cb && ca->IsEqual(cb.get(), &eq) == S_OK && eq == VARIANT_TRUE;
}

// The elements of a VT_ARRAY|VT_I4 variant (checks the type).
inline std::vector<LONG> Longs(const VARIANT& v) {
  std::vector<LONG> out;
  EXPECT_EQ(VT_ARRAY | VT_I4, v.vt);
  if (v.vt != (VT_ARRAY | VT_I4) || !v.parray) return out;
  void* data = nullptr;
  EXPECT_EQ(S_OK, SafeArrayAccessData(v.parray, &data));
  const LONG* p = static_cast<const LONG*>(data);
  out.assign(p, p + v.parray->rgsabound[0].cElements);
  EXPECT_EQ(S_OK, SafeArrayUnaccessData(v.parray));
  return out;
}

// The coordinate arrays of a geometry.
struct Arrays {
  kest::Variant coords, counts;
};
inline Arrays ArraysOf(IUnknown* g) {
  Arrays a;
  EXPECT_EQ(S_OK, kest::QueryTo<ICoordinateArrays>(g)->QueryCoordinateArrays(&a.coords, &a.counts,
                                                                             nullptr));
  return a;
}

// Features of one class: a shape each, stored in the order given (object ids from 1).
struct ClassSpec {
  const char16_t* name;
  LONG shapeType;
  std::vector<ComPtr<IGeometry>> shapes;
};

// An edit database in memory with one feature class per entry.
class Gpkg {
 public:
  explicit Gpkg(const std::vector<ClassSpec>& specs) {
    EXPECT_EQ(S_OK,
              kest::platform::OpenDatabase(":memory:", kest::platform::kOpenCreate, db_.put()));
    for (const ClassSpec& spec : specs) {
      kest::platform::FeatureClassSpec cs;
      cs.name = spec.name;
      cs.shape_type = spec.shapeType;
      ComPtr<IFeatureClass> cls;
      EXPECT_EQ(S_OK, kest::platform::CreateFeatureClass(db_.get(), cs, cls.put()));
      classes_.push_back(cls);
    }
    EXPECT_EQ(S_OK, db_->StartEditing());
    EXPECT_EQ(S_OK, db_->StartEditOperation());
    for (size_t i = 0; i < specs.size(); ++i) {
      std::vector<LONG> ids;
      for (const auto& shape : specs[i].shapes) {
        ComPtr<IFeature> f;
        EXPECT_EQ(S_OK, classes_[i]->CreateFeature(f.put()));
        EXPECT_EQ(S_OK, f->put_Shape(shape.get()));
        EXPECT_EQ(S_OK, f->Store());
        LONG oid = -1;
        EXPECT_EQ(S_OK, f->get_OID(&oid));
        ids.push_back(oid);
      }
      oids_.push_back(ids);
    }
    EXPECT_EQ(S_OK, db_->StopEditOperation());
  }

  IFeatureClass* Class(size_t i) const { return classes_[i].get(); }
  LONG ClassId(size_t i) const {
    LONG id = -1;
    EXPECT_EQ(S_OK, classes_[i]->get_ClassID(&id));
    return id;
  }
  // The object id of feature k of class i.
  LONG Oid(size_t i, size_t k) const { return oids_[i][k]; }
  ComPtr<IFeatureCursor> Cursor(size_t i) const {
    ComPtr<IFeatureCursor> c;
    EXPECT_EQ(S_OK, classes_[i]->Search(nullptr, c.put()));
    return c;
  }
  // A model with every class added, built.
  ComPtr<ITopoModel> Model(double tolerance = 0) const {
    auto model = Make<ITopoModel>(CLSID_TopoModel);
    EXPECT_EQ(S_OK, model->Initialize(tolerance));
    for (size_t i = 0; i < classes_.size(); ++i)
      EXPECT_TRUE(SUCCEEDED(model->AddFeatures(Cursor(i).get())));  // S_FALSE for no feature
    EXPECT_EQ(S_OK, model->Build());
    return model;
  }

 private:
  ComPtr<IDatabaseEdit> db_;
  std::vector<ComPtr<IFeatureClass>> classes_;
  std::vector<std::vector<LONG>> oids_;
};

// A rectangle polygon for selections.
inline ComPtr<IGeometry> Rect(double x0, double y0, double x1, double y1) {
  return Shape({Chain({{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}})}, true);
}

}  // namespace topotest
