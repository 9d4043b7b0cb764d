// The feature collection contract, run over both classes that answer it: the module's own and
// the platform's, which callers get by class id. Item access and its result codes, the
// enumerator and its restarts, appending from other collections and from cursors (a failing
// cursor, a cursor that ends with S_FALSE or with a null feature, the collection added to
// itself), and the shapes of the features.
#include "editor/feature_collection.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "kestrt/creation.h"
#include "support/platform_fixture.h"
#include "support/shapes.h"
#include "support/test_objects.h"

namespace kest::edit {
namespace {

using kest::ComPtr;
using kest::test::MakePoint;
using kest::test::SameShape;

// A feature with a shape (or none); nothing else of it is used.
class FakeFeature : public IFeature, public kest::test::CTestObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(FakeFeature)
  KEST_INTERFACE(IFeature)
  KEST_END_INTERFACE_MAP()

  explicit FakeFeature(ComPtr<IGeometry> s = nullptr) : shape(std::move(s)) {}
  ComPtr<IGeometry> shape;

  // Each fake answers the same id, so features can't be told apart by OID. The tests compare
  // pointers instead.
  HRESULT get_OID(LONG* oid) override {
    *oid = 1;
    return S_OK;
  }
  HRESULT get_Shape(IGeometry** out) override { return shape.CopyTo(out); }
  HRESULT put_Shape(IGeometry*) override { return E_NOTIMPL; }
  HRESULT Store() override { return E_NOTIMPL; }
  HRESULT Delete() override { return E_NOTIMPL; }
  HRESULT get_Fields(IFields**) override { return E_NOTIMPL; }
  HRESULT get_Value(LONG, VARIANT*) override { return E_NOTIMPL; }
  HRESULT put_Value(LONG, VARIANT) override { return E_NOTIMPL; }
  HRESULT get_Class(IFeatureClass**) override { return E_NOTIMPL; }
  HRESULT get_FeatureType(LONG*) override { return E_NOTIMPL; }
};

// A cursor that plays a script of (result, feature) answers, then answers the last one again
// (up to a hundred times more, then S_NO_MORE_FEATURES, so that a runaway walk ends).
class ScriptedCursor : public IFeatureCursor, public kest::test::CTestObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(ScriptedCursor)
  KEST_INTERFACE(IFeatureCursor)
  KEST_END_INTERFACE_MAP()

  struct Answer {
    HRESULT result;
    // Not owned by the script. Whoever builds the script must keep the feature alive for as long
    // as the cursor may answer with it.
    IFeature* feature;
  };
  // The script needs at least one answer, because NextFeature indexes its last entry once the
  // calls run past the end.
  explicit ScriptedCursor(std::vector<Answer> s) : script(std::move(s)) {}
  std::vector<Answer> script;
  // Counts the calls answered from the script, replays included. The cut-off branch in NextFeature
  // leaves it alone, so it stops at script size plus 100.
  size_t calls = 0;

  HRESULT NextFeature(IFeature** out) override {
    if (calls >= script.size() + 100) {
      *out = nullptr;
      return S_NO_MORE_FEATURES;
    }
    // Past the end the index sticks to the last answer: with two entries, calls 0 and 1 read
    // entries 0 and 1, and call 5 reads entry 1 again.
    const Answer& a = script[std::min(calls, script.size() - 1)];
    ++calls;
    *out = a.feature;
    // The caller releases what it gets, so each answer hands out a reference of its own. Without
    // it a replayed feature would be released more often than it was referenced.
    if (a.feature) a.feature->AddRef();
    return a.result;
  }
};

// Goes through the IFeature base, so that the IUnknown pointer comes by the same path as the
// IFeature pointers in the cursor scripts. The object made here is a temporary, so the returned
// pointer has to hold its own reference.
ComPtr<IUnknown> NewFeature(ComPtr<IGeometry> shape = nullptr) {
  return ComPtr<IUnknown>(static_cast<IFeature*>(kest::MakeObject<FakeFeature>(shape).get()));
}

// The module's class, made directly.
struct ModuleCollection {
  static ComPtr<IFeatureCollection> Make() {
    return ComPtr<IFeatureCollection>(kest::MakeObject<CFeatureCollection>().get());
  }
};
// The platform's class, created by class id as the snap cache and the select tool create it.
struct PlatformCollection {
  static ComPtr<IFeatureCollection> Make() {
    // The platform has to be ready before the class can be created. EXPECT is used because ASSERT
    // can't stand in a function that returns a value; a failed creation then stops the test at the
    // null check in SetUp.
    EXPECT_EQ(S_OK, kest::test::UsePlatform());
    ComPtr<IFeatureCollection> list;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_FeatureCollection, nullptr, CLSCTX_ALL,
                                     IID_IFeatureCollection, list.put_void()));
    return list;
  }
};

template <class Maker>
class FeatureCollectionTest : public ::testing::Test {
 protected:
  // list_ and enum_ are two interfaces of one object, so a change made through List() can act on
  // the position that Enum() holds. The three features are only created here; a test that wants
  // them in the list calls Fill.
  void SetUp() override {
    list_ = NewList();
    ASSERT_TRUE(list_);
    enum_ = list_.template As<IEnumFeature>();
    ASSERT_TRUE(enum_);
    for (int i = 0; i < 3; ++i) features_.push_back(NewFeature());
  }
  static ComPtr<IFeatureCollection> NewList() { return Maker::Make(); }
  IFeatureCollection* List() { return list_.get(); }
  IEnumFeature* Enum() { return enum_.get(); }
  void Fill() {
    for (const auto& f : features_) ASSERT_EQ(S_OK, List()->Add(f.get()));
  }
  // Reads the list by index, apart from the enumerator. The returned pointers carry no reference
  // and serve for identity checks only, while the list or the fixture still holds the objects.
  std::vector<IUnknown*> Items() {
    std::vector<IUnknown*> items;
    LONG n = 0;
    EXPECT_EQ(S_OK, List()->get_Count(&n));
    for (LONG i = 0; i < n; ++i) {
      ComPtr<IUnknown> item;
      EXPECT_EQ(S_OK, List()->get_Item(i, item.put()));
      items.push_back(item.get());
    }
    return items;
  }
  // What Next gives until it stops.
  std::vector<IUnknown*> Enumerated() {
    // Starts wherever the enumerator stands and does not call Reset, so a full result proves that
    // something else had already sent it back to the start. It leaves the enumerator at the end.
    std::vector<IUnknown*> got;
    for (;;) {
      ComPtr<IUnknown> item;
      if (Enum()->Next(item.put()) != S_OK) break;
      got.push_back(item.get());
    }
    return got;
  }

  ComPtr<IFeatureCollection> list_;
  ComPtr<IEnumFeature> enum_;
  std::vector<ComPtr<IUnknown>> features_;
};

using Classes = ::testing::Types<ModuleCollection, PlatformCollection>;
// Makes the test names end in Module or Platform instead of a bare type index.
class ClassNames {
 public:
  template <class T>
  static std::string GetName(int) {
    return std::is_same_v<T, ModuleCollection> ? "Module" : "Platform";
  }
};
TYPED_TEST_SUITE(FeatureCollectionTest, Classes, ClassNames);

TYPED_TEST(FeatureCollectionTest, IndexedAccessAnswersOutsideTheListWithoutChangingIt) {
  this->Fill();
  IUnknown* a = this->features_[0].get();
  IUnknown* b = this->features_[1].get();
  IUnknown* c = this->features_[2].get();
  ComPtr<IUnknown> replacement = NewFeature();
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas can't capture anything; the list and the spare
    // feature come in as arguments.
    HRESULT (*call)(IFeatureCollection*, IUnknown*);
    HRESULT result;
  };
  // With three items the valid indexes are 0 to 2. Outside them get_Item and put_Item answer
  // S_FALSE, which still passes a SUCCEEDED check, while Remove answers E_INVALIDARG.
  const Case cases[] = {
      {"put null", [](IFeatureCollection* l, IUnknown*) { return l->put_Item(0, nullptr); },
       E_INVALIDARG},
      {"put -1", [](IFeatureCollection* l, IUnknown* r) { return l->put_Item(-1, r); }, S_FALSE},
      {"put at count", [](IFeatureCollection* l, IUnknown* r) { return l->put_Item(3, r); },
       S_FALSE},
      {"get null out", [](IFeatureCollection* l, IUnknown*) { return l->get_Item(0, nullptr); },
       E_INVALIDARG},
      {"get at count",
       [](IFeatureCollection* l, IUnknown*) {
         // Starts as a non-null junk value, so the null check after the call shows that get_Item
         // itself cleared it. A raw pointer is used because a smart one would try to release the
         // junk.
         IUnknown* out = reinterpret_cast<IUnknown*>(1);
         HRESULT hr = l->get_Item(3, &out);
         EXPECT_EQ(nullptr, out);
         return hr;
       },
       S_FALSE},
      {"remove -1", [](IFeatureCollection* l, IUnknown*) { return l->Remove(-1); }, E_INVALIDARG},
      {"remove at count", [](IFeatureCollection* l, IUnknown*) { return l->Remove(3); },
       E_INVALIDARG},
      {"add null", [](IFeatureCollection* l, IUnknown*) { return l->Add(nullptr); }, E_INVALIDARG},
      {"count null", [](IFeatureCollection* l, IUnknown*) { return l->get_Count(nullptr); },
       E_INVALIDARG},
      {"add from null", [](IFeatureCollection* l, IUnknown*) { return l->AddFrom(nullptr); },
       E_INVALIDARG},
      {"add from a non-collection",
       [](IFeatureCollection* l, IUnknown* r) { return l->AddFrom(r); }, E_INVALIDARG},
      {"from null cursor",
       [](IFeatureCollection* l, IUnknown*) { return l->AddFromCursor(nullptr); }, E_INVALIDARG},
      {"shapes null out", [](IFeatureCollection* l, IUnknown*) { return l->get_Shapes(nullptr); },
       E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, c.call(this->List(), replacement.get()));
    // The cases share one list without refilling it. The third item is spelled out because the
    // loop variable hides the outer c.
    EXPECT_EQ((std::vector<IUnknown*>{a, b, this->features_[2].get()}), this->Items());
  }

  // Traced: a, b, c becomes a, replacement, c, and removing index 0 leaves replacement, c.
  EXPECT_EQ(S_OK, this->List()->put_Item(1, replacement.get()));
  EXPECT_EQ(S_OK, this->List()->Remove(0));
  EXPECT_EQ((std::vector<IUnknown*>{replacement.get(), c}), this->Items());
  EXPECT_EQ(S_OK, this->List()->RemoveAll());
  EXPECT_EQ(std::vector<IUnknown*>{}, this->Items());
  EXPECT_EQ(S_OK, this->List()->Remove(5));  // an empty list has nothing to refuse
}

TYPED_TEST(FeatureCollectionTest, EnumerationRestartsAfterEveryChange) {
  ComPtr<IUnknown> item;
  EXPECT_EQ(E_INVALIDARG, this->Enum()->Next(nullptr));
  EXPECT_EQ(S_FALSE, this->Enum()->Next(item.put()));  // empty
  this->Fill();
  IUnknown* a = this->features_[0].get();
  IUnknown* b = this->features_[1].get();
  IUnknown* c = this->features_[2].get();

  // Two steps put the enumerator in the middle. If Add did not restart it, Enumerated would give
  // only c and d.
  ASSERT_EQ(S_OK, this->Enum()->Next(item.put()));
  EXPECT_EQ(a, item.get());
  ASSERT_EQ(S_OK, this->Enum()->Next(item.put()));
  EXPECT_EQ(b, item.get());
  ComPtr<IUnknown> d = NewFeature();
  ASSERT_EQ(S_OK, this->List()->Add(d.get()));  // back to the first item
  EXPECT_EQ((std::vector<IUnknown*>{a, b, c, d.get()}), this->Enumerated());
  EXPECT_EQ(S_FALSE, this->Enum()->Next(item.put()));  // stays at the end
  // item last received b, so null here means that the call at the end left no old feature behind.
  EXPECT_EQ(nullptr, item.get());

  // The enumerator stands at the end, so the full walks after Remove and put_Item each depend on
  // the change restarting it.
  ASSERT_EQ(S_OK, this->List()->Remove(1));
  EXPECT_EQ((std::vector<IUnknown*>{a, c, d.get()}), this->Enumerated());
  ASSERT_EQ(S_OK, this->List()->put_Item(0, b));
  EXPECT_EQ((std::vector<IUnknown*>{b, c, d.get()}), this->Enumerated());
  // Here the list has not changed since the last walk reached the end, so only Reset can bring the
  // items back.
  ASSERT_EQ(S_OK, this->Enum()->Reset());
  EXPECT_EQ((std::vector<IUnknown*>{b, c, d.get()}), this->Enumerated());
}

TYPED_TEST(FeatureCollectionTest, AddFromCursorAppendsUntilTheEndAndTakesBackACutShortRead) {
  // These two own the features; the scripts and the expected lists below hold plain pointers to
  // them.
  auto f0 = kest::MakeObject<FakeFeature>();
  auto f1 = kest::MakeObject<FakeFeature>();
  IFeature* a = f0.get();
  IFeature* b = f1.get();
  struct Case {
    const char* name;
    std::vector<ScriptedCursor::Answer> script;
    HRESULT result;
    std::vector<IUnknown*> appended;
  };
  // In the second case b follows the null feature and must not be appended. In the third the
  // cursor repeats its null answer, so the walk has to stop on the null rather than wait for an
  // end code. In the last, a and b were already read when the failure came and must be gone
  // afterwards.
  const Case cases[] = {
      {"two, then the end", {{S_OK, a}, {S_OK, b}, {S_NO_MORE_FEATURES, nullptr}}, S_OK, {a, b}},
      {"a null feature ends the walk",
       {{S_OK, a}, {S_OK, nullptr}, {S_OK, b}, {S_NO_MORE_FEATURES, nullptr}},
       S_OK,
       {a}},
      {"a cursor that answers S_OK without a feature for ever",
       {{S_OK, a}, {S_OK, nullptr}},
       S_OK,
       {a}},
      {"an enumerator's end", {{S_OK, a}, {S_FALSE, nullptr}}, S_OK, {a}},
      {"the cursor fails", {{S_OK, a}, {S_OK, b}, {E_FAIL, nullptr}}, E_FAIL, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(S_OK, this->List()->RemoveAll());
    // One item is there before the walk, so the failing case shows that only the items from the
    // cursor are taken back, not the whole list.
    IUnknown* kept = this->features_[0].get();
    ASSERT_EQ(S_OK, this->List()->Add(kept));
    auto cursor = kest::MakeObject<ScriptedCursor>(c.script);
    EXPECT_EQ(c.result, this->List()->AddFromCursor(cursor.get()));
    // For the script of a feature and then a null, two calls are allowed; a third would replay the
    // null and raise the count to 3.
    EXPECT_LE(cursor->calls, c.script.size());  // nothing asked past the end
    std::vector<IUnknown*> expected{kept};
    expected.insert(expected.end(), c.appended.begin(), c.appended.end());
    EXPECT_EQ(expected, this->Items());
  }
}

TYPED_TEST(FeatureCollectionTest, AddingACollectionTakesItsItemsOnceAlsoFromItself) {
  this->Fill();
  // Made by the same maker as the list under test, so module is added to module and platform to
  // platform.
  ComPtr<IFeatureCollection> other = TestFixture::NewList();
  ComPtr<IUnknown> d = NewFeature();
  ASSERT_EQ(S_OK, other->Add(d.get()));
  ASSERT_EQ(S_OK, this->List()->AddFrom(other.get()));
  IUnknown* a = this->features_[0].get();
  IUnknown* b = this->features_[1].get();
  IUnknown* c = this->features_[2].get();
  EXPECT_EQ((std::vector<IUnknown*>{a, b, c, d.get()}), this->Items());

  // Growing while it is read must not make the walk chase its own end.
  ASSERT_EQ(S_OK, this->List()->AddCollection(this->List()));
  // Four items become exactly eight, so the walk has to stop at the count the list had when the
  // call began.
  EXPECT_EQ((std::vector<IUnknown*>{a, b, c, d.get(), a, b, c, d.get()}), this->Items());
}

TYPED_TEST(FeatureCollectionTest, ShapesAreTheFeaturesShapesInListOrder) {
  // The module's maker does not set up the platform, so the test does it before it asks for shapes
  // or makes points.
  ASSERT_EQ(S_OK, kest::test::UsePlatform());
  ComPtr<IUnknown> bag;
  ASSERT_EQ(S_OK, this->List()->get_Shapes(bag.put()));
  auto shapes = kest::QueryTo<IGeometryCollection>(bag.get());
  ASSERT_TRUE(shapes);
  // Starts at -1 so that the zero below must have been written by the call. An empty list still
  // yields a geometry collection, just one with nothing in it.
  LONG n = -1;
  EXPECT_EQ(S_OK, shapes->get_GeometryCount(&n));
  EXPECT_EQ(0, n);

  ComPtr<IGeometry> p1(MakePoint(1, 1).get()), p2(MakePoint(2, 2).get());
  // p2 goes in before p1, so the order checked at the end is the list's and not the order in which
  // the points were made.
  ASSERT_EQ(S_OK, this->List()->Add(NewFeature(p2).get()));
  ASSERT_EQ(S_OK, this->List()->Add(NewFeature().get()));  // a feature without a shape adds none
  // Add takes the other collection as a single item rather than unpacking it as AddFrom would, and
  // get_Shapes has to pass over it without failing.
  ASSERT_EQ(S_OK, this->List()->Add(TestFixture::NewList().get()));  // not a feature
  ASSERT_EQ(S_OK, this->List()->Add(NewFeature(p1).get()));
  ASSERT_EQ(S_OK, this->List()->get_Shapes(bag.put()));
  shapes = kest::QueryTo<IGeometryCollection>(bag.get());
  ASSERT_TRUE(shapes);
  ASSERT_EQ(S_OK, shapes->get_GeometryCount(&n));
  // Four items give two shapes. This stops the test on a wrong count, since the reads below need
  // indexes 0 and 1.
  ASSERT_EQ(2, n);
  ComPtr<IGeometry> first, second;
  ASSERT_EQ(S_OK, shapes->get_Geometry(0, first.put()));
  ASSERT_EQ(S_OK, shapes->get_Geometry(1, second.put()));
  // Compared by shape, not by pointer, so the test holds whether the result contains the same
  // geometry objects or copies.
  EXPECT_TRUE(SameShape(first.get(), p2.get()));
  EXPECT_TRUE(SameShape(second.get(), p1.get()));
}

}  // namespace
}  // namespace kest::edit
