// One contract, every tool: the ten tools created by ProgID through the registry, as a host
// creates them, on a GeoPackage file and a map of 200 x 200 pixels, driven with mouse input in
// pixels. Each tool is described by a record (what it needs before activation, a gesture that
// leaves a drag image, rubber band or rectangle on the screen, a gesture that completes an edit,
// and the answers its interfaces give where tools differ); one body checks every record: the
// activation twice, a deactivation before any activation, input and undo before the first
// activation, the event connection point, sinks that re-enter the tool, the inverted images of
// gestures that end without completing, failed stores, the drawing scale and the release of a
// host stack that holds a tool.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "kestedit/kestedit.h"
#include "kestplatform/data.h"
#include "kestplatform/display.h"
#include "kestplatform/support.h"
#include "kestrt/automation.h"
#include "kestrt/boundary.h"
#include "kestrt/connection.h"
#include "kestrt/creation.h"
#include "support/map_pixels.h"
#include "support/shapes.h"
#include "support/stored_features.h"
#include "support/test_objects.h"

namespace {

using kest::ComPtr;
using kest::test::Px;
using kest::test::Py;
using kest::test::XY;

const std::string kBin = KEST_BUILD_DIR "/bin";
const std::string kModule = KEST_BUILD_DIR "/lib/libKestEdit.so";
const std::string kPlatform = KEST_BUILD_DIR "/lib/libKestPlatform.so";

int RunCommand(const std::string& command, std::string* out) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) out->append(chunk, n);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

template <class I>
ComPtr<I> CreateByProgId(const char16_t* progid) {
  CLSID clsid{};
  EXPECT_EQ(S_OK, CLSIDFromProgID(progid, &clsid));
  ComPtr<I> object;
  EXPECT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_ALL, kest::IidOfV<I>, object.put_void()));
  return object;
}

template <class I>
ComPtr<I> CreateByClsid(REFCLSID clsid) {
  ComPtr<I> object;
  EXPECT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_ALL, kest::IidOfV<I>, object.put_void()));
  return object;
}

// A polyline (or, with polygon, a polygon) of one part through the points.
ComPtr<IGeometry> MakeShape(const std::vector<XY>& points, bool polygon) {
  return polygon ? kest::test::MakePolygon({points}) : kest::test::MakePolyline({points});
}

LONG CountOf(IUnknown* object) {
  object->AddRef();
  return static_cast<LONG>(object->Release());
}

// A database operation that no stack can take: joining one (put_Parent) fails as an operation
// of a broken host would, after the first `joins` stacks it joined; everything else goes to the
// real operation.
class CUnpushableOperation : public IOperation, public kest::test::CTestObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(CUnpushableOperation)
  KEST_INTERFACE(IOperation)
  KEST_END_INTERFACE_MAP()

  CUnpushableOperation(ComPtr<IOperation> inner, int joins) : op(std::move(inner)), left(joins) {}
  HRESULT get_Name(BSTR* n) override { return op->get_Name(n); }
  HRESULT put_Name(BSTR n) override { return op->put_Name(n); }
  HRESULT put_Parent(IOperationStack* s) override {
    if (left-- > 0) return op->put_Parent(s);
    throw kest::HResultError(E_ACCESSDENIED);
  }
  HRESULT get_Parent(IOperationStack** p) override { return op->get_Parent(p); }
  HRESULT get_CanUndo(VARIANT_BOOL* b) override { return op->get_CanUndo(b); }
  HRESULT get_CanRedo(VARIANT_BOOL* b) override { return op->get_CanRedo(b); }
  HRESULT Undo() override { return op->Undo(); }
  HRESULT Redo() override { return op->Redo(); }
  HRESULT get_IsEmpty(VARIANT_BOOL* b) override { return op->get_IsEmpty(b); }

 private:
  ComPtr<IOperation> op;
  int left;
};

// An edit provider as a host may hand one to a tool: every call goes to the module's provider,
// except that StopEditOperation can be made to fail (the database operation stays open then, as
// after any failed stop) or to hand out an operation that no stack can take.
class CHostProvider : public IEditProvider,
                      public IEditLayers,
                      public ISnapAgents,
                      public ISnapLayers,
                      public kest::test::CTestObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(CHostProvider)
  KEST_INTERFACE(IEditProvider)
  KEST_INTERFACE(IEditLayers)
  KEST_INTERFACE(ISnapAgents)
  KEST_INTERFACE(ISnapLayers)
  KEST_END_INTERFACE_MAP()

  void Wrap(IEditProvider* inner) {
    p = inner;
    layers = p.As<IEditLayers>();
    agents = p.As<ISnapAgents>();
    snap = p.As<ISnapLayers>();
  }

  HRESULT get_IsEditing(VARIANT_BOOL* e) override { return p->get_IsEditing(e); }
  HRESULT get_EditDatabase(IUnknown** d) override { return p->get_EditDatabase(d); }
  HRESULT get_Map(IUnknown** m) override { return p->get_Map(m); }
  HRESULT put_Map(IUnknown* m) override { return p->put_Map(m); }
  HRESULT StartEditing(IUnknown* d) override { return p->StartEditing(d); }
  HRESULT StopEditing(VARIANT_BOOL s) override { return p->StopEditing(s); }
  HRESULT ResetEditState() override { return p->ResetEditState(); }
  HRESULT StartEditOperation() override { return p->StartEditOperation(); }
  HRESULT StopEditOperation(IOperation** op) override {
    if (failStop) {
      if (op) *op = nullptr;
      ++failedStops;
      return E_FAIL;
    }
    HRESULT hr = p->StopEditOperation(op);
    if (unpushable && SUCCEEDED(hr) && op && *op) {
      ComPtr<IOperation> real;
      real.Attach(*op);
      *op = static_cast<IOperation*>(
          kest::MakeObject<CUnpushableOperation>(real, stacksJoined).Detach());
    }
    return hr;
  }
  HRESULT AbortEditOperation() override { return p->AbortEditOperation(); }

  HRESULT put_CurrentLayer(ILayer* l) override { return layers->put_CurrentLayer(l); }
  HRESULT get_CurrentLayer(ILayer** l) override { return layers->get_CurrentLayer(l); }
  HRESULT get_Layer(LONG i, ILayer** l) override { return layers->get_Layer(i, l); }
  HRESULT get_LayerCount(LONG* n) override { return layers->get_LayerCount(n); }
  HRESULT AddLayer(ILayer* l) override { return layers->AddLayer(l); }
  HRESULT RemoveLayer(LONG i) override { return layers->RemoveLayer(i); }
  HRESULT RemoveAllLayers() override { return layers->RemoveAllLayers(); }

  HRESULT get_Agent(LONG i, ISnapAgent** a) override { return agents->get_Agent(i, a); }
  HRESULT put_SnapTolerance(double t) override { return agents->put_SnapTolerance(t); }
  HRESULT get_SnapTolerance(double* t) override { return agents->get_SnapTolerance(t); }
  HRESULT put_ToleranceUnit(LONG u) override { return agents->put_ToleranceUnit(u); }
  HRESULT get_ToleranceUnit(LONG* u) override { return agents->get_ToleranceUnit(u); }
  HRESULT get_AgentCount(LONG* n) override { return agents->get_AgentCount(n); }
  HRESULT ClearFeedback() override { return agents->ClearFeedback(); }
  HRESULT AddAgent(ISnapAgent* a) override { return agents->AddAgent(a); }
  HRESULT RemoveAgent(LONG i) override { return agents->RemoveAgent(i); }
  HRESULT RemoveAllAgents() override { return agents->RemoveAllAgents(); }
  HRESULT Snap(IGeometry* g, IPoint* a, IPoint* t, LONG* k) override {
    return agents->Snap(g, a, t, k);
  }

  HRESULT get_SnapLayerCount(LONG* n) override { return snap->get_SnapLayerCount(n); }
  HRESULT put_SnapLayer(LONG i, ILayer* l) override { return snap->put_SnapLayer(i, l); }
  HRESULT get_SnapLayer(LONG i, ILayer** l) override { return snap->get_SnapLayer(i, l); }
  HRESULT get_SnapCache(ISnapCache** c) override { return snap->get_SnapCache(c); }
  HRESULT put_SnapCache(ISnapCache* c) override { return snap->put_SnapCache(c); }
  HRESULT RefreshSnapCache(IEnvelope* e, VARIANT_BOOL r) override {
    return snap->RefreshSnapCache(e, r);
  }
  HRESULT AddSnapLayer(ILayer* l) override { return snap->AddSnapLayer(l); }
  HRESULT RemoveSnapLayer(LONG i) override { return snap->RemoveSnapLayer(i); }
  HRESULT RemoveAllSnapLayers() override { return snap->RemoveAllSnapLayers(); }

  bool failStop = false;
  bool unpushable = false;
  int stacksJoined = 0;  // by an unpushable operation before it refuses
  int failedStops = 0;

 private:
  ComPtr<IEditProvider> p;
  ComPtr<IEditLayers> layers;
  ComPtr<ISnapAgents> agents;
  ComPtr<ISnapLayers> snap;
};

// The host: a GeoPackage file with a parcel, two roads ending near (51, 61), and their
// layers edited through the module's edit provider (parcels current), and the map.
struct World {
  explicit World(const std::string& dir) {
    const std::string file = dir + "/world.gpkg";
    std::filesystem::remove(file);
    EXPECT_EQ(S_OK,
              kest::platform::OpenDatabase(file.c_str(), kest::platform::kOpenCreate, db.put()));
    parcels = NewClass(u"parcels", kGeometryPolygon);
    roads = NewClass(u"roads", kGeometryPolyline);
    labels = NewClass(u"labels", kGeometryText);
    EXPECT_EQ(S_OK, db->StartEditing());
    EXPECT_EQ(S_OK, db->StartEditOperation());
    parcel =
        Store(parcels.get(), MakeShape({{10, 10}, {10, 30}, {30, 30}, {30, 10}, {10, 10}}, true));
    roadA = Store(roads.get(), MakeShape({{10, 60}, {30, 60}, {50, 60}}, false));
    roadB = Store(roads.get(), MakeShape({{52, 62}, {52, 90}}, false));
    EXPECT_EQ(S_OK, db->StopEditOperation());
    EXPECT_EQ(S_OK, db->StopEditing(VARIANT_TRUE));
    for (IFeatureClass* cls : {parcels.get(), roads.get(), labels.get()}) {
      ComPtr<ILayer> layer;
      EXPECT_EQ(S_OK,
                kest::platform::MakeLayer(cls, VARIANT_TRUE, VARIANT_TRUE, nullptr, layer.put()));
      layers.push_back(layer);
    }
    EXPECT_EQ(S_OK, kest::platform::CreateMap(200, 200, 0, 0, 100, 100, map.put()));
    provider = CreateByProgId<IEditProvider>(u"KestEditor.EditProvider.1");
    EXPECT_EQ(S_OK, provider->put_Map(map.get()));
    EXPECT_EQ(S_OK, provider->StartEditing(db.get()));
    auto edit = provider.As<IEditLayers>();
    for (const auto& layer : layers) EXPECT_EQ(S_OK, edit->AddLayer(layer.get()));
    EXPECT_EQ(S_OK, edit->put_CurrentLayer(layers[0].get()));
    host = kest::MakeObject<CHostProvider>();
    host->Wrap(provider.get());
  }
  ~World() {
    if (provider) (void)provider->StopEditing(VARIANT_FALSE);
  }

  ComPtr<IFeatureClass> NewClass(const char16_t* name, LONG type) {
    return kest::test::NewFeatureClass(db.get(), name, type);
  }
  static LONG Store(IFeatureClass* cls, const ComPtr<IGeometry>& shape) {
    return kest::test::StoreFeature(cls, shape);
  }
  ComPtr<IFeature> Feature(IFeatureClass* cls, LONG oid) {
    ComPtr<IFeature> f;
    EXPECT_EQ(S_OK, cls->GetFeature(oid, f.put()));
    return f;
  }
  ComPtr<IFeatureCollection> Collection(const std::vector<ComPtr<IFeature>>& features) {
    auto c = CreateByClsid<IFeatureCollection>(CLSID_FeatureCollection);
    for (const auto& f : features) EXPECT_EQ(S_OK, c->Add(f.get()));
    return c;
  }

  // Every stored shape, as text in the order of the classes and object ids: what the database
  // holds, to tell whether a gesture changed it.
  std::string Content() {
    std::string text;
    for (IFeatureClass* cls : {parcels.get(), roads.get(), labels.get()}) {
      ComPtr<IFeatureCursor> cursor;
      EXPECT_EQ(S_OK, cls->Search(nullptr, cursor.put()));
      for (;;) {
        ComPtr<IFeature> f;
        if (!cursor || cursor->NextFeature(f.put()) != S_OK || !f) break;
        LONG oid = 0;
        EXPECT_EQ(S_OK, f->get_OID(&oid));
        ComPtr<IGeometry> shape;
        EXPECT_EQ(S_OK, f->get_Shape(shape.put()));
        ComPtr<IEnvelope> box;
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        if (shape && SUCCEEDED(shape->get_Envelope(box.put())) && box) {
          EXPECT_EQ(S_OK, box->get_XMin(&x0));
          EXPECT_EQ(S_OK, box->get_YMin(&y0));
          EXPECT_EQ(S_OK, box->get_XMax(&x1));
          EXPECT_EQ(S_OK, box->get_YMax(&y1));
        }
        text += std::to_string(oid) + ":" + std::to_string(x0) + "," + std::to_string(y0) + "," +
                std::to_string(x1) + "," + std::to_string(y1) + ";";
      }
      text += "|";
    }
    return text;
  }
  bool InEditOperation() {
    // A new operation can be started only when none is open; the probe is taken back.
    if (provider->StartEditOperation() != S_OK) return true;
    EXPECT_EQ(S_OK, provider->AbortEditOperation());
    return false;
  }
  // The host repaints the whole view, which takes every inverted image off the screen.
  void Repaint() {
    EXPECT_EQ(S_OK, map.As<IMapView>()->Refresh());
    EXPECT_TRUE(Log().OverlayClean());
  }
  // The inverted items on the screen, one line each: empty when nothing inverted is shown.
  std::string Overlay() const {
    std::string text;
    for (const auto& item : Log().overlay) text += item.source + " " + item.mapShape + "\n";
    return text;
  }
  const kest::platform::DrawLog& Log() const { return *kest::platform::GetDrawLog(map.get()); }
  ComPtr<IDisplayTransform> Transform() {
    ComPtr<IScreenDisplay> display;
    EXPECT_EQ(S_OK, map.As<IMapView>()->get_ScreenDisplay(display.put()));
    ComPtr<IDisplayTransform> transform;
    EXPECT_EQ(S_OK, display->get_DisplayTransform(transform.put()));
    return transform;
  }
  double DrawingScale() {
    double scale = -1;
    EXPECT_EQ(S_OK, Transform()->get_DrawingScale(&scale));
    return scale;
  }

  ComPtr<IDatabaseEdit> db;
  ComPtr<IFeatureClass> parcels, roads, labels;
  LONG parcel = 0, roadA = 0, roadB = 0;
  std::vector<ComPtr<ILayer>> layers;  // parcels, roads, labels
  ComPtr<IMap> map;
  ComPtr<IEditProvider> provider;
  ComPtr<CHostProvider> host;
};

// Input in map units, sent as pixels.
void Down(IEditTool* t, double x, double y, SHORT button = kButtonLeft, SHORT shift = kShiftNone) {
  (void)t->OnMouseDown(button, shift, Px(x), Py(y));
}
void Move(IEditTool* t, double x, double y, SHORT button = kButtonNone) {
  (void)t->OnMouseMove(button, kShiftNone, Px(x), Py(y));
}
void Up(IEditTool* t, double x, double y, SHORT button = kButtonLeft) {
  (void)t->OnMouseUp(button, kShiftNone, Px(x), Py(y));
}
// The pointer arrives at a place and presses the left button there.
void Press(IEditTool* t, double x, double y) {
  Move(t, x, y);
  Down(t, x, y);
}
// A move with the left button held.
void Drag(IEditTool* t, double x, double y) {
  Move(t, x, y, kButtonLeft);
}
// The last move of a drag, and the release of the button there.
void Release(IEditTool* t, double x, double y) {
  Drag(t, x, y);
  Up(t, x, y);
}
void Click(IEditTool* t, double x, double y) {
  Press(t, x, y);
  Up(t, x, y);
}
// A click at each point in turn.
void Clicks(IEditTool* t, std::initializer_list<std::pair<double, double>> points) {
  for (const auto& [x, y] : points) Click(t, x, y);
}
void Key(IEditTool* t, SHORT key) {
  (void)t->OnKeyDown(key, kShiftNone);
  (void)t->OnKeyUp(key, kShiftNone);
}

using Step = std::function<void(World&, IEditTool*)>;

// What one tool needs and answers.
struct ToolRecord {
  const char* name;
  const char16_t* progId;
  LONG component;  // of its reports
  // Its documented answers where tools differ.
  VARIANT_BOOL activeTrue = VARIANT_TRUE;    // get_Active while active
  VARIANT_BOOL finishedTrue = VARIANT_TRUE;  // get_Finished once finished
  HRESULT nullOut = E_INVALIDARG;            // get_Active, get_Finished with a null out pointer
  HRESULT secondActivate = E_FAIL;           // Activate on an active tool ...
  bool reportsActiveTwice = true;            // ... reported as error 116
  bool hasStack = true;                      // answers IOperationStack
  bool events = false;                       // has the IEditToolEvent connection point
  bool stores = false;                       // the completing gesture writes to the database
  LONG storeFailure = kReportSaveFeature;    // the error number of a failed store
  bool drawsInverted = true;                 // the drag gesture shows something inverted
  bool deactivateKeepsActive = false;        // Deactivate only renews the helpers
  bool handsStepsToHost = false;             // Deactivate puts its steps on the host's stack
  // Endings of AGestureCutShortLeavesNothingInverted after which the tool's image rightly stays:
  // the tool gives them no meaning during its drag (the gesture goes on until the Deactivate that
  // follows), or they complete a gesture whose image the tool keeps.
  std::vector<std::string> imageStays = {};
  // Input before the first activation.
  struct {
    HRESULT move = S_FALSE, down = S_FALSE, up = S_FALSE, dblClick = S_FALSE;
    HRESULT enter = S_FALSE, esc = S_FALSE, keyUp = S_FALSE;
  } inactive{};
  // Before Activate (input geometries or features, queued tools) and right after it.
  Step prepare = [](World&, IEditTool*) {};
  Step started = [](World&, IEditTool*) {};
  // Leaves the tool in a gesture that has drawn in the inverting mode.
  Step drag;
  // Completes one edit (for a storing tool, one store in one edit operation).
  Step complete;
};

std::ostream& operator<<(std::ostream& os, const ToolRecord& r) {
  return os << r.name;
}

const ToolRecord kTools[] = {
    {.name = "LineTool",
     .progId = u"KestEditor.LineTool.1",
     .component = kReportLineTool,
     .inactive = {.keyUp = S_OK},
     .drag =
         [](World&, IEditTool* t) {
           Clicks(t, {{60, 40}, {70, 42}});
           Move(t, 80, 45);
         },
     .complete =
         [](World&, IEditTool* t) {
           Clicks(t, {{60, 40}, {80, 45}});
           Key(t, kKeyEnter);
         }},
    {.name = "ArcTool",
     .progId = u"KestEditor.ArcTool.1",
     .component = kReportArcTool,
     .inactive = {.keyUp = S_OK},
     .drag =
         [](World&, IEditTool* t) {
           Clicks(t, {{60, 40}, {70, 45}});
           Move(t, 80, 40);
         },
     .complete =
         [](World&, IEditTool* t) {
           Clicks(t, {{60, 40}, {70, 45}, {80, 40}});
           Key(t, kKeyEnter);
         }},
    {.name = "EnvelopeTool",
     .progId = u"KestEditor.EnvelopeTool.1",
     .component = kReportEnvelopeTool,
     .secondActivate = S_OK,
     .reportsActiveTwice = false,
     .hasStack = false,
     // Keys and the double click mean nothing to it, and it has no IOperationStack; the release
     // of either button completes the rectangle, whose band stays until an undo.
     .imageStays = {"Esc", "Enter", "double click", "right click", "IOperationStack::Clear"},
     .drag =
         [](World&, IEditTool* t) {
           Press(t, 60, 40);
           Drag(t, 80, 50);
         },
     .complete =
         [](World&, IEditTool* t) {
           Press(t, 60, 40);
           Release(t, 80, 50);
         }},
    {.name = "ModifyGeometryTool",
     .progId = u"KestEditor.ModifyGeometryTool.1",
     .component = kReportModifyGeometryTool,
     .deactivateKeepsActive = true,
     // Enter and Esc are handled whether or not the tool is active.
     .inactive = {.enter = S_OK, .esc = S_OK, .keyUp = S_OK},
     .prepare =
         [](World&, IEditTool* t) {
           ASSERT_EQ(
               S_OK,
               t->put_Geometries(
                   kest::test::MakeBag({MakeShape({{60, 40}, {70, 40}, {80, 45}}, false)}).get()));
         },
     .drag =
         [](World&, IEditTool* t) {
           Press(t, 70, 40);
           Drag(t, 72, 44);
           Drag(t, 74, 48);
         },
     .complete =
         [](World&, IEditTool* t) {
           Press(t, 70, 40);
           Release(t, 74, 48);
           Key(t, kKeyEnter);
         }},
    {.name = "CreateFeatureTool",
     .progId = u"KestEditor.CreateFeatureTool.1",
     .component = kReportCreateFeatureTool,
     .events = true,
     .stores = true,
     .prepare =
         [](World& w, IEditTool* t) {
           // Roads are drawn: a line tool sketch of the current layer's type.
           ASSERT_TRUE(
               SUCCEEDED(w.provider.As<IEditLayers>()->put_CurrentLayer(w.layers[1].get())));
           auto line = CreateByProgId<IEditTool>(u"KestEditor.LineTool.1");
           ASSERT_EQ(S_OK, kest::QueryTo<IMultiTool>(t)->Add(line.get(), VARIANT_FALSE));
         },
     .drag =
         [](World&, IEditTool* t) {
           Clicks(t, {{60, 40}, {80, 40}});
           Move(t, 80, 50);
         },
     .complete =
         [](World&, IEditTool* t) {
           Clicks(t, {{60, 40}, {80, 40}, {80, 50}});
           Key(t, kKeyEnter);
         }},
    {.name = "ModifyFeatureTool",
     .progId = u"KestEditor.ModifyFeatureTool.1",
     .component = kReportModifyFeatureTool,
     .events = true,
     .stores = true,
     .imageStays = {"Esc"},  // only Enter reaches the inner tool
     .prepare =
         [](World& w, IEditTool* t) {
           ASSERT_EQ(S_OK,
                     t->put_Features(w.Collection({w.Feature(w.parcels.get(), w.parcel)}).get()));
           auto inner = CreateByProgId<IEditTool>(u"KestEditor.ModifyGeometryTool.1");
           ASSERT_EQ(S_OK, kest::QueryTo<IMultiTool>(t)->Add(inner.get(), VARIANT_FALSE));
         },
     .drag =
         [](World&, IEditTool* t) {
           Press(t, 30, 30);
           Drag(t, 32, 34);
           Drag(t, 35, 36);
         },
     .complete =
         [](World&, IEditTool* t) {
           Press(t, 30, 30);
           Release(t, 35, 36);
           Key(t, kKeyEnter);
         }},
    {.name = "SelectFeatureTool",
     .progId = u"KestEditor.SelectFeatureTool.1",
     .component = kReportSelectFeatureTool,
     .activeTrue = 1,
     .nullOut = S_FALSE,
     .secondActivate = S_OK,
     .reportsActiveTwice = false,
     .events = true,
     .stores = true,
     .imageStays = {"Esc", "double click"},  // neither means anything to it
     // The host has selected the parcel: the tool adopts the selection.
     .prepare =
         [](World& w, IEditTool*) {
           ASSERT_EQ(S_OK, kest::QueryTo<IFeatureSelection>(w.layers[0].get())
                               ->Add(w.Feature(w.parcels.get(), w.parcel).get()));
         },
     .drag =
         [](World&, IEditTool* t) {
           Press(t, 20, 20);
           Drag(t, 24, 22);
           Drag(t, 26, 23);
         },
     .complete =
         [](World&, IEditTool* t) {
           Press(t, 20, 20);
           Release(t, 26, 23);
         }},
    {.name = "AggregateTool",
     .progId = u"KestEditor.AggregateTool.1",
     .component = kReportAggregateTool,
     .activeTrue = 1,
     .secondActivate = S_FALSE,
     .events = true,
     .stores = true,
     // Esc abandons whatever it holds, active or not; an inactive tool merges nothing.
     .inactive = {.esc = S_OK, .keyUp = S_OK},
     .prepare =
         [](World& w, IEditTool* t) {
           ASSERT_EQ(S_OK, t->put_Features(w.Collection({w.Feature(w.roads.get(), w.roadA),
                                                         w.Feature(w.roads.get(), w.roadB)})
                                               .get()));
         },
     .drag =
         [](World&, IEditTool* t) {
           Down(t, 47, 57);
           Drag(t, 50, 60);
           Drag(t, 53, 63);
         },
     .complete =
         [](World&, IEditTool* t) {
           Down(t, 47, 57);
           Release(t, 53, 63);
           Key(t, kKeyEnter);
         }},
    {.name = "BuildByPointTool",
     .progId = u"KestEditor.BuildByPointTool.1",
     .component = kReportBuildByPointTool,
     .finishedTrue = 1,
     .secondActivate = S_FALSE,
     .reportsActiveTwice = false,
     .events = true,
     .stores = true,
     .drawsInverted = false,
     // A press is refused with E_INVALIDARG while the tool has no map.
     .inactive = {.down = E_INVALIDARG},
     .prepare =
         [](World&, IEditTool* t) {
           ASSERT_EQ(S_OK,
                     t->put_Geometries(
                         kest::test::MakeBag(
                             {MakeShape({{60, 10}, {60, 40}, {90, 40}, {90, 10}, {60, 10}}, false)})
                             .get()));
         },
     // The tool draws nothing in the inverting mode: its gesture is a click.
     .drag = [](World&, IEditTool* t) { Move(t, 70, 20); },
     .complete = [](World&, IEditTool* t) { Click(t, 70, 20); }},
    {.name = "TopoEditTool",
     .progId = u"KestEditor.TopoEditTool.1",
     .component = kReportTopoEditTool,
     .secondActivate = S_OK,
     .reportsActiveTwice = false,
     .events = true,
     .stores = true,
     .storeFailure = kReportCreateFeature,  // a write-back that fails
     .handsStepsToHost = true,
     // None of them means anything during a drag; the selection rectangle stays until the next
     // one or the reset.
     .imageStays = {"Esc", "right click", "double click"},
     // The mouse handlers cannot place a point without a map; keys and the double click are
     // answered S_OK in every state.
     .inactive = {.move = E_INVALIDARG,
                  .down = E_INVALIDARG,
                  .up = E_INVALIDARG,
                  .dblClick = S_OK,
                  .enter = S_OK,
                  .esc = S_OK,
                  .keyUp = S_OK},
     .started =
         [](World&, IEditTool* t) {
           // The roads take part (the tool's layers are collected as roads, parcels).
           ASSERT_EQ(S_OK, kest::QueryTo<ITopoEditTool>(t)->put_LayerEnabled(0, VARIANT_TRUE));
         },
     .drag =
         [](World&, IEditTool* t) {
           Down(t, 48, 58);
           Release(t, 51, 61);
           Press(t, 50, 60);
           Drag(t, 53, 57);
           Drag(t, 55, 55);
         },
     .complete =
         [](World&, IEditTool* t) {
           Down(t, 48, 58);
           Release(t, 51, 61);
           Press(t, 50, 60);
           Release(t, 55, 55);
         }},
};

class ToolConformance : public ::testing::TestWithParam<ToolRecord> {
 protected:
  static void SetUpTestSuite() {
    char dir[] = "/tmp/kest-tool-conformance-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    dir_ = dir;
    // A program started by hand registers into a registry of its own too.
    const char* registry = getenv("KEST_REGISTRY");
    if (!registry || !*registry) setenv("KEST_REGISTRY", (dir_ + "/registry").c_str(), 1);
    for (const std::string& library : {kModule, kPlatform}) {
      char full[PATH_MAX];
      ASSERT_NE(nullptr, realpath(library.c_str(), full)) << library << " is not built";
      std::string out;
      ASSERT_EQ(0, RunCommand(kBin + "/kestreg register " + full, &out)) << out;
    }
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  void SetUp() override {
    (void)kest::support::SetLogSink(
        [this](std::u16string_view, LONG, LONG code) { codes_.push_back(code); });
    world_ = std::make_unique<World>(dir_);
    ASSERT_TRUE(world_->provider);
    tool_ = NewTool();
    ASSERT_TRUE(tool_);
  }
  void TearDown() override {
    if (cookie_) (void)point_->Unadvise(cookie_);
    point_ = nullptr;
    tool_ = nullptr;
    world_.reset();
    (void)kest::support::SetLogSink(nullptr);
  }

  const ToolRecord& R() const { return GetParam(); }
  ComPtr<IEditTool> NewTool() { return CreateByProgId<IEditTool>(R().progId); }
  World& W() { return *world_; }

  // The record's preparation, the activation and its start.
  void Start(IUnknown* provider = nullptr) {
    R().prepare(W(), tool_.get());
    ASSERT_EQ(S_OK, tool_->Activate(provider ? provider : W().provider.get()));
    R().started(W(), tool_.get());
  }
  // A new host and a new tool: the gestures start from the stored features again.
  void Renew() {
    if (cookie_) (void)point_->Unadvise(cookie_);
    cookie_ = 0;
    point_ = nullptr;
    sink_ = nullptr;
    tool_ = nullptr;
    world_.reset();
    world_ = std::make_unique<World>(dir_);
    tool_ = NewTool();
    ASSERT_TRUE(tool_);
  }
  // Deactivate, and for a tool that stays active through it, Esc, so that it can be activated
  // again.
  void Restart() {
    ASSERT_EQ(S_OK, tool_->Deactivate());
    if (R().deactivateKeepsActive) Key(tool_.get(), kKeyEsc);
  }
  // The sink connected to the tool (only for a tool with events).
  kest::test::CEventSink& Sink() {
    if (!sink_) {
      sink_ = kest::MakeObject<kest::test::CEventSink>();
      auto container = tool_.As<IConnectionPointContainer>();
      EXPECT_TRUE(container);
      if (container) {
        EXPECT_EQ(S_OK, container->FindConnectionPoint(IID_IEditToolEvent, point_.put()));
        EXPECT_EQ(S_OK, point_->Advise(static_cast<IEditToolEvent*>(sink_.get()), &cookie_));
      }
    }
    return *sink_;
  }
  VARIANT_BOOL Active() {
    VARIANT_BOOL b = 7;
    EXPECT_TRUE(SUCCEEDED(tool_->get_Active(&b)));
    return b;
  }
  VARIANT_BOOL Finished() {
    VARIANT_BOOL b = 7;
    EXPECT_TRUE(SUCCEEDED(tool_->get_Finished(&b)));
    return b;
  }
  bool Reported(LONG error) const {
    const LONG code = KestReportCode(R().component, error);
    return std::find(codes_.begin(), codes_.end(), code) != codes_.end();
  }
  LONG StackCount() {
    auto stack = tool_.As<IOperationStack>();
    if (!stack) return -1;
    LONG n = -1;
    EXPECT_TRUE(SUCCEEDED(stack->get_Count(&n)));
    return n;
  }
  bool DatabaseCanUndo() {
    VARIANT_BOOL b = 7;
    EXPECT_EQ(S_OK, W().db->get_CanUndo(&b));
    return b == VARIANT_TRUE;
  }

  static std::string dir_;
  std::unique_ptr<World> world_;
  ComPtr<IEditTool> tool_;
  ComPtr<kest::test::CEventSink> sink_;
  ComPtr<IConnectionPoint> point_;
  ULONG_PTR cookie_ = 0;
  std::vector<LONG> codes_;  // of the reports made
};

std::string ToolConformance::dir_;

TEST_P(ToolConformance, TheRecordedGesturesDoWhatTheyAreMeantTo) {
  if (R().events) Sink();
  const std::string before = W().Content();
  Start();
  EXPECT_EQ(R().activeTrue, Active());
  R().drag(W(), tool_.get());
  EXPECT_EQ(R().drawsInverted, !W().Log().OverlayClean());
  Restart();
  Start();
  R().complete(W(), tool_.get());
  EXPECT_EQ(R().stores, before != W().Content());
  if (R().stores) {
    EXPECT_FALSE(W().InEditOperation());
    EXPECT_TRUE(DatabaseCanUndo());
  }
  if (R().events) {
    EXPECT_FALSE(Sink().events.empty());
  }
  EXPECT_TRUE(codes_.empty());
}

TEST_P(ToolConformance, ActivateTwiceKeepsTheToolActiveAndUnchanged) {
  Start();
  codes_.clear();
  EXPECT_EQ(R().secondActivate, tool_->Activate(W().provider.get()));
  EXPECT_EQ(R().reportsActiveTwice, Reported(kReportToolActive));
  EXPECT_EQ(R().activeTrue, Active());
  // Null out pointers get the tool's documented answer.
  EXPECT_EQ(R().nullOut, tool_->get_Active(nullptr));
  EXPECT_EQ(R().nullOut, tool_->get_Finished(nullptr));
  // It still works as one activation.
  const std::string before = W().Content();
  R().complete(W(), tool_.get());
  EXPECT_EQ(R().stores, before != W().Content());
}

TEST_P(ToolConformance, DeactivateBeforeAnyActivationLeavesAWorkingEmptyTool) {
  EXPECT_EQ(S_OK, tool_->Deactivate());
  VARIANT_BOOL empty = 7;
  ASSERT_EQ(S_OK, tool_.As<IOperation>()->get_IsEmpty(&empty));
  EXPECT_EQ(VARIANT_TRUE, empty);
  EXPECT_EQ(VARIANT_FALSE, Active());
  EXPECT_EQ(VARIANT_FALSE, Finished());
  ComPtr<IActionCursors> cursors;
  EXPECT_EQ(S_OK, tool_->get_ActionCursors(cursors.put()));
  EXPECT_TRUE(cursors);
  EXPECT_TRUE(codes_.empty());
  const std::string before = W().Content();
  Start();
  R().complete(W(), tool_.get());
  EXPECT_EQ(R().stores, before != W().Content());
}

TEST_P(ToolConformance, InputWhileInactiveIsRefusedAndChangesNothing) {
  if (R().events) Sink();
  R().prepare(W(), tool_.get());
  const std::string before = W().Content();
  const struct {
    const char* name;
    std::function<HRESULT(IEditTool*)> send;
    HRESULT expected;
  } inputs[] = {
      {"move", [](IEditTool* t) { return t->OnMouseMove(kButtonNone, 0, Px(20), Py(20)); },
       R().inactive.move},
      {"down", [](IEditTool* t) { return t->OnMouseDown(kButtonLeft, 0, Px(20), Py(20)); },
       R().inactive.down},
      {"drag", [](IEditTool* t) { return t->OnMouseMove(kButtonLeft, 0, Px(25), Py(25)); },
       R().inactive.move},
      {"up", [](IEditTool* t) { return t->OnMouseUp(kButtonLeft, 0, Px(25), Py(25)); },
       R().inactive.up},
      {"right", [](IEditTool* t) { return t->OnMouseDown(kButtonRight, 0, Px(25), Py(25)); },
       R().inactive.down},
      {"double click", [](IEditTool* t) { return t->OnDblClick(); }, R().inactive.dblClick},
      {"Esc", [](IEditTool* t) { return t->OnKeyDown(kKeyEsc, 0); }, R().inactive.esc},
      {"Enter", [](IEditTool* t) { return t->OnKeyDown(kKeyEnter, 0); }, R().inactive.enter},
      {"Enter up", [](IEditTool* t) { return t->OnKeyUp(kKeyEnter, 0); }, R().inactive.keyUp},
  };
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.name);
    EXPECT_EQ(input.expected, input.send(tool_.get()));
    EXPECT_EQ(VARIANT_FALSE, Active());
  }
  EXPECT_EQ(before, W().Content());
  EXPECT_TRUE(W().Log().OverlayClean());
  if (sink_) {
    EXPECT_TRUE(sink_->events.empty());
  }
  EXPECT_TRUE(codes_.empty());
}

TEST_P(ToolConformance, UndoAndRedoBeforeTheFirstActivationLockNothing) {
  const struct {
    const char* name;
    std::function<HRESULT(IEditTool*)> call;
  } calls[] = {
      {"IOperation::Undo", [](IEditTool* t) { return kest::QueryTo<IOperation>(t)->Undo(); }},
      {"IOperation::Redo", [](IEditTool* t) { return kest::QueryTo<IOperation>(t)->Redo(); }},
      {"IOperationStack::Undo",
       [](IEditTool* t) { return kest::QueryTo<IOperationStack>(t)->Undo(); }},
      {"IOperationStack::Redo",
       [](IEditTool* t) { return kest::QueryTo<IOperationStack>(t)->Redo(); }},
      {"IOperationStack::UndoStep",
       [](IEditTool* t) { return kest::QueryTo<IOperationStack>(t)->UndoStep(); }},
      {"IOperationStack::RedoStep",
       [](IEditTool* t) { return kest::QueryTo<IOperationStack>(t)->RedoStep(); }},
  };
  for (const auto& c : calls) {
    if (!R().hasStack && std::string(c.name).starts_with("IOperationStack")) continue;
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(SUCCEEDED(c.call(tool_.get())));
    EXPECT_EQ(VARIANT_FALSE, Active());
  }
  const std::string before = W().Content();
  Start();
  EXPECT_EQ(R().activeTrue, Active());
  R().complete(W(), tool_.get());
  EXPECT_EQ(R().stores, before != W().Content());
  EXPECT_TRUE(codes_.empty());
}

TEST_P(ToolConformance, TheEventConnectionPoint) {
  auto container = tool_.As<IConnectionPointContainer>();
  EXPECT_EQ(R().events, static_cast<bool>(container));
  EXPECT_EQ(R().hasStack, static_cast<bool>(tool_.As<IOperationStack>()));
  if (!container) return;
  ComPtr<IConnectionPoint> point;
  EXPECT_EQ(CONNECT_E_NOCONNECTION, container->FindConnectionPoint(IID_IOperation, point.put()));
  EXPECT_EQ(E_POINTER, container->FindConnectionPoint(IID_IEditToolEvent, nullptr));
  ComPtr<IEnumConnectionPoints> points;
  ASSERT_EQ(S_OK, container->EnumConnectionPoints(points.put()));
  std::vector<ComPtr<IConnectionPoint>> found;
  for (;;) {
    ComPtr<IConnectionPoint> p;
    ULONG fetched = 0;
    if (points->Next(1, p.put(), &fetched) != S_OK || fetched != 1) break;
    found.push_back(p);
  }
  ASSERT_EQ(1u, found.size());
  IID iid{};
  ASSERT_EQ(S_OK, found[0]->GetConnectionInterface(&iid));
  EXPECT_EQ(IID_IEditToolEvent, iid);
  // The sink list is independent of the activation.
  Sink();
  Restart();
  Start();
  R().complete(W(), tool_.get());
  EXPECT_FALSE(sink_->events.empty());
}

// A sink may call back into the tool: one that deactivates the tool inside the first event of a
// kind leaves a tool that is inactive, shows nothing inverted, left no edit operation open and no
// edit half-written, and works again once activated. Each kind the completing gesture fires is
// tried on its own.
TEST_P(ToolConformance, ASinkThatDeactivatesTheToolInsideAnEvent) {
  if (!R().events) GTEST_SKIP() << "the tool fires no events (checked by TheEventConnectionPoint)";
  Sink();
  Start();
  R().complete(W(), tool_.get());
  const std::vector<std::string> fired = sink_->events;
  ASSERT_FALSE(fired.empty());
  for (const char* kind : {"created", "shape", "selection"}) {
    if (std::find(fired.begin(), fired.end(), kind) == fired.end()) continue;
    SCOPED_TRACE(kind);
    Renew();
    kest::test::CEventSink& sink = Sink();
    IEditTool* tool = tool_.get();
    bool deactivated = false;
    auto deactivate = [&] {
      if (deactivated) return;
      deactivated = true;
      EXPECT_EQ(S_OK, tool->Deactivate());
    };
    sink.onShape = [&](IUnknown*) {
      if (std::string(kind) == "shape") deactivate();
    };
    sink.onCreated = [&](IUnknown*) {
      if (std::string(kind) == "created") deactivate();
    };
    sink.onSelection = [&] {
      if (std::string(kind) == "selection") deactivate();
    };
    Start();
    const std::string before = W().Content();
    R().complete(W(), tool_.get());
    EXPECT_TRUE(deactivated);
    EXPECT_EQ("", W().Overlay());
    EXPECT_FALSE(W().InEditOperation());
    EXPECT_EQ(VARIANT_FALSE, Active());
    // The edit was still open when the tool was reset: nothing of it is kept.
    EXPECT_EQ(before, W().Content());
    sink.onShape = nullptr;
    sink.onCreated = nullptr;
    sink.onSelection = nullptr;
    Restart();
    Start();
    R().complete(W(), tool_.get());
    EXPECT_NE(before, W().Content());
  }
}

// Whatever a gesture drew in the inverting mode is gone when the gesture ends without completing.
TEST_P(ToolConformance, AGestureCutShortLeavesNothingInverted) {
  const struct {
    const char* name;
    std::function<void(IEditTool*)> end;
  } endings[] = {
      {"Deactivate", [](IEditTool* t) { EXPECT_EQ(S_OK, t->Deactivate()); }},
      {"Esc", [](IEditTool* t) { Key(t, kKeyEsc); }},
      {"Enter", [](IEditTool* t) { Key(t, kKeyEnter); }},
      {"right click",
       [](IEditTool* t) {
         (void)t->OnMouseDown(kButtonRight, 0, Px(90), Py(90));
         (void)t->OnMouseUp(kButtonRight, 0, Px(90), Py(90));
       }},
      {"double click", [](IEditTool* t) { (void)t->OnDblClick(); }},
      {"IOperationStack::Clear",
       [](IEditTool* t) {
         if (auto stack = kest::QueryTo<IOperationStack>(t)) {
           EXPECT_EQ(S_OK, stack->Clear());
         }
       }},
  };
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.name);
    W().Repaint();  // each ending is judged on a clean screen
    Start();
    R().drag(W(), tool_.get());
    ending.end(tool_.get());
    const auto& goesOn = R().imageStays;
    if (std::find(goesOn.begin(), goesOn.end(), ending.name) == goesOn.end()) {
      EXPECT_EQ("", W().Overlay());
    }
    Restart();
    EXPECT_EQ("", W().Overlay());
    tool_ = NewTool();
  }
  {
    SCOPED_TRACE("the tool released");
    W().Repaint();
    Start();
    R().drag(W(), tool_.get());
    tool_ = nullptr;
    EXPECT_EQ("", W().Overlay());
  }
}

// A stop of the edit operation that fails is a failed store: the operation is taken back, the
// failure is reported, nothing is pushed and the tool can store again.
TEST_P(ToolConformance, AFailedStopOfTheEditOperationIsAFailedStore) {
  if (!R().stores) GTEST_SKIP() << "the tool writes nothing";
  if (R().events) Sink();
  const std::string before = W().Content();
  const bool couldUndo = DatabaseCanUndo();
  Start(static_cast<IEditProvider*>(W().host.get()));
  const LONG entries = StackCount();
  W().host->failStop = true;
  R().complete(W(), tool_.get());
  W().host->failStop = false;
  EXPECT_EQ(1, W().host->failedStops);
  EXPECT_FALSE(W().InEditOperation());
  EXPECT_EQ(before, W().Content());
  EXPECT_EQ(couldUndo, DatabaseCanUndo());
  EXPECT_TRUE(Reported(R().storeFailure));
  EXPECT_GE(entries, StackCount());
  EXPECT_TRUE(W().Log().OverlayClean());
  // The session goes on: the same gesture stores now.
  Restart();
  Start(static_cast<IEditProvider*>(W().host.get()));
  R().complete(W(), tool_.get());
  EXPECT_NE(before, W().Content());
  EXPECT_FALSE(W().InEditOperation());
}

// A committed store whose operation the tool's stack cannot take would be an edit no undo
// reaches: it is taken back and reported, and the database shows what the tool shows.
TEST_P(ToolConformance, ACommittedStoreTheStackCannotTakeIsTakenBack) {
  if (!R().stores) GTEST_SKIP() << "the tool writes nothing";
  if (R().events) Sink();
  const std::string before = W().Content();
  Start(static_cast<IEditProvider*>(W().host.get()));
  const LONG entries = StackCount();
  W().host->unpushable = true;
  R().complete(W(), tool_.get());
  W().host->unpushable = false;
  EXPECT_EQ(before, W().Content());
  EXPECT_FALSE(W().InEditOperation());
  EXPECT_TRUE(Reported(R().storeFailure));
  EXPECT_GE(entries, StackCount());
  EXPECT_TRUE(W().Log().OverlayClean());
  // The next store goes through.
  Restart();
  Start(static_cast<IEditProvider*>(W().host.get()));
  R().complete(W(), tool_.get());
  EXPECT_NE(before, W().Content());
}

// A tool that hands its steps to the host's stack at Deactivate: a step the host's stack refuses
// would be an edit no undo reaches; the refusal is reported and Deactivate returns it.
TEST_P(ToolConformance, AStepTheHostStackRefusesAtDeactivateIsReported) {
  if (!R().handsStepsToHost) GTEST_SKIP() << "the tool keeps its steps";
  auto host = CreateByProgId<IOperationStack>(u"KestEditor.OperationStack.1");
  ASSERT_EQ(S_OK, host->Add(tool_.As<IOperation>().get()));
  if (R().events) Sink();
  Start(static_cast<IEditProvider*>(W().host.get()));
  // The step joins the tool's own stack, then refuses the host's.
  W().host->unpushable = true;
  W().host->stacksJoined = 1;
  R().complete(W(), tool_.get());
  W().host->unpushable = false;
  const std::string stored = W().Content();
  ASSERT_EQ(1, StackCount());
  codes_.clear();
  EXPECT_TRUE(FAILED(tool_->Deactivate()));
  EXPECT_TRUE(Reported(R().storeFailure));
  VARIANT_BOOL empty = 7;
  EXPECT_EQ(S_OK, tool_.As<IOperation>()->get_IsEmpty(&empty));
  EXPECT_EQ(VARIANT_TRUE, empty);
  EXPECT_EQ(stored, W().Content());
  EXPECT_TRUE(W().Log().OverlayClean());
  EXPECT_EQ(S_OK, host->Clear());
}

// The display's drawing scale is the host's after every way a gesture ends.
TEST_P(ToolConformance, TheHostsDrawingScaleSurvivesEveryGesture) {
  ASSERT_EQ(S_OK, W().Transform()->put_DrawingScale(5000));
  const struct {
    const char* name;
    std::function<void(World&, IEditTool*)> gesture;
  } gestures[] = {
      {"completed", R().complete},
      {"Esc",
       [&](World& w, IEditTool* t) {
         R().drag(w, t);
         Key(t, kKeyEsc);
       }},
      {"Deactivate",
       [&](World& w, IEditTool* t) {
         R().drag(w, t);
         EXPECT_EQ(S_OK, t->Deactivate());
       }},
  };
  for (const auto& g : gestures) {
    SCOPED_TRACE(g.name);
    tool_ = NewTool();
    Start();
    g.gesture(W(), tool_.get());
    EXPECT_EQ(5000, W().DrawingScale());
    EXPECT_EQ(S_OK, tool_->Deactivate());
    EXPECT_EQ(5000, W().DrawingScale());
  }
}

// The host's stack and the tools it holds refer to each other: a host clears its stack (or lets
// it drop the deactivated tool) before releasing it, and then the tool, and with it the provider
// and the map it held, are released.
TEST_P(ToolConformance, AClearedHostStackReleasesItsTool) {
  const struct {
    const char* name;
    std::function<void(IOperationStack*, IEditTool*)> drop;
  } ways[] = {
      {"Clear", [](IOperationStack* s, IEditTool*) { EXPECT_EQ(S_OK, s->Clear()); }},
      {"the deactivated tool purged",
       [&](IOperationStack* s, IEditTool* t) {
         EXPECT_EQ(S_OK, t->Deactivate());
         VARIANT_BOOL empty = 7;
         EXPECT_EQ(S_OK, kest::QueryTo<IOperation>(s)->get_IsEmpty(&empty));
         // A tool that stays active through Deactivate stays an entry: the host clears it.
         EXPECT_EQ(R().deactivateKeepsActive ? VARIANT_FALSE : VARIANT_TRUE, empty);
         if (R().deactivateKeepsActive) {
           EXPECT_EQ(S_OK, s->Clear());
         }
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    const LONG providerRefs = CountOf(W().provider.get());
    const LONG mapRefs = CountOf(W().map.get());
    {
      auto stack = CreateByProgId<IOperationStack>(u"KestEditor.OperationStack.1");
      ComPtr<IEditTool> tool = NewTool();
      ASSERT_EQ(S_OK, stack->Add(tool.As<IOperation>().get()));
      R().prepare(W(), tool.get());
      ASSERT_EQ(S_OK, tool->Activate(W().provider.get()));
      R().started(W(), tool.get());
      R().complete(W(), tool.get());
      way.drop(stack.get(), tool.get());
    }
    EXPECT_EQ(providerRefs, CountOf(W().provider.get()));
    EXPECT_EQ(mapRefs, CountOf(W().map.get()));
  }
}

INSTANTIATE_TEST_SUITE_P(AllTools, ToolConformance, ::testing::ValuesIn(kTools),
                         [](const ::testing::TestParamInfo<ToolRecord>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
