// What every symbol class shares: the draw mode, the internal description and, per kind, the
// colour, size and width properties.
#pragma once

#include <cmath>

#include "core/platform_object.h"
#include "display/symbol_desc.h"
#include "kestplatform/display.h"

namespace kest::platform::display {

// A size, width or scale argument: finite and not negative.
inline bool ValidMeasure(double v) {
  return std::isfinite(v) && v >= 0;
}

// I: the class's most derived symbol interface (it derives from ISymbol).
template <class I>
class CSymbolBase : public I, public ISymbolDescription, public CPlatformObject {
 public:
  HRESULT get_DrawMode(LONG* mode) override {
    if (!mode) return E_POINTER;
    *mode = mode_;
    return S_OK;
  }
  HRESULT put_DrawMode(LONG mode) override {
    mode_ = mode;
    return S_OK;
  }
  HRESULT QueryBoundary(LONG_PTR, IDisplayTransform*, IGeometry*, IPolygon*) override {
    return E_NOTIMPL;
  }
  HRESULT Holds(IUnknown*, int, bool* holds) override {
    if (!holds) return E_POINTER;
    *holds = false;
    return S_OK;
  }

 protected:
  // Starts a description with the properties every symbol has.
  SymbolDesc Base(SymbolKind kind) const {
    SymbolDesc d;
    d.kind = kind;
    d.mode = mode_;
    return d;
  }

  LONG mode_ = 0;
};

template <class I>
class CMarkerBase : public CSymbolBase<I> {
 public:
  HRESULT get_Color(OLE_COLOR* color) override {
    if (!color) return E_POINTER;
    *color = color_;
    return S_OK;
  }
  HRESULT put_Color(OLE_COLOR color) override {
    color_ = color;
    return S_OK;
  }
  HRESULT get_Size(double* size) override {
    if (!size) return E_POINTER;
    *size = size_;
    return S_OK;
  }
  HRESULT put_Size(double size) override {
    if (!ValidMeasure(size)) return E_INVALIDARG;
    size_ = size;
    return S_OK;
  }

 protected:
  SymbolDesc Base(SymbolKind kind) const {
    SymbolDesc d = CSymbolBase<I>::Base(kind);
    d.color = color_;
    d.size = size_;
    return d;
  }

  OLE_COLOR color_ = 0;
  double size_ = 2.0;
};

template <class I>
class CLineBase : public CSymbolBase<I> {
 public:
  HRESULT get_Color(OLE_COLOR* color) override {
    if (!color) return E_POINTER;
    *color = color_;
    return S_OK;
  }
  HRESULT put_Color(OLE_COLOR color) override {
    color_ = color;
    return S_OK;
  }
  HRESULT get_Width(double* width) override {
    if (!width) return E_POINTER;
    *width = width_;
    return S_OK;
  }
  HRESULT put_Width(double width) override {
    if (!ValidMeasure(width)) return E_INVALIDARG;
    width_ = width;
    return S_OK;
  }

 protected:
  SymbolDesc Base(SymbolKind kind) const {
    SymbolDesc d = CSymbolBase<I>::Base(kind);
    d.color = color_;
    d.width = width_;
    return d;
  }

  OLE_COLOR color_ = 0;
  double width_ = 0.3;
};

template <class I>
class CFillBase : public CSymbolBase<I> {
 public:
  HRESULT get_Color(OLE_COLOR* color) override {
    if (!color) return E_POINTER;
    *color = color_;
    return S_OK;
  }
  HRESULT put_Color(OLE_COLOR color) override {
    color_ = color;
    return S_OK;
  }
  HRESULT get_Outline(ILineSymbol** outline) override {
    if (!outline) return E_POINTER;
    return outline_.CopyTo(outline);
  }
  HRESULT put_Outline(ILineSymbol* outline) override {
    if (outline && SymbolHolds(outline, this->ControllingUnknown())) return E_INVALIDARG;
    outline_ = outline;
    return S_OK;
  }
  HRESULT Holds(IUnknown* target, int depth, bool* holds) override {
    if (!holds) return E_POINTER;
    *holds = outline_ && SymbolHolds(outline_.get(), target, depth + 1);
    return S_OK;
  }

 protected:
  // Adds the colour and the outline's description; a failing outline fails the description.
  HRESULT Base(SymbolKind kind, int depth, SymbolDesc* out) const {
    SymbolDesc d = CSymbolBase<I>::Base(kind);
    d.color = color_;
    if (outline_) {
      SymbolDesc o;
      HRESULT hr = DescribeSymbol(outline_.get(), &o, depth + 1);
      if (FAILED(hr)) return hr;
      d.outline.push_back(std::move(o));
    }
    *out = std::move(d);
    return S_OK;
  }

  OLE_COLOR color_ = 0xC0C0C0;
  kest::ComPtr<ILineSymbol> outline_;
};

}  // namespace kest::platform::display
