#include "sketch/modify_geometry_tool.h"

#include <limits>

#include "common/report_error.h"
#include "common/resources.h"
#include "kestedit/ids.h"
#include "kestrt/boundary.h"
#include "kestrt/creation.h"

namespace kest::edit {
namespace {

using kest::ComPtr;

// Start value of distances that a query or a search is to lower. When nothing lowers it, it
// exceeds the tolerance and the press or the hover counts as a miss.
constexpr double kLargest = std::numeric_limits<double>::max();
// Every hit test of the tool looks this many pixels around the pointer.
constexpr LONG kHitTolerancePixels = 3;
// The tolerance used when the map cannot convert pixels.
constexpr double kFallbackTolerance = 1e-6;

std::u16string Text(UINT id) {
  return kest::LoadResourceString(ModuleInstance(), id);
}

template <class I>
ComPtr<I> Create(REFCLSID clsid) {
  ComPtr<I> object;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, kest::IidOfV<I>, object.put_void())))
    object.reset();
  return object;
}

// A null geometry and a failing type query both give kGeometryNull, which lands in the refusing
// default branch of StartDrag and EditAtPoint.
LONG TypeOf(IGeometry* geometry) {
  LONG type = kGeometryNull;
  if (!geometry || FAILED(geometry->get_GeometryType(&type))) return kGeometryNull;
  return type;
}

}  // namespace

CModifyGeometryTool::CModifyGeometryTool()
    : CStackToolBase(
          COMP_MODIFYGEOMETRYTOOL, IDS_MODIFY_TOOL, IDS_SKETCH_TOOL_CATEGORY, true,
          {.outsideAdd = S_OK, .ignoresTruncate = true, .canUndoWithoutStack = S_FALSE}) {
  Reset();
  InitHelpers();
}

// A drag still on the screen when the tool goes away is erased with it.
CModifyGeometryTool::~CModifyGeometryTool() {
  DropDrag();
}

// --- Internal operations.

void CModifyGeometryTool::Reset() {
  // hasInput_ goes back to 0 here, so Activate refuses again until put_Geometries has loaded a
  // sketch. Drag state and sketch are dropped together, since a drag mode without its sketch and
  // feedback has nothing to commit.
  CStackToolBase::Reset();
  hasInput_ = 0;
  sketchType_ = kGeometryNull;
  input_ = nullptr;
  sketch_ = nullptr;
  feedback_ = nullptr;
  moved_ = 0;
  dragging_ = 0;
  draggedIndex_ = 0;
  dragMode_ = DragNone;
  perStepRedraw_ = 0;
  hitTester_ = nullptr;
  cursorName_.clear();
  lastPoint_ = nullptr;
  empty_ = 1;
}

// Runs at construction and on every Deactivate. The steps recorded so far are given up, so edits
// made before a deactivation can no longer be undone through them.
void CModifyGeometryTool::InitHelpers() {
  // The steps of the stack about to be replaced go with it: one that a host kept must not
  // restore an old sketch into the tool later.
  for (const ComPtr<CKestOperation>& step : madeSteps_) step->Detach();
  madeSteps_.clear();
  CStackToolBase::InitHelpers();
  // Without a private stack the tool keeps the hit tester it had.
  if (!stack_) return;
  // Vertex hit tests and vertex insertion depend on this object. Without it the drags of
  // polylines, polygons and envelopes are refused, as is EditVertex.
  hitTester_ = Create<IGeometryHitTest>(CLSID_GeometryOperator);
  if (!hitTester_) KEST_REPORT(component_, ERR_CREATE_OBJECT);
}

// Takes the first item of the collection as the sketch; later items are not looked at. The members
// change only after every check has passed, so a null collection, one without items or one whose
// first item is empty gives false and leaves the previous sketch, type and input in place. The
// collection itself is kept, because get_Geometries writes the result back into it.
bool CModifyGeometryTool::LoadSketch(IGeometryCollection* collection) {
  if (!collection) return false;
  LONG count = 0;
  if (FAILED(collection->get_GeometryCount(&count)) || count <= 0) return false;
  ComPtr<IGeometry> first;
  if (FAILED(collection->get_Geometry(0, first.put())) || !first) return false;
  VARIANT_BOOL empty = VARIANT_TRUE;
  if (FAILED(editUse_.IsEmptyGeometry(first.get(), &empty)) || empty != VARIANT_FALSE) return false;
  sketchType_ = TypeOf(first.get());
  sketch_ = std::move(first);
  input_ = collection;
  return true;
}

// Callback of a step that is undone or redone. The geometry is wrapped in a new bag so that
// LoadSketch can check it and read its type again; undoing a point-to-multipoint edit thus also
// brings back the point type. That bag then becomes input_, and get_Geometries hands it out from
// then on. A null or empty geometry leaves the current sketch loaded.
void CModifyGeometryTool::RestoreSketch(IUnknown* geometry) {
  // A step's callback has no caller to answer: a sketch that cannot be restored stays as it was.
  (void)kest::Boundary([&]() -> HRESULT {
    ComPtr<IGeometryCollection> bag = Create<IGeometryCollection>(CLSID_GeometryBag);
    if (!bag) return S_FALSE;
    // An empty bag loads nothing: LoadSketch refuses it and the sketch stays.
    if (ComPtr<IGeometry> restored = kest::QueryTo<IGeometry>(geometry))
      (void)bag->AddGeometry(restored.get());
    // The old sketch's area has to be refreshed before LoadSketch replaces sketch_, as afterwards
    // the tool no longer knows where the old image was. OperationUndo and OperationRedo clear the
    // flag and do this drawing themselves, once for all steps.
    if (perStepRedraw_) {
      // Drawing only: a failed draw changes no data; the next refresh draws again.
      (void)editUse_.RefreshGeometry(map_.get(), sketch_.get(), 1);
      if (LoadSketch(bag.get()))
        (void)editUse_.DrawGeometryOnMap(sketch_.get(), map_.get(), symbols_.get(), 1);
    } else {
      // The undo that called this has no result to take: the sketch stays as it was if it fails.
      (void)LoadSketch(bag.get());
    }
    return S_OK;
  });
}

// Converts the pixel tolerance at the map's current scale, so it is asked for anew at each use and
// not stored. With 2 map units to a pixel, the 3 pixels give 6 units.
double CModifyGeometryTool::Tolerance() const {
  double tolerance = kFallbackTolerance;
  // Reads with a fallback: each out value starts at what is right when the call fails.
  (void)editUse_.PixelsToMapDistance(map_.get(), kHitTolerancePixels, &tolerance);
  return tolerance;
}

ComPtr<IPoint> CModifyGeometryTool::NewPoint() const {
  return Create<IPoint>(CLSID_Point);
}

ComPtr<IPoint> CModifyGeometryTool::NewHitPoint() const {
  ComPtr<IPoint> p = NewPoint();
  if (!p) KEST_REPORT(component_, ERR_CREATE_OBJECT);
  return p;
}

// A sketch without the relation interface and a failing query both count as outside, so no
// whole-shape move starts on a doubtful answer.
bool CModifyGeometryTool::SketchContains(IPoint* point) const {
  ComPtr<ISpatialRelation> relation = sketch_.As<ISpatialRelation>();
  VARIANT_BOOL inside = VARIANT_FALSE;
  return relation && SUCCEEDED(relation->Contains(point, &inside)) && inside != VARIANT_FALSE;
}

// Finds the sketch vertex within tolerance of point. The returned part, index and kind are what
// the vertex feedbacks and EditVertex take to address it; index counts segments within the part,
// and kind tells which place on that segment was hit. Without hit tester, sketch or point, or on a
// failing test, the caller gets an untouched Hit.
CModifyGeometryTool::Hit CModifyGeometryTool::HitTestSketch(IPoint* point, IPoint* hitPoint,
                                                            double tolerance) const {
  Hit result;
  if (!hitTester_ || !sketch_ || !point) return result;
  VARIANT_BOOL hit = VARIANT_FALSE;
  LONG part = 0, index = 0, kind = 0;
  if (FAILED(hitTester_->HitTest(sketch_.get(), point, tolerance, &hit, hitPoint, &part, &index,
                                 &kind)))
    return result;
  result.vertex = hit == VARIANT_TRUE;
  result.part = part;
  result.index = index;
  result.kind = kind;
  return result;
}

// Changes the caller's point in place. lastPoint_, the point of the previous press, goes along as
// the reference and is null before the first press and after StackUndo.
void CModifyGeometryTool::SnapPoint(IPoint* point) {
  // A provider without snap agents leaves the point where it is.
  ComPtr<ISnapAgents> agents = provider_.As<ISnapAgents>();
  if (!agents || !point) return;
  LONG kind = -1;
  // A snap that fails leaves the point where the mouse is, which is the right fallback.
  (void)agents->Snap(nullptr, lastPoint_.get(), point, &kind);
}

void CModifyGeometryTool::SetCursorNamed(std::u16string_view name) {
  editUse_.SetCursorByName(cursors_.get(), name);
}

ComPtr<ISymbol> CModifyGeometryTool::SymbolNamed(UINT keyId) const {
  ComPtr<ISymbol> symbol;
  if (!symbols_) return symbol;
  // The key only borrows the string from name: name has to live until get_Item returns, and the
  // VARIANT must not be cleared, since that would free the string a second time.
  kest::Bstr name(Text(keyId));
  VARIANT key;
  VariantInit(&key);
  key.vt = VT_BSTR;
  key.bstrVal = name.get();
  if (FAILED(symbols_->get_Item(key, symbol.put()))) symbol.reset();
  return symbol;
}

// --- Finishing.

bool CModifyGeometryTool::CanFinish() const {
  // Only polygons have to pass a validity check. When the checker cannot be created or its call
  // fails, the answer is no, so an unchecked polygon does not finish.
  if (sketchType_ != kGeometryPolygon) return true;
  ComPtr<IGeometryCheck> check = Create<IGeometryCheck>(CLSID_GeometryOperator);
  if (!check) return false;
  VARIANT_BOOL valid = VARIANT_FALSE;
  if (FAILED(check->IsValid(sketch_.get(), &valid))) return false;
  return valid == VARIANT_TRUE;
}

bool CModifyGeometryTool::FinishSketch() {
  // Finishing ends a drag that was not released: its image is erased, nothing is committed.
  DropDrag();
  if (!CanFinish()) return false;
  finished_ = 1;
  active_ = 0;
  return true;
}

// --- Recording.

ComPtr<CKestOperation> CModifyGeometryTool::BeginEdit() {
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  (void)editUse_.RefreshGeometry(map_.get(), sketch_.get(), 1);
  // Call this before touching the sketch. The refresh needs the old geometry to know which area to
  // redraw, and the step has to receive the state before the edit, because several edits change
  // the geometry object in place. Without a stack, or when the step cannot begin, null is returned
  // and the edit goes ahead without being recorded.
  ComPtr<CKestOperation> step;
  if (stack_ && FAILED(BeginStep(sketch_.get(), &step))) step = nullptr;
  if (step) madeSteps_.push_back(step);
  return step;
}

// Second half of an edit: sketch_ must already hold the new geometry, as it is both recorded as
// the step's outcome and drawn. A null step skips the recording but not the drawing.
void CModifyGeometryTool::RecordEdit(CKestOperation* step, UINT nameId) {
  // The tool's steps never tell the parent stack.
  if (step) (void)EndStep(step, Text(nameId), sketch_.get(), /*tellParent=*/false);
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  (void)editUse_.DrawGeometryOnMap(sketch_.get(), map_.get(), symbols_.get(), 0);
}

// --- Dragging.

void CModifyGeometryTool::ConvertSketch() {
  // Single paths, lines, arcs and rings are turned into a polyline or polygon, the forms that the
  // drag and edit code handles. The work is done on a clone, and sketch_ is replaced only at the
  // end, so any failure leaves the sketch with its old type, which StartDrag and EditAtPoint then
  // refuse.
  if (sketchType_ != kGeometryPath && sketchType_ != kGeometryLine &&
      sketchType_ != kGeometryCircularArc && sketchType_ != kGeometryRing)
    return;
  ComPtr<IGeometry> clone;
  if (FAILED(editUse_.CloneGeometry(sketch_.get(), clone.put())) || !clone) return;
  ComPtr<IGeometry> converted;
  if (sketchType_ == kGeometryRing) {
    ComPtr<IGeometryCollection> polygon = Create<IGeometryCollection>(CLSID_Polygon);
    if (!polygon || FAILED(polygon->AddGeometry(clone.get()))) return;
    converted = polygon.As<IGeometry>();
  } else if (FAILED(editUse_.ToPolyline(clone.get(), converted.put()))) {
    return;
  }
  if (!converted) return;
  sketch_ = std::move(converted);
  sketchType_ = TypeOf(sketch_.get());
}

// Makes a feedback object already tied to the tool's display, so that callers only add a symbol
// and start it. Null means it could not be made or does not offer the interface asked for.
template <class I>
ComPtr<I> CModifyGeometryTool::NewFeedback(REFCLSID clsid) {
  ComPtr<IDisplayFeedback> feedback = Create<IDisplayFeedback>(clsid);
  if (!feedback) {
    KEST_REPORT(component_, ERR_CREATE_OBJECT);
    return nullptr;
  }
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  (void)feedback->put_Display(display_.get());
  return feedback.As<I>();
}

// Decides what a plain press grabs and arms the matching drag mode. False means that nothing was
// within reach or the drag could not start; OnMouseDown then leaves dragging_ at 0 and returns
// S_FALSE. The type is read again because an edit may have replaced the sketch without updating
// sketchType_.
bool CModifyGeometryTool::StartDrag(IPoint* point) {
  ConvertSketch();
  if (!sketch_) return false;
  sketchType_ = TypeOf(sketch_.get());
  switch (sketchType_) {
    case kGeometryPolyline:
      return StartPolylineDrag(point);
    case kGeometryPolygon:
      return StartPolygonDrag(point);
    case kGeometryEnvelope:
      return StartEnvelopeDrag(point);
    case kGeometryPoint:
    case kGeometryMultipoint:
      return StartPointDrag(point);
    default:
      return false;
  }
}

// Starts moving the whole sketch. symbolKind 1 sets the line symbol, 2 the fill symbol, and 0,
// used for envelopes, leaves the feedback's own look. feedback_ and dragMode_ are set only once
// the feedback has started, so a failed start leaves no half-armed drag behind.
bool CModifyGeometryTool::StartShapeMove(IPoint* point, int symbolKind, DragMode mode) {
  ComPtr<IMoveGeometryFeedback> feedback =
      NewFeedback<IMoveGeometryFeedback>(CLSID_MoveGeometryFeedback);
  if (!feedback) return false;
  ComPtr<IGeometryCollection> bag = Create<IGeometryCollection>(CLSID_GeometryBag);
  if (!bag) {
    KEST_REPORT(component_, ERR_CREATE_OBJECT);
    return false;
  }
  // The feedback moves a collection, so the sketch travels as the only item of a bag; CommitDrag
  // takes it out again as item 0.
  if (FAILED(bag->AddGeometry(sketch_.get()))) return false;
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  if (symbolKind == 1) (void)feedback->put_LineSymbol(SymbolNamed(IDS_RUBBER_LINE_SYMBOL).get());
  if (symbolKind == 2) (void)feedback->put_FillSymbol(SymbolNamed(IDS_RUBBER_FILL_SYMBOL).get());
  if (FAILED(feedback->Start(bag.get(), point))) return false;
  feedback_ = feedback;
  dragMode_ = mode;
  return true;
}

bool CModifyGeometryTool::StartPolylineDrag(IPoint* point) {
  if (!hitTester_) return false;
  ComPtr<IPoint> hitPoint = NewHitPoint();
  if (!hitPoint) return false;
  const double tolerance = Tolerance();
  const Hit hit = HitTestSketch(point, hitPoint.get(), tolerance);
  ComPtr<IPolyline> polyline = sketch_.As<IPolyline>();
  if (!polyline) return false;
  // A vertex takes precedence over the line it lies on: both are within tolerance there, and
  // testing the line first would make vertices impossible to grab.
  if (hit.vertex) {
    ComPtr<ILineVertexFeedback> feedback =
        NewFeedback<ILineVertexFeedback>(CLSID_LineVertexFeedback);
    if (!feedback) return false;
    // Drawing only: a failed draw changes no data; the next refresh draws again.
    (void)feedback->put_Symbol(SymbolNamed(IDS_RUBBER_LINE_SYMBOL).get());
    if (FAILED(feedback->Start(polyline.get(), hit.part, hit.index, hit.kind))) return false;
    feedback_ = feedback;
    dragMode_ = DragPolylineVertex;
    return true;
  }
  // hitPoint serves only as scratch space here; the distance decides. A press within tolerance of
  // the line anywhere between its vertices moves the whole polyline.
  double along = 0, distance = kLargest;
  // A read with a fallback: distance starts beyond any tolerance, so a failure is no hit.
  (void)polyline->QueryPointAndDistance(point, 0, hitPoint.get(), &along, &distance);
  if (distance > tolerance) return false;
  return StartShapeMove(point, 1, DragPolylineShape);
}

bool CModifyGeometryTool::StartPolygonDrag(IPoint* point) {
  if (!hitTester_) {
    KEST_REPORT(component_, ERR_CREATE_OBJECT);
    return false;
  }
  ComPtr<IPoint> hitPoint = NewHitPoint();
  if (!hitPoint) return false;
  const Hit hit = HitTestSketch(point, hitPoint.get(), Tolerance());
  ComPtr<IPolygon> polygon = sketch_.As<IPolygon>();
  if (!polygon) return false;
  if (hit.vertex) {
    ComPtr<IEditVertexFeedback> feedback =
        NewFeedback<IEditVertexFeedback>(CLSID_PolygonVertexFeedback);
    if (!feedback) return false;
    // Drawing only: a failed draw changes no data; the next refresh draws again.
    (void)feedback->put_Symbol(SymbolNamed(IDS_RUBBER_FILL_SYMBOL).get());
    if (FAILED(feedback->Start(sketch_.get(), hit.part, hit.index, hit.kind))) return false;
    feedback_ = feedback;
    dragMode_ = DragPolygonVertex;
    return true;
  }
  // Away from the vertices only a press inside the area moves it; the outline does not.
  if (!SketchContains(point)) return false;
  return StartShapeMove(point, 2, DragPolygonShape);
}

bool CModifyGeometryTool::StartEnvelopeDrag(IPoint* point) {
  if (!hitTester_) return false;
  ComPtr<IPoint> hitPoint = NewHitPoint();
  if (!hitPoint) return false;
  const Hit hit = HitTestSketch(point, hitPoint.get(), Tolerance());
  ComPtr<IEnvelope> envelope = sketch_.As<IEnvelope>();
  if (!envelope) return false;
  if (hit.vertex) {
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    // Reads with a fallback: each out value starts at what is right when the call fails.
    (void)envelope->get_XMin(&xmin);
    (void)envelope->get_YMin(&ymin);
    (void)envelope->get_XMax(&xmax);
    (void)envelope->get_YMax(&ymax);
    // The rubber rectangle keeps the corner opposite the one grabbed.
    double x = 0, y = 0;
    // hit.kind numbers the corners from the lower left by way of the upper left. For an envelope
    // from (0, 0) to (10, 5), kind 1 is the corner (0, 5), so the rectangle is anchored at (10, 0)
    // and its free corner follows the pointer.
    switch (hit.kind) {
      case 0:
        x = xmax, y = ymax;
        break;
      case 1:
        x = xmax, y = ymin;
        break;
      case 2:
        x = xmin, y = ymin;
        break;
      case 3:
        x = xmin, y = ymax;
        break;
      default:
        break;
    }
    // The feedback's point only: a failure shows the handle where the hit was, nothing is edited.
    (void)hitPoint->PutCoords(x, y);
    ComPtr<IRubberEnvelopeFeedback> feedback =
        NewFeedback<IRubberEnvelopeFeedback>(CLSID_RubberEnvelopeFeedback);
    if (!feedback) return false;
    // Drawing only: a failed draw changes no data; the next refresh draws again.
    (void)feedback->put_Symbol(SymbolNamed(IDS_RUBBER_FILL_SYMBOL).get());
    if (FAILED(feedback->Start(hitPoint.get()))) return false;
    feedback_ = feedback;
    dragMode_ = DragEnvelopeCorner;
    return true;
  }
  if (!SketchContains(point)) return false;
  return StartShapeMove(point, 0, DragEnvelopeShape);
}

// Points are dragged without a feedback object: only the mode and, for a multipoint, the index of
// the member are kept, and CommitDrag uses the release point directly.
bool CModifyGeometryTool::StartPointDrag(IPoint* point) {
  const double tolerance = Tolerance();
  const LONG type = TypeOf(sketch_.get());
  if (type == kGeometryPoint) {
    if (editUse_.PointDistance(sketch_.As<IPoint>().get(), point) > tolerance) return false;
    dragMode_ = DragPoint;
    return true;
  }
  if (type != kGeometryMultipoint) return false;
  ComPtr<IPointCollection> points = sketch_.As<IPointCollection>();
  LONG count = 0;
  if (!points || FAILED(points->get_PointCount(&count))) return false;
  LONG best = -1;
  double bestDistance = kLargest;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IPoint> member;
    if (FAILED(points->get_Point(i, member.put()))) continue;
    const double distance = editUse_.PointDistance(member.get(), point);
    // The strict comparison keeps the first of equally near members. With distances 5, 2 and 2 and
    // a tolerance of 3, member 1 is taken.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  if (best < 0 || bestDistance > tolerance) return false;
  draggedIndex_ = best;
  dragMode_ = DragPoint;
  return true;
}

HRESULT CModifyGeometryTool::CommitDrag(IPoint* releasePoint) {
  ComPtr<CKestOperation> step = BeginEdit();
  // This value survives when dragMode_ is DragNone or feedback_ lacks the expected interface, and
  // leads to the branch below that keeps the old sketch.
  HRESULT hr = E_POINTER;
  ComPtr<IGeometry> result;
  UINT nameId = IDS_OP_MOVE_VERTEX;
  switch (dragMode_) {
    case DragPolylineVertex:
      if (auto feedback = feedback_.As<ILineVertexFeedback>()) {
        ComPtr<IPolyline> moved;
        hr = feedback->Stop(moved.put());
        result = moved.As<IGeometry>();
      }
      break;
    case DragPolygonVertex:
      if (auto feedback = feedback_.As<IEditVertexFeedback>()) hr = feedback->Stop(result.put());
      break;
    case DragEnvelopeCorner:
      if (auto feedback = feedback_.As<IRubberEnvelopeFeedback>()) {
        ComPtr<IEnvelope> moved;
        hr = feedback->Stop(moved.put());
        result = moved.As<IGeometry>();
      }
      break;
    case DragPolylineShape:
    case DragPolygonShape:
    case DragEnvelopeShape:
      nameId = IDS_OP_MOVE_SKETCH;
      if (auto feedback = feedback_.As<IMoveGeometryFeedback>()) {
        ComPtr<IGeometryCollection> moved;
        hr = feedback->Stop(moved.put());
        if (SUCCEEDED(hr) && moved) hr = moved->get_Geometry(0, result.put());
      }
      break;
    case DragPoint:
      if (TypeOf(sketch_.get()) == kGeometryPoint) {
        result = kest::QueryTo<IGeometry>(releasePoint);
        hr = result ? S_OK : E_POINTER;
      } else if (auto points = sketch_.As<IPointCollection>()) {
        // The member is changed inside the current multipoint, so result is the same object as
        // sketch_. The state to return to is the one handed to the step by BeginEdit above.
        hr = points->UpdatePoint(draggedIndex_, releasePoint);
        result = sketch_;
      }
      break;
    case DragNone:
      break;
  }
  // The drag image goes before the sketch is drawn: a moved copy may lie outside the area that
  // was just redrawn.
  if (feedback_) (void)feedback_->Erase();
  if (SUCCEEDED(hr) && result) {
    sketch_ = std::move(result);
    RecordEdit(step.get(), nameId);
  } else {
    // The drag gave no geometry: the sketch stays as it was and nothing is recorded.
    if (SUCCEEDED(hr)) hr = E_FAIL;
    // Drawing only: a failed draw changes no data; the next refresh draws again.
    (void)editUse_.DrawGeometryOnMap(sketch_.get(), map_.get(), symbols_.get(), 0);
  }
  // The drag ends here whether or not it gave a geometry, so the next press starts from a clean
  // state and a failed drag cannot be committed again.
  moved_ = 0;
  dragging_ = 0;
  feedback_ = nullptr;
  dragMode_ = DragNone;
  return FAILED(hr) ? hr : S_OK;
}

// Abandons a drag without recording anything. The image has to be erased while the feedback is
// still held, as nothing else could remove it from the display afterwards.
void CModifyGeometryTool::DropDrag() {
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  if (feedback_) (void)feedback_->Erase();
  feedback_ = nullptr;
  moved_ = 0;
  dragging_ = 0;
  dragMode_ = DragNone;
}

// --- Ctrl edits.

bool CModifyGeometryTool::EditAtPoint(IPoint* point) {
  // A Ctrl press changes the number of vertices, which an envelope does not allow. wasRing is read
  // before ConvertSketch, because the conversion overwrites sketchType_.
  if (sketchType_ == kGeometryEnvelope) return false;
  const bool wasRing = sketchType_ == kGeometryRing;
  ConvertSketch();
  // The press that turns a ring into a polygon edits nothing; the next one edits the polygon.
  if (wasRing) return false;
  if (!sketch_) return false;
  sketchType_ = TypeOf(sketch_.get());
  switch (sketchType_) {
    case kGeometryPolygon:
    case kGeometryPolyline:
      return EditVertex(point);
    case kGeometryPoint:
    case kGeometryMultipoint:
      return EditMultipoint(point);
    default:
      return false;
  }
}

// Deletes the vertex under the press or, when there is none, inserts one into the nearest segment
// within tolerance. True means that the sketch was changed and the step recorded.
bool CModifyGeometryTool::EditVertex(IPoint* point) {
  if (!hitTester_) return false;
  const double tolerance = Tolerance();
  ComPtr<IPoint> hitPoint = NewPoint();
  if (!hitPoint) return false;
  const bool polygon = sketchType_ == kGeometryPolygon;
  const Hit hit = HitTestSketch(point, hitPoint.get(), tolerance);

  if (hit.vertex) {
    ComPtr<IGeometryCollection> parts = sketch_.As<IGeometryCollection>();
    ComPtr<IGeometry> part;
    if (!parts || FAILED(parts->get_Geometry(hit.part, part.put())) || !part) return false;
    ComPtr<IPointCollection> points = part.As<IPointCollection>();
    ComPtr<ISegmentCollection> segments = part.As<ISegmentCollection>();
    if (!points || !segments) return false;
    // The points of the hit part alone are counted, not those of the whole sketch. A triangle ring
    // has 4 points with its closing point and loses none; a four-sided ring has 5 and may lose
    // one.
    LONG count = 0;
    if (FAILED(points->get_PointCount(&count))) return false;
    // A ring keeps at least four points (its closing point included), a path at least two.
    if (polygon ? count <= 4 : count <= 2) return false;

    ComPtr<CKestOperation> step = BeginEdit();
    switch (hit.kind) {
      case kHitSegmentStart:
        // The edits of this switch are recorded as the sketch stands after them: a change that
        // fails is a step that changes nothing, and the sketch, the screen and the undo stay alike.
        (void)points->RemovePoints(hit.index, 1);
        if (polygon) {
          // The ring's closing point follows its (possibly new) first point.
          ComPtr<IPoint> first;
          // Removing point 0 of the ring A B C D A leaves B C D A, which no longer closes. Copying
          // the new first point over the last one gives B C D B. When another point was removed,
          // the copy changes nothing.
          if (SUCCEEDED(points->get_PointCount(&count)) &&
              SUCCEEDED(points->get_Point(0, first.put())) && first)
            (void)points->UpdatePoint(count - 1, first.get());
        }
        break;
      case kHitArcMiddle: {
        // The through point of an arc goes: the arc becomes a straight segment.
        ComPtr<ISegment> segment;
        ComPtr<ISegment> line = Create<ISegment>(CLSID_Line);
        if (SUCCEEDED(segments->get_Segment(hit.index, segment.put())) && segment && line) {
          ComPtr<IPoint> from, to;
          if (SUCCEEDED(segment->get_FromPoint(from.put()))) (void)line->put_FromPoint(from.get());
          if (SUCCEEDED(segment->get_ToPoint(to.put()))) (void)line->put_ToPoint(to.get());
          (void)segments->ReplaceSegment(hit.index, line.get());
        }
        break;
      }
      // Segment i runs from point i to point i + 1, so its end is one index further: a hit on the
      // end of segment 2 removes point 3.
      case kHitSegmentEnd:
        (void)points->RemovePoints(hit.index + 1, 1);
        break;
      default:
        break;
    }
    RecordEdit(step.get(), IDS_OP_DELETE_VERTEX);
    return true;
  }

  // No vertex under the press: a new vertex goes into the nearest segment, at the press itself.
  LONG part = 0;
  double distance = kLargest;
  ComPtr<ISegment> nearest;
  // The new vertex goes between the segment's two points and takes the index of the second: for
  // nearest segment 0, it becomes point 1 and the old point 1 moves to 2.
  const LONG index =
      editUse_.FindNearestPartSegment(point, sketch_.get(), &part, &distance, nearest.put());
  if (index < 0 || distance > tolerance) return false;
  ComPtr<CKestOperation> step = BeginEdit();
  HRESULT hr = E_POINTER;
  if (!polygon) {
    if (ComPtr<IPolyline> polyline = sketch_.As<IPolyline>())
      hr = hitTester_->InsertPolylineVertex(polyline.get(), point, part, index + 1);
  } else if (ComPtr<IPolygon> area = sketch_.As<IPolygon>()) {
    hr = hitTester_->InsertPolygonVertex(area.get(), point, part, index + 1);
  }
  if (hr != S_OK) return false;
  RecordEdit(step.get(), IDS_OP_INSERT_VERTEX);
  return true;
}

bool CModifyGeometryTool::EditMultipoint(IPoint* point) {
  // A single point cannot take a second one, so the sketch is replaced by a new multipoint holding
  // the old point and the pressed one. Both interfaces are obtained before BeginEdit, so a failure
  // up to there leaves display and stack alone.
  if (sketchType_ == kGeometryPoint) {
    ComPtr<IPoint> old = sketch_.As<IPoint>();
    ComPtr<IPointCollection> set = Create<IPointCollection>(CLSID_Multipoint);
    ComPtr<IGeometry> setGeometry = set.As<IGeometry>();
    if (!old || !setGeometry) return false;
    ComPtr<CKestOperation> step = BeginEdit();
    // Recorded as the sketch stands after them: a vertex that is not added is not in the step
    // either.
    (void)set->AddPoint(old.get());
    (void)set->AddPoint(point);
    // The sketch type stays that of a point until it is read again.
    sketch_ = std::move(setGeometry);
    RecordEdit(step.get(), IDS_OP_POINT_TO_MULTIPOINT);
    return true;
  }
  ComPtr<IPointCollection> points = sketch_.As<IPointCollection>();
  LONG count = 0;
  if (!points || FAILED(points->get_PointCount(&count))) return false;
  // The last remaining point is not removed, which would leave an empty sketch; a Ctrl press on it
  // adds another point. With more points, the first one in index order that lies within tolerance
  // goes, and the loop ends at once because the indexes behind it have shifted.
  if (count != 1) {
    const double tolerance = Tolerance();
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IPoint> member;
      if (FAILED(points->get_Point(i, member.put()))) continue;
      if (editUse_.PointDistance(member.get(), point) < tolerance) {
        ComPtr<CKestOperation> step = BeginEdit();
        // Recorded as the sketch stands after it: a failure is a step that changes nothing.
        (void)points->RemovePoints(i, 1);
        RecordEdit(step.get(), IDS_OP_DELETE_MULTIPOINT_POINT);
        return true;
      }
    }
  }
  ComPtr<CKestOperation> step = BeginEdit();
  // Recorded as the sketch stands after it: a failure is a step that changes nothing.
  (void)points->AddPoint(point);
  RecordEdit(step.get(), IDS_OP_ADD_MULTIPOINT_POINT);
  return true;
}

// --- IEditTool.

HRESULT CModifyGeometryTool::get_Geometries(IUnknown** geometryCollection) {
  // The caller receives the tool's own collection with a reference to release, not a copy, and
  // only its first item is replaced. S_FALSE with null means that there is no sketch.
  if (!geometryCollection) return E_INVALIDARG;
  *geometryCollection = nullptr;
  if (!sketch_) return S_FALSE;
  if (!input_) return E_POINTER;
  // A collection that does not take the sketch would hand the host its old geometry as if it
  // were the edited one.
  HRESULT hr = input_->ReplaceGeometry(0, sketch_.get());
  if (FAILED(hr)) return hr;
  input_->AddRef();
  *geometryCollection = input_.get();
  return S_OK;
}

// Replaces the sketch, also while the tool is active. The running drag is dropped only after the
// new collection has loaded, so a refused one disturbs neither sketch nor drag. Steps already
// recorded stay on the stack.
HRESULT CModifyGeometryTool::put_Geometries(IUnknown* geometryCollection) {
  if (!geometryCollection) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    ComPtr<IGeometryCollection> collection = kest::QueryTo<IGeometryCollection>(geometryCollection);
    if (!LoadSketch(collection.get())) {
      KEST_REPORT(component_, ERR_INIT_INPUT);
      return E_FAIL;
    }
    // A drag of the old sketch must not be committed over the new one.
    DropDrag();
    hasInput_ = 1;
    return S_OK;
  });
}

HRESULT CModifyGeometryTool::Activate(IUnknown* editProvider) {
  if (!editProvider) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    if (active_) {
      KEST_REPORT(component_, ERR_TOOL_ACTIVE);
      return E_FAIL;
    }
    if (!hasInput_) {
      KEST_REPORT(component_, ERR_NO_INPUT);
      return E_FAIL;
    }
    ComPtr<IEditProvider> provider;
    // Anything but S_OK, S_FALSE included, ends the activation before a session is bound. The
    // sketch is drawn last because drawing uses the map and symbols of that session.
    HRESULT hr = BeginActivate(editProvider, /*needsEditing=*/false, &provider);
    if (hr != S_OK) return hr;
    BindSession(std::move(provider));
    SetActive();
    // Drawing only: a failed draw changes no data; the next refresh draws again.
    (void)editUse_.DrawGeometryOnMap(sketch_.get(), map_.get(), symbols_.get(), 0);
    return S_OK;
  });
}

HRESULT CModifyGeometryTool::Deactivate() {
  return kest::Boundary([&]() -> HRESULT {
    DropDrag();  // a drag in progress ends here; the sketch and the state stay
    InitHelpers();
    return S_OK;
  });
}

HRESULT CModifyGeometryTool::OnKeyUp(SHORT /*keyCode*/, SHORT /*shift*/) {
  return S_OK;
}

HRESULT CModifyGeometryTool::OnKeyDown(SHORT keyCode, SHORT /*shift*/) {
  return kest::Boundary([&]() -> HRESULT {
    if (keyCode == kKeyEnter) {
      // A sketch that cannot finish yet stays open: the host reads get_Finished, and the key is
      // handled.
      (void)FinishSketch();
    } else if (keyCode == kKeyEsc) {
      DropDrag();  // Esc cuts a drag short: its image goes with it
      // Drawing only: a failed draw changes no data; the next refresh draws again.
      (void)editUse_.RefreshGeometry(map_.get(), sketch_.get(), 1);
      active_ = 0;
      finished_ = 0;
    }
    return S_OK;
  });
}

HRESULT CModifyGeometryTool::OnDblClick() {
  if (!active_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    // A sketch that cannot finish yet stays open: the host reads get_Finished, and the key is
    // handled.
    (void)FinishSketch();
    return S_OK;
  });
}

HRESULT CModifyGeometryTool::OnMouseDown(SHORT button, SHORT shift, LONG x, LONG y) {
  if (!active_) return S_FALSE;
  // Active without a session (made active by an undo before any activation).
  if (!map_) return E_POINTER;
  return kest::Boundary([&]() -> HRESULT {
    ComPtr<IPoint> point;
    HRESULT hr = editUse_.ScreenToMap(map_.get(), x, y, point.put());
    if (FAILED(hr)) return hr;
    if (!point) return E_POINTER;
    SnapPoint(point.get());
    lastPoint_ = point;
    if (!cursorName_.empty()) SetCursorNamed(cursorName_);
    if (button == kButtonRight) {
      // A sketch that cannot finish yet stays open: the host reads get_Finished, and the key is
      // handled.
      (void)FinishSketch();
      return S_OK;
    }
    // A drag left armed by a press released without a move belongs to that press: a new press
    // ends it first, so that no later release commits it in the name of another gesture.
    if (dragging_) DropDrag();
    if (shift == kShiftCtrl) {
      // A press that edits nothing is still the Ctrl press handled: the edit records itself.
      (void)EditAtPoint(point.get());
      return S_OK;
    }
    if (!StartDrag(point.get())) return S_FALSE;
    dragging_ = 1;
    moved_ = 0;
    return S_OK;
  });
}

// Picks the cursor, notes that the pointer moved and passes the position on to the drag image.
// moved_ is set on hovering too, which does no harm since the press that starts a drag clears it.
HRESULT CModifyGeometryTool::OnMouseMove(SHORT /*button*/, SHORT /*shift*/, LONG x, LONG y) {
  if (!active_ || !hitTester_) return S_FALSE;
  if (!map_) return E_POINTER;
  return kest::Boundary([&]() -> HRESULT {
    ComPtr<IPoint> point;
    HRESULT hr = editUse_.ScreenToMap(map_.get(), x, y, point.put());
    if (FAILED(hr)) return hr;
    if (!point) return E_POINTER;
    const double tolerance = Tolerance();
    UINT cursor = IDS_SELECT_CURSOR;
    switch (dragMode_) {
      // No drag is running, so the cursor shows what a press here would grab: a vertex first, then
      // the shape itself.
      case DragNone: {
        ComPtr<IPoint> hitPoint = NewPoint();
        if (HitTestSketch(point.get(), hitPoint.get(), tolerance).vertex) {
          cursor = IDS_MOVE_VERTEX_CURSOR;
        } else if (ComPtr<IProximity> proximity = sketch_.As<IProximity>()) {
          double distance = kLargest;
          // Reads with a fallback: each out value starts at what is right when the call fails.
          (void)proximity->QueryDistance(point.get(), &distance);
          if (distance < tolerance) cursor = IDS_MOVE_OBJECT_CURSOR;
        }
        break;
      }
      case DragPolylineVertex:
      case DragPolygonVertex:
      case DragEnvelopeCorner:
      case DragPoint:
        cursor = IDS_MOVE_VERTEX_CURSOR;
        break;
      case DragPolylineShape:
      case DragPolygonShape:
      case DragEnvelopeShape:
        cursor = IDS_MOVE_OBJECT_CURSOR;
        break;
    }
    // Kept so that OnMouseDown and OnMouseUp can set the same cursor again. The hit test above
    // used the true pointer position; only the drag image gets the snapped one.
    cursorName_ = Text(cursor);
    moved_ = 1;
    SetCursorNamed(cursorName_);
    SnapPoint(point.get());
    if (feedback_) {
      VARIANT_BOOL tracking = VARIANT_FALSE;
      // Drawing only: a failed draw changes no data; the next refresh draws again.
      if (SUCCEEDED(feedback_->get_Tracking(&tracking)) && tracking == VARIANT_TRUE)
        (void)feedback_->MoveTo(point.get());
    }
    return S_OK;
  });
}

// Commits the drag if the pointer moved since the press, and returns CommitDrag's failure when the
// drag gave no geometry.
HRESULT CModifyGeometryTool::OnMouseUp(SHORT /*button*/, SHORT /*shift*/, LONG x, LONG y) {
  if (!active_) return S_FALSE;
  // A release without movement keeps the drag armed for the next move.
  if (!dragging_ || !moved_) return S_OK;
  if (!map_) return E_POINTER;
  return kest::Boundary([&]() -> HRESULT {
    if (!cursorName_.empty()) SetCursorNamed(cursorName_);
    ComPtr<IPoint> point;
    HRESULT hr = editUse_.ScreenToMap(map_.get(), x, y, point.put());
    if (FAILED(hr)) return hr;
    if (!point) return E_POINTER;
    return CommitDrag(point.get());
  });
}

HRESULT CModifyGeometryTool::Refresh() {
  return kest::Boundary([&]() -> HRESULT {
    // The display is fetched anew before drawing. The drag image is refreshed along with the
    // sketch, so a redraw in the middle of a drag keeps both visible.
    FetchScreenDisplay();
    // Drawing only: a failed draw changes no data; the next refresh draws again.
    if (feedback_) (void)feedback_->Refresh(0);
    return editUse_.DrawGeometryOnMap(sketch_.get(), map_.get(), symbols_.get(), 0);
  });
}

// --- IOperation hooks.

HRESULT CModifyGeometryTool::OperationUndo() {
  if (!stackOperation_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    // The steps restore quietly; the tool draws the outcome once.
    perStepRedraw_ = 0;
    // The redraws only follow the sketch; the result is the undo's own, a failure passed on.
    (void)editUse_.RefreshGeometry(map_.get(), sketch_.get(), 1);
    const HRESULT hr = stackOperation_->Undo();
    (void)editUse_.DrawGeometryOnMap(sketch_.get(), map_.get(), symbols_.get(), 0);
    return FAILED(hr) ? hr : S_OK;
  });
}

HRESULT CModifyGeometryTool::OperationRedo() {
  if (!stackOperation_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    perStepRedraw_ = 0;
    // The redraws only follow the sketch; the result is the redo's own, a failure passed on.
    (void)editUse_.RefreshGeometry(map_.get(), sketch_.get(), 1);
    const HRESULT hr = stackOperation_->Redo();
    (void)editUse_.DrawGeometryOnMap(sketch_.get(), map_.get(), symbols_.get(), 0);
    return FAILED(hr) ? hr : S_OK;
  });
}

// --- IOperationStack.

HRESULT CModifyGeometryTool::put_Standalone(LONG value) {
  if (!stack_) return E_POINTER;
  return stack_->put_Standalone(value);
}

HRESULT CModifyGeometryTool::get_Standalone(LONG* value) {
  if (!stack_) return E_POINTER;
  return stack_->get_Standalone(value);
}

HRESULT CModifyGeometryTool::StackUndo() {
  if (!stack_) return S_FALSE;
  perStepRedraw_ = 1;
  ResumeDrawing();  // an unbound tool stays inactive: nothing to draw into
  lastPoint_ = nullptr;
  return stack_->Undo();
}

// Unlike StackUndo, this leaves the active and finished flags and the last press as they are.
HRESULT CModifyGeometryTool::StackRedo() {
  if (!stack_) return S_FALSE;
  perStepRedraw_ = 1;
  return stack_->Redo();
}

HRESULT CreateModifyGeometryTool(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CModifyGeometryTool>(outer, iid, ppv);
}

}  // namespace kest::edit
