// Pictures of the screen: inverted items flip exactly the pixels under them, so drawing one twice
// gives back the very same pixels, also with other drawing in between; a repaint shows the layers
// alone; a picture can be written as a PNG file.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>

#include "display/screen_display.h"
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
      layers_.push_back({layer, specs[i].symbol});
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

  // Another map of the same size showing the same layers, repainted.
  ComPtr<IMap> SameLayers() const {
    auto map = SmallMap(100, 80);
    for (const auto& [layer, symbol] : layers_)
      EXPECT_EQ(S_OK, map->AddLayer(layer.get(), symbol.get()));
    EXPECT_EQ(S_OK, map.As<IMapView>()->Refresh());
    return map;
  }

  ComPtr<IDatabaseEdit> db_;
  ComPtr<IMap> map_ = SmallMap(100, 80);
  std::vector<std::pair<ComPtr<ILayer>, ComPtr<ISymbol>>> layers_;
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

// A line sketch over the layers as a sketch tool draws it, round after round: the rubber line
// erased and drawn again as the pointer moves; at every third round a click, which paints the
// sketch with one more vertex and a marker on it, and now and then inversions alone that all
// cancel before the newest paint is made again; inverted marks left on and taken back rounds
// later; now and then a repaint of an area or of the whole view.
class SketchRounds {
 public:
  // Every wholeRepaints rounds the whole view is repainted.
  SketchRounds(IMap* map, int wholeRepaints)
      : map_(map), display_(DisplayOf(map)), wholeRepaints_(wholeRepaints) {
    EXPECT_EQ(S_OK, marker_->put_Size(2));
    EXPECT_EQ(S_OK, marker_->put_Color(0x0000AA));
    EXPECT_EQ(S_OK, mark_->put_Size(3));
    EXPECT_EQ(S_OK, mark_->put_DrawMode(kDrawModeInvert));
  }

  void Round(int i) {
    // Every pointer position is new (the drift), and the sketch is drawn from its newest vertex,
    // so that no paint repeats or covers an earlier one but where the round says so.
    const XY pointer{5.0 + (i * 37) % 90 + i * 1e-3, 5.0 + (i * 53) % 70};
    if (!vertices_.empty()) {
      if (rubber_) Invert(line_, rubber_.get());
      rubber_ = Polyline({vertices_.back(), pointer});
      Invert(line_, rubber_.get());
    }
    if (i % 3 == 0) {
      if (rubber_) Invert(line_, rubber_.get());
      rubber_.reset();
      vertices_.push_back(pointer);
      if (vertices_.size() > 40) vertices_.erase(vertices_.begin());
      if (vertices_.size() > 1)
        Paint(sketch_.get(), Polyline({vertices_.rbegin(), vertices_.rend()}).get());
      PaintLastMarker();
      if (i % 17 == 0) {
        const XY at[] = {{20, 20}, {50, 60}, {80, 30}};
        for (int k : {0, 1, 2}) Invert(mark_, Pt(at[k].x, at[k].y).get());
        for (int k : {1, 0, 2}) Invert(mark_, Pt(at[k].x, at[k].y).get());
        PaintLastMarker();  // the newest paint again: no pixel changes
      }
    }
    if (i % 11 == 0) {
      marks_.push_back({pointer.y, pointer.x});
      Invert(mark_, Pt(pointer.y, pointer.x).get());
    }
    if (i % 11 == 5 && !marks_.empty()) {
      Invert(mark_, Pt(marks_.front().x, marks_.front().y).get());
      marks_.erase(marks_.begin());
    }
    auto view = kest::QueryTo<IMapView>(map_);
    if (i % 29 == 0) {
      EXPECT_EQ(S_OK,
                view->RefreshArea(
                    Env(pointer.x - 15, pointer.y - 10, pointer.x + 15, pointer.y + 10).get(), 1));
    }
    if (i % wholeRepaints_ == wholeRepaints_ - 1) {
      EXPECT_EQ(S_OK, view->RefreshArea(Env(-1, -1, 101, 81).get(), 1));
    }
  }

 private:
  void Paint(ISymbol* symbol, IGeometry* shape) {
    EXPECT_EQ(S_OK, Draw(display_.get(), symbol, shape));
  }
  void Invert(const ComPtr<ISymbol>& symbol, IGeometry* shape) { Paint(symbol.get(), shape); }
  void PaintLastMarker() {
    if (vertices_.empty()) return;
    Paint(marker_.get(), Pt(vertices_.back().x, vertices_.back().y).get());
  }

  IMap* map_;
  ComPtr<IScreenDisplay> display_;
  int wholeRepaints_;
  ComPtr<ISymbol> sketch_ = LineSymbol(0x303030, 0.4, 0);
  ComPtr<ISymbol> line_ = LineSymbol(0x0000FF, 0.3, kDrawModeInvert);
  ComPtr<ISimpleMarkerSymbol> marker_ = Make<ISimpleMarkerSymbol>(CLSID_SimpleMarkerSymbol);
  ComPtr<ISimpleMarkerSymbol> mark_ = Make<ISimpleMarkerSymbol>(CLSID_SimpleMarkerSymbol);
  std::vector<XY> vertices_, marks_;
  ComPtr<IGeometry> rubber_;
};

// However few steps the replay list may hold, the picture is the one of the whole list, at every
// moment: the steps painted into its pixel layer are the oldest ones, in order, and a paint or an
// inversion that comes later is compared with them as if they were still held (a paint equal to
// the newest one changes nothing; an inversion takes back an equal one drawn since the last
// paint, also one already in the pixel layer).
TEST_F(LayeredMap, PictureOfAShortReplayListIsThatOfTheWholeList) {
  const struct Case {
    const char* name;
    size_t steps, bytes;
    int rounds, wholeRepaints, checkEvery;
  } cases[] = {
      {"every step but the newest in pixels", 1, 0, 300, 97, 25},
      {"a few steps held", 4, 0, 300, 97, 25},
      {"held by memory", 100000, 8 << 10, 300, 97, 25},
      {"thousands of steps, 256 held", 256, size_t{1} << 20, 3000, 1000, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto whole = SameLayers(), limited = SameLayers();
    auto* wholeScreen = kest::platform::display::DisplayObject(whole.get());
    auto* screen = kest::platform::display::DisplayObject(limited.get());
    wholeScreen->SetReplayLimits(SIZE_MAX, SIZE_MAX);
    screen->SetReplayLimits(c.steps, c.bytes);
    SketchRounds a(whole.get(), c.wholeRepaints), b(limited.get(), c.wholeRepaints);
    bool layered = false;
    size_t longest = 0, heaviest = 0;
    for (int i = 0; i < c.rounds; ++i) {
      a.Round(i);
      b.Round(i);
      layered = layered || screen->ReplayLayerBytes() > 0;
      longest = std::max(longest, wholeScreen->ReplayLength());
      heaviest = std::max(heaviest, wholeScreen->ReplayBytes());
      ASSERT_LE(screen->ReplayLength(), std::max<size_t>(c.steps, 1));
      if (i % c.checkEvery != c.checkEvery - 1 && i + 1 != c.rounds) continue;
      SCOPED_TRACE(testing::Message() << "after round " << i);
      const Picture expected = Render(whole.get());
      ASSERT_TRUE(expected.pixels == Render(limited.get()).pixels);
    }
    EXPECT_TRUE(layered) << "steps were painted into the pixel layer";
    EXPECT_TRUE(longest > c.steps || heaviest > c.bytes)
        << "the whole list held more than the limited one may";
  }
}

// The layers under steps that became pixels show their features as stored then, as on a real
// screen; a repaint shows them as stored now. A display holding every step shows them as stored
// now everywhere.
TEST_F(LayeredMap, LayersUnderStepsKeptAsPixelsShowTheFeaturesOfThen) {
  auto whole = SameLayers();
  kest::platform::display::DisplayObject(whole.get())->SetReplayLimits(SIZE_MAX, SIZE_MAX);
  kest::platform::display::DisplayObject(map_.get())->SetReplayLimits(1, 0);
  for (IMap* map : {map_.get(), whole.get()}) {
    auto display = DisplayOf(map);
    ASSERT_EQ(S_OK,
              Draw(display.get(), LineSymbol(0, 0.3, 0).get(), Polyline({{1, 1}, {5, 5}}).get()));
    ASSERT_EQ(S_OK,
              Draw(display.get(), LineSymbol(0, 0.3, 0).get(), Polyline({{1, 5}, {5, 1}}).get()));
  }
  ComPtr<IFeatureClass> roads;
  ASSERT_EQ(S_OK, layers_[1].first->get_FeatureClass(roads.put()));
  ASSERT_EQ(S_OK, db_->StartEditing());
  ASSERT_EQ(S_OK, db_->StartEditOperation());
  ComPtr<IFeature> road;
  ASSERT_EQ(S_OK, roads->CreateFeature(road.put()));
  ASSERT_EQ(S_OK, road->put_Shape(Polyline({{0, 70}, {100, 70}}).get()));
  ASSERT_EQ(S_OK, road->Store());
  ASSERT_EQ(S_OK, db_->StopEditOperation());
  ASSERT_EQ(S_OK, db_->StopEditing(VARIANT_TRUE));

  EXPECT_EQ(0x00FF00u, Render(whole.get()).At(50, 10));  // map y 70
  EXPECT_EQ(0xFFFFFFu, Render(map_.get()).At(50, 10));
  ASSERT_EQ(S_OK, map_.As<IMapView>()->RefreshArea(Env(40, 65, 60, 75).get(), 1));
  EXPECT_EQ(0x00FF00u, Render(map_.get()).At(50, 10));
  EXPECT_EQ(0xFFFFFFu, Render(map_.get()).At(70, 10)) << "outside the repainted area";
}

// A sketch of 400 vertices painted whole at every click, as the line tool does, without a
// repaint: the replay list's memory stays within its limits and the pixel layer is the only
// other thing it holds; a repaint of the whole view lets go of both.
TEST(Pictures, ALongSketchHoldsTheSameMemoryAtEveryClick) {
  constexpr size_t kSteps = 64, kBytes = 256 << 10;
  auto map = SmallMap(100, 80);
  auto display = DisplayOf(map.get());
  auto* screen = kest::platform::display::DisplayObject(map.get());
  screen->SetReplayLimits(kSteps, kBytes);
  auto line = LineSymbol(0x303030, 0.4, 0);
  auto rubber = LineSymbol(0x0000FF, 0.3, kDrawModeInvert);
  std::vector<XY> vertices;
  size_t drawn = 0, most = 0, layer = 0;
  for (int i = 0; i < 400; ++i) {
    vertices.push_back({1.0 + (i * 37) % 98, 1.0 + (i * 53) % 78});
    if (vertices.size() < 2) continue;
    ASSERT_EQ(S_OK, Draw(display.get(), line.get(), Polyline(vertices).get()));
    auto band = Polyline({vertices.back(), {50, 40}});
    ASSERT_EQ(S_OK, Draw(display.get(), rubber.get(), band.get()));
    ASSERT_EQ(S_OK, Draw(display.get(), rubber.get(), band.get()));
    drawn += vertices.size() * sizeof(kest::platform::display::Seg);
    most = std::max(most, screen->ReplayBytes());
    layer = std::max(layer, screen->ReplayLayerBytes());
    ASSERT_LE(screen->ReplayLength(), kSteps);
  }
  EXPECT_GT(drawn, 10 * kBytes) << "the steps drawn hold far more";
  EXPECT_LE(most, kBytes);
  EXPECT_GT(layer, 0u);
  EXPECT_LE(layer, size_t{100} * 80 * 8) << "a few bytes a pixel";

  ASSERT_EQ(S_OK, map.As<IMapView>()->Refresh());
  EXPECT_EQ(1u, screen->ReplayLength());
  EXPECT_EQ(0u, screen->ReplayLayerBytes());
}

}  // namespace
}  // namespace displaytest
