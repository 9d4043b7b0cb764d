// What the two vertex feedbacks share: a copy of a polyline or polygon and one vertex of it,
// named as the geometry hit test names it, that follows the pointer.
#pragma once

#include "display/feedback_base.h"

namespace kest::platform::display {

class CVertexDrag {
 public:
  // Checks that (part, index, kind) names a vertex of geometry (of type requiredType, or of type
  // polyline or polygon when requiredType is 0) and keeps a copy of geometry.
  HRESULT Start(IGeometry* geometry, LONG requiredType, LONG part, LONG index, LONG kind);
  void MoveTo(Pt p) {
    at_ = p;
    moved_ = true;
  }
  bool Started() const { return original_ != nullptr; }
  LONG Type() const { return type_; }
  // A new copy with the vertex at the last pointer position (unchanged before any move).
  HRESULT Reshaped(kest::ComPtr<IGeometry>* out) const;

 private:
  kest::ComPtr<IGeometry> original_;
  LONG type_ = kGeometryNull;
  LONG part_ = 0, index_ = 0, kind_ = 0;
  bool ring_ = false;  // the part is a closed ring: its first vertex is also its last
  bool moved_ = false;
  Pt at_;
};

// I: ILineVertexFeedback or IEditVertexFeedback.
template <class I>
class CVertexFeedbackBase : public CSymbolFeedbackBase<I> {
 public:
  using CSymbolFeedbackBase<I>::CSymbolFeedbackBase;

 protected:
  HRESULT StartDrag(IGeometry* geometry, LONG requiredType, LONG part, LONG index, LONG kind) {
    return kest::Boundary([&]() -> HRESULT {
      CVertexDrag drag;
      HRESULT hr = drag.Start(geometry, requiredType, part, index, kind);
      if (FAILED(hr)) return hr;
      this->core_.Begin();
      drag_ = std::move(drag);
      return S_OK;
    });
  }
  // The reshaped copy for Stop.
  HRESULT StopDrag(kest::ComPtr<IGeometry>* out) {
    if (!drag_.Started()) return E_UNEXPECTED;
    return kest::Boundary([&]() -> HRESULT {
      kest::Check(drag_.Reshaped(out));
      this->core_.End();
      return S_OK;
    });
  }
  HRESULT Moved(Pt p) override {
    drag_.MoveTo(p);
    return S_OK;
  }
  std::vector<ImageItem> Image() override {
    kest::ComPtr<IGeometry> shape;
    FlatShape flat;
    kest::Check(drag_.Reshaped(&shape));
    kest::Check(ReadShape(shape.get(), &flat));
    const SymbolDesc fallback =
        drag_.Type() == kGeometryPolygon ? DefaultFillSymbol() : DefaultLineSymbol();
    return {{std::move(flat), SymbolOr(this->symbol_.get(), fallback)}};
  }

  CVertexDrag drag_;
};

}  // namespace kest::platform::display
