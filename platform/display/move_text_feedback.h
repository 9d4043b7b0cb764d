// MoveTextFeedback: copies of text shapes that move with the pointer, each drawn with its text
// symbol.
#pragma once

#include <string>

#include "display/feedback_base.h"

namespace kest::platform::display {

class CMoveTextFeedback : public CMoveFeedbackBase<IMoveTextFeedback> {
 public:
  KEST_BEGIN_INTERFACE_MAP(CMoveTextFeedback)
  KEST_INTERFACE(IMoveTextFeedback)
  KEST_INTERFACE_AS(IDisplayFeedback, IMoveTextFeedback)
  KEST_END_INTERFACE_MAP()

  CMoveTextFeedback() : CMoveFeedbackBase("MoveTextFeedback") {}

  HRESULT ClearTexts() override;
  HRESULT AddText(BSTR text, ISymbol* symbol, IGeometry* shape) override;
  HRESULT Start(IPoint* anchor) override;
  HRESULT Stop(IGeometryCollection** moved) override;

 protected:
  std::vector<ImageItem> Image() override;

 private:
  struct Text {
    std::u16string text;
    kest::ComPtr<ISymbol> symbol;
    kest::ComPtr<IGeometry> copy;
    FlatShape shape;
  };

  std::vector<Text> texts_;
};

}  // namespace kest::platform::display
