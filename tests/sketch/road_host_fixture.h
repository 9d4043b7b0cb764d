// The host the arc and envelope tool tests share: a 400 x 400 pixel map over [0, 100] x
// [0, 100], an in-memory GeoPackage with one road near the top right corner (the only snap
// target; the tests draw elsewhere), and an edit provider editing it with that road as a snap
// layer. The tests' fixtures add their tool.
#pragma once

#include <gtest/gtest.h>

#include "kestedit/edit_provider.h"
#include "kestedit/snap.h"
#include "kestplatform/data.h"
#include "kestplatform/display.h"
#include "support/module_classes.h"
#include "support/platform_fixture.h"
#include "support/shapes.h"

namespace kest::test {

class RoadHostTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(S_OK, UsePlatform());
    ASSERT_EQ(S_OK, UseModuleClasses());
  }

  void SetUp() override {
    ASSERT_EQ(S_OK, kest::platform::CreateMap(400, 400, 0, 0, 100, 100, map.put()));
    ASSERT_EQ(S_OK,
              kest::platform::OpenDatabase(":memory:", kest::platform::kOpenCreate, db.put()));
    kest::platform::FeatureClassSpec spec;
    spec.name = u"roads";
    spec.shape_type = kGeometryPolyline;
    kest::ComPtr<IFeatureClass> roads;
    ASSERT_EQ(S_OK, kest::platform::CreateFeatureClass(db.get(), spec, roads.put()));
    ASSERT_EQ(S_OK, db->StartEditing());
    ASSERT_EQ(S_OK, db->StartEditOperation());
    kest::ComPtr<IFeature> road;
    ASSERT_EQ(S_OK, roads->CreateFeature(road.put()));
    ASSERT_EQ(S_OK, road->put_Shape(MakePolyline({{{90, 90}, {95, 80}}}).get()));
    ASSERT_EQ(S_OK, road->Store());
    ASSERT_EQ(S_OK, db->StopEditOperation());
    ASSERT_EQ(S_OK, db->StopEditing(VARIANT_TRUE));
    kest::ComPtr<ILayer> layer;
    ASSERT_EQ(S_OK, kest::platform::MakeLayer(roads.get(), VARIANT_TRUE, VARIANT_TRUE, nullptr,
                                              layer.put()));

    provider = New<IEditProvider>(CLSID_EditProvider);
    ASSERT_TRUE(provider);
    ASSERT_EQ(S_OK, provider->put_Map(map.get()));
    ASSERT_EQ(S_OK, provider->StartEditing(db.get()));
    auto snapLayers = provider.As<ISnapLayers>();
    ASSERT_EQ(S_OK, snapLayers->AddSnapLayer(layer.get()));
    kest::ComPtr<IEnvelope> extent;
    ASSERT_EQ(S_OK, map.As<IMapView>()->get_Extent(extent.put()));
    ASSERT_EQ(S_OK, snapLayers->RefreshSnapCache(extent.get(), VARIANT_TRUE));
  }

  void TearDown() override {
    if (provider) (void)provider->StopEditing(VARIANT_FALSE);
  }

  // The system snap agent, snapping to vertices within 8 pixels (2 map units). Only the tests of
  // snapping add it: making one takes long.
  void AddSnapAgent() {
    auto agents = provider.As<ISnapAgents>();
    ASSERT_EQ(S_OK, agents->put_SnapTolerance(8));
    auto agent = New<ISnapAgent>(CLSID_SystemSnap);
    ASSERT_EQ(S_OK, agent.As<ISystemSnapAgentProp>()->put_SnapKindEnabled(0, VARIANT_TRUE));
    ASSERT_EQ(S_OK, agents->AddAgent(agent.get()));
  }

  kest::ComPtr<IMap> map;
  kest::ComPtr<IDatabaseEdit> db;
  kest::ComPtr<IEditProvider> provider;
};

}  // namespace kest::test
