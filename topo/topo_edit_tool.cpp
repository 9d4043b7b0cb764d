// The topology edit tool: its life cycle, IEditTool but the mouse handlers, IOperation,
// IOperationStack and the drawing of the selection.
#include "topo/topo_edit_tool.h"

#include <algorithm>
#include <string>

#include "common/report_error.h"
#include "common/resources.h"
#include "kestedit/edit_provider.h"
#include "kestedit/ids.h"
#include "kestrt/boundary.h"
#include "kestrt/resources.h"
#include "topo/creators.h"

namespace kest::edit {

using kest::ComPtr;

namespace {

// The name of the private stack.
constexpr std::u16string_view kStackName = u"Topo编辑";
// The key under which a symbol is registered with the display for one drawing.
constexpr std::u16string_view kDrawKey = u"绘制";

// OLE_COLOR keeps red in its lowest byte (0x00BBGGRR), so 0x0000FF is pure red and 0xFF0000 pure
// blue, the reverse of the usual web order.
constexpr OLE_COLOR kRed = 0x0000FF;
constexpr OLE_COLOR kGreen = 0x00FF00;
constexpr OLE_COLOR kBlue = 0xFF0000;

// A marker of 1 x 1 symbol units, an outlined square of one colour.
ComPtr<IMarkerSymbol> MakeMarker(ComPtr<ISimpleMarkerSymbol> marker, OLE_COLOR color) {
  // Null is passed through, so a caller can hand in the result of New directly and test only what
  // comes back.
  if (!marker) return nullptr;
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  (void)marker->SetDimensions(1.0, 1.0, 0.0);
  (void)marker->put_Color(color);
  (void)marker->put_OutlineColor(color);
  (void)marker->put_Style(kMarkerOutlinedSquare);
  return marker;
}

}  // namespace

CTopoEditTool::CTopoEditTool()
    : CStackToolBase(COMP_TOPOEDITTOOL, IDS_TOPO_EDIT_TOOL, IDS_FEATURE_TOOL_CATEGORY, true,
                     {.refusesNullParent = true, .outsideAdd = S_OK}) {
  InitHelpers();
  Reset();
}

CTopoEditTool::~CTopoEditTool() {
  EraseFeedbacks({rubberBandFeedback_.get(), moveNodeFeedback_.get(), moveEdgesFeedback_.get(),
                  moveVertexFeedback_.get()});
  // The entries of the private stack refer back to it; clearing it ends that cycle.
  if (stack_) (void)stack_->Clear();
}

// --- IEditTool.

HRESULT CTopoEditTool::get_Geometries(IUnknown** geometryCollection) {
  if (!geometryCollection) return E_POINTER;
  return E_NOTIMPL;
}

HRESULT CTopoEditTool::put_Geometries(IUnknown* /*geometryCollection*/) {
  return E_NOTIMPL;
}

HRESULT CTopoEditTool::get_Features(IUnknown** featureCollection) {
  if (!featureCollection) return E_POINTER;
  return E_NOTIMPL;
}

HRESULT CTopoEditTool::put_Features(IUnknown* /*featureCollection*/) {
  return E_NOTIMPL;
}

HRESULT CTopoEditTool::put_DrawSymbols(IDrawSymbols* symbols) {
  if (!symbols) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    // The members are replaced one after another and not rolled back. With entry 1 missing,
    // nodeSymbol_ is already the new one, vertexSymbol_ is null and edgeSymbol_ is still the
    // former one.
    symbols_ = symbols;
    auto entry = [&](LONG index) {
      kest::Variant key;
      key.vt = VT_I4;
      key.lVal = index;
      ComPtr<ISymbol> symbol;
      // A failed lookup is turned into null, so a missing entry ends in the same report and E_FAIL
      // as one of the wrong kind.
      if (FAILED(symbols->get_Item(key, symbol.put()))) symbol = nullptr;
      return symbol;
    };
    nodeSymbol_ = kest::QueryTo<IMarkerSymbol>(entry(0).get());
    if (!nodeSymbol_) {
      KEST_REPORT(COMP_TOPOEDITTOOL, ERR_CREATE_OBJECT);
      return E_FAIL;
    }
    vertexSymbol_ = kest::QueryTo<IMarkerSymbol>(entry(1).get());
    if (!vertexSymbol_) {
      KEST_REPORT(COMP_TOPOEDITTOOL, ERR_CREATE_OBJECT);
      return E_FAIL;
    }
    edgeSymbol_ = kest::QueryTo<ILineSymbol>(entry(2).get());
    if (!edgeSymbol_) {
      KEST_REPORT(COMP_TOPOEDITTOOL, ERR_CREATE_OBJECT);
      return E_FAIL;
    }
    return S_OK;
  });
}

HRESULT CTopoEditTool::Activate(IUnknown* editProvider) {
  if (!editProvider) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    ComPtr<IEditProvider> provider = kest::QueryTo<IEditProvider>(editProvider);
    if (!provider) return E_POINTER;
    provider_ = provider;

    ComPtr<IUnknown> map;
    if (FAILED(provider->get_Map(map.put())) || !map) return E_INVALIDARG;
    map_ = map;
    ComPtr<IMapView> view = kest::QueryTo<IMapView>(map.get());
    ComPtr<IScreenDisplay> display;
    if (!view || FAILED(view->get_ScreenDisplay(display.put())) || !display) return E_INVALIDARG;
    display_ = display;
    // The transform is optional: without it DrawEdgeVertices refuses with E_INVALIDARG, while
    // nodes and edges can still be drawn.
    displayTransform_ = nullptr;
    // A read with a fallback: without a transform the tool draws at the display's own scale.
    (void)display->get_DisplayTransform(displayTransform_.put());

    // The edit layers but text layers, each switched off.
    std::vector<LayerEntry> collected;
    // The layers go into a local list first because they must be sorted before layers_ is filled.
    // A provider without IEditLayers gives an empty list, and the activation still succeeds.
    if (ComPtr<IEditLayers> layers = kest::QueryTo<IEditLayers>(provider.get())) {
      LONG count = 0;
      if (FAILED(layers->get_LayerCount(&count))) count = 0;
      for (LONG i = 0; i < count; ++i) {
        ComPtr<ILayer> layer;
        // A layer that cannot be read, has no feature class or holds text is skipped without
        // ending the loop, so an index into layers_ is not the provider's layer index.
        if (FAILED(layers->get_Layer(i, layer.put())) || !layer) continue;
        ComPtr<IFeatureClass> cls;
        LONG type = 0;
        if (FAILED(layer->get_FeatureClass(cls.put())) || !cls) continue;
        if (FAILED(layer->get_ShapeType(&type)) || type == kGeometryText) continue;
        LONG classId = 0;
        if (FAILED(cls->get_ClassID(&classId))) continue;
        // Keyed by class id, so two layers on the same feature class share one entry, while both
        // are still collected as layers.
        classMap_[classId] = cls;
        collected.push_back({layer, type});
      }
    }
    try {
      // The sort is stable: layers of equal shape type keep the provider's order. Layers A, B, C
      // of types 1, 3, 3 come out as B, C, A.
      std::stable_sort(collected.begin(), collected.end(), &CompareLayersByShapeType);
    } catch (...) {
      return E_FAIL;
    }
    for (LayerEntry& entry : collected) {
      // layers_ and layerSwitches_ run in parallel: switch i belongs to layer i. Whatever adds,
      // removes or reorders entries in one must do the same in the other.
      layers_.push_back(std::move(entry.layer));
      layerSwitches_.push_back(VARIANT_FALSE);
    }

    double tolerance = 0.0;
    // kHitPixels is converted to map units once, at the scale the view has now. If the conversion
    // fails, hitTolerance_ keeps its earlier value, which is 0.0 after Reset.
    if (SUCCEEDED(PixelDistanceToMap(kHitPixels, &tolerance))) hitTolerance_ = tolerance;
    // The flags change only here at the end, so an activation that returned early leaves active_,
    // empty_ and finished_ as they were.
    active_ = 1;
    empty_ = 0;
    finished_ = 0;
    return S_OK;
  });
}

HRESULT CTopoEditTool::Deactivate() {
  return Shutdown(true);
}

HRESULT CTopoEditTool::StackClear() {
  // The host's stack drops the tool with everything it holds: nothing is handed over.
  return Shutdown(false);
}

HRESULT CTopoEditTool::Shutdown(bool keepSteps) {
  return kest::Boundary([&]() -> HRESULT {
    // The database steps of the gestures done so far stay undoable from the host's stack: they
    // are handed to it before the private stack is renewed (the tool then reports itself empty
    // and leaves the host's stack).
    std::vector<ComPtr<IOperation>> done;
    ComPtr<IOperationStack> parent = parent_;
    // Only from the host stack's last entry: steps put after later entries of the host would
    // come back out of the database's order.
    LONG count = 0;
    ComPtr<IOperation> last;
    if (!parent || FAILED(parent->get_Count(&count)) || count < 1 ||
        FAILED(parent->get_Item(count - 1, last.put())) ||
        !kest::SameObject(last.get(), static_cast<IOperation*>(this)))
      keepSteps = false;
    if (keepSteps && stack_) {
      LONG current = -1;
      if (FAILED(stack_->get_CurrentIndex(&current))) current = -1;
      for (LONG i = 0; i <= current; ++i) {
        ComPtr<IOperation> op;
        if (SUCCEEDED(stack_->get_Item(i, op.put())) && op) done.push_back(op);
      }
    }
    // The host's stack lets go of the tool when it takes the first step.
    ComPtr<IUnknown> self = kest::QueryTo<IUnknown>(static_cast<IEditTool*>(this));
    // Clean-up where the path ends: the first failure is what counts.
    (void)ClearTopology();
    InitHelpers();
    Reset();
    empty_ = 1;
    // A step the host's stack refuses could no longer be undone: the handover stops there (later
    // steps put after it would be undone before it), is reported like a failed write-back, and
    // the host learns the result.
    for (const ComPtr<IOperation>& op : done) {
      const HRESULT hr = parent->Add(op.get());
      if (FAILED(hr)) {
        KEST_REPORT(COMP_TOPOEDITTOOL, ERR_CREATE_FEATURE);
        return hr;
      }
    }
    return S_OK;
  });
}

HRESULT CTopoEditTool::OnKeyUp(SHORT /*keyCode*/, SHORT /*shift*/) {
  return S_OK;
}

HRESULT CTopoEditTool::OnDblClick() {
  return S_OK;
}

HRESULT CTopoEditTool::OnKeyDown(SHORT keyCode, SHORT /*shift*/) {
  return kest::Boundary([&]() -> HRESULT {
    if (keyCode == kKeyEnter) {
      finished_ = 1;
      // Clean-up where the path ends: the first failure is what counts.
      (void)ClearTopology();
    } else if (keyCode == kKeyN && mode_ == TopoModeSelected) {
      verticesHidden_ = !verticesHidden_;
      RefreshView();
      // Drawing only: a failed draw changes no data; the next refresh draws again.
      (void)Refresh();
    }
    return S_OK;
  });
}

HRESULT CTopoEditTool::Refresh() {
  return kest::Boundary([&]() -> HRESULT {
    // Edges are drawn before nodes, so the node markers end up on top of the edge ends. One item
    // that fails to draw does not stop the rest.
    for (const auto& [reference, path] : edgeMap_) {
      // Drawing only: a failed draw changes no data; the next refresh draws again.
      (void)DrawEdge(path.get());
      if (!verticesHidden_) (void)DrawEdgeVertices(path.get());
    }
    for (const auto& [key, node] : nodeMap_) (void)DrawNode(node.point.get());
    return S_OK;
  });
}

// --- IOperation.

HRESULT CTopoEditTool::OperationName(BSTR* name) {
  if (!name || !stackOperation_) return E_INVALIDARG;
  return stackOperation_->get_Name(name);
}

HRESULT CTopoEditTool::put_Name(BSTR name) {
  if (!stackOperation_) return E_INVALIDARG;
  return stackOperation_->put_Name(name);
}

HRESULT CTopoEditTool::OperationUndo() {
  return kest::Boundary([&]() -> HRESULT {
    // stackOperation_ is the private stack seen as a single operation, whereas StackUndo addresses
    // the same object as a stack. The model is dropped even if the undo fails, and hr is kept so
    // that the failure still reaches the caller.
    HRESULT hr = stackOperation_ ? stackOperation_->Undo() : S_OK;
    // Clean-up where the path ends: the first failure is what counts.
    (void)ClearTopology();
    return FAILED(hr) ? hr : S_OK;
  });
}

HRESULT CTopoEditTool::OperationRedo() {
  return kest::Boundary([&]() -> HRESULT {
    HRESULT hr = stackOperation_ ? stackOperation_->Redo() : S_OK;
    // Clean-up where the path ends: the first failure is what counts.
    (void)ClearTopology();
    return FAILED(hr) ? hr : S_OK;
  });
}

HRESULT CTopoEditTool::SessionCanUndo(VARIANT_BOOL* canUndo) {
  // Null and a missing stack both answer S_FALSE, which is a success code: a caller testing with
  // FAILED will not notice. With a valid pointer the answer is preset to VARIANT_FALSE.
  if (!canUndo) return S_FALSE;
  *canUndo = VARIANT_FALSE;
  if (!stackOperation_) return S_FALSE;
  return stackOperation_->get_CanUndo(canUndo);
}

HRESULT CTopoEditTool::SessionCanRedo(VARIANT_BOOL* canRedo) {
  if (!canRedo) return S_FALSE;
  *canRedo = VARIANT_FALSE;
  if (!stackOperation_) return S_FALSE;
  return stackOperation_->get_CanRedo(canRedo);
}

// --- IOperationStack.

HRESULT CTopoEditTool::TruncateAfter(IOperation* op) {
  if (!op) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    // Cuts the private stack's redo tail only: nothing is pushed or lost when it fails.
    if (stack_) (void)stack_->TruncateAfter(op);
    RefreshView();
    return S_OK;
  });
}

HRESULT CTopoEditTool::StackUndo() {
  if (!stack_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    ResumeDrawing();  // an unbound tool stays inactive: it has no map to work on
    HRESULT hr = stack_->Undo();
    // Clean-up where the path ends: the first failure is what counts.
    (void)ClearTopology();
    return FAILED(hr) ? hr : S_OK;
  });
}

HRESULT CTopoEditTool::StackRedo() {
  if (!stack_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    ResumeDrawing();  // an unbound tool stays inactive: it has no map to work on
    HRESULT hr = stack_->Redo();
    // Clean-up where the path ends: the first failure is what counts.
    (void)ClearTopology();
    return FAILED(hr) ? hr : S_OK;
  });
}

HRESULT CTopoEditTool::UndoStep() {
  if (!stack_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    HRESULT hr = stack_->UndoStep();
    // Clean-up where the path ends: the first failure is what counts.
    (void)ClearTopology();
    ResumeDrawing();  // an unbound tool stays inactive: it has no map to work on
    return FAILED(hr) ? hr : S_OK;
  });
}

HRESULT CTopoEditTool::RedoStep() {
  if (!stack_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    HRESULT hr = stack_->RedoStep();
    // Clean-up where the path ends: the first failure is what counts.
    (void)ClearTopology();
    ResumeDrawing();  // an unbound tool stays inactive: it has no map to work on
    return FAILED(hr) ? hr : S_OK;
  });
}

// --- Drawing.

HRESULT CTopoEditTool::DrawWithSymbol(ISymbol* symbol, IGeometry* geometry) {
  if (!symbol || !geometry) return E_INVALIDARG;
  if (!display_) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    // The registry is obtained before StartDrawing, so the early return cannot leave a drawing
    // open. From StartDrawing on, results are ignored on purpose of reaching RemoveSymbol and
    // FinishDrawing: the key must be free for the next call and each start needs its finish.
    ComPtr<ISymbolRegistry> registry = kest::QueryTo<ISymbolRegistry>(display_.get());
    if (!registry) return E_POINTER;
    kest::Bstr key(kDrawKey);
    // Drawing only: a failed draw changes no data; the next refresh draws again.
    (void)display_->StartDrawing(0, -1);
    (void)registry->AddSymbol(key.get(), symbol);
    (void)registry->SelectSymbol(key.get());
    (void)display_->DrawGeometry(geometry);
    (void)registry->RemoveSymbol(key.get());
    (void)display_->FinishDrawing();
    return S_OK;
  });
}

HRESULT CTopoEditTool::DrawNode(IUnknown* point) {
  if (!point || !nodeSymbol_) return E_INVALIDARG;
  ComPtr<IGeometry> geometry = kest::QueryTo<IGeometry>(point);
  if (!geometry) return E_POINTER;
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  (void)DrawWithSymbol(nodeSymbol_.get(), geometry.get());
  // A failure while drawing is swallowed; error codes from here mean only a null argument, a
  // missing symbol or an object that is no geometry. DrawEdge follows the same rule.
  return S_OK;
}

HRESULT CTopoEditTool::DrawEdge(IUnknown* path) {
  if (!path || !edgeSymbol_) return E_INVALIDARG;
  ComPtr<IGeometry> geometry = kest::QueryTo<IGeometry>(path);
  if (!geometry) return E_POINTER;
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  (void)DrawWithSymbol(edgeSymbol_.get(), geometry.get());
  return S_OK;
}

HRESULT CTopoEditTool::DrawEdgeVertices(IUnknown* path) {
  if (!path || !vertexSymbol_ || !displayTransform_) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    ComPtr<ISegmentCollection> segments = kest::QueryTo<ISegmentCollection>(path);
    if (!segments) return E_POINTER;
    LONG count = 0;
    if (FAILED(segments->get_SegmentCount(&count))) return E_FAIL;
    // The first and last points of an edge are nodes, drawn as such.
    for (LONG i = 0; i < count; ++i) {
      ComPtr<ISegment> segment;
      if (FAILED(segments->get_Segment(i, segment.put())) || !segment) continue;
      // Only start points are drawn, and not that of segment 0. An edge of 3 segments has 4
      // points: segments 1 and 2 give points 1 and 2, while points 0 and 3 are left to the nodes.
      if (i > 0) {
        ComPtr<IPoint> start;
        // Drawing only: a failed draw changes no data; the next refresh draws again.
        if (SUCCEEDED(segment->get_FromPoint(start.put())) && start)
          (void)DrawWithSymbol(vertexSymbol_.get(), start.get());
      }
      // The middle of an arc lies inside the edge, so it is marked for segment 0 too. An edge of
      // one arc shows one marker, an edge of one straight segment none.
      if (ComPtr<ICircularArc> arc = segment.As<ICircularArc>()) {
        ComPtr<IPoint> middle;
        // Drawing only: a failed draw changes no data; the next refresh draws again.
        if (SUCCEEDED(arc->get_MiddlePoint(middle.put())) && middle)
          (void)DrawWithSymbol(vertexSymbol_.get(), middle.get());
      }
    }
    return S_OK;
  });
}

// --- Model and helpers.

HRESULT CTopoEditTool::ClearTopology() {
  if (!topoModel_) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    // Clean-up: the model is built afresh at the next selection.
    (void)topoModel_->Clear();
    // The selection must go together with the model: the keys of edgeMap_ are the engine's
    // references, which are meaningless once its model is empty.
    ClearSelectionMaps();
    savedExtent_ = nullptr;
    RefreshView();
    return S_OK;
  });
}

void CTopoEditTool::InitHelpers() {
  topoModel_ = New<ITopoModel>(CLSID_TopoModel);

  cursors_ = New<IActionCursors>(CLSID_ActionCursors);
  // Each early return leaves the later members as they are: null on construction, the former
  // objects on a renewal. The methods that use the symbols and the stack therefore test them
  // first.
  if (!cursors_) return;
  static constexpr struct {
    UINT name;
    UINT cursor;  // 0: the system wait cursor
  } kCursors[] = {
      {IDS_SELECT_CURSOR, IDC_SELECT_CURSOR},
      {IDS_MOVE_OBJECT_CURSOR, IDC_MOVE_OBJECT_CURSOR},
      {IDS_MOVE_VERTEX_CURSOR, IDC_MOVE_VERTEX_CURSOR},
      {IDS_WAIT_CURSOR, 0},
  };
  for (const auto& entry : kCursors) {
    kest::Bstr name(kest::LoadResourceString(ModuleInstance(), entry.name));
    // The list keeps a copy; a loaded handle is ours to destroy (the system cursor is shared).
    HCURSOR cursor =
        entry.cursor ? LoadCursorW(ModuleInstance(), entry.cursor) : LoadCursorW(nullptr, IDC_WAIT);
    // A cursor that cannot be added is missing from the list: the default cursor shows.
    (void)cursors_->Add(cursor, name.get());
    // Clean-up where the path ends: the first failure is what counts.
    if (cursor && entry.cursor) (void)DestroyCursor(cursor);
  }

  symbols_ = New<IDrawSymbols>(CLSID_DrawSymbols);
  if (!symbols_) return;
  nodeSymbol_ = MakeMarker(New<ISimpleMarkerSymbol>(CLSID_SimpleMarkerSymbol), kRed);
  if (!nodeSymbol_) return;
  vertexSymbol_ = MakeMarker(New<ISimpleMarkerSymbol>(CLSID_SimpleMarkerSymbol), kGreen);
  if (!vertexSymbol_) return;
  ComPtr<ISimpleLineSymbol> line = New<ISimpleLineSymbol>(CLSID_SimpleLineSymbol);
  if (!line) return;
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  (void)line->put_Color(kBlue);
  (void)line->put_Style(kLineSolid);
  (void)line->put_Width(1.0);
  edgeSymbol_ = line;
  // The symbol list stays empty: the tool draws with its own three symbols only.

  // The old stack's entries refer back to it: clear it before letting it go.
  if (stack_) (void)stack_->Clear();
  // Both pointers are dropped before a new stack is made, so a failed creation leaves the tool
  // with no stack instead of the emptied old one.
  stack_ = nullptr;
  stackOperation_ = nullptr;
  ComPtr<IOperationStack> stack = New<IOperationStack>(CLSID_OperationStack);
  ComPtr<IOperation> operation = stack ? stack.As<IOperation>() : nullptr;
  // stack_ and stackOperation_ are two interfaces of one object and are set together or not at
  // all, so testing either one tells about both.
  if (!stack || !operation) return;
  stack_ = stack;
  stackOperation_ = operation;
  kest::Bstr name(kStackName);
  // The name is only shown: a stack left unnamed works the same.
  (void)stackOperation_->put_Name(name.get());
}

void CTopoEditTool::Reset() {
  CountReset();  // a gesture in progress (a sink's Deactivate inside an event) is over
  topologyTolerance_ = 0.0;
  hitTolerance_ = 0.0;
  active_ = 0;
  finished_ = 0;
  edgeHit_ = nodeHit_ = vertexHit_ = false;
  verticesHidden_ = false;
  rubberBandDragged_ = false;
  mode_ = TopoModeSelect;
  ClearSelectionMaps();
  classMap_.clear();
  layers_.clear();
  layerSwitches_.clear();
  provider_ = nullptr;
  map_ = nullptr;
  display_ = nullptr;
  displayTransform_ = nullptr;
  savedExtent_ = nullptr;
  // The selection rectangle and a drag cut short leave nothing inverted behind.
  EraseFeedbacks({rubberBandFeedback_.get(), moveNodeFeedback_.get(), moveEdgesFeedback_.get(),
                  moveVertexFeedback_.get()});
  rubberBandFeedback_ = nullptr;
  moveNodeFeedback_ = nullptr;
  moveEdgesFeedback_ = nullptr;
  moveVertexFeedback_ = nullptr;
  lastDownPoint_ = nullptr;
  lastUpPoint_ = nullptr;
  vertexDragShape_ = nullptr;
}

void CTopoEditTool::SetCursorByName(std::u16string_view name) const {
  editUse_.SetCursorByName(cursors_.get(), name);
}

void CTopoEditTool::RefreshView() {
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  if (ComPtr<IMapView> view = kest::QueryTo<IMapView>(map_.get())) (void)view->Refresh();
}

void CTopoEditTool::ClearSelectionMaps() noexcept {
  nodeMap_.clear();
  edgeMap_.clear();
  // nearestNode_ is a bare pointer kept alive only by its entry in nodeMap_. Left set after the
  // map is cleared, it could later match an unrelated point created at the same address.
  nearestNode_.reset();
  nearestEdge_.reset();
}

CTopoEditTool::NodeEntry* CTopoEditTool::NearestNode() {
  if (!nearestNode_) return nullptr;
  // The nearest node is stored as a key and looked up anew on each call, so an entry that has gone
  // gives null. The pointer returned is valid only while the entry stays in nodeMap_.
  auto it = nodeMap_.find(*nearestNode_);
  return it == nodeMap_.end() ? nullptr : &it->second;
}

IPath* CTopoEditTool::NearestEdgePath() {
  if (!nearestEdge_) return nullptr;
  auto it = edgeMap_.find(*nearestEdge_);
  // The path is borrowed, with no reference added: a caller that keeps it beyond a change of
  // edgeMap_ needs a reference of its own.
  return it == edgeMap_.end() ? nullptr : it->second.get();
}

HRESULT CreateTopoEditTool(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CTopoEditTool>(outer, iid, ppv);
}

}  // namespace kest::edit
