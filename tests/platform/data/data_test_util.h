// Shared helpers of the data component's tests: databases, classes, geometries and features.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/creators.h"
#include "geometry/creators.h"
#include "kestplatform/data.h"
#include "kestplatform/geometry.h"
#include "kestrt/automation.h"

namespace kest::platform::data::test {

using kest::ComPtr;

// Supplies the objects the data tests work on, from single points up to stored features, and reads
// search results back as plain id lists. The geometry helpers build on one another: Make calls a
// creator, Pt and Chain use Make, and Polyline and Polygon wrap the parts Chain returns. OpenDb,
// NewClass and StoreFeature follow in that order, since each needs the result of the one before. A
// failed step in a helper marks the test as failed, but the helper still returns a value, which
// may be null or -1.
#define ASSERT_OK(expr) ASSERT_EQ(S_OK, (expr))
// ASSERT_OK returns from the enclosing function, so it compiles only where the return type is
// void. The helpers here return values and therefore use EXPECT_OK.
#define EXPECT_OK(expr) EXPECT_EQ(S_OK, (expr))

struct P {
  double x, y;
};

// The null first argument means no outer object, so nothing is aggregated. The interface id comes
// from I, so the created object must implement I: Make<IGeometry>(CreateRing) asks a ring for
// IGeometry directly.
template <class I>
ComPtr<I> Make(HRESULT (*create)(IUnknown*, REFIID, void**) noexcept) {
  ComPtr<I> p;
  EXPECT_EQ(S_OK, create(nullptr, kest::IidOfV<I>, p.put_void()));
  return p;
}

inline ComPtr<IPoint> Pt(double x, double y) {
  auto p = Make<IPoint>(CreatePoint);
  EXPECT_OK(p->PutCoords(x, y));
  return p;
}

// A path or ring of straight segments through the points.
inline ComPtr<IGeometry> Chain(const std::vector<P>& pts, bool ring) {
  ComPtr<IGeometry> part = ring ? Make<IGeometry>(CreateRing) : Make<IGeometry>(CreatePath);
  auto segs = part.As<ISegmentCollection>();
  // Starts at 1 because each segment joins a point to the one before it: four points give three
  // segments, and none or one give an empty part. A ring is not closed here, so the caller repeats
  // the first point at the end.
  for (size_t i = 1; i < pts.size(); ++i) {
    auto line = Make<ILine>(CreateLine);
    EXPECT_OK(line->PutCoords(Pt(pts[i - 1].x, pts[i - 1].y).get(), Pt(pts[i].x, pts[i].y).get()));
    EXPECT_OK(segs->AddSegment(line.get()));
  }
  return part;
}

// a and b are the ends and m is a point the arc passes through. Arc({10, 0}, {15, 5}, {20, 0}) is
// a half circle of radius 5 around (15, 0) with its top at (15, 5).
inline ComPtr<ISegment> Arc(P a, P m, P b) {
  auto arc = Make<ICircularArc>(CreateCircularArc);
  EXPECT_OK(
      arc->PutCoordsByThreePoints(Pt(a.x, a.y).get(), Pt(m.x, m.y).get(), Pt(b.x, b.y).get()));
  return arc.As<ISegment>();
}

inline ComPtr<ISegment> Line(P a, P b) {
  auto line = Make<ILine>(CreateLine);
  EXPECT_OK(line->PutCoords(Pt(a.x, a.y).get(), Pt(b.x, b.y).get()));
  return line.As<ISegment>();
}

// A one-part polyline or polygon of the segments given.
inline ComPtr<IGeometry> Curve(bool polygon, const std::vector<ComPtr<ISegment>>& segments) {
  ComPtr<IGeometry> part = polygon ? Make<IGeometry>(CreateRing) : Make<IGeometry>(CreatePath);
  auto segs = part.As<ISegmentCollection>();
  for (const auto& s : segments) EXPECT_OK(segs->AddSegment(s.get()));
  // The part has all its segments before it is added, so the result does not depend on whether the
  // collection keeps the part itself or a copy.
  ComPtr<IGeometry> whole =
      polygon ? Make<IGeometry>(CreatePolygon) : Make<IGeometry>(CreatePolyline);
  EXPECT_OK(whole.As<IGeometryCollection>()->AddGeometry(part.get()));
  return whole;
}

inline ComPtr<IGeometry> Polyline(const std::vector<P>& pts) {
  auto g = Make<IGeometry>(CreatePolyline);
  EXPECT_OK(g.As<IGeometryCollection>()->AddGeometry(Chain(pts, false).get()));
  return g;
}

inline ComPtr<IGeometry> Polygon(const std::vector<std::vector<P>>& rings) {
  auto g = Make<IGeometry>(CreatePolygon);
  for (const auto& r : rings)
    EXPECT_OK(g.As<IGeometryCollection>()->AddGeometry(Chain(r, true).get()));
  return g;
}

// The result is still an envelope, not a polygon, which lets a test pass an envelope where a class
// expects polygons.
inline ComPtr<IGeometry> Box(double x0, double y0, double x1, double y1) {
  auto e = Make<IEnvelope>(CreateEnvelope);
  EXPECT_OK(e->put_XMin(x0));
  EXPECT_OK(e->put_YMin(y0));
  EXPECT_OK(e->put_XMax(x1));
  EXPECT_OK(e->put_YMax(y1));
  return e.As<IGeometry>();
}

// False also covers a shape without IClone and a comparison that fails, not only shapes that
// differ.
inline bool SameShape(IGeometry* a, IGeometry* b) {
  auto ca = kest::QueryTo<IClone>(a);
  auto cb = kest::QueryTo<IClone>(b);
  VARIANT_BOOL eq = VARIANT_FALSE;
  return ca && cb && SUCCEEDED(ca->IsEqual(cb.get(), &eq)) && eq;
}

inline kest::Variant V(LONG v) {
  kest::Variant x;
  x.vt = VT_I4;
  x.lVal = v;
  return x;
}
inline kest::Variant V(double v) {
  kest::Variant x;
  x.vt = VT_R8;
  x.dblVal = v;
  return x;
}
inline kest::Variant V(const char* utf8) {
  kest::Variant x;
  x.vt = VT_BSTR;
  // Detach gives the string up to the variant; otherwise the temporary would free it at the end of
  // this statement.
  x.bstrVal = kest::Bstr(utf8).Detach();
  return x;
}

// The default path is SQLite's name for a private in-memory database, so each such call starts
// empty and leaves no file behind.
inline ComPtr<IDatabaseEdit> OpenDb(const std::string& path = ":memory:",
                                    DWORD flags = kOpenCreate) {
  ComPtr<IDatabaseEdit> db;
  EXPECT_EQ(S_OK, OpenDatabase(path.c_str(), flags, db.put()));
  return db;
}

inline FieldSpec Field(const char16_t* name, LONG type, kest::Variant def = {},
                       bool read_only = false) {
  FieldSpec f;
  f.name = name;
  f.type = type;
  f.default_value = def;
  f.read_only = read_only;
  return f;
}

// The id field may be left out of the list: the class then has one named "fid", which the feature
// tests look up.
inline ComPtr<IFeatureClass> NewClass(IDatabaseEdit* db, const char16_t* name, LONG shape_type,
                                      std::vector<FieldSpec> fields = {}) {
  FeatureClassSpec spec;
  spec.name = name;
  spec.shape_type = shape_type;
  spec.fields = std::move(fields);
  ComPtr<IFeatureClass> cls;
  EXPECT_EQ(S_OK, CreateFeatureClass(db, spec, cls.put()));
  return cls;
}

inline LONG FieldIndex(IFeatureClass* cls, const char* name) {
  ComPtr<IFields> fields;
  EXPECT_OK(cls->get_Fields(fields.put()));
  // Stays -1 when FindField does not write an index, and its result code is dropped on purpose.
  LONG i = -1;
  (void)fields->FindField(kest::Bstr(name).get(), &i);
  return i;
}

// Creates and stores one feature with a shape and string values, inside the open operation.
inline LONG StoreFeature(IFeatureClass* cls, IGeometry* shape,
                         std::vector<std::pair<const char*, kest::Variant>> values = {}) {
  ComPtr<IFeature> f;
  EXPECT_OK(cls->CreateFeature(f.put()));
  // EXPECT_OK does not stop the helper, so a null feature has to be caught before it is used.
  if (!f) return -1;
  // A null shape is allowed and stores a feature without one.
  if (shape) {
    EXPECT_OK(f->put_Shape(shape));
  }
  for (auto& [name, v] : values) EXPECT_OK(f->put_Value(FieldIndex(cls, name), v));
  EXPECT_OK(f->Store());
  LONG oid = -1;
  EXPECT_OK(f->get_OID(&oid));
  return oid;
}

// The object ids a cursor yields, in order; checks the end code.
inline std::vector<LONG> Ids(IFeatureCursor* cursor) {
  std::vector<LONG> out;
  if (!cursor) return out;
  // The bound ends the loop even if a cursor never reports its end, so a broken cursor cannot hang
  // the run.
  for (int guard = 0; guard < 1000000; ++guard) {
    ComPtr<IFeature> f;
    HRESULT hr = cursor->NextFeature(f.put());
    if (hr == S_NO_MORE_FEATURES) {
      // Along with the end code the cursor must hand back no feature.
      EXPECT_FALSE(f);
      break;
    }
    EXPECT_EQ(S_OK, hr);
    if (hr != S_OK || !f) break;
    LONG oid;
    EXPECT_OK(f->get_OID(&oid));
    out.push_back(oid);
  }
  return out;
}

inline std::vector<LONG> SearchIds(IFeatureClass* cls, IQueryFilter* filter) {
  ComPtr<IFeatureCursor> cursor;
  EXPECT_OK(cls->Search(filter, cursor.put()));
  // If the search failed the cursor is null and Ids returns an empty list.
  return Ids(cursor.get());
}

inline ComPtr<IQueryFilter> WhereFilter(const char* clause) {
  auto f = Make<IQueryFilter>(CreateQueryFilter);
  EXPECT_OK(f->put_WhereClause(kest::Bstr(clause).get()));
  return f;
}

// A directory of its own under the build directory, removed at the end.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X characters in place, so it needs a writable, zero-terminated
    // buffer rather than the string's constant text.
    std::string pattern = std::string(KEST_BUILD_DIR) + "/data-test-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    path_ = mkdtemp(buf.data());
  }
  ~TempDir() {
    std::error_code ec;
    // The overload with an error code does not report a failed removal by throwing, which a
    // destructor must not do.
    std::filesystem::remove_all(path_, ec);
  }
  // Only joins the path; the file is not created.
  std::string File(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace kest::platform::data::test
