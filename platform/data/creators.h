// Creator functions of the data component's registered classes, each defined beside its class.
#pragma once

#include "kestrt/unknown.h"

namespace kest::platform::data {

HRESULT CreateSpatialFilter(IUnknown* outer, REFIID iid, void** ppv) noexcept;
HRESULT CreateQueryFilter(IUnknown* outer, REFIID iid, void** ppv) noexcept;
HRESULT CreateFeatureCollection(IUnknown* outer, REFIID iid, void** ppv) noexcept;
HRESULT CreateAnnotationUtility(IUnknown* outer, REFIID iid, void** ppv) noexcept;

}  // namespace kest::platform::data
