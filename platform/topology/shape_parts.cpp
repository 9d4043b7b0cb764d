/*
 * Flattens a geometry view or decoded coordinate arrays into the part list that the noding takes,
 * along with the kind of shape to rebuild later. Both entry points map the type first, then pass
 * curves through AddPart and points through AddPoint. Rings, polygon members and envelopes are
 * marked as rings, other curves as open parts.
 */
#include "topology/shape_parts.h"

#include "geometry/shape_ops.h"

namespace kest::platform::topology {
namespace {

LONG KindOf(LONG type) {
  switch (type) {
    case kGeometryPath:
    case kGeometryLine:
    case kGeometryCircularArc:
    case kGeometryPolyline:
      return kGeometryPolyline;
    case kGeometryRing:
    case kGeometryEnvelope:
    case kGeometryPolygon:
      return kGeometryPolygon;
    case kGeometryPoint:
    case kGeometryMultipoint:
      return type;
    default:
      return kGeometryNull;
  }
}

void AddPart(const PartData& part, bool ring, ShapeParts* out) {
  // A part with nothing in it would otherwise become a point at the default coordinates, because
  // an input part without segments is read as a point.
  if (part.Empty()) return;
  InputPart in;
  in.ring = ring;
  in.segs = part.segs;
  if (part.lone) in.point = *part.lone;
  out->parts.push_back(std::move(in));
}

void AddPoint(const plane::Pt& p, ShapeParts* out) {
  InputPart in;
  in.point = p;
  out->parts.push_back(std::move(in));
}

}  // namespace

ShapeParts PartsOfView(const GeometryView& v) {
  ShapeParts out;
  out.kind = KindOf(v.type);
  switch (v.type) {
    case kGeometryPoint:
      if (v.set) AddPoint(v.point, &out);
      break;
    case kGeometryMultipoint:
      for (const auto& m : v.members) {
        GeometryView mv;
        // Members that cannot be viewed, or are points without coordinates, are passed over rather
        // than failing the whole shape.
        if (ViewOf(m.get(), &mv) && mv.type == kGeometryPoint && mv.set) AddPoint(mv.point, &out);
      }
      break;
    case kGeometryLine:
    case kGeometryCircularArc:
      if (v.set) {
        PartData p;
        p.segs.push_back(v.seg);
        AddPart(p, false, &out);
      }
      break;
    case kGeometryEnvelope:
      if (v.set) AddPart(EnvelopeRing(v.box), true, &out);
      break;
    case kGeometryPath:
    case kGeometryRing:
      AddPart(*v.part, v.type == kGeometryRing, &out);
      break;
    case kGeometryPolyline:
    case kGeometryPolygon:
      for (const auto& m : v.members) {
        GeometryView mv;
        if (ViewOf(m.get(), &mv) && mv.part) AddPart(*mv.part, v.type == kGeometryPolygon, &out);
      }
      break;
    default:
      break;
  }
  return out;
}

// The result is gathered in a local, so a part that fails to build leaves *out as it was.
HRESULT PartsOfArrays(const DecodedArrays& d, ShapeParts* out) {
  ShapeParts r;
  r.kind = KindOf(d.type);
  if (r.kind == kGeometryNull) return E_INVALIDARG;
  for (size_t i = 0; i < d.points.size(); ++i) {
    if (r.kind == kGeometryPoint || r.kind == kGeometryMultipoint) {
      for (const plane::Pt& p : d.points[i]) AddPoint(p, &r);
      continue;
    }
    PartData part;
    HRESULT hr = BuildPart(d.points[i], d.codes[i], &part);
    if (FAILED(hr)) return hr;
    AddPart(part, r.kind == kGeometryPolygon, &r);
  }
  *out = std::move(r);
  return S_OK;
}

}  // namespace kest::platform::topology
