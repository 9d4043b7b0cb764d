/*
 * Hands out the scale given at construction; a null pointer gets E_POINTER.
 */
#include "data/annotation_class_info.h"

namespace kest::platform::data {

HRESULT CAnnotationClassInfo::get_ReferenceScale(LONG* scale) {
  if (!scale) return E_POINTER;
  *scale = scale_;
  return S_OK;
}

}  // namespace kest::platform::data
