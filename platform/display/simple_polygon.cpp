/*
 * Keeps an ordered list of vertices that callers append to, read by index or clear as a whole.
 */
#include "display/simple_polygon.h"

#include <cmath>

#include "display/creators.h"

namespace kest::platform::display {

HRESULT CSimplePolygon::AddVertex(double x, double y) {
  // NaN and infinities are refused here, so the stored coordinates are finite.
  if (!std::isfinite(x) || !std::isfinite(y)) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    vertices_.push_back({x, y});
    return S_OK;
  });
}

HRESULT CSimplePolygon::get_VertexCount(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(vertices_.size());
  return S_OK;
}

HRESULT CSimplePolygon::GetVertex(LONG index, double* x, double* y) {
  if (!x || !y) return E_POINTER;
  // The sign is tested before the cast, since -1 as size_t would become a huge value. With three
  // vertices, 0 to 2 are valid.
  if (index < 0 || static_cast<size_t>(index) >= vertices_.size()) return E_INVALIDARG;
  *x = vertices_[index].x;
  *y = vertices_[index].y;
  return S_OK;
}

HRESULT CSimplePolygon::RemoveAllVertices() {
  vertices_.clear();
  return S_OK;
}

HRESULT CreateSimplePolygon(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CSimplePolygon>(outer, iid, ppv);
}

}  // namespace kest::platform::display
