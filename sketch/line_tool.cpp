#include "sketch/line_tool.h"

#include <string>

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

// The names of the recorded steps.
constexpr std::u16string_view kDrawPointStep = u"绘制点";
// This one ("draw polyline") names added segments, in polygons too; the one above ("draw point")
// names multipoint vertices and the first vertex of a part.
constexpr std::u16string_view kDrawPolylineStep = u"绘制折线";

// Point index of a part; null when it cannot be read.
ComPtr<IPoint> PointAt(IPointCollection* points, LONG index) {
  ComPtr<IPoint> p;
  if (!points || FAILED(points->get_Point(index, p.put()))) p.reset();
  return p;
}

ComPtr<ISegment> SegmentAt(ISegmentCollection* segments, LONG index) {
  ComPtr<ISegment> s;
  if (!segments || FAILED(segments->get_Segment(index, s.put()))) s.reset();
  return s;
}

// A null segment or an unreadable type gives false, so the result of SegmentAt can be passed on
// unchecked.
bool IsStraight(ISegment* segment) {
  LONG type = 0;
  return segment && SUCCEEDED(segment->get_SegmentType(&type)) && type == kGeometryLine;
}

}  // namespace

// Staging area between BuildSketch and InitSketch: a half-built result dies here and the tool's
// members never see it. segments stays null for a multipoint.
struct CLineTool::SketchParts {
  ComPtr<IGeometryCollection> result;
  ComPtr<IGeometry> sketch;
  ComPtr<ISegmentCollection> segments;
  ComPtr<IPointCollection> points;
  LONG kind = kGeometryPolyline;
  ComPtr<IPoint> last;
  ComPtr<IPoint> first;
};

CLineTool::CLineTool()
    : CStackToolBase(COMP_LINETOOL, IDS_LINE_TOOL, IDS_SKETCH_TOOL_CATEGORY, true,
                     {.refusesNullParent = true}) {
  Reset();
  InitHelpers();
}

CLineTool::~CLineTool() {
  DropFeedback(&rubberLine_);
  DropFeedback(&closingLine_);
}

// --- Internal operations -----------------------------------------------------------------------

void CLineTool::Reset() {
  CStackToolBase::Reset();
  empty_ = 0;
  sketchReady_ = 0;
  redrawPerStep_ = 0;
  DropFeedback(&rubberLine_);
  DropFeedback(&closingLine_);
  result_ = nullptr;
  sketch_ = nullptr;
  partSegments_ = nullptr;
  partPoints_ = nullptr;
  lastPoint_ = nullptr;
  firstPoint_ = nullptr;
  // The kind and the anchor stay: a deactivated tool sketches the same kind again.
}

void CLineTool::DropFeedback(ComPtr<IRubberLineFeedback>* feedback) noexcept {
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  if (*feedback) (void)(*feedback)->Erase();
  feedback->reset();
}

LONG CLineTool::CurrentSegmentCount() const {
  LONG count = 0;
  if (!partSegments_ || FAILED(partSegments_->get_SegmentCount(&count))) return 0;
  return count;
}

LONG CLineTool::CurrentPointCount() const {
  LONG count = 0;
  if (!partPoints_ || FAILED(partPoints_->get_PointCount(&count))) return 0;
  return count;
}

// Finds or creates the part to draw on: an empty collection gets a new sketch of kind_, otherwise
// item 0 is continued at its last part, index count - 1 (2 for three rings). The collection itself
// may gain a sketch or a part on the way, so put_Geometries passes a copy.
bool CLineTool::BuildSketch(IUnknown* collection, bool openClosedRing, SketchParts* parts) {
  if (collection) {
    parts->result = kest::QueryTo<IGeometryCollection>(collection);
    if (!parts->result) return false;
  } else if (FAILED(Create(CLSID_GeometryBag, &parts->result))) {
    KEST_REPORT(COMP_LINETOOL, ERR_CREATE_OBJECT);
    return false;
  }
  LONG items = 0;
  if (FAILED(parts->result->get_GeometryCount(&items))) return false;

  ComPtr<IGeometry> sketch;
  ComPtr<IGeometry> part;  // the current part of a polygon or polyline
  LONG kind = kind_;
  if (items <= 0) {
    // Nothing to continue: an empty geometry of the current kind.
    if (kind == kGeometryMultipoint) {
      if (FAILED(Create(CLSID_Multipoint, &sketch))) {
        KEST_REPORT(COMP_LINETOOL, ERR_CREATE_OBJECT);
        return false;
      }
    } else {
      if (kind != kGeometryPolygon) kind = kGeometryPolyline;
      const bool polygon = kind == kGeometryPolygon;
      if (FAILED(Create(polygon ? CLSID_Polygon : CLSID_Polyline, &sketch)) ||
          FAILED(Create(polygon ? CLSID_Ring : CLSID_Path, &part))) {
        KEST_REPORT(COMP_LINETOOL, ERR_CREATE_OBJECT);
        return false;
      }
      auto sketchParts = sketch.As<IGeometryCollection>();
      if (!sketchParts || FAILED(sketchParts->AddGeometry(part.get()))) return false;
    }
    if (FAILED(parts->result->AddGeometry(sketch.get()))) return false;
  } else {
    if (FAILED(parts->result->get_Geometry(0, sketch.put())) || !sketch) {
      // An unreadable first item: the collection is dropped and an empty sketch begins.
      return BuildSketch(nullptr, openClosedRing, parts);
    }
    // From here kind is the geometry's own, so a polygon handed to a polyline tool turns the tool
    // into a polygon tool.
    if (FAILED(sketch->get_GeometryType(&kind))) return false;
    if (kind == kGeometryPolygon || kind == kGeometryPolyline) {
      auto sketchParts = sketch.As<IGeometryCollection>();
      if (!sketchParts) return false;
      LONG count = 0;
      if (FAILED(sketchParts->get_GeometryCount(&count))) return false;
      // A geometry without parts gets an empty one, so the rest can rely on a current part.
      if (count <= 0) {
        if (FAILED(Create(kind == kGeometryPolygon ? CLSID_Ring : CLSID_Path, &part))) {
          KEST_REPORT(COMP_LINETOOL, ERR_CREATE_OBJECT);
          return false;
        }
        if (FAILED(sketchParts->AddGeometry(part.get()))) return false;
      } else if (FAILED(sketchParts->get_Geometry(count - 1, part.put())) || !part) {
        return false;
      }
    } else if (kind != kGeometryMultipoint) {
      return false;
    }
  }

  parts->sketch = sketch;
  parts->kind = kind;
  if (kind == kGeometryMultipoint) {
    parts->points = sketch.As<IPointCollection>();
    if (!parts->points) return false;
  } else {
    parts->points = part.As<IPointCollection>();
    parts->segments = part.As<ISegmentCollection>();
    if (!parts->points || !parts->segments) return false;
  }

  LONG m = 0;
  if (FAILED(parts->points->get_PointCount(&m))) return false;
  // The closing segment is taken off so that drawing goes on from the last real corner. Ring
  // A-B-C-A has three segments; removing index 2 (C-A) leaves A-B-C, the point count is read again
  // and last becomes C instead of A.
  if (m >= 2 && kind == kGeometryPolygon && openClosedRing) {
    VARIANT_BOOL closed = VARIANT_FALSE;
    auto ring = part.As<IRing>();
    LONG segments = 0;
    if (ring && SUCCEEDED(ring->get_IsClosed(&closed)) && closed != VARIANT_FALSE &&
        SUCCEEDED(parts->segments->get_SegmentCount(&segments)) && segments > 0) {
      if (FAILED(parts->segments->RemoveSegments(segments - 1, 1))) return false;
      if (FAILED(parts->points->get_PointCount(&m))) return false;
    }
  }
  // An empty part is valid and leaves first and last null.
  if (m >= 1) {
    parts->first = PointAt(parts->points.get(), 0);
    parts->last = PointAt(parts->points.get(), m - 1);
    if (!parts->first || !parts->last) return false;
  }
  return true;
}

bool CLineTool::InitSketch(IUnknown* collection, bool openClosedRing) {
  SketchParts parts;
  if (!BuildSketch(collection, openClosedRing, &parts)) return false;
  result_ = std::move(parts.result);
  sketch_ = std::move(parts.sketch);
  partSegments_ = std::move(parts.segments);
  partPoints_ = std::move(parts.points);
  kind_ = parts.kind;
  lastPoint_ = std::move(parts.last);
  firstPoint_ = std::move(parts.first);
  return true;
}

// Called for each step the stack restores, and by StartNewPart with the current sketch. The
// geometry goes into a new bag because InitSketch reads a collection; that bag becomes result_.
void CLineTool::RestoreSketch(IUnknown* geometry) {
  if (!geometry) return;
  // A step's callback has no caller to answer: a sketch that cannot be restored stays as it was.
  (void)kest::Boundary([&]() -> HRESULT {
    auto item = kest::QueryTo<IGeometry>(geometry);
    ComPtr<IGeometryCollection> bag;
    if (!item || FAILED(Create(CLSID_GeometryBag, &bag)) || FAILED(bag->AddGeometry(item.get())))
      return S_FALSE;
    // The step's geometry is restored exactly: a ring closed by a click on its first vertex
    // stays closed.
    if (!redrawPerStep_) return InitSketch(bag.get(), false) ? S_OK : S_FALSE;
    // Drawing only: a failed draw changes no data; the next refresh draws again.
    if (sketch_) (void)editUse_.RefreshGeometry(map_.get(), sketch_.get(), 1);
    if (!InitSketch(bag.get(), false)) return S_FALSE;
    (void)editUse_.DrawGeometryOnMap(sketch_.get(), map_.get(), symbols_.get(), 1);
    DropFeedback(&rubberLine_);
    DropFeedback(&closingLine_);
    StartRubberFeedback();
    return S_OK;
  });
}

// Unlike a restored step this passes true, so the ring that finishing closed is opened and its
// closing segment can be drawn anew.
void CLineTool::ReopenSketch() {
  // The reopened sketch is what InitSketch leaves: on a failure the tool keeps the sketch it had.
  if (result_) (void)InitSketch(result_.get(), true);
  DropFeedback(&rubberLine_);
  DropFeedback(&closingLine_);
  StartRubberFeedback();
}

void CLineTool::SnapPoint(IPoint* p) {
  auto agents = provider_.As<ISnapAgents>();
  if (!agents) return;
  ComPtr<IGeometry> extra;
  if (kind_ != kGeometryMultipoint) {
    if (CurrentPointCount() >= 2) {
      // The sketch's own vertices and segments are snap candidates.
      LONG items = 0;
      if (result_ && SUCCEEDED(result_->get_GeometryCount(&items)) && items > 0 &&
          FAILED(result_->get_Geometry(items - 1, extra.put())))
        extra.reset();
    } else {
      // With fewer than two points there is no segment to snap to, so the last clicked point is
      // offered instead.
      extra = anchor_;
    }
  }
  LONG kind = -1;
  // A snap that fails leaves the point where the mouse is, which is the right fallback.
  (void)agents->Snap(extra.get(), anchor_.get(), p, &kind);
}

// line is written only after Start succeeded, so on failure the caller's current rubber line is
// still there.
HRESULT CLineTool::NewRubberLine(IPoint* start, ComPtr<IRubberLineFeedback>* line) {
  ComPtr<IRubberLineFeedback> made;
  HRESULT hr = Create(CLSID_RubberLineFeedback, &made);
  if (FAILED(hr)) return hr;
  if (!display_) FetchScreenDisplay();
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  (void)made->put_Display(display_.get());
  if (auto symbol = NamedSymbol(symbols_.get(), IDS_RUBBER_LINE_SYMBOL))
    (void)made->put_Symbol(symbol.get());
  hr = made->Start(start);
  if (FAILED(hr)) return hr;
  *line = std::move(made);
  return S_OK;
}

// Rebuilds the feedbacks from lastPoint_ and the current part. The rubber line is replaced each
// time, but an existing closing line is kept, because a ring's first vertex does not move; callers
// that switched to another part or state drop it first.
void CLineTool::StartRubberFeedback() {
  if (kind_ == kGeometryMultipoint || !partSegments_ || !partPoints_) return;
  const LONG segments = CurrentSegmentCount();
  if (segments == 0) DropFeedback(&closingLine_);
  if (!lastPoint_) return;

  ComPtr<IRubberLineFeedback> rubber;
  if (FAILED(NewRubberLine(lastPoint_.get(), &rubber))) {
    KEST_REPORT(COMP_LINETOOL, ERR_CREATE_OBJECT);
    return;
  }
  DropFeedback(&rubberLine_);
  rubberLine_ = std::move(rubber);

  if (kind_ != kGeometryPolygon || closingLine_ || segments < 1) return;
  ComPtr<ISegment> first = SegmentAt(partSegments_.get(), 0);
  // A polygon gets its closing line once the ring could enclose an area: after A-B there is none,
  // after A-B-C it runs from A to the pointer. A single curved segment is enough.
  if (!first || (segments == 1 && IsStraight(first.get()))) return;
  ComPtr<IPoint> start;
  if (FAILED(first->get_FromPoint(start.put())) || !start) return;
  ComPtr<IRubberLineFeedback> closing;
  if (FAILED(NewRubberLine(start.get(), &closing))) {
    KEST_REPORT(COMP_LINETOOL, ERR_CREATE_OBJECT);
    return;
  }
  firstPoint_ = std::move(start);
  closingLine_ = std::move(closing);
}

void CLineTool::StartNewPart() {
  if (kind_ == kGeometryMultipoint || !sketch_ || !partSegments_ || !partPoints_) return;
  const LONG segments = CurrentSegmentCount();
  // A part that cannot stand alone is not left behind: with no segment, or one straight segment in
  // a polygon, the call does nothing and the click continues the current part.
  if (segments == 0) return;
  const bool polygon = kind_ == kGeometryPolygon;
  if (polygon && segments == 1 && IsStraight(SegmentAt(partSegments_.get(), 0).get())) return;
  auto sketchParts = sketch_.As<IGeometryCollection>();
  if (!sketchParts) return;

  // The new part is made before the current ring is closed, so a failure changes nothing.
  ComPtr<IGeometry> part;
  if (FAILED(Create(polygon ? CLSID_Ring : CLSID_Path, &part))) {
    KEST_REPORT(COMP_LINETOOL, ERR_CREATE_OBJECT);
    return;
  }
  if (polygon) {
    ComPtr<IPoint> first = PointAt(partPoints_.get(), 0);
    if (!first || FAILED(partPoints_->AddPoint(first.get()))) return;
  }
  if (FAILED(sketchParts->AddGeometry(part.get()))) return;
  // Selects the redrawing branch of the RestoreSketch call below, which reads the sketch again and
  // so makes the part just added the current one. It is empty, so lastPoint_ stays null and the
  // same click sets its first vertex.
  redrawPerStep_ = 1;
  lastPoint_ = nullptr;
  firstPoint_ = nullptr;
  DropFeedback(&rubberLine_);
  DropFeedback(&closingLine_);
  RestoreSketch(sketch_.get());
}

void CLineTool::FinishSketch() {
  if (!sketch_) return;
  RemoveZeroLengthParts();
  VARIANT_BOOL empty = VARIANT_TRUE;
  if (FAILED(editUse_.IsEmptyGeometry(sketch_.get(), &empty))) return;
  if (empty != VARIANT_FALSE) {
    // Nothing to finish yet: the rubber line stops, and the tool stays active and unfinished.
    // The lone first vertex is not doubled: that would leave a zero-length segment behind.
    if (rubberLine_) {
      ComPtr<ILine> ignored;
      // Clean-up where the part ends: the rubber line is dropped next.
      (void)rubberLine_->Stop(ignored.put());
    }
    return;
  }
  if (!CompleteSketch()) return;
  DropFeedback(&rubberLine_);
  DropFeedback(&closingLine_);
  if (stack_) (void)stack_->Add(nullptr);  // the steps undone and not redone are gone
  active_ = 0;
  finished_ = 1;
}

void CLineTool::RemoveZeroLengthParts() {
  // A finished sketch holds no zero-length segment (two clicks on one pixel, a click on the
  // vertex before).
  if (RemoveZeroLengthSegments(sketch_.get())) {
    // The current part may have become a lone point.
    const LONG m = CurrentPointCount();
    if (m >= 1) lastPoint_ = PointAt(partPoints_.get(), m - 1);
  }
}

bool CLineTool::CompleteSketch() {
  RemoveZeroLengthParts();
  VARIANT_BOOL empty = VARIANT_TRUE;
  if (FAILED(editUse_.IsEmptyGeometry(sketch_.get(), &empty)) || empty != VARIANT_FALSE)
    return false;
  auto sketchParts = sketch_.As<IGeometryCollection>();
  LONG count = 0;
  if (!sketchParts || FAILED(sketchParts->get_GeometryCount(&count)) || count <= 0) return false;

  if (kind_ == kGeometryPolygon) {
    const LONG segments = CurrentSegmentCount();
    if (segments == 0) {
      if (count == 1) return false;
      if (FAILED(sketchParts->RemoveGeometries(count - 1, 1))) return false;
    } else if (segments == 1 && IsStraight(SegmentAt(partSegments_.get(), 0).get())) {
      // A ring of one straight segment has no area: such a polygon is not finished, whether the
      // ring is its only part or not.
      return false;
    } else {
      // Two or more segments, or one arc: a closing line back to the first vertex, unless the
      // last click already closed the ring.
      auto ring = partSegments_.As<IRing>();
      VARIANT_BOOL closed = VARIANT_FALSE;
      if (ring && SUCCEEDED(ring->get_IsClosed(&closed)) && closed != VARIANT_FALSE) return true;
      ComPtr<ISegment> closing;
      if (FAILED(Create(CLSID_Line, &closing))) {
        KEST_REPORT(COMP_LINETOOL, ERR_CREATE_OBJECT);
        return false;
      }
      ComPtr<ISegment> lastSegment = SegmentAt(partSegments_.get(), segments - 1);
      ComPtr<ISegment> firstSegment = SegmentAt(partSegments_.get(), 0);
      ComPtr<IPoint> from, to;
      if (!lastSegment || !firstSegment || FAILED(lastSegment->get_ToPoint(from.put())) ||
          FAILED(firstSegment->get_FromPoint(to.put())) ||
          FAILED(closing->put_FromPoint(from.get())) || FAILED(closing->put_ToPoint(to.get())) ||
          FAILED(partSegments_->AddSegment(closing.get())))
        return false;
    }
  } else if (kind_ == kGeometryPolyline) {
    if (CurrentSegmentCount() == 0 && FAILED(sketchParts->RemoveGeometries(count - 1, 1)))
      return false;
  }
  return true;
}

void CLineTool::KeepFinishedSketchComplete() {
  // The closing segment of a finished polygon is not a recorded step: a redone step gives back
  // the open ring, which is closed again here. What cannot be finished is not finished.
  if (finished_ && sketch_ && !CompleteSketch()) finished_ = 0;
}

// Esc empties only the current part; earlier parts stay in the sketch, but the whole stack is
// cleared, so their steps cannot be undone one by one any more. A multipoint has no segments and
// loses all its points.
void CLineTool::ClearCurrentPart() {
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  if (sketch_) (void)editUse_.RefreshGeometry(map_.get(), sketch_.get(), 1);
  anchor_ = nullptr;
  if (sketch_ && partSegments_) {
    lastPoint_ = nullptr;
    firstPoint_ = nullptr;
    // Let go of the rubber line too: held, it would follow the pointer again from the vertex
    // that was just cleared.
    DropFeedback(&rubberLine_);
    DropFeedback(&closingLine_);
    // Drawing only: a failed draw changes no data; the next refresh draws again.
    (void)editUse_.RefreshGeometry(map_.get(), sketch_.get(), 1);
    // Clean-up where the part ends: the sketch is redrawn from what is left, and the private stack
    // is cleared.
    (void)partSegments_->RemoveAllSegments();
  } else if (partPoints_) {
    (void)partPoints_->RemoveAllPoints();
  }
  if (stack_) (void)stack_->Clear();
  finished_ = 0;
}

void CLineTool::AddMultipointVertex(IPoint* p) {
  if (!sketch_ || !partPoints_) return;
  // A multipoint vertex that was not added is not in the sketch that is drawn: the click did
  // nothing.
  (void)RecordStep(sketch_.get(), kDrawPointStep, [&] { return partPoints_->AddPoint(p); });
}

HRESULT CLineTool::AddFirstVertex(IPoint* p) {
  if (!sketch_ || !partPoints_) return S_FALSE;
  ComPtr<IRubberLineFeedback> rubber;
  // The rubber line is made before the vertex is recorded: if it cannot be made, the part is
  // unchanged, and if recording fails, the started line is erased.
  if (FAILED(NewRubberLine(p, &rubber))) return S_FALSE;
  const HRESULT hr =
      RecordStep(sketch_.get(), kDrawPointStep, [&] { return partPoints_->AddPoint(p); });
  if (FAILED(hr)) {
    DropFeedback(&rubber);
    return hr;
  }
  DropFeedback(&rubberLine_);
  rubberLine_ = std::move(rubber);
  lastPoint_ = p;
  return S_OK;
}

// The segment comes from the rubber line itself: it is moved to the snapped click and stopped, and
// the line that Stop returns joins the part.
HRESULT CLineTool::AddSegmentTo(IPoint* p) {
  if (!rubberLine_ || !sketch_ || !partPoints_ || !partSegments_) return S_FALSE;
  // A rubber line stopped by a finish that found nothing to finish starts again at the last
  // vertex, so that the segment taken from it joins the part.
  VARIANT_BOOL tracking = VARIANT_TRUE;
  if (SUCCEEDED(rubberLine_->get_Tracking(&tracking)) && tracking == VARIANT_FALSE &&
      FAILED(rubberLine_->Start(lastPoint_.get())))
    return S_FALSE;
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  (void)rubberLine_->MoveTo(p);
  ComPtr<ILine> line;
  if (FAILED(rubberLine_->Stop(line.put())) || !line) return S_FALSE;
  auto segment = line.As<ISegment>();
  if (!segment) return S_FALSE;
  // Dropped before recording; StartRubberFeedback below makes a new one from p, or from the old
  // lastPoint_ if the step failed.
  DropFeedback(&rubberLine_);

  const HRESULT hr = RecordStep(sketch_.get(), kDrawPolylineStep, [&]() -> HRESULT {
    if (CurrentPointCount() == 1) {
      // The lone first vertex becomes the start of the first segment.
      ComPtr<IPoint> first = PointAt(partPoints_.get(), 0);
      if (!first) return E_FAIL;
      HRESULT changed = segment->put_FromPoint(first.get());
      if (FAILED(changed)) return changed;
      // The vertex is removed first because the segment A-B brings A with it; if adding the
      // segment fails, A is put back.
      changed = partPoints_->RemoveAllPoints();
      if (FAILED(changed)) return changed;
      changed = partSegments_->AddSegment(segment.get());
      // Clean-up on a path that fails: the vertex is put back; the first failure is returned.
      if (FAILED(changed)) (void)partPoints_->AddPoint(first.get());
      return changed;
    }
    return partSegments_->AddSegment(segment.get());
  });
  if (SUCCEEDED(hr)) lastPoint_ = p;
  StartRubberFeedback();
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CLineTool::AddZeroLengthLine() {
  if (kind_ == kGeometryMultipoint || !sketch_ || !partSegments_ || !partPoints_ || !lastPoint_)
    return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    ComPtr<ILine> line;
    HRESULT hr = Create(CLSID_Line, &line);
    if (FAILED(hr)) return hr;
    hr = line->PutCoords(lastPoint_.get(), lastPoint_.get());
    if (FAILED(hr)) return hr;
    auto segment = line.As<ISegment>();
    if (!segment) return E_NOINTERFACE;
    // On a part of one vertex the segment takes the vertex's place, as a second click does.
    return RecordStep(sketch_.get(), kDrawPolylineStep,
                      [&] { return partSegments_->AddSegment(segment.get()); });
  });
}

// --- IEditTool ---------------------------------------------------------------------------------

HRESULT CLineTool::get_Geometries(IUnknown** geometryCollection) {
  if (!geometryCollection) return E_INVALIDARG;
  *geometryCollection = nullptr;
  if (!result_) return S_FALSE;
  ComPtr<IGeometryCollection> copy;
  HRESULT hr = editUse_.CloneGeometryCollection(result_.get(), copy.put());
  if (FAILED(hr)) return hr;
  *geometryCollection = kest::QueryTo<IUnknown>(copy.get()).Detach();
  return S_OK;
}

HRESULT CLineTool::put_Geometries(IUnknown* geometryCollection) {
  if (!geometryCollection) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    ComPtr<IGeometryCollection> copy;
    // Copying first keeps the opening of a closed ring, and later drawing, out of the host's own
    // geometry. On failure the earlier sketch stays.
    if (FAILED(editUse_.CloneGeometryCollection(geometryCollection, copy.put())) ||
        !InitSketch(copy.get(), true)) {
      KEST_REPORT(COMP_LINETOOL, ERR_INIT_INPUT);
      return E_FAIL;
    }
    sketchReady_ = 1;
    // Rubber lines of the sketch that was replaced would start at a vertex it no longer has.
    if (rubberLine_ || closingLine_) {
      DropFeedback(&rubberLine_);
      DropFeedback(&closingLine_);
      if (active_) StartRubberFeedback();
    }
    return S_OK;
  });
}

HRESULT CLineTool::Activate(IUnknown* editProvider) {
  return kest::Boundary([&]() -> HRESULT {
    // Kept so that a failure to build the first sketch can put the old map back; BeginActivate may
    // already have set the new one.
    ComPtr<IUnknown> previousMap = map_;
    ComPtr<IEditProvider> provider;
    HRESULT hr = BeginActivate(editProvider, false, &provider);
    if (hr != S_OK) return hr;
    if (!sketchReady_) {
      if (!InitSketch(nullptr, true)) {
        KEST_REPORT(COMP_LINETOOL, ERR_INIT_INPUT);
        map_ = previousMap;
        return E_FAIL;
      }
      sketchReady_ = 1;
    } else if (finished_ && result_) {
      // Finishing closed the last ring or removed an empty last part: go on from the sketch as
      // it is now, not from the part that was current before.
      (void)InitSketch(result_.get(), true);
    }
    BindSession(std::move(provider));
    // Drawing only: a failed draw changes no data; the next refresh draws again.
    (void)editUse_.DrawGeometryOnMap(sketch_.get(), map_.get(), symbols_.get(), 1);
    SetActive();
    DropFeedback(&rubberLine_);
    DropFeedback(&closingLine_);
    // A sketch handed in earlier is continued from its last vertex at once, without a first click.
    StartRubberFeedback();
    return S_OK;
  });
}

HRESULT CLineTool::OnKeyUp(SHORT /*keyCode*/, SHORT /*shift*/) {
  return S_OK;
}

HRESULT CLineTool::OnKeyDown(SHORT keyCode, SHORT /*shift*/) {
  if (!active_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    if (keyCode == kKeyEsc)
      ClearCurrentPart();
    else if (keyCode == kKeyEnter)
      FinishSketch();
    // S_OK tells the host that the tool is done; after an Enter that could not finish, and after
    // Esc, the answer is S_FALSE.
    return finished_ ? S_OK : S_FALSE;
  });
}

HRESULT CLineTool::OnDblClick() {
  if (!active_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    FinishSketch();
    return S_OK;
  });
}

HRESULT CLineTool::OnMouseMove(SHORT /*button*/, SHORT /*shift*/, LONG x, LONG y) {
  if (!active_) return S_FALSE;
  if (!cursors_) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    editUse_.SetCursorByName(cursors_.get(), ResourceText(IDS_DRAW_CURSOR));
    ComPtr<IPoint> p;
    if (FAILED(editUse_.ScreenToMap(map_.get(), x, y, p.put())) || !p) return S_FALSE;
    SnapPoint(p.get());
    // Drawing only: a failed draw changes no data; the next refresh draws again.
    if (rubberLine_) (void)rubberLine_->MoveTo(p.get());
    if (closingLine_) (void)closingLine_->MoveTo(p.get());
    return S_OK;
  });
}

HRESULT CLineTool::OnMouseUp(SHORT /*button*/, SHORT /*shift*/, LONG /*x*/, LONG /*y*/) {
  if (!active_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    editUse_.SetCursorByName(cursors_.get(), ResourceText(IDS_DRAW_CURSOR));
    return S_OK;
  });
}

HRESULT CLineTool::OnMouseDown(SHORT button, SHORT shift, LONG x, LONG y) {
  if (!active_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    editUse_.SetCursorByName(cursors_.get(), ResourceText(IDS_DRAW_CURSOR));
    ComPtr<IPoint> p;
    if (FAILED(editUse_.ScreenToMap(map_.get(), x, y, p.put())) || !p) return S_FALSE;
    SnapPoint(p.get());
    anchor_ = p;
    if (button == kButtonRight) {
      FinishSketch();
      return S_OK;
    }
    if (shift == kShiftCtrl) StartNewPart();
    if (button != kButtonLeft) return S_OK;
    if (kind_ == kGeometryMultipoint) {
      AddMultipointVertex(p.get());
      return S_OK;
    }
    return lastPoint_ ? AddSegmentTo(p.get()) : AddFirstVertex(p.get());
  });
}

HRESULT CLineTool::Refresh() {
  return kest::Boundary([&]() -> HRESULT {
    FetchScreenDisplay();
    // Drawing only: a failed draw changes no data; the next refresh draws again.
    if (rubberLine_) (void)rubberLine_->Refresh(0);
    if (closingLine_) (void)closingLine_->Refresh(0);
    return editUse_.DrawGeometryOnMap(sketch_.get(), map_.get(), symbols_.get(), 0);
  });
}

// --- IOperation and IOperationStack ------------------------------------------------------------

HRESULT CLineTool::OperationUndo() {
  if (!stackOperation_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    // With the flag clear, RestoreSketch only rebuilds the members for each step, so five undone
    // steps cost one refresh before and one drawing after them, not five of each.
    redrawPerStep_ = 0;
    // Drawing only: a failed draw changes no data; the next refresh draws again.
    if (sketch_) (void)editUse_.RefreshGeometry(map_.get(), sketch_.get(), 1);
    const HRESULT hr = stackOperation_->Undo();
    (void)editUse_.DrawGeometryOnMap(sketch_.get(), map_.get(), symbols_.get(), 0);
    DropFeedback(&rubberLine_);
    DropFeedback(&closingLine_);
    StartRubberFeedback();
    return FAILED(hr) ? hr : S_OK;
  });
}

HRESULT CLineTool::OperationRedo() {
  if (!stackOperation_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    redrawPerStep_ = 0;
    // Drawing only: a failed draw changes no data; the next refresh draws again.
    if (sketch_) (void)editUse_.RefreshGeometry(map_.get(), sketch_.get(), 1);
    const HRESULT hr = stackOperation_->Redo();
    KeepFinishedSketchComplete();
    (void)editUse_.DrawGeometryOnMap(sketch_.get(), map_.get(), symbols_.get(), 0);
    DropFeedback(&rubberLine_);
    DropFeedback(&closingLine_);
    if (!finished_) StartRubberFeedback();
    return FAILED(hr) ? hr : S_OK;
  });
}

HRESULT CLineTool::StackUndo() {
  if (!stack_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    // Steps undone one at a time are redrawn one at a time. The anchor goes because it may be the
    // very vertex taken back.
    redrawPerStep_ = 1;
    anchor_ = nullptr;
    // Only a tool bound to a map goes back into drawing: an unbound one made active could never
    // be activated again.
    const bool reopen = map_ && finished_;
    if (map_) {
      active_ = 1;
      finished_ = 0;
    }
    // Finishing is no step of its own: with steps left, undoing a finished tool reopens it and
    // also takes back its last vertex or segment.
    const HRESULT hr = stack_->Undo();
    // With no step left to undo the finished sketch itself is opened again.
    if (reopen && hr == S_FALSE) ReopenSketch();
    return hr;
  });
}

HRESULT CLineTool::StackRedo() {
  if (!stack_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    redrawPerStep_ = 1;
    const HRESULT hr = stack_->Redo();
    if (finished_ && hr == S_OK) {
      KeepFinishedSketchComplete();
      DropFeedback(&rubberLine_);
      DropFeedback(&closingLine_);
      // Drawing is for the eye only; the sketch is what it is whether or not it shows.
      (void)editUse_.DrawGeometryOnMap(sketch_.get(), map_.get(), symbols_.get(), 1);
    }
    return hr;
  });
}

// Declared in creators.h; the class table refers to it.
HRESULT CreateLineTool(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CLineTool>(outer, iid, ppv);
}

}  // namespace kest::edit
