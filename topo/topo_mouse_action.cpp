// The topology edit tool's mouse handling: the three handlers with their modes, the rectangle
// selection, the hover tests against the selection, the three drags and their ends, and the
// Ctrl+click vertex edit.
#include <cfloat>

#include "common/report_error.h"
#include "kestrt/boundary.h"
#include "topo/topo_edit_tool.h"

namespace kest::edit {

using kest::ComPtr;

namespace {

constexpr std::u16string_view kSelectCursor = u"SelectCursor";
constexpr std::u16string_view kMoveObjectCursor = u"MoveObjectCursor";
constexpr std::u16string_view kMoveVertexCursor = u"MoveVertexCursor";

template <class I>
ComPtr<I> NewObject(REFCLSID clsid) {
  ComPtr<I> p;
  // A failed creation comes back as null instead of an error code, so callers test the pointer.
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, kest::IidOfV<I>, p.put_void())))
    return nullptr;
  return p;
}

// A new point at (x, y); null when it cannot be made.
ComPtr<IPoint> PointAt(double x, double y) {
  ComPtr<IPoint> p = NewObject<IPoint>(CLSID_Point);
  if (p && FAILED(p->PutCoords(x, y))) return nullptr;
  return p;
}

// A new straight segment from a to b.
ComPtr<ILine> LineBetween(IPoint* a, IPoint* b) {
  ComPtr<ILine> line = NewObject<ILine>(CLSID_Line);
  // The direction matters to callers that chain segments: EndMoveEdges needs its closing line to
  // run from the moved end to the old one.
  if (!line || FAILED(line->put_FromPoint(a)) || FAILED(line->put_ToPoint(b))) return nullptr;
  return line;
}

// The coordinates of a point (0, 0 when it has none).
void CoordsOf(IPoint* p, double* x, double* y) {
  *x = *y = 0.0;
  // Both values are reset after a failed query, so a half-written pair is not passed on.
  if (p && FAILED(p->QueryCoords(x, y))) *x = *y = 0.0;
}

// An independent copy of a path.
ComPtr<IPath> ClonePath(IPath* path) {
  ComPtr<IClone> source = kest::QueryTo<IClone>(path);
  ComPtr<IClone> copy;
  if (!source || FAILED(source->Clone(copy.put())) || !copy) return nullptr;
  return copy.As<IPath>();
}

// True when the path ends where it starts.
bool IsClosedPath(IPath* path) {
  ComPtr<IPoint> from, to;
  if (FAILED(path->get_FromPoint(from.put())) || FAILED(path->get_ToPoint(to.put())) || !from ||
      !to)
    return false;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  CoordsOf(from.get(), &x0, &y0);
  CoordsOf(to.get(), &x1, &y1);
  return x0 == x1 && y0 == y1;
}

// Part 0 of a polyline as a path.
ComPtr<IPath> FirstPart(IUnknown* polyline) {
  // ReplaceEdge takes a path, while vertex insertion and the vertex drag hand back a polyline;
  // this bridges the two.
  ComPtr<IGeometryCollection> parts = kest::QueryTo<IGeometryCollection>(polyline);
  ComPtr<IGeometry> part;
  if (!parts || FAILED(parts->get_Geometry(0, part.put())) || !part) return nullptr;
  return part.As<IPath>();
}

}  // namespace

// --- Coordinates.

HRESULT CTopoEditTool::ScreenPointToMap(LONG x, LONG y, IPoint** point) {
  // The transform is fetched from the map's view on each call, so the result follows the current
  // zoom and pan. Without a map or a display the mouse handlers stop here and leave the mode as it
  // was.
  if (!map_ || !point) return E_INVALIDARG;
  ComPtr<IMapView> view = kest::QueryTo<IMapView>(map_.get());
  ComPtr<IScreenDisplay> display;
  ComPtr<IDisplayTransform> transform;
  if (!view || FAILED(view->get_ScreenDisplay(display.put())) || !display ||
      FAILED(display->get_DisplayTransform(transform.put())) || !transform)
    return E_INVALIDARG;
  return transform->ToMapPoint(x, y, point);
}

HRESULT CTopoEditTool::PixelDistanceToMap(LONG pixels, double* distance) {
  if (!map_ || !distance) return E_INVALIDARG;
  ComPtr<IMapView> view = kest::QueryTo<IMapView>(map_.get());
  ComPtr<IScreenDisplay> display;
  ComPtr<IDisplayTransform> transform;
  if (!view || FAILED(view->get_ScreenDisplay(display.put())) || !display ||
      FAILED(display->get_DisplayTransform(transform.put())) || !transform)
    return E_INVALIDARG;
  LONG basis = 0;
  // Reads with a fallback: each out value starts at what is right when the call fails.
  (void)transform->get_DistanceBasis(&basis);
  return transform->ToMapDistance(basis, pixels, distance);
}

// --- Mouse handlers.

CTopoEditTool::Gesture CTopoEditTool::HoverGesture() const noexcept {
  // Turns the flags left by the hover tests into one gesture. A vertex counts only together with
  // its edge: edgeHit_ and vertexHit_ without nodeHit_ give kVertex, while nodeHit_ and vertexHit_
  // without edgeHit_ give kNone.
  if (edgeHit_ && !nodeHit_ && !vertexHit_) return Gesture::kEdges;
  if (!edgeHit_ && nodeHit_ && !vertexHit_) return Gesture::kNode;
  if (edgeHit_ && !nodeHit_ && vertexHit_) return Gesture::kVertex;
  return Gesture::kNone;
}

// Gives the cursor and the start, track and end steps of a gesture. OnMouseDown, OnMouseMove and
// OnMouseUp each look the gesture up again from the hit flags, so the flags must stay unchanged
// for the length of a drag.
const CTopoEditTool::DragSteps* CTopoEditTool::StepsOf(Gesture gesture) noexcept {
  static const DragSteps kEdges{kMoveObjectCursor, &CTopoEditTool::StartMoveEdges,
                                &CTopoEditTool::TrackMoveEdges, &CTopoEditTool::EndMoveEdges};
  static const DragSteps kNode{kMoveVertexCursor, &CTopoEditTool::StartMoveNode,
                               &CTopoEditTool::TrackMoveNode, &CTopoEditTool::EndMoveNode};
  static const DragSteps kVertex{kMoveVertexCursor, &CTopoEditTool::StartMoveVertex,
                                 &CTopoEditTool::TrackMoveVertex, &CTopoEditTool::EndMoveVertex};
  switch (gesture) {
    case Gesture::kEdges:
      return &kEdges;
    case Gesture::kNode:
      return &kNode;
    case Gesture::kVertex:
      return &kVertex;
    // No gesture yields null, which the handlers take as nothing to drag.
    case Gesture::kNone:
      break;
  }
  return nullptr;
}

HRESULT CTopoEditTool::OnMouseDown(SHORT button, SHORT shift, LONG x, LONG y) {
  if (!active_ && finished_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    ComPtr<IPoint> point;
    if (FAILED(ScreenPointToMap(x, y, point.put())) || !point) return E_INVALIDARG;
    lastDownPoint_ = point;
    if (button == kButtonLeft && shift == kShiftNone && mode_ == TopoModeSelect) {
      SetCursorByName(kSelectCursor);
      // The handlers answer S_OK for a handled button; each step reports its own failures.
      (void)StartRubberBand(point.get());
    } else if (button == kButtonLeft && shift == kShiftNone && mode_ == TopoModeSelected) {
      mode_ = TopoModeDragging;
      if (const DragSteps* steps = StepsOf(HoverGesture())) {
        SetCursorByName(steps->cursor);
        // The handlers answer S_OK for a handled button; each step reports its own failures.
        (void)(this->*steps->start)(point.get());
      } else {
        SetCursorByName(kSelectCursor);
        // The handlers answer S_OK for a handled button; each step reports its own failures.
        (void)StartRubberBand(point.get());
        mode_ = TopoModeSelect;
      }
    } else if (button == kButtonLeft && shift == kShiftCtrl && mode_ == TopoModeSelected) {
      if (!verticesHidden_ && edgeHit_) {
        SetCursorByName(kMoveObjectCursor);
        // The handlers answer S_OK for a handled button; each step reports its own failures.
        (void)EditEdgeVertex(point.get());
      }
      edgeHit_ = nodeHit_ = vertexHit_ = false;
    }
    return S_OK;
  });
}

HRESULT CTopoEditTool::OnMouseMove(SHORT button, SHORT shift, LONG x, LONG y) {
  if (!active_ && finished_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    ComPtr<IPoint> point;
    if (FAILED(ScreenPointToMap(x, y, point.put())) || !point) return E_INVALIDARG;
    if (button == kButtonNone && shift == kShiftNone && mode_ == TopoModeSelect) {
      SetCursorByName(kSelectCursor);
    } else if (button == kButtonLeft && shift == kShiftNone && mode_ == TopoModeSelect) {
      SetCursorByName(kSelectCursor);
      // The handlers answer S_OK for a handled button; each step reports its own failures.
      (void)TrackRubberBand(point.get());
      rubberBandDragged_ = true;
    } else if (button == kButtonNone && (shift == kShiftNone || shift == kShiftCtrl) &&
               mode_ == TopoModeSelected) {
      SetCursorByName(kSelectCursor);
      // Hit tests: a failure is no hit, which the next press finds.
      (void)HitTestNodesAndEdges(point.get());
      if (edgeHit_ && !verticesHidden_)
        (void)HitTestEdgeVertex(point.get());
      else
        vertexHit_ = false;
    } else if (button == kButtonLeft && shift == kShiftNone && mode_ == TopoModeDragging) {
      if (const DragSteps* steps = StepsOf(HoverGesture())) {
        SetCursorByName(steps->cursor);
        // The handlers answer S_OK for a handled button; each step reports its own failures.
        (void)(this->*steps->track)(point.get());
      }
    }
    return S_OK;
  });
}

HRESULT CTopoEditTool::OnMouseUp(SHORT button, SHORT shift, LONG x, LONG y) {
  if (!active_ && finished_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    ComPtr<IPoint> point;
    if (FAILED(ScreenPointToMap(x, y, point.put())) || !point) return E_INVALIDARG;
    lastUpPoint_ = point;
    if (button == kButtonLeft && shift == kShiftNone && mode_ == TopoModeSelect) {
      SetCursorByName(kSelectCursor);
      // The handlers answer S_OK for a handled button; each step reports its own failures.
      (void)SelectByRubberBand(point.get());
      rubberBandDragged_ = false;
    } else if (button == kButtonLeft && shift == kShiftNone && mode_ == TopoModeDragging) {
      // The end of a drag reports its own failures (a write-back that fails is reported there).
      if (const DragSteps* steps = StepsOf(HoverGesture())) (void)(this->*steps->end)(point.get());
      mode_ = TopoModeSelected;
      edgeHit_ = nodeHit_ = vertexHit_ = false;
      nearestNode_.reset();
      nearestEdge_.reset();
      SetCursorByName(kSelectCursor);
    }
    return S_OK;
  });
}

// --- The rectangle selection.

HRESULT CTopoEditTool::SaveViewExtent() {
  if (!map_) return E_INVALIDARG;
  // The old extent goes first, so a failure leaves null and the next rectangle selection tries
  // again.
  savedExtent_ = nullptr;
  ComPtr<IMapView> view = kest::QueryTo<IMapView>(map_.get());
  if (!view || FAILED(view->get_Extent(savedExtent_.put())) || !savedExtent_) {
    savedExtent_ = nullptr;
    return E_INVALIDARG;
  }
  return S_OK;
}

bool CTopoEditTool::ViewExtentChanged() {
  if (!map_ || !savedExtent_) return false;
  ComPtr<IMapView> view = kest::QueryTo<IMapView>(map_.get());
  ComPtr<IEnvelope> current;
  if (!view || FAILED(view->get_Extent(current.put())) || !current) return false;
  double cxmax = 0, cxmin = 0, cymax = 0, cymin = 0, sxmax = 0, sxmin = 0, symax = 0, symin = 0;
  // Reads with a fallback: each out value starts at what is right when the call fails.
  (void)current->get_XMax(&cxmax);
  (void)current->get_XMin(&cxmin);
  (void)current->get_YMax(&cymax);
  (void)current->get_YMin(&cymin);
  (void)savedExtent_->get_XMax(&sxmax);
  (void)savedExtent_->get_XMin(&sxmin);
  (void)savedExtent_->get_YMax(&symax);
  (void)savedExtent_->get_YMin(&symin);
  // The model holds what the saved extent showed: any part of the view outside it (zoomed out,
  // panned) may show features the model lacks.
  return cxmax > sxmax || cxmin < sxmin || cymax > symax || cymin < symin;
}

HRESULT CTopoEditTool::RebuildTopology(IUnknown* any) {
  if (!any) return E_INVALIDARG;
  // BuildTopology reports its own failure and leaves the model empty.
  (void)BuildTopology();
  return S_OK;
}

HRESULT CTopoEditTool::StartRubberBand(IPoint* point) {
  if (!point) return E_INVALIDARG;
  // Each press makes a new feedback object, which replaces the one left from an earlier rectangle.
  rubberBandFeedback_ = NewObject<IRubberEnvelopeFeedback>(CLSID_RubberEnvelopeFeedback);
  if (!rubberBandFeedback_) return E_INVALIDARG;
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  (void)rubberBandFeedback_->put_Display(display_.get());
  // Drawing only: a band that did not start shows nothing.
  (void)rubberBandFeedback_->Start(point);
  return S_OK;
}

HRESULT CTopoEditTool::TrackRubberBand(IPoint* point) {
  if (!point) return E_INVALIDARG;
  if (!rubberBandFeedback_) return S_FALSE;
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  (void)rubberBandFeedback_->MoveTo(point);
  return S_OK;
}

// Finishes the rectangle and turns it into the selection: brings the model up to date, selects by
// the rectangle's shape, sets the mode, then refills edgeMap_ and nodeMap_ and draws what they
// hold.
HRESULT CTopoEditTool::SelectByRubberBand(IPoint* point) {
  if (!point) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    // The model is built on demand: at the first selection, after a failed build, or when the view
    // has changed. The extent is saved first because the build searches within it.
    if (!savedExtent_ || ViewExtentChanged()) {
      // An extent not saved is saved at the next build: ViewExtentChanged finds it.
      (void)SaveViewExtent();
      // BuildTopology reports its own failure and leaves the model empty.
      (void)BuildTopology();
    }
    if (!rubberBandFeedback_) return S_FALSE;
    if (!topoModel_) return E_INVALIDARG;

    if (!rubberBandDragged_) {
      // A click selects a one-pixel square whose corner is the press point.
      double d = 0.0;
      // Reads with a fallback: each out value starts at what is right when the call fails.
      (void)PixelDistanceToMap(1, &d);
      double x = 0, y = 0;
      // With a press at (100, 200) and a pixel of 0.5 map units, the opposite corner becomes
      // (100.5, 200.5). The release point stands in when no press point was kept.
      CoordsOf(lastDownPoint_ ? lastDownPoint_.get() : point, &x, &y);
      // Drawing only: a failed draw changes no data; the next refresh draws again.
      if (ComPtr<IPoint> corner = PointAt(x + d, y + d))
        (void)rubberBandFeedback_->MoveTo(corner.get());
    }
    ComPtr<IEnvelope> rectangle;
    if (FAILED(rubberBandFeedback_->Stop(rectangle.put())) || !rectangle) return E_INVALIDARG;
    RefreshView();
    // Drawing only: a failed draw changes no data; the next refresh draws again.
    (void)rubberBandFeedback_->Refresh(0);

    // The selection is made with a polygon, so the envelope is converted to a ring and the ring
    // becomes the polygon's part.
    ComPtr<IGeometryConverter> converter = NewObject<IGeometryConverter>(CLSID_GeometryOperator);
    ComPtr<IRing> ring;
    ComPtr<IGeometryCollection> polygon = NewObject<IGeometryCollection>(CLSID_Polygon);
    if (!converter || !polygon ||
        FAILED(converter->ConvertToRing(rectangle.get(), 0, 0, ring.put())) || !ring)
      return E_INVALIDARG;
    // An empty polygon selects nothing, which is the answer to a failed build of the shape.
    (void)polygon->AddGeometry(ring.get());
    ComPtr<IGeometry> shape = polygon.As<IGeometry>();

    // The selection is made anew below: what it holds then is what is shown.
    (void)topoModel_->ClearSelection();
    VARIANT_BOOL found = VARIANT_FALSE;
    if (FAILED(topoModel_->SelectByShape(shape.get(), hitTolerance_, &found)))
      found = VARIANT_FALSE;
    // Selected mode is what turns on hovering, dragging and Ctrl+click; with nothing found the
    // next press draws another rectangle.
    mode_ = found ? TopoModeSelected : TopoModeSelect;

    // The maps describe one selection, so the previous entries have to go before the new ones are
    // read.
    ClearSelectionMaps();
    ComPtr<ITopoEdgeSelection> edges = topoModel_.As<ITopoEdgeSelection>();
    ComPtr<ITopoNodeSelection> nodes = topoModel_.As<ITopoNodeSelection>();
    LONG edgeCount = 0, nodeCount = 0;
    if (!edges || FAILED(edges->get_Count(&edgeCount))) edgeCount = 0;
    if (!nodes || FAILED(nodes->get_Count(&nodeCount))) nodeCount = 0;
    for (LONG i = 0; i < edgeCount; ++i) {
      LONG reference = 0;
      ComPtr<IPath> path;
      // An edge that cannot be read is skipped, and the rest of the selection is still taken.
      if (FAILED(edges->Next(&reference, path.put())) || !path) continue;
      // The reference is the engine's handle for the edge: replacing it, fetching its shape and
      // finding its features all go by this key.
      edgeMap_[reference] = path;
      // Drawing only: a failed draw changes no data; the next refresh draws again.
      (void)DrawEdge(path.get());
      if (!verticesHidden_) (void)DrawEdgeVertices(path.get());
    }
    for (LONG i = 0; i < nodeCount; ++i) {
      LONG reference = 0;
      ComPtr<IPoint> node;
      if (FAILED(nodes->Next(node.put(), &reference)) || !node || !reference) continue;
      // The key is a bare pointer; the entry's own reference to the same point keeps it valid for
      // as long as the entry exists. nearestNode_ holds such a key, so it must not outlive the
      // map.
      IPoint* key = node.get();
      nodeMap_[key] = NodeEntry{node, reference};
      // Drawing only: a failed draw changes no data; the next refresh draws again.
      (void)DrawNode(key);
    }
    // A notification to the host's sinks: their answers are for no one.
    (void)Fire_OnSelectionChanged();
    return S_OK;
  });
}

// --- Hover tests.

std::optional<IPoint*> CTopoEditTool::FindNearestNode(IPoint* point) {
  std::optional<IPoint*> found;
  // The nearest node within the tolerance wins. With a tolerance of 5 and distances 4, 2 and 7,
  // the second is taken; at equal distances the one met first stays.
  double best = DBL_MAX;
  for (const auto& [key, node] : nodeMap_) {
    ComPtr<IProximity> proximity = kest::QueryTo<IProximity>(node.point.get());
    double d = DBL_MAX;
    if (!proximity || proximity->QueryDistance(point, &d) != S_OK) continue;
    if (d <= hitTolerance_ && d < best) {
      best = d;
      found = key;
    }
  }
  return found;
}

// Sets edgeHit_ or nodeHit_, not both, and remembers which node or edge was nearest. After a miss
// the remembered values can be old, so they count only while the matching flag is set.
HRESULT CTopoEditTool::HitTestNodesAndEdges(IPoint* point) {
  if (!point) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    edgeHit_ = false;
    nodeHit_ = false;
    double tolerance = 0.0;
    // The tolerance is a fixed number of pixels expressed in map units, so it is worked out again
    // as the zoom changes. If that fails, the last value stays in use. The rectangle selection and
    // the vertex tests share it.
    if (SUCCEEDED(editUse_.PixelsToMapDistance(map_.get(), kHitPixels, &tolerance)))
      hitTolerance_ = tolerance;

    if (std::optional<IPoint*> node = FindNearestNode(point)) {
      nodeHit_ = true;
      nearestNode_ = node;
      SetCursorByName(u"MoveVertexCursor");
      return S_OK;
    }
    // Reached when no node is close enough. The loop goes through all selected edges, and each
    // closer one replaces the edge found before it.
    double best = DBL_MAX;
    for (const auto& [reference, path] : edgeMap_) {
      ComPtr<IProximity> proximity = kest::QueryTo<IProximity>(path.get());
      double d = DBL_MAX;
      if (!proximity || proximity->QueryDistance(point, &d) != S_OK) continue;
      if (d <= hitTolerance_ && d < best) {
        SetCursorByName(kMoveObjectCursor);
        edgeHit_ = true;
        best = d;
        nearestEdge_ = reference;
      }
    }
    if (edgeHit_) return S_OK;
    SetCursorByName(kSelectCursor);
    return S_OK;
  });
}

// Looks through the selected edges and stops at the first that reports a hit. The position found
// is not kept, so StartMoveVertex and EditEdgeVertex test again at their own point.
HRESULT CTopoEditTool::HitTestEdgeVertex(IPoint* point) {
  if (!point) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    ComPtr<IGeometryHitTest> hitTest = NewObject<IGeometryHitTest>(CLSID_GeometryOperator);
    ComPtr<IPoint> hitPoint = NewObject<IPoint>(CLSID_Point);
    if (!hitTest || !hitPoint) return E_INVALIDARG;
    for (const auto& [reference, path] : edgeMap_) {
      ComPtr<IGeometry> geometry = path.As<IGeometry>();
      VARIANT_BOOL hit = VARIANT_FALSE;
      LONG part = 0, index = 0, kind = 0;
      if (FAILED(hitTest->HitTest(geometry.get(), point, hitTolerance_, &hit, hitPoint.get(), &part,
                                  &index, &kind)))
        hit = VARIANT_FALSE;
      if (hit) {
        SetCursorByName(kMoveVertexCursor);
        // The hit may be on another edge than the one HitTestNodesAndEdges chose, and the drag or
        // edit has to act on the edge that owns the vertex.
        nearestEdge_ = reference;
        vertexHit_ = true;
        return S_OK;
      }
      SetCursorByName(kMoveObjectCursor);
      // A miss on this edge is provisional: a later edge in the map can still set the flag.
      vertexHit_ = false;
    }
    return S_OK;
  });
}

// --- Drags.

HRESULT CTopoEditTool::StartMoveEdges(IPoint* point) {
  if (!point) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    // The repaint comes before the feedback starts, so that it does not wipe the moving image.
    RefreshView();
    moveEdgesFeedback_ = NewObject<IMoveGeometryFeedback>(CLSID_MoveGeometryFeedback);
    if (!moveEdgesFeedback_) return E_INVALIDARG;
    // Drawing only: a failed draw changes no data; the next refresh draws again.
    (void)moveEdgesFeedback_->put_Display(display_.get());
    (void)moveEdgesFeedback_->put_LineSymbol(edgeSymbol_.get());
    ComPtr<IGeometryCollection> polyline = NewObject<IGeometryCollection>(CLSID_Polyline);
    if (!polyline) return E_INVALIDARG;
    // A copy of each path, so that the feedback's polyline does not hold the selection's own.
    for (const auto& [reference, path] : edgeMap_) {
      ComPtr<IPath> copy = ClonePath(path.get());
      // The feedback's shape only: an edge missing from it is not drawn while dragging.
      if (copy) (void)polyline->AddGeometry(copy.As<IGeometry>().get());
    }
    (void)moveEdgesFeedback_->Start(polyline.get(), point);
    return S_OK;
  });
}

HRESULT CTopoEditTool::TrackMoveEdges(IPoint* point) {
  if (!point) return E_INVALIDARG;
  if (!moveEdgesFeedback_) return S_FALSE;
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  (void)moveEdgesFeedback_->MoveTo(point);
  return S_OK;
}

HRESULT CTopoEditTool::StartMoveNode(IPoint* point) {
  if (!point) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    // The node is looked up again at the press point; if none is within the tolerance there, the
    // one found while hovering stays.
    if (std::optional<IPoint*> node = FindNearestNode(point)) nearestNode_ = node;
    moveNodeFeedback_ = NewObject<IMovePointFeedback>(CLSID_MovePointFeedback);
    if (!moveNodeFeedback_) return E_INVALIDARG;
    // Drawing only: a failed draw changes no data; the next refresh draws again.
    (void)moveNodeFeedback_->put_Display(display_.get());
    (void)moveNodeFeedback_->put_Symbol(nodeSymbol_.get());
    NodeEntry* nearest = NearestNode();
    if (!nearest) return E_INVALIDARG;
    // Drawing only: the end of the drag reads the mouse, not the feedback.
    (void)moveNodeFeedback_->Start(nearest->point.get(), nearest->reference);
    return S_OK;
  });
}

HRESULT CTopoEditTool::TrackMoveNode(IPoint* point) {
  if (!point) return E_INVALIDARG;
  if (!moveNodeFeedback_) return S_FALSE;
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  (void)moveNodeFeedback_->MoveTo(point);
  return S_OK;
}

// Starts the drag on a copy of the nearest edge, held as the single part of vertexDragShape_. The
// selection's own path stays as it is until EndMoveVertex replaces the edge.
HRESULT CTopoEditTool::StartMoveVertex(IPoint* point) {
  if (!point) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    moveVertexFeedback_ = NewObject<ILineVertexFeedback>(CLSID_LineVertexFeedback);
    if (!moveVertexFeedback_) return E_INVALIDARG;
    // Drawing only: a failed draw changes no data; the next refresh draws again.
    (void)moveVertexFeedback_->put_Display(display_.get());
    (void)moveVertexFeedback_->put_Symbol(edgeSymbol_.get());
    ComPtr<IGeometryHitTest> hitTest = NewObject<IGeometryHitTest>(CLSID_GeometryOperator);
    ComPtr<IPoint> hitPoint = NewObject<IPoint>(CLSID_Point);
    if (!hitTest || !hitPoint) return E_INVALIDARG;
    IPath* path = NearestEdgePath();
    vertexDragShape_ = NewObject<IPolyline>(CLSID_Polyline);
    ComPtr<IGeometryCollection> parts = vertexDragShape_.As<IGeometryCollection>();
    ComPtr<IPath> copy = path ? ClonePath(path) : nullptr;
    if (!parts || !copy) {
      // Dropping the feedback makes the rest of the gesture harmless: TrackMoveVertex does nothing
      // and EndMoveVertex returns S_FALSE.
      moveVertexFeedback_ = nullptr;
      return E_INVALIDARG;
    }
    // The feedback's shape only: the edit is made on the engine's path at the release.
    (void)parts->AddGeometry(copy.As<IGeometry>().get());
    // The feedback needs to know which vertex is held, so the hit test runs on the copy and its
    // part, index and kind are passed to Start.
    VARIANT_BOOL hit = VARIANT_FALSE;
    LONG part = 0, index = 0, kind = 0;
    // A read with a fallback: hit starts false, so a failure is no vertex drag.
    (void)hitTest->HitTest(vertexDragShape_.As<IGeometry>().get(), point, hitTolerance_, &hit,
                           hitPoint.get(), &part, &index, &kind);
    RefreshView();
    for (const auto& [reference, edge] : edgeMap_) {
      // The dragged edge is left out of the redraw because the feedback shows it in its changing
      // form.
      if (nearestEdge_ && reference == *nearestEdge_) continue;
      // Drawing only: a failed draw changes no data; the next refresh draws again.
      (void)DrawEdge(edge.get());
      if (!verticesHidden_) (void)DrawEdgeVertices(edge.get());
    }
    for (const auto& [key, node] : nodeMap_) (void)DrawNode(node.point.get());
    (void)moveVertexFeedback_->Start(vertexDragShape_.get(), part, index, kind);
    return S_OK;
  });
}

HRESULT CTopoEditTool::TrackMoveVertex(IPoint* point) {
  if (!point) return E_INVALIDARG;
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  if (moveVertexFeedback_) (void)moveVertexFeedback_->MoveTo(point);
  return S_OK;
}

// --- Edits.

HRESULT CTopoEditTool::ReplaceFailed(HRESULT code) {
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  (void)Refresh();
  // Reports the failure and returns the code unchanged, so that a caller can refresh, report and
  // leave in one statement.
  KEST_REPORT(COMP_TOPOEDITTOOL, ERR_TOPO_REPLACE);
  return code;
}

// Brings the maps in line with the model after a replacement. Callers pass false when the changed
// edge has already been fetched and only the node references may be out of date.
void CTopoEditTool::ReloadSelection(bool edges) {
  ComPtr<ITopoEdges> topoEdges = topoModel_.As<ITopoEdges>();
  ComPtr<ITopoNodes> topoNodes = topoModel_.As<ITopoNodes>();
  if (edges && topoEdges) {
    for (auto& [reference, path] : edgeMap_) {
      ComPtr<IPath> fresh;
      // If the engine gives no shape, the entry keeps the path it had.
      if (SUCCEEDED(topoEdges->GetEdgeShape(reference, fresh.put())) && fresh) path = fresh;
    }
  }
  if (topoNodes) {
    for (auto& [key, node] : nodeMap_) {
      ComPtr<IPoint> found;
      LONG reference = 0;
      // The search distance is 0, so the node has to lie exactly at the entry's point. Callers
      // that move nodes therefore update the point's coordinates before calling this.
      if (topoNodes->FindNode(node.point.get(), 0.0, found.put(), &reference) == S_OK && reference)
        node.reference = reference;
    }
  }
}

bool CTopoEditTool::DragVector(double* dx, double* dy) const {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  CoordsOf(lastDownPoint_.get(), &x0, &y0);
  CoordsOf(lastUpPoint_.get(), &x1, &y1);
  *dx = x1 - x0;
  *dy = y1 - y0;
  return *dx != 0 || *dy != 0;
}

HRESULT CTopoEditTool::NothingMoved() {
  RefreshView();
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  (void)Refresh();
  return S_FALSE;
}

LONG CTopoEditTool::SwitchedOnCount() const noexcept {
  LONG count = 0;
  for (VARIANT_BOOL on : layerSwitches_)
    if (on == VARIANT_TRUE) ++count;
  return count;
}

HRESULT CTopoEditTool::EditEdgeVertex(IPoint* point) {
  if (!point) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    IPath* path = NearestEdgePath();
    ComPtr<ITopoEdges> topoEdges = topoModel_.As<ITopoEdges>();
    if (!path || !topoEdges || !nearestEdge_) return S_FALSE;
    const LONG reference = *nearestEdge_;

    if (edgeHit_ && vertexHit_ && !nodeHit_) {
      ComPtr<IGeometryHitTest> hitTest = NewObject<IGeometryHitTest>(CLSID_GeometryOperator);
      ComPtr<IPoint> hitPoint = NewObject<IPoint>(CLSID_Point);
      if (!hitTest || !hitPoint) return E_INVALIDARG;
      VARIANT_BOOL hit = VARIANT_FALSE;
      LONG part = 0, i = 0, k = 0;
      ComPtr<IGeometry> geometry = kest::QueryTo<IGeometry>(path);
      if (FAILED(hitTest->HitTest(geometry.get(), point, hitTolerance_, &hit, hitPoint.get(), &part,
                                  &i, &k)) ||
          !hit)
        return S_FALSE;
      ComPtr<ISegmentCollection> pathSegments = kest::QueryTo<ISegmentCollection>(path);
      LONG n = 0;
      if (!pathSegments || FAILED(pathSegments->get_SegmentCount(&n))) return S_FALSE;
      LONG t = 0;
      // Reads with a fallback: each out value starts at what is right when the call fails.
      (void)GetEdgeClassShapeType(&t);
      // A ring of three segments or fewer cannot lose a vertex when its polygon layer is the
      // only one in the model; the ends of an edge are nodes. The guard is for an edge that is a
      // whole ring (it starts and ends at its one node): a shared side of a few segments between
      // two nodes may lose its middle vertices (the write-back refuses any ring left without an
      // area).
      if (t == kGeometryPolygon && n <= 3 && SwitchedOnCount() == 1 && IsClosedPath(path))
        return S_FALSE;
      if (i == 0 && k == kHitSegmentStart) return S_FALSE;
      if (i == n - 1 && k == kHitSegmentEnd) return S_FALSE;

      // The edit is made on a copy: the selection keeps the engine's path when it fails.
      ComPtr<IPath> edited = ClonePath(path);
      ComPtr<ISegmentCollection> segments = kest::QueryTo<ISegmentCollection>(edited.get());
      if (!segments) return E_INVALIDARG;
      if (k == kHitArcMiddle) {
        // Straighten segment i.
        ComPtr<ISegment> segment;
        ComPtr<IPoint> from, to;
        if (FAILED(segments->get_Segment(i, segment.put())) || !segment ||
            FAILED(segment->get_FromPoint(from.put())) || FAILED(segment->get_ToPoint(to.put())))
          return E_FAIL;
        ComPtr<ILine> line = LineBetween(from.get(), to.get());
        if (!line) return E_FAIL;
        // The copy is written back only when it holds the edit.
        if (HRESULT r = segments->ReplaceSegment(i, line.get()); FAILED(r)) return ReplaceFailed(r);
      } else if (i > 0 && i < n) {
        // Delete the vertex at the start of segment i: one straight segment replaces the two
        // that meet there.
        ComPtr<ISegment> before, after;
        ComPtr<IPoint> from, to;
        if (FAILED(segments->get_Segment(i - 1, before.put())) || !before ||
            FAILED(segments->get_Segment(i, after.put())) || !after ||
            FAILED(before->get_FromPoint(from.put())) || FAILED(after->get_ToPoint(to.put())))
          return E_FAIL;
        ComPtr<ILine> line = LineBetween(from.get(), to.get());
        if (!line) return E_FAIL;
        HRESULT r = segments->RemoveSegments(i - 1, 2);
        if (SUCCEEDED(r)) r = segments->InsertSegment(i - 1, line.get());
        if (FAILED(r)) return ReplaceFailed(r);
      }
      HRESULT r = topoEdges->ReplaceEdge(reference, edited.get());
      if (FAILED(r)) return ReplaceFailed(r);
      ComPtr<IPath> fresh;
      if (SUCCEEDED(topoEdges->GetEdgeShape(reference, fresh.put())) && fresh)
        edgeMap_[reference] = fresh;
      r = SaveEdge();
      if (r != S_OK) return r;
    } else if (edgeHit_ && !nodeHit_ && !vertexHit_) {
      // Insert a vertex at the point, into the nearest segment.
      ComPtr<IGeometryHitTest> hitTest = NewObject<IGeometryHitTest>(CLSID_GeometryOperator);
      if (!hitTest) return E_INVALIDARG;
      ComPtr<IGeometry> result;
      ComPtr<IGeometry> geometry = kest::QueryTo<IGeometry>(path);
      if (FAILED(hitTest->InsertVertex(geometry.get(), point, result.put(), nullptr)) || !result)
        return E_FAIL;
      ComPtr<IPath> inserted = FirstPart(result.get());
      if (!inserted) return E_FAIL;
      HRESULT r = topoEdges->ReplaceEdge(reference, inserted.get());
      if (FAILED(r)) return ReplaceFailed(r);
      ComPtr<IPath> fresh;
      if (SUCCEEDED(topoEdges->GetEdgeShape(reference, fresh.put())) && fresh)
        edgeMap_[reference] = fresh;
      r = SaveEdge();
      if (r != S_OK) return r;
    }
    RefreshView();
    // Drawing only: a failed draw changes no data; the next refresh draws again.
    (void)Refresh();
    return S_OK;
  });
}

HRESULT CTopoEditTool::EndMoveEdges(IPoint* point) {
  if (!point) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    // Its image is erased first: a refused or failed edit ends without the repaint at the end.
    EraseFeedbacks({moveEdgesFeedback_.get()});
    moveEdgesFeedback_ = nullptr;
    ComPtr<ITopoEdges> topoEdges = topoModel_.As<ITopoEdges>();
    ComPtr<ITopoNodes> topoNodes = topoModel_.As<ITopoNodes>();
    if (!topoEdges || !topoNodes) return E_INVALIDARG;
    double dx = 0, dy = 0;
    // A click without a drag, or a selection dropped during the drag (Enter, undo or redo):
    // nothing is changed, nothing written.
    if (!DragVector(&dx, &dy) || (edgeMap_.empty() && nodeMap_.empty())) return NothingMoved();

    // A replacement that fails after others succeeded leaves the model half moved: it is
    // dropped so that the next selection rebuilds it from the database.
    auto failed = [&](HRESULT r) {
      HRESULT code = ReplaceFailed(r);
      // Clean-up where the path ends: the first failure is what counts.
      (void)ClearTopology();
      return code;
    };
    for (auto& [reference, path] : edgeMap_) {
      ComPtr<IPoint> s0, e0;
      if (FAILED(path->get_FromPoint(s0.put())) || FAILED(path->get_ToPoint(e0.put())) || !s0 ||
          !e0)
        return failed(E_FAIL);
      ComPtr<IGeometryTransform> transform = path.As<IGeometryTransform>();
      if (!transform) return failed(E_FAIL);
      if (HRESULT r = transform->Move(dx, dy); FAILED(r)) return failed(r);
      double sx = 0, sy = 0, ex = 0, ey = 0;
      CoordsOf(s0.get(), &sx, &sy);
      CoordsOf(e0.get(), &ex, &ey);
      ComPtr<IPoint> s1 = PointAt(sx + dx, sy + dy);
      ComPtr<IPoint> e1 = PointAt(ex + dx, ey + dy);
      ComPtr<ILine> l1 = s1 ? LineBetween(s0.get(), s1.get()) : nullptr;
      ComPtr<ILine> l2 = e1 ? LineBetween(e1.get(), e0.get()) : nullptr;
      ComPtr<ISegmentCollection> segments = path.As<ISegmentCollection>();
      if (!l1 || !l2 || !segments) return failed(E_FAIL);
      // The moved path is joined back to its old ends, where its nodes still are.
      HRESULT r = segments->InsertSegment(0, l1.get());
      if (SUCCEEDED(r)) r = segments->AddSegment(l2.get());
      if (FAILED(r)) return failed(r);
      r = topoEdges->ReplaceEdge(reference, path.get());
      if (FAILED(r)) return failed(r);
    }
    for (auto& [key, node] : nodeMap_) {
      double x = 0, y = 0;
      CoordsOf(node.point.get(), &x, &y);
      ComPtr<IPoint> moved = PointAt(x + dx, y + dy);
      if (!moved) return failed(E_FAIL);
      HRESULT r = topoNodes->ReplaceNode(node.point.get(), moved.get());
      if (FAILED(r)) return failed(r);
      // The model took the move (ReplaceNode); the tool's record follows and is reloaded next.
      (void)node.point->PutCoords(x + dx, y + dy);
    }
    // The joined ends are settled before anything is written.
    if (HRESULT r = topoModel_->Update(); FAILED(r)) return failed(r);
    ReloadSelection(true);
    HRESULT r = SaveAll();
    if (r != S_OK) return r;
    RefreshView();
    // Drawing only: a failed draw changes no data; the next refresh draws again.
    (void)Refresh();
    return S_OK;
  });
}

HRESULT CTopoEditTool::EndMoveNode(IPoint* point) {
  if (!point) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    if (!moveNodeFeedback_) return S_FALSE;
    ComPtr<IPoint> moved;
    HRESULT hr = moveNodeFeedback_->Stop(moved.put());
    // Erased here: a refused or failed edit ends without the repaint at the end.
    EraseFeedbacks({moveNodeFeedback_.get()});
    moveNodeFeedback_ = nullptr;
    double dx = 0, dy = 0;
    if (!DragVector(&dx, &dy)) return NothingMoved();
    NodeEntry* nearest = NearestNode();
    ComPtr<ITopoNodes> topoNodes = topoModel_.As<ITopoNodes>();
    if (FAILED(hr) || !moved || !nearest || !topoNodes) return E_INVALIDARG;
    HRESULT r = topoNodes->ReplaceNode(nearest->point.get(), moved.get());
    if (FAILED(r)) return ReplaceFailed(r);
    double x = 0, y = 0;
    CoordsOf(moved.get(), &x, &y);
    // The model took the move (ReplaceNode); the tool's record follows and is reloaded next.
    (void)nearest->point->PutCoords(x, y);
    ReloadSelection(true);
    r = SaveNode();
    if (r != S_OK) return r;
    RefreshView();
    // Drawing only: a failed draw changes no data; the next refresh draws again.
    (void)Refresh();
    return S_OK;
  });
}

HRESULT CTopoEditTool::EndMoveVertex(IPoint* point) {
  if (!point) return E_INVALIDARG;
  if (!moveVertexFeedback_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    ComPtr<IPolyline> reshaped;
    HRESULT hr = moveVertexFeedback_->Stop(reshaped.put());
    // Erased here: a refused or failed edit ends without the repaint at the end.
    EraseFeedbacks({moveVertexFeedback_.get()});
    moveVertexFeedback_ = nullptr;
    double dx = 0, dy = 0;
    if (!DragVector(&dx, &dy)) return NothingMoved();
    ComPtr<IPath> path = FirstPart(reshaped.get());
    ComPtr<ITopoEdges> topoEdges = topoModel_.As<ITopoEdges>();
    if (FAILED(hr) || !path || !topoEdges || !nearestEdge_ || !NearestEdgePath())
      return E_INVALIDARG;
    const LONG reference = *nearestEdge_;
    HRESULT r = topoEdges->ReplaceEdge(reference, path.get());
    if (FAILED(r)) return ReplaceFailed(r);
    ComPtr<IPath> fresh;
    if (SUCCEEDED(topoEdges->GetEdgeShape(reference, fresh.put())) && fresh)
      edgeMap_[reference] = fresh;
    ReloadSelection(false);
    r = SaveEdge();
    if (r != S_OK) return r;
    RefreshView();
    // Drawing only: a failed draw changes no data; the next refresh draws again.
    (void)Refresh();
    return S_OK;
  });
}

}  // namespace kest::edit
