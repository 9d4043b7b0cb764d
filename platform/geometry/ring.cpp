/*
 * Creates rings, tells whether a ring's outline is closed, and closes it on request by adding its
 * first point again at the end.
 */
#include "geometry/ring.h"

#include "geometry/creators.h"

namespace kest::platform {

HRESULT CreateRing(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CRing>(outer, iid, ppv);
}

HRESULT CRing::get_IsClosed(VARIANT_BOOL* closed) {
  if (!closed) return E_POINTER;
  *closed = part_.IsClosed() ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CRing::Close() {
  // A ring without segments has no outline to close.
  if (part_.segs.empty() || part_.IsClosed()) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    part_.AddPoint(part_.First());
    return S_OK;
  });
}

}  // namespace kest::platform
