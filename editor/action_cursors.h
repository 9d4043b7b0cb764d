// The named cursor list (registered class ActionCursors): cursor handles and their names in two
// parallel vectors, in insertion order. The list owns a copy of every cursor added; the copies it
// still holds are destroyed with it.
//
// The name lookup and the key resolution at the end of this file are shared with the symbol list
// (editor/draw_symbols.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/edit_object.h"
#include "kestedit/cursors_symbols.h"

namespace kest::edit {

class CActionCursors : public IActionCursors, public CEditObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(CActionCursors)
  KEST_INTERFACE(IActionCursors)
  KEST_END_INTERFACE_MAP()

  CActionCursors() = default;
  ~CActionCursors() override;

  [[nodiscard]] HRESULT get_Item(VARIANT key, HCURSOR* cursor) override;
  [[nodiscard]] HRESULT get_Name(LONG index, BSTR* name) override;
  [[nodiscard]] HRESULT get_Count(LONG* count) override;
  [[nodiscard]] HRESULT Add(HCURSOR cursor, BSTR name) override;
  // Drops the entry without destroying its cursor: a caller may still show the handle that
  // get_Item gave it.
  [[nodiscard]] HRESULT Remove(VARIANT key) override;
  // Drops every entry, without destroying the cursors (as Remove).
  [[nodiscard]] HRESULT Clear() override;

  // The index of the first entry whose name equals name without regard to case, or -1.
  LONG FindByName(std::u16string_view name) const noexcept;

 private:
  std::vector<HCURSOR> cursors_;
  std::vector<std::u16string> names_;
};

// True when a and b are the same text without regard to letter case (each UTF-16 unit folded by
// the Unicode simple lower-case mapping).
bool NamesEqualNoCase(std::u16string_view a, std::u16string_view b) noexcept;

// The index of the first of names that equals name without regard to case, or -1.
LONG FindNameNoCase(const std::vector<std::u16string>& names, std::u16string_view name) noexcept;

// The entry a list key names: a VT_I4 index inside 0 .. count-1, or a VT_BSTR name that is
// present. -1 for anything else (other key types included).
LONG ResolveListKey(const VARIANT& key, const std::vector<std::u16string>& names) noexcept;

// The class factory's creator of ActionCursors.
HRESULT CreateActionCursors(IUnknown* outer, REFIID iid, void** ppv) noexcept;

}  // namespace kest::edit
