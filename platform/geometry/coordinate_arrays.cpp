/*
 * Converts geometries to and from two flat arrays: doubles with x and y in turn, and LONGs with
 * the type, the part count, the point count of each part and then one code per point.
 * EncodeCoordinateArrays collects points through Encoder and hands out both arrays together.
 * DecodeCoordinateArrays checks the layout and splits the data by part, and BuildPart turns one
 * part's points and codes into segments. The codes carry what coordinates cannot: which point is
 * the middle of an arc and where a segment does not start at the previous end.
 */
#include "geometry/coordinate_arrays.h"

#include <cmath>
#include <limits>

#include "geometry/shape_ops.h"

namespace kest::platform {
namespace {

// Keeps two doubles in xy per entry in codes, and the part counts must add up to the number of
// codes, as decoding checks.
struct Encoder {
  std::vector<double> xy;
  std::vector<LONG> partCounts;
  std::vector<LONG> codes;

  // Does not touch partCounts: a caller that adds points directly has to push the count itself.
  void Point(const plane::Pt& p, LONG code) {
    xy.push_back(p.x);
    xy.push_back(p.y);
    codes.push_back(code);
  }
  void Part(const PartData& part) {
    // A line from (0,0) to (1,0) followed by an arc through (2,1) to (3,0) gives four points coded
    // vertex, vertex, arc middle, vertex. A part with no points still records a count of 0 and so
    // keeps its place.
    const size_t before = codes.size();
    if (part.segs.empty()) {
      if (part.lone) Point(*part.lone, kCoordVertex);
    } else {
      for (size_t i = 0; i < part.segs.size(); ++i) {
        const plane::Seg& s = part.segs[i];
        // A start equal to the previous end is left out, as the decoder continues from there.
        // Otherwise it is written as a gap vertex, or the two segments would be joined.
        if (i == 0)
          Point(s.from, kCoordVertex);
        else if (!(s.from == part.segs[i - 1].to))
          Point(s.from, kCoordGapVertex);
        if (s.arc) Point(s.mid, kCoordArcMiddle);
        Point(s.to, kCoordVertex);
      }
    }
    partCounts.push_back(static_cast<LONG>(codes.size() - before));
  }
};

// A new vector in v (cleared first).
template <class T>
HRESULT PutVector(VARIANT* v, VARTYPE vt, const std::vector<T>& values) {
  // The conversion to ULONG below must not cut the size short.
  if (values.size() > static_cast<size_t>(std::numeric_limits<LONG>::max())) return E_INVALIDARG;
  SAFEARRAY* a = SafeArrayCreateVector(vt, 0, static_cast<ULONG>(values.size()));
  if (!a) return E_OUTOFMEMORY;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(a, &data))) {
    (void)SafeArrayDestroy(a);
    return E_FAIL;
  }
  for (size_t i = 0; i < values.size(); ++i) static_cast<T*>(data)[i] = values[i];
  (void)SafeArrayUnaccessData(a);
  (void)VariantClear(v);
  // From here v owns the array, and clearing v destroys it.
  v->vt = static_cast<VARTYPE>(VT_ARRAY | vt);
  v->parray = a;
  return S_OK;
}

// The elements of a one-dimensional array of type vt held by v (directly or by reference).
template <class T>
HRESULT GetVector(const VARIANT* v, VARTYPE vt, std::vector<T>* out) {
  if (!v) return E_POINTER;
  SAFEARRAY* a = nullptr;
  // Accepts the array itself or a reference to one. Another type tag leaves a null and is refused
  // below.
  if (v->vt == (VT_ARRAY | vt))
    a = v->parray;
  else if (v->vt == (VT_BYREF | VT_ARRAY | vt) && v->byref)
    a = *static_cast<SAFEARRAY**>(v->byref);
  if (!a || SafeArrayGetDim(a) != 1) return E_INVALIDARG;
  // The array's own element type must agree with the variant's tag, since the copy below reads the
  // raw data as T.
  VARTYPE actual = 0;
  if (FAILED(SafeArrayGetVartype(a, &actual)) || actual != vt) return E_INVALIDARG;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(a, &data))) return E_INVALIDARG;
  // Copies from the first element whatever the lower bound is, so arrays that do not start at 0
  // work too.
  const ULONG n = a->rgsabound[0].cElements;
  out->assign(static_cast<const T*>(data), static_cast<const T*>(data) + n);
  (void)SafeArrayUnaccessData(a);
  return S_OK;
}

}  // namespace

HRESULT EncodeCoordinateArrays(const GeometryView& v, VARIANT* coordinates, VARIANT* counts) {
  if (!coordinates || !counts) return E_POINTER;
  Encoder e;
  switch (v.type) {
    case kGeometryPoint:
      // An unset geometry is not an error: it is encoded with zero parts and no coordinates.
      if (v.set) {
        e.Point(v.point, kCoordVertex);
        e.partCounts.push_back(1);
      }
      break;
    case kGeometryEnvelope:
    case kGeometryLine:
    case kGeometryCircularArc:
      if (v.set) {
        PartData p;
        // An envelope is written as the points of its ring under its own type; a line or arc
        // becomes a part of one segment.
        if (v.type == kGeometryEnvelope)
          p = EnvelopeRing(v.box);
        else
          p.segs.push_back(v.seg);
        e.Part(p);
      }
      break;
    case kGeometryPath:
    case kGeometryRing:
      e.Part(*v.part);
      break;
    case kGeometryMultipoint: {
      for (const auto& m : v.members) {
        GeometryView mv;
        if (!ViewOf(m.get(), &mv)) return E_INVALIDARG;
        e.Point(mv.point, kCoordVertex);
      }
      // All members form a single part with one point each, and an empty multipoint has no part at
      // all.
      if (!v.members.empty()) e.partCounts.push_back(static_cast<LONG>(v.members.size()));
      break;
    }
    case kGeometryPolyline:
    case kGeometryPolygon:
      for (const auto& m : v.members) {
        GeometryView mv;
        if (!ViewOf(m.get(), &mv) || !mv.part) return E_INVALIDARG;
        e.Part(*mv.part);
      }
      break;
    default:
      return E_INVALIDARG;
  }
  std::vector<LONG> ints;
  // A polyline with one part of three vertices gives the type, 1, 3 and three codes, next to six
  // doubles.
  ints.reserve(2 + e.partCounts.size() + e.codes.size());
  ints.push_back(v.type);
  ints.push_back(static_cast<LONG>(e.partCounts.size()));
  ints.insert(ints.end(), e.partCounts.begin(), e.partCounts.end());
  ints.insert(ints.end(), e.codes.begin(), e.codes.end());
  // Build both arrays before touching either out-variant.
  kest::Variant c, n;
  HRESULT hr = PutVector<double>(&c, VT_R8, e.xy);
  if (FAILED(hr)) return hr;
  hr = PutVector<LONG>(&n, VT_I4, ints);
  if (FAILED(hr)) return hr;
  (void)VariantClear(coordinates);
  (void)VariantClear(counts);
  *coordinates = c;
  *counts = n;
  // The arrays now belong to the out-variants.
  c.vt = VT_EMPTY;
  n.vt = VT_EMPTY;
  return S_OK;
}

// Works in a local result, so out is written only once all checks have passed.
HRESULT DecodeCoordinateArrays(const VARIANT* coordinates, const VARIANT* counts,
                               DecodedArrays* out) {
  std::vector<double> xy;
  std::vector<LONG> ints;
  HRESULT hr = GetVector<double>(coordinates, VT_R8, &xy);
  if (FAILED(hr)) return hr;
  hr = GetVector<LONG>(counts, VT_I4, &ints);
  if (FAILED(hr)) return hr;
  // The type and the part count must be present; this also keeps size() - 2 below from wrapping
  // round.
  if (ints.size() < 2 || xy.size() % 2 != 0) return E_INVALIDARG;
  DecodedArrays d;
  d.type = ints[0];
  const LONG parts = ints[1];
  if (d.type < kGeometryPoint || d.type > kGeometryRing || d.type == kGeometryText ||
      d.type == kGeometryBag)
    return E_INVALIDARG;
  // Bounds the part count before the loop reads that many entries.
  if (parts < 0 || static_cast<size_t>(parts) > ints.size() - 2) return E_INVALIDARG;
  size_t total = 0;
  for (LONG i = 0; i < parts; ++i) {
    const LONG c = ints[2 + static_cast<size_t>(i)];
    if (c < 0) return E_INVALIDARG;
    total += static_cast<size_t>(c);
  }
  // Both lengths must match exactly. Two parts of 3 and 2 points need 10 doubles and 2 + 2 + 5 = 9
  // integers. This keeps the indexing below in range.
  if (xy.size() != 2 * total || ints.size() != 2 + static_cast<size_t>(parts) + total)
    return E_INVALIDARG;
  // Runs on across the parts and is not reset. In that example the second part starts at 3, so its
  // first code is ints[4 + 3].
  size_t at = 0;
  const size_t codeBase = 2 + static_cast<size_t>(parts);
  for (LONG i = 0; i < parts; ++i) {
    const auto c = static_cast<size_t>(ints[2 + static_cast<size_t>(i)]);
    std::vector<plane::Pt> pts;
    std::vector<LONG> codes;
    for (size_t k = 0; k < c; ++k, ++at) {
      const plane::Pt p{xy[2 * at], xy[2 * at + 1]};
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return E_INVALIDARG;
      const LONG code = ints[codeBase + at];
      // Checks single values; whether their order makes sense is left to BuildPart.
      if (code != kCoordVertex && code != kCoordArcMiddle && code != kCoordGapVertex)
        return E_INVALIDARG;
      pts.push_back(p);
      codes.push_back(code);
    }
    d.points.push_back(std::move(pts));
    d.codes.push_back(std::move(codes));
  }
  *out = std::move(d);
  return S_OK;
}

// Needs as many codes as points. cur is the point where the next segment starts, and part is
// written only on success.
HRESULT BuildPart(const std::vector<plane::Pt>& points, const std::vector<LONG>& codes,
                  PartData* part) {
  PartData p;
  if (points.empty()) {
    *part = p;
    return S_OK;
  }
  // An arc middle needs a start point before it. The other codes are accepted in first place,
  // where the point simply serves as the start.
  if (codes[0] == kCoordArcMiddle) return E_INVALIDARG;
  if (points.size() == 1) {
    // One point cannot form a segment, so it is kept as the lone point, which Encoder::Part writes
    // back as a single vertex.
    p.lone = points[0];
    *part = std::move(p);
    return S_OK;
  }
  plane::Pt cur = points[0];
  size_t i = 1;
  while (i < points.size()) {
    switch (codes[i]) {
      case kCoordGapVertex:
        // A gap vertex ends nothing and starts the next segment: a segment must come before
        // it and one must follow.
        if (p.segs.empty() || i + 1 >= points.size() || codes[i + 1] == kCoordGapVertex)
          return E_INVALIDARG;
        // Moves the start without adding a segment: vertex, vertex, gap, vertex gives a line from
        // point 0 to 1 and one from 2 to 3.
        cur = points[i];
        ++i;
        break;
      case kCoordArcMiddle:
        // An arc takes two points, its middle and a plain vertex as its end, hence the step of 2.
        if (i + 1 >= points.size() || codes[i + 1] != kCoordVertex) return E_INVALIDARG;
        p.segs.push_back(plane::Seg::Arc(cur, points[i], points[i + 1]));
        cur = points[i + 1];
        i += 2;
        break;
      // A plain vertex, given that DecodeCoordinateArrays lets no other code through.
      default:
        p.segs.push_back(plane::Seg::Line(cur, points[i]));
        cur = points[i];
        ++i;
    }
  }
  *part = std::move(p);
  return S_OK;
}

}  // namespace kest::platform
