// The feature collection's contract: items, appending from collections and cursors, removal,
// the shapes of the members and the enumerator.
#include <gtest/gtest.h>

#include <functional>

#include "core/class_table.h"
#include "data_test_util.h"

namespace kest::platform::data::test {
namespace {

// Checks the feature collection against three stored point features. SetUp creates and reloads
// them, and the tests then refer to them by their index in features_ rather than by pointer. Items
// and NextItem translate what the collection or its enumerator returns into those indices by
// object identity, so a copy of a feature would not match. Both helpers look at the same
// collection object, through coll_ and enum_, so a change made through one interface shows in the
// other.
class FeatureCollectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = OpenDb();
    cls_ = NewClass(db_.get(), u"wells", kGeometryPoint);
    ASSERT_OK(db_->StartEditing());
    ASSERT_OK(db_->StartEditOperation());
    for (int i = 0; i < 3; ++i) StoreFeature(cls_.get(), Pt(i, i).As<IGeometry>().get());
    ASSERT_OK(db_->StopEditOperation());
    // Relies on the ids being 1 to 3 in a new class, so features_[0] is the feature with id 1 at
    // (0, 0).
    for (LONG i = 1; i <= 3; ++i) {
      ComPtr<IFeature> f;
      ASSERT_OK(cls_->GetFeature(i, f.put()));
      features_.push_back(f.As<IUnknown>());
    }
    ASSERT_OK(CreateFeatureCollection(nullptr, IID_IFeatureCollection, coll_.put_void()));
    // A second interface of the same object, not a separate enumerator; this is why changes to the
    // collection can reset it.
    enum_ = coll_.As<IEnumFeature>();
    ASSERT_TRUE(enum_);
  }
  // The items as indices into features_ (-1 for anything else).
  std::vector<int> Items() {
    std::vector<int> out;
    LONG n = 0;
    EXPECT_OK(coll_->get_Count(&n));
    for (LONG i = 0; i < n; ++i) {
      ComPtr<IUnknown> item;
      EXPECT_OK(coll_->get_Item(i, item.put()));
      int k = -1;
      for (size_t j = 0; j < features_.size(); ++j)
        if (kest::SameObject(item.get(), features_[j].get())) k = static_cast<int>(j);
      out.push_back(k);
    }
    return out;
  }
  // Returns the index of the next item, -2 for any result other than S_OK, and -1 for an object
  // that is not one of the fixture's features.
  int NextItem() {
    ComPtr<IUnknown> item;
    if (enum_->Next(item.put()) != S_OK) return -2;
    for (size_t j = 0; j < features_.size(); ++j)
      if (kest::SameObject(item.get(), features_[j].get())) return static_cast<int>(j);
    return -1;
  }

  ComPtr<IDatabaseEdit> db_;
  ComPtr<IFeatureClass> cls_;
  std::vector<ComPtr<IUnknown>> features_;
  ComPtr<IFeatureCollection> coll_;
  ComPtr<IEnumFeature> enum_;
};

TEST_F(FeatureCollectionTest, ItemsAndTheirResultCodes) {
  ComPtr<IUnknown> out;
  LONG n = 0;
  EXPECT_EQ(E_INVALIDARG, coll_->Add(nullptr));
  EXPECT_EQ(E_INVALIDARG, coll_->get_Count(nullptr));
  // On an empty list any index is accepted, whereas the table below expects E_INVALIDARG for an
  // index at the count of a list with items.
  EXPECT_EQ(S_OK, coll_->Remove(5));  // an empty list
  ASSERT_OK(coll_->Add(features_[0].get()));
  ASSERT_OK(coll_->Add(features_[1].get()));
  struct Case {
    const char* name;
    std::function<HRESULT()> call;
    HRESULT result;
    std::vector<int> items;
  };
  // The rows run in order on one collection, and items is the state after the call, so a new or
  // moved row affects those after it. Adding the collection to itself turns {2} into {2, 2}: only
  // the items present at the start are appended.
  const Case cases[] = {
      {"get out of range", [&] { return coll_->get_Item(2, out.put()); }, S_FALSE, {0, 1}},
      {"get negative", [&] { return coll_->get_Item(-1, out.put()); }, S_FALSE, {0, 1}},
      {"get to null", [&] { return coll_->get_Item(0, nullptr); }, E_INVALIDARG, {0, 1}},
      {"put null", [&] { return coll_->put_Item(0, nullptr); }, E_INVALIDARG, {0, 1}},
      {"put out of range", [&] { return coll_->put_Item(2, features_[2].get()); }, S_FALSE, {0, 1}},
      {"put", [&] { return coll_->put_Item(1, features_[2].get()); }, S_OK, {0, 2}},
      {"remove at the count", [&] { return coll_->Remove(2); }, E_INVALIDARG, {0, 2}},
      {"remove", [&] { return coll_->Remove(0); }, S_OK, {2}},
      {"add from nothing", [&] { return coll_->AddFrom(nullptr); }, E_INVALIDARG, {2}},
      {"add from a non-collection",
       [&] { return coll_->AddFrom(features_[0].get()); },
       E_INVALIDARG,
       {2}},
      {"add collection null", [&] { return coll_->AddCollection(nullptr); }, E_INVALIDARG, {2}},
      {"add itself", [&] { return coll_->AddFrom(coll_.get()); }, S_OK, {2, 2}},
      {"add from cursor null", [&] { return coll_->AddFromCursor(nullptr); }, E_INVALIDARG, {2, 2}},
      {"remove all", [&] { return coll_->RemoveAll(); }, S_OK, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, c.call());
    // Checked after refused calls as well, which must leave the items as they were.
    EXPECT_EQ(c.items, Items());
  }
  ASSERT_OK(coll_->get_Count(&n));
  EXPECT_EQ(0, n);
}

TEST_F(FeatureCollectionTest, AppendsFromCursorsAndCollections) {
  ComPtr<IFeatureCursor> cursor;
  ASSERT_OK(cls_->Search(nullptr, cursor.put()));
  // Passing the cursor once takes every remaining feature, here all three, because the search had
  // no filter.
  ASSERT_OK(coll_->AddFromCursor(cursor.get()));
  LONG n = 0;
  ASSERT_OK(coll_->get_Count(&n));
  EXPECT_EQ(3, n);
  ComPtr<IFeatureCollection> other;
  ASSERT_OK(CreateFeatureCollection(nullptr, IID_IFeatureCollection, other.put_void()));
  ASSERT_OK(other->AddCollection(coll_.get()));
  ASSERT_OK(other->get_Count(&n));
  EXPECT_EQ(3, n);
  ComPtr<IUnknown> a, b;
  ASSERT_OK(coll_->get_Item(1, a.put()));
  ASSERT_OK(other->get_Item(1, b.put()));
  EXPECT_TRUE(kest::SameObject(a.get(), b.get()));  // the same features, not copies
}

TEST_F(FeatureCollectionTest, ShapesAreTheMembersOwnShapesInOrder) {
  ComPtr<IUnknown> empty;
  ASSERT_OK(coll_->get_Shapes(empty.put()));
  auto empty_bag = empty.As<IGeometryCollection>();
  ASSERT_TRUE(empty_bag);
  // Starts at -1 so that the expected 0 can only come from the call.
  LONG n = -1;
  ASSERT_OK(empty_bag->get_GeometryCount(&n));
  EXPECT_EQ(0, n);
  EXPECT_EQ(E_INVALIDARG, coll_->get_Shapes(nullptr));

  // Added in the reverse of id order, so a bag sorted by id would fail the comparison below.
  ASSERT_OK(coll_->Add(features_[2].get()));
  ASSERT_OK(coll_->Add(features_[0].get()));
  ComPtr<IUnknown> shapes;
  ASSERT_OK(coll_->get_Shapes(shapes.put()));
  auto bag = shapes.As<IGeometryCollection>();
  ASSERT_OK(bag->get_GeometryCount(&n));
  ASSERT_EQ(2, n);
  for (LONG i = 0; i < 2; ++i) {
    ComPtr<IGeometry> member, own;
    ASSERT_OK(bag->get_Geometry(i, member.put()));
    // Maps the bag position back to the feature added there: position 0 is features_[2] and
    // position 1 is features_[0].
    ASSERT_OK(features_[i == 0 ? 2 : 0].As<IFeature>()->get_Shape(own.put()));
    EXPECT_TRUE(kest::SameObject(member.get(), own.get())) << i;
  }
  ComPtr<IUnknown> again;
  ASSERT_OK(coll_->get_Shapes(again.put()));
  EXPECT_FALSE(kest::SameObject(again.get(), shapes.get()));  // a new bag each time
}

TEST_F(FeatureCollectionTest, EnumeratorStartsAgainAfterEveryChange) {
  ComPtr<IUnknown> item;
  EXPECT_EQ(S_FALSE, enum_->Next(item.put()));  // empty
  EXPECT_EQ(E_INVALIDARG, enum_->Next(nullptr));
  ASSERT_OK(coll_->Add(features_[0].get()));
  ASSERT_OK(coll_->Add(features_[1].get()));
  EXPECT_EQ(0, NextItem());
  // One item has been read by now. Without the reset the next call would give 1 instead of 0.
  ASSERT_OK(coll_->Add(features_[2].get()));  // resets
  EXPECT_EQ(0, NextItem());
  EXPECT_EQ(1, NextItem());
  EXPECT_EQ(2, NextItem());
  EXPECT_EQ(-2, NextItem());  // S_FALSE at the end
  ASSERT_OK(enum_->Reset());
  EXPECT_EQ(0, NextItem());
  // Leaves features 1 and 2. Starting again gives 1; an enumerator still at position 1 would give
  // 2.
  ASSERT_OK(coll_->Remove(0));
  EXPECT_EQ(1, NextItem());
}

TEST(FeatureCollectionClass, IsCreatableThroughThePlatformClassTable) {
  bool found = false;
  for (const kest::ClassEntry& e : DataClasses()) {
    // The ids are compared by value through the pointer in the entry.
    if (*e.clsid != CLSID_FeatureCollection) continue;
    found = true;
    ComPtr<IFeatureCollection> c;
    // Uses the table's own creator, so the entry's id and its function are checked together.
    ASSERT_OK(e.create(nullptr, IID_IFeatureCollection, c.put_void()));
    EXPECT_TRUE(c);
  }
  // Without this check a table that lacks the class would pass, since the loop would skip every
  // entry.
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace kest::platform::data::test
