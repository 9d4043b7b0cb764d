/*
 * Previews and builds a circular arc. Image draws a straight line from start_ to end_ until
 * AddPoint has stored a through point, then the arc through all three; Stop builds the result from
 * the same three values.
 */
#include "display/rubber_arc_feedback.h"

#include "display/creators.h"
#include "display/object_factory.h"

namespace kest::platform::display {

void CRubberArcFeedback::Started() {
  // A through point left from an earlier arc would otherwise bend the next one from its first
  // image.
  through_.reset();
}

HRESULT CRubberArcFeedback::AddPoint(IPoint* through) {
  if (!through) return E_POINTER;
  Pt p;
  if (!PointCoords(through, &p)) return E_INVALIDARG;
  if (!started_) return E_UNEXPECTED;
  // A later call replaces the point, so the last one given shapes the arc.
  through_ = p;
  return S_OK;
}

std::vector<ImageItem> CRubberArcFeedback::Image() {
  const SymbolDesc symbol = SymbolOr(symbol_.get(), DefaultLineSymbol());
  if (!through_) return {{LineShape(start_, end_), symbol}};
  return {{ArcShape(start_, *through_, end_), symbol}};
}

HRESULT CRubberArcFeedback::Stop(ICircularArc** arc) {
  return StopRubber(arc, [&](kest::ComPtr<ICircularArc>* result) -> HRESULT {
    if (!through_) return S_FALSE;  // an arc needs its through point
    kest::ComPtr<IPoint> from, mid, to;
    kest::Check(NewObject(CLSID_CircularArc, result));
    kest::Check(NewPoint(start_, &from));
    kest::Check(NewPoint(*through_, &mid));
    kest::Check(NewPoint(end_, &to));
    return (*result)->PutCoordsByThreePoints(from.get(), mid.get(), to.get());
  });
}

HRESULT CreateRubberArcFeedback(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CRubberArcFeedback>(outer, iid, ppv);
}

}  // namespace kest::platform::display
