// The named lists of cursors and drawing symbols that every tool looks its cursors and symbols up
// in, so that a host can replace any of them by name (classes ActionCursors and DrawSymbols).
//
// Both lists have the same six methods in the same slots. Names compare without regard to letter
// case; an entry keeps the spelling it was first added with. A key is a VT_I4 index or a VT_BSTR
// name; any other key type, an index outside the list and an unknown name give E_EDIT_BAD_INDEX.
#pragma once

#include "kestedit/ids.h"
#include "kestplatform/display.h"
#include "kestrt/automation.h"

// Cursors by name. The list owns a copy of every cursor added to it.
struct IActionCursors : IUnknown {
  // The cursor as stored (not a copy: it stays the list's). E_INVALIDARG for a null out.
  [[nodiscard]] virtual HRESULT get_Item(VARIANT key, HCURSOR* cursor) = 0;
  // A copy of the name of entry index.
  [[nodiscard]] virtual HRESULT get_Name(LONG index, BSTR* name) = 0;
  [[nodiscard]] virtual HRESULT get_Count(LONG* count) = 0;
  // Stores a copy of cursor under name; a name already present gets the new cursor and its old
  // copy is destroyed. A null cursor or an empty name: S_FALSE, nothing added.
  [[nodiscard]] virtual HRESULT Add(HCURSOR cursor, BSTR name) = 0;
  // Drops the entry of key from the list.
  [[nodiscard]] virtual HRESULT Remove(VARIANT key) = 0;
  [[nodiscard]] virtual HRESULT Clear() = 0;
};

// Drawing symbols by name. The list holds a counted reference to every symbol.
struct IDrawSymbols : IUnknown {
  // A counted reference to the symbol. E_INVALIDARG for a null out.
  [[nodiscard]] virtual HRESULT get_Item(VARIANT key, ISymbol** symbol) = 0;
  [[nodiscard]] virtual HRESULT get_Name(LONG index, BSTR* name) = 0;
  [[nodiscard]] virtual HRESULT get_Count(LONG* count) = 0;
  // Holds symbol under name; a name already present gets the new symbol. A null symbol:
  // E_INVALIDARG; an empty name: S_FALSE, nothing added.
  [[nodiscard]] virtual HRESULT Add(ISymbol* symbol, BSTR name) = 0;
  [[nodiscard]] virtual HRESULT Remove(VARIANT key) = 0;
  [[nodiscard]] virtual HRESULT Clear() = 0;
};
