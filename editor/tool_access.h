// Small helpers every tool shares: a platform object by class id (common/create.h), a resource
// string, and a symbol of a tool's list by the name of a string.
#pragma once

#include <string>
#include <string_view>

#include "common/create.h"
#include "common/resources.h"
#include "kestedit/cursors_symbols.h"
#include "kestplatform/display.h"
#include "kestrt/automation.h"
#include "kestrt/creation.h"
#include "kestrt/resources.h"

namespace kest::edit::tool_access {

using ::kest::edit::Create;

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
