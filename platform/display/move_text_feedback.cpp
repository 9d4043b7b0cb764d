/*
 * Moves a set of text shapes together. AddText stores each string with its symbol and a flat form
 * of a cloned shape, Start hands the anchor to BeginMove, Image shifts the flat forms to the
 * current position, and Stop passes the stored entries to StopMove.
 */
#include "display/move_text_feedback.h"

#include "display/creators.h"
#include "display/object_factory.h"

namespace kest::platform::display {

HRESULT CMoveTextFeedback::ClearTexts() {
  return kest::Boundary([&]() -> HRESULT {
    core_.Hide();
    texts_.clear();
    return S_OK;
  });
}

HRESULT CMoveTextFeedback::AddText(BSTR text, ISymbol* symbol, IGeometry* shape) {
  if (!symbol || !shape) return E_POINTER;
  if (!kest::QueryTo<ITextSymbol>(symbol) || !kest::QueryTo<ISymbolDescription>(symbol))
    return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    Text t;
    t.text = kest::BstrView(text);
    t.symbol = symbol;
    // The entry joins texts_ only after cloning and reading both succeed, so a failure adds
    // nothing.
    kest::Check(CloneGeometry(shape, &t.copy));
    kest::Check(ReadShape(t.copy.get(), &t.shape));
    texts_.push_back(std::move(t));
    return S_OK;
  });
}

HRESULT CMoveTextFeedback::Start(IPoint* anchor) {
  if (!anchor) return E_POINTER;
  Pt a;
  if (!PointCoords(anchor, &a)) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    BeginMove(a);
    return S_OK;
  });
}

std::vector<ImageItem> CMoveTextFeedback::Image() {
  std::vector<ImageItem> image;
  for (const Text& t : texts_) {
    SymbolDesc symbol;
    // A symbol that can't be described drops only its own text from the image.
    if (FAILED(DescribeSymbol(t.symbol.get(), &symbol))) continue;
    symbol.text = t.text;
    image.push_back({ShiftedNow(t.shape), std::move(symbol)});
  }
  return image;
}

HRESULT CMoveTextFeedback::Stop(IGeometryCollection** moved) {
  return StopMove(texts_, moved);
}

HRESULT CreateMoveTextFeedback(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CMoveTextFeedback>(outer, iid, ppv);
}

}  // namespace kest::platform::display
