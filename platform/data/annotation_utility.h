// AnnotationUtility: moves a text feature's text and style between the feature and a text symbol,
// and offsets geometries.
#pragma once

#include "core/platform_object.h"
#include "kestplatform/data.h"

namespace kest::platform::data {

class CAnnotationUtility : public IAnnotationUtility, public CPlatformObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(CAnnotationUtility)
  KEST_INTERFACE(IAnnotationUtility)
  KEST_END_INTERFACE_MAP()

  [[nodiscard]] HRESULT ReadTextSymbol(IFeature* feature, ITextSymbol* symbol) override;
  [[nodiscard]] HRESULT WriteTextSymbol(ITextSymbol* symbol, IFeature* feature) override;
  [[nodiscard]] HRESULT MoveGeometry(IGeometry* geometry, IPoint* from, IPoint* to) override;
  [[nodiscard]] HRESULT TransferValues(IFeature* source, IFeature* target, LONG targetType,
                                       VARIANT_BOOL withTextStyle, LONG* copied) override;
};

}  // namespace kest::platform::data
