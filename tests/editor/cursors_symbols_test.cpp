// The named cursor and symbol lists: keys by index and by case-insensitive name, replacement
// under a name, ownership of the cursor copies, and the two default lists of the edit-use helper.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/resources.h"
#include "editor/action_cursors.h"
#include "editor/draw_symbols.h"
#include "editor/edit_use.h"
#include "kestrt/creation.h"
#include "support/log_capture.h"
#include "support/module_classes.h"
#include "support/platform_fixture.h"
#include "support/refused_class.h"

namespace kest::edit {
namespace {

using kest::ComPtr;

// The two lists report a bad key under different codes, so a captured code also tells which list
// refused it.
constexpr LONG kCursorsBadIndex = 0x310404;
constexpr LONG kSymbolsBadIndex = 0x310504;
constexpr LONG kCreateFailed = 0x310008;

kest::Variant IndexKey(LONG index) {
  kest::Variant v;
  v.vt = VT_I4;
  v.lVal = index;
  return v;
}

kest::Variant NameKey(std::u16string_view name) {
  kest::Variant v;
  v.vt = VT_BSTR;
  // The length is passed explicitly, so the view need not end in a null character, and u"" yields
  // a string of length zero, which is a different key from an empty variant.
  v.bstrVal = SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
  return v;
}

// Carries a value that would be valid as a 32-bit index; the key table expects it to be refused,
// so the lists must not widen other integer types.
kest::Variant ShortKey(SHORT value) {
  kest::Variant v;
  v.vt = VT_I2;
  v.iVal = value;
  return v;
}

// Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a function
// that returns one; after a failure the name is simply compared as it is.
std::u16string NameAt(IActionCursors* list, LONG i) {
  kest::Bstr name;
  EXPECT_EQ(S_OK, list->get_Name(i, name.put()));
  return std::u16string(name.view());
}

std::u16string NameAt(IDrawSymbols* list, LONG i) {
  kest::Bstr name;
  EXPECT_EQ(S_OK, list->get_Name(i, name.put()));
  return std::u16string(name.view());
}

template <class List>
LONG CountOf(List* list) {
  // Starts at -1 so that a call which writes nothing cannot pass for an empty list.
  LONG n = -1;
  EXPECT_EQ(S_OK, list->get_Count(&n));
  return n;
}

class ListsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(S_OK, kest::test::UsePlatform());
    ASSERT_EQ(S_OK, kest::test::UseModuleClasses());
  }

  static ComPtr<ISymbol> NewLineSymbol(OLE_COLOR color) {
    ComPtr<ISimpleLineSymbol> line;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_SimpleLineSymbol, nullptr, CLSCTX_ALL,
                                     IID_ISimpleLineSymbol, line.put_void()));
    // A failed creation is recorded above and then yields a null symbol here instead of a call
    // through a null pointer.
    if (line) {
      EXPECT_EQ(S_OK, line->put_Color(color));
    }
    return ComPtr<ISymbol>(line.get());
  }
};

// The three names of the key table, added in this order.
const std::u16string kNames[] = {u"DrawCursor", u"SelectCursor", u"ÄnderungsCursor"};

struct KeyCase {
  const char* what;
  // A function rather than a stored variant, because a refused key is needed twice, for get_Item
  // and for Remove, and each use gets a new one.
  std::function<kest::Variant()> key;
  LONG index;  // the entry the key names, or -1 when it names none
};

// Both key tests run through this one table, so the cursor list and the symbol list are held to
// the same rules. The entry with the umlaut matches only if case is ignored beyond ASCII as well.
const std::vector<KeyCase>& KeyCases() {
  static const std::vector<KeyCase> cases = {
      {"index 0", [] { return IndexKey(0); }, 0},
      {"index 2", [] { return IndexKey(2); }, 2},
      {"index past the end", [] { return IndexKey(3); }, -1},
      {"negative index", [] { return IndexKey(-1); }, -1},
      {"16-bit index", [] { return ShortKey(0); }, -1},
      {"name as added", [] { return NameKey(u"SelectCursor"); }, 1},
      {"name in lower case", [] { return NameKey(u"drawcursor"); }, 0},
      {"name in upper case", [] { return NameKey(u"SELECTCURSOR"); }, 1},
      {"non-ASCII name in another case", [] { return NameKey(u"äNDERUNGScursor"); }, 2},
      {"unknown name", [] { return NameKey(u"RotateCursor"); }, -1},
      {"longer name", [] { return NameKey(u"DrawCursor2"); }, -1},
      {"empty name", [] { return NameKey(u""); }, -1},
      {"empty key", [] { return kest::Variant(); }, -1},
  };
  return cases;
}

TEST_F(ListsTest, CursorKeysByIndexAndCaseInsensitiveName) {
  ComPtr<IActionCursors> list;
  ASSERT_EQ(S_OK, CreateActionCursors(nullptr, IID_IActionCursors, list.put_void()));
  // Position i belongs to kNames[i], so c.index selects the expected resource as well as the name.
  // The third resource has nothing to do with its name; its id only identifies the entry.
  const UINT resources[] = {IDC_DRAW_CURSOR, IDC_SELECT_CURSOR, IDC_ROTATE_CURSOR};
  for (int i = 0; i < 3; ++i) {
    HCURSOR loaded = LoadCursorW(ModuleInstance(), resources[i]);
    kest::Bstr name(kNames[i]);
    ASSERT_EQ(S_OK, list->Add(loaded, name.get()));
    (void)DestroyCursor(loaded);  // the list keeps its own copy
  }
  for (const KeyCase& c : KeyCases()) {
    SCOPED_TRACE(c.what);
    // A new capture for each key, so one case's codes do not show up in the next.
    kest::test::LogCapture log;
    HCURSOR got = nullptr;
    const HRESULT hr = list->get_Item(c.key(), &got);
    if (c.index < 0) {
      EXPECT_EQ(E_EDIT_BAD_INDEX, hr);
      // Comparing the whole vector demands exactly one report. It is done before Remove is tried,
      // so what Remove reports is not checked here.
      EXPECT_EQ(std::vector<LONG>{kCursorsBadIndex}, log.Codes());
      EXPECT_EQ(E_EDIT_BAD_INDEX, list->Remove(c.key()));
      // A refused Remove must leave the list whole; the later keys of the table still rely on the
      // three entries.
      EXPECT_EQ(3, CountOf(list.get()));
    } else {
      ASSERT_EQ(S_OK, hr);
      // Has to hold before the next line, which reads through the handle.
      ASSERT_TRUE(IsLiveCursor(got));
      EXPECT_EQ(resources[c.index], got->resource_id);
      EXPECT_TRUE(log.lines().empty());
    }
  }
  kest::test::LogCapture log;
  // A null output pointer is refused without a report: the final check finds only the code of the
  // get_Name call below.
  EXPECT_EQ(E_INVALIDARG, list->get_Item(IndexKey(0), nullptr));
  BSTR name = nullptr;
  // With three entries, 3 is the first index out of range.
  EXPECT_EQ(E_EDIT_BAD_INDEX, list->get_Name(3, &name));
  EXPECT_EQ(nullptr, name);
  EXPECT_EQ(std::vector<LONG>{kCursorsBadIndex}, log.Codes());
}

TEST_F(ListsTest, SymbolKeysByIndexAndCaseInsensitiveName) {
  ComPtr<IDrawSymbols> list;
  ASSERT_EQ(S_OK, CreateDrawSymbols(nullptr, IID_IDrawSymbols, list.put_void()));
  // Keeps a reference to each symbol so the result can be compared by identity: unlike the cursor
  // list, this one hands back the very object it was given, not a copy.
  std::vector<ComPtr<ISymbol>> added;
  for (int i = 0; i < 3; ++i) {
    added.push_back(NewLineSymbol(static_cast<OLE_COLOR>(i)));
    kest::Bstr name(kNames[i]);
    ASSERT_EQ(S_OK, list->Add(added.back().get(), name.get()));
  }
  for (const KeyCase& c : KeyCases()) {
    SCOPED_TRACE(c.what);
    kest::test::LogCapture log;
    ComPtr<ISymbol> got;
    const HRESULT hr = list->get_Item(c.key(), got.put());
    if (c.index < 0) {
      EXPECT_EQ(E_EDIT_BAD_INDEX, hr);
      EXPECT_EQ(std::vector<LONG>{kSymbolsBadIndex}, log.Codes());
      EXPECT_EQ(E_EDIT_BAD_INDEX, list->Remove(c.key()));
      EXPECT_EQ(3, CountOf(list.get()));
    } else {
      ASSERT_EQ(S_OK, hr);
      EXPECT_TRUE(kest::SameObject(added[c.index].get(), got.get()));
      EXPECT_TRUE(log.lines().empty());
    }
  }
}

TEST_F(ListsTest, CursorReplacedUnderExistingNameKeepsFirstSpellingAndDestroysOldCopy) {
  // The baseline for the count at the end. The block below releases the list and the loaded
  // cursors first, so a leaked copy would show as a difference.
  const size_t liveBefore = LiveCursorCount();
  {
    ComPtr<IActionCursors> list;
    ASSERT_EQ(S_OK, CreateActionCursors(nullptr, IID_IActionCursors, list.put_void()));
    HCURSOR draw = LoadCursorW(ModuleInstance(), IDC_DRAW_CURSOR);
    HCURSOR select = LoadCursorW(ModuleInstance(), IDC_SELECT_CURSOR);
    kest::Bstr first(u"DrawCursor"), second(u"DRAWCURSOR"), empty;

    ASSERT_EQ(S_OK, list->Add(draw, first.get()));
    HCURSOR firstCopy = nullptr;
    ASSERT_EQ(S_OK, list->get_Item(IndexKey(0), &firstCopy));
    EXPECT_NE(draw, firstCopy);  // the list holds a copy of its own

    // DRAWCURSOR matches the existing DrawCursor, so the count stays 1 and the first spelling
    // stays, while the cursor behind it becomes the select cursor and the old copy is destroyed.
    ASSERT_EQ(S_OK, list->Add(select, second.get()));
    EXPECT_EQ(1, CountOf(list.get()));
    EXPECT_EQ(u"DrawCursor", NameAt(list.get(), 0));
    EXPECT_FALSE(IsLiveCursor(firstCopy));
    HCURSOR replaced = nullptr;
    ASSERT_EQ(S_OK, list->get_Item(NameKey(u"drawcursor"), &replaced));
    EXPECT_EQ(IDC_SELECT_CURSOR, replaced->resource_id);

    // Nothing is added without a cursor or a name.
    EXPECT_EQ(S_FALSE, list->Add(nullptr, first.get()));
    // An empty name is answered with S_FALSE, a success code: callers that test only for failure
    // will not notice that nothing was added.
    EXPECT_EQ(S_FALSE, list->Add(draw, empty.get()));
    EXPECT_EQ(1, CountOf(list.get()));

    // Remove drops the entry but leaves the handle a caller got alive.
    ASSERT_EQ(S_OK, list->Remove(NameKey(u"DrawCursor")));
    EXPECT_EQ(0, CountOf(list.get()));
    // After Remove the handle is the caller's to destroy. The test does so next; otherwise the
    // final count would be one too high.
    EXPECT_TRUE(IsLiveCursor(replaced));
    (void)DestroyCursor(replaced);

    // Gives the list one copy to hold when it is released, so its clean-up on destruction is
    // covered too.
    ASSERT_EQ(S_OK, list->Add(draw, first.get()));
    (void)DestroyCursor(draw);
    (void)DestroyCursor(select);
  }
  // The list destroyed the copy it still held.
  EXPECT_EQ(liveBefore, LiveCursorCount());
}

TEST_F(ListsTest, SymbolReplacedUnderExistingNameKeepsFirstSpelling) {
  ComPtr<IDrawSymbols> list;
  ASSERT_EQ(S_OK, CreateDrawSymbols(nullptr, IID_IDrawSymbols, list.put_void()));
  ComPtr<ISymbol> a = NewLineSymbol(1), b = NewLineSymbol(2);
  kest::Bstr first(u"LineSymbol"), second(u"lINEsYMBOL"), empty;

  // A null symbol is an error here, while the cursor list answers a null cursor with S_FALSE.
  EXPECT_EQ(E_INVALIDARG, list->Add(nullptr, first.get()));
  EXPECT_EQ(S_FALSE, list->Add(a.get(), empty.get()));
  EXPECT_EQ(S_FALSE, list->Add(a.get(), nullptr));
  EXPECT_EQ(0, CountOf(list.get()));

  ASSERT_EQ(S_OK, list->Add(a.get(), first.get()));
  ASSERT_EQ(S_OK, list->Add(b.get(), second.get()));
  EXPECT_EQ(1, CountOf(list.get()));
  EXPECT_EQ(u"LineSymbol", NameAt(list.get(), 0));
  ComPtr<ISymbol> got;
  // A third spelling finds the entry, and the identity check shows that it now holds the second
  // symbol under the first name.
  ASSERT_EQ(S_OK, list->get_Item(NameKey(u"LINESYMBOL"), got.put()));
  EXPECT_TRUE(kest::SameObject(b.get(), got.get()));

  ASSERT_EQ(S_OK, list->Clear());
  EXPECT_EQ(0, CountOf(list.get()));
}

TEST_F(ListsTest, DefaultCursorListHoldsSixModuleCursorsInOrder) {
  const size_t liveBefore = LiveCursorCount();
  {
    CEditUse use;
    ComPtr<IActionCursors> list;
    ASSERT_EQ(S_OK, use.CreateActionCursors(list.put()));
    const struct {
      std::u16string name;
      UINT resource;
    } expected[] = {
        {u"DrawCursor", 202},   {u"MoveObjectCursor", 211}, {u"MoveVertexCursor", 205},
        {u"SelectCursor", 204}, {u"RotateCursor", 212},     {u"AggregateCursor", 207},
    };
    // Stops the test on a wrong count, because the loop indexes both the list and the array of
    // six. Entries are compared by position, so a changed order fails even when the names are
    // complete.
    ASSERT_EQ(6, CountOf(list.get()));
    for (LONG i = 0; i < 6; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(expected[i].name, NameAt(list.get(), i));
      HCURSOR cursor = nullptr;
      ASSERT_EQ(S_OK, list->get_Item(IndexKey(i), &cursor));
      EXPECT_EQ(expected[i].resource, cursor->resource_id);
    }
  }
  // Neither the loaded resources nor the list's copies are left behind.
  EXPECT_EQ(liveBefore, LiveCursorCount());
}

// The settings of the one simple symbol inside a default multi-layer symbol.
struct SymbolCase {
  std::u16string name;
  char kind;  // 'm' marker, 'l' line, 'f' fill
  OLE_COLOR color;
  OLE_COLOR outlineColor;  // markers and fills
  LONG fillStyle;          // fills; -1: the platform's default
};

// Each branch requires a multi-layer symbol with exactly one simple layer and then compares its
// settings. A failed ASSERT leaves only this helper, so the caller goes on to the next symbol.
void CheckDefaultSymbol(ISymbol* symbol, const SymbolCase& c) {
  if (c.kind == 'm') {
    auto multi = kest::QueryTo<IMultiLayerMarkerSymbol>(symbol);
    ASSERT_TRUE(multi);
    LONG layers = 0;
    ASSERT_EQ(S_OK, multi->get_LayerCount(&layers));
    ASSERT_EQ(1, layers);
    ComPtr<IMarkerSymbol> layer;
    ASSERT_EQ(S_OK, multi->get_Layer(0, layer.put()));
    auto simple = layer.As<ISimpleMarkerSymbol>();
    ASSERT_TRUE(simple);
    LONG style = -1;
    OLE_COLOR color = 0, outline = 0;
    double size = 0, width = 0;
    EXPECT_EQ(S_OK, simple->get_Style(&style));
    EXPECT_EQ(S_OK, simple->get_Color(&color));
    EXPECT_EQ(S_OK, simple->get_OutlineColor(&outline));
    EXPECT_EQ(S_OK, simple->get_Size(&size));
    EXPECT_EQ(S_OK, simple->get_OutlineWidth(&width));
    // Style 7, size 1.0 and outline width 0.3 are common to the markers in the table, which is why
    // SymbolCase has no fields for them.
    EXPECT_EQ(7, style);
    EXPECT_EQ(c.color, color);
    EXPECT_EQ(c.outlineColor, outline);
    EXPECT_DOUBLE_EQ(1.0, size);
    EXPECT_DOUBLE_EQ(0.3, width);
  } else if (c.kind == 'l') {
    auto multi = kest::QueryTo<IMultiLayerLineSymbol>(symbol);
    ASSERT_TRUE(multi);
    LONG layers = 0;
    ASSERT_EQ(S_OK, multi->get_LayerCount(&layers));
    ASSERT_EQ(1, layers);
    ComPtr<ILineSymbol> layer;
    ASSERT_EQ(S_OK, multi->get_Layer(0, layer.put()));
    // Only proves the kind of layer; colour and width are read through the general line interface.
    ASSERT_TRUE(layer.As<ISimpleLineSymbol>());
    OLE_COLOR color = 0;
    double width = 0;
    EXPECT_EQ(S_OK, layer->get_Color(&color));
    EXPECT_EQ(S_OK, layer->get_Width(&width));
    EXPECT_EQ(c.color, color);
    EXPECT_DOUBLE_EQ(0.3, width);
  } else {
    auto multi = kest::QueryTo<IMultiLayerFillSymbol>(symbol);
    ASSERT_TRUE(multi);
    LONG layers = 0;
    ASSERT_EQ(S_OK, multi->get_LayerCount(&layers));
    ASSERT_EQ(1, layers);
    ComPtr<IFillSymbol> layer;
    ASSERT_EQ(S_OK, multi->get_Layer(0, layer.put()));
    auto simple = layer.As<ISimpleFillSymbol>();
    ASSERT_TRUE(simple);
    LONG style = -2, expectedStyle = c.fillStyle;
    // For -1 the expected style is read from a newly created fill symbol, so FillSymbol is
    // compared with the platform's own default, while RubberFillSymbol is compared with 6
    // directly.
    if (expectedStyle < 0) {
      ComPtr<ISimpleFillSymbol> fresh;
      ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SimpleFillSymbol, nullptr, CLSCTX_ALL,
                                       IID_ISimpleFillSymbol, fresh.put_void()));
      ASSERT_EQ(S_OK, fresh->get_Style(&expectedStyle));
    }
    OLE_COLOR color = 0, outlineColor = 0;
    double width = 0;
    ComPtr<ILineSymbol> outline;
    EXPECT_EQ(S_OK, simple->get_Style(&style));
    EXPECT_EQ(S_OK, simple->get_Color(&color));
    ASSERT_EQ(S_OK, simple->get_Outline(outline.put()));
    ASSERT_TRUE(outline.As<ISimpleLineSymbol>());
    EXPECT_EQ(S_OK, outline->get_Color(&outlineColor));
    EXPECT_EQ(S_OK, outline->get_Width(&width));
    EXPECT_EQ(expectedStyle, style);
    EXPECT_EQ(c.color, color);
    EXPECT_EQ(c.outlineColor, outlineColor);
    EXPECT_DOUBLE_EQ(0.3, width);
  }
}

TEST_F(ListsTest, DefaultSymbolListHoldsEightSymbolsInOrder) {
  // Colours are in OLE order, blue-green-red from the high byte: 0xFF8000 is blue 255, green 128,
  // red 0, and 0x0000FF is pure red.
  const SymbolCase expected[] = {
      {u"StartVertexSymbol", 'm', 0xFF8000, 0xFF8000, 0},
      {u"EndVertexSymbol", 'm', 0x0000FF, 0x0000FF, 0},
      {u"VertexSymbol", 'm', 0xFF8000, 0xFF8000, 0},
      {u"LineSymbol", 'l', 0x00FF00, 0, 0},
      {u"FillSymbol", 'f', 0x00FF00, 0x00FF00, -1},
      {u"RubberVertexSymbol", 'm', 0xFF8000, 0xFF8000, 0},
      {u"RubberLineSymbol", 'l', 0xFF8000, 0, 0},
      {u"RubberFillSymbol", 'f', 0x00FF00, 0xFF8000, 6},
  };
  CEditUse use;
  ComPtr<IDrawSymbols> list;
  ASSERT_EQ(S_OK, use.CreateDrawSymbols(list.put()));
  ASSERT_EQ(8, CountOf(list.get()));
  for (LONG i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(expected[i].name, NameAt(list.get(), i));
    ComPtr<ISymbol> symbol;
    ASSERT_EQ(S_OK, list->get_Item(IndexKey(i), symbol.put()));
    CheckDefaultSymbol(symbol.get(), expected[i]);
  }
}

TEST_F(ListsTest, SymbolThatCannotBeCreatedIsReportedAndLeftOut) {
  // Creation of this class is refused while the object is in scope, which affects both the single
  // call and the two fill entries of the default list.
  kest::test::ScopedRefusedClass refused(CLSID_SimpleFillSymbol, E_OUTOFMEMORY);
  ASSERT_EQ(S_OK, refused.registered());
  kest::test::LogCapture log;
  CEditUse use;
  ComPtr<ISymbol> fill;
  EXPECT_EQ(E_OUTOFMEMORY, use.CreateFillSymbol(fill.put()));
  EXPECT_FALSE(fill);
  EXPECT_EQ(std::vector<LONG>{kCreateFailed}, log.Codes());

  log.Clear();
  ComPtr<IDrawSymbols> list;
  // Creating the list still succeeds. Of the eight defaults the two fills are missing, the other
  // six keep their order, and each missing one is reported once.
  ASSERT_EQ(S_OK, use.CreateDrawSymbols(list.put()));
  std::vector<std::u16string> names;
  for (LONG i = 0; i < CountOf(list.get()); ++i) names.push_back(NameAt(list.get(), i));
  EXPECT_EQ(
      (std::vector<std::u16string>{u"StartVertexSymbol", u"EndVertexSymbol", u"VertexSymbol",
                                   u"LineSymbol", u"RubberVertexSymbol", u"RubberLineSymbol"}),
      names);
  EXPECT_EQ((std::vector<LONG>{kCreateFailed, kCreateFailed}), log.Codes());
}

}  // namespace
}  // namespace kest::edit
