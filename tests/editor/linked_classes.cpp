// The module object of this test program: the classes of the edit session and undo folder, and
// a stand-in for the snap cache of the folder above, which the edit provider makes through the
// module object's class table.
#include "kestedit/snap.h"
#include "kestrt/object.h"
#include "support/layer_classes.h"
#include "support/module_under_test.h"
#include "support/test_objects.h"

namespace {
using namespace kest::test;

// Answers as an empty cache.
class StandInSnapCache : public ISnapCache, public CTestObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(StandInSnapCache)
  KEST_INTERFACE(ISnapCache)
  KEST_END_INTERFACE_MAP()

  HRESULT AddFeatureClass(IFeatureClass* c) override { return c ? S_OK : E_INVALIDARG; }
  HRESULT RemoveFeatureClass(LONG) override { return S_FALSE; }
  HRESULT RemoveAll() override { return S_OK; }
  HRESULT get_FeatureClassCount(LONG* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT put_FeatureClass(LONG, IFeatureClass*) override { return E_NOTIMPL; }
  HRESULT get_FeatureClass(LONG, IFeatureClass**) override { return E_NOTIMPL; }
  HRESULT HasFeatureClass(IFeatureClass*, VARIANT_BOOL* listed) override {
    *listed = VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_Extent(IEnvelope**) override { return E_NOTIMPL; }
  HRESULT ContainsPoint(IPoint*, VARIANT_BOOL* inside) override {
    *inside = VARIANT_FALSE;
    return S_OK;
  }
  HRESULT Refresh(IPoint*, double, double) override { return S_OK; }
  HRESULT GetFeatures(IFeatureClass*, IFeatureCollection**) override { return S_FALSE; }
  HRESULT GetAllFeatures(IFeatureCollection**) override { return E_NOTIMPL; }
  HRESULT GetGeometries(IGeometryCollection**, kest::edit::CEnvelope2D**) override {
    return E_FAIL;
  }
};

HRESULT CreateStandInSnapCache(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  if (outer) return CLASS_E_NOAGGREGATION;
  return kest::MakeObject<StandInSnapCache>()->QueryInterface(iid, ppv);
}

const kest::ClassEntry kStandIns[] = {{&CLSID_SnapCache, CreateStandInSnapCache, "SnapCache", 0}};

const ModuleUnderTest kModule({EditorClasses(), kStandIns});

}  // namespace
