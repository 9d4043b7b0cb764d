#include "sketch/zero_length.h"

#include "kestrt/unknown.h"

namespace kest::edit {
namespace {

using kest::ComPtr;

bool SamePoint(IPoint* a, IPoint* b) {
  double ax = 0, ay = 0, bx = 0, by = 0;
  return a && b && SUCCEEDED(a->QueryCoords(&ax, &ay)) && SUCCEEDED(b->QueryCoords(&bx, &by)) &&
         ax == bx && ay == by;
}

// Removes the part's zero-length segments; a part made only of them becomes a lone point at its
// start. True when the part changed.
bool StripPart(IGeometry* part) {
  auto segments = kest::QueryTo<ISegmentCollection>(part);
  auto points = kest::QueryTo<IPointCollection>(part);
  LONG count = 0;
  if (!segments || !points || FAILED(segments->get_SegmentCount(&count)) || count <= 0)
    return false;
  ComPtr<IPoint> start;
  bool changed = false;
  for (LONG i = count - 1; i >= 0; --i) {
    ComPtr<ISegment> segment;
    if (FAILED(segments->get_Segment(i, segment.put())) || !IsZeroLength(segment.get())) continue;
    if (i == 0 && FAILED(segment->get_FromPoint(start.put()))) start.reset();
    if (FAILED(segments->RemoveSegments(i, 1))) continue;
    changed = true;
  }
  LONG left = 0;
  // On the emptied part the start becomes a lone point; a part that refuses it stays empty, which
  // the finish then treats as an empty part.
  if (changed && SUCCEEDED(segments->get_SegmentCount(&left)) && left == 0 && start)
    (void)points->AddPoint(start.get());
  return changed;
}

}  // namespace

bool IsZeroLength(ISegment* segment) {
  if (!segment) return false;
  ComPtr<IPoint> from, to;
  if (FAILED(segment->get_FromPoint(from.put())) || FAILED(segment->get_ToPoint(to.put())) ||
      !SamePoint(from.get(), to.get()))
    return false;
  auto arc = kest::QueryTo<ICircularArc>(segment);
  if (!arc) return true;
  ComPtr<IPoint> through;
  return SUCCEEDED(arc->get_MiddlePoint(through.put())) && SamePoint(from.get(), through.get());
}

bool RemoveZeroLengthSegments(IGeometry* sketch) {
  LONG type = 0;
  if (!sketch || FAILED(sketch->get_GeometryType(&type)) ||
      (type != kGeometryPolyline && type != kGeometryPolygon))
    return false;
  auto parts = kest::QueryTo<IGeometryCollection>(sketch);
  LONG count = 0;
  if (!parts || FAILED(parts->get_GeometryCount(&count))) return false;
  bool changed = false;
  for (LONG i = count - 1; i >= 0; --i) {
    ComPtr<IGeometry> part;
    if (FAILED(parts->get_Geometry(i, part.put())) || !part || !StripPart(part.get())) continue;
    changed = true;
    auto segments = part.As<ISegmentCollection>();
    LONG left = 0;
    // An earlier part left without segments goes; one that cannot be removed stays as a lone
    // point, which draws and stores as nothing more.
    if (i < count - 1 && segments && SUCCEEDED(segments->get_SegmentCount(&left)) && left == 0)
      (void)parts->RemoveGeometries(i, 1);
  }
  return changed;
}

}  // namespace kest::edit
