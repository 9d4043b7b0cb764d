/*
 * Copies, compares, measures and combines geometries through a GeometryView of each one instead of
 * their public interfaces. CGeometryObject's methods take their own view from View() and the
 * other's from ViewOf; an object without a view is refused with E_INVALIDARG, except in IsEqual,
 * where it is merely unequal. Where a set point allows it, the answer comes straight from its
 * coordinates; otherwise both sides become GEOS geometries built with one sagitta taken from their
 * joint bounds. A view refers into its live object, so it is used within the call and not kept.
 * New objects reach the caller with one reference, which the caller must release.
 */
#include "geometry/geometry_object.h"

#include <cmath>
#include <memory>

#include "geometry/geos_bridge.h"
#include "geometry/shape_ops.h"
#include "kestrt/boundary.h"

namespace kest::platform {
namespace {

bool IsSetPoint(const GeometryView& v) {
  return v.type == kGeometryPoint && v.set;
}

bool IsCurveType(LONG t) {
  return t == kGeometryLine || t == kGeometryCircularArc || t == kGeometryPath ||
         t == kGeometryPolyline;
}

plane::Box Both(const GeometryView& a, const GeometryView& b) {
  plane::Box box = BoundsOf(a);
  box.Add(BoundsOf(b));
  return box;
}

// Unset boxes meet nothing. The tolerance widens the test on every side: with tol 1, a box ending
// at x = 10 still meets one starting at 10.5, since 10.5 - 1 <= 10.
bool BoxesMeet(const plane::Box& a, const plane::Box& b, double tol) {
  return a.set && b.set && a.xmin - tol <= b.xmax && b.xmin - tol <= a.xmax &&
         a.ymin - tol <= b.ymax && b.ymin - tol <= a.ymax;
}

bool MeetsPoint(const GeometryView& g, const plane::Pt& p) {
  return DistanceToPoint(g, p) <= OnCurveTolerance(p, BoundsOf(g));
}

// True when p lies in the interior of g (for a curve: on it, away from the ends of open parts).
bool ContainsPoint(const GeometryView& g, const plane::Pt& p) {
  if (IsAreaType(g.type)) return LocateInArea(g, p) == Where::kInside;
  const double tol = OnCurveTolerance(p, BoundsOf(g));
  if (g.type == kGeometryBag) {
    // One member with p in its interior is enough. Bags may nest, and the recursion ends because a
    // bag does not accept a member that would make it contain itself.
    for (const auto& m : g.members) {
      GeometryView mv;
      if (ViewOf(m.get(), &mv) && ContainsPoint(mv, p)) return true;
    }
    return false;
  }
  if (!IsCurveType(g.type)) return DistanceToPoint(g, p) <= tol;  // points, multipoints
  if (DistanceToPoint(g, p) > tol) return false;
  bool atEnd = false;
  // Closed parts have no ends and are skipped. An end of any open part near p rules p out, even if
  // another part passes through that place.
  ForEachPart(g, [&](const PartData& part, LONG) {
    if (part.segs.empty() || part.IsClosed()) return;
    if (plane::Dist(part.First(), p) <= tol || plane::Dist(part.Last(), p) <= tol) atEnd = true;
  });
  return !atEnd;
}

// The reentrant GEOS API needs the context handle to destroy an object, so unique_ptr's default
// delete cannot serve.
struct PreparedDeleter {
  void operator()(const GEOSPreparedGeometry* g) const noexcept {
    GEOSPreparedGeom_destroy_r(GeosHandle(), g);
  }
};

bool MeetsViews(const GeometryView& a, const GeometryView& b) {
  if (IsEmptyView(a) || IsEmptyView(b)) return false;
  // Points are settled first, which spares the conversion to GEOS.
  if (IsSetPoint(a)) return MeetsPoint(b, a.point);
  if (IsSetPoint(b)) return MeetsPoint(a, b.point);
  const plane::Box box = Both(a, b);
  // A cheap rejection before the costly conversion; the tolerance keeps boxes that only just touch
  // in play.
  if (!BoxesMeet(BoundsOf(a), BoundsOf(b), plane::kOnCurveRatio * plane::ScaleOf({}, box)))
    return false;
  const double s = FineSagitta(box);
  GeosGeom ga = ToGeos(a, s, false), gb = ToGeos(b, s, false);
  // The one of fewer vertices is prepared (indexed) and the other walked once against it, rather
  // than building the intersection graph of both: a small search shape against a polygon of
  // thousands of parts stays fast. The answer is GEOSIntersects'.
  GEOSContextHandle_t h = GeosHandle();
  const bool aSmaller =
      GEOSGetNumCoordinates_r(h, ga.get()) <= GEOSGetNumCoordinates_r(h, gb.get());
  const GEOSGeometry* small = aSmaller ? ga.get() : gb.get();
  const GEOSGeometry* other = aSmaller ? gb.get() : ga.get();
  // A prepared geometry refers to the geometry it was made from, so it must be declared after ga
  // and gb to be destroyed before them.
  const std::unique_ptr<const GEOSPreparedGeometry, PreparedDeleter> prepared(
      GEOSPrepare_r(h, small));
  // Preparing only speeds up the test, so a failure falls back to the plain predicate. Swapping
  // the operands is harmless because intersection is symmetric.
  if (!prepared) return GeosAnswer(GEOSIntersects_r(h, ga.get(), gb.get()));
  return GeosAnswer(GEOSPreparedIntersects_r(h, prepared.get(), other));
}

bool ContainsViews(const GeometryView& a, const GeometryView& b) {
  if (IsEmptyView(a) || IsEmptyView(b)) return false;
  if (IsSetPoint(b)) return ContainsPoint(a, b.point);
  // Each set point must itself lie in the interior of a; one on the boundary of an area makes the
  // answer false. Unset members are passed over.
  if (b.type == kGeometryMultipoint) {
    for (const auto& m : b.members) {
      GeometryView mv;
      if (ViewOf(m.get(), &mv) && mv.set && !ContainsPoint(a, mv.point)) return false;
    }
    return true;
  }
  const double s = FineSagitta(Both(a, b));
  GeosGeom ga = ToGeos(a, s, false), gb = ToGeos(b, s, false);
  return GeosAnswer(GEOSContains_r(GeosHandle(), ga.get(), gb.get()));
}

// A circle of radius r around c: one ring of two exact half-circle arcs.
kest::ComPtr<IGeometry> Circle(const plane::Pt& c, double r) {
  PartData ring;
  // With c = (0, 0) and r = 2 the ring runs (2, 0), (0, 2), (-2, 0), (0, -2) and back to (2, 0):
  // counter-clockwise, and closed because both arcs share the same two end points.
  const plane::Pt east{c.x + r, c.y}, west{c.x - r, c.y};
  ring.segs.push_back(plane::Seg::Arc(east, {c.x, c.y + r}, west));
  ring.segs.push_back(plane::Seg::Arc(west, {c.x, c.y - r}, east));
  return NewContainer(kGeometryPolygon, {NewPart(true, std::move(ring))});
}

}  // namespace

bool Finite(double x, double y) noexcept {
  return std::isfinite(x) && std::isfinite(y);
}

HRESULT PointCoords(IPoint* p, plane::Pt* out) noexcept {
  if (!p) return E_POINTER;
  GeometryView v;
  if (ViewOf(p, &v)) {
    if (v.type != kGeometryPoint || !v.set) return E_INVALIDARG;
    *out = v.point;
    return S_OK;
  }
  // A point of another component is read through its public interface into a local, so the
  // caller's value stays untouched if the call fails or yields NaN or infinity.
  plane::Pt q;
  HRESULT hr = p->QueryCoords(&q.x, &q.y);
  if (FAILED(hr)) return hr;
  if (!Finite(q.x, q.y)) return E_INVALIDARG;
  *out = q;
  return S_OK;
}

HRESULT WritePoint(IPoint* p, const plane::Pt& at) noexcept {
  if (!p) return E_POINTER;
  return p->PutCoords(at.x, at.y);
}

HRESULT HandOutPoint(const plane::Pt& at, IPoint** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  return kest::Boundary([&]() -> HRESULT {
    // The temporary drops its own reference at the end of the statement, leaving the one that
    // QueryInterface added for the caller.
    return NewPoint(at)->QueryInterface(IID_IPoint, reinterpret_cast<void**>(out));
  });
}

HRESULT CGeometryObject::Clone(IClone** copy) {
  if (!copy) return E_POINTER;
  *copy = nullptr;
  return kest::Boundary([&]() -> HRESULT {
    return DeepCopy(View())->QueryInterface(IID_IClone, reinterpret_cast<void**>(copy));
  });
}

HRESULT CGeometryObject::IsEqual(IClone* other, VARIANT_BOOL* equal) {
  if (!equal) return E_POINTER;
  *equal = VARIANT_FALSE;
  if (!other) return E_POINTER;
  GeometryView o;
  // A foreign object is an ordinary "not equal" with S_OK; only null pointers are errors.
  if (ViewOf(other, &o) && SameContent(View(), o)) *equal = VARIANT_TRUE;
  return S_OK;
}

HRESULT CGeometryObject::QueryDistance(IGeometry* other, double* distance) {
  if (!other || !distance) return E_POINTER;
  return kest::Boundary([&]() -> HRESULT {
    GeometryView o;
    if (!ViewOf(other, &o)) return E_INVALIDARG;
    const GeometryView self = View();
    // There is no distance to an empty geometry: S_FALSE leaves *distance unwritten. It passes
    // SUCCEEDED, so callers must compare with S_OK before reading the value.
    if (IsEmptyView(self) || IsEmptyView(o)) return S_FALSE;
    if (IsSetPoint(o)) {
      *distance = DistanceToPoint(self, o.point);
    } else if (IsSetPoint(self)) {
      *distance = DistanceToPoint(o, self.point);
    } else if (MeetsViews(self, o)) {
      *distance = 0.0;
    } else {
      const double s = FineSagitta(Both(self, o));
      GeosGeom a = ToGeos(self, s, false), b = ToGeos(o, s, false);
      double d = 0;
      // The return value is GEOS's success flag, 0 on an exception; the distance itself comes back
      // through d.
      if (!GEOSDistance_r(GeosHandle(), a.get(), b.get(), &d)) return E_FAIL;
      *distance = d;
    }
    return S_OK;
  });
}

HRESULT CGeometryObject::Buffer(double distance, IGeometry** result) {
  if (!result) return E_POINTER;
  *result = nullptr;
  if (std::isnan(distance)) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    const GeometryView self = View();
    kest::ComPtr<IGeometry> out;
    // A set point gets an exact circle of two arcs instead of a GEOS polygon with many short
    // sides.
    if (IsSetPoint(self) && distance > 0 && std::isfinite(distance)) {
      out = Circle(self.point, distance);
    } else if (IsEmptyView(self) || (!IsAreaType(self.type) && distance <= 0)) {
      // Points and curves have no inside to shrink, so zero or a negative distance gives an empty
      // polygon, not an error. An empty geometry gives the same for any distance but NaN, infinity
      // included.
      out = NewContainer(kGeometryPolygon, {});
    } else {
      if (!std::isfinite(distance)) return E_INVALIDARG;
      GeosGeom g = ToGeos(self, FineSagitta(BoundsOf(self)), false);
      // 16 is the number of segments per quarter circle: round corners turn in steps of 90 / 16 =
      // 5.625 degrees. A negative distance, possible here only for areas, shrinks the shape.
      GEOSGeometry* b = GEOSBuffer_r(GeosHandle(), g.get(), distance, 16);
      if (!b) return E_FAIL;
      GeosGeom owned(b);
      out = PolygonFromGeos(owned.get());
    }
    *result = out.Detach();
    return S_OK;
  });
}

HRESULT CGeometryObject::Union(IGeometry* other, IGeometry** result) {
  if (!other || !result) return E_POINTER;
  *result = nullptr;
  return kest::Boundary([&]() -> HRESULT {
    GeometryView o;
    if (!ViewOf(other, &o)) return E_INVALIDARG;
    const GeometryView self = View();
    // Both operands must be areas, since the result is always built as a polygon.
    if (!IsAreaType(self.type) || !IsAreaType(o.type)) return E_INVALIDARG;
    const double s = FineSagitta(Both(self, o));
    GeosGeom a = ToGeos(self, s, false), b = ToGeos(o, s, false);
    GEOSGeometry* u = GEOSUnion_r(GeosHandle(), a.get(), b.get());
    if (!u) return E_FAIL;
    GeosGeom owned(u);
    *result = PolygonFromGeos(owned.get()).Detach();
    return S_OK;
  });
}

HRESULT CGeometryObject::Contains(IGeometry* other, VARIANT_BOOL* result) {
  if (!other || !result) return E_POINTER;
  return kest::Boundary([&]() -> HRESULT {
    GeometryView o;
    if (!ViewOf(other, &o)) return E_INVALIDARG;
    *result = ContainsViews(View(), o) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
}

HRESULT CGeometryObject::Meets(IGeometry* other, VARIANT_BOOL* result) {
  if (!other || !result) return E_POINTER;
  return kest::Boundary([&]() -> HRESULT {
    GeometryView o;
    if (!ViewOf(other, &o)) return E_INVALIDARG;
    *result = MeetsViews(View(), o) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
}

HRESULT CGeometryObject::QueryCoordinateArrays(VARIANT* coordinates, VARIANT* counts,
                                               VARIANT* layout) {
  if (!coordinates || !counts) return E_POINTER;
  return kest::Boundary([&]() -> HRESULT {
    HRESULT hr = EncodeCoordinateArrays(View(), coordinates, counts);
    if (FAILED(hr)) return hr;
    // The layout is optional. VariantClear releases what the caller's VARIANT held before it is
    // overwritten, so it must arrive initialised.
    if (layout) {
      (void)VariantClear(layout);
      layout->vt = VT_I4;
      layout->lVal = kCoordinateLayoutParts;
    }
    return S_OK;
  });
}

HRESULT CGeometryObject::PutCoordinateArrays(VARIANT* coordinates, VARIANT* counts, LONG layout) {
  if (!coordinates || !counts) return E_POINTER;
  if (layout != kCoordinateLayoutParts) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    // Decoding goes into a local first, so malformed arrays are refused before Assign touches this
    // object. Assign may still refuse, as a bag does with E_NOTIMPL.
    DecodedArrays d;
    HRESULT hr = DecodeCoordinateArrays(coordinates, counts, &d);
    if (FAILED(hr)) return hr;
    return Assign(d);
  });
}

HRESULT CGeometryObject::GeometryTypeOf(LONG* type) noexcept {
  if (!type) return E_POINTER;
  *type = View().type;
  return S_OK;
}

HRESULT CGeometryObject::IsEmptyOf(VARIANT_BOOL* empty) noexcept {
  if (!empty) return E_POINTER;
  *empty = IsEmptyView(View()) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CGeometryObject::EnvelopeOf(IEnvelope** envelope) noexcept {
  if (!envelope) return E_POINTER;
  *envelope = nullptr;
  return kest::Boundary([&]() -> HRESULT {
    const GeometryView v = View();
    // An envelope passes on its raw bounds as they were put: XMin 5 with XMax 2 stays that way.
    // Other types give their computed bounds.
    auto e = NewEnvelope(v.type == kGeometryEnvelope ? v.box : BoundsOf(v));
    return e->QueryInterface(IID_IEnvelope, reinterpret_cast<void**>(envelope));
  });
}

HRESULT CGeometryObject::QueryEnvelopeOf(IEnvelope* envelope) noexcept {
  if (!envelope) return E_POINTER;
  // Writes into the caller's envelope in place, which only an envelope of this component allows;
  // impl keeps the object referenced while box points into it.
  auto impl = kest::QueryTo<IGeometryImpl>(envelope);
  plane::Box* box = impl ? impl->EditableBox() : nullptr;
  if (!box) return E_INVALIDARG;
  const GeometryView v = View();
  *box = v.type == kGeometryEnvelope ? v.box : BoundsOf(v);
  return S_OK;
}

}  // namespace kest::platform
