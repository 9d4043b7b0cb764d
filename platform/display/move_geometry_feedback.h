// MoveGeometryFeedback: copies of geometries that move with the pointer, each drawn with the
// marker, line or fill symbol of its kind.
#pragma once

#include "display/feedback_base.h"

namespace kest::platform::display {

class CMoveGeometryFeedback : public CMoveFeedbackBase<IMoveGeometryFeedback> {
 public:
  KEST_BEGIN_INTERFACE_MAP(CMoveGeometryFeedback)
  KEST_INTERFACE(IMoveGeometryFeedback)
  KEST_INTERFACE_AS(IDisplayFeedback, IMoveGeometryFeedback)
  KEST_END_INTERFACE_MAP()

  CMoveGeometryFeedback() : CMoveFeedbackBase("MoveGeometryFeedback") {}

  HRESULT put_LineSymbol(ISymbol* symbol) override;
  HRESULT put_FillSymbol(ISymbol* symbol) override;
  HRESULT put_MarkerSymbol(ISymbol* symbol) override;
  HRESULT Start(IUnknown* geometries, IPoint* anchor) override;
  HRESULT Stop(IGeometryCollection** moved) override;

 protected:
  std::vector<ImageItem> Image() override;

 private:
  struct Member {
    kest::ComPtr<IGeometry> copy;
    FlatShape shape;
  };

  kest::ComPtr<ISymbol> line_, fill_, marker_;
  std::vector<Member> members_;
};

// The image of shape split by kind: points with marker, open parts with line, areas with fill.
void AppendByKind(const FlatShape& shape, const SymbolDesc& marker, const SymbolDesc& line,
                  const SymbolDesc& fill, std::vector<ImageItem>* image);

}  // namespace kest::platform::display
