/*
 * Copies a platform line or circular arc into a CSegmentRecord, computes on that copy, and hands
 * back numbers, one of the existing segments or newly made arcs. ReadSegmentRecord is the gateway
 * for projection, the side test and splitting; it moves coordinates through scratch points, which
 * the local helpers create for each call. The side test of a larger geometry first picks one
 * segment by projection parameter and then tests against that segment alone.
 */
#include "snap/segment_routines.h"

#include <cmath>

#include "snap/object_factories.h"

namespace kest::edit {
namespace {

bool ReadPoint(IPoint* point, CPoint2D* out) noexcept {
  return point && SUCCEEDED(point->QueryCoords(&out->x, &out->y));
}

// A segment record through two new scratch points.
bool ReadRecord(ISegment* segment, CSegmentRecord* record) noexcept {
  auto a = NewObject<IPoint>(CLSID_Point);
  auto b = NewObject<IPoint>(CLSID_Point);
  return a && b && ReadSegmentRecord(segment, a.get(), b.get(), record);
}

// The projection parameter of p on segment; not a number when it cannot be had.
double ParameterOf(ISegment* segment, IPoint* p) noexcept {
  auto a = NewObject<IPoint>(CLSID_Point);
  auto b = NewObject<IPoint>(CLSID_Point);
  // NaN makes every later < test false, so a segment whose parameter cannot be had never replaces
  // an earlier pick.
  double x = 0, y = 0, t = std::nan("");
  if (!a || !b || FAILED(ProjectOntoSegment(segment, p, a.get(), b.get(), &x, &y, &t)))
    return std::nan("");
  return t;
}

}  // namespace

bool ReadSegmentRecord(ISegment* segment, IPoint* scratchA, IPoint* scratchB,
                       CSegmentRecord* record) noexcept {
  // The scratch points must be two distinct objects, because a line writes both its ends in one
  // call before either is read.
  if (!segment || !scratchA || !scratchB || !record) return false;
  LONG type = kGeometryNull;
  if (FAILED(segment->get_SegmentType(&type))) return false;
  // Filled locally and copied out only at the end, which keeps *record untouched on each failing
  // path.
  CSegmentRecord r;
  if (type == kGeometryLine) {
    auto line = kest::QueryTo<ILine>(segment);
    CPoint2D from, to;
    if (!line || FAILED(line->QueryCoords(scratchA, scratchB)) || !ReadPoint(scratchA, &from) ||
        !ReadPoint(scratchB, &to)) {
      return false;
    }
    (void)r.SetLine(CLineSeg(from, to));
  } else if (type == kGeometryCircularArc) {
    auto arc = kest::QueryTo<ICircularArc>(segment);
    CPoint2D from, between, to;
    // scratchA serves twice: the start must be read into from before QueryMiddlePoint overwrites
    // it.
    if (!arc || FAILED(arc->QueryFromPoint(scratchA)) || !ReadPoint(scratchA, &from) ||
        FAILED(arc->QueryToPoint(scratchB)) || !ReadPoint(scratchB, &to) ||
        FAILED(arc->QueryMiddlePoint(scratchA)) || !ReadPoint(scratchA, &between)) {
      return false;
    }
    (void)r.SetArc(CArc3P(from, between, to));
  } else {
    return false;
  }
  *record = r;
  return true;
}

HRESULT ProjectOntoSegment(ISegment* segment, IPoint* p, IPoint* scratchA, IPoint* scratchB,
                           double* footX, double* footY, double* t) noexcept {
  if (!segment || !p || !scratchA || !scratchB || !footX || !footY || !t) return E_INVALIDARG;
  CSegmentRecord record;
  CPoint2D q;
  // p is read before the scratch points are written, so the result holds even if p is one of them.
  if (!ReadPoint(p, &q) || !ReadSegmentRecord(segment, scratchA, scratchB, &record)) return E_FAIL;
  CPoint2D foot;
  *t = record.Project(q, &foot);
  *footX = foot.x;
  *footY = foot.y;
  return S_OK;
}

bool IsDegenerateSegment(ISegment* segment) noexcept {
  CSegmentRecord r;
  if (!ReadRecord(segment, &r)) return false;
  if (r.isLine) return r.line.start == r.line.end;
  // Coinciding ends alone do not make an arc degenerate; with its through point elsewhere it still
  // has extent.
  return r.arc.start == r.arc.end && r.arc.start == r.arc.middle;
}

double PointGeometryDistance(IPoint* p, IGeometry* geometry) noexcept {
  auto proximity = kest::QueryTo<IProximity>(p);
  if (!proximity || !geometry) return -1.0;
  double d = kLargestDouble;
  // Success codes other than S_OK, such as S_FALSE, count as failure too.
  if (proximity->QueryDistance(geometry, &d) != S_OK) return -1.0;
  return d;
}

double PointSegmentDistance(IPoint* p, ISegment* segment) noexcept {
  if (!p || !segment) return -1.0;
  // An unreadable segment or one of another type is reported as not degenerate and so goes on to
  // PointGeometryDistance.
  if (IsDegenerateSegment(segment)) {
    kest::ComPtr<IPoint> end;
    CPoint2D q, e;
    if (FAILED(segment->get_ToPoint(end.put())) || !ReadPoint(end.get(), &e) || !ReadPoint(p, &q))
      return -1.0;
    return Distance(q, e);
  }
  return PointGeometryDistance(p, segment);
}

namespace {

// The answer of PickSegmentOfGeometry for one path and its projection parameter.
HRESULT PickOfPath(IPoint* p, IUnknown* path, kest::ComPtr<ISegment>* out, double* t) noexcept {
  auto segments = kest::QueryTo<ISegmentCollection>(path);
  LONG count = 0;
  if (!segments || FAILED(segments->get_SegmentCount(&count)) || count <= 0) return E_FAIL;
  kest::ComPtr<ISegment> pick;
  // The first segment must be readable, as it is the fallback answer; later ones that fail are
  // skipped.
  if (FAILED(segments->get_Segment(0, pick.put())) || !pick) return E_FAIL;
  double pickT = ParameterOf(pick.get(), p);
  for (LONG i = 1; i < count; ++i) {
    kest::ComPtr<ISegment> s;
    if (FAILED(segments->get_Segment(i, s.put())) || !s) continue;
    const double ti = ParameterOf(s.get(), p);
    // The last negative parameter wins, not the lowest: for 0.4, -0.2, -0.1, 1.3 the third segment
    // is picked, with t = -0.1.
    if (ti < 0) {
      pick = s;
      pickT = ti;
    }
  }
  *out = pick;
  *t = pickT;
  return S_OK;
}

}  // namespace

HRESULT PickSegmentOfGeometry(IPoint* p, IGeometry* geometry,
                              kest::ComPtr<ISegment>* segment) noexcept {
  if (!p || !geometry || !segment) return E_INVALIDARG;
  LONG type = kGeometryNull;
  if (FAILED(geometry->get_GeometryType(&type))) return E_FAIL;
  if (type == kGeometryLine || type == kGeometryCircularArc) {
    *segment = kest::QueryTo<ISegment>(geometry);
    return *segment ? S_OK : E_FAIL;
  }
  double t = 0;
  if (type == kGeometryPath) return PickOfPath(p, geometry, segment, &t);
  if (type != kGeometryPolyline) return E_INVALIDARG;
  auto parts = kest::QueryTo<IGeometryCollection>(geometry);
  LONG count = 0;
  if (!parts || FAILED(parts->get_GeometryCount(&count)) || count <= 0) return E_FAIL;
  kest::ComPtr<IGeometry> first;
  if (FAILED(parts->get_Geometry(0, first.put()))) return E_FAIL;
  kest::ComPtr<ISegment> pick;
  double firstT = 0;
  const HRESULT hr = PickOfPath(p, first.get(), &pick, &firstT);
  if (FAILED(hr)) return hr;
  for (LONG i = 1; i < count; ++i) {
    kest::ComPtr<IGeometry> part;
    kest::ComPtr<ISegment> s;
    double ti = 0;
    if (FAILED(parts->get_Geometry(i, part.put())) || FAILED(PickOfPath(p, part.get(), &s, &ti)))
      continue;
    // firstT stays that of the first part, so the last part below it wins: for 0.5, 0.1, 0.3 the
    // third part's segment is taken.
    if (ti < firstT) pick = s;
  }
  *segment = pick;
  return S_OK;
}

HRESULT IsLeftOfSegment(IPoint* p, ISegment* segment, LONG* left) noexcept {
  if (!p || !segment || !left) return E_INVALIDARG;
  CSegmentRecord r;
  CPoint2D q;
  if (!ReadPoint(p, &q) || !ReadRecord(segment, &r)) return E_FAIL;
  // S_FALSE passes SUCCEEDED, so callers must compare with S_OK before they use *left.
  if (!r.isLine) return S_FALSE;
  const CLineSeg& l = r.line;
  // For (0,0)-(10,0), p (3,2) gives 10 * 2 - 0 * 3 = 20, hence 1; p (3,-2) gives -20, hence 0. A
  // point on the line or a segment of no length gives 0 and counts as not left.
  const double cross =
      (l.end.x - l.start.x) * (q.y - l.start.y) - (l.end.y - l.start.y) * (q.x - l.start.x);
  *left = cross > 0 ? 1 : 0;
  return S_OK;
}

HRESULT IsLeftOfGeometry(IPoint* p, IGeometry* geometry, LONG* left) noexcept {
  if (!p || !geometry || !left) return E_INVALIDARG;
  kest::ComPtr<ISegment> segment;
  const HRESULT hr = PickSegmentOfGeometry(p, geometry, &segment);
  if (FAILED(hr)) return hr;
  return IsLeftOfSegment(p, segment.get(), left);
}

namespace {

// A new circular arc through the three points of piece; null when it cannot be made.
kest::ComPtr<ICircularArc> NewArc(const CArc3P& piece) noexcept {
  auto arc = NewObject<ICircularArc>(CLSID_CircularArc);
  auto s = NewObject<IPoint>(CLSID_Point);
  auto m = NewObject<IPoint>(CLSID_Point);
  auto e = NewObject<IPoint>(CLSID_Point);
  if (!arc || !s || !m || !e || FAILED(s->PutCoords(piece.start.x, piece.start.y)) ||
      FAILED(m->PutCoords(piece.middle.x, piece.middle.y)) ||
      FAILED(e->PutCoords(piece.end.x, piece.end.y)) ||
      FAILED(arc->PutCoordsByThreePoints(s.get(), m.get(), e.get()))) {
    return nullptr;
  }
  return arc;
}

HRESULT Split(const CArc3P& whole, double t, kest::ComPtr<ICircularArc>* first,
              kest::ComPtr<ICircularArc>* second) noexcept {
  // The negated range test also refuses NaN, before either output is cleared.
  if (!(t >= 0 && t <= 1)) return E_INVALIDARG;
  HRESULT result = S_OK;
  const auto make = [&](double t1, double t2, kest::ComPtr<ICircularArc>* out) -> HRESULT {
    // A piece nobody asked for is not computed, so its lack of length does not turn the result
    // into S_FALSE.
    if (!out) return S_OK;
    *out = nullptr;
    CArc3P piece;
    if (!whole.SubArc(t1, t2, &piece)) {
      // A piece without length is recorded in result while make itself succeeds, so the other
      // piece is still made. At t = 0 first stays null, second spans the whole arc and the call
      // returns S_FALSE.
      result = S_FALSE;
      return S_OK;
    }
    *out = NewArc(piece);
    return *out ? S_OK : E_FAIL;
  };
  HRESULT hr = make(0, t, first);
  if (SUCCEEDED(hr)) hr = make(t, 1, second);
  // A failure takes precedence over S_FALSE. When the second piece fails, first already holds its
  // new arc; when the first fails, second is not touched.
  return FAILED(hr) ? hr : result;
}

}  // namespace

HRESULT SplitArcAt(ICircularArc* arc, double t, kest::ComPtr<ICircularArc>* first,
                   kest::ComPtr<ICircularArc>* second) noexcept {
  CSegmentRecord r;
  if (!arc) return E_INVALIDARG;
  if (!ReadRecord(arc, &r) || r.isLine) return E_FAIL;
  // Split works on the copied points, so an output may be the very pointer that holds arc.
  return Split(r.arc, t, first, second);
}

HRESULT SplitArcAtThroughPoint(ICircularArc* arc, kest::ComPtr<ICircularArc>* first,
                               kest::ComPtr<ICircularArc>* second) noexcept {
  CSegmentRecord r;
  if (!arc) return E_INVALIDARG;
  if (!ReadRecord(arc, &r) || r.isLine) return E_FAIL;
  // The two pieces meet at the through point that was read; should its parameter fall outside [0,
  // 1], Split returns E_INVALIDARG.
  return Split(r.arc, r.arc.ParamOf(r.arc.middle), first, second);
}

}  // namespace kest::edit
