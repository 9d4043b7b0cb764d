/*
 * Keeps cursors and their names in two vectors where the same index means the same entry, so every
 * change must touch both. Keys go through ResolveListKey, which accepts an index or a name; names
 * are compared unit by unit through FoldCase. A key that resolves to nothing is reported to the
 * host and returned as E_EDIT_BAD_INDEX.
 */
#include "editor/action_cursors.h"

#include <locale.h>
#include <wctype.h>

#include "common/report_error.h"
#include "kestrt/resources.h"

namespace kest::edit {
namespace {

// The C.UTF-8 character classes, made once, for case folding independent of the process locale.
locale_t FoldingLocale() noexcept {
  // If the locale cannot be made, the null stays for the life of the process and FoldCase then
  // folds ASCII letters only.
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

char16_t FoldCase(char16_t c) noexcept {
  // ASCII is folded without the locale; other units go through it, as U+00C9 to U+00E9.
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
  if (c >= 0xD800 && c <= 0xDFFF) return c;  // half of a surrogate pair: compared as it is
  const locale_t locale = FoldingLocale();
  if (!locale) return c;
  const wint_t lower = towlower_l(static_cast<wint_t>(c), locale);
  return lower <= 0xFFFF ? static_cast<char16_t>(lower) : c;
}

}  // namespace

bool NamesEqualNoCase(std::u16string_view a, std::u16string_view b) noexcept {
  // Folding maps one unit to one unit, so texts of different length can never match: "ß" does not
  // equal "ss".
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

LONG FindNameNoCase(const std::vector<std::u16string>& names, std::u16string_view name) noexcept {
  for (size_t i = 0; i < names.size(); ++i) {
    if (NamesEqualNoCase(names[i], name)) return static_cast<LONG>(i);
  }
  return -1;
}

LONG ResolveListKey(const VARIANT& key, const std::vector<std::u16string>& names) noexcept {
  if (key.vt == VT_I4) {
    return key.lVal >= 0 && static_cast<size_t>(key.lVal) < names.size() ? key.lVal : -1;
  }
  // The type must match exactly, with no conversion: an index passed as VT_I2 gives -1, just like
  // an unknown name.
  if (key.vt == VT_BSTR) return FindNameNoCase(names, kest::BstrView(key.bstrVal));
  return -1;
}

CActionCursors::~CActionCursors() {
  for (HCURSOR cursor : cursors_) (void)DestroyCursor(cursor);  // a destructor has no one to tell
}

LONG CActionCursors::FindByName(std::u16string_view name) const noexcept {
  return FindNameNoCase(names_, name);
}

// The caller receives the list's own handle, not a copy, and must not destroy it. Adding another
// cursor under the same name, or the end of the list, destroys it.
HRESULT CActionCursors::get_Item(VARIANT key, HCURSOR* cursor) {
  if (!cursor) return E_INVALIDARG;
  const LONG index = ResolveListKey(key, names_);
  if (index < 0) {
    KEST_REPORT(COMP_ACTIONCURSORS, ERR_WRONG_INDEX);
    return E_EDIT_BAD_INDEX;
  }
  *cursor = cursors_[index];
  return S_OK;
}

HRESULT CActionCursors::get_Name(LONG index, BSTR* name) {
  if (!name) return E_INVALIDARG;
  if (index < 0 || static_cast<size_t>(index) >= names_.size()) {
    KEST_REPORT(COMP_ACTIONCURSORS, ERR_WRONG_INDEX);
    return E_EDIT_BAD_INDEX;
  }
  const std::u16string& text = names_[index];
  // The caller owns this string and frees it; on failure *name is left as it was.
  BSTR copy = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (!copy) return E_OUTOFMEMORY;
  *name = copy;
  return S_OK;
}

HRESULT CActionCursors::get_Count(LONG* count) {
  if (!count) return E_INVALIDARG;
  *count = static_cast<LONG>(cursors_.size());
  return S_OK;
}

HRESULT CActionCursors::Add(HCURSOR cursor, BSTR name) {
  if (!cursor) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    std::u16string text(kest::BstrView(name));
    // No entry ever has an empty name, since this is the only place where names enter the list.
    if (text.empty()) return S_FALSE;
    const LONG index = FindByName(text);
    if (index < 0) {
      // Room first, so that the two vectors never differ in length.
      cursors_.reserve(cursors_.size() + 1);
      names_.reserve(names_.size() + 1);
    }
    // Copied only after the steps that can throw, so that no exception can lose the new handle. A
    // failed copy leaves the existing entry untouched.
    HCURSOR copy = CopyIcon(cursor);
    if (!copy) return E_INVALIDARG;
    if (index < 0) {
      cursors_.push_back(copy);
      names_.push_back(std::move(text));
    } else {
      (void)DestroyCursor(cursors_[index]);  // the list's own copy, replaced either way
      cursors_[index] = copy;
    }
    return S_OK;
  });
}

HRESULT CActionCursors::Remove(VARIANT key) {
  const LONG index = ResolveListKey(key, names_);
  if (index < 0) {
    KEST_REPORT(COMP_ACTIONCURSORS, ERR_WRONG_INDEX);
    return E_EDIT_BAD_INDEX;
  }
  // Later entries move down by one: after removing index 1 of three, the former index 2 is found
  // at 1.
  cursors_.erase(cursors_.begin() + index);
  names_.erase(names_.begin() + index);
  return S_OK;
}

HRESULT CActionCursors::Clear() {
  cursors_.clear();
  names_.clear();
  return S_OK;
}

HRESULT CreateActionCursors(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CActionCursors>(outer, iid, ppv);
}

}  // namespace kest::edit
