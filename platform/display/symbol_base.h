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

// A symbol with a colour, kDefault until one is set (I declares get_Color and put_Color).
template <class I, OLE_COLOR kDefault>
class CColorSymbolBase : public CSymbolBase<I> {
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

 protected:
  SymbolDesc Base(SymbolKind kind) const {
    SymbolDesc d = CSymbolBase<I>::Base(kind);
    d.color = color_;
    return d;
  }

  OLE_COLOR color_ = kDefault;
};

template <class I>
class CMarkerBase : public CColorSymbolBase<I, 0> {
 public:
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
    SymbolDesc d = CColorSymbolBase<I, 0>::Base(kind);
    d.size = size_;
    return d;
  }

  double size_ = 2.0;
};

// A marker with an outline width (I declares get_OutlineWidth and put_OutlineWidth).
template <class I>
class COutlinedMarkerBase : public CMarkerBase<I> {
 public:
  HRESULT get_OutlineWidth(double* width) override {
    if (!width) return E_POINTER;
    *width = outlineWidth_;
    return S_OK;
  }
  HRESULT put_OutlineWidth(double width) override {
    if (!ValidMeasure(width)) return E_INVALIDARG;
    outlineWidth_ = width;
    return S_OK;
  }

 protected:
  SymbolDesc Base(SymbolKind kind) const {
    SymbolDesc d = CMarkerBase<I>::Base(kind);
    d.outlineWidth = outlineWidth_;
    return d;
  }

  double outlineWidth_ = 0;
};

// An outlined marker with its own width, height and angle (I declares SetDimensions and
// GetDimensions). Until dimensions are set, and again after each new size, it is size x size and
// not turned.
template <class I>
class CDimensionedMarkerBase : public COutlinedMarkerBase<I> {
 public:
  HRESULT put_Size(double size) override {
    HRESULT hr = CMarkerBase<I>::put_Size(size);
    if (SUCCEEDED(hr)) dimensionsSet_ = false;
    return hr;
  }
  HRESULT SetDimensions(double width, double height, double angle) override {
    if (!ValidMeasure(width) || !ValidMeasure(height) || !std::isfinite(angle)) {
      return E_INVALIDARG;
    }
    dimensionsSet_ = true;
    width_ = width;
    height_ = height;
    angle_ = angle;
    return S_OK;
  }
  HRESULT GetDimensions(double* width, double* height, double* angle) override {
    if (!width || !height || !angle) return E_POINTER;
    *width = dimensionsSet_ ? width_ : this->size_;
    *height = dimensionsSet_ ? height_ : this->size_;
    *angle = dimensionsSet_ ? angle_ : 0;
    return S_OK;
  }

 protected:
  SymbolDesc Base(SymbolKind kind) const {
    SymbolDesc d = COutlinedMarkerBase<I>::Base(kind);
    d.dimensionsSet = dimensionsSet_;
    d.dimWidth = width_;
    d.dimHeight = height_;
    d.angle = angle_;
    return d;
  }

  bool dimensionsSet_ = false;
  double width_ = 0, height_ = 0, angle_ = 0;
};

template <class I>
class CLineBase : public CColorSymbolBase<I, 0> {
 public:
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
    SymbolDesc d = CColorSymbolBase<I, 0>::Base(kind);
    d.width = width_;
    return d;
  }

  double width_ = 0.3;
};

template <class I>
class CFillBase : public CColorSymbolBase<I, 0xC0C0C0> {
 public:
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
    SymbolDesc d = CColorSymbolBase<I, 0xC0C0C0>::Base(kind);
    if (outline_) {
      SymbolDesc o;
      HRESULT hr = DescribeSymbol(outline_.get(), &o, depth + 1);
      if (FAILED(hr)) return hr;
      d.outline.push_back(std::move(o));
    }
    *out = std::move(d);
    return S_OK;
  }

  kest::ComPtr<ILineSymbol> outline_;
};

// Adds a Style property to a symbol base (the class's interface declares get_Style and
// put_Style), kDefault until one is set.
template <class Base, LONG kDefault>
class CStyledSymbol : public Base {
 public:
  HRESULT get_Style(LONG* style) override {
    if (!style) return E_POINTER;
    *style = style_;
    return S_OK;
  }
  HRESULT put_Style(LONG style) override {
    style_ = style;
    return S_OK;
  }

 protected:
  LONG style_ = kDefault;
};

}  // namespace kest::platform::display
