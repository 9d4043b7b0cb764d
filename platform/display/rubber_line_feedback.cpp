#include "display/rubber_line_feedback.h"

#include "display/creators.h"
#include "display/object_factory.h"

namespace kest::platform::display {

HRESULT CRubberLineFeedback::Start(IPoint* point) {
  if (!point) return E_POINTER;
  Pt p;
  if (!PointCoords(point, &p)) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    core_.Begin();
    started_ = true;
    start_ = end_ = p;
    return S_OK;
  });
}

HRESULT CRubberLineFeedback::Moved(Pt p) {
  end_ = p;
  return S_OK;
}

std::vector<ImageItem> CRubberLineFeedback::Image() {
  return {{LineShape(start_, end_), SymbolOr(symbol_.get(), DefaultLineSymbol())}};
}

HRESULT CRubberLineFeedback::Stop(ILine** line) {
  if (!line) return E_POINTER;
  *line = nullptr;
  if (!started_) return E_UNEXPECTED;
  return kest::Boundary([&]() -> HRESULT {
    kest::ComPtr<ILine> result;
    kest::ComPtr<IPoint> from, to;
    kest::Check(NewObject(CLSID_Line, &result));
    kest::Check(NewPoint(start_, &from));
    kest::Check(NewPoint(end_, &to));
    kest::Check(result->PutCoords(from.get(), to.get()));
    core_.End();
    *line = result.Detach();
    return S_OK;
  });
}

HRESULT CreateRubberLineFeedback(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CRubberLineFeedback>(outer, iid, ppv);
}

}  // namespace kest::platform::display
