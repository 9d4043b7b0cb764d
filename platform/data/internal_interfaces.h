// Interfaces the data component's objects use among themselves (never handed to the module): the
// text of a text feature, and the way from a feature class interface back to its object.
#pragma once

#include "data/feature_store.h"
#include "kestrt/unknown.h"

namespace kest::platform::data {

class CFeatureClass;
class CDatabase;

KEST_INTERFACE_ID(IFeatureText, "{09058CAE-F244-45E3-9E7C-A5C85E8CB2D1}");
struct IFeatureText : IUnknown {
  // E_INVALIDARG for a feature of a class that is not a text class.
  [[nodiscard]] virtual HRESULT GetTextStyle(TextStyle* style) = 0;
  [[nodiscard]] virtual HRESULT SetTextStyle(const TextStyle& style) = 0;
};

KEST_INTERFACE_ID(IFeatureClassImpl, "{E5CF8F64-7687-4202-80F0-CDEF29498209}");
struct IFeatureClassImpl : IUnknown {
  virtual CFeatureClass* Object() noexcept = 0;
};

KEST_INTERFACE_ID(IDatabaseImpl, "{7B1C3A52-3C0E-4B0B-9F77-2B8E1D6C4A90}");
struct IDatabaseImpl : IUnknown {
  virtual CDatabase* Object() noexcept = 0;
};

inline CDatabase* OurDatabase(IUnknown* db) noexcept {
  kest::ComPtr<IDatabaseImpl> impl = kest::QueryTo<IDatabaseImpl>(db);
  return impl ? impl->Object() : nullptr;
}

// The class object behind a feature class interface of this component; null for others.
inline CFeatureClass* OurClass(IUnknown* cls) noexcept {
  kest::ComPtr<IFeatureClassImpl> impl = kest::QueryTo<IFeatureClassImpl>(cls);
  return impl ? impl->Object() : nullptr;
}

}  // namespace kest::platform::data
