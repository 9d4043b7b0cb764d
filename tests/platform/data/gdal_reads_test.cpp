// Files this component writes, read by GDAL's ogrinfo: every geometry type, field type and class
// kind, written, edited and saved, come back in GDAL with the same geometries and values, with
// the layer extents of the saved state and without a single warning; our own bookkeeping tables
// are no layers of the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "data/internal_interfaces.h"
#include "data_test_util.h"
#include "gdal_tools.h"

namespace kest::platform::data::test {
namespace {

// A GeoPackage is written here through the component's own interfaces in two saved edit sessions,
// and GDAL's command line tools then judge the result. SetUp does all the writing and lets go of
// the database when it returns, so the tests merely run a tool on the finished file and search its
// text output. What they expect is the state after the second session, in which some values of the
// first were replaced and one road was deleted. Changing a shape or value in SetUp therefore means
// changing the expected strings and extents too.
kest::Variant Date(double d) {
  kest::Variant x;
  // The date is a number of days with the time as its fraction: 45432.5 is noon on 20 May 2024,
  // which ogrinfo prints as 2024/05/20 12:00:00.
  x.vt = VT_DATE;
  x.date = d;
  return x;
}

// Reads the current style first and changes three parts of it, so the rest keeps its values.
// Callers still have to call Store on the feature. A failed assertion leaves only this function,
// not the caller.
void SetText(IFeature* f, const char* text, double size) {
  auto t = kest::QueryTo<IFeatureText>(f);
  ASSERT_TRUE(t);
  TextStyle style;
  ASSERT_OK(t->GetTextStyle(&style));
  style.text = text;
  style.size = size;
  style.font = "Sans";
  ASSERT_OK(t->SetTextStyle(style));
}

class GdalReadsOurFile : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_GDAL_TOOLS();
    file_ = dir_.File("ours.gpkg");
    auto db = OpenDb(file_);
    // One class for each shape type, with the points carrying one field of each value type.
    // Nothing below ever sets k, so the 7 that GDAL reports has to come from the default given
    // here. The order of creation is the order in which the layers are expected to be listed.
    auto points =
        NewClass(db.get(), u"points", kGeometryPoint,
                 {Field(u"s", kFieldShort), Field(u"l", kFieldLong), Field(u"f", kFieldSingle),
                  Field(u"d", kFieldDouble), Field(u"t", kFieldString), Field(u"w", kFieldDate),
                  Field(u"k", kFieldLong, V(LONG{7}), true)});
    auto stops = NewClass(db.get(), u"stops", kGeometryMultipoint);
    auto roads = NewClass(db.get(), u"roads", kGeometryPolyline, {Field(u"t", kFieldString)});
    auto parcels = NewClass(db.get(), u"parcels", kGeometryPolygon);
    FeatureClassSpec spec;
    spec.name = u"labels";
    spec.shape_type = kGeometryText;
    spec.reference_scale = 1000;
    ComPtr<IFeatureClass> labels;
    ASSERT_OK(CreateFeatureClass(db.get(), spec, labels.put()));

    // The first session writes every kind of shape and value.
    ASSERT_OK(db->StartEditing());
    ASSERT_OK(db->StartEditOperation());
    // The values are picked to come through without rounding: 0.5 and -1.25 are exact in binary,
    // even in single precision, and 2000000000 still fits a signed 32-bit integer. The text has
    // characters outside ASCII to test the encoding.
    StoreFeature(points.get(), Pt(1, 2).As<IGeometry>().get(),
                 {{"s", V(LONG{-3})},
                  {"l", V(LONG{2000000000})},
                  {"f", V(0.5)},
                  {"d", V(-1.25)},
                  {"t", V("名称 é")},
                  {"w", Date(45432.5)}});
    StoreFeature(points.get(), Pt(-10, 20).As<IGeometry>().get(), {{"t", V("second")}});
    auto mp = Make<IGeometry>(CreateMultipoint);
    for (P p : std::vector<P>{{0, 0}, {3, 4}})
      ASSERT_OK(mp.As<IPointCollection>()->AddPoint(Pt(p.x, p.y).get()));
    StoreFeature(stops.get(), mp.get());
    StoreFeature(roads.get(),
                 Curve(false, {Line({0, 0}, {10, 0}), Arc({10, 0}, {15, 5}, {20, 0})}).get(),
                 {{"t", V("curved")}});
    StoreFeature(roads.get(), Polyline({{0, 0}, {5, 5}, {5, 10}}).get(), {{"t", V("straight")}});
    // The second ring lies inside the first and must be read as its hole, while the two triangles
    // stored later lie apart and must become two polygons.
    StoreFeature(parcels.get(), Polygon({{{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}},
                                         {{2, 2}, {4, 2}, {4, 4}, {2, 4}, {2, 2}}})
                                    .get());
    StoreFeature(parcels.get(),
                 Curve(true, {Arc({20, 0}, {30, 10}, {40, 0}), Line({40, 0}, {20, 0})}).get());
    // Two shells, two paths, and a feature without a shape.
    StoreFeature(parcels.get(), Polygon({{{0, 20}, {0, 21}, {1, 21}, {0, 20}},
                                         {{5, 20}, {5, 21}, {6, 21}, {5, 20}}})
                                    .get());
    auto two = Polyline({{0, 30}, {1, 31}});
    ASSERT_OK(two.As<IGeometryCollection>()->AddGeometry(Chain({{2, 30}, {3, 31}}, false).get()));
    StoreFeature(roads.get(), two.get(), {{"t", V("two parts")}});
    // A null shape is allowed, and must neither upset GDAL nor draw a warning.
    StoreFeature(stops.get(), nullptr);
    ComPtr<IFeature> label;
    ASSERT_OK(labels->CreateFeature(label.put()));
    ASSERT_OK(label->put_Shape(Pt(5, 6).As<IGeometry>().get()));
    SetText(label.get(), "Main street", 12);
    ASSERT_OK(label->Store());
    ASSERT_OK(db->StopEditOperation());
    // Saving ends the first session, so the edits below change rows that are already in the file,
    // not ones still pending in the same session.
    ASSERT_OK(db->StopEditing(VARIANT_TRUE));

    // The second session edits: a value, a moved point, a new text, a deleted road.
    ASSERT_OK(db->StartEditing());
    ASSERT_OK(db->StartEditOperation());
    ComPtr<IFeature> f;
    ASSERT_OK(points->GetFeature(2, f.put()));
    ASSERT_OK(f->put_Value(FieldIndex(points.get(), "l"), V(LONG{-42})));
    // The point moves from (-10, 20) to (100, 200). The old place was the leftmost of the layer,
    // so an extent that still counted it would start at -10 and not at 1.
    ASSERT_OK(f->put_Shape(Pt(100, 200).As<IGeometry>().get()));
    ASSERT_OK(f->Store());
    ComPtr<IFeature> l;
    ASSERT_OK(labels->GetFeature(1, l.put()));
    SetText(l.get(), "High street", 8);
    ASSERT_OK(l->Store());
    ComPtr<IFeature> road;
    // Id 2 is the straight road, the second one stored in this class. The road in two parts keeps
    // id 3.
    ASSERT_OK(roads->GetFeature(2, road.put()));
    ASSERT_OK(road->Delete());
    ASSERT_OK(db->StopEditOperation());
    ASSERT_OK(db->StopEditing(VARIANT_TRUE));
  }

  TempDir dir_;
  std::string file_;
};

TEST_F(GdalReadsOurFile, EveryGeometryAndValueReadsTheSameWithoutWarning) {
  // Prints every feature of every layer in one run, so the strings below are searched for in the
  // whole output and are not tied to a particular layer.
  ToolRun all = RunTool("ogrinfo -al -q " + Quoted(file_));
  ASSERT_EQ(0, all.status) << all.output;
  EXPECT_EQ("", Complaints(all.output)) << all.output;
  // GDAL checks the extensions a file relies on when it opens it to write (as for SQL).
  ToolRun update = RunTool("ogrinfo -q " + Quoted(file_) + " -sql \"SELECT 1\"");
  EXPECT_EQ("", Complaints(update.output)) << update.output;
  const char* expected[] = {
      "s (Integer(Int16)) = -3",
      "l (Integer) = 2000000000",
      "f (Real(Float32)) = 0.5",
      "d (Real) = -1.25",
      "t (String) = 名称 é",
      "w (DateTime) = 2024/05/20 12:00:00",
      "k (Integer) = 7",
      "POINT (1 2)",
      "l (Integer) = -42",
      "POINT (100 200)",
      "MULTIPOINT ((0 0),(3 4))",
      // Lines and polygons as their multi column types give them.
      "MULTICURVE (COMPOUNDCURVE ((0 0,10 0),CIRCULARSTRING (10 0,15 5,20 0)))",
      "MULTIPOLYGON (((0 0,0 10,10 10,10 0,0 0),(2 2,4 2,4 4,2 4,2 2)))",
      "MULTISURFACE (CURVEPOLYGON (COMPOUNDCURVE (CIRCULARSTRING (20 0,30 10,40 0),(40 0,20 0))))",
      "MULTIPOLYGON (((0 20,0 21,1 21,0 20)),((5 20,5 21,6 21,5 20)))",
      "MULTILINESTRING ((0 30,1 31),(2 30,3 31))",
      "POINT (5 6)",
      "High street",
  };
  for (const char* e : expected) {
    SCOPED_TRACE(e);
    EXPECT_NE(std::string::npos, all.output.find(e)) << all.output;
  }
  // These two texts occur only in the state before the second session. Finding either would mean
  // that the deletion or the new text had not reached the file.
  EXPECT_EQ(std::string::npos, all.output.find("straight")) << "the deleted road";
  EXPECT_EQ(std::string::npos, all.output.find("Main street")) << "the text before the edit";
}

TEST_F(GdalReadsOurFile, OnlyTheFeatureClassesAreLayers) {
  ToolRun list = RunTool("ogrinfo -q " + Quoted(file_));
  ASSERT_EQ(0, list.status) << list.output;
  EXPECT_EQ("", Complaints(list.output)) << list.output;
  // Matches lines such as "1: points (Point)" and captures the name up to the first space. Other
  // lines of output are passed over.
  std::regex layer(R"(^\d+: (\S+))");
  std::vector<std::string> names;
  std::istringstream lines(list.output);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, layer)) names.push_back(m[1]);
  }
  // Compares the complete list in order, so a bookkeeping table that GDAL took for a layer would
  // show up as an extra name.
  EXPECT_EQ((std::vector<std::string>{"points", "stops", "roads", "parcels", "labels"}), names)
      << list.output;
}

TEST_F(GdalReadsOurFile, TextFeaturesCarryTheirTextAndSizeAsAttributes) {
  ToolRun labels = RunTool("ogrinfo -q " + Quoted(file_) + " labels");
  ASSERT_EQ(0, labels.status) << labels.output;
  EXPECT_NE(std::string::npos, labels.output.find("text (String) = High street")) << labels.output;
  EXPECT_NE(std::string::npos, labels.output.find("text_size (Real) = 8")) << labels.output;
}

TEST_F(GdalReadsOurFile, GdalsValidatorFindsNothingToReport) {
  ASSERT_TRUE(std::filesystem::exists(kGpkgValidator)) << "python3-gdal is needed";
  ToolRun run = ValidateGpkg(file_);
  EXPECT_EQ(0, run.status) << run.output;
  // The output must be empty as well as the status zero, so a remark that does not change the exit
  // status fails the test too.
  EXPECT_EQ("", run.output);
}

TEST_F(GdalReadsOurFile, LayerExtentsAreThoseOfTheSavedFeatures) {
  struct Case {
    const char* layer;
    const char* extent;
  };
  // The moved point widens the extent; the deleted road narrows it (to the others).
  for (Case c : {Case{"points", "Extent: (1.000000, 2.000000) - (100.000000, 200.000000)"},
                 Case{"roads", "Extent: (0.000000, 0.000000) - (20.000000, 31.000000)"},
                 Case{"parcels", "Extent: (0.000000, 0.000000) - (40.000000, 21.000000)"}}) {
    SCOPED_TRACE(c.layer);
    // Without forcing, ogrinfo reports the extent recorded in gpkg_contents.
    ToolRun info = RunTool("ogrinfo -ro -so -nomd " + Quoted(file_) + " " + c.layer);
    ASSERT_EQ(0, info.status) << info.output;
    EXPECT_NE(std::string::npos, info.output.find(c.extent)) << info.output;
  }
}

}  // namespace
}  // namespace kest::platform::data::test
