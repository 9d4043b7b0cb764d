// The text-class information of a feature class: its reference scale.
#pragma once

#include "core/platform_object.h"
#include "kestplatform/data.h"

namespace kest::platform::data {

// Carries a single scale behind a COM interface; the value is set by the constructor and has no
// setter.
class CAnnotationClassInfo : public IAnnotationClassInfo, public CPlatformObject {
 public:
  explicit CAnnotationClassInfo(LONG scale) : scale_(scale) {}
  static kest::ComPtr<IAnnotationClassInfo> New(LONG scale) {
    auto* obj = new kest::ComObject<CAnnotationClassInfo>(scale);
    // The new object goes straight into a ComPtr, which manages its lifetime from here on.
    return kest::ComPtr<IAnnotationClassInfo>(static_cast<IAnnotationClassInfo*>(obj));
  }

  KEST_BEGIN_INTERFACE_MAP(CAnnotationClassInfo)
  KEST_INTERFACE(IAnnotationClassInfo)
  KEST_END_INTERFACE_MAP()

  [[nodiscard]] HRESULT get_ReferenceScale(LONG* scale) override;

 private:
  LONG scale_;
};

}  // namespace kest::platform::data
