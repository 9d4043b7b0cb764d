// The snap marker symbols: the glyph, style and colour of every kind's symbol and of the agent's
// tracking marks, read back through the platform's symbol interfaces.
#include "snap/snap_symbol.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "kestrt/creation.h"

namespace kest::edit {
namespace {

using kest::ComPtr;

// Makes a new object of the class on every call, so Describe can read a property's untouched value
// and compare it with the symbol under test. EXPECT is used because gtest's ASSERT macros cannot
// return from a function that has a result.
template <class I>
ComPtr<I> Fresh(REFCLSID clsid) {
  ComPtr<I> obj;
  EXPECT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, kest::IidOfV<I>,
                                   obj.put_void()));
  return obj;
}

// A width or outline width is written only when it differs from the value a new object of the
// class has, so "not set" and "set" are told apart without knowing the platform's defaults.
void Width(std::ostream& os, const char* name, double value, double fresh) {
  // Exact comparison works because both numbers come from the same getter. A width explicitly set
  // to the default value is therefore left out as well.
  if (value != fresh) os << " " << name << "=" << value;
}

// Turns a symbol into one line of text by asking for each concrete interface in turn and calling
// itself for the layers of multi-layer symbols. Kind 3 gives "M[E(...) L(...)]": the container,
// then its ellipse and line in layer order. Numbers go through the stream's default six
// significant digits, so rounding noise in the last bits of a double does not reach the expected
// strings.
std::string Describe(IUnknown* unk) {
  std::ostringstream os;
  if (auto m = kest::QueryTo<IMultiLayerMarkerSymbol>(unk)) {
    OLE_COLOR c = 0, fresh = 0;
    LONG n = 0;
    EXPECT_EQ(S_OK, m->get_Color(&c));
    EXPECT_EQ(S_OK, m->get_LayerCount(&n));
    // The container's colour is separate from its layers' colours. Kind 6 reads "M255[" while kind
    // 3 reads "M[", although the layers of both have colour 255.
    EXPECT_EQ(S_OK, Fresh<IMarkerSymbol>(CLSID_MultiLayerMarkerSymbol)->get_Color(&fresh));
    os << "M";
    if (c != fresh) os << c;  // the multi-layer symbol's own colour, when it was set
    os << "[";
    for (LONG i = 0; i < n; ++i) {
      ComPtr<IMarkerSymbol> layer;
      EXPECT_EQ(S_OK, m->get_Layer(i, layer.put()));
      os << (i ? " " : "") << Describe(layer.get());
    }
    os << "]";
  } else if (auto s = kest::QueryTo<ISimpleMarkerSymbol>(unk)) {
    LONG style = 0;
    OLE_COLOR c = 0;
    double size = 0, ow = 0, fresh = 0;
    EXPECT_EQ(S_OK, s->get_Style(&style));
    EXPECT_EQ(S_OK, s->get_Color(&c));
    EXPECT_EQ(S_OK, s->get_Size(&size));
    EXPECT_EQ(S_OK, s->get_OutlineWidth(&ow));
    EXPECT_EQ(S_OK, Fresh<ISimpleMarkerSymbol>(CLSID_SimpleMarkerSymbol)->get_OutlineWidth(&fresh));
    os << "S(style=" << style << " c=" << c << " size=" << size;
    Width(os, "ow", ow, fresh);
    os << ")";
  } else if (auto e = kest::QueryTo<IEllipseMarkerSymbol>(unk)) {
    OLE_COLOR c = 0;
    double ow = 0, w = 0, h = 0, a = 0;
    EXPECT_EQ(S_OK, e->get_Color(&c));
    EXPECT_EQ(S_OK, e->get_OutlineWidth(&ow));
    EXPECT_EQ(S_OK, e->GetDimensions(&w, &h, &a));
    // The ellipse's outline width is written unconditionally, unlike the other widths. The rest is
    // width x height @ angle, as in 1.5x1.5@0.
    os << "E(c=" << c << " ow=" << ow << " " << w << "x" << h << "@" << a << ")";
  } else if (auto l = kest::QueryTo<ILineMarkerSymbol>(unk)) {
    OLE_COLOR c = 0;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0, w = 0, fresh = 0;
    EXPECT_EQ(S_OK, l->get_Color(&c));
    EXPECT_EQ(S_OK, l->get_FromPoint(&x1, &y1));
    EXPECT_EQ(S_OK, l->get_ToPoint(&x2, &y2));
    EXPECT_EQ(S_OK, l->get_Width(&w));
    EXPECT_EQ(S_OK, Fresh<ILineMarkerSymbol>(CLSID_LineMarkerSymbol)->get_Width(&fresh));
    os << "L(c=" << c << " " << x1 << "," << y1 << "->" << x2 << "," << y2;
    Width(os, "w", w, fresh);
    os << ")";
  } else if (auto p = kest::QueryTo<IPolygonMarkerSymbol>(unk)) {
    OLE_COLOR c = 0;
    double ow = 0, fresh = 0;
    EXPECT_EQ(S_OK, p->get_Color(&c));
    EXPECT_EQ(S_OK, p->get_OutlineWidth(&ow));
    EXPECT_EQ(S_OK,
              Fresh<IPolygonMarkerSymbol>(CLSID_PolygonMarkerSymbol)->get_OutlineWidth(&fresh));
    os << "P(c=" << c;
    Width(os, "ow", ow, fresh);
    os << ":";
    ComPtr<ISimplePolygon> shape;
    EXPECT_EQ(S_OK, p->get_Shape(shape.put()));
    LONG n = 0;
    // Without a shape n stays 0, so the text ends right after the colon and the comparison fails
    // without a null pointer being used.
    if (shape) {
      EXPECT_EQ(S_OK, shape->get_VertexCount(&n));
    }
    // Vertices are listed in stored order, so the order is part of what is checked. In kind 4 it
    // makes the two diagonals cross, giving an hourglass; the same corners in ring order would be
    // a square.
    for (LONG i = 0; i < n; ++i) {
      double x = 0, y = 0;
      EXPECT_EQ(S_OK, shape->GetVertex(i, &x, &y));
      os << " " << x << "," << y;
    }
    os << ")";
  } else if (auto ml = kest::QueryTo<IMultiLayerLineSymbol>(unk)) {
    LONG n = 0;
    EXPECT_EQ(S_OK, ml->get_LayerCount(&n));
    os << "ML[";
    for (LONG i = 0; i < n; ++i) {
      ComPtr<ILineSymbol> layer;
      EXPECT_EQ(S_OK, ml->get_Layer(i, layer.put()));
      os << (i ? " " : "") << Describe(layer.get());
    }
    os << "]";
  } else if (auto sl = kest::QueryTo<ISimpleLineSymbol>(unk)) {
    LONG style = 0;
    OLE_COLOR c = 0;
    double w = 0, fresh = 0;
    EXPECT_EQ(S_OK, sl->get_Style(&style));
    EXPECT_EQ(S_OK, sl->get_Color(&c));
    EXPECT_EQ(S_OK, sl->get_Width(&w));
    EXPECT_EQ(S_OK, Fresh<ISimpleLineSymbol>(CLSID_SimpleLineSymbol)->get_Width(&fresh));
    os << "SL(style=" << style << " c=" << c;
    Width(os, "w", w, fresh);
    os << ")";
  } else {
    // A symbol with none of these interfaces gives text that matches no expected string.
    os << "?";
  }
  return os.str();
}

// No "w=" appears, so the width must equal that of a new simple line symbol. The string also
// serves below to tell line kinds from marker kinds.
constexpr const char* kGuideLine = "ML[SL(style=2 c=255)]";

TEST(SnapSymbol, EveryKindHasItsGlyph) {
  const struct {
    LONG kind;
    const char* symbol;
  } cases[] = {
      {0, "M[S(style=6 c=255 size=1.5 ow=0.3)]"},
      {1, "M[P(c=255: -1.8,-1.8 1.8,-1.8 0,1.8 -1.8,-1.8)]"},
      {2, "M[E(c=255 ow=0.3 1.5x1.5@0)]"},
      {3, "M[E(c=255 ow=0.3 1.5x1.5@0) L(c=255 -1.5,1.9->1.5,1.9)]"},
      {4, "M[P(c=255: -1.8,1.8 1.8,1.8 -1.8,-1.8 1.8,-1.8)]"},
      {5, "M[P(c=255: -1.8,-1.8 -1.8,1.8 1.8,1.8 1.8,-1.8 0,1.8 -1.8,-1.8 1.8,-1.8)]"},
      {6, "M255[L(c=255 -1.5,-1.5->1.5,1.5 w=0.3) L(c=255 -1.5,1.5->1.5,-1.5 w=0.3)]"},
      {7, "M[P(c=255 ow=0.3: -1.8,1.8 -1.8,-1.8 1.8,-1.8)]"},
      {8, kGuideLine},
      {9, kGuideLine},
      {10, kGuideLine},
      {11, "M[P(c=255 ow=0.3: -1.5,1.8 1.5,1.8 -1.5,-1.8 1.5,-1.8 -1.5,1.8)]"},
      {12, kGuideLine},
      {13, kGuideLine},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // A new builder for each kind keeps one case from depending on what an earlier one built.
    ASnapSymbol builder;
    ComPtr<ISymbol> symbol;
    // CreateSymbol returns 1 when it built a symbol and 0 when it did not; this is a count-like
    // flag, not an HRESULT, where S_OK is 0.
    ASSERT_EQ(1, builder.CreateSymbol(c.kind, symbol.put()));
    ASSERT_TRUE(symbol);
    EXPECT_EQ(c.symbol, Describe(symbol.get()));
    // The guide lines are line symbols, drawn along lines; the others mark points.
    const bool line = std::string(c.symbol) == kGuideLine;
    // Both interfaces are checked, so a symbol answering as line and marker at once fails too.
    EXPECT_EQ(line, bool(kest::QueryTo<ILineSymbol>(symbol.get())));
    EXPECT_EQ(!line, bool(kest::QueryTo<IMarkerSymbol>(symbol.get())));
  }
}

TEST(SnapSymbol, KindsWithoutSymbolLeaveTheOutAlone) {
  for (LONG kind : {14, 15, -1, 1000}) {
    SCOPED_TRACE(kind);
    ASnapSymbol builder;
    // A non-null value that is never dereferenced reveals any write to the out parameter, even a
    // null one. The pointer is raw because a ComPtr would call Release on the made-up address.
    ISymbol* sentinel = reinterpret_cast<ISymbol*>(0x1234);
    ISymbol* out = sentinel;
    EXPECT_EQ(0, builder.CreateSymbol(kind, &out));
    EXPECT_EQ(sentinel, out);
  }
}

TEST(SnapSymbol, EveryCallBuildsASeparateSymbol) {
  ASnapSymbol builder;
  ComPtr<ISymbol> horizontal, vertical;
  // Kinds 8 and 9 have the same description, so only object identity and separate state can tell
  // their symbols apart.
  ASSERT_EQ(1, builder.CreateSymbol(8, horizontal.put()));
  ASSERT_EQ(1, builder.CreateSymbol(9, vertical.put()));
  EXPECT_FALSE(kest::SameObject(horizontal.get(), vertical.get()));
  // Each has its own draw mode.
  EXPECT_EQ(S_OK, horizontal->put_DrawMode(kDrawModeInvert));
  LONG mode = -1;
  EXPECT_EQ(S_OK, vertical->get_DrawMode(&mode));
  EXPECT_NE(kDrawModeInvert, mode);
}

TEST(SnapSymbol, TrackingMarks) {
  ASnapSymbol builder;
  const struct {
    const char* name;
    // The four builders share this signature, so one loop can call them through a member pointer.
    LONG (ASnapSymbol::*build)(ISymbol**);
    const char* symbol;
  } cases[] = {
      {"cross", &ASnapSymbol::CreateTrackingCross,
       "M255[L(c=255 -1.05,0->1.05,0 w=0.21) L(c=255 0,1.05->0,-1.05 w=0.21)]"},
      {"parallel", &ASnapSymbol::CreateParallelGlyph,
       "M[P(c=255 ow=0.3: 1.8,1.35 -1.8,0 1.8,0 -1.8,-1.35)]"},
      {"angle", &ASnapSymbol::CreateAngleGlyph, "M[P(c=255 ow=0.3: 0.9,0.9 -0.9,0 0.9,-0.9)]"},
      {"flat parallel", &ASnapSymbol::CreateFlatParallelGlyph,
       "M[P(c=255 ow=0.3: 1.8,0.9 -1.8,0 1.8,0 -1.8,-0.9)]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<ISymbol> symbol;
    // The parentheses around builder.*c.build are needed because a call binds tighter than the .*
    // operator. One builder makes all the marks, so state carried over from one to the next would
    // show in the text.
    ASSERT_EQ(1, (builder.*c.build)(symbol.put()));
    EXPECT_EQ(c.symbol, Describe(symbol.get()));
  }
}

}  // namespace
}  // namespace kest::edit
