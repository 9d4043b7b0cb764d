// Pictures of the screen: inverted items flip exactly the pixels under them, so drawing one twice
// gives back the very same pixels, also with other drawing in between; a repaint shows the layers
// alone; a picture can be written as a PNG file.
#include <cstdio>
#include <fstream>

#include "display_test_util.h"
#include "kestplatform/data.h"

namespace displaytest {
namespace {

using kest::platform::Picture;

Picture Render(IMap* map) {
  Picture p;
  EXPECT_EQ(S_OK, kest::platform::RenderMap(map, &p));
  return p;
}

// What every map of this test shows before the inverted item: a filled square and a line.
void PaintBase(IScreenDisplay* display) {
  auto fill = Make<ISimpleFillSymbol>(CLSID_SimpleFillSymbol);
  ASSERT_EQ(S_OK, fill->put_Color(0x3366CC));
  ASSERT_EQ(S_OK, fill->put_Outline(LineSymbol(0x000000, 0.5, 0).get()));
  ASSERT_EQ(S_OK,
            Draw(display, fill.get(), Polygon({{10, 10}, {10, 60}, {60, 60}, {60, 10}}).get()));
  ASSERT_EQ(S_OK, Draw(display, LineSymbol(0x00AA00, 1.0, 0).get(),
                       Polyline({{0, 70}, {50, 5}, {70, 40}}).get()));
}

// A thick line and a marker over the base, inverted.
void DrawInverted(IScreenDisplay* display) {
  ASSERT_EQ(S_OK, Draw(display, LineSymbol(255, 1.5, kDrawModeInvert).get(),
                       Polyline({{5, 30}, {65, 45}}).get()));
  auto marker = Make<ISimpleMarkerSymbol>(CLSID_SimpleMarkerSymbol);
  ASSERT_EQ(S_OK, marker->put_Size(3));
  ASSERT_EQ(S_OK, marker->put_DrawMode(kDrawModeInvert));
  ASSERT_EQ(S_OK, Draw(display, marker.get(), Pt(35, 35).get()));
}

// Drawn far from everything else.
void PaintElsewhere(IScreenDisplay* display) {
  ASSERT_EQ(S_OK, Draw(display, LineSymbol(0xFF00FF, 0.8, 0).get(),
                       Polyline({{95, 5}, {115, 75}}).get()));
}

TEST(Pictures, DrawingAnInvertedItemTwiceGivesBackTheSamePixels) {
  auto map = SmallMap(120, 80);
  auto display = DisplayOf(map.get());
  PaintBase(display.get());
  const Picture before = Render(map.get());

  DrawInverted(display.get());
  const Picture inverted = Render(map.get());
  ASSERT_EQ(before.pixels.size(), inverted.pixels.size());
  size_t flipped = 0;
  for (size_t i = 0; i < before.pixels.size(); ++i) {
    if (inverted.pixels[i] == before.pixels[i]) continue;
    ++flipped;
    ASSERT_EQ(before.pixels[i] ^ 0xFFFFFFu, inverted.pixels[i]) << "pixel " << i;
  }
  EXPECT_GT(flipped, 100u);

  // Other drawing between the two inversions: the second one still restores every pixel it
  // flipped, so the picture is the one of a screen where the item was never drawn.
  PaintElsewhere(display.get());
  DrawInverted(display.get());
  EXPECT_TRUE(LogOf(map.get()).OverlayClean());
  auto other = SmallMap(120, 80);
  PaintBase(DisplayOf(other.get()).get());
  PaintElsewhere(DisplayOf(other.get()).get());
  const Picture expected = Render(other.get());
  EXPECT_TRUE(expected.pixels == Render(map.get()).pixels);
  EXPECT_FALSE(expected.pixels == before.pixels);

  // A repaint of the view shows its layers only: this map has none.
  ASSERT_EQ(S_OK, map.As<IMapView>()->Refresh());
  const Picture repainted = Render(map.get());
  EXPECT_EQ(std::vector<uint32_t>(repainted.pixels.size(), 0xFFFFFFu), repainted.pixels);
}

// A map of three layers from a new GeoPackage: a polygon, a line over it, and an invisible point
// layer.
class LayeredMap : public testing::Test {
 protected:
  void SetUp() override {
    struct LayerSpec {
      const char16_t* name;
      LONG type;
      ComPtr<IGeometry> shape;
      ComPtr<ISymbol> symbol;
      VARIANT_BOOL visible;
    } specs[] = {
        {u"parcels", kGeometryPolygon, Polygon({{10, 10}, {10, 60}, {60, 60}, {60, 10}}),
         Fill(0x0000FF), VARIANT_TRUE},
        {u"roads", kGeometryPolyline, Polyline({{0, 35}, {100, 35}}), LineSymbol(0x00FF00, 1, 0),
         VARIANT_TRUE},
        {u"wells", kGeometryPoint, Pt(80, 70), nullptr, VARIANT_FALSE},
    };
    ASSERT_EQ(S_OK,
              kest::platform::OpenDatabase(":memory:", kest::platform::kOpenCreate, db_.put()));
    std::vector<ComPtr<IFeatureClass>> classes;
    for (const LayerSpec& l : specs) {
      kest::platform::FeatureClassSpec spec;
      spec.name = l.name;
      spec.shape_type = l.type;
      ComPtr<IFeatureClass> cls;
      ASSERT_EQ(S_OK, kest::platform::CreateFeatureClass(db_.get(), spec, cls.put()));
      classes.push_back(cls);
    }
    ASSERT_EQ(S_OK, db_->StartEditing());
    ASSERT_EQ(S_OK, db_->StartEditOperation());
    for (size_t i = 0; i < classes.size(); ++i) {
      ComPtr<IFeature> feature;
      ASSERT_EQ(S_OK, classes[i]->CreateFeature(feature.put()));
      ASSERT_EQ(S_OK, feature->put_Shape(specs[i].shape.get()));
      ASSERT_EQ(S_OK, feature->Store());
      ComPtr<ILayer> layer;
      ASSERT_EQ(S_OK, kest::platform::MakeLayer(classes[i].get(), specs[i].visible, VARIANT_TRUE,
                                                nullptr, layer.put()));
      ASSERT_EQ(S_OK, map_->AddLayer(layer.get(), specs[i].symbol.get()));
    }
    ASSERT_EQ(S_OK, db_->StopEditOperation());
    ASSERT_EQ(S_OK, db_->StopEditing(VARIANT_TRUE));
    ASSERT_EQ(S_OK, map_.As<IMapView>()->Refresh());
  }

  static ComPtr<ISymbol> Fill(OLE_COLOR color) {
    auto fill = Make<ISimpleFillSymbol>(CLSID_SimpleFillSymbol);
    EXPECT_EQ(S_OK, fill->put_Color(color));
    return fill;
  }

  ComPtr<IDatabaseEdit> db_;
  ComPtr<IMap> map_ = SmallMap(100, 80);
};

TEST_F(LayeredMap, DrawsLayersInOrderAndRepaintsAnAreaExactly) {
  const Picture layers = Render(map_.get());
  EXPECT_EQ(0xFF0000u, layers.At(20, 30));  // inside the red parcel (map y 50)
  EXPECT_EQ(0x00FF00u, layers.At(30, 45));  // the green road over it (map y 35)
  EXPECT_EQ(0xFFFFFFu, layers.At(80, 10));  // the invisible well's place (map 80 70)
  EXPECT_EQ(0xFFFFFFu, layers.At(90, 70));
  LONG count = 0;
  ASSERT_EQ(S_OK, map_->get_LayerCount(&count));
  EXPECT_EQ(3, count);

  // An inverted mark over the layers, then a repaint of an area around it: the area shows the
  // layers again, pixel for pixel.
  auto display = DisplayOf(map_.get());
  DrawInverted(display.get());
  EXPECT_FALSE(layers.pixels == Render(map_.get()).pixels);
  ASSERT_EQ(S_OK, map_.As<IMapView>()->RefreshArea(Env(0, 20, 75, 55).get(), 1));
  EXPECT_TRUE(LogOf(map_.get()).OverlayClean());
  EXPECT_TRUE(layers.pixels == Render(map_.get()).pixels);
}

// A sketch drawn again after every vertex: only the last drawing is kept to make the picture,
// which stays that of every drawing made; a drawing that covers less, or uses another symbol,
// keeps what it does not cover.
TEST(Pictures, RepeatedDrawingsOfAGrowingShapeGiveThePictureOfAllOfThem) {
  const std::vector<XY> path = {{5, 5}, {30, 60}, {60, 20}, {90, 70}, {110, 10}};
  auto prefix = [&](size_t n) {
    auto part = Make<IPointCollection>(CLSID_Path);
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(S_OK, part->AddPoint(Pt(path[i].x, path[i].y).get()));
    auto line = Make<IGeometryCollection>(CLSID_Polyline);
    EXPECT_EQ(S_OK, line->AddGeometry(part.As<IGeometry>().get()));
    return line.As<IGeometry>();
  };
  auto green = LineSymbol(0x00AA00, 1.0, 0);
  auto red = LineSymbol(0xFF0000, 2.0, 0);

  auto map = SmallMap(120, 80);
  auto display = DisplayOf(map.get());
  for (size_t n = 2; n <= path.size(); ++n) {
    ASSERT_EQ(S_OK, Draw(display.get(), green.get(), prefix(n).get()));
    if (n == 3) PaintElsewhere(display.get());
    if (n == 4) DrawInverted(display.get());
  }
  DrawInverted(display.get());
  // Shorter and other-coloured drawings over the finished one.
  ASSERT_EQ(S_OK, Draw(display.get(), red.get(), prefix(3).get()));
  ASSERT_EQ(S_OK, Draw(display.get(), green.get(), prefix(2).get()));

  auto other = SmallMap(120, 80);
  auto expected = DisplayOf(other.get());
  PaintElsewhere(expected.get());
  ASSERT_EQ(S_OK, Draw(expected.get(), green.get(), prefix(path.size()).get()));
  ASSERT_EQ(S_OK, Draw(expected.get(), red.get(), prefix(3).get()));
  ASSERT_EQ(S_OK, Draw(expected.get(), green.get(), prefix(2).get()));
  EXPECT_TRUE(Render(other.get()).pixels == Render(map.get()).pixels);

  // A filled ring that grows, as a polygon sketch's open ring does, need not cover the area it
  // had: both fills stay.
  auto fill = Make<ISimpleFillSymbol>(CLSID_SimpleFillSymbol);
  ASSERT_EQ(S_OK, fill->put_Color(0x3366CC));
  auto openRing = [](std::initializer_list<XY> pts) {
    auto polygon = Make<IGeometryCollection>(CLSID_Polygon);
    EXPECT_EQ(S_OK, polygon->AddGeometry(PartOf(pts, CLSID_Ring).get()));
    return polygon.As<IGeometry>();
  };
  auto fills = SmallMap(120, 80);
  ASSERT_EQ(S_OK, Draw(DisplayOf(fills.get()).get(), fill.get(),
                       openRing({{10, 10}, {60, 70}, {110, 10}}).get()));
  ASSERT_EQ(S_OK, Draw(DisplayOf(fills.get()).get(), fill.get(),
                       openRing({{10, 10}, {60, 70}, {110, 10}, {60, 60}}).get()));
  auto lastOnly = SmallMap(120, 80);
  ASSERT_EQ(S_OK, Draw(DisplayOf(lastOnly.get()).get(), fill.get(),
                       openRing({{10, 10}, {60, 70}, {110, 10}, {60, 60}}).get()));
  EXPECT_FALSE(Render(fills.get()).pixels == Render(lastOnly.get()).pixels);
}

TEST(Pictures, WritesAPngFile) {
  auto map = SmallMap(40, 30);
  PaintBase(DisplayOf(map.get()).get());
  const std::string path = std::string(KEST_BUILD_DIR) + "/display_picture_test.png";
  std::remove(path.c_str());
  ASSERT_EQ(S_OK, kest::platform::RenderMapToPng(map.get(), path.c_str()));
  std::ifstream in(path, std::ios::binary);
  char head[8] = {};
  in.read(head, 8);
  EXPECT_EQ(std::string("\x89PNG\r\n\x1a\n", 8), std::string(head, 8));
  EXPECT_EQ(E_FAIL, kest::platform::RenderMapToPng(map.get(), "/nonexistent-dir/x.png"));
  EXPECT_EQ(E_INVALIDARG, kest::platform::RenderMapToPng(Pt(1, 1).get(), path.c_str()));
  std::remove(path.c_str());
}

}  // namespace
}  // namespace displaytest
