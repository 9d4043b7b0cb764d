#include "snap/apart_geometry.h"

#include <algorithm>

#include "kestrt/creation.h"

namespace kest::edit {
namespace {

// Context flags with which the scratch points are created: in-process server and handler, local
// and remote server.
constexpr DWORD kScratchContext = CLSCTX_ALL | 0x10;

bool ReadCoords(IPoint* point, CPoint2D* out) {
  double x = 0, y = 0;
  if (!point || FAILED(point->QueryCoords(&x, &y))) return false;
  *out = {x, y};
  return true;
}

CSegmentRecord PointRecord(const CPoint2D& p) {
  CSegmentRecord r;
  (void)r.SetArc(CArc3P(p, p, p));
  return r;
}

}  // namespace

AApartGeometry::AApartGeometry() noexcept {
  for (auto& p : scratch) {
    if (FAILED(CoCreateInstance(CLSID_Point, nullptr, kScratchContext, IID_IPoint, p.put_void())))
      p.reset();
  }
}

AApartGeometry::~AApartGeometry() = default;

bool AApartGeometry::KeepSegment(const CSegmentRecord& record, const CEnvelope2D& rect) noexcept {
  if (!record.isLine) return true;
  const CPoint2D& a = record.line.start;
  const CPoint2D& b = record.line.end;
  if (a.x < rect.XMin && b.x < rect.XMin) return false;
  if (a.y < rect.YMin && b.y < rect.YMin) return false;
  if (a.x > rect.XMax && b.x > rect.XMax) return false;
  if (a.y > rect.YMax && b.y > rect.YMax) return false;
  return true;
}

LONG AApartGeometry::Decompose(IGeometry* geometry, std::vector<CSegmentRecord>* records) noexcept {
  if (!records) return 1;
  records->clear();
  if (!geometry) return 1;
  try {
    collected_.clear();
    LONG type = 0;
    if (FAILED(geometry->get_GeometryType(&type))) return 1;
    switch (type) {
      case kGeometryPoint:
        CollectPoint(geometry);
        break;
      case kGeometryMultipoint:
        CollectMultipoint(geometry);
        break;
      case kGeometryPolygon:
      case kGeometryPolyline:
        CollectParts(geometry);
        break;
      default:
        return 1;  // no records for any other type
    }
    // The caller's vector takes the records; its old block becomes the next call's buffer.
    records->swap(collected_);
  } catch (...) {
    // Out of memory: the geometry contributes no records.
    records->clear();
  }
  return 1;
}

void AApartGeometry::CollectPoint(IGeometry* geometry) {
  CPoint2D p;
  if (ReadCoords(kest::QueryTo<IPoint>(geometry).get(), &p)) collected_.push_back(PointRecord(p));
}

void AApartGeometry::CollectMultipoint(IGeometry* geometry) {
  auto points = kest::QueryTo<IPointCollection>(geometry);
  LONG n = 0;
  if (!points || FAILED(points->get_PointCount(&n))) return;
  for (LONG i = 0; i < n; ++i) {
    kest::ComPtr<IPoint> point;
    CPoint2D p;
    if (SUCCEEDED(points->get_Point(i, point.put())) && ReadCoords(point.get(), &p))
      collected_.push_back(PointRecord(p));
  }
}

void AApartGeometry::CollectParts(IGeometry* geometry) {
  auto parts = kest::QueryTo<IGeometryCollection>(geometry);
  LONG partCount = 0;
  if (!parts || FAILED(parts->get_GeometryCount(&partCount))) return;
  for (LONG i = 0; i < partCount; ++i) {
    kest::ComPtr<IGeometry> part;
    if (FAILED(parts->get_Geometry(i, part.put())) || !kest::QueryTo<IPath>(part.get())) continue;
    auto segments = kest::QueryTo<ISegmentCollection>(part.get());
    LONG segmentCount = 0;
    if (!segments || FAILED(segments->get_SegmentCount(&segmentCount))) continue;
    for (LONG j = 0; j < segmentCount; ++j) {
      kest::ComPtr<ISegment> segment;
      if (SUCCEEDED(segments->get_Segment(j, segment.put())) && segment)
        CollectSegment(segment.get());
    }
  }
}

void AApartGeometry::CollectSegment(ISegment* segment) {
  CPoint2D from, to;
  if (FAILED(segment->QueryFromPoint(scratch[0].get())) ||
      FAILED(segment->QueryToPoint(scratch[1].get())) || !ReadCoords(scratch[0].get(), &from) ||
      !ReadCoords(scratch[1].get(), &to)) {
    return;
  }
  CSegmentRecord record;
  LONG type = 0;
  if (SUCCEEDED(segment->get_GeometryType(&type)) && type == kGeometryCircularArc) {
    auto arc = kest::QueryTo<ICircularArc>(segment);
    CPoint2D middle;
    if (!arc || FAILED(arc->QueryMiddlePoint(scratch[2].get())) ||
        !ReadCoords(scratch[2].get(), &middle)) {
      return;
    }
    (void)record.SetArc(CArc3P(from, middle, to));
  } else {
    (void)record.SetLine(CLineSeg(from, to));
    if (!KeepSegment(record, snapRect)) return;
  }
  collected_.push_back(record);
}

}  // namespace kest::edit
