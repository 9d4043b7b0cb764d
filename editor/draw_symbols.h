// The named symbol list (registered class DrawSymbols): symbols (counted references) and their
// names in two parallel vectors, in insertion order. Names are looked up as in the cursor list
// (editor/action_cursors.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/edit_object.h"
#include "kestedit/cursors_symbols.h"

namespace kest::edit {

class CDrawSymbols : public IDrawSymbols, public CEditObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(CDrawSymbols)
  KEST_INTERFACE(IDrawSymbols)
  KEST_END_INTERFACE_MAP()

  CDrawSymbols() = default;
  ~CDrawSymbols() override = default;

  [[nodiscard]] HRESULT get_Item(VARIANT key, ISymbol** symbol) override;
  [[nodiscard]] HRESULT get_Name(LONG index, BSTR* name) override;
  [[nodiscard]] HRESULT get_Count(LONG* count) override;
  [[nodiscard]] HRESULT Add(ISymbol* symbol, BSTR name) override;
  [[nodiscard]] HRESULT Remove(VARIANT key) override;
  [[nodiscard]] HRESULT Clear() override;

  // The index of the first entry whose name equals name without regard to case, or -1.
  LONG FindByName(std::u16string_view name) const noexcept;

 private:
  std::vector<kest::ComPtr<ISymbol>> symbols_;
  std::vector<std::u16string> names_;
};

// The class factory's creator of DrawSymbols.
HRESULT CreateDrawSymbols(IUnknown* outer, REFIID iid, void** ppv) noexcept;

}  // namespace kest::edit
