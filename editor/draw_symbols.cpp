/*
 * Keeps symbols and their names in two vectors where one index means the same entry in both.
 * Lookups resolve a key or name against the names and use the resulting index on the symbols, so
 * code that changes one vector must change the other at the same position.
 */
#include "editor/draw_symbols.h"

#include "common/report_error.h"
#include "editor/action_cursors.h"

namespace kest::edit {

LONG CDrawSymbols::FindByName(std::u16string_view name) const noexcept {
  return FindNameNoCase(names_, name);
}

HRESULT CDrawSymbols::get_Item(VARIANT key, ISymbol** symbol) {
  if (!symbol) return E_INVALIDARG;
  const LONG index = ResolveListKey(key, names_);
  if (index < 0) {
    KEST_REPORT(COMP_DRAWSYMBOLS, ERR_WRONG_INDEX);
    return E_EDIT_BAD_INDEX;
  }
  return symbols_[index].CopyTo(symbol);
}

HRESULT CDrawSymbols::get_Name(LONG index, BSTR* name) {
  if (!name) return E_INVALIDARG;
  if (index < 0 || static_cast<size_t>(index) >= names_.size()) {
    KEST_REPORT(COMP_DRAWSYMBOLS, ERR_WRONG_INDEX);
    return E_EDIT_BAD_INDEX;
  }
  // The caller owns the returned string and frees it with SysFreeString; on failure the out value
  // is left untouched.
  const std::u16string& text = names_[index];
  BSTR copy = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (!copy) return E_OUTOFMEMORY;
  *name = copy;
  return S_OK;
}

HRESULT CDrawSymbols::get_Count(LONG* count) {
  if (!count) return E_INVALIDARG;
  *count = static_cast<LONG>(symbols_.size());
  return S_OK;
}

HRESULT CDrawSymbols::Add(ISymbol* symbol, BSTR name) {
  if (!symbol) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    std::u16string text(kest::BstrView(name));
    // S_FALSE passes SUCCEEDED, so a caller must compare with S_OK to learn that nothing was
    // stored.
    if (text.empty()) return S_FALSE;
    const LONG index = FindByName(text);
    if (index >= 0) {
      // Only the symbol is replaced: with "Road" at 0, adding "ROAD" keeps index 0 and the
      // spelling "Road".
      symbols_[index] = symbol;
      return S_OK;
    }
    // Room first, so that the two vectors never differ in length.
    symbols_.reserve(symbols_.size() + 1);
    names_.reserve(names_.size() + 1);
    symbols_.emplace_back(symbol);
    names_.push_back(std::move(text));
    return S_OK;
  });
}

HRESULT CDrawSymbols::Remove(VARIANT key) {
  const LONG index = ResolveListKey(key, names_);
  if (index < 0) {
    KEST_REPORT(COMP_DRAWSYMBOLS, ERR_WRONG_INDEX);
    return E_EDIT_BAD_INDEX;
  }
  // Later entries move down by one: after removing index 1 of three, the former index 2 answers to
  // 1.
  symbols_.erase(symbols_.begin() + index);
  names_.erase(names_.begin() + index);
  return S_OK;
}

HRESULT CDrawSymbols::Clear() {
  symbols_.clear();
  names_.clear();
  return S_OK;
}

HRESULT CreateDrawSymbols(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CDrawSymbols>(outer, iid, ppv);
}

}  // namespace kest::edit
