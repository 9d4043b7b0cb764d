// A layer's selection: new and combined selections, adding single features, the live selection
// set, its search of every member and its subsets.
#include <gtest/gtest.h>

#include <functional>

#include "data_test_util.h"

namespace kest::platform::data::test {
namespace {

// Checks how a layer's selection changes and is read back, and what a layer reports of itself.
// SetUp stores six points, ids 1 to 6 at x = 0 to 50 with depth 0 to 5, then makes a layer whose
// clause, depth < 5, leaves out id 6. Tests act through selection_ and read through set_, fetched
// once before the first selection, so they rely on the layer keeping one live set. The edit
// session from SetUp stays open, and the test that deletes a feature needs it.
class SelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = OpenDb();
    cls_ = NewClass(db_.get(), u"wells", kGeometryPoint, {Field(u"depth", kFieldLong)});
    other_ = NewClass(db_.get(), u"other", kGeometryPoint);
    ASSERT_OK(db_->StartEditing());
    ASSERT_OK(db_->StartEditOperation());
    for (LONG i = 0; i < 6; ++i)
      StoreFeature(cls_.get(), Pt(i * 10.0, 0).As<IGeometry>().get(), {{"depth", V(i)}});
    StoreFeature(other_.get(), Pt(0, 0).As<IGeometry>().get());
    ASSERT_OK(db_->StopEditOperation());
    ASSERT_OK(MakeLayer(cls_.get(), VARIANT_TRUE, VARIANT_TRUE, u"depth < 5", layer_.put()));
    selection_ = layer_.As<IFeatureSelection>();
    ASSERT_OK(selection_->get_SelectionSet(set_.put()));
  }
  // The points lie at y = 0, inside the box, so x alone decides. Around(-5, 15) takes x = 0 and
  // 10, which are ids 1 and 2.
  ComPtr<IQueryFilter> Around(double x0, double x1) {
    auto f = Make<ISpatialFilter>(CreateSpatialFilter);
    EXPECT_OK(f->put_Geometry(Box(x0, -1, x1, 1).get()));
    return f.As<IQueryFilter>();
  }
  std::vector<LONG> Members(ISelectionSet* set) {
    ComPtr<IFeatureCursor> cursor;
    EXPECT_OK(set->Search(nullptr, cursor.put()));
    return Ids(cursor.get());
  }

  ComPtr<IDatabaseEdit> db_;
  ComPtr<IFeatureClass> cls_, other_;
  ComPtr<ILayer> layer_;
  ComPtr<IFeatureSelection> selection_;
  ComPtr<ISelectionSet> set_;
};

TEST_F(SelectionTest, NewCombinedAndSingleSelections) {
  using Ids = std::vector<LONG>;
  // Steps run in order on one selection, so members is the state after all steps so far, and a
  // refused step repeats the list before it.
  struct Step {
    const char* name;
    std::function<HRESULT()> act;
    HRESULT result;
    Ids members;
  };
  ComPtr<IFeature> fifth, foreign;
  // Id 6 has depth 5, outside the layer's clause. Selecting with no filter stops at id 5, yet Add
  // takes this feature: the clause limits SelectFeatures, not Add.
  ASSERT_OK(cls_->GetFeature(6, fifth.put()));
  // Its id 1 is also an id in wells and already selected when this one is added, so the member
  // list looks the same either way and only E_INVALIDARG shows the refusal.
  ASSERT_OK(other_->GetFeature(1, foreign.put()));
  const Step steps[] = {
      {"new",
       [&] { return selection_->SelectFeatures(Around(-5, 15).get(), SELECT_METHOD_NEW); },
       S_OK,
       {1, 2}},
      {"combine",
       [&] { return selection_->SelectFeatures(Around(25, 35).get(), 4); },
       S_OK,
       {1, 2, 4}},
      {"new again", [&] { return selection_->SelectFeatures(Around(15, 25).get(), 0); }, S_OK, {3}},
      {"the layer's clause holds",
       [&] { return selection_->SelectFeatures(nullptr, 4); },
       S_OK,
       {1, 2, 3, 4, 5}},
      {"other methods are refused",
       [&] { return selection_->SelectFeatures(nullptr, 1); },
       E_INVALIDARG,
       {1, 2, 3, 4, 5}},
      {"add one feature", [&] { return selection_->Add(fifth.get()); }, S_OK, {1, 2, 3, 4, 5, 6}},
      {"add one of another class",
       [&] { return selection_->Add(foreign.get()); },
       E_INVALIDARG,
       {1, 2, 3, 4, 5, 6}},
      {"add nothing", [&] { return selection_->Add(nullptr); }, E_INVALIDARG, {1, 2, 3, 4, 5, 6}},
      {"clear", [&] { return selection_->Clear(); }, S_OK, {}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(s.result, s.act());
    // With -1, a getter that writes nothing cannot pass the last step, where 0 is expected.
    LONG count = -1;
    ASSERT_OK(set_->get_Count(&count));
    EXPECT_EQ(static_cast<LONG>(s.members.size()), count);
    EXPECT_EQ(s.members, Members(set_.get()));  // Search(null) yields every member
    ComPtr<ISelectionSet> same;
    ASSERT_OK(selection_->get_SelectionSet(same.put()));
    EXPECT_TRUE(kest::SameObject(same.get(), set_.get()));
  }
}

TEST_F(SelectionTest, SubsetsAreNewSetsOfMembersTheFilterSelects) {
  ASSERT_OK(selection_->SelectFeatures(nullptr, SELECT_METHOD_NEW));
  ComPtr<ISelectionSet> subset;
  ASSERT_OK(set_->Select(Around(5, 25).get(), subset.put()));
  EXPECT_FALSE(kest::SameObject(subset.get(), set_.get()));
  EXPECT_EQ((std::vector<LONG>{2, 3}), Members(subset.get()));
  ComPtr<IFeatureCursor> cursor;
  // Depths 3 and 4 are ids 4 and 5. Id 6 would match too but is not a member: the search filters
  // the set, not the class.
  ASSERT_OK(set_->Search(WhereFilter("depth >= 3").get(), cursor.put()));
  EXPECT_EQ((std::vector<LONG>{4, 5}), Ids(cursor.get()));
  ASSERT_OK(selection_->Clear());
  LONG n = 0;
  ASSERT_OK(subset->get_Count(&n));
  EXPECT_EQ(2, n);  // a subset does not follow the layer's selection

  // A member deleted from the class is no longer found, though still counted.
  ASSERT_OK(db_->StartEditOperation());
  ComPtr<IFeature> f;
  ASSERT_OK(cls_->GetFeature(2, f.put()));
  ASSERT_OK(f->Delete());
  ASSERT_OK(db_->StopEditOperation());
  EXPECT_EQ((std::vector<LONG>{3}), Members(subset.get()));
  // The set was cleared above, so an unknown field is refused even with no members to test.
  EXPECT_EQ(E_INVALIDARG, set_->Select(WhereFilter("nosuch = 1").get(), subset.put()));
}

TEST(LayerProperties, AreThoseTheHostGave) {
  auto db = OpenDb();
  auto cls = NewClass(db.get(), u"texts", kGeometryText);
  ComPtr<ILayer> layer;
  ASSERT_OK(MakeLayer(cls.get(), VARIANT_FALSE, VARIANT_TRUE, nullptr, layer.put()));
  // 1 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a getter that writes nothing fails
  // the checks.
  VARIANT_BOOL visible = 1, selectable = 1;
  ASSERT_OK(layer->get_Visible(&visible));
  ASSERT_OK(layer->get_Selectable(&selectable));
  EXPECT_EQ(VARIANT_FALSE, visible);
  EXPECT_EQ(VARIANT_TRUE, selectable);
  LONG type = 0;
  ASSERT_OK(layer->get_ShapeType(&type));
  EXPECT_EQ(kGeometryText, type);
  ComPtr<IFeatureClass> back;
  ASSERT_OK(layer->get_FeatureClass(back.put()));
  EXPECT_TRUE(kest::SameObject(back.get(), cls.get()));
  ComPtr<ILayer> bad;
  EXPECT_EQ(E_INVALIDARG, MakeLayer(cls.get(), VARIANT_TRUE, VARIANT_TRUE, u"x = 1", bad.put()));
  EXPECT_FALSE(bad);
}

}  // namespace
}  // namespace kest::platform::data::test
