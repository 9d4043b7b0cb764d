/*
 * Keeps the where clause for the filter classes as text, and creates the plain filter object.
 */
#include "data/query_filter.h"

#include "data/where_clause.h"

namespace kest::platform::data {

HRESULT WhereClauseText::Get(BSTR* clause) const {
  if (!clause) return E_POINTER;
  return kest::Boundary([&]() -> HRESULT {
    *clause = kest::Bstr(std::u16string_view(text_)).Detach();
    return S_OK;
  });
}

HRESULT WhereClauseText::Put(BSTR clause) {
  return kest::Boundary([&]() -> HRESULT {
    std::u16string_view text = kest::BstrView(clause);
    // Checked before the assignment, so a refused clause leaves the earlier text in place.
    if (!CheckWhereSyntax(text)) return E_INVALIDARG;
    // Text of only blanks is stored as empty.
    text_ = IsBlankWhere(text) ? std::u16string() : std::u16string(text);
    return S_OK;
  });
}

HRESULT CreateQueryFilter(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CQueryFilter>(outer, iid, ppv);
}

}  // namespace kest::platform::data
