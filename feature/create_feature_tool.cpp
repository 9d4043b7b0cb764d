#include "feature/create_feature_tool.h"

#include <chrono>
#include <utility>

#include "common/report_error.h"
#include "common/resources.h"
#include "kestrt/boundary.h"
#include "kestrt/creation.h"

namespace kest::edit {

using kest::ComPtr;

namespace {

// The mode says which input is in force. Accepting geometries or features selects a paste mode;
// Reset, a queued tool, or a paste of which nothing fits the layer returns to the sketch.
constexpr LONG kModeSketch = 0;
constexpr LONG kModePasteGeometries = 1;
constexpr LONG kModePasteFeatures = 2;

// The layer type the tool keeps for a layer's shape type.
LONG NormalizedLayerType(LONG shapeType) {
  // The groups match those in FitsLayer, so a ring layer is kept as polygon and a ring geometry
  // asks for polygon. Text falls to the default and stays a type of its own.
  switch (shapeType) {
    case kGeometryPoint:
    case kGeometryMultipoint:
      return kGeometryPoint;
    case kGeometryPolygon:
    case kGeometryEnvelope:
    case kGeometryRing:
      return kGeometryPolygon;
    case kGeometryPolyline:
    case kGeometryLine:
    case kGeometryCircularArc:
      return kGeometryPolyline;
    default:
      return shapeType;
  }
}

// Whether a pasted geometry of this type fits a layer of the layer type.
bool FitsLayer(LONG geometryType, LONG layerType) {
  // Expects a type already passed through NormalizedLayerType: a multipoint layer arrives here as
  // point. Point shapes also fit a text layer. A geometry type not listed fits nothing, and the
  // paste preparation removes it.
  switch (geometryType) {
    case kGeometryPoint:
    case kGeometryMultipoint:
      return layerType == kGeometryPoint || layerType == kGeometryText;
    case kGeometryPolygon:
    case kGeometryEnvelope:
    case kGeometryRing:
      return layerType == kGeometryPolygon;
    case kGeometryPolyline:
    case kGeometryLine:
    case kGeometryCircularArc:
      return layerType == kGeometryPolyline;
    default:
      return false;
  }
}

LONG GeometryType(IGeometry* geometry) {
  // Null and a failed read both give kGeometryNull, which FitsLayer rejects.
  LONG type = kGeometryNull;
  if (!geometry || FAILED(geometry->get_GeometryType(&type))) return kGeometryNull;
  return type;
}

// The current time in UTC as an automation date: days since 1899-12-30.
DATE NowUtc() {
  using namespace std::chrono;
  // 25569 is the number of days from 1899-12-30 to 1970-01-01, where the system clock starts, and
  // 86400 the seconds in a day. Noon on 1970-01-01 is 43200 seconds, which gives 25569.5.
  const double seconds = duration<double>(system_clock::now().time_since_epoch()).count();
  return 25569.0 + seconds / 86400.0;
}

}  // namespace

CCreateFeatureTool::CCreateFeatureTool()
    : CMultiToolBase(COMP_CREATEFEATURETOOL, IDS_CREATE_FEATURE_TOOL, IDS_FEATURE_TOOL_CATEGORY,
                     {.outsideAdd = S_OK}) {
  Reset();
  InitHelpers();
}

// A paste drag still on the screen goes with the tool, and the drawing scale it changed is put
// back.
CCreateFeatureTool::~CCreateFeatureTool() {
  EraseFeedbacks({moveGeometry_.get(), moveText_.get()});
  RestoreDrawingScale();
}

// --- IEditTool.

HRESULT CCreateFeatureTool::get_Geometries(IUnknown** geometryCollection) {
  if (!geometryCollection) return E_INVALIDARG;
  *geometryCollection = geometries_.get();
  // The caller receives a counted reference and must release it. During a sketch this is the
  // collection handed to the latest inner tool, since StartInnerTool stores it in the same member.
  if (geometries_) geometries_->AddRef();
  return S_OK;
}

// Everything is checked before any member changes, so a refused or empty collection leaves the
// earlier input and mode in place. Accepting one kind of input drops the other, which keeps mode_
// and the held collection in agreement. The collection is held by reference, and
// PreparePasteGeometries later removes items from it.
HRESULT CCreateFeatureTool::put_Geometries(IUnknown* geometryCollection) {
  if (!geometryCollection) return E_INVALIDARG;
  ComPtr<IGeometryCollection> items = kest::QueryTo<IGeometryCollection>(geometryCollection);
  if (!items) return E_POINTER;
  LONG count = 0;
  if (FAILED(items->get_GeometryCount(&count)) || count < 1) return S_FALSE;
  features_ = nullptr;
  mode_ = kModePasteGeometries;
  geometries_ = std::move(items);
  return S_OK;
}

HRESULT CCreateFeatureTool::get_Features(IUnknown** featureCollection) {
  if (!featureCollection) return E_INVALIDARG;
  *featureCollection = features_.get();
  if (features_) features_->AddRef();
  return S_OK;
}

// Follows the same rules as put_Geometries. Both inputs are cleared by Reset, so they have to be
// given after a Deactivate and before the next Activate.
HRESULT CCreateFeatureTool::put_Features(IUnknown* featureCollection) {
  if (!featureCollection) return E_INVALIDARG;
  ComPtr<IFeatureCollection> features = kest::QueryTo<IFeatureCollection>(featureCollection);
  if (!features) return E_POINTER;
  LONG count = 0;
  if (FAILED(features->get_Count(&count)) || count < 1) return S_FALSE;
  geometries_ = nullptr;
  mode_ = kModePasteFeatures;
  features_ = std::move(features);
  return S_OK;
}

HRESULT CCreateFeatureTool::Activate(IUnknown* editProvider) {
  return kest::Boundary([&]() -> HRESULT {
    ComPtr<IEditProvider> provider;
    HRESULT hr = BeginActivate(editProvider, /*needsEditing=*/true, &provider);
    if (hr != S_OK) return hr;
    // The session is bound before the branches below because reading the layer type and preparing
    // a paste both go through provider_.
    BindSession(std::move(provider));
    if (mode_ == kModeSketch) {
      // A read with a fallback: the layer type stays as it was when it cannot be read.
      (void)ReadLayerType();
      StartNextTool();
      // Returning here skips SetActive, so a sketch for which no inner tool could be started does
      // not take input.
      if (!inner_) return S_FALSE;
    } else if (mode_ == kModePasteGeometries) {
      // The paste is prepared as far as it goes: what it lacks is not pasted (nothing is stored).
      (void)PreparePasteGeometries();
    } else {
      // The paste is prepared as far as it goes: what it lacks is not pasted (nothing is stored).
      (void)PreparePasteFeatures();
    }
    // Reached for a paste whatever its preparation returned. When no pasted item fitted the layer,
    // mode_ is back at sketch with no inner tool, and the first mouse press tries to start one.
    SetActive();
    return S_OK;
  });
}

// StoreFeatures also calls this when it cannot store anything, so it can run in the middle of an
// input event. Code that has called StartNextTool or PlacePaste must look at inner_, mode_ and the
// inputs again before using them.
HRESULT CCreateFeatureTool::Deactivate() {
  return kest::Boundary([&]() -> HRESULT {
    Reset();
    InitHelpers();
    finished_ = 0;
    return S_OK;
  });
}

HRESULT CCreateFeatureTool::OnKeyUp(SHORT keyCode, SHORT shift) {
  if (!active_) return S_FALSE;
  if (keyCode != kKeyEnter) return S_OK;
  return kest::Boundary([&]() -> HRESULT {
    if (inner_) {
      // Input handed to the inner tool: it reports its own failures, and its answer is not the
      // host's.
      (void)inner_->OnKeyUp(kKeyEnter, shift);
      if (InnerFinished(VARIANT_TRUE) == VARIANT_TRUE) StartNextTool();
    } else {
      // With no inner tool running, releasing Enter is enough to start the next one. After an
      // Enter press that stored features, active_ is already 0 and the release stops at the first
      // check.
      StartNextTool();
    }
    return S_OK;
  });
}

HRESULT CCreateFeatureTool::OnKeyDown(SHORT keyCode, SHORT shift) {
  if (!active_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    if (mode_ == kModeSketch) {
      if (keyCode == kKeyEnter) {
        // A finished tool refuses Enter, so a second press cannot set off another store.
        if (finished_) return S_FALSE;
        if (inner_) {
          // Input handed to the inner tool: it reports its own failures, and its answer is not the
          // host's.
          (void)inner_->OnKeyDown(kKeyEnter, shift);
          if (InnerFinished(VARIANT_TRUE) != VARIANT_FALSE) StartNextTool();
        }
      } else if (inner_) {
        // Input handed to the inner tool: it reports its own failures, and its answer is not the
        // host's.
        (void)inner_->OnKeyDown(keyCode, shift);
      }
      return S_OK;
    }
    // In a paste, Enter places the shapes where the last mouse move left them and Esc ends the
    // drag; other keys have no effect but still return S_OK.
    if (keyCode == kKeyEnter) {
      PlacePaste();
    } else if (keyCode == kKeyEsc) {
      CancelPasteDrag();
    }
    return S_OK;
  });
}

HRESULT CCreateFeatureTool::OnDblClick() {
  if (!active_ || !inner_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    // Input handed to the inner tool: it reports its own failures, and its answer is not the
    // host's.
    (void)inner_->OnDblClick();
    if (InnerFinished(VARIANT_TRUE) != VARIANT_FALSE) StartNextTool();
    return S_OK;
  });
}

HRESULT CCreateFeatureTool::OnMouseMove(SHORT button, SHORT shift, LONG x, LONG y) {
  if (!active_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    if (mode_ == kModeSketch) {
      if (!inner_) return S_FALSE;
      // Input handed to the inner tool: it reports its own failures, and its answer is not the
      // host's.
      (void)inner_->OnMouseMove(button, shift, x, y);
      return S_OK;
    }
    ComPtr<IPoint> point;
    // A failed conversion leaves the point null: the cursor is still set, but the dragged shapes
    // stay where they were.
    if (FAILED(editUse_.ScreenToMap(map_.get(), x, y, point.put()))) point.reset();
    editUse_.SetCursorByName(cursors_.get(), ResourceText(IDS_MOVE_OBJECT_CURSOR));
    if (point) {
      // Drawing only: a failed draw changes no data; the next refresh draws again.
      if (moveGeometry_) (void)moveGeometry_->MoveTo(point.get());
      if (moveText_) (void)moveText_->MoveTo(point.get());
    }
    return S_OK;
  });
}

HRESULT CCreateFeatureTool::OnMouseUp(SHORT button, SHORT shift, LONG x, LONG y) {
  if (!active_ || !inner_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    // Input handed to the inner tool: it reports its own failures, and its answer is not the
    // host's.
    (void)inner_->OnMouseUp(button, shift, x, y);
    if (InnerFinished(VARIANT_TRUE) != VARIANT_FALSE) StartNextTool();
    return S_OK;
  });
}

HRESULT CCreateFeatureTool::OnMouseDown(SHORT button, SHORT shift, LONG x, LONG y) {
  if (!active_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    if (!firstPoint_) {
      ComPtr<IPoint> point;
      if (SUCCEEDED(editUse_.ScreenToMap(map_.get(), x, y, point.put())) && point)
        firstPoint_ = std::move(point);
    }
    if (mode_ != kModeSketch) {
      PlacePaste();
      return S_OK;
    }
    if (!inner_) StartNextTool();
    if (!inner_) return S_FALSE;
    // Input handed to the inner tool: it reports its own failures, and its answer is not the
    // host's.
    (void)inner_->OnMouseDown(button, shift, x, y);
    if (InnerFinished(VARIANT_FALSE) != VARIANT_FALSE) StartNextTool();
    return S_OK;
  });
}

HRESULT CCreateFeatureTool::Refresh() {
  if (!active_ || !inner_) return S_FALSE;
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  (void)inner_->Refresh();
  return S_OK;
}

// --- IOperation.

HRESULT CCreateFeatureTool::OperationUndo() {
  if (!stackOperation_) return S_FALSE;
  return stackOperation_->Undo();
}

HRESULT CCreateFeatureTool::OperationRedo() {
  if (!stackOperation_) return S_FALSE;
  // Any result other than S_OK, failures included, becomes S_FALSE, and the area is redrawn only
  // after a real redo.
  if (stackOperation_->Redo() != S_OK) return S_FALSE;
  RefreshArea(refreshArea_.get(), 1);
  return S_OK;
}

// --- IOperationStack.

HRESULT CCreateFeatureTool::StackUndo() {
  if (!stack_) return S_FALSE;
  return UndoWholeTool();
}

HRESULT CCreateFeatureTool::StackRedo() {
  if (!stack_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    const HRESULT hr = stack_->Redo();
    // Failures are returned unchanged. Success codes, S_FALSE among them, go on to
    // ResumeAfterRedo, which receives the code to judge.
    if (FAILED(hr)) return hr;
    return ResumeAfterRedo(hr, refreshArea_.get());
  });
}

HRESULT CCreateFeatureTool::UndoStep() {
  if (!stack_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    // Both values are read before the undo, which can move the current entry. Read afterwards, a
    // store that was just undone could go unnoticed and a change of tool could not be detected.
    const bool store = CurrentIsLastStore();
    const LONG before = CurrentIndex();
    const HRESULT hr = stack_->UndoStep();
    if (FAILED(hr)) return hr;
    if (store) {
      RefreshArea(refreshArea_.get(), 1);
      // Drawing only: a failed draw changes no data; the next refresh draws again.
      if (inner_) (void)inner_->Refresh();
    }
    // A step that moved to an earlier tool gives it its own geometries again.
    return ResumeEntry(0, /*renewInput=*/CurrentIndex() != before);
  });
}

HRESULT CCreateFeatureTool::RedoStep() {
  if (!stack_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    const HRESULT hr = stack_->RedoStep();
    if (FAILED(hr)) return hr;
    return ResumeAfterRedo(hr, refreshArea_.get());
  });
}

// --- Internal operations.

void CCreateFeatureTool::Reset() {
  // The frame lets go of the session; this tool keeps its provider and display across a reset.
  ComPtr<IEditProvider> provider = provider_;
  ComPtr<IScreenDisplay> display = display_;
  CMultiToolBase::Reset();
  provider_ = std::move(provider);
  display_ = std::move(display);
  mode_ = kModeSketch;
  geometries_ = nullptr;
  features_ = nullptr;
  // A paste drag cut short by the reset takes its image with it (the frame's reset has put the
  // drawing scale back).
  EraseFeedbacks({moveGeometry_.get(), moveText_.get()});
  moveGeometry_ = nullptr;
  moveText_ = nullptr;
  textSources_.clear();
  // The inner tool was an entry of the private stack just cleared; held on, it and this tool
  // would keep each other alive through its parent reference.
  inner_ = nullptr;
  firstPoint_ = nullptr;
  empty_ = 1;
}

HRESULT CCreateFeatureTool::BuildStartGeometry(IGeometryCollection** bag) {
  if (!bag) return E_INVALIDARG;
  *bag = nullptr;
  if (!firstPoint_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    ComPtr<IGeometry> start;
    HRESULT hr = S_FALSE;
    if (layerType_ == kGeometryPoint || layerType_ == kGeometryMultipoint) {
      hr = NewObject(CLSID_Multipoint, &start);
    } else if (layerType_ == kGeometryPolygon || layerType_ == kGeometryPolyline) {
      const bool polygon = layerType_ == kGeometryPolygon;
      ComPtr<ILine> line;
      ComPtr<ISegmentCollection> part;
      ComPtr<IGeometryCollection> shape;
      hr = NewObject(CLSID_Line, &line);
      if (SUCCEEDED(hr)) hr = line->PutCoords(firstPoint_.get(), firstPoint_.get());
      if (SUCCEEDED(hr)) hr = NewObject(polygon ? CLSID_Ring : CLSID_Path, &part);
      if (SUCCEEDED(hr)) hr = part->AddSegment(line.As<ISegment>().get());
      if (SUCCEEDED(hr)) hr = NewObject(polygon ? CLSID_Polygon : CLSID_Polyline, &shape);
      if (SUCCEEDED(hr)) hr = shape->AddGeometry(part.As<IGeometry>().get());
      if (SUCCEEDED(hr)) start = shape.As<IGeometry>();
    }
    if (hr != S_OK) return hr;
    if (!start) return E_NOINTERFACE;
    ComPtr<IGeometryCollection> made;
    hr = NewObject(CLSID_GeometryBag, &made);
    if (FAILED(hr)) return hr;
    hr = made->AddGeometry(start.get());
    if (FAILED(hr)) return hr;
    *bag = made.Detach();
    return S_OK;
  });
}

void CCreateFeatureTool::OnToolQueued() {
  // Only the mode changes. Geometries put earlier stay in geometries_, and in sketch mode
  // TakeInnerResult hands them to the first queued tool as its starting collection.
  mode_ = kModeSketch;
}

// Takes the result of the running tool, then offers it to the queued tools in turn until one
// starts. If the queue is empty, or none of its tools starts, the result is stored instead, so
// finished work is not lost.
void CCreateFeatureTool::StartNextTool() {
  ComPtr<IUnknown> result;
  if (!TakeInnerResult(&result)) return;
  if (queue_.empty()) {
    StoreFeatures(result.get());
    return;
  }
  while (!queue_.empty()) {
    ComPtr<IEditTool> tool = TakeFrontTool();
    if (!StartInnerTool(result.get(), tool.get())) continue;
    LONG count = 0;
    // StartInnerTool has just set geometries_ to the new tool's collection. The view is redrawn
    // only when that collection is empty or cannot be counted.
    if (geometries_ && SUCCEEDED(geometries_->get_GeometryCount(&count)) && count >= 1) return;
    // Drawing only: a failed draw changes no data; the next refresh draws again.
    if (auto view = kest::QueryTo<IMapView>(map_.get())) (void)view->Refresh();
    return;
  }
  if (!inner_) StoreFeatures(result.get());
}

// The return value says whether StartNextTool may go on, not whether there is a result. A sketch
// gives true even with a null result, since its first tool may start from nothing; a paste without
// a collection gives false and stops there.
bool CCreateFeatureTool::TakeInnerResult(ComPtr<IUnknown>* result) {
  *result = nullptr;
  if (inner_) {
    // Moving the pointer out empties inner_ before the tool's handlers run, while the local
    // reference keeps the tool alive until this function returns. Enter comes first so that the
    // tool can complete its work, then its geometries are read, and Esc goes last to a tool that
    // still is not finished.
    ComPtr<IEditTool> tool = std::move(inner_);
    // The inner tool finishes if it can: get_Finished below is the result.
    (void)tool->OnKeyDown(kKeyEnter, 0);
    VARIANT_BOOL finished = VARIANT_FALSE;
    if (FAILED(tool->get_Finished(&finished))) finished = VARIANT_FALSE;
    if (FAILED(tool->get_Geometries(result->put()))) *result = nullptr;
    // Clean-up: an unfinished inner tool is cut short; its sketch is not used.
    if (finished != VARIANT_TRUE) (void)tool->OnKeyDown(kKeyEsc, 0);
    return true;
  }
  switch (mode_) {
    case kModeSketch:
      *result = geometries_.get();
      return true;
    case kModePasteGeometries:
      *result = geometries_.get();
      return *result != nullptr;
    default:
      if (!features_ || FAILED(features_->get_Shapes(result->put()))) *result = nullptr;
      return *result != nullptr;
  }
}

bool CCreateFeatureTool::StartInnerTool(IUnknown* result, IEditTool* tool) {
  if (!tool) return false;
  ComPtr<IUnknown> collection = result;
  if (!collection) {
    ComPtr<IGeometryCollection> bag;
    if (FAILED(NewObject(CLSID_GeometryBag, &bag))) {
      KEST_REPORT(component_, ERR_CREATE_OBJECT);
      return false;
    }
    ComPtr<IGeometry> start;
    // Starts as a failure, so a layer type without a matching empty shape is reported and the tool
    // is not started. Point and text layers both begin with a multipoint, which is why StoreCheck
    // has to unwrap single points later.
    HRESULT hr = E_FAIL;
    if (layerType_ == kGeometryPoint || layerType_ == kGeometryText) {
      hr = NewObject(CLSID_Multipoint, &start);
    } else if (layerType_ == kGeometryPolygon) {
      hr = NewObject(CLSID_Polygon, &start);
    } else if (layerType_ == kGeometryPolyline) {
      hr = NewObject(CLSID_Polyline, &start);
    }
    if (FAILED(hr) || FAILED(bag->AddGeometry(start.get()))) {
      KEST_REPORT(component_, ERR_CREATE_OBJECT);
      return false;
    }
    collection = bag;
  }
  if (!LaunchInnerTool(collection.get(), tool, /*operationRequired=*/false)) return false;
  // Set only after a successful launch, so geometries_ does not come to refer to a collection that
  // no tool took.
  geometries_ = kest::QueryTo<IGeometryCollection>(collection.get());
  return true;
}

void CCreateFeatureTool::StoreFeatures(IUnknown* collection) {
  ComPtr<IDisplayTransform> transform = DisplayTransform();
  ClearSnapFeedback();
  ComPtr<IGeometryCollection> items = kest::QueryTo<IGeometryCollection>(collection);
  LONG count = 0;
  if (!items || FAILED(items->get_GeometryCount(&count)) || count < 1) return;

  ComPtr<IGeometry> first;
  VARIANT_BOOL empty = VARIANT_TRUE;
  // Reads with a fallback: each out value starts at what is right when the call fails.
  if (SUCCEEDED(items->get_Geometry(0, first.put())) && first)
    (void)editUse_.IsEmptyGeometry(first.get(), &empty);
  if (empty != VARIANT_FALSE) {
    EndEmptyStore();
    return;
  }

  ComPtr<ILayer> layer = GetCurrentLayer();
  if (!layer) return;
  ComPtr<IFeatureClass> cls;
  if (FAILED(layer->get_FeatureClass(cls.put())) || !cls) return;
  ComPtr<IFeatureSelection> selection = kest::QueryTo<IFeatureSelection>(layer.get());
  if (!selection) return;
  ClearEditLayerSelections();

  LONG classType = kGeometryNull;
  // Reads with a fallback: each out value starts at what is right when the call fails.
  (void)cls->get_ShapeType(&classType);
  // Held here: a sink may deactivate the tool inside any event, which drops the tool's own; the
  // store it cut short is then taken back as a whole.
  const ComPtr<IEditProvider> provider = provider_;
  const unsigned long resets = ResetCount();
  auto cutShort = [&]() {
    if (ResetCount() == resets) return false;
    (void)provider->AbortEditOperation();  // nothing more to take back when it fails
    return true;
  };
  if (!OpenEditOperation()) {
    // Nothing was written: the sketch's area is redrawn and the tool starts over.
    refreshArea_ = CollectionEnvelope(items.get());
    RefreshArea(refreshArea_.get(), 1);
    EndEmptyStore();
    return;
  }

  LONG created = 0;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IGeometry> geometry;
    if (FAILED(items->get_Geometry(i, geometry.put())) || !geometry) continue;
    ComPtr<IGeometry> stored = StoreCheck(geometry.get(), classType);
    if (!stored) continue;
    ComPtr<IFeature> feature;
    if (FAILED(cls->CreateFeature(feature.put())) || !feature) {
      KEST_REPORT(component_, ERR_CREATE_FEATURE);
      continue;
    }
    ApplyTextSymbol(feature.get(), i);
    (void)Fire_OnFeatureCreated(feature.get());  // events inform only
    if (cutShort()) return;
    if (FAILED(feature->put_Shape(stored.get()))) {
      // A feature whose class refuses the shape is not stored: it would be written without one.
      KEST_REPORT(component_, ERR_SAVE_FEATURE);
      continue;
    }
    ComPtr<IGeometry> shape;
    // Reads with a fallback: each out value starts at what is right when the call fails.
    (void)feature->get_Shape(shape.put());
    FillDefaultValues(feature.get());
    const HRESULT storeResult = feature->Store();
    // A notification to the host's sinks: their answers are for no one.
    (void)Fire_OnShapeChanged(feature.get());
    if (cutShort()) return;
    if (mode_ == kModeSketch && classType == kGeometryText)
      AddTextOutline(feature.get(), cls.get(), transform.get());
    if (storeResult == S_OK) {
      ++created;
      (void)selection->Add(feature.get());  // a feature left unselected is stored all the same
      // A notification to the host's sinks: their answers are for no one.
      (void)Fire_OnSelectionChanged();
      if (cutShort()) return;
    } else {
      KEST_REPORT(component_, ERR_SAVE_FEATURE);
    }
  }

  if (created > 0 && !PushEditOperation()) {
    // A failed stop or push is a failed store (reported and taken back): the selection of the
    // features that are gone is dropped and the tool starts over.
    ClearEditLayerSelections();
    // A notification to the host's sinks: their answers are for no one.
    (void)Fire_OnSelectionChanged();
    if (ResetCount() != resets) return;
    RestoreDrawingScale();
    refreshArea_ = CollectionEnvelope(items.get());
    RefreshArea(refreshArea_.get(), 1);
    // The store is over (its result is what counts): the tool ends as the gesture does.
    (void)Deactivate();
    return;
  }
  if (created > 0) {
    active_ = 0;
    finished_ = 1;
    inner_ = nullptr;
    if (ComPtr<IEnvelope> area = CollectionEnvelope(items.get())) {
      // A temporary refresh area: a union that fails redraws less, and the next refresh draws all.
      if (refreshArea_) (void)area->Union(refreshArea_.get());
      refreshArea_ = std::move(area);
      RefreshArea(refreshArea_.get(), 1);
      RefreshArea(refreshArea_.get(), 2);
    }
    RestoreDrawingScale();
    return;
  }
  RestoreDrawingScale();
  // Clean-up where the path ends: the first failure is what counts.
  (void)provider_->AbortEditOperation();
  refreshArea_ = CollectionEnvelope(items.get());
  RefreshArea(refreshArea_.get(), 1);
  EndEmptyStore();
}

void CCreateFeatureTool::EndEmptyStore() {
  // The stores made before stay undoable from the host: the private stack keeps every entry up
  // to the last database operation and loses only the inner tools of the sketch that stored
  // nothing. Without an earlier store the tool deactivates itself.
  ComPtr<IOperation> lastStore;
  LONG count = 0;
  if (stack_ && SUCCEEDED(stack_->get_Count(&count))) {
    for (LONG i = count - 1; i >= 0 && !lastStore; --i) {
      ComPtr<IOperation> entry;
      if (SUCCEEDED(stack_->get_Item(i, entry.put())) && entry && !entry.As<IEditTool>())
        lastStore = std::move(entry);
    }
  }
  if (!lastStore || FAILED(stack_->TruncateAfter(lastStore.get()))) {
    // The store is over (its result is what counts): the tool ends as the gesture does.
    (void)Deactivate();  // always S_OK
    return;
  }
  // Everything else as Deactivate: the reset and new helpers leave this private stack alone.
  ComPtr<IOperationStack> stack = std::move(stack_);
  ComPtr<IOperation> stackOperation = std::move(stackOperation_);
  Reset();
  InitHelpers();
  stack_ = std::move(stack);
  stackOperation_ = std::move(stackOperation);
  finished_ = 0;
  empty_ = 0;
}

// Returns the geometry to store in a class of this shape type, or null when the two do not go
// together. The result may be a different object from the one passed in.
ComPtr<IGeometry> CCreateFeatureTool::StoreCheck(IGeometry* geometry, LONG classType) const {
  switch (GeometryType(geometry)) {
    case kGeometryPoint:
    case kGeometryMultipoint:
    case kGeometryText: {
      // A multipoint class takes point sets too: the layer type counts it as a point layer.
      if (classType != kGeometryText && classType != kGeometryPoint &&
          classType != kGeometryMultipoint)
        return nullptr;
      auto points = kest::QueryTo<IPointCollection>(geometry);
      LONG n = 0;
      // A single click on a point layer yields a multipoint holding one point, which is stored as
      // a plain point. With three points the multipoint passes through unchanged.
      if (GeometryType(geometry) == kGeometryMultipoint && points &&
          SUCCEEDED(points->get_PointCount(&n)) && n == 1) {
        ComPtr<IPoint> point;
        if (SUCCEEDED(points->get_Point(0, point.put())) && point) return point;
      }
      return geometry;
    }
    case kGeometryPolygon:
    case kGeometryRing:
      return classType == kGeometryPolygon ? ComPtr<IGeometry>(geometry) : nullptr;
    case kGeometryPolyline:
    case kGeometryLine:
    case kGeometryCircularArc:
      return classType == kGeometryPolyline ? ComPtr<IGeometry>(geometry) : nullptr;
    case kGeometryEnvelope: {
      // A polygon class gets the envelope as it is, while a polyline class needs it converted
      // first; if the conversion fails, the geometry is skipped.
      if (classType == kGeometryPolygon) return geometry;
      if (classType != kGeometryPolyline) return nullptr;
      ComPtr<IGeometry> polyline;
      if (FAILED(editUse_.EnvelopeToPolyline(geometry, polyline.put()))) polyline.reset();
      return polyline;
    }
    default:
      // Types not listed are let through unjudged; a class that refuses one is caught by the
      // put_Shape check in StoreFeatures.
      return geometry;
  }
}

void CCreateFeatureTool::ApplyTextSymbol(IFeature* feature, LONG index) {
  ComPtr<IAnnotationUtility> annotation;
  if (FAILED(NewObject(CLSID_AnnotationUtility, &annotation))) return;
  LONG type = FEATURE_TYPE_SIMPLE;
  if (FAILED(feature->get_FeatureType(&type)) || type != FEATURE_TYPE_ANNOTATION) return;
  // Created once and then reused for the following features. AddTextOutline relies on it too and
  // does nothing while it is null.
  if (!textSymbol_ && FAILED(NewObject(CLSID_TextSymbol, &textSymbol_))) return;
  if (mode_ == kModePasteFeatures && features_) {
    // Only the texts are dragged when there are any: the moved shapes then stand for the
    // features the drag took them from, not for the features at the same place in the list.
    LONG source = index;
    if (!moveGeometry_ && moveText_ && !textSources_.empty()) {
      // An index outside the recorded texts leaves the feature without a written symbol rather
      // than giving it one from another text.
      if (index < 0 || static_cast<size_t>(index) >= textSources_.size()) return;
      // With textSources_ holding 1 and 3, moved shape 0 takes its symbol from feature 1 and moved
      // shape 1 from feature 3.
      source = textSources_[static_cast<size_t>(index)];
    }
    ComPtr<IUnknown> item;
    if (SUCCEEDED(features_->get_Item(source, item.put())) && item) {
      // A text symbol that cannot be read keeps the default one.
      if (auto given = kest::QueryTo<IFeature>(item.get()))
        (void)annotation->ReadTextSymbol(given.get(), textSymbol_.get());
    }
  }
  // The text's symbol fields: a feature that does not take them keeps its default symbol.
  (void)annotation->WriteTextSymbol(textSymbol_.get(), feature);
}

// Gives writable fields without a declared default a zero, an empty string or the current time,
// according to their type. The test looks at the field's default, not at the value the feature
// holds at that moment.
void CCreateFeatureTool::FillDefaultValues(IFeature* feature) const {
  ComPtr<IFields> fields;
  if (FAILED(feature->get_Fields(fields.put())) || !fields) return;
  LONG count = 0;
  // Reads with a fallback: each out value starts at what is right when the call fails.
  (void)fields->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IField> field;
    if (FAILED(fields->get_Field(i, field.put())) || !field) return;
    // Preset to true, so a field whose state cannot be read is left alone.
    VARIANT_BOOL readOnly = VARIANT_TRUE;
    // Reads with a fallback: each out value starts at what is right when the call fails.
    (void)field->get_ReadOnly(&readOnly);
    if (readOnly != VARIANT_FALSE) continue;
    kest::Variant defaultValue;
    (void)field->get_DefaultValue(&defaultValue);
    LONG type = -1;
    (void)field->get_Type(&type);
    if (defaultValue.vt != VT_EMPTY && defaultValue.vt != VT_NULL) continue;
    kest::Variant value;
    switch (type) {
      case kFieldShort:
        value.vt = VT_I2;
        value.iVal = 0;
        break;
      case kFieldLong:
        value.vt = VT_I4;
        value.lVal = 0;
        break;
      case kFieldSingle:
        value.vt = VT_R4;
        value.fltVal = 0.0f;
        break;
      case kFieldDouble:
        value.vt = VT_R8;
        value.dblVal = 0.0;
        break;
      case kFieldString:
        value.bstrVal = SysAllocStringLen(u"", 0);
        if (!value.bstrVal) continue;
        // The type is set after the allocation has succeeded, so the variant does not claim a
        // string it does not hold.
        value.vt = VT_BSTR;
        break;
      case kFieldDate:
        value.vt = VT_DATE;
        value.date = NowUtc();
        break;
      case kFieldOID:
      case kFieldGeometry:
        // This continues the field loop, not the switch, so put_Value is skipped for the object id
        // and the shape.
        continue;
      default:
        // Also taken when the type could not be read and is still -1.
        value.vt = VT_I4;
        value.lVal = 0;
        break;
    }
    // Defaults for empty fields: a field that does not take one stays empty, as it was.
    (void)feature->put_Value(i, value);
  }
}

void CCreateFeatureTool::AddTextOutline(IFeature* feature, IFeatureClass* cls,
                                        IDisplayTransform* transform) {
  if (!textSymbol_) return;
  ComPtr<IAnnotationUtility> annotation;
  // A text symbol that cannot be read keeps the default one.
  if (SUCCEEDED(NewObject(CLSID_AnnotationUtility, &annotation)))
    (void)annotation->ReadTextSymbol(feature, textSymbol_.get());
  ComPtr<IGeometry> shape;
  // Reads with a fallback: each out value starts at what is right when the call fails.
  (void)feature->get_Shape(shape.put());
  ComPtr<IPolygon> outline;
  if (FAILED(NewObject(CLSID_Polygon, &outline))) return;
  // Without a display, a transformation or the class's text information the outline cannot be
  // measured; the store goes on without it.
  ComPtr<IAnnotationClassInfo> info;
  if (!shape || !display_ || !transform || FAILED(cls->get_AnnotationInfo(info.put())) || !info)
    return;
  if (FAILED(display_->StartDrawing(0, -1))) return;
  LONG_PTR dc = 0;
  // Reads with a fallback: each out value starts at what is right when the call fails.
  (void)display_->get_DeviceContext(&dc);
  LONG referenceScale = 0;
  (void)info->get_ReferenceScale(&referenceScale);
  SaveDrawingScale();  // put back when the store ends
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  (void)transform->put_DrawingScale(static_cast<double>(referenceScale));
  (void)textSymbol_->QueryBoundary(dc, transform, shape.get(), outline.get());
  (void)display_->FinishDrawing();
  VARIANT_BOOL empty = VARIANT_TRUE;
  if (FAILED(outline->get_IsEmpty(&empty)) || empty != VARIANT_FALSE) return;
  ComPtr<IEnvelope> envelope;
  if (FAILED(outline->get_Envelope(envelope.put())) || !envelope) return;
  // A temporary refresh area: a union that fails redraws less, and the next refresh draws all.
  if (refreshArea_) (void)envelope->Union(refreshArea_.get());
  refreshArea_ = std::move(envelope);
}

ComPtr<ILayer> CCreateFeatureTool::GetCurrentLayer() const {
  ComPtr<ILayer> layer;
  // A missing provider gives null silently, while a provider without a current layer is reported
  // as an error.
  if (!provider_) return layer;
  auto layers = kest::QueryTo<IEditLayers>(provider_.get());
  if (!layers || FAILED(layers->get_CurrentLayer(layer.put())) || !layer) {
    KEST_REPORT(component_, ERR_NO_CURRENT_LAYER);
    layer.reset();
  }
  return layer;
}

bool CCreateFeatureTool::ReadLayerType() {
  ComPtr<ILayer> layer = GetCurrentLayer();
  if (!layer) return false;
  LONG shapeType = kGeometryNull;
  // On failure layerType_ keeps its earlier value, so callers that depend on it must check the
  // result.
  if (FAILED(layer->get_ShapeType(&shapeType))) return false;
  layerType_ = NormalizedLayerType(shapeType);
  return true;
}

void CCreateFeatureTool::ClearEditLayerSelections() const {
  // Needs a bound provider; StoreFeatures gets here only after GetCurrentLayer has found a layer
  // through it.
  auto layers = kest::QueryTo<IEditLayers>(provider_.get());
  if (!layers) return;
  LONG count = 0;
  // Reads with a fallback: each out value starts at what is right when the call fails.
  (void)layers->get_LayerCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ILayer> layer;
    if (FAILED(layers->get_Layer(i, layer.put())) || !layer) return;
    auto selection = kest::QueryTo<IFeatureSelection>(layer.get());
    if (!selection) return;
    ComPtr<ISelectionSet> set;
    if (FAILED(selection->get_SelectionSet(set.put())) || !set) return;
    LONG selected = 0;
    // Reads with a fallback: each out value starts at what is right when the call fails.
    (void)set->get_Count(&selected);
    (void)selection->Clear();
  }
}

bool CCreateFeatureTool::PreparePasteGeometries() {
  if (!provider_ || !ReadLayerType() || !geometries_) return false;
  LONG count = 0;
  // Reads with a fallback: each out value starts at what is right when the call fails.
  (void)geometries_->get_GeometryCount(&count);
  for (LONG i = 0; i < count;) {
    ComPtr<IGeometry> geometry;
    if (FAILED(geometries_->get_Geometry(i, geometry.put())) || !geometry) return false;
    if (FitsLayer(GeometryType(geometry.get()), layerType_)) {
      ++i;
      continue;
    }
    // The host's own collection: one that keeps a shape it does not let go would hold the loop
    // on that shape for good, so the paste stops there and pastes nothing.
    if (FAILED(geometries_->RemoveGeometries(i, 1))) return false;
    if (FAILED(geometries_->get_GeometryCount(&count))) return false;
  }
  if (count < 1) {
    mode_ = kModeSketch;
    geometries_ = nullptr;
    return false;
  }
  StartPasteDrag(geometries_.get());
  return true;
}

bool CCreateFeatureTool::PreparePasteFeatures() {
  if (!provider_ || !ReadLayerType() || !features_) return false;
  LONG count = 0;
  // Reads with a fallback: each out value starts at what is right when the call fails.
  (void)features_->get_Count(&count);
  for (LONG i = 0; i < count;) {
    ComPtr<IUnknown> item;
    if (FAILED(features_->get_Item(i, item.put())) || !item) return false;
    ComPtr<IFeature> feature = kest::QueryTo<IFeature>(item.get());
    ComPtr<IGeometry> shape;
    if (!feature || FAILED(feature->get_Shape(shape.put())) || !shape) return false;
    if (FitsLayer(GeometryType(shape.get()), layerType_)) {
      ++i;
      continue;
    }
    // The host's own collection: one that keeps a feature it does not let go would hold the loop
    // on that feature for good, so the paste stops there and pastes nothing.
    if (FAILED(features_->Remove(i))) return false;
    if (FAILED(features_->get_Count(&count))) return false;
  }
  if (count < 1) {
    mode_ = kModeSketch;
    features_ = nullptr;
    return false;
  }
  ComPtr<IUnknown> shapes;
  if (FAILED(features_->get_Shapes(shapes.put())) || !shapes) return false;
  StartPasteDrag(shapes.get());
  return true;
}

void CCreateFeatureTool::StartPasteDrag(IUnknown* collection) {
  ComPtr<IEnvelope> envelope = CollectionEnvelope(collection);
  if (!envelope) return;
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  // Reads with a fallback: each out value starts at what is right when the call fails.
  (void)envelope->get_XMin(&xmin);
  (void)envelope->get_YMin(&ymin);
  (void)envelope->get_XMax(&xmax);
  (void)envelope->get_YMax(&ymax);
  ComPtr<IPoint> anchor;
  if (FAILED(NewObject(CLSID_Point, &anchor))) return;
  // The drag's anchor only: the move is measured from it to the mouse, nothing is stored here.
  (void)anchor->PutCoords((xmax + xmin) / 2, (ymax + ymin) / 2);

  moveGeometry_ = nullptr;
  moveText_ = nullptr;
  textSources_.clear();
  ComPtr<IMoveGeometryFeedback> moveGeometry;
  ComPtr<IMoveTextFeedback> moveText;
  if (FAILED(NewObject(CLSID_MoveGeometryFeedback, &moveGeometry))) {
    KEST_REPORT(component_, ERR_CREATE_OBJECT);
    return;
  }
  moveGeometry_ = moveGeometry;
  if (FAILED(NewObject(CLSID_MoveTextFeedback, &moveText))) {
    KEST_REPORT(component_, ERR_CREATE_OBJECT);
    return;
  }
  moveText_ = moveText;
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  (void)moveGeometry->put_FillSymbol(NamedSymbol(IDS_RUBBER_FILL_SYMBOL).get());
  (void)moveGeometry->put_LineSymbol(NamedSymbol(IDS_RUBBER_LINE_SYMBOL).get());
  (void)moveGeometry->put_MarkerSymbol(NamedSymbol(IDS_RUBBER_VERTEX_SYMBOL).get());
  (void)moveGeometry->put_Display(display_.get());
  // Drawing only: a drag that did not start shows nothing, and the release places from the mouse.
  (void)moveGeometry->Start(collection, anchor.get());
  if (mode_ != kModePasteFeatures) return;

  ComPtr<IAnnotationUtility> annotation;
  if (FAILED(NewObject(CLSID_AnnotationUtility, &annotation))) return;
  LONG count = 0;
  // Reads with a fallback: each out value starts at what is right when the call fails.
  (void)features_->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IUnknown> item;
    if (FAILED(features_->get_Item(i, item.put())) || !item) continue;
    ComPtr<IFeature> feature = kest::QueryTo<IFeature>(item.get());
    if (!feature) continue;
    LONG type = FEATURE_TYPE_SIMPLE;
    ComPtr<IGeometry> shape;
    // Reads with a fallback: each out value starts at what is right when the call fails.
    (void)feature->get_FeatureType(&type);
    (void)feature->get_Shape(shape.put());
    if (type != FEATURE_TYPE_ANNOTATION || layerType_ != kGeometryText) continue;
    ComPtr<ITextSymbol> symbol;
    if (FAILED(NewObject(CLSID_TextSymbol, &symbol))) continue;
    // A text symbol that cannot be read keeps the default one.
    (void)annotation->ReadTextSymbol(feature.get(), symbol.get());
    kest::Bstr text;
    (void)symbol->get_Text(text.put());
    if (FAILED(moveText->AddText(text.get(), symbol.get(), shape.get()))) continue;
    textSources_.push_back(i);
    ComPtr<IMap> map = kest::QueryTo<IMap>(map_.get());
    if (!map) return;
    double referenceScale = 0;
    // Reads with a fallback: each out value starts at what is right when the call fails.
    (void)map->get_ReferenceScale(&referenceScale);
    if (referenceScale == 0) {
      ComPtr<IFeatureClass> cls;
      ComPtr<IAnnotationClassInfo> info;
      if (FAILED(feature->get_Class(cls.put())) || !cls ||
          FAILED(cls->get_AnnotationInfo(info.put())) || !info)
        continue;
      LONG classScale = 0;
      // Reads with a fallback: each out value starts at what is right when the call fails.
      (void)info->get_ReferenceScale(&classScale);
      referenceScale = classScale;
    }
    ComPtr<IDisplayTransform> transform = DisplayTransform();
    if (!transform) return;
    // The scale in force before the drag is kept once, and put back on every way out.
    SaveDrawingScale();
    // Drawing only: a failed draw changes no data; the next refresh draws again.
    (void)transform->put_DrawingScale(referenceScale);
  }
  if (textSources_.empty()) {
    moveText_ = nullptr;
    return;
  }
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  (void)moveText->put_Display(display_.get());
  // Drawing only: a drag that did not start shows nothing, and the release places from the mouse.
  (void)moveText->Start(anchor.get());
  moveGeometry_ = nullptr;
}

void CCreateFeatureTool::PlacePaste() {
  ComPtr<IGeometryCollection> moved;
  if (moveGeometry_) {
    // A failed stop gives a null collection, which StoreFeatures ignores.
    if (FAILED(moveGeometry_->Stop(moved.put()))) moved.reset();
  } else if (moveText_) {
    if (FAILED(moveText_->Stop(moved.put()))) moved.reset();
  }
  StoreFeatures(moved.get());
}

void CCreateFeatureTool::CancelPasteDrag() {
  if (moveGeometry_) {
    // Drawing only: a failed draw changes no data; the next refresh draws again.
    (void)moveGeometry_->Refresh(0);
    (void)moveGeometry_->Erase();
  }
  if (moveText_) {
    (void)moveText_->Refresh(0);
    (void)moveText_->Erase();
  }
  RestoreDrawingScale();
  finished_ = 1;
}

ComPtr<IDisplayTransform> CCreateFeatureTool::DisplayTransform() const {
  ComPtr<IDisplayTransform> transform;
  // Callers have to test for null, which is returned when there is no display or it gives no
  // transform.
  if (!display_ || FAILED(display_->get_DisplayTransform(transform.put()))) transform.reset();
  return transform;
}

// An exception leaving a noexcept function ends the process, so a failure during construction has
// to come back from CreateComObject as a result code.
HRESULT CreateCreateFeatureTool(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CCreateFeatureTool>(outer, iid, ppv);
}

}  // namespace kest::edit
