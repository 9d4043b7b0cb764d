// Small helpers the sketch and feature tools share: a platform object by class id, a resource
// string, and a symbol of a tool's list by the name of a string.
#pragma once

#include <string>
#include <string_view>

#include "kestedit/cursors_symbols.h"
#include "kestplatform/display.h"
#include "kestrt/automation.h"
#include "kestrt/creation.h"
#include "kestrt/resources.h"
#include "module/resources.h"

namespace kest::edit::tool_access {

// A new platform object of clsid asked for I; a creation without an object is a failure.
template <class I>
HRESULT Create(REFCLSID clsid, kest::ComPtr<I>* out) noexcept {
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, kest::IidOfV<I>, out->put_void());
  if (SUCCEEDED(hr) && !*out) hr = E_NOINTERFACE;
  return hr;
}

inline std::u16string ResourceText(UINT id) {
  return kest::LoadResourceString(ModuleInstance(), id);
}

// A VARIANT key holding a name, for the cursor and symbol lists.
class NameKey {
 public:
  explicit NameKey(std::u16string_view name) : text_(name) {
    VariantInit(&key_);
    key_.vt = VT_BSTR;
    key_.bstrVal = text_.get();
  }
  const VARIANT& get() const noexcept { return key_; }

 private:
  kest::Bstr text_;
  VARIANT key_;
};

// The symbol a list holds under the name of string id; null when it has none.
inline kest::ComPtr<ISymbol> NamedSymbol(IDrawSymbols* symbols, UINT nameId) {
  kest::ComPtr<ISymbol> symbol;
  if (!symbols) return symbol;
  NameKey key(ResourceText(nameId));
  if (FAILED(symbols->get_Item(key.get(), symbol.put()))) symbol.reset();
  return symbol;
}

}  // namespace kest::edit::tool_access
