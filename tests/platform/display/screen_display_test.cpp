// The screen display: drawing with the symbol selected in its registry, the draw log, and the
// overlay of inverted items with the repaints that clear it.
#include "display/screen_display.h"

#include "display_test_util.h"

namespace displaytest {
namespace {

using kest::platform::DrawEvent;

struct Fixture {
  ComPtr<IMap> map = SmallMap();
  ComPtr<IScreenDisplay> display = DisplayOf(map.get());
  ComPtr<ISymbolRegistry> registry = display.As<ISymbolRegistry>();
};

TEST(ScreenDisplay, DrawsWithTheSymbolSelectedInTheRegistry) {
  Fixture f;
  auto red = LineSymbol(255, 0.3, 0);
  auto green = LineSymbol(0x00FF00, 0.3, 0);
  kest::Bstr a(u"绘制"), b("DrawTrackerGeometryzqw"), unknown("drawtrackergeometryzqw");
  auto line = Polyline({{0, 0}, {10, 10}});
  auto drawnSymbol = [&] {
    auto draws = EntriesOf(f.map.get(), DrawEvent::kDrawGeometry);
    return draws.empty() ? std::string() : draws.back().symbol;
  };
  ASSERT_EQ(S_OK, f.display->StartDrawing(0, -1));
  ASSERT_EQ(S_OK, f.registry->AddSymbol(a.get(), red.get()));
  ASSERT_EQ(S_OK, f.registry->AddSymbol(b.get(), green.get()));
  EXPECT_EQ(E_UNEXPECTED, f.display->DrawGeometry(line.get()));  // nothing selected yet

  ASSERT_EQ(S_OK, f.registry->SelectSymbol(a.get()));
  ASSERT_EQ(S_OK, f.display->DrawGeometry(line.get()));
  const std::string redSummary = drawnSymbol();
  EXPECT_NE(std::string::npos, redSummary.find("color=0x0000FF"));

  // Keys compare exactly; a failed selection keeps the one made before.
  EXPECT_EQ(E_INVALIDARG, f.registry->SelectSymbol(unknown.get()));
  ASSERT_EQ(S_OK, f.display->DrawGeometry(line.get()));
  EXPECT_EQ(redSummary, drawnSymbol());

  // Adding under the selected key replaces the symbol that is drawn.
  ASSERT_EQ(S_OK, f.registry->AddSymbol(a.get(), green.get()));
  ASSERT_EQ(S_OK, f.display->DrawGeometry(line.get()));
  EXPECT_NE(std::string::npos, drawnSymbol().find("color=0x00FF00"));
  LONG count = 0;
  ASSERT_EQ(S_OK, f.registry->get_Count(&count));
  EXPECT_EQ(2, count);

  // Removing the selected key leaves nothing selected.
  ASSERT_EQ(S_OK, f.registry->RemoveSymbol(a.get()));
  EXPECT_EQ(S_FALSE, f.registry->RemoveSymbol(a.get()));
  kest::Bstr selected;
  ASSERT_EQ(S_OK, f.registry->get_SelectedKey(selected.put()));
  EXPECT_TRUE(selected.empty());
  EXPECT_EQ(E_UNEXPECTED, f.display->DrawGeometry(line.get()));
  ASSERT_EQ(S_OK, f.display->FinishDrawing());

  // Outside a drawing bracket nothing is drawn.
  ASSERT_EQ(S_OK, f.registry->SelectSymbol(b.get()));
  const size_t drawn = EntriesOf(f.map.get(), DrawEvent::kDrawGeometry).size();
  EXPECT_EQ(E_UNEXPECTED, f.display->DrawGeometry(line.get()));
  EXPECT_EQ(E_UNEXPECTED, f.display->FinishDrawing());
  EXPECT_EQ(drawn, EntriesOf(f.map.get(), DrawEvent::kDrawGeometry).size());

  kest::Bstr empty;
  EXPECT_EQ(E_INVALIDARG, f.registry->AddSymbol(empty.get(), red.get()));
  EXPECT_EQ(E_POINTER, f.registry->AddSymbol(a.get(), nullptr));
}

TEST(ScreenDisplay, LogsEachDrawInMapAndDeviceCoordinates) {
  Fixture f;
  ComPtr<IDisplayTransform> t;
  ASSERT_EQ(S_OK, f.display->get_DisplayTransform(t.put()));
  double scale = 0;
  ASSERT_EQ(S_OK, t->get_Scale(&scale));
  auto marker = Make<ISimpleMarkerSymbol>(CLSID_SimpleMarkerSymbol);
  ASSERT_EQ(S_OK, marker->put_Style(7));
  ASSERT_EQ(S_OK, marker->put_DrawMode(kDrawModeInvert));

  ASSERT_EQ(S_OK, Draw(f.display.get(), marker.get(), Pt(10, 20).get()));
  ASSERT_EQ(S_OK, t->put_DrawingScale(scale / 2));
  ASSERT_EQ(S_OK, Draw(f.display.get(), marker.get(), Pt(10, 20).get()));

  const auto& entries = LogOf(f.map.get()).entries;
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(DrawEvent::kStartDrawing, entries.front().event);
  EXPECT_EQ(-1, entries.front().flags);
  auto draws = EntriesOf(f.map.get(), DrawEvent::kDrawGeometry);
  ASSERT_EQ(2u, draws.size());
  EXPECT_EQ(kDrawModeInvert, draws[0].mode);
  EXPECT_EQ(kGeometryPoint, draws[0].geometryType);
  EXPECT_EQ("P(10 20)", draws[0].mapShape);
  EXPECT_EQ("P(10 80)", draws[0].deviceShape);  // device y runs down from the top
  EXPECT_NE(std::string::npos, draws[0].symbol.find("SimpleMarker(color=0x000000 style=7"));
  EXPECT_EQ(1, draws[0].sizeFactor);
  EXPECT_EQ(0.5, draws[1].sizeFactor);
  // Drawn at another size, the second mark does not erase the first.
  EXPECT_TRUE(draws[0].shown);
  EXPECT_TRUE(draws[1].shown);
  EXPECT_EQ(2u, LogOf(f.map.get()).overlay.size());
  EXPECT_EQ(2u, EntriesOf(f.map.get(), DrawEvent::kFinishDrawing).size());
}

TEST(ScreenDisplay, InvertedItemsToggleAndRepaintsClearThem) {
  Fixture f;
  auto view = f.map.As<IMapView>();
  auto invert = [](OLE_COLOR color) { return LineSymbol(color, 0.3, kDrawModeInvert); };
  auto inside = Polyline({{10, 10}, {20, 20}});
  auto outside = Polyline({{150, 10}, {190, 90}});
  const auto& log = LogOf(f.map.get());

  // Equal properties, two objects: the second draw erases the first.
  ASSERT_EQ(S_OK, Draw(f.display.get(), invert(255).get(), inside.get()));
  ASSERT_EQ(S_OK, Draw(f.display.get(), invert(255).get(), inside.get()));
  EXPECT_TRUE(log.OverlayClean());
  // Other properties or another place make another item; painting leaves no item.
  ASSERT_EQ(S_OK, Draw(f.display.get(), invert(255).get(), inside.get()));
  ASSERT_EQ(S_OK, Draw(f.display.get(), invert(0xFF8000).get(), inside.get()));
  ASSERT_EQ(S_OK, Draw(f.display.get(), invert(255).get(), outside.get()));
  ASSERT_EQ(S_OK, Draw(f.display.get(), LineSymbol(255, 0.3, 0).get(), inside.get()));
  EXPECT_EQ(3u, log.overlay.size());

  // A repaint of an area takes away the items inside it only.
  ASSERT_EQ(S_OK, view->RefreshArea(Env(0, 0, 50, 50).get(), 2));
  ASSERT_EQ(1u, log.overlay.size());
  EXPECT_EQ("C(150 10, 190 90)", log.overlay[0].mapShape);
  auto areas = EntriesOf(f.map.get(), DrawEvent::kRefreshArea);
  ASSERT_EQ(1u, areas.size());
  EXPECT_EQ(2, areas[0].flags);
  EXPECT_EQ((kest::platform::DrawBox{0, 0, 50, 50}), areas[0].area);

  // After a repaint of an area, drawing the removed item shows it again.
  ASSERT_EQ(S_OK, Draw(f.display.get(), invert(255).get(), inside.get()));
  EXPECT_EQ(2u, log.overlay.size());
  // A repaint of the whole view takes away every item.
  ASSERT_EQ(S_OK, view->Refresh());
  EXPECT_TRUE(log.OverlayClean());
  EXPECT_EQ(1u, EntriesOf(f.map.get(), DrawEvent::kRefresh).size());
  EXPECT_EQ(E_POINTER, view->RefreshArea(nullptr, 1));
  EXPECT_EQ(E_INVALIDARG, view->RefreshArea(Make<IEnvelope>(CLSID_Envelope).get(), 1));
}

// A repaint of an area drops the steps whose pixels it covers whole, so that drawing again and
// again in a refreshed area keeps the list a picture is made from short; the picture stays what
// the steps made, also where a step reaches beyond the area.
TEST(ScreenDisplay, RepaintDropsTheStepsItCoversAndKeepsThePicture) {
  Fixture f;
  const auto* screen = kest::platform::display::DisplayObject(f.map.get());
  ASSERT_NE(nullptr, screen);
  auto view = f.map.As<IMapView>();
  auto red = LineSymbol(255, 0.5, 0);
  auto inverted = LineSymbol(0xFF0000, 0.5, kDrawModeInvert);
  const size_t base = screen->ReplayLength();
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(S_OK, Draw(f.display.get(), red.get(), Polyline({{20, 20}, {40, 40}}).get()));
    ASSERT_EQ(S_OK, Draw(f.display.get(), inverted.get(), Polyline({{20, 40}, {40, 20}}).get()));
    ASSERT_EQ(S_OK, view->RefreshArea(Env(10, 10, 50, 50).get(), 1));
  }
  EXPECT_EQ(base + 1, screen->ReplayLength()) << "the last repaint alone is left";

  // A big marker whose point lies inside the area but whose pixels reach beyond it stays.
  auto marker = Make<ISimpleMarkerSymbol>(CLSID_SimpleMarkerSymbol);
  ASSERT_EQ(S_OK, marker->put_Color(0x00FF00));
  ASSERT_EQ(S_OK, marker->put_Size(8));  // about 30 pixels across
  ASSERT_EQ(S_OK, Draw(f.display.get(), marker.get(), Pt(12, 80).get()));
  ASSERT_EQ(S_OK, view->RefreshArea(Env(10, 10, 90, 90).get(), 1));
  EXPECT_EQ(base + 2, screen->ReplayLength());

  // A line across the edge of the repaints stays, and so do repaints that later ones do not
  // cover whole.
  auto wide = LineSymbol(255, 2, 0);  // 7.5 pixels: the pixels around its middle are all red
  ASSERT_EQ(S_OK, Draw(f.display.get(), wide.get(), Polyline({{30, 30}, {80, 30}}).get()));
  ASSERT_EQ(S_OK, view->RefreshArea(Env(5, 5, 60, 60).get(), 1));
  ASSERT_EQ(S_OK, view->RefreshArea(Env(10, 10, 50, 50).get(), 1));
  EXPECT_EQ(base + 5, screen->ReplayLength());
  kest::platform::Picture picture;
  ASSERT_EQ(S_OK, kest::platform::RenderMap(f.map.get(), &picture));
  // Map (x, y) is pixel (x, 100 - y) on this map.
  EXPECT_EQ(0xFF0000u, picture.At(70, 70)) << "outside the areas the line is still drawn";
  EXPECT_EQ(0x00FF00u, picture.At(5, 20)) << "the marker's part outside its area";
  for (const auto& [x, y] : {std::pair{30, 70}, std::pair{55, 70}, std::pair{30, 60}}) {
    SCOPED_TRACE(testing::Message() << x << "," << y);
    EXPECT_EQ(0xFFFFFFu, picture.At(x, y)) << "repainted";
  }
}

// The draw log is a ring: it keeps the newest entries, in order, up to the capacity the host
// gives it, while the overlay keeps mirroring the screen whatever the log keeps.
TEST(ScreenDisplay, DrawLogKeepsTheNewestEntriesUpToItsCapacity) {
  Fixture f;
  const auto& log = LogOf(f.map.get());
  EXPECT_EQ(kest::platform::DrawEntries::kDefaultCapacity, log.entries.Capacity());
  auto marker = LineSymbol(255, 0.3, kDrawModeInvert);
  // Each draw logs three entries: the bracket's start, the point, the bracket's end.
  const auto drawPoint = [&](double x) {
    ASSERT_EQ(S_OK, Draw(f.display.get(), marker.get(), Pt(x, 10).get()));
  };
  const auto drawnShapes = [&] {
    std::vector<std::string> shapes;
    for (const auto& e : log.entries)
      if (e.event == DrawEvent::kDrawGeometry) shapes.push_back(e.mapShape);
    return shapes;
  };

  ASSERT_EQ(S_OK, kest::platform::SetDrawLogCapacity(f.map.get(), 7));
  for (double x : {1, 2, 3, 4, 5}) drawPoint(x);
  ASSERT_EQ(7u, log.entries.size());
  EXPECT_EQ(8u, log.entries.Dropped());
  EXPECT_EQ(DrawEvent::kFinishDrawing, log.entries.front().event);
  EXPECT_EQ(DrawEvent::kFinishDrawing, log.entries.back().event);
  EXPECT_EQ((std::vector<std::string>{"P(4 10)", "P(5 10)"}), drawnShapes());
  std::vector<DrawEvent> backwards;
  for (auto it = log.entries.rbegin(); it != log.entries.rend(); ++it)
    backwards.push_back(it->event);
  EXPECT_EQ((std::vector<DrawEvent>{DrawEvent::kFinishDrawing, DrawEvent::kDrawGeometry,
                                    DrawEvent::kStartDrawing, DrawEvent::kFinishDrawing,
                                    DrawEvent::kDrawGeometry, DrawEvent::kStartDrawing,
                                    DrawEvent::kFinishDrawing}),
            backwards);
  EXPECT_EQ(5u, log.overlay.size());

  // A smaller ring keeps the newest entries; a larger one grows from there.
  ASSERT_EQ(S_OK, kest::platform::SetDrawLogCapacity(f.map.get(), 2));
  EXPECT_EQ((std::vector<std::string>{"P(5 10)"}), drawnShapes());
  ASSERT_EQ(S_OK, kest::platform::SetDrawLogCapacity(f.map.get(), 100));
  drawPoint(6);
  EXPECT_EQ(5u, log.entries.size());
  EXPECT_EQ((std::vector<std::string>{"P(5 10)", "P(6 10)"}), drawnShapes());

  // Off: nothing is logged, and the inverted items still toggle on the screen.
  ASSERT_EQ(S_OK, kest::platform::SetDrawLogCapacity(f.map.get(), 0));
  drawPoint(6);
  EXPECT_EQ(0u, log.entries.size());
  EXPECT_EQ(5u, log.overlay.size());
  ASSERT_EQ(S_OK, kest::platform::ClearDrawLog(f.map.get()));
  EXPECT_EQ(0u, log.entries.Dropped());

  EXPECT_EQ(E_INVALIDARG, kest::platform::SetDrawLogCapacity(Pt(1, 1).get(), 10));
}

// A long sketch drawn whole after every click logs ever larger entries: the log stays within its
// bytes whatever their count, and the newest entry is always there.
TEST(ScreenDisplay, DrawLogOfHugeShapesStaysWithinItsBytes) {
  Fixture f;
  const auto& log = LogOf(f.map.get());
  auto line = LineSymbol(255, 0.3, 0);
  std::vector<XY> pts;
  for (int i = 0; i < 20000; ++i) pts.push_back({i * 0.01, (i % 2) * 0.5});
  auto shape = Polyline(pts);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(S_OK, Draw(f.display.get(), line.get(), shape.get()));
  EXPECT_LE(log.entries.Bytes(), kest::platform::DrawEntries::kMaxBytes);
  EXPECT_GT(log.entries.Dropped(), 0u);
  ASSERT_FALSE(log.entries.empty());
  EXPECT_EQ(DrawEvent::kFinishDrawing, log.entries.back().event);
  size_t drawn = 0;
  for (const auto& e : log.entries) drawn += e.event == DrawEvent::kDrawGeometry;
  EXPECT_GT(drawn, 0u);
  EXPECT_LT(drawn, 40u);
  ASSERT_EQ(S_OK, kest::platform::ClearDrawLog(f.map.get()));
  EXPECT_EQ(0u, log.entries.Bytes());
}

}  // namespace
}  // namespace displaytest
