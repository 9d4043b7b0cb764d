#include "feature/select_feature_tool.h"

#include <string>
#include <string_view>
#include <utility>

#include "common/report_error.h"
#include "common/resources.h"
#include "editor/variant_array.h"
#include "feature/feature_access.h"
#include "kestedit/ids.h"
#include "kestrt/boundary.h"
#include "kestrt/creation.h"
#include "kestrt/resources.h"

namespace kest::edit {
namespace {

using feature_access::CountOf;
using feature_access::FeatureAt;
using feature_access::NamedSymbol;
using feature_access::NameKey;
using feature_access::ResourceText;
using feature_access::ShapeOf;
using kest::ComPtr;
using tool_access::Create;

// The look of the selection rectangle.
constexpr OLE_COLOR kRectangleLineColor = 0;
constexpr double kRectangleLineWidth = 0.05;
constexpr LONG kRectangleLineStyle = kLineDot;
constexpr OLE_COLOR kRectangleFillColor = 0x00FF00;
constexpr LONG kRectangleFillStyle = kFillHollow;

// The flags of the areas redrawn after a selection and after a drag.
constexpr LONG kRefreshClick = 1;
constexpr LONG kRefreshRectangle = 2;
constexpr LONG kRefreshMoved = 1;

// Any non-zero value counts as set, so both 1 and -1 pass; IsTracking below accepts -1 alone.
bool Flag(VARIANT_BOOL value) {
  return value != VARIANT_FALSE;
}

// False for a null feedback and for one that was not started, so callers can test both feedbacks
// of a drag even when the selection holds only texts or only ordinary features.
bool IsTracking(IDisplayFeedback* feedback) {
  VARIANT_BOOL tracking = VARIANT_FALSE;
  return feedback && SUCCEEDED(feedback->get_Tracking(&tracking)) && tracking == VARIANT_TRUE;
}

double Area(IEnvelope* envelope) {
  double w = 0, h = 0;
  if (!envelope) return 0;
  // Reads with a fallback: each out value starts at what is right when the call fails.
  (void)envelope->get_Width(&w);
  (void)envelope->get_Height(&h);
  return w * h;
}

// The layer's class and its feature type; false for a layer without class.
bool ClassOf(ILayer* layer, ComPtr<IFeatureClass>* cls, LONG* featureType) {
  *featureType = FEATURE_TYPE_SIMPLE;
  if (FAILED(layer->get_FeatureClass(cls->put())) || !*cls) return false;
  // A class whose type cannot be read is handled as an ordinary feature class; the value is set
  // again because the failed call may have changed it.
  if (FAILED((*cls)->get_FeatureType(featureType))) *featureType = FEATURE_TYPE_SIMPLE;
  return true;
}

bool VisibleAndSelectable(ILayer* layer) {
  VARIANT_BOOL visible = VARIANT_FALSE, selectable = VARIANT_FALSE;
  // Reads with a fallback: each out value starts at what is right when the call fails.
  (void)layer->get_Visible(&visible);
  (void)layer->get_Selectable(&selectable);
  return Flag(visible) && Flag(selectable);
}

}  // namespace

CSelectFeatureTool::CSelectFeatureTool()
    : CStackToolBase(COMP_SELECTFEATURETOOL, IDS_SELECT_FEATURE_TOOL, IDS_FEATURE_TOOL_CATEGORY,
                     true,
                     {.activeTrue = 1,
                      .nullArgument = S_FALSE,
                      .refusesNullParent = true,
                      .ignoresTruncate = true,
                      .canUndoWithoutStack = S_FALSE}) {
  Reset();
  InitHelpers();
}

// A rectangle or a drag still on the screen goes with the tool.
CSelectFeatureTool::~CSelectFeatureTool() {
  EraseFeedbacks({rectFeedback_.get(), geometryFeedback_.get(), textFeedback_.get()});
}

// --- IEditTool.

HRESULT CSelectFeatureTool::get_Geometries(IUnknown** geometryCollection) {
  if (!geometryCollection) return E_INVALIDARG;
  *geometryCollection = geometries_.get();
  // The caller receives its own reference. When nothing is held it gets null, and the answer is
  // still S_OK.
  if (geometries_) (*geometryCollection)->AddRef();
  return S_OK;
}

HRESULT CSelectFeatureTool::put_Geometries(IUnknown* geometryCollection) {
  geometries_ = kest::QueryTo<IGeometryCollection>(geometryCollection);
  return S_FALSE;
}

HRESULT CSelectFeatureTool::get_Features(IUnknown** featureCollection) {
  if (!featureCollection) return E_INVALIDARG;
  *featureCollection = features_.get();
  if (features_) (*featureCollection)->AddRef();
  return S_OK;
}

HRESULT CSelectFeatureTool::put_Features(IUnknown* featureCollection) {
  ComPtr<IFeatureCollection> features = kest::QueryTo<IFeatureCollection>(featureCollection);
  // An object that is no feature collection, or an empty one, is refused before anything is
  // assigned, so the features held so far stay.
  if (CountOf(features.get()) < 1) return S_FALSE;
  ComPtr<IUnknown> shapes;
  if (FAILED(features->get_Shapes(shapes.put()))) shapes.reset();
  features_ = std::move(features);
  geometries_ = kest::QueryTo<IGeometryCollection>(shapes.get());
  return S_OK;
}

HRESULT CSelectFeatureTool::Activate(IUnknown* editProvider) {
  if (!editProvider) return S_FALSE;
  ComPtr<IEditProvider> provider = kest::QueryTo<IEditProvider>(editProvider);
  if (!provider) return E_POINTER;
  return kest::Boundary([&]() -> HRESULT {
    // Everything is gathered first, so a failed activation leaves the tool as it was.
    ComPtr<IUnknown> map;
    if (FAILED(provider->get_Map(map.put())) || !map) return S_FALSE;
    ComPtr<IMapView> view = kest::QueryTo<IMapView>(map.get());
    if (!view) return S_FALSE;
    ComPtr<IScreenDisplay> screen;
    if (FAILED(view->get_ScreenDisplay(screen.put())) || !screen) return S_FALSE;
    ComPtr<IScreenDisplay> display = kest::QueryTo<IScreenDisplay>(screen.get());
    if (!display) return S_FALSE;
    ComPtr<IFeatureCollection> features, texts;
    if (FAILED(Create(CLSID_FeatureCollection, &features)) ||
        FAILED(Create(CLSID_FeatureCollection, &texts)))
      return S_FALSE;
    ComPtr<IAnnotationUtility> utility;
    if (FAILED(Create(CLSID_AnnotationUtility, &utility))) return S_FALSE;
    ComPtr<IMoveGeometryFeedback> geometryFeedback;
    ComPtr<IMoveTextFeedback> textFeedback;
    if (FAILED(Create(CLSID_MoveGeometryFeedback, &geometryFeedback)) ||
        FAILED(Create(CLSID_MoveTextFeedback, &textFeedback)))
      return S_FALSE;

    // No step from here on returns early, so the members change together or not at all.
    map_ = std::move(map);
    mapView_ = std::move(view);
    display_ = std::move(display);
    if (rectFeedback_) {
      // Drawing only: a failed draw changes no data; the next refresh draws again.
      (void)rectFeedback_->put_Display(display_.get());
      CreateRectangleSymbol();
    }
    // The new collections are empty, so features handed over by put_Features before the activation
    // are dropped; LoadLayerSelections below fills the lists from the layers.
    features_ = std::move(features);
    texts_ = std::move(texts);
    annotationUtility_ = std::move(utility);
    geometryFeedback_ = std::move(geometryFeedback);
    textFeedback_ = std::move(textFeedback);
    // Drawing only: a failed draw changes no data; the next refresh draws again.
    (void)textFeedback_->put_Display(display_.get());
    // A drag cannot go on across new feedbacks.
    moving_ = 0;
    moved_ = 0;
    rectDragged_ = 0;
    movedTexts_ = nullptr;
    draggedTexts_.clear();

    // LoadLayerSelections finds the layers through provider_ and measures its tolerance on map_,
    // so both must be in place before it runs.
    provider_ = std::move(provider);
    LoadLayerSelections();
    empty_ = 0;
    finished_ = 0;
    active_ = 1;
    input_ = 1;
    // This helper is optional: its creation may fail without failing the activation, and
    // TextSymbolOf checks for null before using it.
    annotationQuery_ = nullptr;
    // Optional helper: without it texts are selected by their shape alone.
    (void)Create(CLSID_GeometryOperator, &annotationQuery_);
    return S_OK;
  });
}

HRESULT CSelectFeatureTool::OnKeyUp(SHORT keyCode, SHORT /*shift*/) {
  if (!input_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    if (keyCode == kKeyCtrl) {
      // hover_ survives while Ctrl switches the move mode off, so releasing Ctrl over the
      // selection brings the move mode back without waiting for a mouse move. A running drag is
      // left alone.
      if (!moving_ && hover_) {
        ShowCursor(IDS_MOVE_OBJECT_CURSOR);
        moveMode_ = 1;
      }
      ctrl_ = 0;
    }
    return S_OK;
  });
}

HRESULT CSelectFeatureTool::OnKeyDown(SHORT keyCode, SHORT /*shift*/) {
  if (!input_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    if (keyCode == kKeyEnter) {
      Finish();
      return S_OK;
    }
    // Ctrl must not change the mode in the middle of a drag, since moveMode_ also tells OnMouseUp
    // that it is to end a drag. Enter is handled before this and does end one.
    if (moving_) return S_OK;
    if (keyCode == kKeyCtrl) {
      if (moveMode_) {
        ShowCursor(IDS_SELECT_CURSOR);
        moveMode_ = 0;
      }
      ctrl_ = 1;
    }
    return S_OK;
  });
}

HRESULT CSelectFeatureTool::OnDblClick() {
  return S_FALSE;
}

HRESULT CSelectFeatureTool::OnMouseMove(SHORT /*button*/, SHORT shift, LONG x, LONG y) {
  if (!input_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    if (shift == kShiftCtrl) {
      if (!moving_) {
        ShowCursor(IDS_SELECT_CURSOR);
        moveMode_ = 0;
        ctrl_ = 1;
      }
    } else {
      ctrl_ = 0;
    }
    ComPtr<IPoint> point;
    if (FAILED(editUse_.ScreenToMap(map_.get(), x, y, point.put())) || !point) return S_FALSE;
    if (!rectFeedback_) return E_POINTER;
    if (IsTracking(rectFeedback_.get())) {
      // Drawing only: a failed draw changes no data; the next refresh draws again.
      (void)rectFeedback_->MoveTo(point.get());
      rectDragged_ = 1;
      return S_OK;
    }
    if (!hasSelection_) {
      ShowCursor(IDS_SELECT_CURSOR);
      return S_OK;
    }
    if (ctrl_ && !moving_) return S_OK;
    if (moving_) {
      DragMove(point.get());
      return S_OK;
    }
    HoverTest(point.get());
    return S_OK;
  });
}

HRESULT CSelectFeatureTool::OnMouseUp(SHORT /*button*/, SHORT /*shift*/, LONG x, LONG y) {
  if (!input_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    ComPtr<IPoint> point;
    if (FAILED(editUse_.ScreenToMap(map_.get(), x, y, point.put())) || !point) return S_FALSE;
    if (!moveMode_ && rectFeedback_) {
      selectionEnvelope_ = nullptr;
      ComPtr<IEnvelope> rect;
      if (FAILED(rectFeedback_->Stop(rect.put()))) rect.reset();
      // Drawing only: a failed draw changes no data; the next refresh draws again.
      (void)rectFeedback_->Erase();
      // A sink may deactivate the tool inside the selection event: the gesture is over then.
      const unsigned long resets = ResetCount();
      if (!rectDragged_) {
        (void)SelectAtPoint(x, y);  // a click that selects nothing is a selection too
      } else {
        (void)SelectByShape(rect.As<IGeometry>().get());  // likewise
        if (ResetCount() != resets) return S_OK;
        if (rect) {
          if (selectionEnvelope_) {
            ComPtr<IEnvelope> copy = CopyEnvelope(selectionEnvelope_.get());
            // A temporary refresh area: a union that fails redraws less, and the next refresh draws
            // all.
            if (copy) (void)rect->Union(copy.get());
          }
          // Drawing only: a failed draw changes no data; the next refresh draws again.
          if (mapView_) (void)mapView_->RefreshArea(rect.get(), kRefreshRectangle);
        }
      }
      if (ResetCount() != resets) return S_OK;
      rectDragged_ = 0;
      HoverTest(point.get());
      return S_OK;
    }
    if (moved_) EndDrag(point.get());
    return S_OK;
  });
}

HRESULT CSelectFeatureTool::OnMouseDown(SHORT button, SHORT shift, LONG x, LONG y) {
  if (!input_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    if (button == kButtonRight) {
      ComPtr<IPoint> point;
      if (FAILED(editUse_.ScreenToMap(map_.get(), x, y, point.put())) || !point) return S_FALSE;
      Finish();
      return S_OK;
    }
    if (shift == kShiftCtrl) {
      if (!moving_) {
        moveMode_ = 0;
        ctrl_ = 1;
      }
    } else {
      ctrl_ = 0;
    }
    ComPtr<IPoint> point;
    if (FAILED(editUse_.ScreenToMap(map_.get(), x, y, point.put())) || !point) return S_FALSE;
    if (!moveMode_) {
      if (!rectFeedback_) return E_POINTER;
      // Drawing only: the selection reads the press and release points, not the image.
      (void)rectFeedback_->Start(point.get());
      return S_OK;
    }
    if (moved_) return S_OK;  // a drag waits for its mouse-up
    StartDrag(point.get());
    return S_OK;
  });
}

HRESULT CSelectFeatureTool::Refresh() {
  return kest::Boundary([&]() -> HRESULT {
    if (moveMode_) ShowCursor(IDS_MOVE_OBJECT_CURSOR);
    // Drawing only: a failed draw changes no data; the next refresh draws again.
    if (rectFeedback_) (void)rectFeedback_->Refresh(0);
    if (geometryFeedback_) (void)geometryFeedback_->Refresh(0);
    if (textFeedback_) (void)textFeedback_->Refresh(0);
    return S_OK;
  });
}

// --- IOperation.

LONG CSelectFeatureTool::LoadSelectCursors() {
  if (!cursors_) return 0;
  // A list that keeps an old entry gets the cursors of the same names put over it below.
  (void)cursors_->Clear();
  static constexpr struct {
    UINT name;
    UINT cursor;
  } kCursors[] = {
      {IDS_DRAW_CURSOR, IDC_SELECT_CURSOR},
      {IDS_SELECT_CURSOR, IDC_SELECT_CURSOR},
      {IDS_MOVE_OBJECT_CURSOR, IDC_MOVE_OBJECT_CURSOR},
  };
  for (const auto& entry : kCursors) {
    kest::Bstr name(ResourceText(entry.name));
    // The list keeps a copy; the loaded handle is ours to destroy.
    HCURSOR loaded = LoadCursorW(ModuleInstance(), entry.cursor);
    // A cursor that cannot be loaded is missing from the list (Add refuses a null one); the
    // handle is destroyed as clean-up either way.
    (void)cursors_->Add(loaded, name.get());
    // Clean-up where the path ends: the first failure is what counts.
    if (loaded) (void)DestroyCursor(loaded);
  }
  return 1;
}

HRESULT ReadGeometryArrays(IGeometry* geometry, LONG* coordinates, LONG* counts) {
  if (!geometry) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    auto arrays = kest::QueryTo<ICoordinateArrays>(geometry);
    if (!arrays) return E_NOINTERFACE;
    CDoubleArrayVariant xy;
    CLongArrayVariant parts;
    const HRESULT hr = arrays->QueryCoordinateArrays(&xy, &parts, nullptr);
    if (FAILED(hr)) return hr;
    const LONG coordinateCount = xy.GetCount();
    const LONG countCount = parts.GetCount();
    // The data is reached as the face builder's arrays are; nothing here reads it further.
    (void)xy.GetData();
    (void)parts.GetData();
    if (coordinates) *coordinates = coordinateCount;
    if (counts) *counts = countCount;
    return S_OK;
  });
}

HRESULT CSelectFeatureTool::PrivateCanUndo(VARIANT_BOOL* canUndo) {
  return OperationCanUndo(canUndo);
}

HRESULT CSelectFeatureTool::PrivateCanRedo(VARIANT_BOOL* canRedo) {
  return OperationCanRedo(canRedo);
}

HRESULT CSelectFeatureTool::OperationUndo() {
  if (!stackOperation_) return S_FALSE;
  VARIANT_BOOL can = VARIANT_FALSE;
  // Reads with a fallback: each out value starts at what is right when the call fails.
  (void)OperationCanUndo(&can);
  if (!can) return S_FALSE;
  return AfterUndoOrRedo(stackOperation_->Undo());
}

HRESULT CSelectFeatureTool::OperationRedo() {
  if (!stackOperation_) return S_FALSE;
  VARIANT_BOOL can = VARIANT_FALSE;
  // Reads with a fallback: each out value starts at what is right when the call fails.
  (void)OperationCanRedo(&can);
  if (!can) return S_FALSE;
  return AfterUndoOrRedo(stackOperation_->Redo());
}

// --- IOperationStack.

HRESULT CSelectFeatureTool::StackCount(LONG* count) {
  if (!count) return S_OK;
  if (!stack_) return S_FALSE;
  return stack_->get_Count(count);
}

HRESULT CSelectFeatureTool::get_CurrentIndex(LONG* index) {
  if (!index || !stack_) return S_FALSE;
  return stack_->get_CurrentIndex(index);
}

HRESULT CSelectFeatureTool::get_Item(LONG index, IOperation** op) {
  if (!stack_) return S_FALSE;
  return stack_->get_Item(index, op);
}

HRESULT CSelectFeatureTool::put_Standalone(LONG value) {
  if (!stack_) return S_FALSE;
  return stack_->put_Standalone(value);
}

HRESULT CSelectFeatureTool::get_Standalone(LONG* value) {
  if (!value || !stack_) return S_FALSE;
  return stack_->get_Standalone(value);
}

HRESULT CSelectFeatureTool::StackCanUndo(VARIANT_BOOL* canUndo) {
  if (!stack_) return S_FALSE;
  return stack_->get_CanUndo(canUndo);
}

HRESULT CSelectFeatureTool::StackCanRedo(VARIANT_BOOL* canRedo) {
  if (!stack_) return S_FALSE;
  return stack_->get_CanRedo(canRedo);
}

HRESULT CSelectFeatureTool::StackUndo() {
  return UndoThrough(&IOperationStack::Undo);
}

HRESULT CSelectFeatureTool::UndoStep() {
  return UndoThrough(&IOperationStack::UndoStep);
}

HRESULT CSelectFeatureTool::StackRedo() {
  return RedoThrough(&IOperationStack::Redo);
}

HRESULT CSelectFeatureTool::RedoStep() {
  return RedoThrough(&IOperationStack::RedoStep);
}

// Shared by StackUndo and UndoStep, which differ only in the stack method they pass. The call
// through the member pointer is still virtual, so the stack's own implementation runs.
HRESULT CSelectFeatureTool::UndoThrough(HRESULT (IOperationStack::*step)()) {
  if (!stack_) return S_FALSE;
  VARIANT_BOOL can = VARIANT_FALSE;
  if (FAILED(stack_->get_CanUndo(&can)) || !can) return S_FALSE;
  HRESULT hr = AfterUndoOrRedo((stack_.get()->*step)());
  // A finished tool takes input again after a stack undo, whatever the undo answered; RedoThrough
  // leaves both flags as they are.
  input_ = 1;
  finished_ = 0;
  return hr;
}

HRESULT CSelectFeatureTool::RedoThrough(HRESULT (IOperationStack::*step)()) {
  if (!stack_) return S_FALSE;
  VARIANT_BOOL can = VARIANT_FALSE;
  if (FAILED(stack_->get_CanRedo(&can)) || !can) return S_FALSE;
  return AfterUndoOrRedo((stack_.get()->*step)());
}

// The undo or redo has already run when this is entered, because its result is the argument. The
// view and the lists are renewed even after a failure, which is then passed on; any success,
// S_FALSE included, becomes S_OK.
HRESULT CSelectFeatureTool::AfterUndoOrRedo(HRESULT result) {
  return kest::Boundary([&]() -> HRESULT {
    RefreshView();
    // The database now holds other shapes than the tool's features: read them again, so that a
    // later drag starts from what is stored.
    LoadLayerSelections();
    return FAILED(result) ? result : S_OK;
  });
}

// --- Internal operations.

void CSelectFeatureTool::Reset() {
  // A rectangle or a drag cut short by the reset leaves nothing inverted behind.
  EraseFeedbacks({rectFeedback_.get(), geometryFeedback_.get(), textFeedback_.get()});
  annotationQuery_ = nullptr;
  textEnvelope_ = nullptr;
  annotationUtility_ = nullptr;
  features_ = nullptr;
  texts_ = nullptr;
  geometries_ = nullptr;
  movedTexts_ = nullptr;
  draggedTexts_.clear();
  geometryFeedback_ = nullptr;
  textFeedback_ = nullptr;
  rectFeedback_ = nullptr;
  selectionEnvelope_ = nullptr;
  // The frame drops the display, map, provider and lists and clears the private stack.
  CStackToolBase::Reset();
  parent_ = nullptr;
  empty_ = 1;
  input_ = 0;
  hasSelection_ = 0;
  moveMode_ = 0;
  hover_ = 0;
  ctrl_ = 0;
  moving_ = 0;
  moved_ = 0;
  rectDragged_ = 0;
  fullRefresh_ = 0;
  dragScale_ = 0.0;
  savedDrawingScale_ = 0.0;
}

// Builds the lists, the private stack and the rectangle feedback in that order and stops at the
// first failure among the lists or the stack, leaving the later members unset. That is why the
// methods test stack_, stackOperation_ and rectFeedback_ before use.
void CSelectFeatureTool::InitHelpers() {
  cursors_ = nullptr;
  symbols_ = nullptr;
  // A list that cannot be made is reported by the helper.
  if (FAILED(editUse_.CreateActionCursors(cursors_.put())) || !cursors_) return;
  if (FAILED(editUse_.CreateDrawSymbols(symbols_.put())) || !symbols_) return;
  ComPtr<IOperationStack> stack;
  HRESULT hr = CoCreateInstance(CLSID_OperationStack, nullptr, CLSCTX_ALL, IID_IOperationStack,
                                stack.put_void());
  ComPtr<IOperation> operation;
  // Both members are interfaces of one stack object: stack_ is used for its entries,
  // stackOperation_ for treating it as a single operation. They are set together or not at all.
  if (SUCCEEDED(hr) && stack) operation = stack.As<IOperation>();
  if (FAILED(hr) || !operation) {
    KEST_REPORT(COMP_SELECTFEATURETOOL, ERR_CREATE_OBJECT);
    return;
  }
  stack_ = std::move(stack);
  stackOperation_ = std::move(operation);
  rectFeedback_ = nullptr;
  // Without a feedback the press answers E_POINTER, which the host sees.
  (void)Create(CLSID_RubberEnvelopeFeedback, &rectFeedback_);
}

// rectFeedback_ must exist, which Activate checks before the call. If a symbol cannot be made or
// set up, the feedback keeps the symbol it has.
void CSelectFeatureTool::CreateRectangleSymbol() {
  ComPtr<ISimpleLineSymbol> line;
  if (FAILED(Create(CLSID_SimpleLineSymbol, &line))) return;
  if (FAILED(line->put_Color(kRectangleLineColor)) ||
      FAILED(line->put_Width(kRectangleLineWidth)) || FAILED(line->put_Style(kRectangleLineStyle)))
    return;
  ComPtr<ISimpleFillSymbol> fill;
  if (FAILED(Create(CLSID_SimpleFillSymbol, &fill))) return;
  if (FAILED(fill->put_Outline(line.get())) || FAILED(fill->put_Color(kRectangleFillColor)) ||
      FAILED(fill->put_Style(kRectangleFillStyle)))
    return;
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  (void)rectFeedback_->put_Symbol(fill.get());
}

ComPtr<IEditLayers> CSelectFeatureTool::EditLayers() const {
  return kest::QueryTo<IEditLayers>(provider_.get());
}

// Appends the layer's selected features to one of the two lists. It empties nothing, so the
// callers clear both lists once and then call it for each layer.
void CSelectFeatureTool::GatherSelection(IFeatureSelection* selection, LONG featureType) {
  ComPtr<ISelectionSet> set;
  if (FAILED(selection->get_SelectionSet(set.put())) || !set) return;
  LONG count = 0;
  if (FAILED(set->get_Count(&count)) || count <= 0) return;
  ComPtr<IFeatureCursor> cursor;
  if (FAILED(set->Search(nullptr, cursor.put())) || !cursor) return;
  IFeatureCollection* target =
      featureType == FEATURE_TYPE_ANNOTATION ? texts_.get() : features_.get();
  // A feature the list does not take is not selected by the tool: what it holds is what it moves.
  if (target) (void)target->AddFromCursor(cursor.get());
}

void CSelectFeatureTool::LoadLayerSelections() {
  ComPtr<IEditLayers> layers = EditLayers();
  LONG n = 0;
  // Without a provider or layers the lists stay as they are; they are emptied only when there is
  // something to read them from again.
  if (!layers || FAILED(layers->get_LayerCount(&n)) || n == 0) return;
  // The tool's own lists, filled again below: what they hold then is what the tool shows and moves.
  if (features_) (void)features_->RemoveAll();
  if (texts_) (void)texts_->RemoveAll();
  for (LONG i = 0; i < n; ++i) {
    ComPtr<ILayer> layer;
    if (FAILED(layers->get_Layer(i, layer.put())) || !layer) continue;
    ComPtr<IFeatureClass> cls;
    LONG featureType = FEATURE_TYPE_SIMPLE;
    if (!ClassOf(layer.get(), &cls, &featureType)) continue;
    ComPtr<IFeatureSelection> selection = kest::QueryTo<IFeatureSelection>(layer.get());
    // A layer that is hidden or not selectable also loses its selection, so features the user
    // cannot pick do not get dragged along.
    if (!VisibleAndSelectable(layer.get())) {
      // The layer's selection is the host's to show: a layer that keeps it is not used by the tool.
      if (selection) (void)selection->Clear();
      continue;
    }
    if (selection) GatherSelection(selection.get(), featureType);
  }
  // The text envelope is measured again when a drag of texts starts.
  textEnvelope_ = nullptr;
  // When nothing is selected the old geometries and envelope may remain; hasSelection_ is then 0,
  // and IsOverSelection checks it before it looks at them.
  if (CountOf(features_.get()) + CountOf(texts_.get()) > 0) {
    ComPtr<IUnknown> shapes;
    if (!features_ || FAILED(features_->get_Shapes(shapes.put()))) shapes.reset();
    geometries_ = kest::QueryTo<IGeometryCollection>(shapes.get());
    selectionEnvelope_ = nullptr;
    if (editUse_.GetCollectionEnvelope(geometries_.get(), selectionEnvelope_.put()) != S_OK)
      selectionEnvelope_ = nullptr;
    if (selectionEnvelope_) GrowByTolerance(selectionEnvelope_.get());
    hasSelection_ = 1;
  } else {
    hasSelection_ = 0;
  }
}

double CSelectFeatureTool::ToleranceDistance() {
  double d = 0.0;
  // A failed conversion gives 0, so an envelope keeps its size and the buffer in
  // IsSelectedFeatureAt gets no width.
  if (FAILED(editUse_.PixelsToMapDistance(map_.get(), kTolerancePixels, &d))) d = 0.0;
  return d;
}

// Widens the envelope in place by the tolerance on each side: with a distance of 2, an x range of
// 10 to 20 becomes 8 to 22. Callers that need the old bounds copy them first.
void CSelectFeatureTool::GrowByTolerance(IEnvelope* envelope) {
  if (!envelope) return;
  const double d = ToleranceDistance();
  double xmax = 0, xmin = 0, ymax = 0, ymin = 0;
  // Reads with a fallback: each out value starts at what is right when the call fails.
  (void)envelope->get_XMax(&xmax);
  (void)envelope->get_XMin(&xmin);
  (void)envelope->get_YMax(&ymax);
  (void)envelope->get_YMin(&ymin);
  // A temporary box: a side that is not put only makes the search box smaller.
  (void)envelope->put_XMax(xmax + d);
  (void)envelope->put_XMin(xmin - d);
  (void)envelope->put_YMax(ymax + d);
  (void)envelope->put_YMin(ymin - d);
}

// A click is turned into a box that reaches kTolerancePixels from the pixel in each direction,
// since an exact hit on a point or line is hardly possible. The corners are converted from screen
// to map, so the box covers more ground the further the map is zoomed out. False means that no box
// could be made and the selection is unchanged.
bool CSelectFeatureTool::SelectAtPoint(LONG x, LONG y) {
  ComPtr<IPoint> p1, p2;
  if (FAILED(
          editUse_.ScreenToMap(map_.get(), x + kTolerancePixels, y + kTolerancePixels, p1.put())) ||
      !p1)
    return false;
  if (FAILED(
          editUse_.ScreenToMap(map_.get(), x - kTolerancePixels, y - kTolerancePixels, p2.put())) ||
      !p2)
    return false;
  ComPtr<IEnvelope> box;
  if (FAILED(Create(CLSID_Envelope, &box))) return false;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  // Reads with a fallback: each out value starts at what is right when the call fails.
  (void)p1->get_X(&x1);
  (void)p1->get_Y(&y1);
  (void)p2->get_X(&x2);
  (void)p2->get_Y(&y2);
  // A temporary box: a side that is not put only makes the search box smaller.
  (void)box->put_XMax(x1);
  (void)box->put_XMin(x2);
  (void)box->put_YMax(y1);
  (void)box->put_YMin(y2);
  // The selection answers through OnSelectionChanged; a click has nothing more to return.
  (void)SelectByShape(box.get());
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  if (mapView_) (void)mapView_->RefreshArea(box.get(), kRefreshClick);
  return true;
}

// Selects on each usable layer with the shape as spatial filter, then rebuilds the lists from the
// layers. Without a shape, layers or a filter it returns false before touching the selection.
// Otherwise OnSelectionChanged is fired at the end, also for an empty result, when the lists and
// hasSelection_ are already up to date for the listeners.
bool CSelectFeatureTool::SelectByShape(IGeometry* shape) {
  if (!shape) return false;
  ComPtr<IEditLayers> layers = EditLayers();
  LONG n = 0;
  if (!layers || FAILED(layers->get_LayerCount(&n)) || n == 0) return false;
  ComPtr<ISpatialFilter> filter;
  if (FAILED(Create(CLSID_SpatialFilter, &filter))) return false;
  // A filter without a shape selects by attributes only; the host sees the selection it got.
  (void)filter->put_Geometry(shape);

  // The tool's own lists, filled again below: what they hold then is what the tool shows and moves.
  if (features_) (void)features_->RemoveAll();
  if (geometries_) (void)geometries_->RemoveAllGeometries();
  if (texts_) (void)texts_->RemoveAll();
  // The lists were emptied above, but a combined selection loses nothing: the layer keeps its
  // earlier features, and GatherSelection reads its whole set, old and new.
  const LONG method = ctrl_ ? SELECT_METHOD_COMBINE : SELECT_METHOD_NEW;
  for (LONG i = 0; i < n; ++i) {
    ComPtr<ILayer> layer;
    if (FAILED(layers->get_Layer(i, layer.put())) || !layer) continue;
    ComPtr<IFeatureClass> cls;
    LONG featureType = FEATURE_TYPE_SIMPLE;
    if (!ClassOf(layer.get(), &cls, &featureType)) continue;
    ComPtr<IFeatureSelection> selection = kest::QueryTo<IFeatureSelection>(layer.get());
    if (!VisibleAndSelectable(layer.get())) {
      // The layer's selection is the host's to show: a layer that keeps it is not used by the tool.
      if (selection) (void)selection->Clear();
      continue;
    }
    if (!selection) continue;
    // A layer that cannot select keeps its selection, which the tool then reads back.
    (void)selection->SelectFeatures(filter.get(), method);
    GatherSelection(selection.get(), featureType);
  }

  const LONG ordinary = CountOf(features_.get());
  if (ordinary + CountOf(texts_.get()) > 0) {
    // Texts are not part of this envelope. Their extent depends on the drawing scale and is
    // measured in PrepareTextDrag.
    if (ordinary > 0) {
      ComPtr<IUnknown> shapes;
      if (FAILED(features_->get_Shapes(shapes.put()))) shapes.reset();
      geometries_ = kest::QueryTo<IGeometryCollection>(shapes.get());
      selectionEnvelope_ = nullptr;
      if (editUse_.GetCollectionEnvelope(geometries_.get(), selectionEnvelope_.put()) != S_OK)
        selectionEnvelope_ = nullptr;
      if (selectionEnvelope_) GrowByTolerance(selectionEnvelope_.get());
    }
    hasSelection_ = 1;
  } else {
    hasSelection_ = 0;
  }
  // A notification to the host's sinks: their answers are for no one.
  (void)Fire_OnSelectionChanged();
  return true;
}

void CSelectFeatureTool::HoverTest(IPoint* point) {
  if (IsOverSelection(point)) {
    hover_ = 1;
    moveMode_ = 1;
    ShowCursor(IDS_MOVE_OBJECT_CURSOR);
  } else {
    hover_ = 0;
    moveMode_ = 0;
    ShowCursor(IDS_SELECT_CURSOR);
  }
}

// The envelope is a cheap first test that spares the layer queries for most mouse moves. Texts lie
// outside that envelope's account, so they are tested on their own whenever no ordinary feature
// was hit.
bool CSelectFeatureTool::IsOverSelection(IPoint* point) {
  if (!point || !hasSelection_) return false;
  if (selectionEnvelope_ && EnvelopeContains(selectionEnvelope_.get(), point)) {
    bool hit = false;
    if (SUCCEEDED(IsSelectedFeatureAt(point, &hit)) && hit) return true;
  }
  return IsOnSelectedText(point);
}

bool CSelectFeatureTool::EnvelopeContains(IEnvelope* envelope, IPoint* point) {
  if (!envelope || !point) return false;
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0, x = 0, y = 0;
  if (FAILED(envelope->get_XMin(&xmin)) || FAILED(envelope->get_YMin(&ymin)) ||
      FAILED(envelope->get_XMax(&xmax)) || FAILED(envelope->get_YMax(&ymax)) ||
      FAILED(point->QueryCoords(&x, &y)))
    return false;
  // The bounds themselves do not count, so a flat envelope contains nothing. A single selected
  // point at x 5 passes only because the envelope was grown: with a tolerance of 0.5 it spans 4.5
  // to 5.5.
  return xmin < x && x < xmax && ymin < y && y < ymax;
}

// Sets hit to true on a find and otherwise leaves it untouched, so the caller must start it at
// false. S_OK says only that the test ran, not that something was found.
HRESULT CSelectFeatureTool::IsSelectedFeatureAt(IPoint* point, bool* hit) {
  if (features_ && CountOf(features_.get()) == 0) return S_OK;
  if (!point) return E_INVALIDARG;
  ComPtr<IProximity> proximity = kest::QueryTo<IProximity>(point);
  if (!proximity) return E_POINTER;
  ComPtr<IGeometry> buffer;
  // Without a buffer the filter below has no shape and selects nothing at the point.
  (void)proximity->Buffer(ToleranceDistance(), buffer.put());
  ComPtr<ISpatialFilter> filter;
  HRESULT hr = Create(CLSID_SpatialFilter, &filter);
  if (FAILED(hr)) return hr;
  // A filter without a shape selects nothing at the point: no hit.
  (void)filter->put_Geometry(buffer.get());
  ComPtr<IEditLayers> layers = EditLayers();
  LONG n = 0;
  if (!layers || FAILED(layers->get_LayerCount(&n))) return S_OK;
  for (LONG i = 0; i < n; ++i) {
    ComPtr<ILayer> layer;
    if (FAILED(layers->get_Layer(i, layer.put())) || !layer) continue;
    VARIANT_BOOL visible = VARIANT_FALSE;
    // Reads with a fallback: each out value starts at what is right when the call fails.
    (void)layer->get_Visible(&visible);
    if (!Flag(visible)) continue;
    ComPtr<IFeatureClass> cls;
    LONG featureType = FEATURE_TYPE_SIMPLE;
    if (!ClassOf(layer.get(), &cls, &featureType) || featureType == FEATURE_TYPE_ANNOTATION)
      continue;
    ComPtr<IFeatureSelection> selection = kest::QueryTo<IFeatureSelection>(layer.get());
    ComPtr<ISelectionSet> set;
    if (!selection || FAILED(selection->get_SelectionSet(set.put())) || !set) continue;
    LONG count = 0;
    if (FAILED(set->get_Count(&count)) || count <= 0) continue;
    ComPtr<ISelectionSet> sub;
    // The filter is applied within the layer's selection set, so an unselected feature under the
    // pointer does not count.
    if (FAILED(set->Select(filter.get(), sub.put())) || !sub) continue;
    if (SUCCEEDED(sub->get_Count(&count)) && count > 0) {
      *hit = true;
      return S_OK;
    }
  }
  return S_OK;
}

// A new symbol is made for each call, because GetTextSymbol fills in the object it is given and a
// shared one would be overwritten by the next text. Without annotationQuery_ the symbol is
// returned as created.
ComPtr<ITextSymbol> CSelectFeatureTool::TextSymbolOf(IFeature* feature) {
  ComPtr<ITextSymbol> symbol;
  if (FAILED(Create(CLSID_TextSymbol, &symbol))) return nullptr;
  // A text symbol that cannot be read keeps the default one.
  if (annotationQuery_) (void)annotationQuery_->GetTextSymbol(feature, symbol.get());
  return symbol;
}

bool CSelectFeatureTool::TextScale(IFeature* feature, double mapReference, double* scale) {
  *scale = mapReference;
  // The map's reference scale goes first and the class is asked only when it is 0: a map at 5000
  // gives 5000, a map at 0 with a class at 1000 gives 1000. False means that neither could be
  // found.
  if (mapReference != 0.0) return true;
  ComPtr<IFeatureClass> cls;
  if (FAILED(feature->get_Class(cls.put())) || !cls) return false;
  ComPtr<IAnnotationClassInfo> info;
  if (FAILED(cls->get_AnnotationInfo(info.put())) || !info) return false;
  LONG reference = 0;
  // Reads with a fallback: each out value starts at what is right when the call fails.
  (void)info->get_ReferenceScale(&reference);
  *scale = static_cast<double>(reference);
  return true;
}

// Measures the text as it would be drawn at scale, by switching the display's drawing scale for
// the length of the query. The query needs a device context, hence the StartDrawing and
// FinishDrawing pair around it. The previous scale is put back before returning and is also handed
// out through savedScale when the caller wants it.
ComPtr<IGeometryCollection> CSelectFeatureTool::MeasureText(ITextSymbol* symbol, IGeometry* shape,
                                                            double scale, double* savedScale) {
  ComPtr<IDisplayTransform> transform;
  if (!display_ || FAILED(display_->get_DisplayTransform(transform.put())) || !transform)
    return nullptr;
  ComPtr<IPolygon> outline;
  if (FAILED(Create(CLSID_Polygon, &outline))) return nullptr;
  double saved = 0.0;
  // Reads with a fallback: each out value starts at what is right when the call fails.
  (void)transform->get_DrawingScale(&saved);
  if (savedScale) *savedScale = saved;
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  (void)transform->put_DrawingScale(scale);
  (void)display_->StartDrawing(0, -1);
  LONG_PTR dc = 0;
  // Reads with a fallback: each out value starts at what is right when the call fails.
  (void)display_->get_DeviceContext(&dc);
  (void)symbol->QueryBoundary(dc, transform.get(), shape, outline.get());
  (void)display_->FinishDrawing();
  (void)transform->put_DrawingScale(saved);
  return outline.As<IGeometryCollection>();
}

bool CSelectFeatureTool::IsOnSelectedText(IPoint* point) {
  if (CountOf(texts_.get()) == 0 || !map_) return false;
  ComPtr<IMap> map = kest::QueryTo<IMap>(map_.get());
  ComPtr<IDisplayTransform> transform;
  if (!map || !display_ || FAILED(display_->get_DisplayTransform(transform.put())) || !transform)
    return false;
  double reference = 0.0;
  // Reads with a fallback: each out value starts at what is right when the call fails.
  (void)map->get_ReferenceScale(&reference);
  const LONG n = CountOf(texts_.get());
  for (LONG i = 0; i < n; ++i) {
    ComPtr<IFeature> feature = FeatureAt(texts_.get(), i);
    ComPtr<IGeometry> shape = ShapeOf(feature.get());
    if (!feature || !shape) continue;
    ComPtr<ITextSymbol> symbol = TextSymbolOf(feature.get());
    double scale = 0.0;
    if (!symbol || !TextScale(feature.get(), reference, &scale)) continue;
    ComPtr<IGeometryCollection> outline = MeasureText(symbol.get(), shape.get(), scale, nullptr);
    ComPtr<IGeometry> whole;
    if (!outline || FAILED(outline->get_Geometry(0, whole.put())) || !whole) continue;
    LONG parts = 0;
    // Reads with a fallback: each out value starts at what is right when the call fails.
    (void)outline->get_GeometryCount(&parts);
    // The outline may have several parts, so they are joined into one shape before the test. If a
    // union fails, whole becomes null, the loop ends and this text counts as not hit.
    for (LONG k = 1; k < parts && whole; ++k) {
      ComPtr<IGeometry> part, united;
      ComPtr<IProximity> proximity = whole.As<IProximity>();
      if (FAILED(outline->get_Geometry(k, part.put())) || !proximity ||
          FAILED(proximity->Union(part.get(), united.put())))
        united.reset();
      whole = united;
    }
    ComPtr<ISpatialRelation> relation = whole.As<ISpatialRelation>();
    VARIANT_BOOL meets = VARIANT_FALSE;
    if (relation && SUCCEEDED(relation->Meets(point, &meets)) && meets == VARIANT_TRUE) return true;
  }
  return false;
}

void CSelectFeatureTool::StartDrag(IPoint* point) {
  moving_ = 1;
  // What a drag stores is what this drag moved.
  movedTexts_ = nullptr;
  draggedTexts_.clear();
  if (!geometryFeedback_ && !textFeedback_) return;
  ComPtr<IMap> map = kest::QueryTo<IMap>(map_.get());
  if (CountOf(features_.get()) >= 1 && geometryFeedback_) {
    PrepareGeometryDrag();
    // Drawing only: the move is measured from the press to the release, not from the image.
    (void)geometryFeedback_->Start(geometries_.get(), point);
    // Reads with a fallback: each out value starts at what is right when the call fails.
    if (map) (void)map->get_CurrentScale(&dragScale_);
  }
  if (CountOf(texts_.get()) >= 1 && textFeedback_) {
    PrepareTextDrag();
    ComPtr<IDisplayTransform> transform;
    SaveDrawingScale();  // put back when the drag ends, however it ends
    // Drawing only: a failed draw changes no data; the next refresh draws again.
    if (display_ && SUCCEEDED(display_->get_DisplayTransform(transform.put())) && transform)
      (void)transform->put_DrawingScale(dragScale_);
    (void)textFeedback_->put_Display(display_.get());
    // Drawing only: the move is measured from the press to the release, not from the image.
    (void)textFeedback_->Start(point);
  } else {
    textEnvelope_ = nullptr;
  }
  anchor_ = point;
}

void CSelectFeatureTool::PrepareGeometryDrag() {
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  (void)geometryFeedback_->put_Display(display_.get());
  ComPtr<ISymbol> fill = NamedSymbol(symbols_.get(), IDS_RUBBER_FILL_SYMBOL);
  ComPtr<ISymbol> line = NamedSymbol(symbols_.get(), IDS_RUBBER_LINE_SYMBOL);
  ComPtr<ISymbol> marker = NamedSymbol(symbols_.get(), IDS_RUBBER_VERTEX_SYMBOL);
  (void)geometryFeedback_->put_FillSymbol(fill.get());
  (void)geometryFeedback_->put_LineSymbol(line.get());
  (void)geometryFeedback_->put_MarkerSymbol(marker.get());
}

// Hands the texts to the feedback, notes which of them it took and measures their common envelope.
// It also sets dragScale_, savedDrawingScale_ and fullRefresh_ for the drag, so it must run before
// the text feedback is started.
void CSelectFeatureTool::PrepareTextDrag() {
  fullRefresh_ = 0;
  if (!textFeedback_) return;
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  (void)textFeedback_->ClearTexts();
  textEnvelope_ = nullptr;
  ComPtr<IMap> map = kest::QueryTo<IMap>(map_.get());
  if (CountOf(texts_.get()) == 0 || !map) return;
  savedDrawingScale_ = 0.0;
  dragScale_ = 0.0;
  double reference = 0.0;
  // Reads with a fallback: each out value starts at what is right when the call fails.
  (void)map->get_ReferenceScale(&reference);
  ComPtr<IDisplayTransform> transform;
  if (!display_ || FAILED(display_->get_DisplayTransform(transform.put())) || !transform) return;
  const LONG n = CountOf(texts_.get());
  bool measured = false;
  for (LONG i = 0; i < n; ++i) {
    ComPtr<IFeature> feature = FeatureAt(texts_.get(), i);
    ComPtr<IGeometry> shape = ShapeOf(feature.get());
    if (!feature || !shape) continue;
    ComPtr<ITextSymbol> symbol = TextSymbolOf(feature.get());
    if (!symbol) continue;
    kest::Bstr text;
    (void)symbol->get_Text(text.put());
    if (FAILED(textFeedback_->AddText(text.get(), symbol.get(), shape.get()))) continue;
    // Entry k of draggedTexts_ must match text k of the feedback, so a text is noted only after
    // AddText succeeded. If A, B and C are selected and B has no shape, the list is A, C and moved
    // shape 1 goes to C.
    draggedTexts_.push_back(feature);
    double scale = 0.0;
    // The text is already part of the drag at this point; without a scale it is merely left out of
    // the envelope.
    if (!TextScale(feature.get(), reference, &scale)) continue;
    dragScale_ = scale;
    double saved = 0.0;
    ComPtr<IGeometryCollection> outline = MeasureText(symbol.get(), shape.get(), scale, &saved);
    ComPtr<IGeometry> outlineShape = outline.As<IGeometry>();
    ComPtr<IEnvelope> bounds;
    if (!outlineShape || FAILED(outlineShape->get_Envelope(bounds.put()))) bounds.reset();
    if (!measured) {
      textEnvelope_ = bounds;
    } else if (textEnvelope_ && bounds) {
      // Each bound is taken over only where it lies further out.
      double a = 0, b = 0;
      // Reads with a fallback: each out value starts at what is right when the call fails.
      (void)textEnvelope_->get_XMin(&a);
      (void)bounds->get_XMin(&b);
      // A temporary refresh area: a side that is not put redraws less, and the next refresh draws
      // all.
      if (b < a) (void)textEnvelope_->put_XMin(b);
      (void)textEnvelope_->get_YMin(&a);
      (void)bounds->get_YMin(&b);
      if (b < a) (void)textEnvelope_->put_YMin(b);
      (void)textEnvelope_->get_XMax(&a);
      (void)bounds->get_XMax(&b);
      if (b > a) (void)textEnvelope_->put_XMax(b);
      (void)textEnvelope_->get_YMax(&a);
      (void)bounds->get_YMax(&b);
      if (b > a) (void)textEnvelope_->put_YMax(b);
    }
    // When the drawing scale found was not the same for two texts, the drag ends with a redraw of
    // the whole view instead of the measured areas.
    if (measured && saved != savedDrawingScale_) fullRefresh_ = 1;
    savedDrawingScale_ = saved;
    measured = true;
  }
}

void CSelectFeatureTool::DragMove(IPoint* point) {
  ComPtr<IMap> map = kest::QueryTo<IMap>(map_.get());
  double current = 0.0;
  // True after a zoom during the drag, and also on the first move if measuring texts left another
  // scale: with 1000 from a text and a map at 2500, the feedback is restarted once and dragScale_
  // becomes 2500. Restarting from anchor_ keeps the full offset since the press.
  if (map && SUCCEEDED(map->get_CurrentScale(&current)) && current != dragScale_) {
    if (geometryFeedback_) {
      // Drawing only: a failed draw changes no data; the next refresh draws again.
      (void)geometryFeedback_->Erase();
      // Drawing only: the move is measured from the press to the release, not from the image.
      (void)geometryFeedback_->Start(geometries_.get(), anchor_.get());
    }
    dragScale_ = current;
  }
  ShowCursor(IDS_MOVE_OBJECT_CURSOR);
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  if (IsTracking(geometryFeedback_.get())) (void)geometryFeedback_->MoveTo(point);
  if (IsTracking(textFeedback_.get())) (void)textFeedback_->MoveTo(point);
  // From now on there is something to store: OnMouseUp and Finish look at this flag, not at
  // moving_.
  moved_ = 1;
}

void CSelectFeatureTool::EndDrag(IPoint* point) {
  // The shapes are stored where the button went up, the offset the selection frames are moved by
  // below; a release away from the last move would otherwise store the shapes one offset and move
  // the frames by another. A feedback that refused the move would keep its last one, which the
  // next Stop gives back as it always did.
  if (IsTracking(geometryFeedback_.get())) (void)geometryFeedback_->MoveTo(point);
  if (IsTracking(textFeedback_.get())) (void)textFeedback_->MoveTo(point);
  if (IsTracking(geometryFeedback_.get())) {
    ComPtr<IGeometryCollection> moved;
    if (SUCCEEDED(geometryFeedback_->Stop(moved.put())) && moved) geometries_ = std::move(moved);
  }
  if (IsTracking(textFeedback_.get())) {
    movedTexts_ = nullptr;
    if (FAILED(textFeedback_->Stop(movedTexts_.put()))) movedTexts_ = nullptr;
  }
  RestoreDrawingScale();
  moved_ = 0;
  moving_ = 0;
  if (StoreMovedFeatures(geometries_.get(), movedTexts_.get())) MoveSelectionFrames(point);
}

// Gives the feature the shape at index and writes it to the database. OnShapeChanged is fired
// between the two, so listeners see the new shape while the store is still to come.
bool CSelectFeatureTool::StoreMovedFeature(IFeature* feature, IGeometryCollection* moved,
                                           LONG index, bool text) {
  ComPtr<IGeometry> shape;
  if (!moved || FAILED(moved->get_Geometry(index, shape.put())) || !shape) return false;
  if (FAILED(feature->put_Shape(shape.get()))) return false;
  // A notification to the host's sinks: their answers are for no one.
  (void)Fire_OnShapeChanged(feature);
  const HRESULT stored = feature->Store();
  // A text needs exactly S_OK, while S_FALSE is accepted for an ordinary feature.
  return text ? stored == S_OK : SUCCEEDED(stored);
}

bool CSelectFeatureTool::StoreMovedFeatures(IGeometryCollection* movedShapes,
                                            IGeometryCollection* movedTexts) {
  if (!features_ && !texts_) return false;
  // Held here: a sink may deactivate the tool inside the shape event of any feature, which
  // drops the tool's own; the move it cut short is then taken back as a whole.
  const ComPtr<IEditProvider> provider = provider_;
  const ComPtr<IFeatureCollection> features = features_;
  const std::vector<ComPtr<IFeature>> texts = draggedTexts_;
  const unsigned long resets = ResetCount();
  const LONG n = CountOf(features.get());
  if (!provider) return false;
  if (FAILED(provider->StartEditOperation())) {
    // Nothing can be stored outside an edit operation; the provider has reported why.
    ReloadAfterFailedStore();
    return false;
  }
  auto store = [&](IFeature* feature, IGeometryCollection* moved, LONG index, bool text) {
    if (!StoreMovedFeature(feature, moved, index, text)) {
      AbortMove();
      return false;
    }
    if (ResetCount() != resets) {
      (void)provider->AbortEditOperation();  // nothing more to take back when it fails
      return false;
    }
    return true;
  };
  for (LONG i = 0; i < n; ++i) {
    ComPtr<IFeature> feature = FeatureAt(features.get(), i);
    if (!feature) continue;
    if (!store(feature.get(), movedShapes, i, false)) return false;
  }
  if (movedTexts) {
    for (size_t k = 0; k < texts.size(); ++k)
      if (!store(texts[k].get(), movedTexts, static_cast<LONG>(k), true)) return false;
  }
  const std::u16string name = ResourceText(IDS_OP_MOVE_FEATURES);
  const std::u16string_view nameView = name;
  if (!CommitEditOperation(provider.get(), ERR_SAVE_FEATURE, &nameView)) {
    // Reported and taken back: the features show what is stored again.
    ReloadAfterFailedStore();
    return false;
  }
  // The view is redrawn where the selection was and is (MoveSelectionFrames).
  return true;
}

void CSelectFeatureTool::AbortMove() {
  KEST_REPORT(COMP_SELECTFEATURETOOL, ERR_SAVE_FEATURE);
  // Clean-up where the path ends: the first failure is what counts.
  if (provider_) (void)provider_->AbortEditOperation();
  ReloadAfterFailedStore();
}

void CSelectFeatureTool::ReloadAfterFailedStore() {
  // The features hold the shapes that could not be stored: take the stored ones again.
  LoadLayerSelections();
  RefreshView();
}

// Union, GrowByTolerance and OffsetEnvelope change an envelope in place, so a copy is taken
// wherever the old bounds are still needed. Null comes back for a null envelope or a failed clone.
ComPtr<IEnvelope> CSelectFeatureTool::CopyEnvelope(IEnvelope* envelope) {
  ComPtr<IGeometry> copy;
  if (!envelope || FAILED(editUse_.CloneGeometry(envelope, copy.put()))) return nullptr;
  return copy.As<IEnvelope>();
}

// Shifts the envelope in place by the way from anchor_ to point. If one of the four objects is
// missing it stays where it is.
void CSelectFeatureTool::OffsetEnvelope(IEnvelope* envelope, IPoint* point) {
  // A temporary refresh area: an envelope not moved redraws its old place, and the next refresh
  // draws all.
  if (envelope && anchor_ && point && annotationUtility_)
    (void)annotationUtility_->MoveGeometry(envelope, anchor_.get(), point);
}

void CSelectFeatureTool::MoveSelectionFrames(IPoint* point) {
  if (!point) return;
  if (fullRefresh_) {
    RefreshView();
    fullRefresh_ = 0;
    return;
  }
  if (!mapView_) return;
  auto refreshPair = [&](IEnvelope* before, IEnvelope* after, IEnvelope* both, bool grow) {
    // Two small areas when the old and the new place overlap so little that together they
    // cover less than their bounding union.
    if (Area(before) + Area(after) < Area(both)) {
      if (grow) {
        GrowByTolerance(before);
        GrowByTolerance(after);
      }
      // Drawing only: a failed draw changes no data; the next refresh draws again.
      (void)mapView_->RefreshArea(before, kRefreshMoved);
      (void)mapView_->RefreshArea(after, kRefreshMoved);
    } else {
      (void)mapView_->RefreshArea(both, kRefreshMoved);
      (void)mapView_->RefreshArea(after, kRefreshMoved);
    }
  };
  IEnvelope* single = nullptr;
  if (selectionEnvelope_ && !textEnvelope_) single = selectionEnvelope_.get();
  if (!selectionEnvelope_ && textEnvelope_) single = textEnvelope_.get();
  // Only one kind of feature was moved. single points at the member itself, so the shift also
  // brings the stored envelope to the new place, where the next hover test or drag looks for it.
  if (single) {
    ComPtr<IEnvelope> old = CopyEnvelope(single);
    OffsetEnvelope(single, point);
    ComPtr<IEnvelope> both = CopyEnvelope(old.get());
    if (!old || !both) {
      RefreshView();
      return;
    }
    // A temporary refresh area: a union that fails redraws less, and the next refresh draws all.
    (void)both->Union(single);
    refreshPair(old.get(), single, both.get(), true);
    return;
  }
  // Ordinary features and texts moved together. Each member is shifted on its own, and only the
  // copies are joined, so the two stored envelopes stay separate.
  if (selectionEnvelope_ && textEnvelope_) {
    ComPtr<IEnvelope> before = CopyEnvelope(selectionEnvelope_.get());
    OffsetEnvelope(selectionEnvelope_.get(), point);
    ComPtr<IEnvelope> oldText = CopyEnvelope(textEnvelope_.get());
    OffsetEnvelope(textEnvelope_.get(), point);
    ComPtr<IEnvelope> after = CopyEnvelope(selectionEnvelope_.get());
    if (!before || !oldText || !after) {
      RefreshView();
      return;
    }
    // A temporary refresh area: a union that fails redraws less, and the next refresh draws all.
    (void)before->Union(oldText.get());
    (void)after->Union(textEnvelope_.get());
    ComPtr<IEnvelope> both = CopyEnvelope(before.get());
    if (!both) {
      RefreshView();
      return;
    }
    // A temporary refresh area: a union that fails redraws less, and the next refresh draws all.
    (void)both->Union(after.get());
    refreshPair(before.get(), after.get(), both.get(), true);
    return;
  }
  // No envelope is known for what was moved, so no smaller area can be named.
  RefreshView();
}

void CSelectFeatureTool::Finish() {
  finished_ = 1;
  input_ = 0;
  active_ = 0;
  if (moved_) {
    ComPtr<IGeometryCollection> movedShapes, movedTexts;
    if (geometryFeedback_ && textFeedback_) {
      if (FAILED(geometryFeedback_->Stop(movedShapes.put()))) movedShapes.reset();
      if (FAILED(textFeedback_->Stop(movedTexts.put()))) movedTexts.reset();
    }
    // The drag ends here: the drawing scale is put back, and a later mouse-up (after a stack
    // undo lets the tool take input again) must not store the same drag a second time.
    RestoreDrawingScale();
    moved_ = 0;
    moving_ = 0;
    movedTexts_ = movedTexts;
    if (StoreMovedFeatures(movedShapes.get(), movedTexts.get())) {
      if (movedShapes) geometries_ = movedShapes;
      RefreshView();
    }
    return;
  }
  if (!provider_) return;
  if (FAILED(provider_->StartEditOperation())) return;
  // An empty step, named "": a failure is reported; there is nothing to show again.
  const std::u16string_view empty;
  (void)CommitEditOperation(provider_.get(), ERR_SAVE_FEATURE, &empty);
}

void CSelectFeatureTool::RefreshView() {
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  if (mapView_) (void)mapView_->Refresh();
}

void CSelectFeatureTool::ShowCursor(UINT nameId) {
  if (!cursors_) return;
  NameKey key(ResourceText(nameId));
  HCURSOR cursor = nullptr;
  // Reads with a fallback: each out value starts at what is right when the call fails.
  (void)cursors_->get_Item(key.get(), &cursor);
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  (void)editUse_.SetCursor(cursor);
}

HRESULT CreateSelectFeatureTool(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CSelectFeatureTool>(outer, iid, ppv);
}

}  // namespace kest::edit
