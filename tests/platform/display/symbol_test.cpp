// Symbols: every class keeps the values set, answers the interfaces of its kind, inverts in draw
// mode 10 on any display, multi-layer symbols pass their colour on and refuse to hold
// themselves, and text symbols measure with fixed metrics.
#include <cmath>
#include <functional>

#include "display_test_util.h"

namespace displaytest {
namespace {

using Values = std::vector<double>;

// One row of the round-trip table: make an object of the class, put a value, get it back, compare.
// Both functions take a plain IUnknown and the values are doubles, so rows for different
// interfaces and value types fit in one array. A LONG or a 24-bit colour converts to double
// exactly, so comparing with == is sound.
struct Property {
  const char* name;
  CLSID clsid;
  // Hands back the HRESULT for the caller to check, while get below checks its own HRESULT and
  // returns only the values.
  std::function<HRESULT(IUnknown*)> put;
  std::function<Values(IUnknown*)> get;
  // Must have as many values as the getter gives: one from Get, two from GetPair, three from
  // GetDimensions. Vectors of different lengths are never equal.
  Values expected;
};

// Wraps a setter of one argument. T is deduced from the setter and from the value, and the two
// must agree, which is why the rows write LONG{7} and OLE_COLOR{255} rather than bare numbers.
template <class I, class T>
std::function<HRESULT(IUnknown*)> Put(HRESULT (I::*setter)(T), T value) {
  // The setter and the value are captured by copy, as the function runs long after Put has
  // returned. The temporary from QueryTo lives until the end of the full expression, so the
  // interface pointer stays valid during the call.
  return [=](IUnknown* o) { return (kest::QueryTo<I>(o).get()->*setter)(value); };
}
template <class I, class T>
std::function<Values(IUnknown*)> Get(HRESULT (I::*getter)(T*)) {
  return [=](IUnknown* o) {
    // Starts at zero, so a getter that fails or writes nothing gives a defined value to compare.
    T v{};
    EXPECT_EQ(S_OK, (kest::QueryTo<I>(o).get()->*getter)(&v));
    // The cast is needed: a braced list does not accept the narrowing conversion from an integer
    // variable to double.
    return Values{static_cast<double>(v)};
  };
}
// For getters that give a point through two out parameters; the values come back in the order x,
// y.
template <class I>
std::function<Values(IUnknown*)> GetPair(HRESULT (I::*getter)(double*, double*)) {
  return [=](IUnknown* o) {
    double x = 0, y = 0;
    EXPECT_EQ(S_OK, (kest::QueryTo<I>(o).get()->*getter)(&x, &y));
    return Values{x, y};
  };
}
// Takes no member pointer, so the interface cannot be deduced and the rows must name it, as in
// GetDimensions<ISimpleMarkerSymbol>().
template <class I>
std::function<Values(IUnknown*)> GetDimensions() {
  return [](IUnknown* o) {
    double w = 0, h = 0, a = 0;
    EXPECT_EQ(S_OK, kest::QueryTo<I>(o)->GetDimensions(&w, &h, &a));
    return Values{w, h, a};
  };
}

// Each row works on an object of its own, so no value can leak from one row into the next, and two
// rows may set the same property, as the marker styles 7 and 6 do.
TEST(Symbols, EachClassKeepsTheValuesSet) {
  const Property properties[] = {
      {"marker style 7",
       CLSID_SimpleMarkerSymbol,
       Put(&ISimpleMarkerSymbol::put_Style, LONG{7}),
       Get(&ISimpleMarkerSymbol::get_Style),
       {7}},
      {"marker style 6",
       CLSID_SimpleMarkerSymbol,
       Put(&ISimpleMarkerSymbol::put_Style, LONG{6}),
       Get(&ISimpleMarkerSymbol::get_Style),
       {6}},
      {"marker colour",
       CLSID_SimpleMarkerSymbol,
       Put(&IMarkerSymbol::put_Color, OLE_COLOR{0xFF8000}),
       Get(&IMarkerSymbol::get_Color),
       {0xFF8000}},
      {"marker size",
       CLSID_SimpleMarkerSymbol,
       Put(&IMarkerSymbol::put_Size, 1.5),
       Get(&IMarkerSymbol::get_Size),
       {1.5}},
      {"marker outline width",
       CLSID_SimpleMarkerSymbol,
       Put(&ISimpleMarkerSymbol::put_OutlineWidth, 8.0),
       Get(&ISimpleMarkerSymbol::get_OutlineWidth),
       {8.0}},
      {"marker outline colour",
       CLSID_SimpleMarkerSymbol,
       Put(&ISimpleMarkerSymbol::put_OutlineColor, OLE_COLOR{0x0000FF}),
       Get(&ISimpleMarkerSymbol::get_OutlineColor),
       {0x0000FF}},
      {"marker dimensions",
       CLSID_SimpleMarkerSymbol,
       [](IUnknown* o) { return kest::QueryTo<ISimpleMarkerSymbol>(o)->SetDimensions(1, 2, 30); },
       GetDimensions<ISimpleMarkerSymbol>(),
       {1, 2, 30}},
      {"ellipse outline width",
       CLSID_EllipseMarkerSymbol,
       Put(&IEllipseMarkerSymbol::put_OutlineWidth, 0.3),
       Get(&IEllipseMarkerSymbol::get_OutlineWidth),
       {0.3}},
      {"ellipse dimensions",
       CLSID_EllipseMarkerSymbol,
       [](IUnknown* o) {
         // Put can pass on a single argument only, so setters with two or three arguments get a
         // lambda of their own.
         return kest::QueryTo<IEllipseMarkerSymbol>(o)->SetDimensions(1.5, 1.5, 0);
       },
       GetDimensions<IEllipseMarkerSymbol>(),
       {1.5, 1.5, 0}},
      {"ellipse colour",
       CLSID_EllipseMarkerSymbol,
       Put(&IMarkerSymbol::put_Color, OLE_COLOR{255}),
       Get(&IMarkerSymbol::get_Color),
       {255}},
      {"line marker from",
       CLSID_LineMarkerSymbol,
       [](IUnknown* o) { return kest::QueryTo<ILineMarkerSymbol>(o)->put_FromPoint(-1.5, 1.9); },
       GetPair(&ILineMarkerSymbol::get_FromPoint),
       {-1.5, 1.9}},
      {"line marker to",
       CLSID_LineMarkerSymbol,
       [](IUnknown* o) { return kest::QueryTo<ILineMarkerSymbol>(o)->put_ToPoint(1.05, -1.05); },
       GetPair(&ILineMarkerSymbol::get_ToPoint),
       {1.05, -1.05}},
      {"line marker width",
       CLSID_LineMarkerSymbol,
       Put(&ILineMarkerSymbol::put_Width, 0.21),
       Get(&ILineMarkerSymbol::get_Width),
       {0.21}},
      {"polygon marker outline width",
       CLSID_PolygonMarkerSymbol,
       Put(&IPolygonMarkerSymbol::put_OutlineWidth, 0.3),
       Get(&IPolygonMarkerSymbol::get_OutlineWidth),
       {0.3}},
      {"polygon marker colour",
       CLSID_PolygonMarkerSymbol,
       Put(&IMarkerSymbol::put_Color, OLE_COLOR{255}),
       Get(&IMarkerSymbol::get_Color),
       {255}},
      {"multi-layer marker colour",
       CLSID_MultiLayerMarkerSymbol,
       Put(&IMarkerSymbol::put_Color, OLE_COLOR{255}),
       Get(&IMarkerSymbol::get_Color),
       {255}},
      {"line colour",
       CLSID_SimpleLineSymbol,
       Put(&ILineSymbol::put_Color, OLE_COLOR{0}),
       Get(&ILineSymbol::get_Color),
       {0}},
      {"line style 2",
       CLSID_SimpleLineSymbol,
       Put(&ISimpleLineSymbol::put_Style, LONG{2}),
       Get(&ISimpleLineSymbol::get_Style),
       {2}},
      {"line width 0.05",
       CLSID_SimpleLineSymbol,
       Put(&ILineSymbol::put_Width, 0.05),
       Get(&ILineSymbol::get_Width),
       {0.05}},
      {"multi-layer line colour",
       CLSID_MultiLayerLineSymbol,
       Put(&ILineSymbol::put_Color, OLE_COLOR{0xFF8000}),
       Get(&ILineSymbol::get_Color),
       {0xFF8000}},
      {"fill colour",
       CLSID_SimpleFillSymbol,
       Put(&IFillSymbol::put_Color, OLE_COLOR{0x00FF00}),
       Get(&IFillSymbol::get_Color),
       {0x00FF00}},
      {"fill style 6",
       CLSID_SimpleFillSymbol,
       Put(&ISimpleFillSymbol::put_Style, LONG{6}),
       Get(&ISimpleFillSymbol::get_Style),
       {6}},
      {"multi-layer fill colour",
       CLSID_MultiLayerFillSymbol,
       Put(&IFillSymbol::put_Color, OLE_COLOR{0x123456}),
       Get(&IFillSymbol::get_Color),
       {0x123456}},
      {"text size",
       CLSID_TextSymbol,
       Put(&ITextSymbol::put_Size, 12.5),
       Get(&ITextSymbol::get_Size),
       {12.5}},
      {"text colour",
       CLSID_TextSymbol,
       Put(&ITextSymbol::put_Color, OLE_COLOR{0xABCDEF}),
       Get(&ITextSymbol::get_Color),
       {0xABCDEF}},
      {"text style",
       CLSID_TextSymbol,
       Put(&ITextSymbol::put_Style, LONG{3}),
       Get(&ITextSymbol::get_Style),
       {3}},
  };
  for (const Property& p : properties) {
    // Names the row in any failure message, including one raised inside the getter's lambda.
    SCOPED_TRACE(p.name);
    auto symbol = Make<IUnknown>(p.clsid);
    // A missing class or a refused value ends the whole test, leaving later rows unchecked; a
    // wrong value read back is only recorded and the loop goes on.
    ASSERT_TRUE(symbol);
    ASSERT_EQ(S_OK, p.put(symbol.get()));
    EXPECT_EQ(p.expected, p.get(symbol.get()));
  }
}

TEST(Symbols, HeldObjectsAndTextsComeBackAsGiven) {
  // The glyph of a polygon marker: vertices in order, and the shape object itself held.
  auto shape = Make<ISimplePolygon>(CLSID_SimplePolygon);
  // A closed ring: the first vertex is repeated as the last, so the triangle has four vertices.
  const XY glyph[] = {{-1.8, -1.8}, {1.8, -1.8}, {0, 1.8}, {-1.8, -1.8}};
  for (const XY& v : glyph) ASSERT_EQ(S_OK, shape->AddVertex(v.x, v.y));
  auto marker = Make<IPolygonMarkerSymbol>(CLSID_PolygonMarkerSymbol);
  ASSERT_EQ(S_OK, marker->putref_Shape(shape.get()));
  ComPtr<ISimplePolygon> held;
  ASSERT_EQ(S_OK, marker->get_Shape(held.put()));
  // Compares object identity, so a marker that kept an equal copy of the shape would fail here.
  EXPECT_TRUE(kest::SameObject(shape.get(), held.get()));
  LONG n = 0;
  ASSERT_EQ(S_OK, held->get_VertexCount(&n));
  // Fatal on purpose: the loop below indexes glyph up to n, and a larger count would read past its
  // four entries.
  ASSERT_EQ(4, n);
  for (LONG i = 0; i < n; ++i) {
    XY v{};
    ASSERT_EQ(S_OK, held->GetVertex(i, &v.x, &v.y));
    EXPECT_EQ(glyph[i], v);
  }

  // A fill's outline is the line symbol object given.
  auto line = Make<ILineSymbol>(CLSID_SimpleLineSymbol);
  auto fill = Make<ISimpleFillSymbol>(CLSID_SimpleFillSymbol);
  ASSERT_EQ(S_OK, fill->put_Outline(line.get()));
  ComPtr<ILineSymbol> outline;
  ASSERT_EQ(S_OK, fill->get_Outline(outline.put()));
  EXPECT_TRUE(kest::SameObject(line.get(), outline.get()));

  // Texts keep Chinese characters and the font name as given.
  auto text = Make<ITextSymbol>(CLSID_TextSymbol);
  // The temporary string is gone once this statement ends, so get_Text below can only succeed if
  // the symbol kept its own copy.
  ASSERT_EQ(S_OK, text->put_Text(kest::Bstr(u"绘制点").get()));
  ASSERT_EQ(S_OK, text->put_Font(kest::Bstr("Noto Sans CJK").get()));
  kest::Bstr got, font;
  ASSERT_EQ(S_OK, text->get_Text(got.put()));
  ASSERT_EQ(S_OK, text->get_Font(font.put()));
  EXPECT_EQ(u"绘制点", got.view());
  EXPECT_EQ(u"Noto Sans CJK", font.view());
}

// The chain is outer, middle, inner. The colour is set on the outermost symbol after the layers
// are in place and must arrive two levels down.
TEST(Symbols, MultiLayerSymbolsPassTheirColourOnAndNeverHoldThemselves) {
  auto inner = Make<ISimpleMarkerSymbol>(CLSID_SimpleMarkerSymbol);
  auto middle = Make<IMultiLayerMarkerSymbol>(CLSID_MultiLayerMarkerSymbol);
  auto outer = Make<IMultiLayerMarkerSymbol>(CLSID_MultiLayerMarkerSymbol);
  ASSERT_EQ(S_OK, middle->AddLayer(inner.get()));
  ASSERT_EQ(S_OK, outer->AddLayer(middle.get()));
  ASSERT_EQ(S_OK, outer->put_Color(255));
  OLE_COLOR c = 0;
  ASSERT_EQ(S_OK, inner->get_Color(&c));
  EXPECT_EQ(255u, c);

  // A symbol that holds this one cannot become its layer: drawing would never end.
  EXPECT_EQ(E_INVALIDARG, outer->AddLayer(outer.get()));
  // The indirect loop: outer already holds middle, so the check has to look through nested layers,
  // not just compare the new layer with the symbol itself.
  EXPECT_EQ(E_INVALIDARG, middle->AddLayer(outer.get()));
  LONG count = 0;
  // Still the one layer added at the start, so the refused call left the list as it was.
  ASSERT_EQ(S_OK, middle->get_LayerCount(&count));
  EXPECT_EQ(1, count);
  EXPECT_EQ(E_POINTER, outer->AddLayer(nullptr));
  ComPtr<IMarkerSymbol> layer;
  // Layers count from 0 and outer has one, so 1 is the first index out of range.
  EXPECT_EQ(E_INVALIDARG, outer->get_Layer(1, layer.put()));
}

// Each refused value must leave the earlier one in place, which is read back after the loop.
TEST(Symbols, BadMeasuresAreRefusedAndKeepTheOldValue) {
  auto marker = Make<ISimpleMarkerSymbol>(CLSID_SimpleMarkerSymbol);
  auto line = Make<ILineSymbol>(CLSID_SimpleLineSymbol);
  auto text = Make<ITextSymbol>(CLSID_TextSymbol);
  ASSERT_EQ(S_OK, marker->put_Size(1.5));
  ASSERT_EQ(S_OK, line->put_Width(0.3));
  ASSERT_EQ(S_OK, text->put_Size(10));
  // A negative number, not-a-number and infinity. They need more than one check: every ordered
  // comparison with NaN is false, so a test for "less than zero" alone would let it in.
  for (double bad : {-1.0, std::nan(""), HUGE_VAL}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(E_INVALIDARG, marker->put_Size(bad));
    EXPECT_EQ(E_INVALIDARG, marker->put_OutlineWidth(bad));
    // The other two arguments are acceptable, so the refusal comes from the first.
    EXPECT_EQ(E_INVALIDARG, marker->SetDimensions(bad, 1, 0));
    EXPECT_EQ(E_INVALIDARG, line->put_Width(bad));
    EXPECT_EQ(E_INVALIDARG, text->put_Size(bad));
  }
  double size = 0, width = 0, textSize = 0;
  ASSERT_EQ(S_OK, marker->get_Size(&size));
  ASSERT_EQ(S_OK, line->get_Width(&width));
  ASSERT_EQ(S_OK, text->get_Size(&textSize));
  EXPECT_EQ(1.5, size);
  EXPECT_EQ(0.3, width);
  EXPECT_EQ(10, textSize);
}

// The boundary is in map units. At one map unit per pixel, the 12 pixels of a 9 point text become
// a height of 12 units.
TEST(Symbols, TextBoundaryUsesFixedMetricsAndTheDrawingScale) {
  auto map = SmallMap();  // one map unit per pixel
  auto display = DisplayOf(map.get());
  ComPtr<IDisplayTransform> transform;
  ASSERT_EQ(S_OK, display->get_DisplayTransform(transform.put()));
  double scale = 0;
  ASSERT_EQ(S_OK, transform->get_Scale(&scale));
  auto text = Make<ITextSymbol>(CLSID_TextSymbol);
  ASSERT_EQ(S_OK, text->put_Text(kest::Bstr(u"绘制").get()));
  ASSERT_EQ(S_OK, text->put_Size(9));  // 9 points are 12 pixels at 96 dpi
  LONG_PTR dc = 0;
  ASSERT_EQ(S_OK, display->get_DeviceContext(&dc));
  // A drawing scale of 0 means no scaling. Otherwise the size grows by drawing scale over current
  // scale: 2 * scale gives a factor of 2, so 12 becomes 24.
  struct Case {
    const char* what;
    double drawingScale;
    double height;
  } cases[] = {{"nominal", 0, 12},
               {"at the current scale", scale, 12},
               {"reference scale twice the current", 2 * scale, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(S_OK, transform->put_DrawingScale(c.drawingScale));
    auto outline = Make<IPolygon>(CLSID_Polygon);
    ASSERT_EQ(S_OK, text->QueryBoundary(dc, transform.get(), Pt(10, 20).get(), outline.get()));
    // Each character is 0.6 of the height wide and the text has two: height 12 gives 14.4, height
    // 24 gives 28.8.
    const double w = 0.6 * c.height * 2;
    const std::vector<std::vector<XY>> expected = {
        {{10, 20}, {10, 20 + c.height}, {10 + w, 20 + c.height}, {10 + w, 20}, {10, 20}}};
    // One closed ring starting at the given point, the lower-left corner, then going up, right,
    // down and back.
    EXPECT_EQ(expected, Vertices(outline.get()));
  }
  // A shape other than a point is measured from its lower-left corner; an empty text adds none.
  auto outline = Make<IPolygon>(CLSID_Polygon);
  // The last case left twice the current scale on the transform; 0 returns to the nominal size.
  ASSERT_EQ(S_OK, transform->put_DrawingScale(0));
  ASSERT_EQ(S_OK,
            text->QueryBoundary(dc, transform.get(), Env(30, 40, 50, 45).get(), outline.get()));
  EXPECT_EQ((XY{30, 40}), Vertices(outline.get()).at(0).at(0));
  auto empty = Make<ITextSymbol>(CLSID_TextSymbol);
  auto none = Make<IPolygon>(CLSID_Polygon);
  // S_FALSE is also a success code, so SUCCEEDED could not tell an empty text from a measured one.
  EXPECT_EQ(S_FALSE, empty->QueryBoundary(dc, transform.get(), Pt(1, 1).get(), none.get()));
  EXPECT_TRUE(Vertices(none.get()).empty());
}

// ---------------------------------------------------------------------------------------------
// What every symbol class shares.

struct SymbolClass {
  // Also becomes the last part of the test's name, so it must be unique and hold only letters,
  // digits and underscores.
  const char* name;
  CLSID clsid;
  IID kind;  // the one kind interface among marker, line, fill and text
};

// GoogleTest prints the parameter with this operator, found because it is in the namespace of
// SymbolClass. Without it, the raw bytes of the struct would be shown.
std::ostream& operator<<(std::ostream& os, const SymbolClass& c) {
  return os << c.name;
}

class EverySymbol : public testing::TestWithParam<SymbolClass> {};

// Runs once for each class in the list at the end; only text symbols need special treatment along
// the way.
TEST_P(EverySymbol, AnswersItsKindAndInvertsInDrawMode10) {
  const SymbolClass& c = GetParam();
  auto symbol = Make<ISymbol>(c.clsid);
  ASSERT_TRUE(symbol);
  for (const IID* kind :
       {&IID_IMarkerSymbol, &IID_ILineSymbol, &IID_IFillSymbol, &IID_ITextSymbol}) {
    ComPtr<IUnknown> answer;
    const HRESULT hr = symbol->QueryInterface(*kind, answer.put_void());
    // Works both ways: the class's own kind must be answered and the other three must be refused.
    EXPECT_EQ(*kind == c.kind, SUCCEEDED(hr));
    // The kind interface is also the ISymbol pointer.
    if (SUCCEEDED(hr)) {
      // Both sides are cast to void* so that raw addresses are compared, without any adjustment
      // between base and derived pointers.
      EXPECT_EQ(static_cast<void*>(symbol.get()), static_cast<void*>(answer.get()));
    }
  }
  LONG mode = -1;
  ASSERT_EQ(S_OK, symbol->get_DrawMode(&mode));
  EXPECT_NE(kDrawModeInvert, mode);
  // Ends on 0, so setting the invert mode further down is a real change.
  for (LONG m : {kDrawModeInvert, 13, 0}) {
    ASSERT_EQ(S_OK, symbol->put_DrawMode(m));
    ASSERT_EQ(S_OK, symbol->get_DrawMode(&mode));
    EXPECT_EQ(m, mode);
  }
  EXPECT_EQ(E_POINTER, symbol->get_DrawMode(nullptr));

  // Drawn twice in mode 10, with two objects of equal properties, it leaves the screen as it was.
  if (c.kind == IID_ITextSymbol) {
    // An empty text would make QueryBoundary at the end return S_FALSE instead of the S_OK
    // expected for text symbols.
    ASSERT_EQ(S_OK, symbol.As<ITextSymbol>()->put_Text(kest::Bstr("ab").get()));
  }
  auto twin = Make<ISymbol>(c.clsid);
  if (c.kind == IID_ITextSymbol) {
    // The twin needs the same text, as items cancel out only when their symbols have equal
    // properties.
    ASSERT_EQ(S_OK, twin.As<ITextSymbol>()->put_Text(kest::Bstr("ab").get()));
  }
  ASSERT_EQ(S_OK, symbol->put_DrawMode(kDrawModeInvert));
  ASSERT_EQ(S_OK, twin->put_DrawMode(kDrawModeInvert));
  auto map = SmallMap();
  auto display = DisplayOf(map.get());
  // Fills get an area to fill; markers, lines and texts all take the same polyline.
  auto shape = c.kind == IID_IFillSymbol ? Polygon({{10, 10}, {10, 50}, {60, 50}})
                                         : Polyline({{10, 10}, {60, 50}});
  ASSERT_EQ(S_OK, Draw(display.get(), symbol.get(), shape.get()));
  // Checked between the two draws: a symbol that never reached the overlay would otherwise pass
  // the clean check below.
  EXPECT_FALSE(LogOf(map.get()).OverlayClean());
  ASSERT_EQ(S_OK, Draw(display.get(), twin.get(), shape.get()));
  EXPECT_TRUE(LogOf(map.get()).OverlayClean());
  auto draws = EntriesOf(map.get(), kest::platform::DrawEvent::kDrawGeometry);
  ASSERT_EQ(2u, draws.size());
  // The logged descriptions are equal although two different objects were drawn.
  EXPECT_EQ(draws[0].symbol, draws[1].symbol);
  EXPECT_EQ(kDrawModeInvert, draws[0].mode);

  auto outline = Make<IPolygon>(CLSID_Polygon);
  ComPtr<IDisplayTransform> transform;
  ASSERT_EQ(S_OK, display->get_DisplayTransform(transform.put()));
  // Only text symbols have a boundary to give. The device context is 0 here, so measuring must
  // work without one.
  const HRESULT boundary = symbol->QueryBoundary(0, transform.get(), Pt(1, 1).get(), outline.get());
  EXPECT_EQ(c.kind == IID_ITextSymbol ? S_OK : E_NOTIMPL, boundary);
}

// A new symbol class gets all the checks above by adding one row with its kind interface. The
// closing lambda names each test after its class, so a failure shows the class and not an index.
INSTANTIATE_TEST_SUITE_P(
    Classes, EverySymbol,
    testing::Values(
        SymbolClass{"SimpleMarkerSymbol", CLSID_SimpleMarkerSymbol, IID_IMarkerSymbol},
        SymbolClass{"EllipseMarkerSymbol", CLSID_EllipseMarkerSymbol, IID_IMarkerSymbol},
        SymbolClass{"LineMarkerSymbol", CLSID_LineMarkerSymbol, IID_IMarkerSymbol},
        SymbolClass{"PolygonMarkerSymbol", CLSID_PolygonMarkerSymbol, IID_IMarkerSymbol},
        SymbolClass{"MultiLayerMarkerSymbol", CLSID_MultiLayerMarkerSymbol, IID_IMarkerSymbol},
        SymbolClass{"SimpleLineSymbol", CLSID_SimpleLineSymbol, IID_ILineSymbol},
        SymbolClass{"MultiLayerLineSymbol", CLSID_MultiLayerLineSymbol, IID_ILineSymbol},
        SymbolClass{"SimpleFillSymbol", CLSID_SimpleFillSymbol, IID_IFillSymbol},
        SymbolClass{"MultiLayerFillSymbol", CLSID_MultiLayerFillSymbol, IID_IFillSymbol},
        SymbolClass{"TextSymbol", CLSID_TextSymbol, IID_ITextSymbol}),
    [](const testing::TestParamInfo<SymbolClass>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace displaytest
