// The geometry operator's text-symbol query: a text feature's text and style are read into a
// text symbol; other features and objects are refused and leave the symbol as it was.
#include <gtest/gtest.h>

#include <string>

#include "geometry_test_util.h"
#include "kestplatform/data.h"
#include "kestplatform/display.h"

namespace geomtest {
namespace {

// Each test runs against a fresh in-memory database that the fixture fills with one text class and
// one polyline class, with an edit session and an edit operation already open. The first test
// writes a symbol into a feature, stores it, and reads it back through the query into an empty
// symbol. The second passes unfit arguments and checks both the error code and the symbol. Both
// compare symbols as one flattened string, so a change in any of the five properties shows up.
constexpr const char16_t* kTextClass = u"labels";
constexpr const char16_t* kLineClass = u"roads";

std::string Describe(ITextSymbol* s) {
  kest::Bstr text, font;
  double size = -1;
  OLE_COLOR color = 0;
  LONG style = -1;
  EXPECT_EQ(S_OK, s->get_Text(text.put()));
  EXPECT_EQ(S_OK, s->get_Font(font.put()));
  EXPECT_EQ(S_OK, s->get_Size(&size));
  EXPECT_EQ(S_OK, s->get_Color(&color));
  EXPECT_EQ(S_OK, s->get_Style(&style));
  // std::to_string writes a double with six decimals, so size 12 reads as "12.000000" in the
  // expected strings.
  return text.utf8() + "|" + font.utf8() + "|" + std::to_string(size) + "|" +
         std::to_string(color) + "|" + std::to_string(style);
}

class AnnotationQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK,
              kest::platform::OpenDatabase(":memory:", kest::platform::kOpenCreate, db_.put()));
    kest::platform::FeatureClassSpec texts;
    texts.name = kTextClass;
    texts.shape_type = kGeometryText;
    ASSERT_EQ(S_OK, kest::platform::CreateFeatureClass(db_.get(), texts, labels_.put()));
    kest::platform::FeatureClassSpec lines;
    lines.name = kLineClass;
    lines.shape_type = kGeometryPolyline;
    ASSERT_EQ(S_OK, kest::platform::CreateFeatureClass(db_.get(), lines, roads_.put()));
    query_ = Make<IAnnotationQuery>(CLSID_GeometryOperator);
    ASSERT_TRUE(query_);
    // The session is opened before the operation, and both before a test creates a feature or
    // calls Store.
    ASSERT_EQ(S_OK, db_->StartEditing());
    ASSERT_EQ(S_OK, db_->StartEditOperation());
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a fatal failure in SetUp, so db_ can still be null here,
    // or the session may not have been opened.
    if (db_) (void)db_->StopEditing(VARIANT_FALSE);
  }

  // A new text symbol with the given content.
  ComPtr<ITextSymbol> Symbol(const char* text, double size, OLE_COLOR color, const char* font,
                             LONG style) {
    auto s = Make<ITextSymbol>(CLSID_TextSymbol);
    EXPECT_EQ(S_OK, s->put_Text(kest::Bstr(text).get()));
    EXPECT_EQ(S_OK, s->put_Size(size));
    EXPECT_EQ(S_OK, s->put_Color(color));
    EXPECT_EQ(S_OK, s->put_Font(kest::Bstr(font).get()));
    EXPECT_EQ(S_OK, s->put_Style(style));
    return s;
  }

  // Members are released in reverse order, so the query and the classes let go before the database
  // does.
  ComPtr<IDatabaseEdit> db_;
  ComPtr<IFeatureClass> labels_, roads_;
  ComPtr<IAnnotationQuery> query_;
};

TEST_F(AnnotationQueryTest, TheStoredTextAndStyleFillTheSymbol) {
  ComPtr<IFeature> feature;
  ASSERT_EQ(S_OK, labels_->CreateFeature(feature.put()));
  ASSERT_EQ(S_OK, feature->put_Shape(Pt(5, 6).As<IGeometry>().get()));
  auto utility = Make<IAnnotationUtility>(CLSID_AnnotationUtility);
  ASSERT_TRUE(utility);
  ASSERT_EQ(S_OK,
            utility->WriteTextSymbol(Symbol("名称 一", 12, 255, "SimSun", 1).get(), feature.get()));
  ASSERT_EQ(S_OK, feature->Store());
  LONG oid = 0;
  ASSERT_EQ(S_OK, feature->get_OID(&oid));

  // Read back through a fresh feature object, as a tool reads a selected text.
  ComPtr<IFeature> stored;
  ASSERT_EQ(S_OK, labels_->GetFeature(oid, stored.put()));
  auto symbol = Make<ITextSymbol>(CLSID_TextSymbol);
  ASSERT_EQ(S_OK, query_->GetTextSymbol(stored.get(), symbol.get()));
  EXPECT_EQ("名称 一|SimSun|12.000000|255|1", Describe(symbol.get()));
}

TEST_F(AnnotationQueryTest, UnfitArgumentsAreRefusedAndTheSymbolStaysAsItWas) {
  ComPtr<IFeature> road;
  ASSERT_EQ(S_OK, roads_->CreateFeature(road.put()));
  auto symbol = Symbol("kept", 9, 7, "Sans", 2);
  const std::string before = Describe(symbol.get());
  auto point = Pt(1, 2);

  struct Case {
    const char* what;
    // Raw pointers borrowed from road, symbol and point, which outlive the table.
    IUnknown* feature;
    IUnknown* symbol;
    // A null argument gives E_POINTER. The null-symbol row passes a road, which other rows expect
    // to be refused with E_INVALIDARG, so the null check has to win.
    HRESULT expected;
  } cases[] = {
      {"null feature", nullptr, symbol.get(), E_POINTER},
      {"null symbol", road.get(), nullptr, E_POINTER},
      {"feature of a class that holds no text", road.get(), symbol.get(), E_INVALIDARG},
      {"an object that is no feature", point.get(), symbol.get(), E_INVALIDARG},
      {"an object that is no text symbol", road.get(), point.get(), E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expected, query_->GetTextSymbol(c.feature, c.symbol));
    // Compared after every row, including those that pass another object as the symbol.
    EXPECT_EQ(before, Describe(symbol.get()));
  }
}

}  // namespace
}  // namespace geomtest
