/*
 * Previews a straight segment between start_ and end_ and, on Stop, builds a line object from the
 * same two points.
 */
#include "display/rubber_line_feedback.h"

#include "display/creators.h"
#include "display/object_factory.h"

namespace kest::platform::display {

std::vector<ImageItem> CRubberLineFeedback::Image() {
  // Without a symbol of its own the feedback falls back to the default line symbol.
  return {{LineShape(start_, end_), SymbolOr(symbol_.get(), DefaultLineSymbol())}};
}

HRESULT CRubberLineFeedback::Stop(ILine** line) {
  return StopRubber(line, [&](kest::ComPtr<ILine>* result) {
    kest::ComPtr<IPoint> from, to;
    kest::Check(NewObject(CLSID_Line, result));
    kest::Check(NewPoint(start_, &from));
    kest::Check(NewPoint(end_, &to));
    return (*result)->PutCoords(from.get(), to.get());
  });
}

HRESULT CreateRubberLineFeedback(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CRubberLineFeedback>(outer, iid, ppv);
}

}  // namespace kest::platform::display
