/*
 * Collects curves, cuts them where they meet into a planar graph, lets GEOS find the enclosed
 * polygons from straight-line versions of the edges, and turns each polygon ring back into the
 * edges' own lines and arcs. AddLine only stores curves; BuildFaces works on all stored curves and
 * replaces the face list. The query methods read that list, so they find nothing before a build
 * and miss curves added since the last one. A face id is an index into the list.
 */
#include "topology/face_builder.h"

#include <map>
#include <utility>

#include "geometry/coordinate_arrays.h"
#include "geometry/geometry_impl.h"
#include "geometry/geos_bridge.h"
#include "geometry/shape_ops.h"
#include "kestrt/boundary.h"
#include "topology/creators.h"
#include "topology/long_array.h"
#include "topology/shape_parts.h"

namespace kest::platform::topology {
namespace {

using plane::Box;
using plane::Pt;
using plane::Seg;

[[noreturn]] void GeosFailed() {
  throw kest::HResultError(E_FAIL, "GEOS failure");
}

// The sequence is destroyed here only while this function still owns it: once the create call has
// it, a null result must not lead to a second release.
GeosGeom LineString(const std::vector<Pt>& pts) {
  GEOSContextHandle_t h = GeosHandle();
  GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, static_cast<unsigned>(pts.size()), 2);
  if (!seq) GeosFailed();
  for (size_t i = 0; i < pts.size(); ++i) {
    if (!GEOSCoordSeq_setXY_r(h, seq, static_cast<unsigned>(i), pts[i].x, pts[i].y)) {
      GEOSCoordSeq_destroy_r(h, seq);
      GeosFailed();
    }
  }
  GEOSGeometry* line = GEOSGeom_createLineString_r(h, seq);  // takes the sequence
  if (!line) GeosFailed();
  return GeosGeom(line);
}

// A ring comes back closed, its first point repeated at the end, so a square gives five points.
// The sequence stays owned by the ring and is not destroyed here.
std::vector<Pt> RingPoints(const GEOSGeometry* ring) {
  GEOSContextHandle_t h = GeosHandle();
  const GEOSCoordSequence* seq = GEOSGeom_getCoordSeq_r(h, ring);
  unsigned n = 0;
  if (!seq || !GEOSCoordSeq_getSize_r(h, seq, &n)) GeosFailed();
  std::vector<Pt> pts(n);
  for (unsigned i = 0; i < n; ++i)
    if (!GEOSCoordSeq_getXY_r(h, seq, i, &pts[i].x, &pts[i].y)) GeosFailed();
  return pts;
}

// Maps the rings GEOS forms from the densified edges back onto the edges. GEOS keeps the
// coordinates it is given, so a ring is a run of whole edge chains from node to node.
class RingMapper {
 public:
  // Both arguments are held by reference and must outlive the mapper; chains[e] must be the point
  // chain of g.edges[e].
  RingMapper(const PlanarGraph& g, const std::vector<std::vector<Pt>>& chains)
      : g_(g), chains_(chains), incident_(g.nodes.size()) {
    for (size_t i = 0; i < g.nodes.size(); ++i)
      nodeAt_.emplace(std::make_pair(g.nodes[i].x, g.nodes[i].y), static_cast<int>(i));
    for (size_t e = 0; e < g.edges.size(); ++e) {
      incident_[g.edges[e].from].push_back(static_cast<int>(e));
      if (g.edges[e].to != g.edges[e].from) incident_[g.edges[e].to].push_back(static_cast<int>(e));
    }
  }

  PartData Map(const std::vector<Pt>& r) const {
    PartData out;
    // Follow appends while it walks, so a failed walk can leave segments of the edges it matched;
    // that is why the list is emptied before the fallback.
    if (r.size() >= 4 && r.front() == r.back() && Follow(r, &out.segs)) return out;
    // Not a run of edges after all: the densified outline itself.
    out.segs.clear();
    for (size_t i = 1; i < r.size(); ++i) out.segs.push_back(Seg::Line(r[i - 1], r[i]));
    return out;
  }

 private:
  int NodeAt(const Pt& p) const {
    auto it = nodeAt_.find({p.x, p.y});
    return it == nodeAt_.end() ? -1 : it->second;
  }

  // Walks the ring edge by edge from its first point that is a node until all m points are used.
  // With m = 6, a start at position 2 and two edges of 3 chords each, the first covers points 3,
  // 4, 5 and moves pos to 5; the second wraps round to cover 0, 1, 2 and ends with consumed = 6.
  bool Follow(const std::vector<Pt>& r, std::vector<Seg>* segs) const {
    const size_t m = r.size() - 1;  // distinct points; r[m] == r[0]
    size_t pos = 0;
    while (pos < m && NodeAt(r[pos]) < 0) ++pos;
    if (pos == m) return false;
    for (size_t consumed = 0; consumed < m;) {
      const int node = NodeAt(r[pos]);
      if (node < 0) return false;
      bool matched = false;
      for (int e : incident_[node]) {
        const GraphEdge& edge = g_.edges[e];
        const std::vector<Pt>& c = chains_[e];
        const size_t len = c.size() - 1;
        for (bool rev : {false, true}) {
          if ((rev ? edge.to : edge.from) != node || consumed + len > m) continue;
          bool same = true;
          // Exact comparison works because GEOS was given these very points. The whole chain is
          // compared, not just its ends, since two edges, such as an arc and its chord, can join
          // the same nodes. t = 0 is the node itself and needs no test.
          for (size_t t = 1; t <= len && same; ++t) same = r[(pos + t) % m] == c[rev ? len - t : t];
          if (!same) continue;
          AppendSegs(edge.segs, rev, segs);
          pos = (pos + len) % m;
          consumed += len;
          matched = true;
          break;
        }
        if (matched) break;
      }
      if (!matched) return false;
    }
    return true;
  }

  const PlanarGraph& g_;
  const std::vector<std::vector<Pt>>& chains_;
  std::map<std::pair<double, double>, int> nodeAt_;
  std::vector<std::vector<int>> incident_;
};

std::vector<CFaceBuilder::Face> FormFaces(const std::vector<InputPart>& lines) {
  std::vector<CFaceBuilder::Face> faces;
  if (lines.empty()) return faces;
  // Tolerance 0 makes Planarize snap at its resolution, 1e-10 of the coordinates' scale.
  const PlanarGraph g = Planarize(lines, 0.0);
  if (g.edges.empty()) return faces;
  Box all;
  for (const GraphEdge& e : g.edges)
    for (const Seg& s : e.segs) all.Add(plane::BoxOf(s));
  const double sagitta = FineSagitta(all);
  std::vector<std::vector<Pt>> chains(g.edges.size());
  std::vector<GeosGeom> geoms;
  std::vector<const GEOSGeometry*> raw;
  for (size_t e = 0; e < g.edges.size(); ++e) {
    // The chain is kept after GEOS has its copy, because RingMapper compares the rings with it.
    std::vector<Pt>& c = chains[e];
    c.push_back(g.edges[e].segs.front().from);
    for (const Seg& s : g.edges[e].segs) plane::Densify(s, sagitta, plane::kMaxChordsPerArc, &c);
    geoms.push_back(LineString(c));
    raw.push_back(geoms.back().get());
  }
  GEOSContextHandle_t h = GeosHandle();
  GEOSGeometry* formed = GEOSPolygonize_r(h, raw.data(), static_cast<unsigned>(raw.size()));
  if (!formed) GeosFailed();
  // The polygons and rings fetched below belong to this collection, so it must live until the loop
  // ends.
  GeosGeom owned(formed);
  const RingMapper mapper(g, chains);
  const int n = GEOSGetNumGeometries_r(h, formed);
  for (int i = 0; i < n; ++i) {
    const GEOSGeometry* poly = GEOSGetGeometryN_r(h, formed, i);
    if (!poly || GEOSGeomTypeId_r(h, poly) != GEOS_POLYGON || GEOSisEmpty_r(h, poly) == 1) continue;
    CFaceBuilder::Face face;
    face.rings.push_back(mapper.Map(RingPoints(GEOSGetExteriorRing_r(h, poly))));
    const int holes = GEOSGetNumInteriorRings_r(h, poly);
    for (int k = 0; k < holes; ++k)
      face.rings.push_back(mapper.Map(RingPoints(GEOSGetInteriorRingN_r(h, poly, k))));
    for (const PartData& ring : face.rings) face.box.Add(ring.Bounds());
    faces.push_back(std::move(face));
  }
  return faces;
}

// Inside a face's area, away from its outline.
bool Inside(const CFaceBuilder::Face& face, const Pt& p) {
  if (!face.box.Contains(p)) return false;
  const double tol = OnCurveTolerance(p, face.box);
  int crossings = 0;
  for (const PartData& ring : face.rings) {
    for (const Seg& s : ring.segs) {
      // Being near a hole's edge rules a point out just as being near the outline does.
      if (plane::DistanceSquared(s, p) <= tol * tol) return false;
      crossings += plane::RayCrossings(s, p);
    }
  }
  // Even-odd count over all rings: for (5, 5) in a hole from 4 to 6 of a square from 0 to 10, the
  // ray crosses the hole and the outline once each, 2 in all, so the point is not inside.
  return crossings % 2 == 1;
}

}  // namespace

HRESULT CreateFaceBuilder(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CFaceBuilder>(outer, iid, ppv);
}

HRESULT CFaceBuilder::AddLine(VARIANT* counts, VARIANT* coordinates) {
  if (!counts || !coordinates) return E_POINTER;
  return kest::Boundary([&]() -> HRESULT {
    DecodedArrays arrays;
    HRESULT hr = DecodeCoordinateArrays(coordinates, counts, &arrays);
    if (FAILED(hr)) return hr;
    ShapeParts shape;
    hr = PartsOfArrays(arrays, &shape);
    if (FAILED(hr)) return hr;
    std::vector<InputPart> curves;
    for (InputPart& part : shape.parts)
      if (!part.segs.empty()) curves.push_back(std::move(part));
    if (curves.empty()) return S_FALSE;
    // Growing the list first means that an allocation failure comes before a part is moved in, so
    // a call adds all its curves or none.
    lines_.reserve(lines_.size() + curves.size());
    for (InputPart& part : curves) lines_.push_back(std::move(part));
    return S_OK;
  });
}

HRESULT CFaceBuilder::BuildFaces(LONG mode) {
  if (mode != kFaceBuildNoded) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    // The assignment comes last, so an exception in FormFaces leaves the previous faces in place.
    faces_ = FormFaces(lines_);
    return S_OK;
  });
}

HRESULT CFaceBuilder::get_FaceCount(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(faces_.size());
  return S_OK;
}

HRESULT CFaceBuilder::GetFace(LONG id, VARIANT* counts, VARIANT* coordinates) {
  if (!counts || !coordinates) return E_POINTER;
  if (id < 0 || static_cast<size_t>(id) >= faces_.size()) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    std::vector<kest::ComPtr<IGeometry>> rings;
    for (const PartData& ring : faces_[id].rings) rings.push_back(NewPart(true, ring));
    const kest::ComPtr<IGeometry> polygon = NewContainer(kGeometryPolygon, std::move(rings));
    GeometryView view;
    if (!ViewOf(polygon.get(), &view)) return E_FAIL;
    return EncodeCoordinateArrays(view, coordinates, counts);
  });
}

HRESULT CFaceBuilder::FacesAtPoint(VARIANT* counts, VARIANT* coordinates, VARIANT* faceIds) {
  if (!counts || !coordinates || !faceIds) return E_POINTER;
  return kest::Boundary([&]() -> HRESULT {
    DecodedArrays arrays;
    HRESULT hr = DecodeCoordinateArrays(coordinates, counts, &arrays);
    if (FAILED(hr)) return hr;
    if (arrays.type != kGeometryPoint || arrays.points.size() != 1 || arrays.points[0].size() != 1)
      return E_INVALIDARG;
    const Pt p = arrays.points[0][0];
    std::vector<LONG> ids;
    for (size_t i = 0; i < faces_.size(); ++i)
      if (Inside(faces_[i], p)) ids.push_back(static_cast<LONG>(i));
    // The array is built aside and handed over last, so a failure until then leaves the caller's
    // variant as it was. With no hit an empty array is still handed over.
    kest::Variant out;
    hr = MakeLongArray(ids, &out);
    if (SUCCEEDED(hr)) hr = HandOver(&out, faceIds);
    if (FAILED(hr)) return hr;
    return ids.empty() ? S_FALSE : S_OK;
  });
}

}  // namespace kest::platform::topology
