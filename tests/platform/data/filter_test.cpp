// Searches: where clauses selecting by value, hostile clauses refused without a change, spatial
// filters that meet arcs exactly, and the behaviour shared by every filter and every cursor.
#include <gtest/gtest.h>

#include <functional>

#include "data/sqlite_db.h"
#include "data_test_util.h"

namespace kest::platform::data::test {
namespace {

// Each test starts from one small road table that SetUp builds, and compares the ids or values a
// search returns with lists worked out by hand from those rows. SetUp stores five features with
// ids 1 to 5 and leaves the edit session open but no operation running, so a test that edits opens
// just an operation. Clauses reach the data from the class, a layer or a filter, and the tests
// check both their combined effect and that a refused clause leaves the stored one as it was. The
// cursor tests edit rows between two reads of the same cursor.
class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = OpenDb();
    cls_ = NewClass(db_.get(), u"roads", kGeometryPolyline,
                    {Field(u"name", kFieldString), Field(u"count", kFieldLong)});
    // The session is not stopped in SetUp. Tests that call StartEditOperation directly depend on
    // this, and the one that needs to begin outside a session has to stop it first.
    ASSERT_OK(db_->StartEditing());
    ASSERT_OK(db_->StartEditOperation());
    // The order of the rows fixes their ids, 1 to 4, and the expected lists below are written
    // against them: count 1, 5, 9 and 12. The third name holds a quote, a semicolon and a comment
    // mark, so it also shows that values are stored as data and not run as SQL.
    const std::pair<const char*, LONG> rows[] = {
        {"alpha", 1}, {"beta", 5}, {"alp'ha; DROP TABLE roads; --", 9}, {"gamma", 12}};
    // The shape follows the count: count 5 gives a line from (5, 0) to (6, 1). All shapes
    // therefore lie within x 0 to 13 and y 0 to 1, which the box search further down relies on.
    for (auto [name, count] : rows)
      StoreFeature(cls_.get(), Polyline({{count * 1.0, 0}, {count + 1.0, 1}}).get(),
                   {{"name", V(name)}, {"count", V(count)}});
    StoreFeature(cls_.get(), Polyline({{0, 0}, {1, 1}}).get());  // name and count null
    ASSERT_OK(db_->StopEditOperation());
  }

  // The filter lives until the end of the full expression, so it outlasts the whole walk in
  // SearchIds.
  std::vector<LONG> Where(const char* clause) {
    return SearchIds(cls_.get(), WhereFilter(clause).get());
  }

  ComPtr<IDatabaseEdit> db_;
  ComPtr<IFeatureClass> cls_;
};

TEST_F(FilterTest, WhereClausesSelectByValue) {
  struct Case {
    const char* clause;
    std::vector<LONG> ids;
  };
  // Row 5 has null in both fields, so any comparison with it is neither true nor false and the row
  // drops out, even under NOT or <>. For example, "count" <> 5 and count != 9 leaves counts 1 and
  // 12, ids 1 and 4. Only IS NULL and the empty clause, which does not restrict at all, return id
  // 5.
  const Case cases[] = {
      {"count > 4", {2, 3, 4}},
      {"name LIKE 'alp%'", {1, 3}},
      {"name = 'alp''ha; DROP TABLE roads; --'", {3}},
      {"count IN (1, 12) OR name = 'beta'", {1, 2, 4}},
      {"NOT (count < 10) AND name IS NOT NULL", {4}},
      {"name IS NULL", {5}},
      {"\"count\" <> 5 and count != 9", {1, 4}},
      {"", {1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clause);
    EXPECT_EQ(c.ids, Where(c.clause));
  }
  // The class's own clause and a layer's clause narrow every search further.
  ASSERT_OK(cls_.As<IFeatureClassDefinition>()->put_WhereClause(kest::Bstr("count > 1").get()));
  // Row 1 passes count < 100 but fails the class's own count > 1, so its absence shows that the
  // two clauses are joined with AND.
  EXPECT_EQ((std::vector<LONG>{2, 3, 4}), Where("count < 100"));
  ComPtr<ILayer> layer;
  ASSERT_OK(MakeLayer(cls_.get(), VARIANT_TRUE, VARIANT_TRUE, u"count <= 9", layer.put()));
  ComPtr<IFeatureCursor> cursor;
  // Three clauses apply here: the class's count > 1 drops id 1, the layer's count <= 9 drops id 4,
  // and the filter drops beta, id 2. Id 3 is what remains, so losing any one of the three would
  // add an id to the result.
  ASSERT_OK(layer->Search(WhereFilter("name <> 'beta'").get(), cursor.put()));
  EXPECT_EQ((std::vector<LONG>{3}), Ids(cursor.get()));
}

// count = 0 nested in n parentheses, and a chain of n terms.
std::string Nested(int n) {
  return std::string(static_cast<size_t>(n), '(') + "count = 0" +
         std::string(static_cast<size_t>(n), ')');
}
std::string Chain(int n) {
  // The first term stands outside the loop so that there is no leading OR. Chain(3) gives count =
  // 0 OR count = 1 OR count = 2, and Chain(1) the single term.
  std::string out = "count = 0";
  for (int i = 1; i < n; ++i) out += " OR count = " + std::to_string(i);
  return out;
}

TEST_F(FilterTest, HostileClausesAreRefusedAndChangeNothing) {
  // The clauses fail for different reasons: a second statement, comments, an unknown field, a
  // subquery, a UNION, and sheer depth or length. The loop does not say which stage must refuse
  // which clause, only that one of them does.
  const std::string hostile[] = {
      "count = 1; DROP TABLE roads",
      "count = 1 -- ",
      "count = 1 /* */",
      "nosuchfield = 1",
      "count = (SELECT count(*) FROM gpkg_contents)",
      "name = 'a' UNION SELECT 1",
      // Deeper or longer than SQLite runs: refused at once, never left to fail every search.
      Nested(63),
      Chain(999),
  };
  auto class_def = cls_.As<IFeatureClassDefinition>();
  ASSERT_OK(class_def->put_WhereClause(kest::Bstr("count < 100").get()));
  ComPtr<ILayer> layer;
  ASSERT_OK(MakeLayer(cls_.get(), VARIANT_TRUE, VARIANT_TRUE, u"count > 0", layer.put()));
  auto layer_def = layer.As<ILayerDefinition>();
  auto selection = layer.As<IFeatureSelection>();
  // Selects exactly one feature, id 2, so that a refused selection which cleared or replaced the
  // set would change its count from 1.
  ASSERT_OK(selection->SelectFeatures(WhereFilter("count = 5").get(), SELECT_METHOD_NEW));
  ComPtr<ISelectionSet> set;
  ASSERT_OK(selection->get_SelectionSet(set.put()));

  for (const std::string& clause : hostile) {
    // The trace is cut to 80 characters because the chain of 999 terms would otherwise flood a
    // failure message.
    SCOPED_TRACE(clause.substr(0, 80));
    kest::Bstr text(clause);
    auto filter = Make<IQueryFilter>(CreateQueryFilter);
    // A known good clause goes in first, so that a refused put can be told from one that emptied
    // or half replaced the text.
    ASSERT_OK(filter->put_WhereClause(kest::Bstr("count = 1").get()));
    HRESULT put = filter->put_WhereClause(text.get());
    kest::Bstr kept;
    ASSERT_OK(filter->get_WhereClause(kept.put()));
    // A filter belongs to no class, so it cannot know which fields exist. A clause that is well
    // formed but names a missing field may be stored, and then both users of the filter, the
    // class's search and the layer's selection, must refuse it.
    if (put == S_OK) {
      // Only the field check refuses it, at the search.
      EXPECT_EQ(clause, kept.utf8());
      ComPtr<IFeatureCursor> cursor;
      EXPECT_EQ(E_INVALIDARG, cls_->Search(filter.get(), cursor.put()));
      // A failed search must leave the output pointer null, so that a caller cannot walk a cursor
      // from a refused filter.
      EXPECT_FALSE(cursor);
      EXPECT_EQ(E_INVALIDARG, selection->SelectFeatures(filter.get(), SELECT_METHOD_NEW));
    } else {
      EXPECT_EQ(E_INVALIDARG, put);
      EXPECT_EQ("count = 1", kept.utf8());
    }
    // The class and the layer definition know their fields, so they must refuse every clause when
    // it is set, including those a filter accepts.
    EXPECT_EQ(E_INVALIDARG, class_def->put_WhereClause(text.get()));
    EXPECT_EQ(E_INVALIDARG, layer_def->put_WhereClause(text.get()));
    kest::Bstr cdef, ldef;
    ASSERT_OK(class_def->get_WhereClause(cdef.put()));
    ASSERT_OK(layer_def->get_WhereClause(ldef.put()));
    EXPECT_EQ("count < 100", cdef.utf8());
    EXPECT_EQ("count > 0", ldef.utf8());
    LONG n = 0;
    ASSERT_OK(set->get_Count(&n));
    // The set was fetched once before the loop, so this checks that the same set object still
    // holds its one feature after each refused selection.
    EXPECT_EQ(1, n);
  }
  // A null clause removes the class's restriction. All five ids coming back, the null row
  // included, shows that no hostile clause dropped or altered the table.
  ASSERT_OK(class_def->put_WhereClause(nullptr));
  EXPECT_EQ((std::vector<LONG>{1, 2, 3, 4, 5}), SearchIds(cls_.get(), nullptr));
}

TEST_F(FilterTest, TheLargestClausesAcceptedRunTogether) {
  // The deepest and the longest clause accepted, as the class's, the layer's and the filter's
  // clause of one search.
  const std::string deep = Nested(12), chain = Chain(200);
  auto class_def = cls_.As<IFeatureClassDefinition>();
  ASSERT_OK(class_def->put_WhereClause(kest::Bstr(chain).get()));
  ComPtr<ILayer> layer;
  // NOT is put in front of eleven parentheses, one fewer than the twelve that are accepted without
  // it.
  std::u16string layer_clause = kest::Utf8ToUtf16("NOT " + Nested(11));
  ASSERT_OK(MakeLayer(cls_.get(), VARIANT_TRUE, VARIANT_TRUE, layer_clause.c_str(), layer.put()));
  ComPtr<IFeatureCursor> cursor;
  // Twelve parentheses, then OR and 199 more terms make 200 terms in all, so this one clause is at
  // both limits at once. The search must also run it joined with the class's 200 terms and the
  // layer's clause, which is a larger statement than any single clause.
  ASSERT_OK(layer->Search(WhereFilter((deep + " OR " + Chain(199)).c_str()).get(), cursor.put()));
  EXPECT_EQ((std::vector<LONG>{1, 2, 3, 4}), Ids(cursor.get()));  // the null count fails all
  // One step past each limit, 13 parentheses or 201 terms, is refused, which pins the limits
  // exactly.
  EXPECT_EQ(E_INVALIDARG, class_def->put_WhereClause(kest::Bstr(Nested(13)).get()));
  EXPECT_EQ(E_INVALIDARG, class_def->put_WhereClause(kest::Bstr(Chain(201)).get()));
}

TEST(SpatialFilter, MeetsArcsExactly) {
  auto db = OpenDb();
  auto lines = NewClass(db.get(), u"lines", kGeometryPolyline);
  auto areas = NewClass(db.get(), u"areas", kGeometryPolygon, {Field(u"name", kFieldString)});
  ASSERT_OK(db->StartEditing());
  ASSERT_OK(db->StartEditOperation());
  // The arc is the upper half of a circle with centre (10, 0) and radius 10, with its top at (10,
  // 10). The dome below has the same arc closed by its chord, so a region inside the curve meets
  // the area but not the line.
  LONG arc = StoreFeature(lines.get(), Curve(false, {Arc({0, 0}, {10, 10}, {20, 0})}).get());
  LONG far = StoreFeature(lines.get(), Polyline({{100, 100}, {110, 100}}).get());
  LONG dome = StoreFeature(
      areas.get(), Curve(true, {Arc({0, 0}, {10, 10}, {20, 0}), Line({20, 0}, {0, 0})}).get(),
      {{"name", V("dome")}});
  ASSERT_OK(db->StopEditOperation());
  (void)far;
  using Ids = std::vector<LONG>;
  struct Case {
    const char* name;
    ComPtr<IGeometry> region;
    Ids lines, areas;
  };
  // The second box lies within the arc's bounds, but its nearest corner (2, 8) is about 11.3 from
  // the centre, beyond the radius of 10. A test of bounds alone would wrongly return it. The
  // curved region dips to y 9.5 at x 10, so just its own arc reaches below the top at y 10. An
  // empty region meets nothing, which differs from a filter without a geometry.
  const Case cases[] = {
      {"box on the top of the arc", Box(9.5, 9.5, 10.5, 10.5), {arc}, {dome}},
      {"box in the bounds, off the curve", Box(1, 8, 2, 9), {}, {}},
      {"box inside the dome", Box(9, 4, 11, 5), {}, {dome}},
      {"point on the arc", Pt(10, 10).As<IGeometry>(), {arc}, {dome}},
      {"curved region reaching over the top",
       Curve(true, {Arc({5, 11}, {10, 9.5}, {15, 11}), Line({15, 11}, {5, 11})}),
       {arc},
       {dome}},
      {"line across the chord only", Polyline({{5, -1}, {5, -0.5}}), {}, {}},
      {"everything", Box(-1000, -1000, 1000, 1000), {arc, far}, {dome}},
      {"empty geometry", Make<IGeometry>(CreatePolygon), {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto filter = Make<ISpatialFilter>(CreateSpatialFilter);
    ASSERT_OK(filter->put_Geometry(c.region.get()));
    EXPECT_EQ(c.lines, SearchIds(lines.get(), filter.get()));
    EXPECT_EQ(c.areas, SearchIds(areas.get(), filter.get()));
    // The clause is added to the same filter, so region and clause must both hold: the dome is
    // named dome and drops out even where the region meets it. Only the areas are searched again,
    // as the lines were created without a name field.
    ASSERT_OK(filter->put_WhereClause(kest::Bstr("name = 'other'").get()));
    EXPECT_TRUE(SearchIds(areas.get(), filter.get()).empty());
  }
}

// The behaviour both filter classes share through IQueryFilter.
TEST(QueryFilterClasses, ShareTheWhereClauseBehaviour) {
  struct Kind {
    const char* name;
    ComPtr<IQueryFilter> filter;
  };
  // Both objects are held through IQueryFilter, so the loop sees nothing of the spatial part and
  // any difference between the classes shows as a failure.
  const Kind kinds[] = {
      {"QueryFilter", Make<IQueryFilter>(CreateQueryFilter)},
      {"SpatialFilter", Make<IQueryFilter>(CreateSpatialFilter)},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(k.filter);
    kest::Bstr clause;
    ASSERT_OK(k.filter->get_WhereClause(clause.put()));
    EXPECT_TRUE(clause.empty());
    // The fields a and b belong to no class here. The filter accepts them because it checks the
    // form of the clause and leaves field names to the search.
    ASSERT_OK(k.filter->put_WhereClause(kest::Bstr("a = 1 AND b LIKE 'x'").get()));
    ASSERT_OK(k.filter->get_WhereClause(clause.put()));
    EXPECT_EQ("a = 1 AND b LIKE 'x'", clause.utf8());
    EXPECT_EQ(E_INVALIDARG, k.filter->put_WhereClause(kest::Bstr("a = 1;").get()));
    ASSERT_OK(k.filter->get_WhereClause(clause.put()));
    EXPECT_EQ("a = 1 AND b LIKE 'x'", clause.utf8());
    // A clause of blanks counts as no clause and reads back empty, as a null one does below.
    ASSERT_OK(k.filter->put_WhereClause(kest::Bstr("  ").get()));
    ASSERT_OK(k.filter->get_WhereClause(clause.put()));
    EXPECT_TRUE(clause.empty());
    ASSERT_OK(k.filter->put_WhereClause(kest::Bstr("a = 2").get()));
    ASSERT_OK(k.filter->put_WhereClause(nullptr));
    ASSERT_OK(k.filter->get_WhereClause(clause.put()));
    EXPECT_TRUE(clause.empty());
    EXPECT_EQ(E_POINTER, k.filter->get_WhereClause(nullptr));
  }
  auto spatial = Make<ISpatialFilter>(CreateSpatialFilter);
  // COM identity: both interfaces must belong to one object, or a clause set through one would not
  // be seen through the other.
  EXPECT_TRUE(kest::SameObject(spatial.get(), spatial.As<IQueryFilter>().get()));
  // The filter keeps a copy: a later change of the caller's geometry does not reach it.
  auto box = Box(0, 0, 1, 1);
  ASSERT_OK(spatial->put_Geometry(box.get()));
  ASSERT_OK(box.As<IEnvelope>()->put_XMax(50));
  ComPtr<IGeometry> kept;
  ASSERT_OK(spatial->get_Geometry(kept.put()));
  EXPECT_TRUE(SameShape(Box(0, 0, 1, 1).get(), kept.get()));
  ASSERT_OK(spatial->put_Geometry(nullptr));
  // The pointer still held the old geometry before this call, so finding it null shows that the
  // getter succeeds and writes null when no geometry is set.
  ASSERT_OK(spatial->get_Geometry(kept.put()));
  EXPECT_FALSE(kept);
}

// Every source of cursors: a class's search, a layer's search and a selection's search.
TEST_F(FilterTest, EveryCursorWalksAlike) {
  ComPtr<ILayer> layer;
  ASSERT_OK(MakeLayer(cls_.get(), VARIANT_TRUE, VARIANT_TRUE, nullptr, layer.put()));
  auto selection = layer.As<IFeatureSelection>();
  // A null filter selects every feature, so the set's cursor has the same five rows to walk as the
  // other two sources.
  ASSERT_OK(selection->SelectFeatures(nullptr, SELECT_METHOD_NEW));
  ComPtr<ISelectionSet> set;
  ASSERT_OK(selection->get_SelectionSet(set.put()));
  using Open = std::function<HRESULT(IFeatureCursor**)>;
  const std::pair<const char*, Open> sources[] = {
      {"class", [&](IFeatureCursor** c) { return cls_->Search(nullptr, c); }},
      {"layer", [&](IFeatureCursor** c) { return layer->Search(nullptr, c); }},
      {"selection", [&](IFeatureCursor** c) { return set->Search(nullptr, c); }},
  };
  for (const auto& [name, open] : sources) {
    SCOPED_TRACE(name);
    ComPtr<IFeatureCursor> cursor;
    ASSERT_OK(open(cursor.put()));
    // A feature deleted after the search is skipped; the others come fresh, by ascending id.
    ASSERT_OK(db_->StartEditOperation());
    ComPtr<IFeature> second;
    ASSERT_OK(cls_->GetFeature(2, second.put()));
    ASSERT_OK(second->Delete());
    // The cursor was opened before the deletion, but its first read comes after it. Id 1 is
    // fetched twice, by cursor and by id, and must give two separate objects, so that edits to one
    // are not shared with the other.
    ComPtr<IFeature> first, again;
    ASSERT_OK(cursor->NextFeature(first.put()));
    ASSERT_OK(cls_->GetFeature(1, again.put()));
    EXPECT_FALSE(kest::SameObject(first.get(), again.get()));
    EXPECT_EQ((std::vector<LONG>{3, 4, 5}), Ids(cursor.get()));
    ComPtr<IFeature> after;
    EXPECT_EQ(S_NO_MORE_FEATURES, cursor->NextFeature(after.put()));
    EXPECT_FALSE(after);
    EXPECT_EQ(E_POINTER, cursor->NextFeature(nullptr));
    // Taking the deletion back restores feature 2. Without this the next source could not fetch it
    // and would start with four rows.
    ASSERT_OK(db_->AbortEditOperation());
  }
}

// A cursor walked outside a session and into one: rows changed or deleted by a session opened in
// the middle of the walk show as they are when reached, and so do rows a discarded session put
// back.
TEST_F(FilterTest, CursorShowsChangesMadeDuringTheWalk) {
  // The session from SetUp is saved, not discarded, because the rows were stored in it. The cursor
  // below is then opened with no session running.
  ASSERT_OK(db_->StopEditing(VARIANT_TRUE));
  const LONG count = FieldIndex(cls_.get(), "count");
  // Returns -1 for a value that is not a long, such as the null count of row 5. It uses EXPECT
  // because gtest's fatal assertions need a function that returns void.
  auto countOf = [&](IFeature* f) {
    kest::Variant v;
    EXPECT_OK(f->get_Value(count, &v));
    return v.vt == VT_I4 ? v.lVal : -1;
  };
  auto setCount = [&](LONG oid, LONG value) {
    ComPtr<IFeature> f;
    ASSERT_OK(cls_->GetFeature(oid, f.put()));
    ASSERT_OK(f->put_Value(count, V(value)));
    ASSERT_OK(f->Store());
  };
  ComPtr<IFeatureCursor> cursor;
  ASSERT_OK(cls_->Search(nullptr, cursor.put()));
  ComPtr<IFeature> f;
  ASSERT_OK(cursor->NextFeature(f.put()));
  EXPECT_EQ(1, countOf(f.get()));

  ASSERT_OK(db_->StartEditing());
  ASSERT_OK(db_->StartEditOperation());
  setCount(3, 99);
  setCount(4, 98);
  ComPtr<IFeature> second;
  ASSERT_OK(cls_->GetFeature(2, second.put()));
  ASSERT_OK(second->Delete());
  ASSERT_OK(db_->StopEditOperation());
  // Id 2 was deleted after the cursor had returned id 1, so the walk goes straight on to id 3 and
  // must show 99, not the 9 it held when the search began.
  ASSERT_OK(cursor->NextFeature(f.put()));
  LONG oid = 0;
  ASSERT_OK(f->get_OID(&oid));
  EXPECT_EQ(3, oid);
  EXPECT_EQ(99, countOf(f.get()));

  // Discarding the session turns the count of id 4 from 98 back to 12 before the cursor gets
  // there. Feature 2 comes back too, but the walk is past its id and does not return to it.
  ASSERT_OK(db_->StopEditing(VARIANT_FALSE));
  ASSERT_OK(cursor->NextFeature(f.put()));
  ASSERT_OK(f->get_OID(&oid));
  EXPECT_EQ(4, oid);
  EXPECT_EQ(12, countOf(f.get()));
  EXPECT_EQ((std::vector<LONG>{5}), Ids(cursor.get()));
}

// The rows a box search read, and the rows read ahead after a change, are taken only while they
// are current: a change made during the walk, and an operation taken back after the cursor read
// ahead, both show when the cursor reaches the row.
TEST_F(FilterTest, BoxCursorShowsChangesAndTakenBackOperations) {
  const LONG count = FieldIndex(cls_.get(), "count");
  auto countOf = [&](IFeature* f) {
    kest::Variant v;
    EXPECT_OK(f->get_Value(count, &v));
    return v.vt == VT_I4 ? v.lVal : -1;
  };
  auto setCount = [&](LONG oid, LONG value) {
    ComPtr<IFeature> f;
    ASSERT_OK(cls_->GetFeature(oid, f.put()));
    ASSERT_OK(f->put_Value(count, V(value)));
    ASSERT_OK(f->Store());
  };
  auto next = [](IFeatureCursor* cursor) {
    ComPtr<IFeature> f;
    EXPECT_OK(cursor->NextFeature(f.put()));
    return f;
  };
  auto filter = Make<ISpatialFilter>(CreateSpatialFilter);
  // The box covers all five shapes, so the walk has the same ids as an unfiltered one, but goes
  // through the spatial search.
  ASSERT_OK(filter->put_Geometry(Box(-1, -1, 20, 2).get()));
  ComPtr<IFeatureCursor> cursor;
  ASSERT_OK(cls_->Search(filter.get(), cursor.put()));
  EXPECT_EQ(1, countOf(next(cursor.get()).get()));

  ASSERT_OK(db_->StartEditOperation());
  setCount(2, 50);
  EXPECT_EQ(50, countOf(next(cursor.get()).get()));  // reads 2 to 5 again, 4 as it is now
  setCount(4, 77);
  EXPECT_EQ(9, countOf(next(cursor.get()).get()));  // reads 3 to 5 again: 4 holds 77
  ASSERT_OK(db_->AbortEditOperation());
  // Id 4 went from 12 to 77 and back. Reading 77 here would mean the cursor used a row it had read
  // ahead before the operation was aborted.
  EXPECT_EQ(12, countOf(next(cursor.get()).get()));
  EXPECT_EQ((std::vector<LONG>{5}), Ids(cursor.get()));
}

// Walks longer than one read-ahead batch, over ids with gaps and ids far apart: every feature
// comes once, in id order, with its own values.
TEST_F(FilterTest, LongWalksOverGapsReadEachFeatureWithItsValues) {
  const LONG count = FieldIndex(cls_.get(), "count");
  ASSERT_OK(db_->StartEditOperation());
  std::vector<LONG> kept;
  for (LONG i = 6; i <= 1500; ++i) {
    LONG oid = StoreFeature(cls_.get(), Polyline({{0, 0}, {1, 1}}).get(), {{"count", V(i * 10)}});
    // Features deleted right after they are stored must not free their ids: 6 is deleted at once,
    // and the next feature still has to get 7. The values and the list of kept ids both count on
    // this.
    ASSERT_EQ(i, oid);
    // Every third id goes, which makes small gaps throughout. Between 701 and 1399 only multiples
    // of 50 that 3 does not divide stay, so the walk jumps from 700 to 800, 850, 950 and so on.
    if (i % 3 == 0 || (i > 700 && i < 1400 && i % 50 != 0)) {
      ComPtr<IFeature> f;
      ASSERT_OK(cls_->GetFeature(oid, f.put()));
      ASSERT_OK(f->Delete());
    } else {
      kept.push_back(oid);
    }
  }
  ASSERT_OK(db_->StopEditOperation());
  struct Case {
    const char* name;
    ComPtr<IQueryFilter> filter;
  };
  // Counts from SetUp end at 12, so count >= 60 leaves out ids 1 to 5, while the null filter
  // returns them and the loop skips them. Both cases can then be compared with the same list.
  for (const Case& c :
       {Case{"every feature", nullptr}, Case{"a where clause", WhereFilter("count >= 60")}}) {
    SCOPED_TRACE(c.name);
    ComPtr<IFeatureCursor> cursor;
    ASSERT_OK(cls_->Search(c.filter.get(), cursor.put()));
    std::vector<LONG> seen;
    for (;;) {
      ComPtr<IFeature> f;
      // Any result but S_OK ends the loop, a failure included. An early stop is still caught,
      // because the ids seen would then be fewer than those kept.
      if (cursor->NextFeature(f.put()) != S_OK) break;
      LONG oid = 0;
      ASSERT_OK(f->get_OID(&oid));
      kest::Variant v;
      ASSERT_OK(f->get_Value(count, &v));
      if (oid >= 6) {
        // The count is ten times the id, so a row paired with a neighbour's values is noticed: id
        // 7 must hold 70.
        EXPECT_EQ(oid * 10, v.lVal) << oid;
        seen.push_back(oid);
      }
    }
    EXPECT_EQ(kept, seen);
  }
}

}  // namespace
}  // namespace kest::platform::data::test
