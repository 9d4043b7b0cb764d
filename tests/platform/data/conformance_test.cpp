// A file made by this component carries what a GeoPackage 1.3 requires: the header values, the
// core tables with their required rows, registered curve types and spatial indexes with their
// triggers, blobs with the standard header, and nothing that fails SQLite's integrity check.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "data/gpkg_blob.h"
#include "data/sqlite_db.h"
#include "data_test_util.h"

namespace kest::platform::data::test {
namespace {

// Builds one GeoPackage through the component's interfaces, then examines it over separate SQLite
// connections. SetUp makes five classes, stores features with shapes in four of them and a
// shapeless one in the fifth, and saves; its pointers are local, so they are released before a
// test body opens the file. Column turns a query into strings to compare with an expected list.
// One test only reads the file, another edits its metadata and reopens it through the component,
// and the curve registration test works on a file of its own.
class ConformanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = dir_.File("new.gpkg");
    auto db = OpenDb(file_);
    auto roads = NewClass(db.get(), u"roads", kGeometryPolyline, {Field(u"name", kFieldString)});
    auto parcels = NewClass(db.get(), u"parcels", kGeometryPolygon,
                            {Field(u"kind", kFieldShort, V(LONG{1}), true)});
    auto wells = NewClass(db.get(), u"wells", kGeometryPoint);
    auto stops = NewClass(db.get(), u"stops", kGeometryMultipoint);
    auto labels = NewClass(db.get(), u"labels", kGeometryText);
    ASSERT_OK(db->StartEditing());
    ASSERT_OK(db->StartEditOperation());
    // The first road must stay first, because the index query looks it up as id 1. Its arc is half
    // a circle of radius 5 around (15, 0), so the box reaches x = 20 and y = 5, although the end
    // points all lie at y = 0.
    StoreFeature(roads.get(),
                 Curve(false, {Line({0, 0}, {10, 0}), Arc({10, 0}, {15, 5}, {20, 0})}).get());
    StoreFeature(roads.get(), Polyline({{0, 0}, {1, 1}}).get());
    StoreFeature(parcels.get(),
                 Curve(true, {Arc({0, 0}, {10, 10}, {20, 0}), Line({20, 0}, {0, 0})}).get());
    StoreFeature(wells.get(), Pt(3, 4).As<IGeometry>().get());
    StoreFeature(labels.get(), Pt(5, 6).As<IGeometry>().get());
    ComPtr<IFeature> empty_stop;
    ASSERT_OK(stops->CreateFeature(empty_stop.put()));
    ASSERT_OK(empty_stop->Store());  // a feature without a shape
    ASSERT_OK(db->StopEditOperation());
    // VARIANT_TRUE saves the session; with VARIANT_FALSE the edits would be discarded and the
    // tests would find classes without rows.
    ASSERT_OK(db->StopEditing(VARIANT_TRUE));
  }
  TempDir dir_;
  std::string file_;
};

// Returns the first column only, one string per row, so queries join what they need with ||. In
// SQLite a NULL operand makes the whole joined string NULL, which is why a nullable column goes
// through coalesce first. No rows give an empty vector.
std::vector<std::string> Column(Connection& c, const char* sql) {
  std::vector<std::string> out;
  Statement st = c.Prepare(sql);
  while (st.Step()) out.push_back(st.IsNull(0) ? "NULL" : st.Text(0));
  return out;
}

TEST_F(ConformanceTest, FileCarriesTheRequiredTablesAndValues) {
  // Checked before the test opens a connection, which could itself create a log; one found here
  // would be left over from SetUp.
  EXPECT_FALSE(std::filesystem::exists(file_ + "-wal"));
  Connection c;
  c.Open(file_, SQLITE_OPEN_READONLY);
  std::ifstream raw(file_, std::ios::binary);
  char magic[16] = {};
  raw.read(magic, 16);
  // The explicit length 16 takes in the zero byte that ends the literal after its 15 characters. A
  // file that cannot be read leaves magic all zeros and fails the comparison.
  EXPECT_EQ(std::string("SQLite format 3", 16), std::string(magic, 16));
  EXPECT_EQ(0x47504B47, c.QueryInt("PRAGMA application_id"));
  EXPECT_EQ(10300, c.QueryInt("PRAGMA user_version"));
  EXPECT_EQ((std::vector<std::string>{"ok"}), Column(c, "PRAGMA integrity_check"));
  EXPECT_TRUE(Column(c, "PRAGMA foreign_key_check").empty());

  struct Query {
    const char* what;
    const char* sql;
    std::vector<std::string> rows;
  };
  // Rows are compared in order, so queries that give several rows sort them; sorting by rowid also
  // checks that classes are listed in the order of creation. In the box query each comparison
  // yields 1 or 0, so "1:111" means feature 1 passed all three. They are inequalities because an
  // R-tree keeps 32-bit floats and may round a box outward.
  const Query queries[] = {
      {"required spatial reference systems",
       "SELECT srs_id || '|' || organization || '|' || organization_coordsys_id || '|' || "
       "definition FROM gpkg_spatial_ref_sys WHERE srs_id IN (-1, 0) ORDER BY srs_id",
       {"-1|NONE|-1|undefined", "0|NONE|0|undefined"}},
      {"WGS 84",
       "SELECT organization || organization_coordsys_id FROM gpkg_spatial_ref_sys "
       "WHERE srs_id = 4326",
       {"EPSG4326"}},
      {"contents",
       "SELECT table_name || '|' || data_type || '|' || srs_id FROM gpkg_contents "
       "ORDER BY rowid",
       {"roads|features|-1", "parcels|features|-1", "wells|features|-1", "stops|features|-1",
        "labels|features|-1"}},
      {"geometry columns",
       "SELECT table_name || '|' || column_name || '|' || geometry_type_name || '|' || z || m "
       "FROM gpkg_geometry_columns ORDER BY rowid",
       {"roads|geom|MULTICURVE|00", "parcels|geom|MULTISURFACE|00", "wells|geom|POINT|00",
        "stops|geom|MULTIPOINT|00", "labels|geom|POINT|00"}},
      {"curve types registered",
       "SELECT table_name || '|' || extension_name || '|' || scope FROM gpkg_extensions "
       "WHERE extension_name LIKE 'gpkg_geom_%' ORDER BY 1",
       {"parcels|gpkg_geom_CIRCULARSTRING|read-write", "parcels|gpkg_geom_COMPOUNDCURVE|read-write",
        "parcels|gpkg_geom_CURVEPOLYGON|read-write", "parcels|gpkg_geom_MULTISURFACE|read-write",
        "roads|gpkg_geom_CIRCULARSTRING|read-write", "roads|gpkg_geom_COMPOUNDCURVE|read-write",
        "roads|gpkg_geom_MULTICURVE|read-write"}},
      {"spatial indexes registered",
       "SELECT table_name || '|' || column_name || '|' || scope FROM gpkg_extensions "
       "WHERE extension_name = 'gpkg_rtree_index' ORDER BY 1",
       {"labels|geom|write-only", "parcels|geom|write-only", "roads|geom|write-only",
        "stops|geom|write-only", "wells|geom|write-only"}},
      {"no extension of our own (other writers may change the file freely)",
       "SELECT coalesce(table_name, 'NULL') || '|' || extension_name FROM gpkg_extensions "
       "WHERE extension_name NOT LIKE 'gpkg_%'",
       {}},
      {"class metadata in the standard metadata tables",
       "SELECT r.table_name || '|' || m.mime_type FROM gpkg_metadata m "
       "JOIN gpkg_metadata_reference r ON r.md_file_id = m.id ORDER BY m.id",
       {"roads|application/json", "parcels|application/json", "wells|application/json",
        "stops|application/json", "labels|application/json"}},
      {"no tables of our own",
       "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'kest%'",
       {}},
      {"index triggers",
       "SELECT name FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'roads' ORDER BY 1",
       {"rtree_roads_geom_delete", "rtree_roads_geom_insert", "rtree_roads_geom_update1",
        "rtree_roads_geom_update2", "rtree_roads_geom_update3", "rtree_roads_geom_update4"}},
      {"indexed boxes (rounded outward)",
       "SELECT id || ':' || (minx <= 0) || (maxx >= 20) || (maxy >= 5) FROM rtree_roads_geom "
       "WHERE id = 1",
       {"1:111"}},
      {"id columns", "SELECT name FROM pragma_table_info('roads') WHERE pk = 1", {"fid"}},
      {"a shapeless feature is not indexed", "SELECT count(*) FROM rtree_stops_geom", {"0"}},
  };
  for (const Query& q : queries) {
    SCOPED_TRACE(q.what);
    EXPECT_EQ(q.rows, Column(c, q.sql));
  }
  // regex_match needs the whole string to fit: 2024-05-01T12:30:00.000Z passes, while a time
  // without milliseconds or with a space for the T fails.
  std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
  for (const std::string& when : Column(c, "SELECT last_change FROM gpkg_contents"))
    EXPECT_TRUE(std::regex_match(when, iso)) << when;

  // Every blob: "GP", version 0, the column's srs id, an envelope unless it is a point, and
  // well-known binary that reads back.
  for (const char* table : {"roads", "parcels", "wells", "labels"}) {
    SCOPED_TRACE(table);
    Statement st = c.Prepare(std::string("SELECT geom FROM ") + table);
    while (st.Step()) {
      std::vector<uint8_t> blob(st.Blob(0).begin(), st.Blob(0).end());
      // An assertion, because the lines below index into the blob; 8 bytes is the fixed start of
      // the header, before any envelope.
      ASSERT_GE(blob.size(), 8u);
      EXPECT_EQ('G', blob[0]);
      EXPECT_EQ('P', blob[1]);
      EXPECT_EQ(0, blob[2]);
      BlobHeader h;
      ASSERT_TRUE(ReadBlobHeader(blob, &h));
      EXPECT_EQ(-1, h.srs_id);
      // True for roads and parcels; wells and labels hold points, whose envelope would only repeat
      // the coordinates.
      EXPECT_EQ(std::string(table) != "wells" && std::string(table) != "labels", h.has_envelope);
      EXPECT_TRUE(DecodeBlob(blob));
    }
  }
}

// Class metadata another program or a person changed: rows that are not ours to read, ids out of
// range or taken twice, shape types that do not exist. Every class still opens with an id of its
// own, and a new class takes yet another.
TEST_F(ConformanceTest, ChangedClassMetadataNeverGivesTwoClassesOneId) {
  const char* edits[] = {
      "UPDATE gpkg_metadata SET metadata = '{\"class_id\":1,\"shape_type\":6}'",
      "UPDATE gpkg_metadata SET metadata = '{\"class_id\":2147483647,\"shape_type\":6}'",
      "UPDATE gpkg_metadata SET metadata = '{\"class_id\":-4,\"shape_type\":99}'",
      "UPDATE gpkg_metadata SET metadata = 'not json ['",
      // The tables of earlier versions, with one id for every class.
      "DELETE FROM gpkg_metadata_reference; CREATE TABLE kest_classes (table_name TEXT, "
      "class_id INTEGER, shape_type INTEGER, text_class INTEGER, reference_scale INTEGER); "
      "CREATE TABLE kest_fields (table_name TEXT, column_name TEXT, default_value, read_only); "
      "INSERT INTO kest_classes SELECT table_name, 2147483647, 6, 0, 0 FROM gpkg_contents",
  };
  // The file is not rebuilt between rounds, so each edit meets what the earlier ones left. That is
  // why the added class needs a fresh name each time: "addeda" for k = 0 up to "addede" for k = 4.
  for (size_t k = 0; k < std::size(edits); ++k) {
    const char* edit = edits[k];
    SCOPED_TRACE(edit);
    {
      // The inner block closes this connection before the component opens the file, so the
      // component starts from the edited metadata.
      Connection c;
      c.Open(file_, SQLITE_OPEN_READWRITE);
      c.Exec(edit);
    }
    auto db = OpenDb(file_, kOpenExisting);
    std::vector<std::u16string> names;
    ASSERT_OK(ListFeatureClasses(db.get(), &names));
    names.push_back(u"added" + std::u16string(1, static_cast<char16_t>(u'a' + k)));
    NewClass(db.get(), names.back().c_str(), kGeometryPoint);
    std::set<LONG> ids;
    for (const auto& name : names) {
      ComPtr<IFeatureClass> cls;
      ASSERT_OK(OpenFeatureClass(db.get(), name.c_str(), cls.put()));
      LONG id = 0;
      ASSERT_OK(cls->get_ClassID(&id));
      EXPECT_GT(id, 0);
      // insert reports false in second when the id is already in the set, which is how two classes
      // sharing an id show up.
      EXPECT_TRUE(ids.insert(id).second) << "id " << id << " twice";
    }
  }
}

// Registering a curve type is part of the edit, so a rollback removes it again. If the component
// still took the type for registered after that, the next arc would be stored without its row in
// gpkg_extensions. The same arc is therefore stored three times: aborted, discarded with the
// session, and at last saved.
TEST(CurveRegistration, SurvivesAnAbortedOrDiscardedFirstUse) {
  TempDir dir;
  std::string file = dir.File("curves.gpkg");
  {
    auto db = OpenDb(file);
    auto roads = NewClass(db.get(), u"roads", kGeometryPolyline);
    auto arc = Curve(false, {Line({0, 0}, {1, 0}), Arc({1, 0}, {2, 1}, {3, 0})});
    ASSERT_OK(db->StartEditing());
    ASSERT_OK(db->StartEditOperation());
    StoreFeature(roads.get(), arc.get());  // registers the compound curve ...
    ASSERT_OK(db->AbortEditOperation());   // ... and the abort takes the registration back
    ASSERT_OK(db->StartEditOperation());
    StoreFeature(roads.get(), arc.get());
    ASSERT_OK(db->StopEditOperation());
    // Discards the whole session, including the operation that was completed just before.
    ASSERT_OK(db->StopEditing(VARIANT_FALSE));
    ASSERT_OK(db->StartEditing());
    ASSERT_OK(db->StartEditOperation());
    StoreFeature(roads.get(), arc.get());
    ASSERT_OK(db->StopEditOperation());
    ASSERT_OK(db->StopEditing(VARIANT_TRUE));
  }
  Connection c;
  c.Open(file, SQLITE_OPEN_READONLY);
  EXPECT_EQ((std::vector<std::string>{"gpkg_geom_CIRCULARSTRING", "gpkg_geom_COMPOUNDCURVE",
                                      "gpkg_geom_MULTICURVE"}),
            Column(c,
                   "SELECT extension_name FROM gpkg_extensions WHERE table_name = 'roads' "
                   "AND extension_name LIKE 'gpkg_geom_%' ORDER BY 1"));
  // Only the third store may remain; a count of 2 or 3 would mean that a rollback left its row
  // behind.
  EXPECT_EQ(1, c.QueryInt("SELECT count(*) FROM roads"));
}

}  // namespace
}  // namespace kest::platform::data::test
