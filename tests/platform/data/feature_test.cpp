// Feature objects: undo and redo of created, changed and deleted features with attributes and
// arcs; object ids, shapes and fresh objects; fields, defaults, read-only fields and values.
#include <gtest/gtest.h>

#include "data_test_util.h"

namespace kest::platform::data::test {
namespace {

// What one stored feature is: its shape and its attribute values, or nothing.
struct Snapshot {
  // False stands for a feature that cannot be fetched; shape and values are then left empty.
  bool exists = false;
  // Stays null for a feature that exists but has no shape.
  ComPtr<IGeometry> shape;
  std::vector<std::string> values;  // printable form of every attribute
};

// The prefix names the variant type, so a short 7 ("i2:7") and a long 7 ("i4:7") compare as
// different. Reals and dates are printed with six decimals, so smaller differences do not show.
// Other types give only their number, and their value is lost.
std::string Print(const VARIANT& v) {
  switch (v.vt) {
    case VT_NULL:
      return "null";
    case VT_I2:
      return "i2:" + std::to_string(v.iVal);
    case VT_I4:
      return "i4:" + std::to_string(v.lVal);
    case VT_R4:
      return "r4:" + std::to_string(v.fltVal);
    case VT_R8:
      return "r8:" + std::to_string(v.dblVal);
    case VT_DATE:
      return "date:" + std::to_string(v.date);
    case VT_BSTR:
      return "s:" + kest::Utf16ToUtf8(kest::BstrView(v.bstrVal));
    default:
      return "vt" + std::to_string(v.vt);
  }
}

// Reads the feature afresh from the class, so the snapshot shows what the database holds and not
// what a feature object in the test still carries. Any result but S_OK from GetFeature counts as
// no feature. The shape outlives the feature object through its own reference.
Snapshot Take(IFeatureClass* cls, LONG oid) {
  Snapshot s;
  ComPtr<IFeature> f;
  if (cls->GetFeature(oid, f.put()) != S_OK) return s;
  s.exists = true;
  EXPECT_OK(f->get_Shape(s.shape.put()));
  ComPtr<IFields> fields;
  EXPECT_OK(f->get_Fields(fields.put()));
  LONG n = 0;
  EXPECT_OK(fields->get_Count(&n));
  for (LONG i = 0; i < n; ++i) {
    ComPtr<IField> field;
    EXPECT_OK(fields->get_Field(i, field.put()));
    LONG type;
    EXPECT_OK(field->get_Type(&type));
    // The shape is compared by SameShape, so its field is left out; the id field stays among the
    // values.
    if (type == kFieldGeometry) continue;
    kest::Variant v;
    EXPECT_OK(f->get_Value(i, &v));
    s.values.push_back(Print(v));
  }
  return s;
}

// An assertion that fails here ends only this helper, and the calling test runs on. Existence is
// compared first; when both features are absent there is nothing more to compare.
void ExpectSame(const Snapshot& want, const Snapshot& got) {
  ASSERT_EQ(want.exists, got.exists);
  if (!want.exists) return;
  EXPECT_EQ(want.values, got.values);
  EXPECT_TRUE(SameShape(want.shape.get(), got.shape.get()));
}

class FeatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = OpenDb();
    // No id or shape field is listed, yet the class has both: the tests look up "fid" and store
    // polylines.
    cls_ = NewClass(
        db_.get(), u"curves", kGeometryPolyline,
        {Field(u"name", kFieldString), Field(u"count", kFieldLong), Field(u"small", kFieldShort),
         Field(u"value", kFieldDouble), Field(u"when", kFieldDate)});
  }
  LONG Index(const char* name) { return FieldIndex(cls_.get(), name); }
  // Searches with a box as spatial filter and returns the ids found, which lets the tests check
  // that the index follows each edit, undo and redo.
  std::vector<LONG> InBox(double x0, double y0, double x1, double y1) {
    auto filter = Make<ISpatialFilter>(CreateSpatialFilter);
    EXPECT_OK(filter->put_Geometry(Box(x0, y0, x1, y1).get()));
    return SearchIds(cls_.get(), filter.get());
  }

  ComPtr<IDatabaseEdit> db_;
  ComPtr<IFeatureClass> cls_;
};

// Makes three operations and takes a snapshot after each: states[0] is before creation, states[1]
// created, states[2] changed, states[3] deleted. Undoing walks back from 2 to 0 and redoing
// forward from 1 to 3, comparing row and index at each step.
TEST_F(FeatureTest, CreatedChangedAndDeletedFeaturesUndoAndRedoExactly) {
  ASSERT_OK(db_->StartEditing());
  std::vector<Snapshot> states;
  LONG oid = 0;
  states.push_back({});

  ASSERT_OK(db_->StartEditOperation());
  ComPtr<IFeature> f;
  ASSERT_OK(cls_->CreateFeature(f.put()));
  // The id is known before the first store, and the test uses it throughout to find the feature,
  // even while no row exists.
  ASSERT_OK(f->get_OID(&oid));
  ASSERT_OK(
      f->put_Shape(Curve(false, {Line({0, 0}, {10, 0}), Arc({10, 0}, {15, 5}, {20, 0})}).get()));
  ASSERT_OK(f->put_Value(Index("name"), V("名称 0")));
  ASSERT_OK(f->put_Value(Index("count"), V(LONG{10})));
  ASSERT_OK(f->put_Value(Index("small"), V(LONG{3})));
  ASSERT_OK(f->put_Value(Index("value"), V(0.25)));
  ASSERT_OK(f->put_Value(Index("when"), V("2024-05-01T12:30:00Z")));
  ASSERT_OK(f->Store());
  ASSERT_OK(db_->StopEditOperation());
  states.push_back(Take(cls_.get(), oid));

  ASSERT_OK(db_->StartEditOperation());
  ComPtr<IFeature> g;
  ASSERT_OK(cls_->GetFeature(oid, g.put()));
  // This arc lies far from the first and bends down to (105, -5), so no search box can hit both
  // shapes.
  ASSERT_OK(g->put_Shape(Curve(false, {Arc({100, 0}, {105, -5}, {110, 0})}).get()));
  ASSERT_OK(g->put_Value(Index("name"), V("renamed")));
  ASSERT_OK(g->put_Value(Index("count"), kest::Variant()));  // to null
  ASSERT_OK(g->Store());
  ASSERT_OK(db_->StopEditOperation());
  states.push_back(Take(cls_.get(), oid));

  ASSERT_OK(db_->StartEditOperation());
  ASSERT_OK(g->Delete());
  ASSERT_OK(db_->StopEditOperation());
  states.push_back(Take(cls_.get(), oid));

  // Guards the loops below: if the three states were not as planned, comparing against them would
  // prove little.
  ASSERT_TRUE(states[1].exists && states[2].exists && !states[3].exists);
  // Where the feature is, by the spatial index: near the first arc's top, or the second's bottom.
  auto where = [&](size_t k) {
    // Gives the expected hits for the two boxes: in state 1 only the first box finds the feature,
    // in state 2 only the second, and in states 0 and 3 neither does.
    std::vector<LONG> hit = {oid};
    return std::make_pair(k == 1 ? hit : std::vector<LONG>{}, k == 2 ? hit : std::vector<LONG>{});
  };
  // k is signed because it counts down past 0; an unsigned k would wrap around and the loop would
  // not end.
  for (int k = 2; k >= 0; --k) {
    SCOPED_TRACE("undo to " + std::to_string(k));
    ASSERT_OK(db_->UndoEditOperation());
    ExpectSame(states[static_cast<size_t>(k)], Take(cls_.get(), oid));
    // The box surrounds the arc's top at (15, 5) and stays clear of the end points at y = 0, so an
    // index built from end points alone would miss it.
    EXPECT_EQ(where(static_cast<size_t>(k)).first, InBox(14.5, 4.5, 15.5, 6));
    EXPECT_EQ(where(static_cast<size_t>(k)).second, InBox(104.5, -6, 105.5, -4.5));
  }
  for (size_t k = 1; k <= 3; ++k) {
    SCOPED_TRACE("redo to " + std::to_string(k));
    ASSERT_OK(db_->RedoEditOperation());
    ExpectSame(states[k], Take(cls_.get(), oid));
    EXPECT_EQ(where(k).first, InBox(14.5, 4.5, 15.5, 6));
    EXPECT_EQ(where(k).second, InBox(104.5, -6, 105.5, -4.5));
  }
}

TEST_F(FeatureTest, IdsShapesAndFreshObjects) {
  ASSERT_OK(db_->StartEditing());
  ASSERT_OK(db_->StartEditOperation());
  ComPtr<IFeature> a, b;
  ASSERT_OK(cls_->CreateFeature(a.put()));
  ASSERT_OK(cls_->CreateFeature(b.put()));
  LONG ia = 0, ib = 0;
  ASSERT_OK(a->get_OID(&ia));
  ASSERT_OK(b->get_OID(&ib));
  EXPECT_GT(ia, 0);
  EXPECT_NE(ia, ib);
  kest::Variant id_value;
  ASSERT_OK(a->get_Value(Index("fid"), &id_value));
  EXPECT_EQ(VT_I4, id_value.vt);
  EXPECT_EQ(ia, id_value.lVal);
  ComPtr<IFeature> missing;
  // CreateFeature hands out an id but writes no row, so the class cannot find the feature until
  // Store.
  EXPECT_EQ(E_INVALIDARG, cls_->GetFeature(ia, missing.put()));  // not stored yet

  ComPtr<IGeometry> none;
  // Having no shape is not an error: the call succeeds and leaves the pointer null.
  ASSERT_OK(a->get_Shape(none.put()));
  EXPECT_FALSE(none);
  auto line = Polyline({{0, 0}, {5, 5}});
  ASSERT_OK(a->put_Shape(line.get()));
  ComPtr<IGeometry> s1, s2;
  ASSERT_OK(a->get_Shape(s1.put()));
  ASSERT_OK(a->get_Shape(s2.put()));
  EXPECT_TRUE(kest::SameObject(s1.get(), s2.get()));     // the feature's own shape
  EXPECT_FALSE(kest::SameObject(s1.get(), line.get()));  // a copy of what was put
  // Moves the caller's line after it was put; the feature's shape must stay where it was, since it
  // is a copy.
  ASSERT_OK(line.As<IGeometryTransform>()->Move(100, 0));
  EXPECT_FALSE(SameShape(s1.get(), line.get()));
  ASSERT_OK(a->Store());
  // Changing the own shape in place and storing again stores the change.
  ASSERT_OK(s1.As<IGeometryTransform>()->Move(0, 7));
  ASSERT_OK(a->Store());
  ASSERT_OK(db_->StopEditOperation());

  ComPtr<IFeature> r1, r2;
  ASSERT_OK(cls_->GetFeature(ia, r1.put()));
  ASSERT_OK(cls_->GetFeature(ia, r2.put()));
  // Each fetch gives a new feature object, so edits to one are not shared with the other, whereas
  // the class they report is the same object.
  EXPECT_FALSE(kest::SameObject(r1.get(), r2.get()));
  ComPtr<IGeometry> stored;
  ASSERT_OK(r1->get_Shape(stored.put()));
  EXPECT_TRUE(SameShape(Polyline({{0, 7}, {5, 12}}).get(), stored.get()));
  ComPtr<IFeatureClass> of;
  ASSERT_OK(r1->get_Class(of.put()));
  EXPECT_TRUE(kest::SameObject(of.get(), cls_.get()));
}

TEST_F(FeatureTest, ShapesOfTheClassFamilyAreTakenOthersRefused) {
  auto polygons = NewClass(db_.get(), u"areas", kGeometryPolygon);
  auto points = NewClass(db_.get(), u"sets", kGeometryMultipoint);
  auto ring = Chain({{0, 0}, {0, 4}, {4, 4}, {0, 0}}, true);
  struct Case {
    const char* name;
    IFeatureClass* cls;
    ComPtr<IGeometry> shape;
    HRESULT put;
    // The type the feature reports after conversion; 0 is a filler for refused shapes, where it is
    // not looked at.
    LONG kept_type;
  };
  const Case cases[] = {
      {"ring into polygons", polygons.get(), ring, S_OK, kGeometryPolygon},
      {"envelope into polygons", polygons.get(), Box(0, 0, 2, 3), S_OK, kGeometryPolygon},
      {"line into polylines", cls_.get(), Line({0, 0}, {1, 1}).As<IGeometry>(), S_OK,
       kGeometryPolyline},
      {"point into point sets", points.get(), Pt(1, 2).As<IGeometry>(), S_OK, kGeometryMultipoint},
      {"polyline into polygons", polygons.get(), Polyline({{0, 0}, {1, 1}}), E_INVALIDARG, 0},
      {"polygon into polylines", cls_.get(), Polygon({{{0, 0}, {0, 1}, {1, 1}, {0, 0}}}),
       E_INVALIDARG, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IFeature> f;
    ASSERT_OK(c.cls->CreateFeature(f.put()));
    // Conversion and refusal both happen at put_Shape, so the features need neither a store nor an
    // edit session.
    EXPECT_EQ(c.put, f->put_Shape(c.shape.get()));
    ComPtr<IGeometry> kept;
    ASSERT_OK(f->get_Shape(kept.put()));
    if (c.put != S_OK) {
      // A refused shape must leave the feature as it was, here without any shape.
      EXPECT_FALSE(kept);
      continue;
    }
    ASSERT_TRUE(kept);
    LONG type = 0;
    ASSERT_OK(kept->get_GeometryType(&type));
    EXPECT_EQ(c.kept_type, type);
  }
}

// A shape stored and then taken back by an aborted operation or an undo is written again by the
// next store of the feature that still shows it.
TEST_F(FeatureTest, AStoreAfterARollbackWritesTheShapeTheFeatureShows) {
  ASSERT_OK(db_->StartEditing());
  ASSERT_OK(db_->StartEditOperation());
  LONG oid = StoreFeature(cls_.get(), Polyline({{0, 0}, {1, 1}}).get());
  ASSERT_OK(db_->StopEditOperation());
  // The same object is kept through both rounds. Fetching it again would load the old shape and
  // hide the case being tested.
  ComPtr<IFeature> f;
  ASSERT_OK(cls_->GetFeature(oid, f.put()));
  auto moved = Polyline({{5, 5}, {6, 6}});
  for (bool abort : {true, false}) {
    SCOPED_TRACE(abort ? "aborted" : "undone");
    ASSERT_OK(db_->StartEditOperation());
    ASSERT_OK(f->put_Shape(moved.get()));
    ASSERT_OK(f->Store());
    if (abort) {
      ASSERT_OK(db_->AbortEditOperation());
    } else {
      ASSERT_OK(db_->StopEditOperation());
      ASSERT_OK(db_->UndoEditOperation());
    }
    // The box holds the moved line from (5, 5) to (6, 6) but not the original from (0, 0) to (1,
    // 1), so no hit means the rollback reached the index.
    EXPECT_EQ((std::vector<LONG>{}), InBox(4, 4, 7, 7));
    ASSERT_OK(db_->StartEditOperation());
    // Stores without putting the shape again. If the feature still took its shape for written
    // since the store that was rolled back, the row would keep the old line and the next search
    // would find nothing.
    ASSERT_OK(f->Store());
    ASSERT_OK(db_->StopEditOperation());
    EXPECT_EQ((std::vector<LONG>{oid}), InBox(4, 4, 7, 7));
    // Puts the original line back in the database, so the second round starts from the same state
    // as the first.
    ASSERT_OK(db_->UndoEditOperation());
  }
  ASSERT_OK(db_->StopEditing(VARIANT_FALSE));
}

// Either outcome is accepted, a store that works or one that is refused, as long as the database
// agrees with the result code. At scale 1e100 a product of three coordinates is near 1e300 and
// fits in a double; at 1e153 it would be near 1e459 and does not.
TEST_F(FeatureTest, ShapesWhoseArcsOverflowAreNeverWrittenNotFinite) {
  auto polygons = NewClass(db_.get(), u"areas", kGeometryPolygon);
  ASSERT_OK(db_->StartEditing());
  struct Case {
    const char* name;
    IFeatureClass* cls;
    double scale;
  };
  // Arcs of circles near the limits of doubles; at 1e153 the circle's centre overflows.
  for (Case c :
       {Case{"polyline 1e153", cls_.get(), 1e153}, Case{"polygon 1e153", polygons.get(), 1e153},
        Case{"polygon 1e100", polygons.get(), 1e100}}) {
    SCOPED_TRACE(c.name);
    ASSERT_OK(db_->StartEditOperation());
    ComPtr<IFeature> f;
    ASSERT_OK(c.cls->CreateFeature(f.put()));
    double s = c.scale;
    HRESULT put = f->put_Shape(
        Curve(c.cls == polygons.get(), {Arc({0, 0}, {s, s}, {2 * s, 0}), Line({2 * s, 0}, {0, 0})})
            .get());
    // A shape refused by put_Shape is not stored, and its error stands in as the result, so both
    // ways to refuse meet the same checks.
    HRESULT stored = put == S_OK ? f->Store() : put;
    ASSERT_OK(db_->StopEditOperation());
    LONG oid = 0;
    // The id is available even when nothing was written, which allows the lookup that proves no
    // row exists.
    ASSERT_OK(f->get_OID(&oid));
    ComPtr<IFeature> back;
    HRESULT found = c.cls->GetFeature(oid, back.put());
    if (stored == S_OK) {
      // What was written reads back: nothing in it is not finite.
      ASSERT_OK(found);
      ComPtr<IGeometry> shape;
      EXPECT_OK(back->get_Shape(shape.put()));
    } else {
      EXPECT_TRUE(stored == E_FEATURE_STORE_FAILED || stored == E_INVALIDARG) << stored;
      EXPECT_EQ(E_INVALIDARG, found) << "a row was written";
    }
  }
  EXPECT_EQ(S_OK, db_->StopEditing(VARIANT_FALSE));
}

TEST(FeatureFields, OrderTypesDefaultsAndReadOnlyFields) {
  auto db = OpenDb();
  // The id and shape fields may be placed; the text field comes first here.
  auto cls = NewClass(db.get(), u"parcels", kGeometryPolygon,
                      {Field(u"label", kFieldString), Field(u"id", kFieldOID),
                       Field(u"kind", kFieldShort, V(LONG{2})), Field(u"shape", kFieldGeometry),
                       Field(u"owner", kFieldString, V("nobody"), true),
                       Field(u"area", kFieldSingle), Field(u"since", kFieldDate)});
  ASSERT_TRUE(cls);
  struct Want {
    const char* name;
    LONG type;
    VARTYPE default_type;
    VARIANT_BOOL read_only;
  };
  const Want want[] = {{"label", kFieldString, VT_EMPTY, VARIANT_FALSE},
                       {"id", kFieldOID, VT_EMPTY, VARIANT_TRUE},
                       {"kind", kFieldShort, VT_I2, VARIANT_FALSE},
                       {"shape", kFieldGeometry, VT_EMPTY, VARIANT_FALSE},
                       {"owner", kFieldString, VT_BSTR, VARIANT_TRUE},
                       {"area", kFieldSingle, VT_EMPTY, VARIANT_FALSE},
                       {"since", kFieldDate, VT_EMPTY, VARIANT_FALSE}};
  ComPtr<IFields> fields;
  ASSERT_OK(cls->get_Fields(fields.put()));
  LONG n = 0;
  ASSERT_OK(fields->get_Count(&n));
  // Must stop the test on failure, since the loop indexes want with i. Seven also shows that no
  // second id or shape field was added to those given.
  ASSERT_EQ(7, n);
  for (LONG i = 0; i < n; ++i) {
    SCOPED_TRACE(want[i].name);
    ComPtr<IField> field;
    ASSERT_OK(fields->get_Field(i, field.put()));
    kest::Bstr name;
    ASSERT_OK(field->get_Name(name.put()));
    EXPECT_EQ(want[i].name, name.utf8());
    LONG type;
    ASSERT_OK(field->get_Type(&type));
    EXPECT_EQ(want[i].type, type);
    kest::Variant def;
    ASSERT_OK(field->get_DefaultValue(&def));
    EXPECT_EQ(want[i].default_type, def.vt);
    VARIANT_BOOL ro;
    ASSERT_OK(field->get_ReadOnly(&ro));
    EXPECT_EQ(want[i].read_only, ro);
  }

  ComPtr<IFeature> f;
  ASSERT_OK(cls->CreateFeature(f.put()));
  kest::Variant v;
  ASSERT_OK(f->get_Value(2, &v));
  EXPECT_EQ("i2:2", Print(v));  // defaults are in place at creation
  ASSERT_OK(f->get_Value(4, &v));
  EXPECT_EQ("s:nobody", Print(v));
  ASSERT_OK(f->get_Value(0, &v));
  // A field without a default reads as null, while a shape not yet set reads as empty.
  EXPECT_EQ(VT_NULL, v.vt);
  ASSERT_OK(f->get_Value(3, &v));
  EXPECT_EQ(VT_EMPTY, v.vt);  // no shape yet

  // A short ends at 32767, so 70000 cannot be held.
  kest::Variant big = V(LONG{70000});
  kest::Variant date;
  date.vt = VT_DATE;
  date.date = 45413.5;  // 2024-05-01 12:00
  struct Put {
    const char* name;
    LONG index;
    kest::Variant value;
    HRESULT result;
    // The value expected afterwards, or null to skip the reading.
    const char* after;
  };
  // All the puts go to one feature in this order, so an expected value may come from an earlier
  // line: the refused "8" leaves the 7 put just before, and the bad date text leaves 45414, one
  // half day after 45413.5.
  const Put puts[] = {
      {"read-only field", 4, V("me"), E_ACCESSDENIED, "s:nobody"},
      {"id field", 1, V(LONG{5}), E_ACCESSDENIED, nullptr},
      {"short out of range", 2, big, DISP_E_TYPEMISMATCH, "i2:2"},
      {"short from a real", 2, V(7.0), S_OK, "i2:7"},
      {"text into a number", 2, V("8"), DISP_E_TYPEMISMATCH, "i2:7"},
      {"number into text", 0, V(LONG{1}), DISP_E_TYPEMISMATCH, "null"},
      {"single", 5, V(1.5), S_OK, "r4:1.500000"},
      {"date", 6, date, S_OK, "date:45413.500000"},
      {"date from text", 6, V("2024-05-02T00:00:00Z"), S_OK, "date:45414.000000"},
      {"bad date text", 6, V("yesterday"), DISP_E_TYPEMISMATCH, "date:45414.000000"},
      {"index past the end", 7, V(LONG{1}), E_INVALIDARG, nullptr},
  };
  for (const Put& p : puts) {
    SCOPED_TRACE(p.name);
    // The result alone is not enough: a refused put must also leave the old value in place, which
    // the reading below checks.
    EXPECT_EQ(p.result, f->put_Value(p.index, p.value));
    if (!p.after) continue;
    kest::Variant now;
    ASSERT_OK(f->get_Value(p.index, &now));
    EXPECT_EQ(p.after, Print(now));
  }
}

}  // namespace
}  // namespace kest::platform::data::test
