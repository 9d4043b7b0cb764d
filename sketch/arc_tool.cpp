#include "sketch/arc_tool.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "common/report_error.h"
#include "common/resources.h"
#include "editor/tool_access.h"
#include "kestedit/ids.h"
#include "kestrt/boundary.h"
#include "kestrt/creation.h"
#include "sketch/zero_length.h"

namespace kest::edit {
namespace {

using kest::ComPtr;
using tool_access::Create;
using tool_access::NamedSymbol;
using tool_access::ResourceText;

// The names of the two recorded steps.
constexpr std::u16string_view kDrawPointStep = u"绘制点";
constexpr std::u16string_view kDrawArcStep = u"绘制圆弧";

// True when either of the platform's two degeneracy tests refuses the arc.
bool IsDegenerateArc(ICircularArc* arc) {
  // A null arc counts as not degenerate, so the caller has to test for null itself.
  if (!arc) return false;
  VARIANT_BOOL degenerate = VARIANT_FALSE;
  // A test that fails to run does not refuse the arc; the second test then decides alone.
  if (SUCCEEDED(arc->get_IsDegenerate(&degenerate)) && degenerate != VARIANT_FALSE) return true;
  degenerate = VARIANT_FALSE;
  return SUCCEEDED(arc->get_IsDegenerate2(&degenerate)) && degenerate != VARIANT_FALSE;
}

// Gives null for a missing collection or a failed read, so callers check the point before using
// it.
ComPtr<IPoint> PointAt(IPointCollection* points, LONG index) {
  ComPtr<IPoint> p;
  if (!points || FAILED(points->get_Point(index, p.put()))) p.reset();
  return p;
}

// True when the part's first segment is a straight line.
bool FirstSegmentIsLine(ISegmentCollection* segments) {
  // An empty or unreadable part gives false, so callers that need exactly one straight segment
  // check the segment count as well.
  ComPtr<ISegment> segment;
  if (!segments || FAILED(segments->get_Segment(0, segment.put())) || !segment) return false;
  LONG type = 0;
  return SUCCEEDED(segment->get_SegmentType(&type)) && type == kGeometryLine;
}

}  // namespace

CArcTool::CArcTool()
    : CStackToolBase(COMP_ARCTOOL, IDS_ARC_TOOL, IDS_SKETCH_TOOL_CATEGORY, true,
                     {.ignoresTruncate = true, .canUndoWithoutStack = S_FALSE}) {
  Reset();
  InitHelpers();
}

CArcTool::~CArcTool() {
  DropRubberArc();
  DropClosingLine();
}

// --- IEditTool.

HRESULT CArcTool::get_Geometries(IUnknown** geometryCollection) {
  if (!geometryCollection) return E_INVALIDARG;
  *geometryCollection = nullptr;
  // Without a sketch the caller gets S_FALSE and a null pointer, not an error.
  if (!result_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    ComPtr<IGeometryCollection> copy;
    // The caller receives a clone and owns the reference handed over by Detach; result_ itself
    // stays with the tool.
    HRESULT hr = editUse_.CloneGeometryCollection(result_.get(), copy.put());
    if (FAILED(hr)) return hr;
    *geometryCollection = copy.Detach();
    return S_OK;
  });
}

// Works on a clone because InitSketch adopts the collection it is given and may change it, adding
// a missing part or taking the closing segment off a ring.
HRESULT CArcTool::put_Geometries(IUnknown* geometryCollection) {
  if (!geometryCollection) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    ComPtr<IGeometryCollection> copy;
    if (FAILED(editUse_.CloneGeometryCollection(geometryCollection, copy.put())) ||
        !InitSketch(copy.get())) {
      KEST_REPORT(component_, ERR_INIT_INPUT);
      return E_FAIL;
    }
    // Tells Activate to keep this sketch instead of building an empty one.
    sketchReady_ = 1;
    return S_OK;
  });
}

HRESULT CArcTool::Activate(IUnknown* editProvider) {
  return kest::Boundary([&]() -> HRESULT {
    const ComPtr<IUnknown> previousMap = map_;
    ComPtr<IEditProvider> provider;
    HRESULT hr = BeginActivate(editProvider, /*needsEditing=*/false, &provider);
    if (hr != S_OK) return hr;
    if (!sketchReady_) {
      if (!InitSketch(nullptr)) {
        map_ = previousMap;
        KEST_REPORT(component_, ERR_INIT_INPUT);
        return E_FAIL;
      }
      sketchReady_ = 1;
    } else if (finished_ && result_) {
      // Finishing closed the last ring or removed an empty last part: go on from the sketch as
      // it is now, at the last real vertex, not after the closing segment. Members it cannot
      // rebuild stay as they were.
      (void)InitSketch(result_.get());
    }
    BindSession(std::move(provider));
    // Drawing only: a failed draw changes no data; the next refresh draws again.
    (void)editUse_.DrawGeometryOnMap(sketch_.get(), map_.get(), symbols_.get(), 1);
    StartRubberFeedback();
    SetActive();
    return S_OK;
  });
}

HRESULT CArcTool::OnKeyUp(SHORT /*keyCode*/, SHORT /*shift*/) {
  return S_OK;
}

HRESULT CArcTool::OnKeyDown(SHORT keyCode, SHORT /*shift*/) {
  if (!active_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    if (keyCode == kKeyEnter)
      FinishSketch();
    else if (keyCode == kKeyEsc)
      CancelPart();
    return finished_ ? S_OK : S_FALSE;
  });
}

HRESULT CArcTool::OnDblClick() {
  if (!active_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    FinishSketch();
    // Returned even when FinishSketch found nothing it could finish.
    return S_OK;
  });
}

HRESULT CArcTool::OnMouseMove(SHORT /*button*/, SHORT /*shift*/, LONG x, LONG y) {
  if (!active_) return S_FALSE;
  if (!cursors_) return E_POINTER;
  return kest::Boundary([&]() -> HRESULT {
    editUse_.SetCursorByName(cursors_.get(), ResourceText(IDS_DRAW_CURSOR));
    ComPtr<IPoint> p;
    if (FAILED(editUse_.ScreenToMap(map_.get(), x, y, p.put())) || !p) return S_FALSE;
    SnapPoint(p.get());
    if (rubberArc_) {
      // Drawing only: a failed draw changes no data; the next refresh draws again.
      (void)rubberArc_->MoveTo(p.get());
      // Remembered only while a rubber arc follows the pointer; CancelPart adds this position to
      // the area it redraws.
      lastMouse_ = p;
    }
    if (closingLine_) (void)closingLine_->MoveTo(p.get());
    return S_OK;
  });
}

HRESULT CArcTool::OnMouseUp(SHORT /*button*/, SHORT /*shift*/, LONG /*x*/, LONG /*y*/) {
  if (!active_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    editUse_.SetCursorByName(cursors_.get(), ResourceText(IDS_DRAW_CURSOR));
    return S_OK;
  });
}

HRESULT CArcTool::OnMouseDown(SHORT button, SHORT shift, LONG x, LONG y) {
  if (!active_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    editUse_.SetCursorByName(cursors_.get(), ResourceText(IDS_DRAW_CURSOR));
    ComPtr<IPoint> p;
    if (FAILED(editUse_.ScreenToMap(map_.get(), x, y, p.put())) || !p) return S_FALSE;
    SnapPoint(p.get());
    anchor_ = p;

    if (button == kButtonRight) {
      FinishSketch();
      clicked_.clear();
      if (finished_) return S_OK;
    }
    if (shift == kShiftCtrl) StartNewPart();
    if (button != kButtonLeft || !partPoints_ || !partSegments_) return S_OK;

    if (!start_) {
      // The first vertex of a part. The rubber arc is made first, so that a failure leaves the
      // tool as it was.
      ComPtr<IRubberArcFeedback> arc;
      if (FAILED(Create(CLSID_RubberArcFeedback, &arc))) return S_FALSE;
      DropRubberArc();
      if (!display_) FetchScreenDisplay();
      // Drawing only: a failed draw changes no data; the next refresh draws again.
      if (display_) (void)arc->put_Display(display_.get());
      if (auto symbol = NamedSymbol(symbols_.get(), IDS_RUBBER_LINE_SYMBOL))
        (void)arc->put_Symbol(symbol.get());
      // Drawing only: a rubber arc that did not start shows nothing, and the vertex is recorded
      // either way.
      (void)arc->Start(p.get());
      rubberArc_ = arc;
      const LONG points = PartPointCount();
      // The count read after the step is the result: a vertex that was not added stops the click.
      (void)RecordStep(sketch_.get(), kDrawPointStep,
                       [&]() -> HRESULT { return partPoints_->AddPoint(p.get()); });
      if (PartPointCount() <= points) {
        DropRubberArc();
        return S_FALSE;
      }
      start_ = p;
      clicked_.push_back(p);
      return S_OK;
    }

    if (!through_) {
      // The point the arc passes through.
      if (!rubberArc_) StartRubberFeedback();
      if (!rubberArc_) return S_FALSE;
      through_ = p;
      clicked_.push_back(p);
      // Drawing only: the through point is kept in through_, the rubber arc only shows it.
      (void)rubberArc_->AddPoint(p.get());
      return S_OK;
    }

    // The end of the arc. The rubber arc is moved to the click first, so that the arc ends where
    // the next one starts even when no mouse move came before the click.
    if (!rubberArc_) return S_FALSE;
    // Drawing only: a failed draw changes no data; the next refresh draws again.
    (void)rubberArc_->MoveTo(p.get());
    lastMouse_ = p;
    through_ = nullptr;
    ComPtr<ICircularArc> arc;
    // A stop that fails leaves arc empty, which the next line refuses.
    (void)rubberArc_->Stop(arc.put());
    clicked_.push_back(lastMouse_);
    if (!arc) return S_FALSE;
    if (IsDegenerateArc(arc.get())) {
      // Refused silently: the tool waits for a new through point.
      anchor_ = start_;
      DropRubberArc();
      StartRubberFeedback();
      return S_FALSE;
    }
    auto segment = arc.As<ISegment>();
    if (!segment) return S_FALSE;
    LONG points = PartPointCount();
    if (points == 1) {
      // The arc already starts at the lone vertex (the rubber arc began there): this only makes it
      // exact.
      if (auto only = PointAt(partPoints_.get(), 0)) (void)segment->put_FromPoint(only.get());
    }
    // Erased before the sketch is drawn over it.
    DropRubberArc();
    const LONG segments = PartSegmentCount();
    // The segment count read after the step is the result: an arc that was not added is not
    // followed.
    (void)RecordStep(sketch_.get(), kDrawArcStep,
                     [&]() -> HRESULT { return partSegments_->AddSegment(segment.get()); });
    const bool added = PartSegmentCount() > segments;
    if (added) start_ = p;
    StartRubberFeedback();
    return added ? S_OK : S_FALSE;
  });
}

HRESULT CArcTool::Refresh() {
  return kest::Boundary([&]() -> HRESULT {
    // Fetched anew even when a display is already held; the drawing methods fetch one only when
    // display_ is null.
    FetchScreenDisplay();
    // Drawing only: a failed draw changes no data; the next refresh draws again.
    if (rubberArc_) (void)rubberArc_->Refresh(0);
    if (closingLine_) (void)closingLine_->Refresh(0);
    return editUse_.DrawGeometryOnMap(sketch_.get(), map_.get(), symbols_.get(), 0);
  });
}

// --- The tool as one operation.

HRESULT CArcTool::OperationUndo() {
  if (!stackOperation_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    // With 0 here, a RestoreSketch that runs during the step only swaps the sketch in. The
    // redrawing is done once in this method: the old shape is refreshed before the step, while
    // sketch_ still refers to it, and the resulting shape is drawn afterwards.
    redrawPerStep_ = 0;
    // Drawing only: a failed draw changes no data; the next refresh draws again.
    if (map_ && sketch_) (void)editUse_.RefreshGeometry(map_.get(), sketch_.get(), 1);
    const HRESULT hr = stackOperation_->Undo();
    (void)editUse_.DrawGeometryOnMap(sketch_.get(), map_.get(), symbols_.get(), 0);
    // Both previews are dropped explicitly because StartRubberFeedback would keep them in some
    // cases: it returns before replacing the rubber arc when start_ is null, and it leaves an
    // existing closing line alone.
    DropRubberArc();
    DropClosingLine();
    StartRubberFeedback();
    // The previews are rebuilt even if the step failed; other success codes are reported as S_OK.
    return FAILED(hr) ? hr : S_OK;
  });
}

HRESULT CArcTool::OperationRedo() {
  if (!stackOperation_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    // Same order as in OperationUndo: refresh the old shape, run the step, draw the result,
    // rebuild the previews.
    redrawPerStep_ = 0;
    // Drawing only: a failed draw changes no data; the next refresh draws again.
    if (map_ && sketch_) (void)editUse_.RefreshGeometry(map_.get(), sketch_.get(), 1);
    const HRESULT hr = stackOperation_->Redo();
    (void)editUse_.DrawGeometryOnMap(sketch_.get(), map_.get(), symbols_.get(), 0);
    DropRubberArc();
    DropClosingLine();
    StartRubberFeedback();
    return FAILED(hr) ? hr : S_OK;
  });
}

// --- The tool as a stack.

HRESULT CArcTool::StackUndo() {
  if (!stack_) return S_FALSE;
  // With 1 here, RestoreSketch does its own erasing and drawing, since this method draws nothing
  // itself.
  redrawPerStep_ = 1;
  // Only a tool bound to a map goes back into drawing: a reset tool made active would refuse
  // every later Activate as a second one.
  if (map_) {
    // FinishSketch left active_ at 0 and finished_ at 1; undoing reopens the sketch for more
    // clicks.
    active_ = 1;
    finished_ = 0;
  }
  // The last click may belong to the step being undone, so it no longer serves as a snapping
  // reference.
  anchor_ = nullptr;
  return stack_->Undo();
}

HRESULT CArcTool::StackRedo() {
  if (!stack_) return S_FALSE;
  // Unlike StackUndo, redo leaves active_, finished_ and anchor_ as they are.
  redrawPerStep_ = 1;
  return stack_->Redo();
}

// --- Internal operations.

void CArcTool::Reset() {
  CStackToolBase::Reset();
  // The next Activate will build an empty sketch unless put_Geometries supplies one first.
  sketchReady_ = 0;
  result_ = nullptr;
  sketch_ = nullptr;
  partSegments_ = nullptr;
  partPoints_ = nullptr;
  start_ = nullptr;
  through_ = nullptr;
  first_ = nullptr;
  lastMouse_ = nullptr;
  DropRubberArc();
  DropClosingLine();
  redrawPerStep_ = 0;
  empty_ = 1;
}

void CArcTool::InitHelpers() {
  CStackToolBase::InitHelpers();
  // Reset does not empty this list, so the constructor relies on this call following it.
  clicked_.clear();
}

void CArcTool::RestoreSketch(IUnknown* geometry) {
  // A step's callback has no caller to answer: a sketch that cannot be restored stays as it was.
  (void)kest::Boundary([&]() -> HRESULT {
    auto shape = kest::QueryTo<IGeometry>(geometry);
    if (!shape) return S_FALSE;
    ComPtr<IGeometryCollection> bag;
    if (FAILED(Create(CLSID_GeometryBag, &bag)) || FAILED(bag->AddGeometry(shape.get())))
      return S_FALSE;
    // The step's geometry is restored exactly: an arc that closed the ring stays.
    if (!redrawPerStep_) {
      // The undo that called this has no result to take: the sketch stays as it was if it fails.
      (void)InitSketch(bag.get(), false);
      return S_OK;
    }
    DropRubberArc();
    DropClosingLine();
    // Drawing only: a failed draw changes no data; the next refresh draws again.
    if (map_ && sketch_) (void)editUse_.RefreshGeometry(map_.get(), sketch_.get(), 1);
    if (InitSketch(bag.get(), false))
      (void)editUse_.DrawGeometryOnMap(sketch_.get(), map_.get(), symbols_.get(), 1);
    StartRubberFeedback();
    return S_OK;
  });
}

HRESULT CArcTool::AddZeroLengthArc() {
  if (!sketch_ || !partSegments_ || !start_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    ComPtr<ICircularArc> arc;
    HRESULT hr = Create(CLSID_CircularArc, &arc);
    if (FAILED(hr)) return hr;
    hr = arc->PutCoordsByThreePoints(start_.get(), start_.get(), start_.get());
    if (FAILED(hr)) return hr;
    auto segment = arc.As<ISegment>();
    if (!segment) return E_NOINTERFACE;
    return RecordStep(sketch_.get(), kDrawArcStep,
                      [&] { return partSegments_->AddSegment(segment.get()); });
  });
}

bool CArcTool::InitSketch(IUnknown* collection, bool openClosedRing) {
  ComPtr<IGeometryCollection> result;
  if (collection) {
    result = kest::QueryTo<IGeometryCollection>(collection);
    if (!result) return false;
  } else if (FAILED(Create(CLSID_GeometryBag, &result))) {
    KEST_REPORT(component_, ERR_CREATE_OBJECT);
    return false;
  }

  LONG count = 0;
  if (FAILED(result->get_GeometryCount(&count))) return false;
  ComPtr<IGeometry> geometry;
  ComPtr<IGeometry> part;
  LONG kind = kind_;
  if (count <= 0) {
    // Nothing to continue: an empty polygon of one ring, or an empty polyline of one path.
    kind = kind_ == kGeometryPolygon ? kGeometryPolygon : kGeometryPolyline;
    const bool polygon = kind == kGeometryPolygon;
    ComPtr<IGeometryCollection> parts;
    if (FAILED(Create(polygon ? CLSID_Polygon : CLSID_Polyline, &parts)) ||
        FAILED(Create(polygon ? CLSID_Ring : CLSID_Path, &part))) {
      KEST_REPORT(component_, ERR_CREATE_OBJECT);
      return false;
    }
    if (FAILED(parts->AddGeometry(part.get()))) return false;
    geometry = parts.As<IGeometry>();
    if (!geometry || FAILED(result->AddGeometry(geometry.get()))) return false;
  } else {
    if (FAILED(result->get_Geometry(0, geometry.put())) || !geometry)
      return InitSketch(nullptr, openClosedRing);
    LONG type = kGeometryNull;
    if (FAILED(geometry->get_GeometryType(&type))) return false;
    if (type != kGeometryPolygon && type != kGeometryPolyline) return false;
    auto parts = geometry.As<IGeometryCollection>();
    LONG partCount = 0;
    if (!parts || FAILED(parts->get_GeometryCount(&partCount))) return false;
    if (partCount <= 0) {
      if (FAILED(Create(type == kGeometryPolygon ? CLSID_Ring : CLSID_Path, &part))) {
        KEST_REPORT(component_, ERR_CREATE_OBJECT);
        return false;
      }
      if (FAILED(parts->AddGeometry(part.get()))) return false;
    } else if (FAILED(parts->get_Geometry(partCount - 1, part.put())) || !part) {
      return false;
    }
    kind = type;
  }

  auto segments = part.As<ISegmentCollection>();
  auto points = part.As<IPointCollection>();
  if (!segments || !points) return false;
  LONG pointCount = 0;
  // Reads with a fallback: each out value starts at what is right when the call fails.
  (void)points->get_PointCount(&pointCount);
  if (pointCount >= 2 && kind == kGeometryPolygon && openClosedRing) {
    // Sketching goes on at the last real vertex of a closed ring.
    VARIANT_BOOL closed = VARIANT_FALSE;
    auto ring = part.As<IRing>();
    LONG segmentCount = 0;
    if (ring && SUCCEEDED(ring->get_IsClosed(&closed)) && closed != VARIANT_FALSE &&
        SUCCEEDED(segments->get_SegmentCount(&segmentCount)) && segmentCount > 0)
      // The point count read next is the result: a closing segment that stays is counted.
      (void)segments->RemoveSegments(segmentCount - 1, 1);
    // Reads with a fallback: each out value starts at what is right when the call fails.
    (void)points->get_PointCount(&pointCount);
  }
  ComPtr<IPoint> start, first;
  if (pointCount >= 1) {
    start = PointAt(points.get(), pointCount - 1);
    if (kind == kGeometryPolygon) first = PointAt(points.get(), 0);
  }

  result_ = std::move(result);
  sketch_ = std::move(geometry);
  partSegments_ = std::move(segments);
  partPoints_ = std::move(points);
  kind_ = kind;
  start_ = std::move(start);
  first_ = std::move(first);
  through_ = nullptr;
  return true;
}

void CArcTool::SnapPoint(IPoint* p) {
  auto agents = kest::QueryTo<ISnapAgents>(provider_.get());
  // Without snap agents the point stays as clicked; callers go on using the same p either way.
  if (!agents || !p) return;
  // The sketch's own vertices and segments are candidates once the part has two points.
  IGeometry* extra = PartPointCount() >= 2 ? sketch_.get() : static_cast<IGeometry*>(anchor_.get());
  LONG kind = -1;
  // A snap that fails leaves the point where the mouse is, which is the right fallback.
  (void)agents->Snap(extra, anchor_.get(), p, &kind);
}

void CArcTool::StartRubberFeedback() {
  if (!partSegments_ || !partPoints_) return;
  // A new rubber arc has no through point: the next click gives it one.
  through_ = nullptr;
  const LONG segments = PartSegmentCount();
  // A part with no segments has nothing to close, so a line left from earlier drawing goes.
  if (segments == 0) DropClosingLine();
  if (!start_) return;

  ComPtr<IRubberArcFeedback> arc;
  // Created before the old one is dropped, so a failure here keeps the present rubber arc.
  if (FAILED(Create(CLSID_RubberArcFeedback, &arc))) {
    KEST_REPORT(component_, ERR_CREATE_OBJECT);
    return;
  }
  DropRubberArc();
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  if (auto symbol = NamedSymbol(symbols_.get(), IDS_RUBBER_LINE_SYMBOL))
    (void)arc->put_Symbol(symbol.get());
  if (!display_) FetchScreenDisplay();
  if (display_) (void)arc->put_Display(display_.get());
  // Drawing only: a rubber arc that did not start shows nothing; the clicks are kept apart.
  (void)arc->Start(start_.get());
  rubberArc_ = std::move(arc);

  // Polygons: a rubber line from the ring's first vertex closes it to the pointer, once the ring
  // is more than a single straight segment.
  if (!IsPolygon() || closingLine_ || segments < 1) return;
  // One arc already encloses an area with its chord, while one straight segment does not, so only
  // the arc gets a closing line.
  if (segments == 1 && FirstSegmentIsLine(partSegments_.get())) return;
  ComPtr<IRubberLineFeedback> line;
  if (FAILED(Create(CLSID_RubberLineFeedback, &line))) {
    KEST_REPORT(component_, ERR_CREATE_OBJECT);
    return;
  }
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  if (auto symbol = NamedSymbol(symbols_.get(), IDS_RUBBER_LINE_SYMBOL))
    (void)line->put_Symbol(symbol.get());
  ComPtr<ISegment> firstSegment;
  ComPtr<IPoint> first;
  // The vertex is read from the geometry where possible; if that fails, the first_ already held is
  // used.
  if (SUCCEEDED(partSegments_->get_Segment(0, firstSegment.put())) && firstSegment &&
      SUCCEEDED(firstSegment->get_FromPoint(first.put())) && first)
    first_ = first;
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  if (display_) (void)line->put_Display(display_.get());
  // Drawing only: a closing line that did not start shows nothing.
  if (first_) (void)line->Start(first_.get());
  closingLine_ = std::move(line);
}

void CArcTool::StartNewPart() {
  if (!sketch_ || !partSegments_ || !partPoints_) return;
  const LONG segments = PartSegmentCount();
  // An empty part is already a new part; adding another would leave an empty one behind.
  if (segments == 0) return;
  if (IsPolygon() && segments == 1 && FirstSegmentIsLine(partSegments_.get())) return;
  auto parts = sketch_.As<IGeometryCollection>();
  if (!parts) return;
  ComPtr<IGeometry> part;
  // Created before the ring is closed, so a failure here leaves the current part unchanged.
  if (FAILED(Create(IsPolygon() ? CLSID_Ring : CLSID_Path, &part))) {
    KEST_REPORT(component_, ERR_CREATE_OBJECT);
    return;
  }
  if (IsPolygon()) {
    // The ring is closed back to its first vertex.
    ComPtr<IPoint> first = first_ ? first_ : PointAt(partPoints_.get(), 0);
    // The ring is closed by the geometry's own rules when it is stored; this only shows it closed.
    if (first) (void)partPoints_->AddPoint(first.get());
  }
  if (FAILED(parts->AddGeometry(part.get()))) return;
  // RestoreSketch is used below just to move the part members to the new last part, without
  // redrawing.
  redrawPerStep_ = 0;
  start_ = nullptr;
  first_ = nullptr;
  through_ = nullptr;
  DropRubberArc();
  DropClosingLine();
  // A second reference keeps the geometry alive while RestoreSketch replaces sketch_.
  const ComPtr<IGeometry> sketch = sketch_;
  RestoreSketch(sketch.get());
}

void CArcTool::FinishSketch() {
  if (!sketch_ || !partSegments_ || !partPoints_) return;
  // A finished sketch holds no zero-length segment; the current part may become a lone point.
  if (RemoveZeroLengthSegments(sketch_.get())) FollowLastPart();
  VARIANT_BOOL empty = VARIANT_TRUE;
  // Reads with a fallback: each out value starts at what is right when the call fails.
  (void)editUse_.IsEmptyGeometry(sketch_.get(), &empty);
  if (empty != VARIANT_FALSE) {
    // Nothing to finish: the tool stops taking input without finishing. The lone first vertex
    // is not doubled: the next arc would start after a zero-length segment.
    if (rubberArc_) {
      ComPtr<ICircularArc> dropped;
      // Clean-up where the part ends: the rubber arc is dropped next.
      (void)rubberArc_->Stop(dropped.put());
    }
    DropRubberArc();
    DropClosingLine();
    // Add(nullptr) only cuts the redo tail of the private stack; nothing is pushed, so nothing is
    // lost.
    if (stack_) (void)stack_->Add(nullptr);
    active_ = 0;
    finished_ = 0;
    return;
  }

  auto parts = sketch_.As<IGeometryCollection>();
  LONG count = 0;
  if (!parts || FAILED(parts->get_GeometryCount(&count)) || count <= 0) return;
  const LONG segments = PartSegmentCount();
  bool removed = false;
  if (IsPolygon()) {
    if (segments == 0 || (segments == 1 && FirstSegmentIsLine(partSegments_.get()))) {
      // An empty ring, or one straight segment, cannot be a ring: it goes unless it is all.
      if (count == 1) return;
      removed = SUCCEEDED(parts->RemoveGeometries(count - 1, 1));
    } else if (auto ring = partSegments_.As<IRing>()) {
      // Clean-up where the part ends: a ring that cannot close is stored open and refused as a
      // polygon there.
      (void)ring->Close();
    }
  } else if (segments == 0) {
    removed = SUCCEEDED(parts->RemoveGeometries(count - 1, 1));
  }
  if (removed) FollowLastPart();
  DropRubberArc();
  DropClosingLine();
  // Add(nullptr) only cuts the redo tail of the private stack; nothing is pushed, so nothing is
  // lost.
  if (stack_) (void)stack_->Add(nullptr);
  active_ = 0;
  finished_ = 1;
}

// Points the part members at the last part of the existing sketch_. Unlike InitSketch it does not
// reopen a closed ring, and a failed read leaves the members unchanged.
void CArcTool::FollowLastPart() {
  auto parts = sketch_.As<IGeometryCollection>();
  LONG count = 0;
  if (!parts || FAILED(parts->get_GeometryCount(&count)) || count <= 0) return;
  ComPtr<IGeometry> part;
  if (FAILED(parts->get_Geometry(count - 1, part.put())) || !part) return;
  auto segments = part.As<ISegmentCollection>();
  auto points = part.As<IPointCollection>();
  if (!segments || !points) return;
  LONG pointCount = 0;
  // Reads with a fallback: each out value starts at what is right when the call fails.
  (void)points->get_PointCount(&pointCount);
  partSegments_ = std::move(segments);
  partPoints_ = std::move(points);
  start_ = pointCount > 0 ? PointAt(partPoints_.get(), pointCount - 1) : nullptr;
  first_ = pointCount > 0 && IsPolygon() ? PointAt(partPoints_.get(), 0) : nullptr;
  through_ = nullptr;
}

void CArcTool::CancelPart() {
  if (start_) {
    anchor_ = nullptr;
    // The rubber arc reached as far as the pointer, so that position counts towards the area to
    // redraw.
    if (lastMouse_) clicked_.push_back(lastMouse_);
    DropRubberArc();
    DropClosingLine();
    // Drawing only: a failed draw changes no data; the next refresh draws again.
    if (auto area = ClickedEnvelope())
      (void)editUse_.RefreshGeometry(map_.get(), area.As<IGeometry>().get(), 1);
    clicked_.clear();
    // Clean-up where the sketch ends: the part and the private stack are dropped with it.
    if (partSegments_) (void)partSegments_->RemoveAllSegments();
    if (stack_) (void)stack_->Clear();
    start_ = nullptr;
    through_ = nullptr;
    first_ = nullptr;
  }
  finished_ = 0;
}

// May return null, when no click could be read and the part has no bounds.
ComPtr<IEnvelope> CArcTool::ClickedEnvelope() {
  ComPtr<IEnvelope> area;
  if (!clicked_.empty()) {
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    // Lets the first readable point seed the box. Points (5, 7) and (2, 9) give x from 2 to 5 and
    // y from 7 to 9; starting from the initial zeros would stretch the box to the origin.
    bool any = false;
    for (const ComPtr<IPoint>& p : clicked_) {
      double x = 0, y = 0;
      if (!p || FAILED(p->QueryCoords(&x, &y))) continue;
      xmin = any ? std::min(xmin, x) : x;
      ymin = any ? std::min(ymin, y) : y;
      xmax = any ? std::max(xmax, x) : x;
      ymax = any ? std::max(ymax, y) : y;
      any = true;
    }
    if (any && SUCCEEDED(Create(CLSID_Envelope, &area))) {
      // A temporary refresh area: a corner that is not put only makes the redrawn area smaller or
      // larger.
      (void)area->put_XMin(xmin);
      (void)area->put_YMin(ymin);
      (void)area->put_XMax(xmax);
      (void)area->put_YMax(ymax);
    }
  }
  // An arc may bulge beyond its three points: the part's own bounds are redrawn too.
  ComPtr<IEnvelope> bounds;
  auto part = partSegments_.As<IGeometry>();
  if (part && SUCCEEDED(part->get_Envelope(bounds.put())) && bounds) {
    // A temporary refresh area: see above.
    if (area)
      (void)area->Union(bounds.get());
    else
      area = std::move(bounds);
  }
  return area;
}

void CArcTool::DropRubberArc() {
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  if (rubberArc_) (void)rubberArc_->Erase();
  rubberArc_ = nullptr;
}

void CArcTool::DropClosingLine() {
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  if (closingLine_) (void)closingLine_->Erase();
  closingLine_ = nullptr;
}

LONG CArcTool::PartPointCount() {
  LONG count = 0;
  // A failed read counts as 0, so the before and after comparisons in OnMouseDown take it as
  // nothing added.
  if (!partPoints_ || FAILED(partPoints_->get_PointCount(&count))) return 0;
  return count;
}

LONG CArcTool::PartSegmentCount() {
  LONG count = 0;
  if (!partSegments_ || FAILED(partSegments_->get_SegmentCount(&count))) return 0;
  return count;
}

HRESULT CreateArcTool(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  // Because the function is noexcept, an exception leaving this call would end the process instead
  // of reaching the caller.
  return kest::CreateComObject<CArcTool>(outer, iid, ppv);
}

}  // namespace kest::edit
