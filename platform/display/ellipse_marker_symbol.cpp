/*
 * Describes an ellipse marker by the fields its base class fills in, ignoring the depth argument,
 * and provides the class's creator function.
 */
#include "display/ellipse_marker_symbol.h"

#include "display/creators.h"

namespace kest::platform::display {

HRESULT CEllipseMarkerSymbol::Describe(SymbolDesc* out, int) {
  if (!out) return E_POINTER;
  *out = Base(SymbolKind::kEllipseMarker);
  return S_OK;
}

HRESULT CreateEllipseMarkerSymbol(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CEllipseMarkerSymbol>(outer, iid, ppv);
}

}  // namespace kest::platform::display
