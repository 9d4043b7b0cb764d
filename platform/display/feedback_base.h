// What every feedback shares: its display, the tracking state, the image it has on the screen
// and the way it shows, erases and redraws that image in the inverting mode.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/platform_object.h"
#include "display/flat_shape.h"
#include "display/object_factory.h"
#include "display/screen_display.h"
#include "display/symbol_desc.h"
#include "kestplatform/display.h"

namespace kest::platform::display {

// One drawn piece of a feedback's image.
struct ImageItem {
  FlatShape shape;  // map units
  SymbolDesc symbol;
};

// The symbols a feedback draws with when it was given none.
SymbolDesc DefaultLineSymbol();
SymbolDesc DefaultFillSymbol();
SymbolDesc DefaultMarkerSymbol();
// symbol's description, or fallback when there is none or it cannot be described.
SymbolDesc SymbolOr(ISymbol* symbol, SymbolDesc fallback);

// The coordinates of a point; false for a null or unreadable point.
bool PointCoords(IPoint* point, Pt* out);
// New geometry objects.
HRESULT NewPoint(Pt p, kest::ComPtr<IPoint>* out);
HRESULT CloneGeometry(IUnknown* geometry, kest::ComPtr<IGeometry>* out);

// Shapes of the image.
FlatShape LineShape(Pt from, Pt to);
FlatShape ArcShape(Pt from, Pt through, Pt to);
FlatShape BoxShape(Pt a, Pt b);

class CFeedbackCore {
 public:
  explicit CFeedbackCore(const char* name) : name_(name) {}
  ~CFeedbackCore();
  CFeedbackCore(const CFeedbackCore&) = delete;
  CFeedbackCore& operator=(const CFeedbackCore&) = delete;

  HRESULT PutDisplay(IScreenDisplay* display);
  HRESULT GetDisplay(IScreenDisplay** display);
  HRESULT GetTracking(VARIANT_BOOL* tracking);

  bool Tracking() const { return tracking_; }
  // The drawing scale's factor on symbol sizes now.
  double Factor() const;

  // Tracking begins: an image still shown is erased first.
  void Begin();
  void End();
  // Shows image in place of the one shown.
  void Show(std::vector<ImageItem> image);
  // Erases the image shown (what a repaint already removed is not drawn again).
  void Hide();
  // Draws again the parts of the image shown that a repaint removed.
  void Redraw();
  void Log(DrawEvent event);

 private:
  struct Drawn {
    ImageItem item;
    double factor;
  };

  const char* name_;
  kest::ComPtr<IScreenDisplay> display_;
  CScreenDisplay* screen_ = nullptr;  // the object behind display_; null for other displays
  bool tracking_ = false;
  bool shown_ = false;
  std::vector<Drawn> drawn_;
};

// The IDisplayFeedback part of every feedback class; I derives from IDisplayFeedback. A class
// supplies Moved (the pointer moved to p) and Image (what to show now).
template <class I>
class CFeedbackBase : public I, public CPlatformObject {
 public:
  explicit CFeedbackBase(const char* name) : core_(name) {}

  HRESULT put_Display(IScreenDisplay* display) override { return core_.PutDisplay(display); }
  HRESULT get_Display(IScreenDisplay** display) override { return core_.GetDisplay(display); }
  HRESULT MoveTo(IPoint* point) override {
    if (!point) return E_POINTER;
    Pt p;
    if (!PointCoords(point, &p)) return E_INVALIDARG;
    if (!core_.Tracking()) return S_FALSE;
    return kest::Boundary([&]() -> HRESULT {
      HRESULT hr = Moved(p);
      if (FAILED(hr)) return hr;
      core_.Log(DrawEvent::kFeedbackMove);
      core_.Show(Image());
      return S_OK;
    });
  }
  HRESULT Erase() override {
    return kest::Boundary([&]() -> HRESULT {
      core_.Log(DrawEvent::kFeedbackErase);
      core_.Hide();
      return S_OK;
    });
  }
  HRESULT Refresh(LONG_PTR) override {
    return kest::Boundary([&]() -> HRESULT {
      core_.Log(DrawEvent::kFeedbackRefresh);
      core_.Redraw();
      return S_OK;
    });
  }
  HRESULT get_Tracking(VARIANT_BOOL* tracking) override { return core_.GetTracking(tracking); }

 protected:
  virtual HRESULT Moved(Pt p) = 0;
  virtual std::vector<ImageItem> Image() = 0;

  CFeedbackCore core_;
};

// What the move feedbacks share: the anchor the move started at, where the pointer is now, and
// the end of the move, which hands out copies of the moved geometries.
template <class I>
class CMoveFeedbackBase : public CFeedbackBase<I> {
 public:
  using CFeedbackBase<I>::CFeedbackBase;

 protected:
  HRESULT Moved(Pt p) override {
    at_ = p;
    return S_OK;
  }
  // Tracking begins with the pointer at a.
  void BeginMove(Pt a) {
    this->core_.Begin();
    started_ = true;
    anchor_ = at_ = a;
  }
  // shape moved as far as the pointer moved since the start.
  FlatShape ShiftedNow(const FlatShape& shape) const {
    return Shifted(shape, at_.x - anchor_.x, at_.y - anchor_.y);
  }
  // Stop: a new geometry bag holding, in order, a copy of each item's geometry (its member copy)
  // moved as far as the pointer moved, and tracking ends. E_UNEXPECTED before a start; a copy
  // that cannot move fails with E_FAIL.
  template <class Items>
  HRESULT StopMove(const Items& items, IGeometryCollection** moved) {
    if (!moved) return E_POINTER;
    *moved = nullptr;
    if (!started_) return E_UNEXPECTED;
    return kest::Boundary([&]() -> HRESULT {
      kest::ComPtr<IGeometryCollection> bag;
      kest::Check(NewObject(CLSID_GeometryBag, &bag));
      for (const auto& item : items) {
        kest::ComPtr<IGeometry> copy;
        kest::Check(CloneGeometry(item.copy.get(), &copy));
        auto transform = kest::QueryTo<IGeometryTransform>(copy.get());
        if (!transform) return E_FAIL;
        kest::Check(transform->Move(at_.x - anchor_.x, at_.y - anchor_.y));
        kest::Check(bag->AddGeometry(copy.get()));
      }
      this->core_.End();
      *moved = bag.Detach();
      return S_OK;
    });
  }

  bool started_ = false;
  Pt anchor_, at_;
};

// put_Symbol and get_Symbol of the feedbacks with one symbol.
template <class I>
class CSymbolFeedbackBase : public CFeedbackBase<I> {
 public:
  using CFeedbackBase<I>::CFeedbackBase;

  HRESULT put_Symbol(ISymbol* symbol) override {
    if (!symbol) return E_POINTER;
    symbol_ = symbol;
    return S_OK;
  }
  HRESULT get_Symbol(ISymbol** symbol) override {
    if (!symbol) return E_POINTER;
    return symbol_.CopyTo(symbol);
  }

 protected:
  kest::ComPtr<ISymbol> symbol_;
};

// What the rubber-band feedbacks share: tracking starts at a point given by Start (I declares
// Start(IPoint*)), the band reaches from there to the pointer, and the stop hands out the shape
// the class makes of the two ends.
template <class I>
class CRubberFeedbackBase : public CSymbolFeedbackBase<I> {
 public:
  using CSymbolFeedbackBase<I>::CSymbolFeedbackBase;

  HRESULT Start(IPoint* point) override {
    if (!point) return E_POINTER;
    Pt p;
    if (!PointCoords(point, &p)) return E_INVALIDARG;
    return kest::Boundary([&]() -> HRESULT {
      this->core_.Begin();
      started_ = true;
      start_ = end_ = p;
      Started();
      return S_OK;
    });
  }

 protected:
  // Runs at the end of each start.
  virtual void Started() {}
  HRESULT Moved(Pt p) override {
    end_ = p;
    return S_OK;
  }
  // Stop: make(&result) builds the result (S_FALSE: none, with a null result); tracking ends once
  // it has not failed, and its answer is returned. E_UNEXPECTED before a start.
  template <class Out, class Make>
  HRESULT StopRubber(Out** out, Make make) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!started_) return E_UNEXPECTED;
    return kest::Boundary([&]() -> HRESULT {
      kest::ComPtr<Out> result;
      const HRESULT hr = kest::Check(make(&result));
      this->core_.End();
      *out = result.Detach();
      return hr;
    });
  }

  bool started_ = false;
  Pt start_, end_;
};

}  // namespace kest::platform::display
