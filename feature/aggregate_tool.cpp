#include "feature/aggregate_tool.h"

#include <string>
#include <string_view>
#include <utility>

#include "common/create.h"
#include "common/report_error.h"
#include "common/resources.h"
#include "feature/feature_access.h"
#include "kestedit/ids.h"
#include "kestrt/boundary.h"
#include "kestrt/creation.h"
#include "snap/tracker_drawing.h"

namespace kest::edit {
namespace {

using feature_access::CountOf;
using feature_access::FeatureAt;
using feature_access::NamedSymbol;
using feature_access::ResourceText;
using feature_access::ShapeOf;
using kest::ComPtr;

// The flag of the partial redraws of the features' area.
constexpr LONG kRefreshPartial = 1;

// The ends of a curve that answers I (IPath or ISegment).
template <class I>
bool EndsOf(I* curve, ComPtr<IPoint>* from, ComPtr<IPoint>* to) {
  // Null is accepted so that the result of a failed QueryTo can be passed straight in. On false,
  // from may already be set, so neither end may be used.
  if (!curve) return false;
  if (FAILED(curve->get_FromPoint(from->put())) || !*from) return false;
  if (FAILED(curve->get_ToPoint(to->put())) || !*to) return false;
  return true;
}

// Moves one end of a curve that answers I to the coordinates of p.
template <class I>
bool PutEnd(I* curve, LONG end, IPoint* p) {
  if (!curve) return false;
  // Starts as a failure, so an end value that is neither kFromEnd nor kToEnd changes nothing and
  // gives false.
  HRESULT hr = E_INVALIDARG;
  if (end == CAggregateTool::kFromEnd) hr = curve->put_FromPoint(p);
  if (end == CAggregateTool::kToEnd) hr = curve->put_ToPoint(p);
  return SUCCEEDED(hr);
}

// The part of a polyline shape as a path.
ComPtr<IPath> PolylinePart(IGeometry* shape, LONG part) {
  // Other shapes can be geometry collections too, so the polyline test comes first. MoveEnd
  // changes the returned path and then puts the whole shape, which relies on the path being the
  // collection's own part and not a copy.
  if (!kest::QueryTo<IPolyline>(shape)) return nullptr;
  auto parts = kest::QueryTo<IGeometryCollection>(shape);
  if (!parts) return nullptr;
  ComPtr<IGeometry> path;
  if (FAILED(parts->get_Geometry(part, path.put()))) return nullptr;
  return kest::QueryTo<IPath>(path.get());
}

}  // namespace

CAggregateTool::CAggregateTool()
    : CStackToolBase(COMP_AGGREGATETOOL, IDS_AGGREGATE_TOOL, IDS_AGGREGATE_TOOL, true,
                     {.activeTrue = 1,
                      .refusesNullParent = true,
                      .outsideAdd = S_OK,
                      .ignoresTruncate = true,
                      .canUndoWithoutStack = S_FALSE}) {
  Reset();
  InitHelpers();
}

CAggregateTool::~CAggregateTool() {
  // Destroying the tool takes its merges back, as deactivating it does.
  Reset();
}

// --- IEditTool.

HRESULT CAggregateTool::get_Geometries(IUnknown** geometryCollection) {
  if (!geometryCollection) return E_INVALIDARG;
  return S_OK;
}

HRESULT CAggregateTool::put_Geometries(IUnknown* /*geometryCollection*/) {
  return S_OK;
}

HRESULT CAggregateTool::get_Features(IUnknown** featureCollection) {
  if (!featureCollection) return E_INVALIDARG;
  *featureCollection = features_.get();
  // The line above copies a bare pointer, so the reference that the caller will release is added
  // by hand. Without features the caller gets null and S_OK.
  if (features_) (*featureCollection)->AddRef();
  return S_OK;
}

HRESULT CAggregateTool::put_Features(IUnknown* featureCollection) {
  if (!featureCollection) return E_INVALIDARG;
  ComPtr<IFeatureCollection> features = kest::QueryTo<IFeatureCollection>(featureCollection);
  if (!features) return E_POINTER;
  features_ = std::move(features);
  featuresGiven_ = 1;
  // The ends collected so far name features of the old collection by index.
  nodePoints_.clear();
  nodeRecords_.clear();
  return S_OK;
}

HRESULT CAggregateTool::Activate(IUnknown* editProvider) {
  if (!editProvider) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    ComPtr<IEditProvider> provider = kest::QueryTo<IEditProvider>(editProvider);
    if (!provider) return E_POINTER;
    provider_ = provider;
    if (active_) {
      KEST_REPORT(COMP_AGGREGATETOOL, ERR_TOOL_ACTIVE);
      return S_FALSE;
    }
    VARIANT_BOOL editing = VARIANT_FALSE;
    if (FAILED(provider->get_IsEditing(&editing))) editing = VARIANT_FALSE;
    if (editing == VARIANT_FALSE) {
      KEST_REPORT(COMP_AGGREGATETOOL, ERR_EDITING_REQUIRED);
      return E_FAIL;
    }
    ComPtr<IUnknown> map;
    if (FAILED(provider->get_Map(map.put())) || !map) {
      KEST_REPORT(COMP_AGGREGATETOOL, ERR_NO_MAP);
      return S_FALSE;
    }
    map_ = map;
    mapView_ = kest::QueryTo<IMapView>(map.get());
    // active_ is set only at the very end, so on this and the following exits the tool goes on
    // refusing mouse input, even though the map is already held.
    if (!mapView_) return S_FALSE;
    ComPtr<IScreenDisplay> display;
    if (FAILED(mapView_->get_ScreenDisplay(display.put())) || !display) return S_FALSE;
    display_ = kest::QueryTo<IScreenDisplay>(display.get());
    if (!display_) return S_FALSE;
    // The feedback is missing when InitHelpers could not create it. The symbol is looked up again
    // because put_DrawSymbols may have replaced the list since; if the name is not found, the
    // feedback keeps the symbol it had.
    if (rectFeedback_) {
      // Drawing only: a failed draw changes no data; the next refresh draws again.
      (void)rectFeedback_->put_Display(display_.get());
      if (ComPtr<ISymbol> rubber = NamedSymbol(symbols_.get(), IDS_RUBBER_FILL_SYMBOL))
        (void)rectFeedback_->put_Symbol(rubber.get());
    }
    if (featuresGiven_ && features_) {
      // An empty collection leaves the tool inactive, and the S_FALSE tells the host so.
      if (CountOf(features_.get()) <= 0) return S_FALSE;
      empty_ = 0;
      active_ = 1;
      finished_ = 0;
      return S_OK;
    }
    // Without input features the tool stays inactive and refuses every input.
    return S_OK;
  });
}

HRESULT CAggregateTool::Deactivate() {
  return kest::Boundary([&]() -> HRESULT {
    // Reset undoes the merges and sets the empty flag itself, so unlike the frame's version
    // nothing more has to be done for that flag.
    Reset();
    InitHelpers();
    active_ = 0;
    return S_OK;
  });
}

HRESULT CAggregateTool::OnKeyUp(SHORT /*keyCode*/, SHORT /*shift*/) {
  return S_OK;
}

HRESULT CAggregateTool::OnKeyDown(SHORT keyCode, SHORT /*shift*/) {
  return kest::Boundary([&]() -> HRESULT {
    if (keyCode == kKeyEnter) return OnDblClick() == S_OK ? S_OK : S_FALSE;
    if (keyCode == kKeyEsc) Abandon();
    return S_OK;
  });
}

HRESULT CAggregateTool::OnDblClick() {
  // After Esc and after a merge the tool is inactive and holds no ends: nothing is merged, no
  // operation pushed, until the tool is active again and new ends are collected.
  if (!active_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    Merge();
    return S_OK;
  });
}

HRESULT CAggregateTool::OnMouseMove(SHORT /*button*/, SHORT /*shift*/, LONG x, LONG y) {
  if (!active_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    ShowCursor();
    if (!rectFeedback_) return S_OK;
    ComPtr<IPoint> point;
    HRESULT hr = editUse_.ScreenToMap(map_.get(), x, y, point.put());
    if (FAILED(hr)) return hr;
    (void)rectFeedback_->MoveTo(point.get());  // S_FALSE while no rectangle is dragged
    return S_OK;
  });
}

HRESULT CAggregateTool::OnMouseUp(SHORT button, SHORT /*shift*/, LONG /*x*/, LONG /*y*/) {
  if (!active_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    ShowCursor();
    if (button != kButtonLeft || !rectFeedback_) return S_OK;
    rectangle_ = nullptr;
    if (FAILED(rectFeedback_->Stop(rectangle_.put()))) rectangle_ = nullptr;
    RefreshView();
    (void)CollectNodes();  // ends collected before a stop are kept and used as they are
    DrawNodes();
    return S_OK;
  });
}

HRESULT CAggregateTool::OnMouseDown(SHORT button, SHORT /*shift*/, LONG x, LONG y) {
  if (!active_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    if (button == kButtonRight) {
      Merge();
      return S_OK;
    }
    ShowCursor();
    if (!rectFeedback_) return S_FALSE;
    ComPtr<IPoint> point;
    HRESULT hr = editUse_.ScreenToMap(map_.get(), x, y, point.put());
    if (FAILED(hr)) return hr;
    // Drawing only: the merge reads the press and release points, not the rectangle's image.
    (void)rectFeedback_->Start(point.get());
    return S_OK;
  });
}

HRESULT CAggregateTool::Refresh() {
  return kest::Boundary([&]() -> HRESULT {
    if (!rectFeedback_) return S_OK;
    VARIANT_BOOL tracking = VARIANT_FALSE;
    // Drawing only: a failed draw changes no data; the next refresh draws again.
    if (SUCCEEDED(rectFeedback_->get_Tracking(&tracking)) && tracking == VARIANT_TRUE)
      (void)rectFeedback_->Refresh(0);
    DrawNodes();
    return S_OK;
  });
}

// --- IOperation.

HRESULT CAggregateTool::put_Name(BSTR name) {
  if (!name) return E_INVALIDARG;
  if (!stackOperation_) return S_FALSE;
  return stackOperation_->put_Name(name);
}

HRESULT CAggregateTool::OperationUndo() {
  return ReplayPrivateStack(Replay::kOperationUndo);
}

HRESULT CAggregateTool::OperationRedo() {
  return ReplayPrivateStack(Replay::kOperationRedo);
}

// --- IOperationStack.

HRESULT CAggregateTool::StackUndo() {
  return ReplayPrivateStack(Replay::kStackUndo);
}

HRESULT CAggregateTool::StackRedo() {
  return ReplayPrivateStack(Replay::kStackRedo);
}

HRESULT CAggregateTool::ReplayPrivateStack(Replay what) {
  if (!stack_ || !stackOperation_) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    AddRefreshArea(nullptr);
    AddRefreshArea(features_.get());
    HRESULT hr = S_OK;
    switch (what) {
      case Replay::kOperationUndo:
        hr = stackOperation_->Undo();
        break;
      case Replay::kOperationRedo:
        hr = stackOperation_->Redo();
        break;
      case Replay::kStackUndo:
        hr = stack_->Undo();
        break;
      case Replay::kStackRedo:
        hr = stack_->Redo();
        break;
    }
    // The records stay, so a merge without a new rectangle does nothing.
    nodePoints_.clear();
    if (what == Replay::kStackRedo) {
      finished_ = 1;
      active_ = 0;
    } else {
      ResumeDrawing();  // an unbound tool stays inactive: it has nothing to collect into
    }
    // The undo's or redo's own result is what is returned; a feature that cannot be reloaded keeps
    // the shape it had.
    (void)ReloadFeatures();
    RefreshFeatures(features_.get());
    return FAILED(hr) ? hr : S_OK;
  });
}

// --- Internal operations.

void CAggregateTool::Reset() {
  EraseFeedbacks({rectFeedback_.get()});  // a rectangle being dragged ends here
  map_ = nullptr;
  // Every merge is taken back in the edit database while its session can still undo it; a
  // session that can no longer undo keeps them, and a reset has no one to tell.
  if (stackOperation_) (void)stackOperation_->Undo();
  // The frame clears and drops the private stack, the provider, the display and the lists.
  CStackToolBase::Reset();
  parent_ = nullptr;
  features_ = nullptr;
  rectangle_ = nullptr;
  featuresGiven_ = 0;
  active_ = 0;
  finished_ = 0;
  empty_ = 1;
  nodePoints_.clear();
  nodeRecords_.clear();
}

void CAggregateTool::InitHelpers() {
  // Replaces the frame's version without calling it, so the lists and the private stack are made
  // here.
  cursors_ = nullptr;
  symbols_ = nullptr;
  // A list that cannot be made is reported by the helper.
  (void)editUse_.CreateActionCursors(cursors_.put());
  // A list that cannot be made is reported by the helper.
  (void)editUse_.CreateDrawSymbols(symbols_.put());
  vertexSymbol_ = NamedSymbol(symbols_.get(), IDS_VERTEX_SYMBOL);

  if (FAILED(Create(CLSID_RubberEnvelopeFeedback, &rectFeedback_))) {
    KEST_REPORT(COMP_AGGREGATETOOL, ERR_CREATE_OBJECT);
    // Leaving here also means no private stack, after a Reset, so the undo and redo methods then
    // answer E_INVALIDARG.
    return;
  }
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  if (ComPtr<ISymbol> fill = NamedSymbol(symbols_.get(), IDS_FILL_SYMBOL))
    (void)rectFeedback_->put_Symbol(fill.get());

  // Held in locals until both interfaces are there, because ReplayPrivateStack needs the pair.
  ComPtr<IOperationStack> stack;
  ComPtr<IOperation> operation;
  if (SUCCEEDED(Create(CLSID_OperationStack, &stack))) operation = stack.As<IOperation>();
  if (!operation) {
    KEST_REPORT(COMP_AGGREGATETOOL, ERR_CREATE_OBJECT);
    return;
  }
  stack_ = std::move(stack);
  stackOperation_ = std::move(operation);
}

bool CAggregateTool::IsInRectangle(IEnvelope* rectangle, IPoint* point) {
  if (!rectangle || !point) return false;
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0, x = 0, y = 0;
  if (FAILED(rectangle->get_XMax(&xmax)) || FAILED(rectangle->get_XMin(&xmin)) ||
      FAILED(rectangle->get_YMax(&ymax)) || FAILED(rectangle->get_YMin(&ymin)) ||
      FAILED(point->get_X(&x)) || FAILED(point->get_Y(&y)))
    return false;
  // The comparisons are strict, so the border does not belong to the rectangle: between 0 and 10,
  // x = 9.9 is inside and x = 10 is not. A rectangle without width or height therefore contains
  // nothing.
  return xmin < x && x < xmax && ymin < y && y < ymax;
}

bool CAggregateTool::ExamineEnds(IPoint* from, IPoint* to, LONG featureIndex, LONG type,
                                 LONG part) {
  const bool fromInside = IsInRectangle(rectangle_.get(), from);
  const bool toInside = IsInRectangle(rectangle_.get(), to);
  // False tells CollectNodes to stop altogether. Moving both ends to the same point would shrink a
  // line to zero length, so such a curve contributes no end. With neither end inside, the result
  // is true and nothing is added.
  if (fromInside && toInside) return false;
  if (fromInside) {
    nodePoints_.emplace_back(from);
    nodeRecords_.push_back({featureIndex, type, part, kFromEnd});
  } else if (toInside) {
    nodePoints_.emplace_back(to);
    nodeRecords_.push_back({featureIndex, type, part, kToEnd});
  }
  return true;
}

int CAggregateTool::CollectNodes() {
  // Returns before the lists are cleared, so without a rectangle the earlier ends stay usable.
  if (!features_ || !rectangle_) return 1;
  nodePoints_.clear();
  nodeRecords_.clear();
  const LONG n = CountOf(features_.get());
  for (LONG i = 0; i < n; ++i) {
    ComPtr<IFeature> feature = FeatureAt(features_.get(), i);
    ComPtr<IGeometry> shape = ShapeOf(feature.get());
    // 1 means that the features were not all examined. The ends found up to then stay in the
    // lists, so the order of the features decides what is collected before a stop.
    if (!shape) return 1;
    LONG type = 0;
    if (FAILED(shape->get_GeometryType(&type))) return 1;
    ComPtr<IPoint> from, to;
    switch (type) {
      case kGeometryPolyline: {
        if (!kest::QueryTo<IPolyline>(shape.get())) return 1;
        auto parts = kest::QueryTo<IGeometryCollection>(shape.get());
        if (!parts) return 1;
        LONG count = 0;
        if (FAILED(parts->get_GeometryCount(&count))) return 1;
        // Each part has its own two ends. If the second part of feature 0 ends inside the
        // rectangle, the record holds feature 0, part 1 and kToEnd.
        for (LONG j = 0; j < count; ++j) {
          ComPtr<IPath> path = PolylinePart(shape.get(), j);
          if (!EndsOf(path.get(), &from, &to)) return 1;
          if (!ExamineEnds(from.get(), to.get(), i, type, j)) return 1;
        }
        break;
      }
      case kGeometryPath:
        if (!EndsOf(kest::QueryTo<IPath>(shape.get()).get(), &from, &to)) return 1;
        // A single curve has no parts, so the part is -1; MoveEnd reads it only for polylines.
        if (!ExamineEnds(from.get(), to.get(), i, type, -1)) return 1;
        break;
      case kGeometryLine:
        if (!EndsOf(kest::QueryTo<ILine>(shape.get()).get(), &from, &to)) return 1;
        if (!ExamineEnds(from.get(), to.get(), i, type, -1)) return 1;
        break;
      case kGeometryCircularArc:
        if (!EndsOf(kest::QueryTo<ICircularArc>(shape.get()).get(), &from, &to)) return 1;
        if (!ExamineEnds(from.get(), to.get(), i, type, -1)) return 1;
        break;
      default:
        // Points, areas, texts and bags have no loose ends.
        return 1;
    }
  }
  return 0;
}

void CAggregateTool::DrawNodes() {
  // A merge needs at least two ends, so a single one is not marked.
  if (!vertexSymbol_ || nodePoints_.size() < 2) return;
  for (const ComPtr<IPoint>& point : nodePoints_)
    DrawTrackerGeometryEx(display_.get(), vertexSymbol_.get(), point.get());
}

bool CAggregateTool::MoveEnd(const NodeRecord& record, IPoint* p, bool* storeFailed) {
  // The record holds positions, not objects, so features_ must keep the order it had when the ends
  // were collected.
  ComPtr<IFeature> feature = FeatureAt(features_.get(), record.featureIndex);
  ComPtr<IGeometry> shape = ShapeOf(feature.get());
  if (!shape) return false;
  bool moved = false;
  switch (record.geometryType) {
    case kGeometryPolyline:
      moved = PutEnd(PolylinePart(shape.get(), record.partIndex).get(), record.end, p);
      break;
    case kGeometryPath:
      moved = PutEnd(kest::QueryTo<IPath>(shape.get()).get(), record.end, p);
      break;
    case kGeometryLine:
      moved = PutEnd(kest::QueryTo<ILine>(shape.get()).get(), record.end, p);
      break;
    case kGeometryCircularArc:
      moved = PutEnd(kest::QueryTo<ICircularArc>(shape.get()).get(), record.end, p);
      break;
    default:
      break;
  }
  // A shape the feature refuses would leave the old one to be stored: the end is not written.
  if (!moved || FAILED(feature->put_Shape(shape.get()))) return false;
  // A notification to the host's sinks: their answers are for no one.
  (void)Fire_OnShapeChanged(feature.get());
  // Any answer but S_OK counts as not stored, success codes such as S_FALSE included. storeFailed
  // lets MergeNodes report this case and stay silent about an end that could not be moved.
  if (feature->Store() != S_OK) {
    *storeFailed = true;
    return false;
  }
  return true;
}

void CAggregateTool::MergeNodes(ComPtr<IPoint>* merged, bool* failed) {
  if (nodePoints_.size() != nodeRecords_.size()) return;
  const size_t n = nodePoints_.size();
  if (!mapView_ || n < 2) {
    *merged = nullptr;
    return;
  }
  ComPtr<IPoint> p;
  if (FAILED(Create(CLSID_Point, &p))) return;
  double sumX = 0, sumY = 0;
  for (const ComPtr<IPoint>& node : nodePoints_) {
    double x = 0, y = 0;
    // Reads with a fallback: each out value starts at what is right when the call fails.
    (void)node->get_X(&x);
    (void)node->get_Y(&y);
    sumX += x;
    sumY += y;
  }
  // A point refuses only a coordinate that is not finite; the mean of finite ones is finite.
  (void)p->put_X(sumX / static_cast<double>(n));
  (void)p->put_Y(sumY / static_cast<double>(n));
  *merged = p;

  // Without an edit operation of its own the merge would write into someone else's, or nowhere.
  // The provider and the records are held here: a sink may deactivate the tool inside the shape
  // event of any end, which drops the tool's own.
  const ComPtr<IEditProvider> provider = provider_;
  const std::vector<NodeRecord> records = nodeRecords_;
  const unsigned long resets = ResetCount();
  if (!provider || FAILED(provider->StartEditOperation())) {
    *failed = true;
    return;
  }
  AddRefreshArea(nullptr);
  AddRefreshArea(features_.get());

  // Everything is taken back when one end cannot be written; the held features, changed in
  // memory up to that end, then take the stored shapes again.
  auto abort = [&]() {
    // Nothing is half-written; an abort that fails leaves nothing more to take back here.
    (void)provider->AbortEditOperation();
    *failed = true;
    // The undo's or redo's own result is what is returned; a feature that cannot be reloaded keeps
    // the shape it had.
    (void)ReloadFeatures();  // a reset tool holds no features: nothing to reload
  };
  for (const NodeRecord& record : records) {
    bool storeFailed = false;
    if (!MoveEnd(record, p.get(), &storeFailed)) {
      if (storeFailed) KEST_REPORT(COMP_AGGREGATETOOL, ERR_SAVE_FEATURE);
      abort();
      return;
    }
    // Deactivated by a sink: the merge it cut short is taken back as a whole.
    if (ResetCount() != resets) {
      abort();
      return;
    }
  }
  if (!CommitEditOperation(provider.get(), ERR_SAVE_FEATURE)) {
    // Reported and taken back: the held features take the stored shapes again.
    *failed = true;
    // The undo's or redo's own result is what is returned; a feature that cannot be reloaded keeps
    // the shape it had.
    (void)ReloadFeatures();  // a feature that cannot be read again keeps the shape it has
    RefreshFeatures(features_.get());
    return;
  }
  RefreshFeatures(features_.get());
}

void CAggregateTool::Merge() {
  // A rectangle still being dragged ends with the merge.
  EraseFeedbacks({rectFeedback_.get()}, /*onlyTracking=*/true);
  ComPtr<IPoint> merged;
  bool failed = false;
  const unsigned long resets = ResetCount();
  MergeNodes(&merged, &failed);
  if (ResetCount() != resets) return;  // deactivated inside an event: it stays reset
  if (merged && !failed) DrawTrackerGeometryEx(display_.get(), vertexSymbol_.get(), merged.get());
  // The ends are merged: a later merge needs ends collected anew.
  nodePoints_.clear();
  nodeRecords_.clear();
  active_ = 0;
  finished_ = 1;
}

void CAggregateTool::Abandon() {
  EraseFeedbacks({rectFeedback_.get()}, /*onlyTracking=*/true);  // Esc ends a rectangle dragged
  if (features_) {
    ComPtr<IUnknown> shapes;
    ComPtr<IEnvelope> envelope;
    if (SUCCEEDED(features_->get_Shapes(shapes.put())) &&
        editUse_.GetCollectionEnvelope(shapes.get(), envelope.put()) == S_OK && envelope) {
      refreshArea_ = envelope;
      // Drawing only: a failed draw changes no data; the next refresh draws again.
      (void)editUse_.RefreshGeometry(map_.get(), envelope.get(), kRefreshPartial);
    }
  }
  // The tool is abandoned: the ends collected are let go, so no later Enter merges them.
  nodePoints_.clear();
  nodeRecords_.clear();
  active_ = 0;
  finished_ = 0;
}

void CAggregateTool::AddRefreshArea(IFeatureCollection* features) {
  if (!features) {
    refreshArea_ = nullptr;
    return;
  }
  ComPtr<IUnknown> shapes;
  ComPtr<IEnvelope> envelope;
  // Features without a usable envelope leave the collected area as it was.
  if (FAILED(features->get_Shapes(shapes.put())) ||
      editUse_.GetCollectionEnvelope(shapes.get(), envelope.put()) != S_OK || !envelope)
    return;
  // A temporary refresh area: a union that fails redraws less, and the next refresh draws all.
  if (!refreshArea_)
    refreshArea_ = std::move(envelope);
  else
    (void)refreshArea_->Union(envelope.get());
}

void CAggregateTool::RefreshFeatures(IFeatureCollection* features) {
  if (!features) {
    RefreshView();
    return;
  }
  AddRefreshArea(features);
  // With no known area the whole view is redrawn instead of nothing.
  if (!refreshArea_) {
    RefreshView();
    return;
  }
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  (void)editUse_.RefreshGeometry(map_.get(), refreshArea_.get(), kRefreshPartial);
  // Used up, so the next change does not redraw this area again.
  refreshArea_ = nullptr;
}

// Fetches each feature again from its class by object id and copies that shape into the held one.
// Nothing is stored, so only the objects in memory change.
HRESULT CAggregateTool::ReloadFeatures() {
  if (!features_) return S_FALSE;
  const LONG n = CountOf(features_.get());
  for (LONG i = 0; i < n; ++i) {
    ComPtr<IFeature> feature = FeatureAt(features_.get(), i);
    if (!feature) return E_INVALIDARG;
    LONG oid = 0;
    // Reads with a fallback: each out value starts at what is right when the call fails.
    (void)feature->get_OID(&oid);
    ComPtr<IFeatureClass> cls;
    // A feature without a class is passed over, while one that cannot be fetched again stops the
    // loop and leaves those after it as they were.
    if (FAILED(feature->get_Class(cls.put())) || !cls) continue;
    ComPtr<IFeature> stored;
    if (FAILED(cls->GetFeature(oid, stored.put())) || !stored) return E_INVALIDARG;
    ComPtr<IGeometry> shape = ShapeOf(stored.get());
    // The held feature only shows the stored shape: the database is not written here.
    (void)feature->put_Shape(shape.get());
  }
  return S_OK;
}

void CAggregateTool::ShowCursor() {
  editUse_.SetCursorByName(cursors_.get(), ResourceText(IDS_AGGREGATE_CURSOR));
}

void CAggregateTool::RefreshView() {
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  if (mapView_) (void)mapView_->Refresh();
}

// Creation runs the constructor, so the new object already has its helpers but stays inactive
// until it is given features and activated.
HRESULT CreateAggregateTool(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CAggregateTool>(outer, iid, ppv);
}

}  // namespace kest::edit
