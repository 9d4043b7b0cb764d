// The snap cache over small in-memory feature classes: the class list, refresh of the box, the
// attribute condition handed to each search, the shapes and envelopes handed out, the entry
// maintenance, and the envelope index that must give the same candidates as a scan of the cache.
#include "snap/snap_cache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/edit_object.h"
#include "kestrt/creation.h"
#include "snap/creators.h"
#include "snap/envelope_index.h"
#include "snap_test_objects.h"

namespace kest::edit {
namespace {

using kest::ComPtr;

// Runs the snap cache against fake feature classes held in memory and compares the envelope index
// with a plain scan. A fake class answers a search with the features whose envelopes meet the
// filter's window and logs the condition it was given, so tests see both what the cache holds and
// what it asked for. The usual course is to list classes, refresh round a point and read the
// contents back by object id; listing a class does not load it. The fixture builds a new cache and
// two classes for each test.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using snaptest::New;
using snaptest::Pt;

// A straight polyline from (x1, y1) to (x2, y2).
ComPtr<IGeometry> Segment(double x1, double y1, double x2, double y2) {
  // Points go into a path and the path into the polyline, whose parts are paths. The checks are
  // EXPECT and not ASSERT because ASSERT works only in functions returning void.
  auto path = New<IPointCollection>(CLSID_Path);
  EXPECT_EQ(S_OK, path->AddPoint(Pt(x1, y1).get()));
  EXPECT_EQ(S_OK, path->AddPoint(Pt(x2, y2).get()));
  auto line = New<IGeometryCollection>(CLSID_Polyline);
  EXPECT_EQ(S_OK, line->AddGeometry(path.As<IGeometry>().get()));
  return line.As<IGeometry>();
}

// Counts every fake feature alive in the process, the fixture's own included, so a test has to
// compare with a count taken at its start.
int g_liveFeatures = 0;

// Only the object id and the shape work; the remaining calls answer E_NOTIMPL. A cache that began
// to read fields or the owning class would meet that error here.
class FakeFeature : public IFeature, public CEditObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(FakeFeature)
  KEST_INTERFACE(IFeature)
  KEST_END_INTERFACE_MAP()
  FakeFeature() { ++g_liveFeatures; }
  ~FakeFeature() override { --g_liveFeatures; }

  HRESULT get_OID(LONG* oid) override { return *oid = oid_, S_OK; }
  HRESULT get_Shape(IGeometry** shape) override { return shape_.CopyTo(shape); }
  HRESULT put_Shape(IGeometry* shape) override { return shape_ = shape, S_OK; }
  HRESULT Store() override { return E_NOTIMPL; }
  HRESULT Delete() override { return E_NOTIMPL; }
  HRESULT get_Fields(IFields**) override { return E_NOTIMPL; }
  HRESULT get_Value(LONG, VARIANT*) override { return E_NOTIMPL; }
  HRESULT put_Value(LONG, VARIANT) override { return E_NOTIMPL; }
  HRESULT get_Class(IFeatureClass**) override { return E_NOTIMPL; }
  HRESULT get_FeatureType(LONG*) override { return E_NOTIMPL; }

  LONG oid_ = 0;
  ComPtr<IGeometry> shape_;
};

ComPtr<IFeature> Feature(LONG oid, ComPtr<IGeometry> shape) {
  auto f = kest::MakeObject<FakeFeature>();
  f->oid_ = oid;
  f->shape_ = shape;
  return ComPtr<IFeature>(static_cast<IFeature*>(f.get()));
}

// Holds its own list of references, filled when the search runs, so changing the class's feature
// list later does not disturb a cursor already handed out.
class FakeCursor : public IFeatureCursor, public CEditObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(FakeCursor)
  KEST_INTERFACE(IFeatureCursor)
  KEST_END_INTERFACE_MAP()
  HRESULT NextFeature(IFeature** feature) override {
    *feature = nullptr;
    // At the end the output is already null and the status is S_NO_MORE_FEATURES, so a reading
    // loop can stop on either.
    if (next_ == items_.size()) return S_NO_MORE_FEATURES;
    return items_[next_++].CopyTo(feature);
  }
  std::vector<ComPtr<IFeature>> items_;
  size_t next_ = 0;
};

// A feature class over a list of features. Its search hands out the features whose shape's
// envelope meets the filter's geometry, as the database would, and records what it was asked.
class FakeClassBase : public IFeatureClass, public CEditObject {
 public:
  HRESULT CreateFeature(IFeature**) override { return E_NOTIMPL; }
  HRESULT GetFeature(LONG, IFeature**) override { return E_NOTIMPL; }
  HRESULT Search(IQueryFilter* filter, IFeatureCursor** cursor) override {
    // Counted before the failure exit, so a failed search counts as well.
    ++searches;
    *cursor = nullptr;
    if (failSearch) return E_FAIL;
    BSTR clause = nullptr;
    EXPECT_EQ(S_OK, filter->get_WhereClause(&clause));
    // One entry is logged for each search that gets this far, and a search without a condition
    // logs an empty string, so the list shows both the number and the text of the conditions.
    clauses.push_back(kest::Bstr::Adopt(clause).utf8());
    ComPtr<IGeometry> window;
    // A filter without a geometry leaves the window null, and then each feature is returned.
    if (auto spatial = kest::QueryTo<ISpatialFilter>(filter)) {
      EXPECT_EQ(S_OK, spatial->get_Geometry(window.put()));
    }
    auto c = kest::MakeObject<FakeCursor>();
    for (const ComPtr<IFeature>& f : features) {
      ComPtr<IGeometry> shape;
      EXPECT_EQ(S_OK, f->get_Shape(shape.put()));
      // Features without a shape pass whatever the window, so the cache has to cope with them
      // itself.
      if (!window || !shape || Meets(window.get(), shape.get())) c->items_.push_back(f);
    }
    *cursor = static_cast<IFeatureCursor*>(c.get());
    (*cursor)->AddRef();
    return S_OK;
  }
  HRESULT get_ShapeType(LONG*) override { return E_NOTIMPL; }
  HRESULT get_FeatureType(LONG*) override { return E_NOTIMPL; }
  HRESULT get_ClassID(LONG*) override { return E_NOTIMPL; }
  HRESULT get_AnnotationInfo(IAnnotationClassInfo**) override { return E_NOTIMPL; }
  HRESULT get_Fields(IFields**) override { return E_NOTIMPL; }

  static bool Meets(IGeometry* a, IGeometry* b) {
    ComPtr<IEnvelope> ea, eb;
    EXPECT_EQ(S_OK, a->get_Envelope(ea.put()));
    EXPECT_EQ(S_OK, b->get_Envelope(eb.put()));
    double a0, a1, a2, a3, b0, b1, b2, b3;
    (void)ea->get_XMin(&a0), (void)ea->get_YMin(&a1), (void)ea->get_XMax(&a2);
    (void)ea->get_YMax(&a3), (void)eb->get_XMin(&b0), (void)eb->get_YMin(&b1);
    (void)eb->get_XMax(&b2), (void)eb->get_YMax(&b3);
    // Touching edges count, and envelopes without height work too: a level road has YMin equal to
    // YMax. Feature 9 starts at x = 50 and fails against a box ending at 15, since 15 >= 50 is
    // false.
    return a2 >= b0 && a0 <= b2 && a3 >= b1 && a1 <= b3;
  }

  // Open to the tests, which swap shapes or clear the list after loading to tell cached state from
  // current state.
  std::vector<ComPtr<IFeature>> features;
  std::vector<std::string> clauses;
  int searches = 0;
  bool failSearch = false;
};

// Does not answer IFeatureClassDefinition, so the cache has to search it without a condition.
class FakeClass : public FakeClassBase {
 public:
  KEST_BEGIN_INTERFACE_MAP(FakeClass)
  KEST_INTERFACE(IFeatureClass)
  KEST_END_INTERFACE_MAP()
};

// Adds the definition interface, through which the cache reads the condition it passes to the
// search.
class FakeClassWithClause : public FakeClassBase, public IFeatureClassDefinition {
 public:
  KEST_BEGIN_INTERFACE_MAP(FakeClassWithClause)
  KEST_INTERFACE(IFeatureClass)
  KEST_INTERFACE(IFeatureClassDefinition)
  KEST_END_INTERFACE_MAP()
  HRESULT get_WhereClause(BSTR* clause) override {
    *clause = kest::Bstr(clause_).Detach();
    return S_OK;
  }
  HRESULT put_WhereClause(BSTR clause) override {
    clause_ = kest::Bstr(kest::BstrView(clause)).utf8();
    return S_OK;
  }
  std::string clause_;
};

template <class C = FakeClass>
ComPtr<C> MakeClass(std::vector<ComPtr<IFeature>> features) {
  auto c = kest::MakeObject<C>();
  c->features = std::move(features);
  return c;
}

IFeatureClass* AsClass(FakeClassBase* c) {
  return static_cast<IFeatureClass*>(c);
}

class SnapCacheTest : public testing::Test {
 protected:
  // Roads lists feature 7 before 3, so a cache that kept the search order would not pass for one
  // that sorts by id. Feature 9 lies far from the boxes the tests load.
  void SetUp() override {
    cache = kest::MakeObject<CSnapCache>();
    roads = MakeClass({Feature(7, Segment(0, 0, 10, 0)), Feature(3, Segment(0, 5, 10, 5)),
                       Feature(9, Segment(50, 50, 60, 60))});
    rivers = MakeClass({Feature(1, Segment(2, -2, 2, 8))});
  }
  // The object ids of the features GetAllFeatures hands out, in order.
  std::vector<LONG> CachedIds() {
    std::vector<LONG> ids;
    ComPtr<IFeatureCollection> all;
    EXPECT_EQ(S_OK, cache->GetAllFeatures(all.put()));
    LONG n = 0;
    EXPECT_EQ(S_OK, all->get_Count(&n));
    for (LONG i = 0; i < n; ++i) {
      ComPtr<IUnknown> item;
      EXPECT_EQ(S_OK, all->get_Item(i, item.put()));
      LONG id = -1;
      EXPECT_EQ(S_OK, kest::QueryTo<IFeature>(item.get())->get_OID(&id));
      ids.push_back(id);
    }
    return ids;
  }
  CEnvelope2D Extent() {
    ComPtr<IEnvelope> e;
    EXPECT_EQ(S_OK, cache->get_Extent(e.put()));
    CEnvelope2D r{};
    (void)e->get_XMin(&r.XMin), (void)e->get_YMin(&r.YMin);
    (void)e->get_XMax(&r.XMax), (void)e->get_YMax(&r.YMax);
    return r;
  }
  void ExpectExtent(CEnvelope2D want) {
    const CEnvelope2D got = Extent();
    // Exact comparison is fine because the expected corners are small whole numbers, which doubles
    // hold without rounding.
    EXPECT_EQ(want.XMin, got.XMin);
    EXPECT_EQ(want.YMin, got.YMin);
    EXPECT_EQ(want.XMax, got.XMax);
    EXPECT_EQ(want.YMax, got.YMax);
  }

  ComPtr<CSnapCache> cache;
  ComPtr<FakeClass> roads, rivers;
};

// Goes through the module's class factory, as a host does, so it covers the registration of the
// class id and the interface query; the other cache tests make the object directly.
TEST_F(SnapCacheTest, IsCreatableAsRegisteredClass) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(S_OK,
            EditModule().GetClassObject(CLSID_SnapCache, IID_IClassFactory, factory.put_void()));
  ComPtr<ISnapCache> created;
  EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, IID_ISnapCache, created.put_void()));
  EXPECT_TRUE(created);
}

TEST_F(SnapCacheTest, RefreshLoadsTheBoxInListOrderAndAscendingIds) {
  ExpectExtent({0, 0, 0, 0});  // never refreshed
  ASSERT_EQ(S_OK, cache->AddFeatureClass(AsClass(roads.get())));
  ASSERT_EQ(S_OK, cache->AddFeatureClass(AsClass(rivers.get())));
  EXPECT_EQ(std::vector<LONG>{}, CachedIds());  // added classes load nothing
  // The point is the centre and the sizes are full widths: 5 - 10 to 5 + 10 in x and 2 - 5 to 2 +
  // 5 in y.
  ASSERT_EQ(S_OK, cache->Refresh(Pt(5, 2).get(), 20, 10));
  ExpectExtent({-5, -3, 15, 7});
  EXPECT_EQ((std::vector<LONG>{3, 7, 1}), CachedIds());  // (9) lies outside the box

  // Sizes that are not positive or not finite leave box and contents alone and search nothing.
  const struct {
    double w, h;
  } refused[] = {{0, 10}, {20, 0}, {-1, 10}, {20, -5}, {kNaN, 10}, {20, INFINITY}};
  for (const auto& c : refused) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    EXPECT_EQ(S_FALSE, cache->Refresh(Pt(100, 100).get(), c.w, c.h));
    ExpectExtent({-5, -3, 15, 7});
    EXPECT_EQ((std::vector<LONG>{3, 7, 1}), CachedIds());
  }
  // The one search comes from the first Refresh. A refused size answers S_FALSE, which is still a
  // success code, whereas a null centre is an error.
  EXPECT_EQ(1, roads->searches);
  EXPECT_EQ(E_INVALIDARG, cache->Refresh(nullptr, 1, 1));
}

TEST_F(SnapCacheTest, ContainsPointCountsTheEdges) {
  ASSERT_EQ(S_OK, cache->Refresh(Pt(0, 0).get(), 4, 2));
  const struct {
    double x, y;
    // A caller comparing with VARIANT_TRUE, which is -1, would read this 1 as false; it has to
    // test for nonzero.
    VARIANT_BOOL inside;  // 1, not -1
  } cases[] = {{2, 1, 1}, {-2, -1, 1}, {0, 0, 1}, {2.0000001, 0, 0}, {0, -1.0000001, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y);
    // The preset -7 is neither answer, so a call that does not write its output fails the check.
    VARIANT_BOOL inside = -7;
    EXPECT_EQ(S_OK, cache->ContainsPoint(Pt(c.x, c.y).get(), &inside));
    EXPECT_EQ(c.inside, inside);
  }
}

TEST_F(SnapCacheTest, ClassList) {
  VARIANT_BOOL listed = -7;
  EXPECT_EQ(S_OK, cache->HasFeatureClass(AsClass(roads.get()), &listed));
  EXPECT_EQ(0, listed);
  ASSERT_EQ(S_OK, cache->AddFeatureClass(AsClass(roads.get())));
  ASSERT_EQ(S_OK, cache->AddFeatureClass(AsClass(roads.get())));  // no second entry
  EXPECT_EQ(S_OK, cache->HasFeatureClass(AsClass(roads.get()), &listed));
  EXPECT_EQ(1, listed);  // 1, not -1
  LONG count = 0;
  EXPECT_EQ(S_OK, cache->get_FeatureClassCount(&count));
  EXPECT_EQ(1, count);

  // A bad index is reported in two ways: removal answers S_FALSE and changes nothing, while
  // reading or replacing gives E_INVALIDARG.
  EXPECT_EQ(S_FALSE, cache->RemoveFeatureClass(1));  // index == count
  EXPECT_EQ(S_FALSE, cache->RemoveFeatureClass(-1));
  ComPtr<IFeatureClass> got;
  EXPECT_EQ(E_INVALIDARG, cache->get_FeatureClass(1, got.put()));
  EXPECT_EQ(E_INVALIDARG, cache->put_FeatureClass(1, AsClass(rivers.get())));
  EXPECT_EQ(E_INVALIDARG, cache->AddFeatureClass(nullptr));

  ComPtr<IFeatureCollection> features;
  // For a class that is not listed the call counts as a success in COM terms but returns no
  // collection, so callers must check the pointer or the exact status.
  EXPECT_EQ(S_FALSE, cache->GetFeatures(AsClass(rivers.get()), features.put()));  // not listed
  EXPECT_FALSE(features);
}

TEST_F(SnapCacheTest, ReplacingAClassReloadsTheBox) {
  ASSERT_EQ(S_OK, cache->AddFeatureClass(AsClass(roads.get())));
  ASSERT_EQ(S_OK, cache->AddFeatureClass(AsClass(rivers.get())));
  ASSERT_EQ(S_OK, cache->Refresh(Pt(5, 2).get(), 20, 10));
  // A class listed already, at its own index or another: nothing changes, nothing is searched.
  EXPECT_EQ(S_OK, cache->put_FeatureClass(0, AsClass(rivers.get())));
  EXPECT_EQ(S_OK, cache->put_FeatureClass(1, AsClass(rivers.get())));
  // The single search is the one made by Refresh; the two calls above added none.
  EXPECT_EQ(1, rivers->searches);

  auto lakes = MakeClass({Feature(4, Segment(1, 1, 3, 3))});
  // Replacing a class loads the new one at once for the current box, with no further Refresh.
  // Lakes takes over index 0, so its feature 4 comes before feature 1 of rivers: list order goes
  // before id order.
  EXPECT_EQ(S_OK, cache->put_FeatureClass(0, AsClass(lakes.get())));
  EXPECT_EQ((std::vector<LONG>{4, 1}), CachedIds());
  ComPtr<IFeatureClass> first;
  EXPECT_EQ(S_OK, cache->get_FeatureClass(0, first.put()));
  EXPECT_EQ(AsClass(lakes.get()), first.get());

  EXPECT_EQ(S_OK, cache->RemoveFeatureClass(0));
  EXPECT_EQ((std::vector<LONG>{1}), CachedIds());
}

// The condition is read per class, so one class's text must not carry over to the next search.
// Parcels comes first in the list, and the roads search after it has to show an empty condition.
TEST_F(SnapCacheTest, EachSearchGetsItsClassCondition) {
  auto parcels = MakeClass<FakeClassWithClause>({Feature(2, Segment(0, 0, 1, 1))});
  parcels->clause_ = "kind = 3";
  ASSERT_EQ(S_OK, cache->AddFeatureClass(AsClass(parcels.get())));
  ASSERT_EQ(S_OK, cache->AddFeatureClass(AsClass(roads.get())));  // answers no definition
  ASSERT_EQ(S_OK, cache->Refresh(Pt(0, 0).get(), 10, 10));
  EXPECT_EQ(std::vector<std::string>{"kind = 3"}, parcels->clauses);
  EXPECT_EQ(std::vector<std::string>{""}, roads->clauses);
}

// One failing search does not fail Refresh or keep the other classes from loading. The failed
// class is still in the list, yet GetFeatures answers S_FALSE for it, the same as for an unlisted
// class.
TEST_F(SnapCacheTest, AClassWhoseSearchFailsHasNoTable) {
  roads->failSearch = true;
  ASSERT_EQ(S_OK, cache->AddFeatureClass(AsClass(roads.get())));
  ASSERT_EQ(S_OK, cache->AddFeatureClass(AsClass(rivers.get())));
  ASSERT_EQ(S_OK, cache->Refresh(Pt(5, 2).get(), 20, 10));
  ComPtr<IFeatureCollection> features;
  EXPECT_EQ(S_FALSE, cache->GetFeatures(AsClass(roads.get()), features.put()));
  EXPECT_EQ((std::vector<LONG>{1}), CachedIds());
}

TEST_F(SnapCacheTest, GetGeometriesHandsOutCurrentShapesWithLoadedEnvelopes) {
  // Empty cache: E_FAIL, an empty bag, and the envelope pointer untouched.
  ComPtr<IGeometryCollection> shapes;
  // An arbitrary non-null value that is compared but never read through. It shows that the failing
  // call leaves the pointer alone, so a caller must not free it after E_FAIL unless it had set it
  // to null.
  CEnvelope2D* sentinel = reinterpret_cast<CEnvelope2D*>(0x10);
  CEnvelope2D* envelopes = sentinel;
  EXPECT_EQ(E_FAIL, cache->GetGeometries(shapes.put(), &envelopes));
  ASSERT_TRUE(shapes);
  LONG n = -1;
  EXPECT_EQ(S_OK, shapes->get_GeometryCount(&n));
  EXPECT_EQ(0, n);
  EXPECT_EQ(sentinel, envelopes);

  ASSERT_EQ(S_OK, cache->AddFeatureClass(AsClass(roads.get())));
  ASSERT_EQ(S_OK, cache->Refresh(Pt(5, 2).get(), 20, 10));
  // Feature 3 loses its shape after loading; feature 7 gets a new one: 3 is left out, 7 comes
  // with its new shape and the envelope of its old one.
  ASSERT_EQ(S_OK, roads->features[1]->put_Shape(nullptr));
  // The new shape lies far outside the loaded box, so the envelope checked below can only be the
  // stored one.
  auto moved = Segment(100, 100, 101, 101);
  ASSERT_EQ(S_OK, roads->features[0]->put_Shape(moved.get()));
  ASSERT_EQ(S_OK, cache->GetGeometries(shapes.put(), &envelopes));
  EXPECT_EQ(S_OK, shapes->get_GeometryCount(&n));
  ASSERT_EQ(1, n);
  ComPtr<IGeometry> first;
  EXPECT_EQ(S_OK, shapes->get_Geometry(0, first.put()));
  EXPECT_EQ(moved.get(), first.get());
  // Entry i of the array belongs to shape i of the bag. Feature 3 comes first by id with y = 5, so
  // a y of 0 here shows that its envelope was left out together with its shape.
  EXPECT_EQ(0, envelopes[0].XMin);
  EXPECT_EQ(0, envelopes[0].YMin);
  EXPECT_EQ(10, envelopes[0].XMax);
  EXPECT_EQ(0, envelopes[0].YMax);
  // The array comes from the COM task allocator and belongs to the caller, who has to free it in
  // this way and not with delete.
  CoTaskMemFree(envelopes);
}

TEST_F(SnapCacheTest, SingleEntriesAndTheIndexFollowEachOther) {
  ASSERT_EQ(S_OK, cache->AddFeatureClass(AsClass(roads.get())));
  ASSERT_EQ(S_OK, cache->Refresh(Pt(5, 2).get(), 20, 10));
  // Asks through the envelope index and returns the number of shapes appended, with a new bag for
  // each call so that counts do not add up.
  auto shapesNear = [&](CEnvelope2D box) {
    auto bag = New<IGeometryCollection>(CLSID_GeometryBag);
    return cache->AppendShapesMeeting(box, bag.get());
  };
  const CEnvelope2D nearLake{20, 20, 22, 22};
  // This lookup before the addition matters: an index built now has to notice the entry added and
  // removed below.
  EXPECT_EQ(0, shapesNear(nearLake));
  // A feature of a class that is not listed yet lists the class.
  EXPECT_EQ(S_OK,
            cache->AddFeature(AsClass(rivers.get()), Feature(5, Segment(21, 21, 30, 30)).get()));
  EXPECT_EQ(1, shapesNear(nearLake));
  EXPECT_EQ((std::vector<LONG>{3, 7, 5}), CachedIds());
  EXPECT_EQ(S_OK, cache->RemoveFeatureByOID(AsClass(rivers.get()), 5));
  EXPECT_EQ(S_OK, cache->RemoveFeatureByOID(AsClass(rivers.get()), 5));  // no such entry
  EXPECT_EQ(0, shapesNear(nearLake));
  EXPECT_EQ(S_OK, cache->RemoveFeature(AsClass(roads.get()), roads->features[0].get()));
  EXPECT_EQ((std::vector<LONG>{3}), CachedIds());
  auto lakes = MakeClass({});
  // A missing entry in a listed class is S_OK, but a class that is not listed gives S_FALSE.
  EXPECT_EQ(S_FALSE, cache->RemoveFeatureByOID(AsClass(lakes.get()), 1));  // not listed
  EXPECT_EQ(E_INVALIDARG, cache->AddFeature(AsClass(roads.get()), nullptr));
}

TEST_F(SnapCacheTest, CachedFeaturesAreReleased) {
  // The fixture's four features are alive already, so the checks below work with differences.
  const int before = g_liveFeatures;
  {
    auto temporary = MakeClass({Feature(1, Segment(0, 0, 1, 1)), Feature(2, Segment(1, 1, 2, 2))});
    ASSERT_EQ(S_OK, cache->AddFeatureClass(AsClass(temporary.get())));
    ASSERT_EQ(S_OK, cache->Refresh(Pt(0, 0).get(), 10, 10));
    temporary->features.clear();  // the cache holds the only references now
  }
  // The fake class's own list is empty, so the two features live on through the cache's references
  // alone, and RemoveAll has to drop them.
  EXPECT_EQ(before + 2, g_liveFeatures);
  ASSERT_EQ(S_OK, cache->RemoveAll());
  EXPECT_EQ(before, g_liveFeatures);
}

// The index must find exactly the rectangles a scan with the rectangle test finds, in the same
// order, also for reversed, degenerate, NaN and far-reaching rectangles.
TEST(EnvelopeIndex, AgreesWithAScan) {
  // The fixed seed makes a failure repeatable on one platform. The engine's numbers are set by the
  // standard but the distributions' are not, so another standard library may produce other
  // rectangles.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> pos(-100, 100), size(0, 8);
  std::vector<CEnvelope2D> rects;
  for (int i = 0; i < 5000; ++i) {
    const double x = pos(rng), y = pos(rng);
    rects.emplace_back(x, y, x + size(rng), y + size(rng));
  }
  // By the rectangle test this one is found only by a box that reaches from -5 to 5 on both axes,
  // such as -6 to 6. An index that sorted the corners first would report it too often.
  rects[10] = {5, 5, -5, -5};        // reversed
  rects[11] = {3, 3, 3, 3};          // a point
  rects[12] = {kNaN, 0, 1, 1};       // never meets
  // Far wider than the range the other rectangles come from, so an index that files a rectangle by
  // its centre or one corner would miss it at distant boxes.
  rects[13] = {-1000, -1, 1000, 1};  // crosses everything
  // Sits at the last index, where an error in handling the final group of entries would show.
  rects[4999] = {0, 0, 0, 0};        // last
  CEnvelopeIndex index;
  index.Build(rects);
  std::vector<uint32_t> got;
  for (int q = 0; q < 500; ++q) {
    // One query in ten is 60 wide and returns many hits; the others are at most 8 wide and return
    // few.
    const double x = pos(rng), y = pos(rng), w = q % 10 == 0 ? 60 : size(rng);
    CEnvelope2D box(x, y, x + w, y + w);
    // The first three queries are fixed: a small box round the origin, a box without size that
    // equals rectangle 11, and a box with NaN, for which the expected list is empty.
    if (q == 0) box = {-0.5, -0.5, 0.5, 0.5};
    if (q == 1) box = {3, 3, 3, 3};
    if (q == 2) box = {0, kNaN, 1, 1};
    std::vector<uint32_t> want;
    for (uint32_t i = 0; i < rects.size(); ++i) {
      const CEnvelope2D& r = rects[i];
      // The reference test counts touching edges and is false as soon as a compared corner is NaN.
      // Since i ascends, Query has to return ascending indices too.
      if (box.XMax >= r.XMin && box.XMin <= r.XMax && box.YMax >= r.YMin && box.YMin <= r.YMax)
        want.push_back(i);
    }
    // The same vector is passed for each query, so Query must replace its contents and not append
    // to them.
    index.Query(box, &got);
    ASSERT_EQ(want, got) << "query " << q;
  }
}

}  // namespace
}  // namespace kest::edit
