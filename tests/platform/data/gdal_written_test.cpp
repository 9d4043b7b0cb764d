// Files another program wrote (GDAL's ogr2ogr and ogrinfo -sql, and blobs built byte for byte as
// the GeoPackage standard spells them), read and edited through the data component: shapes it
// cannot read are reported and kept byte for byte, Z and M values are never dropped, arcs keep
// their through points, 64-bit values and ids are read faithfully, booleans are 0 and 1.
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "data/gpkg_blob.h"
#include "data/sqlite_db.h"
#include "data_test_util.h"
#include "gdal_tools.h"
#include "wkb_builder.h"

namespace kest::platform::data::test {
namespace {

constexpr int64_t kLargeId = 3000000000;

// The wkb codes of the types the builder makes.
constexpr uint32_t kWkbPoint = 1, kWkbLineString = 2, kWkbCollection = 7, kWkbCompound = 9;

std::vector<uint8_t> NestedCollection(int depth) {
  WkbBuilder b;
  for (int i = 0; i < depth; ++i) b.Type(kWkbCollection).U32(1);
  b.Type(kWkbPoint).Xy(1, 1);
  return b.Blob();
}

class GdalWrittenFile : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_GDAL_TOOLS();
    file_ = dir_.File("gdal.gpkg");
    // Plane shapes of every kind, those this component reads and those it does not.
    WriteText(dir_.File("xy.csv"),
              "id,note,big,flag,wkt\n"
              "1,a,5000000000,1,\"GEOMETRYCOLLECTION (POINT (1 2),LINESTRING (0 0,1 1))\"\n"
              "2,b,-5000000000,0,\"TIN (((0 0,0 1,1 1,0 0)))\"\n"
              "3,c,7,1,\"POLYHEDRALSURFACE (((0 0,0 1,1 1,0 0)))\"\n"
              "4,d,8,0,\"TRIANGLE ((0 0,0 1,1 1,0 0))\"\n"
              "5,e,9,1,\"GEOMETRYCOLLECTION (POINT (1 2),POINT (3 4))\"\n"
              "6,f,10,0,\"COMPOUNDCURVE ((-100 0,0 0),CIRCULARSTRING (0 0,29.289321881345245 "
              "70.710678118654755,200 0))\"\n"
              "7,g,11,1,\"CURVEPOLYGON (COMPOUNDCURVE (CIRCULARSTRING (0 0,10 10,20 0),(20 0,0 "
              "0)))\"\n"
              "8,h,12,0,\"MULTICURVE (CIRCULARSTRING (0 0,1 1,2 0),(3 3,4 4))\"\n"
              "9,i,13,1,\"POINT (7 8)\"\n"
              "10,j,14,0,\"POINT (7 8)\"\n"
              "11,k,15,1,\"POINT (7 8)\"\n"
              "12,l,16,0,\"POINT (7 8)\"\n");
    WriteText(dir_.File("xy.csvt"), "Integer,String,Integer64,Integer(Boolean),String\n");
    WriteText(dir_.File("z.csv"),
              "id,note,wkt\n1,a,\"POINT Z (4 5 6.5)\"\n2,b,\"LINESTRING Z (0 0 1,1 1 2)\"\n");
    WriteText(dir_.File("m.csv"), "id,note,wkt\n1,a,\"LINESTRING M (0 0 1,1 1 2)\"\n");
    std::string open = " -oo GEOM_POSSIBLE_NAMES=wkt -oo KEEP_GEOM_COLUMNS=NO -nlt GEOMETRY";
    for (std::string args :
         {"-f GPKG " + Quoted(file_) + " " + Quoted(dir_.File("xy.csv")) + open + " -nln xy",
          "-update " + Quoted(file_) + " " + Quoted(dir_.File("z.csv")) + open +
              " -dim XYZ -nln xyz",
          "-update " + Quoted(file_) + " " + Quoted(dir_.File("m.csv")) + open +
              " -dim XYM -nln xym"}) {
      ToolRun run = RunTool("ogr2ogr " + args);
      ASSERT_EQ(0, run.status) << run.output;
    }
    // Blobs GDAL would not write, put in by SQL: an extended blob, a one-point line string, a
    // collection nested nine deep and a compound curve whose members do not join.
    std::vector<uint8_t> extended = WkbBuilder().Type(kWkbPoint).Xy(7, 8).Blob(0x21);
    std::vector<uint8_t> one_point = WkbBuilder().Type(kWkbLineString).U32(1).Xy(7, 8).Blob();
    std::vector<uint8_t> gap = WkbBuilder()
                                   .Type(kWkbCompound)
                                   .U32(2)
                                   .Type(kWkbLineString)
                                   .U32(2)
                                   .Xy(0, 0)
                                   .Xy(1, 0)
                                   .Type(kWkbLineString)
                                   .U32(2)
                                   .Xy(5, 5)
                                   .Xy(6, 6)
                                   .Blob();
    Sql("UPDATE xy SET geom = X'" + Hex(extended) + "' WHERE fid = 9");
    Sql("UPDATE xy SET geom = X'" + Hex(one_point) + "' WHERE fid = 10");
    Sql("UPDATE xy SET geom = X'" + Hex(NestedCollection(9)) + "' WHERE fid = 11");
    Sql("UPDATE xy SET geom = X'" + Hex(gap) + "' WHERE fid = 12");
    Sql("UPDATE xyz SET fid = " + std::to_string(kLargeId) + " WHERE fid = 2");
    before_ = Blobs();
  }

  void Sql(const std::string& sql) {
    ToolRun run = RunTool("ogrinfo -q " + Quoted(file_) + " -sql " + Quoted(sql));
    ASSERT_EQ(0, run.status) << sql << "\n" << run.output;
  }

  // Every stored shape blob, by table and id.
  std::map<std::pair<std::string, int64_t>, SqlBlob> Blobs() {
    std::map<std::pair<std::string, int64_t>, SqlBlob> out;
    Connection c;
    c.Open(file_, SQLITE_OPEN_READONLY);
    for (const char* table : {"xy", "xyz", "xym"}) {
      Statement st = c.Prepare(std::string("SELECT fid, geom FROM ") + table);
      while (st.Step()) {
        auto b = st.Blob(1);
        out[{table, st.Int64(0)}] = SqlBlob(b.begin(), b.end());
      }
    }
    return out;
  }

  ComPtr<IFeatureClass> Class(IDatabaseEdit* db, const char16_t* name) {
    ComPtr<IFeatureClass> cls;
    EXPECT_OK(OpenFeatureClass(db, name, cls.put()));
    return cls;
  }

  TempDir dir_;
  std::string file_;
  std::map<std::pair<std::string, int64_t>, SqlBlob> before_;
};

TEST_F(GdalWrittenFile, UnreadableShapesAreReportedAndKeptByteForByte) {
  auto db = OpenDb(file_, kOpenExisting);
  auto xy = Class(db.get(), u"xy");
  struct Case {
    LONG fid;
    const char* what;
    HRESULT shape;
  };
  const Case cases[] = {
      {1, "mixed collection", E_DB_SHAPE_UNREADABLE},
      {2, "TIN", E_DB_SHAPE_UNREADABLE},
      {3, "POLYHEDRALSURFACE", E_DB_SHAPE_UNREADABLE},
      {4, "TRIANGLE", E_DB_SHAPE_UNREADABLE},
      {5, "collection of two points", S_OK},
      {6, "compound curve with an arc", S_OK},
      {7, "curve polygon", S_OK},
      {8, "multicurve", S_OK},
      {9, "extended blob", E_DB_SHAPE_UNREADABLE},
      {10, "one-point line string", E_DB_SHAPE_UNREADABLE},
      {11, "collection nested nine deep", E_DB_SHAPE_UNREADABLE},
      {12, "compound curve with a gap", E_DB_SHAPE_UNREADABLE},
  };
  ASSERT_OK(db->StartEditing());
  ASSERT_OK(db->StartEditOperation());
  LONG note = FieldIndex(xy.get(), "note");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComPtr<IFeature> f;
    ASSERT_OK(xy->GetFeature(c.fid, f.put()));
    ComPtr<IGeometry> shape;
    EXPECT_EQ(c.shape, f->get_Shape(shape.put()));
    EXPECT_EQ(c.shape == S_OK, static_cast<bool>(shape));
    kest::Variant v;
    EXPECT_EQ(c.shape, f->get_Value(FieldIndex(xy.get(), "geom"), &v));
    // An attribute-only store.
    EXPECT_OK(f->put_Value(note, V("edited")));
    EXPECT_OK(f->Store());
  }
  ASSERT_OK(db->StopEditOperation());
  ASSERT_OK(db->StopEditing(VARIANT_TRUE));
  db = nullptr;

  EXPECT_EQ(before_, Blobs());
  // GDAL reads every feature as before; the compound curve with a gap it refuses itself.
  ToolRun all = RunTool("ogrinfo -ro -al -q " + Quoted(file_) + " xy");
  EXPECT_EQ("ERROR 1: Non contiguous curves\nERROR 1: Unable to read geometry\n",
            Complaints(all.output))
      << all.output;
  size_t edited = 0;
  for (size_t at = 0; (at = all.output.find("note (String) = edited", at)) != std::string::npos;
       ++at)
    ++edited;
  EXPECT_EQ(12u, edited) << all.output;
  EXPECT_NE(std::string::npos,
            all.output.find("GEOMETRYCOLLECTION (POINT (1 2),LINESTRING (0 0,1 1))"));
  EXPECT_NE(std::string::npos, all.output.find("TIN (((0 0,0 1,1 1,0 0)))"));
}

TEST_F(GdalWrittenFile, ReadShapesStoredAgainOrPutBackKeepTheirBytes) {
  auto db = OpenDb(file_, kOpenExisting);
  ASSERT_OK(db->StartEditing());
  ASSERT_OK(db->StartEditOperation());
  for (const char16_t* name : {u"xy", u"xyz", u"xym"}) {
    auto cls = Class(db.get(), name);
    ComPtr<IFeatureCursor> cursor;
    ASSERT_OK(cls->Search(nullptr, cursor.put()));
    for (;;) {
      ComPtr<IFeature> f;
      if (cursor->NextFeature(f.put()) != S_OK) break;
      ComPtr<IGeometry> shape;
      if (f->get_Shape(shape.put()) == S_OK && shape) {
        // A clone of the shape put back is the shape as it was read.
        ComPtr<IClone> copy;
        ASSERT_OK(shape.As<IClone>()->Clone(copy.put()));
        EXPECT_OK(f->put_Shape(copy.As<IGeometry>().get()));
      }
      EXPECT_OK(f->Store());
    }
  }
  ASSERT_OK(db->StopEditOperation());
  ASSERT_OK(db->StopEditing(VARIANT_TRUE));
  db = nullptr;
  EXPECT_EQ(before_, Blobs());
  ToolRun info = RunTool("ogrinfo -ro -al -q " + Quoted(file_) + " xyz xym");
  EXPECT_EQ("", Complaints(info.output)) << info.output;
  EXPECT_NE(std::string::npos, info.output.find("LINESTRING M (0 0 1,1 1 2)")) << info.output;
}

TEST_F(GdalWrittenFile, ZAndMValuesAreCarriedThroughEdits) {
  auto db = OpenDb(file_, kOpenExisting);
  auto xyz = Class(db.get(), u"xyz");
  auto xym = Class(db.get(), u"xym");
  ASSERT_OK(db->StartEditing());
  ASSERT_OK(db->StartEditOperation());
  // A point moved by a new shape keeps its Z.
  ComPtr<IFeature> point;
  ASSERT_OK(xyz->GetFeature(1, point.put()));
  ComPtr<IGeometry> shape;
  ASSERT_OK(point->get_Shape(shape.put()));
  double x = 0, y = 0;
  ASSERT_OK(shape.As<IPoint>()->QueryCoords(&x, &y));
  EXPECT_EQ(4, x);
  EXPECT_EQ(5, y);
  ASSERT_OK(point->put_Shape(Pt(40, 50).As<IGeometry>().get()));
  ASSERT_OK(point->Store());
  // A vertex put into a line takes the M of the vertex before it; a moved end keeps its own.
  ComPtr<IFeature> line;
  ASSERT_OK(xym->GetFeature(1, line.put()));
  ASSERT_OK(line->put_Shape(Polyline({{0, 0}, {0.5, 0}, {1, 1}}).get()));
  ASSERT_OK(line->Store());
  // A new feature of a layer that requires M gets 0.
  ComPtr<IFeature> fresh;
  ASSERT_OK(xym->CreateFeature(fresh.put()));
  ASSERT_OK(fresh->put_Shape(Polyline({{5, 5}, {6, 6}}).get()));
  ASSERT_OK(fresh->Store());
  LONG fresh_id = 0;
  ASSERT_OK(fresh->get_OID(&fresh_id));
  ASSERT_OK(db->StopEditOperation());
  // A second edit of the same feature object starts from what the first wrote.
  ASSERT_OK(db->StartEditOperation());
  ComPtr<IGeometry> moved;
  ASSERT_OK(line->get_Shape(moved.put()));
  ComPtr<IGeometry> path;
  ASSERT_OK(moved.As<IGeometryCollection>()->get_Geometry(0, path.put()));
  ASSERT_OK(path.As<ISegmentCollection>()->ReplaceSegment(1, Line({0.5, 0}, {2, 2}).get()));
  ASSERT_OK(line->Store());
  ASSERT_OK(db->StopEditOperation());
  ASSERT_OK(db->StopEditing(VARIANT_TRUE));
  db = nullptr;

  ToolRun z = RunTool("ogrinfo -ro -al -q " + Quoted(file_) + " xyz");
  EXPECT_EQ("", Complaints(z.output)) << z.output;
  EXPECT_NE(std::string::npos, z.output.find("POINT Z (40 50 6.5)")) << z.output;
  ToolRun m = RunTool("ogrinfo -ro -al -q " + Quoted(file_) + " xym");
  EXPECT_EQ("", Complaints(m.output)) << m.output;
  // (GDAL writes the new vertex as "0.5 0.0".)
  EXPECT_TRUE(
      std::regex_search(m.output, std::regex(R"(LINESTRING M \(0 0 1,0\.5 0(\.0)? 1,2 2 2\))")))
      << m.output;
  EXPECT_NE(std::string::npos, m.output.find("LINESTRING M (5 5 0,6 6 0)")) << m.output;
}

TEST_F(GdalWrittenFile, AnEditedCurveKeepsTheThroughPointOfItsUnchangedArc) {
  auto db = OpenDb(file_, kOpenExisting);
  auto xy = Class(db.get(), u"xy");
  ASSERT_OK(db->StartEditing());
  ASSERT_OK(db->StartEditOperation());
  ComPtr<IFeature> f;
  ASSERT_OK(xy->GetFeature(6, f.put()));
  ComPtr<IGeometry> shape;
  ASSERT_OK(f->get_Shape(shape.put()));
  // Move the start of the straight part; the arc stays where it is.
  ComPtr<IGeometry> path;
  ASSERT_OK(shape.As<IGeometryCollection>()->get_Geometry(0, path.put()));
  ASSERT_OK(path.As<ISegmentCollection>()->ReplaceSegment(0, Line({-100, 50}, {0, 0}).get()));
  ASSERT_OK(f->Store());
  ASSERT_OK(db->StopEditOperation());
  ASSERT_OK(db->StopEditing(VARIANT_TRUE));
  db = nullptr;

  auto after = Blobs();
  auto shape_after = DecodeBlob(after[{"xy", 6}]);
  ASSERT_TRUE(shape_after);
  ASSERT_EQ(1u, shape_after->paths.size());
  const auto& segs = shape_after->paths[0].segments;
  ASSERT_EQ(2u, segs.size());
  EXPECT_EQ((XY{-100, 50}), segs[0].from);
  ASSERT_TRUE(segs[1].arc);
  EXPECT_EQ((XY{29.289321881345245, 70.710678118654755}), segs[1].mid);
}

TEST_F(GdalWrittenFile, SixtyFourBitValuesAndIdsReadFaithfully) {
  auto db = OpenDb(file_, kOpenExisting);
  auto xy = Class(db.get(), u"xy");
  auto xyz = Class(db.get(), u"xyz");
  struct Case {
    LONG fid;
    int64_t big;
  };
  for (Case c : {Case{1, 5000000000}, Case{2, -5000000000}}) {
    SCOPED_TRACE(c.big);
    ComPtr<IFeature> f;
    ASSERT_OK(xy->GetFeature(c.fid, f.put()));
    kest::Variant v;
    ASSERT_OK(f->get_Value(FieldIndex(xy.get(), "big"), &v));
    ASSERT_EQ(VT_I8, v.vt);
    EXPECT_EQ(c.big, v.llVal);
  }
  // The large id: found by a search, given as VT_I8, refused by get_OID; the class makes no
  // new features, and the feature itself stores.
  ComPtr<IFeatureCursor> cursor;
  ASSERT_OK(xyz->Search(WhereFilter("note = 'b'").get(), cursor.put()));
  ComPtr<IFeature> large;
  ASSERT_OK(cursor->NextFeature(large.put()));
  LONG oid = -1;
  EXPECT_EQ(E_DB_ID_OUT_OF_RANGE, large->get_OID(&oid));
  kest::Variant id;
  ASSERT_OK(large->get_Value(FieldIndex(xyz.get(), "fid"), &id));
  ASSERT_EQ(VT_I8, id.vt);
  EXPECT_EQ(kLargeId, id.llVal);
  ComPtr<IFeature> fresh;
  EXPECT_EQ(E_DB_ID_OUT_OF_RANGE, xyz->CreateFeature(fresh.put()));

  // 64-bit values stored and booleans as 0 and 1.
  ASSERT_OK(db->StartEditing());
  ASSERT_OK(db->StartEditOperation());
  ASSERT_OK(large->put_Value(FieldIndex(xyz.get(), "note"), V("large")));
  EXPECT_OK(large->Store());
  ComPtr<IFeature> f;
  ASSERT_OK(xy->GetFeature(3, f.put()));
  kest::Variant big;
  big.vt = VT_I8;
  big.llVal = -6000000000;
  ASSERT_OK(f->put_Value(FieldIndex(xy.get(), "big"), big));
  kest::Variant yes;
  yes.vt = VT_BOOL;
  yes.boolVal = VARIANT_TRUE;
  ASSERT_OK(f->put_Value(FieldIndex(xy.get(), "flag"), yes));
  EXPECT_OK(f->Store());
  ASSERT_OK(db->StopEditOperation());
  ASSERT_OK(db->StopEditing(VARIANT_TRUE));
  db = nullptr;
  ToolRun info = RunTool("ogrinfo -ro -q " + Quoted(file_) + " xy -fid 3");
  EXPECT_NE(std::string::npos, info.output.find("big (Integer64) = -6000000000")) << info.output;
  EXPECT_NE(std::string::npos, info.output.find("flag (Integer(Boolean)) = 1")) << info.output;
  ToolRun large_info =
      RunTool("ogrinfo -ro -q " + Quoted(file_) + " xyz -fid " + std::to_string(kLargeId));
  EXPECT_NE(std::string::npos, large_info.output.find("note (String) = large"))
      << large_info.output;
}

}  // namespace
}  // namespace kest::platform::data::test
