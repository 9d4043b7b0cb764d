/*
 * Answers nearest-vertex and within-tolerance questions by flattening a path into a numbered list
 * of points and measuring each against the query point. SegmentVertexList builds that list,
 * VerticesWithin filters it and NearestOf picks from what is left, so the tolerance searches agree
 * on numbering and on ties. The searches over a whole geometry take each part as a path and run
 * the same steps, carrying the part number beside the vertex number. No state is kept between
 * calls: the geometry is read anew each time. Results leave as a number, negative for none or a
 * null argument, or as index arrays.
 */
#include "snap/vertex_search.h"

#include <cmath>

#include "snap/object_factories.h"
#include "snap/part_routines.h"
#include "snap/segment_routines.h"

namespace kest::edit {
namespace {

// A null point gives false, so callers may pass an unchecked argument; *out is meaningful only
// after true.
bool ReadPoint(IPoint* point, CPoint2D* out) noexcept {
  return point && SUCCEEDED(point->QueryCoords(&out->x, &out->y));
}

// Zero is valid here and matches only a vertex exactly at the query point; the routines for which
// zero means nothing test for it themselves.
bool ValidTolerance(double tolerance) noexcept {
  return tolerance >= 0;  // false for not a number too
}

// The vertices of part within tolerance of q, as (number, distance) in numbering order.
std::vector<std::pair<LONG, double>> VerticesWithin(IUnknown* part, const CPoint2D& q,
                                                    double tolerance) {
  std::vector<CPoint2D> vertices;
  std::vector<std::pair<LONG, double>> out;
  // A part that cannot be read gives the same empty result as one with no vertex near enough.
  if (!ValidTolerance(tolerance) || !SegmentVertexList(part, vertices)) return out;
  for (size_t i = 0; i < vertices.size(); ++i) {
    const double d = Distance(q, vertices[i]);
    // The bound is inclusive and i is the number in the full list: distances 3, 9, 5 with
    // tolerance 5 give (0, 3) and (2, 5).
    if (d <= tolerance) out.push_back({static_cast<LONG>(i), d});
  }
  return out;
}

// The nearest of VerticesWithin, the first on ties; -1 when none.
LONG NearestOf(const std::vector<std::pair<LONG, double>>& found, double* distance) noexcept {
  LONG best = -1;
  double bestDistance = 0;
  for (const auto& [number, d] : found) {
    // best < 0 admits the first entry whatever its distance; the strict comparison then keeps the
    // earlier number when two distances are equal.
    if (best < 0 || d < bestDistance) {
      best = number;
      bestDistance = d;
    }
  }
  // Without a hit *distance keeps what the caller had in it.
  if (best >= 0 && distance) *distance = bestDistance;
  return best;
}

}  // namespace

// A line, an arc and a line give five vertices: 0 start of the first line, 1 start of the arc, 2
// its middle point, 3 start of the second line, 4 its end.
bool SegmentVertexList(IUnknown* segments, std::vector<CPoint2D>& out) noexcept {
  auto collection = kest::QueryTo<ISegmentCollection>(segments);
  if (!collection) return false;
  // One point object serves every query below, so its coordinates must be copied out before the
  // next query overwrites them.
  auto scratch = NewObject<IPoint>(CLSID_Point);
  LONG count = 0;
  if (!scratch || FAILED(collection->get_SegmentCount(&count))) return false;
  try {
    out.clear();
    kest::ComPtr<ISegment> last;
    for (LONG i = 0; i < count; ++i) {
      kest::ComPtr<ISegment> segment;
      CPoint2D p;
      // One unreadable segment fails the whole list, because skipping it would shift the numbers
      // of the vertices after it.
      if (FAILED(collection->get_Segment(i, segment.put())) || !segment ||
          FAILED(segment->QueryFromPoint(scratch.get())) || !ReadPoint(scratch.get(), &p)) {
        out.clear();
        return false;
      }
      out.push_back(p);
      if (auto arc = segment.As<ICircularArc>()) {
        if (FAILED(arc->QueryMiddlePoint(scratch.get())) || !ReadPoint(scratch.get(), &p)) {
          out.clear();
          return false;
        }
        out.push_back(p);
      }
      last = segment;
    }
    // For a closed ring of three lines this adds vertex 3 at the same place as vertex 0; on such a
    // tie the searches report 0.
    if (last) {
      CPoint2D p;
      if (FAILED(last->QueryToPoint(scratch.get())) || !ReadPoint(scratch.get(), &p)) {
        out.clear();
        return false;
      }
      out.push_back(p);
    }
    return true;
  } catch (...) {
    // push_back can throw when memory runs out, and an exception leaving a noexcept function would
    // end the process.
    out.clear();
    return false;
  }
}

LONG FindNearestSegmentOfPart(IUnknown* segments, IPoint* p,
                              kest::ComPtr<ISegment>* segment) noexcept {
  if (!segments || !p) return -2;
  auto collection = kest::QueryTo<ISegmentCollection>(segments);
  LONG count = 0;
  if (!collection || FAILED(collection->get_SegmentCount(&count)) || count <= 0) return -1;
  LONG best = -1;
  double bestDistance = 0;
  kest::ComPtr<ISegment> bestSegment;
  for (LONG i = 0; i < count; ++i) {
    kest::ComPtr<ISegment> s;
    // Skipping is harmless here, unlike in the vertex list: i is the segment's own index and does
    // not depend on its neighbours.
    if (FAILED(collection->get_Segment(i, s.put())) || !s) continue;
    const double d = PointSegmentDistance(p, s.get());
    if (d < 0) continue;  // no distance for this one
    if (best < 0 || d < bestDistance) {
      best = i;
      bestDistance = d;
      bestSegment = s;
    }
  }
  // Written even when no segment gave a distance, so it becomes null together with -1; the returns
  // above leave it alone.
  if (segment) *segment = bestSegment;
  return best;
}

LONG FindNearestVertex(IUnknown* segments, IPoint* p, CPoint2D* nearest,
                       double* distance) noexcept {
  if (!segments || !p) return -2;
  CPoint2D q;
  std::vector<CPoint2D> vertices;
  if (!ReadPoint(p, &q) || !SegmentVertexList(segments, vertices) || vertices.empty()) return -1;
  LONG best = 0;
  double bestDistance = Distance(q, vertices[0]);
  for (size_t i = 1; i < vertices.size(); ++i) {
    const double d = Distance(q, vertices[i]);
    if (d < bestDistance) {
      best = static_cast<LONG>(i);
      bestDistance = d;
    }
  }
  if (nearest) *nearest = vertices[best];
  if (distance) *distance = bestDistance;
  return best;
}

LONG FindNearestVertexWithin(IUnknown* segments, IPoint* p, double tolerance,
                             double* distance) noexcept {
  if (!segments || !p) return -2;
  CPoint2D q;
  if (!ReadPoint(p, &q)) return -1;
  try {
    return NearestOf(VerticesWithin(segments, q, tolerance), distance);
  } catch (...) {
    return -1;
  }
}

CLongArrayVariant FindVerticesWithin(IUnknown* segments, IPoint* p, double tolerance, bool all) {
  CPoint2D q;
  if (!segments || !ReadPoint(p, &q)) return {};
  const auto found = VerticesWithin(segments, q, tolerance);
  std::vector<LONG> numbers;
  if (all) {
    for (const auto& f : found) numbers.push_back(f.first);
  } else if (const LONG n = NearestOf(found, nullptr); n >= 0) {
    numbers.push_back(n);
  }
  return MakeIndexArray(numbers);
}

LONG FindNearestPartVertexWithin(IUnknown* geometry, IPoint* p, double tolerance,
                                 LONG* part) noexcept {
  if (!geometry || !p) return -2;
  LONG best = -1, bestPart = -1;
  double bestDistance = 0;
  const LONG count = GetPartCount(geometry);
  for (LONG i = 0; i < count; ++i) {
    auto path = GetPartPath(geometry, i);
    double d = 0;
    const LONG n = path ? FindNearestVertexWithin(path.get(), p, tolerance, &d) : -1;
    if (n < 0) continue;
    // With vertex 3 of part 0 and vertex 0 of part 1 both at distance 2, the strict comparison
    // keeps 3 and part 0.
    if (best < 0 || d < bestDistance) {
      best = n;
      bestPart = i;
      bestDistance = d;
    }
  }
  if (best >= 0 && part) *part = bestPart;
  return best;
}

LONG FindNearestPartVertexWithinNonZero(IUnknown* geometry, IPoint* p, double tolerance,
                                        LONG* part) noexcept {
  // Tested before the null arguments, so a zero tolerance with a null geometry gives -1 and not
  // -2.
  if (tolerance == 0) return -1;
  return FindNearestPartVertexWithin(geometry, p, tolerance, part);
}

namespace {

// The pairs (vertex, part) of every part: all of its vertices within tolerance (nearestOnly
// false) or only its nearest one (true).
void PartPairs(IUnknown* geometry, const CPoint2D& q, double tolerance, bool nearestOnly,
               std::vector<LONG>& vertices, std::vector<LONG>& partNumbers) {
  const LONG count = GetPartCount(geometry);
  for (LONG i = 0; i < count; ++i) {
    auto path = GetPartPath(geometry, i);
    if (!path) continue;
    const auto found = VerticesWithin(path.get(), q, tolerance);
    // If part 0 has vertices 1 and 4 at distances 2 and 1, and part 1 has vertex 0 at 3, the pairs
    // are (1,0) (4,0) (0,1), or with nearestOnly (4,0) (0,1).
    if (nearestOnly) {
      if (const LONG n = NearestOf(found, nullptr); n >= 0) {
        vertices.push_back(n);
        partNumbers.push_back(i);
      }
      continue;
    }
    for (const auto& f : found) {
      vertices.push_back(f.first);
      partNumbers.push_back(i);
    }
  }
}

CLongArrayVariant PartSearch(IUnknown* geometry, IPoint* p, double tolerance, bool all,
                             bool nearestOfEachPart, CLongArrayVariant* parts) {
  // Emptied before the first return, so a failed search does not leave the parts of an earlier one
  // with the caller.
  if (parts) *parts = CLongArrayVariant{};
  CPoint2D q;
  if (!geometry || !ReadPoint(p, &q)) return {};
  std::vector<LONG> vertices, partNumbers;
  if (all) {
    PartPairs(geometry, q, tolerance, nearestOfEachPart, vertices, partNumbers);
  } else {
    LONG part = -1;
    const LONG n = FindNearestPartVertexWithin(geometry, p, tolerance, &part);
    if (n >= 0) {
      vertices.push_back(n);
      partNumbers.push_back(part);
    }
  }
  if (parts) *parts = MakeIndexArray(partNumbers);
  return MakeIndexArray(vertices);
}

}  // namespace

CLongArrayVariant FindPartVerticesWithin(IUnknown* geometry, IPoint* p, double tolerance, bool all,
                                         CLongArrayVariant* parts) {
  return PartSearch(geometry, p, tolerance, all, false, parts);
}

CLongArrayVariant FindPartNearestVerticesWithin(IUnknown* geometry, IPoint* p, double tolerance,
                                                bool all, CLongArrayVariant* parts) {
  if (tolerance == 0) {
    if (parts) *parts = CLongArrayVariant{};
    return {};
  }
  return PartSearch(geometry, p, tolerance, all, true, parts);
}

CLongArrayVariant MakeIndexArray(const std::vector<LONG>& values) {
  CLongArrayVariant out;
  if (values.empty() || FAILED(out.Resize(static_cast<LONG>(values.size())))) return out;
  LONG* data = out.GetData();
  // Returns a new empty variant instead of the sized array whose elements were not written.
  if (!data) return CLongArrayVariant{};
  for (size_t i = 0; i < values.size(); ++i) data[i] = values[i];
  return out;
}

LONG SafeArrayLowerBound(const VARIANT* array) noexcept {
  LONG bound = 0;
  // The type field holds the array flag combined with the element type, hence the bit test instead
  // of a comparison.
  if (!array || !(array->vt & VT_ARRAY) || !array->parray ||
      FAILED(SafeArrayGetLBound(array->parray, 1, &bound))) {
    return 0;
  }
  return bound;
}

LONG SafeArrayUpperBound(const VARIANT* array) noexcept {
  LONG bound = 0;
  if (!array || !(array->vt & VT_ARRAY) || !array->parray ||
      FAILED(SafeArrayGetUBound(array->parray, 1, &bound))) {
    return 0;
  }
  return bound;
}

}  // namespace kest::edit
