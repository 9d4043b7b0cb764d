// A GeoPackage written by another implementation: every layer and feature read as its README
// lists them, and a copy edited in a session that stays a valid GeoPackage.
#include <gtest/gtest.h>

#include <filesystem>

#include "data/sqlite_db.h"
#include "data_test_util.h"
#include "dump.h"

namespace kest::platform::data::test {
namespace {

// A GeoPackage is compared, feature by feature, with shapes built in code, then edited and
// examined with plain SQL. The small helpers turn point lists into segments and segments into
// paths or rings, and Expected arranges the results by layer in the order the classes are listed.
// Each test works on its own writable copy, so the fixture itself does not change. Connections are
// closed by scope before the same file is opened another way, which lets the checks see what was
// really saved.
const std::string kFixture = std::string(KEST_FIXTURES) + "/gdal-written.gpkg";

// Joins neighbouring points, so n points give n - 1 segments, and one point or none gives an empty
// list. It does not close the figure: a ring needs its first point repeated at the end, as in (0,
// 0), (20, 0), (20, 20), (0, 20), (0, 0).
std::vector<ComPtr<ISegment>> Lines(const std::vector<P>& pts) {
  std::vector<ComPtr<ISegment>> out;
  for (size_t i = 1; i < pts.size(); ++i) out.push_back(Line(pts[i - 1], pts[i]));
  return out;
}

// Appends the lists in argument order through a fold over the comma operator, which runs from left
// to right. The order matters, since each segment should start where the one before it ends.
template <class... S>
std::vector<ComPtr<ISegment>> Join(S... parts) {
  std::vector<ComPtr<ISegment>> out;
  (out.insert(out.end(), parts.begin(), parts.end()), ...);
  return out;
}

// Each inner list becomes one ring or one path. Holes and separate shells are added alike, as
// rings side by side in one polygon, so the caller's order of parts is the order the comparison
// expects.
ComPtr<IGeometry> Multi(bool polygon, std::vector<std::vector<ComPtr<ISegment>>> parts) {
  ComPtr<IGeometry> whole =
      polygon ? Make<IGeometry>(CreatePolygon) : Make<IGeometry>(CreatePolyline);
  for (auto& segments : parts) {
    ComPtr<IGeometry> part = polygon ? Make<IGeometry>(CreateRing) : Make<IGeometry>(CreatePath);
    // A failed step is reported with EXPECT and building goes on, because a function that returns
    // a geometry cannot use gtest's fatal assertions.
    for (auto& s : segments) EXPECT_OK(part.As<ISegmentCollection>()->AddSegment(s.get()));
    EXPECT_OK(whole.As<IGeometryCollection>()->AddGeometry(part.get()));
  }
  return whole;
}

ComPtr<IGeometry> Point(double x, double y) {
  return Pt(x, y).As<IGeometry>();
}

ComPtr<IGeometry> Points(const std::vector<P>& pts) {
  auto m = Make<IGeometry>(CreateMultipoint);
  for (P p : pts) EXPECT_OK(m.As<IPointCollection>()->AddPoint(Pt(p.x, p.y).get()));
  return m;
}

// The shapes are in feature id order: the shape at index 0 belongs to id 1.
struct Layer {
  const char16_t* name;
  LONG shape_type;
  std::vector<ComPtr<IGeometry>> shapes;
};

// The order of the layers is part of the expectation, as it is matched by position with the listed
// classes. Single and multi column types end up as the same shape type: lines, multilines, arcs
// and multicurves are all polylines, and a simple line is a polyline with one path.
std::vector<Layer> Expected() {
  return {
      {u"points",
       kGeometryPoint,
       {Point(10, 20), Point(-5.5, 7.25), Point(1000000.125, -2000000.5)}},
      {u"multipoints", kGeometryMultipoint, {Points({{0, 0}, {1, 1}, {2, 0}})}},
      {u"lines",
       kGeometryPolyline,
       {Multi(false, {Lines({{0, 0}, {10, 0}, {10, 10}})}),
        Multi(false, {Lines({{20, 0}, {30, 5}})})}},
      {u"multilines",
       kGeometryPolyline,
       {Multi(false, {Lines({{0, 0}, {1, 1}}), Lines({{2, 2}, {3, 3}, {4, 2}})})}},
      {u"polygons",
       kGeometryPolygon,
       {Multi(true, {Lines({{0, 0}, {20, 0}, {20, 20}, {0, 20}, {0, 0}}),
                     Lines({{5, 5}, {5, 10}, {10, 10}, {10, 5}, {5, 5}})}),
        Multi(true, {Lines({{30, 0}, {40, 0}, {35, 8}, {30, 0}})})}},
      {u"multipolygons",
       kGeometryPolygon,
       {Multi(true,
              {Lines({{0, 0}, {1, 0}, {1, 1}, {0, 0}}), Lines({{5, 5}, {6, 5}, {6, 6}, {5, 5}})})}},
      {u"arcs",
       kGeometryPolyline,
       {Multi(false, {Join(std::vector{Arc({1, 0}, {0, 1}, {-1, 0})},
                           Lines({{-1, 0}, {-1, -1}, {1, -1}, {1, 0}}))}),
        Multi(false,
              {Join(Lines({{0, 0}, {10, 0}}), std::vector{Arc({10, 0}, {15, 5}, {20, 0})})})}},
      {u"curvepolygons",
       kGeometryPolygon,
       {Multi(true,
              {Join(std::vector{Arc({0, 0}, {10, 10}, {20, 0})}, Lines({{20, 0}, {0, 0}}))})}},
      {u"multicurves",
       kGeometryPolyline,
       {Multi(false, {{Arc({0, 0}, {1, 1}, {2, 0})}, Lines({{3, 3}, {4, 4}})})}},
  };
}

class FixtureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // CI always has the fixtures: a missing one is a broken path, not a reason to skip.
    ASSERT_TRUE(std::filesystem::exists(kFixture)) << "no fixture at " << kFixture;
    copy_ = dir_.File("copy.gpkg");
    std::filesystem::copy_file(kFixture, copy_);
    // copy_file carries the permissions over, so a read-only fixture would give a read-only copy
    // that the editing tests could not write to.
    std::filesystem::permissions(copy_, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
  }
  TempDir dir_;
  std::string copy_;
};

TEST_F(FixtureTest, EveryLayerAndFeatureReadsAsWritten) {
  auto db = OpenDb(copy_, kOpenExisting);
  ASSERT_TRUE(db);
  std::vector<std::u16string> names;
  ASSERT_OK(ListFeatureClasses(db.get(), &names));
  auto layers = Expected();
  // Stops the test when the counts differ, because the loop below indexes names by the position in
  // layers.
  ASSERT_EQ(layers.size(), names.size());
  std::set<LONG> class_ids;
  for (size_t l = 0; l < layers.size(); ++l) {
    const Layer& want = layers[l];
    SCOPED_TRACE(kest::Utf16ToUtf8(want.name));
    EXPECT_EQ(want.name, names[l]);
    ComPtr<IFeatureClass> cls;
    ASSERT_OK(OpenFeatureClass(db.get(), want.name, cls.put()));
    LONG type = 0, id = 0;
    ASSERT_OK(cls->get_ShapeType(&type));
    EXPECT_EQ(want.shape_type, type);
    ASSERT_OK(cls->get_ClassID(&id));
    // insert reports false for an id already in the set, so this fails if two classes share a
    // class id.
    EXPECT_TRUE(class_ids.insert(id).second);

    ComPtr<IFields> fields;
    ASSERT_OK(cls->get_Fields(fields.put()));
    // The order is that of the field indexes, and the value checks below use them directly: name
    // is 2, count 3, small 4, value 5 and when 6.
    const std::pair<const char*, LONG> field_want[] = {
        {"fid", kFieldOID},    {"geom", kFieldGeometry}, {"name", kFieldString},
        {"count", kFieldLong}, {"small", kFieldShort},   {"value", kFieldDouble},
        {"when", kFieldDate}};
    LONG n = 0;
    ASSERT_OK(fields->get_Count(&n));
    // Must be fatal: with more than seven fields the loop would read past the end of field_want.
    ASSERT_EQ(7, n);
    for (LONG i = 0; i < n; ++i) {
      ComPtr<IField> f;
      ASSERT_OK(fields->get_Field(i, f.put()));
      kest::Bstr name;
      ASSERT_OK(f->get_Name(name.put()));
      LONG ft;
      ASSERT_OK(f->get_Type(&ft));
      EXPECT_EQ(field_want[i].first, name.utf8());
      EXPECT_EQ(field_want[i].second, ft);
    }

    ComPtr<IFeatureCursor> cursor;
    ASSERT_OK(cls->Search(nullptr, cursor.put()));
    for (size_t i = 0; i < want.shapes.size(); ++i) {
      SCOPED_TRACE("feature " + std::to_string(i));
      ComPtr<IFeature> f;
      ASSERT_OK(cursor->NextFeature(f.put()));
      LONG oid;
      ASSERT_OK(f->get_OID(&oid));
      EXPECT_EQ(static_cast<LONG>(i + 1), oid);
      ComPtr<IGeometry> shape;
      ASSERT_OK(f->get_Shape(shape.put()));
      // Compares the shape with its arcs as arcs, so an arc that had been flattened to short lines
      // on reading would not pass as the same list of segments.
      EXPECT_TRUE(SameShape(want.shapes[i].get(), shape.get()));
      kest::Variant v;
      ASSERT_OK(f->get_Value(2, &v));
      ASSERT_EQ(VT_BSTR, v.vt);
      // The values are derived from the feature's position. The third feature, i = 2, has id 3,
      // count 20, small 2 and value 2.25, and its name ends in 2. The type is asserted before each
      // read, since the wrong member of the variant would be meaningless.
      EXPECT_EQ("名称 " + std::to_string(i), kest::Utf16ToUtf8(kest::BstrView(v.bstrVal)));
      ASSERT_OK(f->get_Value(3, &v));
      ASSERT_EQ(VT_I4, v.vt);
      EXPECT_EQ(static_cast<LONG>(i * 10), v.lVal);
      ASSERT_OK(f->get_Value(4, &v));
      ASSERT_EQ(VT_I2, v.vt);
      EXPECT_EQ(static_cast<SHORT>(i), v.iVal);
      ASSERT_OK(f->get_Value(5, &v));
      ASSERT_EQ(VT_R8, v.vt);
      EXPECT_EQ(i + 0.25, v.dblVal);
      ASSERT_OK(f->get_Value(6, &v));
      ASSERT_EQ(VT_DATE, v.vt);
      // The whole part counts days and 12.5 / 24 is half past twelve, so i = 2 gives 3 May. The
      // tolerance of 1e-9 days is below a tenth of a millisecond and allows just for rounding.
      EXPECT_NEAR(45413.0 + i + 12.5 / 24, v.date, 1e-9);  // 2024-05-(i+1) 12:30:00
    }
    ComPtr<IFeature> end;
    // The cursor must end right after the expected shapes, or extra features would go unnoticed.
    EXPECT_EQ(S_NO_MORE_FEATURES, cursor->NextFeature(end.put()));
  }
}

TEST_F(FixtureTest, EditedCopyStaysAValidGeoPackage) {
  std::string expected;
  {
    // The block releases the database and its classes before the file is opened again below, so
    // the later checks read the file and not the state of this connection.
    auto db = OpenDb(copy_, kOpenExisting);
    ComPtr<IFeatureClass> arcs, polygons, points;
    ASSERT_OK(OpenFeatureClass(db.get(), u"arcs", arcs.put()));
    ASSERT_OK(OpenFeatureClass(db.get(), u"polygons", polygons.put()));
    ASSERT_OK(OpenFeatureClass(db.get(), u"points", points.put()));
    ASSERT_OK(db->StartEditing());
    ASSERT_OK(db->StartEditOperation());
    ComPtr<IFeature> arc;
    // One feature of each kind of change: an update in arcs, an insert in polygons and a delete in
    // points. The counts checked at the end follow from these.
    ASSERT_OK(arcs->GetFeature(2, arc.put()));
    ASSERT_OK(arc->put_Shape(Curve(false, {Arc({0, 0}, {5, 5}, {10, 0})}).get()));
    ASSERT_OK(arc->put_Value(2, V("改")));
    ASSERT_OK(arc->Store());
    StoreFeature(polygons.get(), Polygon({{{50, 50}, {60, 50}, {55, 58}, {50, 50}}}).get(),
                 {{"name", V("added")}, {"small", V(LONG{-3})}});
    ComPtr<IFeature> point;
    ASSERT_OK(points->GetFeature(2, point.put()));
    ASSERT_OK(point->Delete());
    // A shape the column cannot hold is refused and changes nothing.
    ComPtr<IFeature> lines_feature;
    ComPtr<IFeatureClass> lines;
    ASSERT_OK(OpenFeatureClass(db.get(), u"lines", lines.put()));
    ASSERT_OK(lines->GetFeature(1, lines_feature.put()));
    ASSERT_OK(lines_feature->put_Shape(Curve(false, {Arc({0, 0}, {1, 1}, {2, 0})}).get()));
    // The refusal comes from Store, not from put_Shape, which accepts any geometry here. The
    // operation stays usable after it, and the three earlier edits are still saved.
    EXPECT_EQ(E_FEATURE_STORE_FAILED, lines_feature->Store());
    ASSERT_OK(db->StopEditOperation());
    ASSERT_OK(db->StopEditing(VARIANT_TRUE));
    expected = DumpDatabase(db.get());
  }
  // The brackets hold the bounds of the shape: the new arc from (0, 0) through (5, 5) to (10, 0)
  // gives 0 0 10 5. The added polygon gets id 3 because the layer already had two.
  EXPECT_NE(std::string::npos, expected.find("  2 改 [0 0 10 5]"));
  EXPECT_NE(std::string::npos, expected.find("  3 added [50 50 60 58]"));
  EXPECT_EQ(std::string::npos, expected.find("  2 名称 1 [-5.5"));
  // The same dump from a newly opened database shows that the saved state is complete on disk.
  EXPECT_EQ(expected, DumpDatabase(OpenDb(copy_, kOpenExisting).get()));

  // What another reader relies on: a sound file, a single file again, the other implementation's
  // own bookkeeping kept right by its triggers, and every blob of its column's type.
  EXPECT_FALSE(std::filesystem::exists(copy_ + "-wal"));
  Connection c;
  c.Open(copy_, SQLITE_OPEN_READONLY);
  Statement check = c.Prepare("PRAGMA integrity_check");
  ASSERT_TRUE(check.Step());
  EXPECT_EQ("ok", check.Text(0));
  // The WAL mode is recorded in the file itself, so a database left in it would report wal here,
  // even to a new connection.
  EXPECT_EQ("delete", [&] {
    Statement st = c.Prepare("PRAGMA journal_mode");
    return st.Step() ? st.Text(0) : std::string();
  }());
  EXPECT_EQ(0x47504B47, c.QueryInt("PRAGMA application_id"));
  // Points had three features and lost one, polygons had two and gained one, and arcs kept its
  // two. The cached feature count and the number of rows in the spatial index must both agree.
  const std::pair<const char*, int> counts[] = {{"points", 2}, {"polygons", 3}, {"arcs", 2}};
  for (auto [table, n] : counts) {
    SCOPED_TRACE(table);
    Statement st = c.Prepare("SELECT feature_count FROM gpkg_ogr_contents WHERE table_name = ?");
    st.Bind(1, table);
    ASSERT_TRUE(st.Step());
    EXPECT_EQ(n, st.Int64(0));
    std::string q = std::string("SELECT count(*) FROM rtree_") + table + "_geom";
    EXPECT_EQ(n, c.QueryInt(q));
  }
  // substr counts from 1, so position 42 skips 41 bytes: 8 of header, 32 of envelope and 1 for the
  // byte order. The four bytes after that are the geometry type, lowest byte first. The stored
  // shape is a single arc, yet it is written as the compound type.
  Statement types = c.Prepare("SELECT hex(substr(geom, 42, 4)) FROM arcs WHERE fid = 2");
  ASSERT_TRUE(types.Step());
  EXPECT_EQ("09000000", types.Text(0));  // a COMPOUNDCURVE after the header and its envelope
}

TEST_F(FixtureTest, SpatialSearchWorksWithoutASpatialIndex) {
  {
    // Another writer may leave a table without its index.
    Connection c;
    c.Open(copy_, SQLITE_OPEN_READWRITE);
    // The triggers have to go along with the index table. One left behind would still write to the
    // dropped table and make each later insert or update fail.
    c.Exec(
        "DELETE FROM gpkg_extensions WHERE table_name = 'arcs' AND "
        "extension_name = 'gpkg_rtree_index';"
        "DROP TRIGGER rtree_arcs_geom_insert; DROP TRIGGER rtree_arcs_geom_update1;"
        "DROP TRIGGER rtree_arcs_geom_update2; DROP TRIGGER rtree_arcs_geom_update3;"
        "DROP TRIGGER rtree_arcs_geom_update4; DROP TRIGGER rtree_arcs_geom_delete;"
        "DROP TABLE rtree_arcs_geom;");
  }
  auto db = OpenDb(copy_, kOpenExisting);
  ComPtr<IFeatureClass> arcs;
  ASSERT_OK(OpenFeatureClass(db.get(), u"arcs", arcs.put()));
  struct Case {
    const char* name;
    ComPtr<IGeometry> region;
    std::vector<LONG> ids;
  };
  // The second arc is half a circle with centre (15, 0) and radius 5. The box from (14, 1) to (16,
  // 2) lies within the feature's bounds but entirely inside the curve, at most about 2.2 from the
  // centre, so the result must be empty. Without an index the exact comparison is still needed.
  const Case cases[] = {
      {"the first arc's top", Box(-0.1, 0.95, 0.1, 1.1), {1}},
      {"the second arc's top", Box(14.9, 4.9, 15.1, 5.1), {2}},
      {"under the second arc", Box(14, 1, 16, 2), {}},
      {"both", Box(-2, -2, 21, 6), {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto filter = Make<ISpatialFilter>(CreateSpatialFilter);
    ASSERT_OK(filter->put_Geometry(c.region.get()));
    EXPECT_EQ(c.ids, SearchIds(arcs.get(), filter.get()));
  }
  // Writing still works, and keeps no index.
  ASSERT_OK(db->StartEditing());
  ASSERT_OK(db->StartEditOperation());
  StoreFeature(arcs.get(), Curve(false, {Arc({30, 0}, {35, 5}, {40, 0})}).get());
  ASSERT_OK(db->StopEditOperation());
  // The undo removes the arc that was just stored, so both adding and taking back a feature are
  // run on a table that has no index to maintain.
  ASSERT_OK(db->UndoEditOperation());
  ASSERT_OK(db->StopEditing(VARIANT_TRUE));
}

}  // namespace
}  // namespace kest::platform::data::test
