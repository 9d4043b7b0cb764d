/*
 * Creates path objects and converts between component objects and plain plane values: segments are
 * read inwards through their view, and parts are wrapped outwards as a new ring or path.
 */
#include "geometry/path.h"

#include "geometry/creators.h"
#include "geometry/ring.h"

namespace kest::platform {

HRESULT CreatePath(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CPath>(outer, iid, ppv);
}

HRESULT SegmentOf(ISegment* s, plane::Seg* out) noexcept {
  if (!s) return E_POINTER;
  GeometryView v;
  if (!ViewOf(s, &v) || (v.type != kGeometryLine && v.type != kGeometryCircularArc) || !v.set)
    return E_INVALIDARG;
  *out = v.seg;
  return S_OK;
}

kest::ComPtr<IGeometry> NewPart(bool ring, PartData part) {
  if (ring) {
    auto r = kest::MakeObject<CRing>();
    r->Set(std::move(part));
    return kest::ComPtr<IGeometry>(static_cast<IRing*>(r.get()));
  }
  auto p = kest::MakeObject<CPath>();
  p->Set(std::move(part));
  // Casting through IPath follows the same base that the interface map uses to answer for
  // IGeometry.
  return kest::ComPtr<IGeometry>(static_cast<IPath*>(p.get()));
}

}  // namespace kest::platform
