// Text classes: the text and style of a text feature between the feature and a text symbol,
// stored with the feature and undone with it; the class information; moving geometries.
#include <gtest/gtest.h>

#include "data/write_fault.h"
#include "data_test_util.h"
#include "display/creators.h"
#include "kestplatform/display.h"
#include "kestrt/fault.h"

namespace kest::platform::data::test {
namespace {

// Sends text and style on a round trip: a symbol is written to a feature, the feature is stored,
// and the text is read back into another symbol through a newly fetched feature. Describe flattens
// a symbol to one string, so text, font, size, color and style are compared together. SetUp leaves
// an editing session open, and the storing test brackets its changes in edit operations, which are
// the units that undo and redo step through. A fault armed at the database write point shows what
// a half-finished store leaves behind.
ComPtr<ITextSymbol> Symbol(const char* text, double size, OLE_COLOR color, const char* font,
                           LONG style) {
  ComPtr<ITextSymbol> s;
  EXPECT_OK(display::CreateTextSymbol(nullptr, IID_ITextSymbol, s.put_void()));
  EXPECT_OK(s->put_Text(kest::Bstr(text).get()));
  EXPECT_OK(s->put_Size(size));
  EXPECT_OK(s->put_Color(color));
  EXPECT_OK(s->put_Font(kest::Bstr(font).get()));
  EXPECT_OK(s->put_Style(style));
  return s;
}

// std::to_string prints a double with six decimals and a color in decimal, so size 8 and color
// 0xFF00 appear as 8.000000 and 65280.
std::string Describe(ITextSymbol* s) {
  kest::Bstr text, font;
  double size = 0;
  OLE_COLOR color = 0;
  LONG style = 0;
  EXPECT_OK(s->get_Text(text.put()));
  EXPECT_OK(s->get_Font(font.put()));
  EXPECT_OK(s->get_Size(&size));
  EXPECT_OK(s->get_Color(&color));
  EXPECT_OK(s->get_Style(&style));
  return text.utf8() + "|" + font.utf8() + "|" + std::to_string(size) + "|" +
         std::to_string(color) + "|" + std::to_string(style);
}

class AnnotationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = OpenDb();
    FeatureClassSpec spec;
    spec.name = u"labels";
    spec.shape_type = kGeometryText;
    spec.reference_scale = 2000;
    ASSERT_OK(CreateFeatureClass(db_.get(), spec, labels_.put()));
    roads_ = NewClass(db_.get(), u"roads", kGeometryPolyline);
    ASSERT_OK(CreateAnnotationUtility(nullptr, IID_IAnnotationUtility, util_.put_void()));
    ASSERT_OK(db_->StartEditing());
  }
  // Runs even after a failed assertion, so an armed fault cannot leak into the next test.
  void TearDown() override { kest::fault::Reset(); }
  std::string TextOf(LONG oid) {
    ComPtr<IFeature> f;
    EXPECT_OK(labels_->GetFeature(oid, f.put()));
    // The symbol starts blank, so whatever Describe returns beyond blanks and zeros was filled in
    // by ReadTextSymbol from the stored feature.
    auto s = Symbol("", 0, 0, "", 0);
    EXPECT_OK(util_->ReadTextSymbol(f.get(), s.get()));
    return Describe(s.get());
  }

  ComPtr<IDatabaseEdit> db_;
  ComPtr<IFeatureClass> labels_, roads_;
  ComPtr<IAnnotationUtility> util_;
};

TEST_F(AnnotationTest, TextAndStyleAreStoredAndUndoneWithTheFeature) {
  LONG type = 0, scale = 0;
  ASSERT_OK(labels_->get_FeatureType(&type));
  EXPECT_EQ(FEATURE_TYPE_ANNOTATION, type);
  ASSERT_OK(labels_->get_ShapeType(&type));
  EXPECT_EQ(kGeometryText, type);
  ComPtr<IAnnotationClassInfo> info;
  ASSERT_OK(labels_->get_AnnotationInfo(info.put()));
  ASSERT_OK(info->get_ReferenceScale(&scale));
  EXPECT_EQ(2000, scale);

  ASSERT_OK(db_->StartEditOperation());
  ComPtr<IFeature> f;
  ASSERT_OK(labels_->CreateFeature(f.put()));
  ASSERT_OK(f->get_FeatureType(&type));
  EXPECT_EQ(FEATURE_TYPE_ANNOTATION, type);
  ASSERT_OK(f->put_Shape(Pt(5, 6).As<IGeometry>().get()));
  ASSERT_OK(util_->WriteTextSymbol(Symbol("名称 一", 12, 255, "SimSun", 1).get(), f.get()));
  ASSERT_OK(f->Store());
  LONG oid;
  ASSERT_OK(f->get_OID(&oid));
  ASSERT_OK(db_->StopEditOperation());
  const std::string first = "名称 一|SimSun|12.000000|255|1";
  EXPECT_EQ(first, TextOf(oid));

  // A second operation, kept apart from the creation, so that undo can take back the new text
  // while the feature stays.
  ASSERT_OK(db_->StartEditOperation());
  ASSERT_OK(util_->WriteTextSymbol(Symbol("second", 8, 0xFF00, "Sans", 2).get(), f.get()));
  ASSERT_OK(f->Store());
  ASSERT_OK(db_->StopEditOperation());
  EXPECT_EQ("second|Sans|8.000000|65280|2", TextOf(oid));
  ASSERT_OK(db_->UndoEditOperation());
  EXPECT_EQ(first, TextOf(oid));
  // The second undo reverses the creation itself, so the lookup by id fails. One redo then brings
  // back the row together with its first text, not the second one.
  ASSERT_OK(db_->UndoEditOperation());
  ComPtr<IFeature> gone;
  EXPECT_EQ(E_INVALIDARG, labels_->GetFeature(oid, gone.put()));
  ASSERT_OK(db_->RedoEditOperation());
  EXPECT_EQ(first, TextOf(oid));

  // A store whose second write (the text) fails leaves neither the row nor the text changed.
  ASSERT_OK(db_->StartEditOperation());
  ComPtr<IFeature> g;
  ASSERT_OK(labels_->GetFeature(oid, g.put()));
  ASSERT_OK(g->put_Shape(Pt(50, 60).As<IGeometry>().get()));
  ASSERT_OK(util_->WriteTextSymbol(Symbol("lost", 1, 1, "x", 0).get(), g.get()));
  // Armed just before Store so that earlier writes are not counted. The first write gets through
  // and must be rolled back when the second fails, while the surrounding operation can still be
  // closed normally.
  kest::fault::Arm(kDbWritePoint, 2);
  EXPECT_EQ(E_FEATURE_STORE_FAILED, g->Store());
  ASSERT_OK(db_->StopEditOperation());
  EXPECT_EQ(first, TextOf(oid));
  // Fetched again because g was given the new shape; a separate feature shows what the database
  // holds, which must still be the point 5, 6.
  ComPtr<IFeature> stored;
  ASSERT_OK(labels_->GetFeature(oid, stored.put()));
  ComPtr<IGeometry> at;
  ASSERT_OK(stored->get_Shape(at.put()));
  EXPECT_TRUE(SameShape(Pt(5, 6).As<IGeometry>().get(), at.get()));
}

TEST_F(AnnotationTest, OrdinaryFeaturesHaveNoTextAndGeometriesMove) {
  ComPtr<IFeature> road;
  ASSERT_OK(roads_->CreateFeature(road.put()));
  auto s = Symbol("t", 1, 1, "f", 0);
  // A polyline class has no text to read or write, so both directions refuse its features with
  // E_INVALIDARG, while a null feature gives E_POINTER.
  EXPECT_EQ(E_INVALIDARG, util_->ReadTextSymbol(road.get(), s.get()));
  EXPECT_EQ(E_INVALIDARG, util_->WriteTextSymbol(s.get(), road.get()));
  EXPECT_EQ(E_POINTER, util_->ReadTextSymbol(nullptr, s.get()));

  struct Case {
    const char* name;
    ComPtr<IGeometry> shape, moved;
  };
  // The move from (1, 1) to (4, -1) is an offset of (3, -2). The envelope corner (2, 1) therefore
  // lands on (5, -1), and the arc's middle point (1, 1) on (4, -1), which keeps the curve's form.
  const Case cases[] = {
      {"envelope", Box(0, 0, 2, 1), Box(3, -2, 5, -1)},
      {"polyline with an arc", Curve(false, {Arc({0, 0}, {1, 1}, {2, 0})}),
       Curve(false, {Arc({3, -2}, {4, -1}, {5, -2})})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_OK(util_->MoveGeometry(c.shape.get(), Pt(1, 1).get(), Pt(4, -1).get()));
    // MoveGeometry changes the geometry it is given, so the original object is the one compared.
    EXPECT_TRUE(SameShape(c.moved.get(), c.shape.get()));
  }
}

}  // namespace
}  // namespace kest::platform::data::test
