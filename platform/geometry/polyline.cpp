#include "geometry/polyline.h"

#include <limits>

#include "geometry/creators.h"

namespace kest::platform {
namespace {

const PartData* PartAt(const std::vector<kest::ComPtr<IGeometry>>& members, size_t i) {
  GeometryView v;
  if (i >= members.size() || !ViewOf(members[i].get(), &v)) return nullptr;
  return v.part;
}

}  // namespace

HRESULT CreatePolyline(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CPolyline>(outer, iid, ppv);
}

HRESULT CPolyline::get_FromPoint(IPoint** point) {
  if (!point) return E_POINTER;
  *point = nullptr;
  const PartData* first = members_.empty() ? nullptr : PartAt(members_, 0);
  if (!first || first->Empty()) return E_FAIL;
  return HandOutPoint(first->First(), point);
}

HRESULT CPolyline::get_ToPoint(IPoint** point) {
  if (!point) return E_POINTER;
  *point = nullptr;
  const PartData* last = members_.empty() ? nullptr : PartAt(members_, members_.size() - 1);
  if (!last || last->Empty()) return E_FAIL;
  return HandOutPoint(last->Last(), point);
}

HRESULT CPolyline::QueryPointAndDistance(IPoint* point, LONG flag, IPoint* nearest, double* along,
                                         double* distance) {
  if (!distance) return E_POINTER;
  if (flag != 0 && flag != 1) return E_INVALIDARG;
  plane::Pt p;
  HRESULT hr = PointCoords(point, &p);
  if (FAILED(hr)) return hr;
  double best = std::numeric_limits<double>::infinity();
  plane::Nearest found;
  double walked = 0;
  for (size_t i = 0; i < members_.size(); ++i) {
    const PartData* part = PartAt(members_, i);
    if (!part) continue;
    if (part->segs.empty() && part->lone) {
      const double d = plane::Dist(*part->lone, p);
      if (d < best) {
        best = d;
        found = {*part->lone, walked, d};
      }
    }
    for (const plane::Seg& s : part->segs) {
      plane::Nearest n = plane::NearestOn(s, p);
      if (n.distance < best) {
        best = n.distance;
        found = n;
        found.along += walked;
      }
      walked += plane::LengthOf(s);
    }
  }
  if (best == std::numeric_limits<double>::infinity()) return S_FALSE;  // nothing to measure
  if (nearest) {
    hr = WritePoint(nearest, found.point);
    if (FAILED(hr)) return hr;
  }
  if (along) *along = flag == 0 ? found.along : (walked > 0 ? found.along / walked : 0.0);
  *distance = found.distance;
  return S_OK;
}

HRESULT CPolyline::Accept(IGeometry* part, kest::ComPtr<IGeometry>* stored) {
  GeometryView v;
  if (!ViewOf(part, &v)) return E_INVALIDARG;
  if (v.type == kGeometryPath) {
    *stored = part;
    return S_OK;
  }
  if ((v.type == kGeometryLine || v.type == kGeometryCircularArc) && v.set) {
    PartData p;
    p.segs.push_back(v.seg);
    *stored = NewPart(false, std::move(p));
    return S_OK;
  }
  return E_INVALIDARG;
}

}  // namespace kest::platform
