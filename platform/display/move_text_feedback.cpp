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
    core_.Begin();
    started_ = true;
    anchor_ = at_ = a;
    return S_OK;
  });
}

HRESULT CMoveTextFeedback::Moved(Pt p) {
  at_ = p;
  return S_OK;
}

std::vector<ImageItem> CMoveTextFeedback::Image() {
  std::vector<ImageItem> image;
  for (const Text& t : texts_) {
    SymbolDesc symbol;
    if (FAILED(DescribeSymbol(t.symbol.get(), &symbol))) continue;
    symbol.text = t.text;
    image.push_back({Shifted(t.shape, at_.x - anchor_.x, at_.y - anchor_.y), std::move(symbol)});
  }
  return image;
}

HRESULT CMoveTextFeedback::Stop(IGeometryCollection** moved) {
  if (!moved) return E_POINTER;
  *moved = nullptr;
  if (!started_) return E_UNEXPECTED;
  return kest::Boundary([&]() -> HRESULT {
    kest::ComPtr<IGeometryCollection> bag;
    kest::Check(NewObject(CLSID_GeometryBag, &bag));
    for (const Text& t : texts_) {
      kest::ComPtr<IGeometry> copy;
      kest::Check(CloneGeometry(t.copy.get(), &copy));
      auto transform = kest::QueryTo<IGeometryTransform>(copy.get());
      if (!transform) return E_FAIL;
      kest::Check(transform->Move(at_.x - anchor_.x, at_.y - anchor_.y));
      kest::Check(bag->AddGeometry(copy.get()));
    }
    core_.End();
    *moved = bag.Detach();
    return S_OK;
  });
}

HRESULT CreateMoveTextFeedback(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CMoveTextFeedback>(outer, iid, ppv);
}

}  // namespace kest::platform::display
