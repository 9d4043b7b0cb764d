/*
 * Snaps a position to geometry near it and marks the result on a screen display. The host
 * activates the agent with a display and gives it a cache, then calls Snap, which looks for
 * vertices, or SnapEx, which runs the engine with its enabled kinds. Both build a search box
 * around the cursor, re-centre the cache when that box is not strictly inside it and then read the
 * shapes near the cursor. Marks are drawn in invert mode, so repeating a drawing erases it;
 * shownKinds_, markerShown_ and markShown_ record what is on the screen. Calls share scratch
 * points, boxes and record lists, so they must not overlap.
 */
#include "snap/system_snap.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "kestrt/creation.h"
#include "snap/geometry_routines.h"
#include "snap/line_seg.h"
#include "snap/object_factories.h"
#include "snap/snap_cache.h"
#include "snap/snap_symbol.h"
#include "snap/symbol_builders.h"
#include "snap/tracker_drawing.h"

namespace kest::edit {

using kest::ComPtr;

namespace {

// A null point reads as (0, 0), which cannot be told from a real point at the origin.
CPoint2D CoordsOf(IPoint* p) noexcept {
  CPoint2D c{0, 0};
  if (p) (void)p->QueryCoords(&c.x, &c.y);
  return c;
}

// The search box lies strictly inside the cached box on all four sides; the cached box is
// normalised first. The same test as EnvelopeInsideStrict, on plain rectangles.
bool InsideStrict(const CEnvelope2D& box, CEnvelope2D e) noexcept {
  // The parameter is a copy, so the caller's box keeps its form. A search box that only touches an
  // edge counts as outside: against a cached range of 0 to 10, a search from 8 to 10 fails at 10 <
  // 10 and leads to a refresh.
  e.Normalize();
  return e.XMin < box.XMin && box.XMin < e.XMax && e.XMin < box.XMax && box.XMax < e.XMax &&
         e.YMin < box.YMin && box.YMin < e.YMax && e.YMin < box.YMax && box.YMax < e.YMax;
}

// The envelope must not be null. The sides start at 0 so that a getter that fails without writing
// still leaves a defined value.
CEnvelope2D BoxOf(IEnvelope* envelope) {
  CEnvelope2D box(0, 0, 0, 0);
  (void)envelope->get_XMax(&box.XMax);
  (void)envelope->get_YMax(&box.YMax);
  (void)envelope->get_XMin(&box.XMin);
  (void)envelope->get_YMin(&box.YMin);
  return box;
}

// The time one move may spend on preparing the cache's next boxes.
constexpr double kPrepareBudgetMs = 3;

// These kinds keep tracking points from one move to the next, so switching one off needs more than
// clearing its flag.
bool IsTrackedKind(LONG k) noexcept {
  return k == SnapExtension || k == SnapParallel || k == SnapBisector;
}

}  // namespace

// No failure is reported from here: an object that cannot be created leaves its pointer null, and
// methods such as SnapEx and NewLine test for that before they go on.
CSystemSnap::CSystemSnap() {
  bagFactory_ = FactoryOf(CLSID_GeometryBag);
  pointFactory_ = FactoryOf(CLSID_Point);
  lineFactory_ = FactoryOf(CLSID_Line);
  for (auto& p : scratch_) p = NewFrom<IPoint>(pointFactory_.get());
  searchEnvelope_ = NewObject<IEnvelope>(CLSID_Envelope, CLSCTX_INPROC_SERVER);
  candidates_ = NewFrom<IGeometryCollection>(bagFactory_.get());
  markerPosition_ = NewFrom<IPoint>(pointFactory_.get());
  alignmentLine_ = NewObject<ILine>(CLSID_Line, CLSCTX_ALL);
  LoadSnapSymbols();
  // The marker-symbol property the host reads back until it sets its own.
  auto marker = CreateMultiLayerMarker();
  auto simple = NewObject<ISimpleMarkerSymbol>(CLSID_SimpleMarkerSymbol, CLSCTX_INPROC_SERVER);
  if (marker && simple) {
    (void)simple->put_OutlineWidth(8.0);
    (void)marker->AddLayer(simple.get());
  }
  if (marker) markerSymbol_ = kest::QueryTo<IUnknown>(marker.get());
}

CSystemSnap::~CSystemSnap() {
  // Erasing the tracking marks needs the display, the symbols and the engine, which are all still
  // alive in the destructor's body.
  ResetTracking();
}

void CSystemSnap::LoadSnapSymbols() {
  ASnapSymbol builder;
  for (LONG k = 0; k < kSnapKindCount; ++k) {
    ComPtr<ISymbol> symbol;
    // Kind 14 has no symbol and leaves its slot null, so the drawing code has to test a slot
    // before it sets the draw mode.
    if (builder.CreateSymbol(k, symbol.put()) == 1) kindSymbols_[k] = symbol;
  }
}

// --- ISnapAgent ---------------------------------------------------------------------------------

bool CSystemSnap::NoKindEnabled() const noexcept {
  return !engine_.AnyKindEnabled();
}

// The cursor is set even when the search envelope could not be created. A cursor at (10, 20) with
// tolerance 2 gives a box from 8 to 12 in x and from 18 to 22 in y.
void CSystemSnap::PrepareSearchBox(IPoint* target, double tolerance, CPoint2D* cursor) {
  *cursor = CoordsOf(target);
  if (!searchEnvelope_) return;
  (void)searchEnvelope_->put_XMin(cursor->x - tolerance);
  (void)searchEnvelope_->put_YMin(cursor->y - tolerance);
  (void)searchEnvelope_->put_XMax(cursor->x + tolerance);
  (void)searchEnvelope_->put_YMax(cursor->y + tolerance);
}

// Shapes are appended to candidates, never removed from it, so callers empty the collection first.
HRESULT CSystemSnap::GatherCandidates(IEnvelope* searchEnvelope, IGeometryCollection* candidates) {
  if (!searchEnvelope || !candidates || !cache_) return E_INVALIDARG;
  const CEnvelope2D search = BoxOf(searchEnvelope);
  // This has to come before any shape is read: a refresh can change what the cache holds, and
  // shapes taken earlier would belong to the old box.
  RecentreCache(search);

  // The cached shapes whose envelopes (recorded at loading) meet the search box, in cache order.
  if (ownCache_) {
    (void)ownCache_->AppendShapesMeeting(search, candidates);
    return S_OK;
  }
  ComPtr<IGeometryCollection> shapes;
  CEnvelope2D* envelopes = nullptr;
  if (SUCCEEDED(cache_->GetGeometries(shapes.put(), &envelopes)) && shapes && envelopes) {
    LONG count = 0;
    (void)shapes->get_GeometryCount(&count);
    for (LONG i = 0; i < count; ++i) {
      // Shape i and envelope i belong together, so a shape that is skipped or cannot be read must
      // not shift the index.
      if (!EnvelopesOverlap(&search, &envelopes[i])) continue;
      ComPtr<IGeometry> shape;
      if (SUCCEEDED(shapes->get_Geometry(i, shape.put())) && shape)
        (void)candidates->AddGeometry(shape.get());
    }
  }
  // The array handed out by GetGeometries is released here on success and failure alike;
  // CoTaskMemFree accepts null.
  CoTaskMemFree(envelopes);
  return S_OK;
}

void CSystemSnap::RecentreCache(const CEnvelope2D& search) {
  // The cache keeps its size (a cache that was never refreshed refuses the size 0).
  double width = 0, height = 0;
  bool inside;
  if (ownCache_) {
    const CEnvelope2D cached = ownCache_->CachedBox();
    inside = InsideStrict(search, cached);
    width = cached.XMax - cached.XMin;
    height = cached.YMax - cached.YMin;
  } else {
    ComPtr<IEnvelope> extent;
    if (FAILED(cache_->get_Extent(extent.put()))) extent.reset();
    inside = EnvelopeInsideStrict(&search, extent.get()) == 1;
    if (extent) {
      (void)extent->get_Width(&width);
      (void)extent->get_Height(&height);
    }
  }
  // The cache moves to the centre of the search box and takes over its previous width and height.
  // A box held the wrong way round, say XMin 10 and XMax 4, gives a width of -6, which fabs turns
  // into 6.
  if (!inside && scratch_[0]) {
    const CPoint2D c = search.Center();
    (void)scratch_[0]->PutCoords(c.x, c.y);
    (void)cache_->Refresh(scratch_[0].get(), std::fabs(width), std::fabs(height));
  }
}

// The direct route of SnapEx: the shapes near the cursor become segment records without passing
// through candidates_, and the engine reads them through spans. It needs ownCache_ to be set,
// which the caller checks.
bool CSystemSnap::SnapOnCache(const CEnvelope2D& search, IGeometry* sketch, const CEnvelope2D& rect,
                              const CPoint2D& cursor, const CPoint2D* anchor, double tolerance,
                              CPoint2D* point, LONG* kind) {
  RecentreCache(search);
  decomposer_.snapRect = rect;
  size_t used = 0;
  spans_.clear();
  // Hands out the lists of earlier moves before it adds new ones. A span points at its list's
  // buffer, so each shape gets a list of its own that is not touched again until the engine has
  // finished.
  const auto next = [&]() -> std::vector<CSegmentRecord>& {
    if (used == records_.size()) records_.emplace_back();
    return records_[used++];
  };
  ownCache_->VisitShapesMeeting(search, [&](const CSnapShape* coordinates, IGeometry* shape) {
    std::vector<CSegmentRecord>& records = next();
    // When the cache supplies coordinate arrays they are decomposed as they are; otherwise the
    // platform geometry has to be read.
    if (coordinates) {
      (void)decomposer_.DecomposeArrays(coordinates->type, coordinates->xy, coordinates->counts,
                                        &records);  // malformed arrays give no records
    } else {
      (void)decomposer_.Decompose(shape, &records);  // always 1
    }
    spans_.emplace_back(records.data(), records.size());
  });
  // The sketch comes after the cached shapes, the same order in which SnapEx fills candidates_ for
  // a foreign cache.
  if (sketch) {
    std::vector<CSegmentRecord>& records = next();
    (void)decomposer_.Decompose(sketch, &records);  // always 1
    spans_.emplace_back(records.data(), records.size());
  }
  double distance = 0;
  const bool hit =
      engine_.SnapRecords(spans_, cursor, anchor, tolerance, &distance, point, kind) == 1;
  // The spans would point at stale contents once the next move refills the lists, so they do not
  // outlive the search.
  spans_.clear();
  return hit;
}

void CSystemSnap::ClearNodeResult() noexcept {
  nodePoints_.clear();
  nodeGeometries_.clear();
}

// The previous result is dropped before the search, so a miss leaves no old vertex recorded. The
// search works on a copy of the point, and point and kind are written only on a hit.
bool CSystemSnap::SnapToVertex(IGeometryCollection* candidates, const CEnvelope2D& box,
                               CPoint2D* point, LONG* kind) {
  ClearNodeResult();
  CPoint2D p = *point;
  ComPtr<IGeometry> geometry;
  if (!node_.FindNode(candidates, box, &p, geometry.put())) return false;
  nodePoints_[SnapVertex] = p;
  nodeGeometries_[SnapVertex] = geometry;
  *point = p;
  *kind = SnapVertex;
  return true;
}

HRESULT CSystemSnap::Snap(IGeometry* extra, double tolerance, IPoint* point,
                          VARIANT_BOOL* snapped) {
  if (!snapped) return E_INVALIDARG;
  *snapped = 0;
  if (!active_ || NoKindEnabled() || !point) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    CPoint2D p;
    PrepareSearchBox(point, tolerance, &p);
    // The envelope test in GatherCandidates lets through whole shapes, and a long line can cross
    // the search area with both ends far away. This box, with the same sides, then limits the
    // single vertices.
    const CEnvelope2D box(p.x - tolerance, p.y - tolerance, p.x + tolerance, p.y + tolerance);
    if (candidates_) (void)candidates_->RemoveAllGeometries();
    if (!cache_) return S_FALSE;
    if (candidates_) {
      (void)GatherCandidates(searchEnvelope_.get(), candidates_.get());
      // Added last, so a cached shape wins when both have a vertex at the same distance.
      if (extra) (void)candidates_->AddGeometry(extra);
    }
    LONG kind = SnapVertex;
    bool hit = candidates_ && SnapToVertex(candidates_.get(), box, &p, &kind);
    // A point that could not be moved was not snapped.
    if (hit && FAILED(point->PutCoords(p.x, p.y))) hit = false;
    *snapped = hit ? 1 : 0;
    // A miss has to get here as well, because this call erases the mark of the previous hit.
    DrawSnapMarker(point, hit, SnapVertex);
    if (hit) lastKind_ = SnapVertex;
    return S_OK;
  });
}

HRESULT CSystemSnap::put_SnapCache(ISnapCache* cache) {
  if (!cache) return E_INVALIDARG;
  cache_ = cache;
  // This module's own cache answers the search box through its index; any other cache is read
  // through the interface.
  auto index = kest::QueryTo<ISnapCacheIndex>(cache);
  // cache_ and ownCache_ must change together: RecentreCache reads the box from one and refreshes
  // through the other. For a foreign cache ownCache_ becomes null, which selects the route through
  // the interface.
  ownCache_ = index ? index->Cache() : nullptr;
  return S_OK;
}

HRESULT CSystemSnap::get_SnapCache(ISnapCache** cache) {
  if (!cache || !cache_) return E_INVALIDARG;
  return cache_.CopyTo(cache);
}

HRESULT CSystemSnap::Activate(IUnknown* display) {
  if (!display) return E_INVALIDARG;
  if (display_ && !kest::SameObject(display_.get(), display)) {
    // Every mark shown is erased on the display it was drawn on before the agent takes another
    // one: erasing it later would draw it, inverted, on the new display. The tracking points go
    // with their marks.
    if (markerShown_) EraseShownMarks();
    ResetTracking();
    // With no stored sketch, the next SnapEx that passes one treats it as new and copies it again.
    sketch_.reset();
  }
  display_ = display;
  screen_ = kest::QueryTo<IScreenDisplay>(display);
  (void)node_.SetDisplay(display);
  active_ = 1;
  return S_OK;
}

// Only the flag changes; marks stay on the screen and in the records. ClearFeedback does nothing
// on an inactive agent, so a host that wants the marks gone calls it before this.
HRESULT CSystemSnap::Deactivate() {
  active_ = 0;
  return S_OK;
}

// An active agent reports 1, not VARIANT_TRUE (-1), so callers should test for non-zero.
HRESULT CSystemSnap::get_Active(VARIANT_BOOL* active) {
  if (!active) return E_INVALIDARG;
  *active = static_cast<VARIANT_BOOL>(active_);
  return S_OK;
}

HRESULT CSystemSnap::put_Name(BSTR name) {
  return kest::Boundary([&]() -> HRESULT {
    name_ = kest::Bstr(kest::BstrView(name));
    return S_OK;
  });
}

// The caller receives a string of its own and frees it, as COM requires for a returned BSTR.
HRESULT CSystemSnap::get_Name(BSTR* name) {
  if (!name) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    *name = kest::Bstr(name_.view()).Detach();
    return S_OK;
  });
}

// The marks of the last result go first, then the engine is asked to clear each tracked kind that
// is enabled. A kind that was switched off has already lost its points in put_SnapKindEnabled.
HRESULT CSystemSnap::ClearFeedback() {
  if (!active_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    if (markerShown_) EraseShownMarks();
    markerShown_ = 0;
    ClearTracking(SnapParallel);
    ClearTracking(SnapBisector);
    ClearTracking(SnapExtension);
    return S_OK;
  });
}

// --- ISnapAgent2 --------------------------------------------------------------------------------

HRESULT CSystemSnap::SnapEx(IGeometry* sketch, IPoint* anchor, double tolerance, IPoint* target,
                            LONG* kind) {
  // Written before any test, so that each early return reads as no hit.
  if (kind) *kind = -1;
  if (!active_ || !target) return S_FALSE;
  if (NoKindEnabled()) return S_FALSE;
  // This test follows those for an inactive agent and for no enabled kind, so a null kind gives
  // S_FALSE there and E_INVALIDARG only on an agent ready to work.
  if (!kind) return E_INVALIDARG;
  if (!cache_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    CPoint2D cursor;
    PrepareSearchBox(target, tolerance, &cursor);
    if (!candidates_) return S_OK;
    (void)candidates_->RemoveAllGeometries();
    // This module's cache is read directly (SnapOnCache, below); any other through ISnapCache.
    const bool direct = ownCache_ && searchEnvelope_;
    if (!direct) (void)GatherCandidates(searchEnvelope_.get(), candidates_.get());

    // Tracking points belong to the sketch they were acquired on.
    if (sketch) {
      if (!direct) (void)candidates_->AddGeometry(sketch);
      auto clone = kest::QueryTo<IClone>(sketch);
      bool changed = !sketch_;
      if (sketch_) {
        VARIANT_BOOL equal = VARIANT_FALSE;
        // The sketch is compared by content with a private copy, because the host may edit the
        // same object in place and its pointer would not show the change. A sketch that offers no
        // IClone counts as changed on each call and so never keeps tracking points.
        if (!clone || FAILED(clone->IsEqual(kest::QueryTo<IClone>(sketch_.get()).get(), &equal)))
          equal = VARIANT_FALSE;
        changed = equal == VARIANT_FALSE;
      }
      if (changed) {
        ResetTracking();
        sketch_.reset();
        // If the copy fails sketch_ stays null, and the next call treats the sketch as changed
        // once more.
        ComPtr<IClone> copy;
        if (clone && SUCCEEDED(clone->Clone(copy.put())) && copy)
          sketch_ = kest::QueryTo<IGeometry>(copy.get());
      }
    } else if (sketch_) {
      sketch_.reset();
      ResetTracking();
    }

    CPoint2D anchorAt;
    const CPoint2D* anchorPtr = nullptr;
    if (anchor) {
      // A call without an anchor gives the engine a null anchor but leaves the earlier anchor_ in
      // place, and BuildParallelGuideLine still reads that one.
      anchor_ = anchor;
      anchorAt = CoordsOf(anchor);
      anchorPtr = &anchorAt;
    }
    const CEnvelope2D rect = VisibleBounds();
    double distance = 0;
    CPoint2D p{};
    LONG found = -1;
    bool hit;
    if (direct) {
      hit = SnapOnCache(BoxOf(searchEnvelope_.get()), sketch, rect, cursor, anchorPtr, tolerance,
                        &p, &found);
    } else {
      hit = engine_.Snap(candidates_.get(), rect, cursor, anchorPtr, tolerance, &distance, &p,
                         &found) == 1;
    }
    if (hit) {
      // A result of a tracked kind lies on its tracking line.
      CPoint2D to = p;
      // The replacement applies to a single stored kind only. With two, such as extension and
      // parallel together, the point is used as the engine returned it, since it need not be the
      // tracking point of either kind.
      if (engine_.StoredKinds().size() == 1) {
        switch (engine_.StoredKinds()[0]) {
          case SnapExtension:
            to = engine_.ExtensionPoint();
            break;
          case SnapParallel:
            to = engine_.ParallelPoint();
            break;
          case SnapBisector:
            to = engine_.BisectorPoint();
            break;
          default:
            break;
        }
      }
      // A point that could not be moved was not snapped: nothing is reported, marked or held.
      if (FAILED(target->PutCoords(to.x, to.y))) {
        hit = false;
        engine_.ForgetStoredKinds();
      } else {
        *kind = found;
        lastKind_ = found;
      }
    }
    // With feedback off nothing is drawn or erased, so what is recorded as shown stays true.
    if (showFeedback_) DrawSnapExFeedback(target, hit, engine_.StoredKinds());
    // The boxes the cache may be re-centred to next are read a little on every move, so that
    // the move that leaves the cached box does not read them all at once.
    if (direct) (void)ownCache_->Prepare(cursor, kPrepareBudgetMs);
    return S_OK;
  });
}

HRESULT CSystemSnap::put_Reserved(VARIANT /*value*/) {
  return E_NOTIMPL;
}

HRESULT CSystemSnap::get_Reserved(VARIANT* value) {
  if (!value) return E_POINTER;
  return E_NOTIMPL;
}

// Switching feedback off erases nothing: marks already shown remain recorded until ClearFeedback
// or a later drawing removes them. The flag governs SnapEx; Snap draws its marker regardless.
HRESULT CSystemSnap::put_ShowFeedback(VARIANT_BOOL show) {
  showFeedback_ = show;
  return S_OK;
}

HRESULT CSystemSnap::get_ShowFeedback(VARIANT_BOOL* show) {
  if (!show) return E_INVALIDARG;
  *show = showFeedback_;
  return S_OK;
}

// --- properties ---------------------------------------------------------------------------------

HRESULT CSystemSnap::put_MarkerSymbol(IUnknown* symbol) {
  if (!symbol) return E_INVALIDARG;
  markerSymbol_ = symbol;
  return S_OK;
}

HRESULT CSystemSnap::get_MarkerSymbol(IUnknown** symbol) {
  if (!symbol || !markerSymbol_) return E_INVALIDARG;
  return markerSymbol_.CopyTo(symbol);
}

HRESULT CSystemSnap::put_SnapKindEnabled(LONG kind, VARIANT_BOOL enabled) {
  if (kind < 0 || kind >= kSnapKindCount) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    // Read before the change, so that only a real switch from on to off drops tracking points.
    const bool was = engine_.KindEnabled(kind);
    engine_.SetKindEnabled(kind, enabled != 0);
    // A tracked kind switched off takes its tracking points and their marks with it.
    if (was && !enabled && IsTrackedKind(kind)) DropTracking(kind);
    return S_OK;
  });
}

HRESULT CSystemSnap::get_SnapKindEnabled(LONG kind, VARIANT_BOOL* enabled) {
  if (!enabled || kind < 0 || kind >= kSnapKindCount) return E_INVALIDARG;
  *enabled = engine_.KindEnabled(kind) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CSystemSnap::get_ReservedProp(VARIANT* value) {
  if (!value) return E_POINTER;
  return E_NOTIMPL;
}

HRESULT CSystemSnap::put_LineSymbol(IUnknown* symbol) {
  if (!symbol) return E_INVALIDARG;
  // The old symbol goes before the new one is queried. An object without ISymbol therefore leaves
  // the property empty, the query's error is returned, and get_LineSymbol then answers S_FALSE.
  lineSymbol_.reset();
  return symbol->QueryInterface(IID_ISymbol, lineSymbol_.put_void());
}

HRESULT CSystemSnap::get_LineSymbol(ILineSymbol** symbol) {
  if (!symbol) return E_INVALIDARG;
  *symbol = nullptr;
  if (!lineSymbol_) return S_FALSE;
  return lineSymbol_->QueryInterface(IID_ILineSymbol, reinterpret_cast<void**>(symbol));
}

// --- marks --------------------------------------------------------------------------------------

CEnvelope2D CSystemSnap::VisibleBounds() const {
  // Without a display, transform or bounds the rectangle stays all zero, and the lines sized from
  // it get no length.
  CEnvelope2D r(0, 0, 0, 0);
  ComPtr<IDisplayTransform> transform;
  ComPtr<IEnvelope> bounds;
  if (!screen_ || FAILED(screen_->get_DisplayTransform(transform.put())) || !transform ||
      FAILED(transform->get_VisibleBounds(bounds.put())) || !bounds)
    return r;
  (void)bounds->get_XMin(&r.XMin);
  (void)bounds->get_YMin(&r.YMin);
  (void)bounds->get_XMax(&r.XMax);
  (void)bounds->get_YMax(&r.YMax);
  return r;
}

void CSystemSnap::DrawOn(ISymbol* symbol, IGeometry* geometry) {
  DrawTrackerGeometryPlain(screen_.get(), symbol, geometry);
}

// Both ends pass through scratch points 0 and 1, so no caller can keep coordinates there across
// this call.
ComPtr<ILine> CSystemSnap::NewLine(const CPoint2D& from, const CPoint2D& to) {
  ComPtr<ILine> line =
      lineFactory_ ? NewFrom<ILine>(lineFactory_.get()) : NewObject<ILine>(CLSID_Line, CLSCTX_ALL);
  if (!line || !scratch_[0] || !scratch_[1]) return line;
  (void)scratch_[0]->PutCoords(from.x, from.y);
  (void)scratch_[1]->PutCoords(to.x, to.y);
  (void)line->put_FromPoint(scratch_[0].get());
  (void)line->put_ToPoint(scratch_[1].get());
  return line;
}

bool CSystemSnap::ShowsPointMark(const std::vector<LONG>& kinds, const CPoint2D& at) const {
  if (!markerShown_ || kinds.size() != 1 || shownKinds_ != kinds || !markerPosition_) return false;
  const LONG k = kinds[0];
  // Only marks that depend on nothing but their position qualify. Horizontal and vertical lines
  // also depend on the visible bounds, and the marks of the tracked kinds on their source points.
  if (!(k >= SnapVertex && k <= SnapPerpendicular) && k != SnapNearest) return false;
  const CPoint2D shown = CoordsOf(markerPosition_.get());
  return shown.x == at.x && shown.y == at.y;
}

void CSystemSnap::DrawSnapMarker(IPoint* point, bool hit, LONG kind) {
  // The same mark at the same place: erasing and drawing it again would change no pixel.
  if (hit && ShowsPointMark({kind}, CoordsOf(point))) return;
  if (markerShown_) EraseShownMarks();
  if (!hit) return;
  ISymbol* symbol = kindSymbols_[kind].get();
  if (symbol) (void)symbol->put_DrawMode(kDrawModeInvert);
  const CPoint2D p = CoordsOf(point);
  if (markerPosition_) {
    (void)markerPosition_->PutCoords(p.x, p.y);
    DrawOn(symbol, markerPosition_.As<IGeometry>().get());
  }
  shownKinds_.assign(1, kind);
  markerShown_ = -1;
}

// DrawSnapMarker and DrawSnapExFeedback call this before they move markerPosition_ or replace
// shownKinds_, because erasing repeats the drawing from those stored values. With the new values
// it would leave the old mark and add another.
void CSystemSnap::EraseShownMarks() {
  EraseKindMarks(shownKinds_);
  shownKinds_.clear();
  markerShown_ = 0;
}

void CSystemSnap::DrawSnapExFeedback(IPoint* target, bool hit,
                                     const std::vector<LONG>& storedKinds) {
  const std::vector<LONG> newKinds = storedKinds;
  // Marks that would be drawn again exactly as they are shown stay: the same point mark at the
  // same place, or the parallel glyph at the same tracking point.
  const bool same = hit && ShowsPointMark(newKinds, CoordsOf(target));
  // The parallel glyph can stay while its guide line is redrawn. The flag has to hold for both the
  // erasing and the drawing below: skipping just one of them would invert the glyph once and make
  // it vanish or remain behind.
  keepParallelGlyph_ = hit && markerShown_ && newKinds.size() == 1 && newKinds[0] == SnapParallel &&
                       shownKinds_ == newKinds && parallelGlyphPosition_ && parallelGlyph_ &&
                       CoordsOf(parallelGlyphPosition_.get()).x == engine_.ParallelSource().x &&
                       CoordsOf(parallelGlyphPosition_.get()).y == engine_.ParallelSource().y;
  if (!same) {
    if (markerShown_) EraseShownMarks();
    if (hit) {
      DrawKindMarks(target, newKinds);
      shownKinds_ = newKinds;
      markerShown_ = -1;
    }
  }
  // Cleared at once, so that a later erase removes the glyph too.
  keepParallelGlyph_ = false;
  // These run on a miss and with unchanged marks as well, so that the engine can show or hide
  // tracking marks on a move that brings no new result.
  UpdateTracking(SnapExtension);
  UpdateTracking(SnapParallel);
  UpdateTracking(SnapBisector);
}

void CSystemSnap::DrawKindMarks(IPoint* target, const std::vector<LONG>& kinds) {
  const CPoint2D t = CoordsOf(target);
  for (LONG k : kinds) {
    if (k < 0 || k >= kSnapKindCount) continue;
    ISymbol* symbol = kindSymbols_[k].get();
    if (symbol) (void)symbol->put_DrawMode(kDrawModeInvert);
    switch (k) {
      case SnapHorizontal:
      case SnapVertical:
        if (!markerPosition_) break;
        (void)markerPosition_->PutCoords(t.x, t.y);
        if (BuildAlignmentLine(k, markerPosition_.get()))
          DrawOn(symbol, alignmentLine_.As<IGeometry>().get());
        break;
      case SnapExtension:
        for (const CPoint2D& s : engine_.ExtensionSources()) {
          ComPtr<IGeometry> line = NewLine(s, engine_.ExtensionPoint()).As<IGeometry>();
          if (!line) continue;
          // The line is kept as drawn because the engine's extension point has already moved on
          // when the mark is erased; a line rebuilt then would not cover the old one.
          extensionLines_.push_back(line);
          DrawOn(symbol, line.get());
        }
        break;
      case SnapParallel: {
        // One line object serves all parallel results. Its ends stay as set here until the next
        // drawing, and EraseKindMarks relies on that to repeat the same line.
        if (!parallelLine_) parallelLine_ = NewObject<ILine>(CLSID_Line, CLSCTX_ALL);
        if (parallelLine_)
          (void)BuildParallelGuideLine(engine_.ParallelPoint(), anchor_.get(), parallelLine_.get());
        if (!parallelGlyphPosition_) parallelGlyphPosition_ = NewFrom<IPoint>(pointFactory_.get());
        if (!parallelGlyph_) {
          ASnapSymbol builder;
          (void)builder.CreateParallelGlyph(parallelGlyph_.put());
        }
        if (parallelGlyph_ && parallelGlyphPosition_ && !keepParallelGlyph_) {
          (void)parallelGlyph_->put_DrawMode(kDrawModeInvert);
          (void)parallelGlyphPosition_->PutCoords(engine_.ParallelSource().x,
                                                  engine_.ParallelSource().y);
          DrawOn(parallelGlyph_.get(), parallelGlyphPosition_.As<IGeometry>().get());
        }
        if (parallelLine_) DrawOn(symbol, parallelLine_.As<IGeometry>().get());
        break;
      }
      case SnapBisector:
        bisectorLines_.clear();  // erased with the marks shown before
        for (const auto& [point, rays] : engine_.BisectorCandidate()) {
          ComPtr<IGeometry> line = NewLine(point->point, engine_.BisectorPoint()).As<IGeometry>();
          if (!line) continue;
          bisectorLines_.push_back(line);
          DrawOn(symbol, line.get());
        }
        break;
      case SnapReserved:
        break;
      default:  // the point marks 0 to 7 and 11
        if (!markerPosition_) break;
        (void)markerPosition_->PutCoords(t.x, t.y);
        DrawOn(symbol, markerPosition_.As<IGeometry>().get());
        break;
    }
  }
}

// The mirror of DrawKindMarks: each kind must draw the same geometry with the same symbol here as
// there, or the inversion leaves traces. A kind added to one switch needs its counterpart in the
// other.
void CSystemSnap::EraseKindMarks(const std::vector<LONG>& kinds) {
  for (LONG k : kinds) {
    if (k < 0 || k >= kSnapKindCount) continue;
    ISymbol* symbol = kindSymbols_[k].get();
    if (symbol) (void)symbol->put_DrawMode(kDrawModeInvert);
    switch (k) {
      case SnapHorizontal:
      case SnapVertical:
        // Horizontal and vertical can be shown together but share one alignmentLine_, so the line
        // is built again for each from markerPosition_, which still holds the old place.
        if (markerPosition_ && BuildAlignmentLine(k, markerPosition_.get()))
          DrawOn(symbol, alignmentLine_.As<IGeometry>().get());
        break;
      case SnapExtension:
        for (const ComPtr<IGeometry>& line : extensionLines_) DrawOn(symbol, line.get());
        // Emptied after erasing, since a line left in the list would be inverted again by the next
        // erase and reappear.
        extensionLines_.clear();
        break;
      case SnapParallel:
        if (parallelLine_ && symbol) DrawOn(symbol, parallelLine_.As<IGeometry>().get());
        if (parallelGlyph_ && !keepParallelGlyph_) {
          (void)parallelGlyph_->put_DrawMode(kDrawModeInvert);
          DrawOn(parallelGlyph_.get(), parallelGlyphPosition_.As<IGeometry>().get());
        }
        break;
      case SnapBisector:
        for (const ComPtr<IGeometry>& line : bisectorLines_) DrawOn(symbol, line.get());
        bisectorLines_.clear();
        break;
      case SnapReserved:
        break;
      default:
        DrawOn(symbol, markerPosition_.As<IGeometry>().get());
        break;
    }
  }
}

// The line reaches one full view size to each side, so it crosses the whole view wherever the
// point lies in it. In a view 100 wide, a horizontal line through (30, 40) runs from (-70, 40) to
// (130, 40).
int CSystemSnap::BuildAlignmentLine(LONG kind, IPoint* point) {
  if (kind != SnapHorizontal && kind != SnapVertical) return 0;
  if (!alignmentLine_ || !scratch_[0] || !scratch_[1]) return 0;
  const CEnvelope2D view = VisibleBounds();
  const double w = view.XMax - view.XMin, h = view.YMax - view.YMin;
  const CPoint2D p = CoordsOf(point);
  if (kind == SnapHorizontal) {
    (void)scratch_[0]->PutCoords(p.x - w, p.y);
    (void)scratch_[1]->PutCoords(p.x + w, p.y);
  } else {
    (void)scratch_[0]->PutCoords(p.x, p.y - h);
    (void)scratch_[1]->PutCoords(p.x, p.y + h);
  }
  (void)alignmentLine_->PutCoords(scratch_[0].get(), scratch_[1].get());
  return 1;
}

int CSystemSnap::BuildParallelGuideLine(const CPoint2D& p, IPoint* anchor, ILine* line) {
  if (!anchor || !line || !scratch_[0] || !scratch_[1]) return 0;
  const CEnvelope2D view = VisibleBounds();
  const double w = view.XMax - view.XMin, h = view.YMax - view.YMin;
  const CPoint2D a = CoordsOf(anchor);
  CPoint2D s, e;
  // The provisional ends lie along the axis on which p and the anchor differ more; on the other
  // axis they could project close to p and give a very short guide. With p at (10, 4), the anchor
  // at (0, 0) and a view 100 wide, the differences are 10 and 4, so the ends start as (-290, 4)
  // and (310, 4).
  if (std::fabs(p.y - a.y) > std::fabs(p.x - a.x)) {
    s = {p.x, p.y - 3 * h};
    e = {p.x, p.y + 3 * h};
  } else {
    s = {p.x - 3 * w, p.y};
    e = {p.x + 3 * w, p.y};
  }
  // The guide runs through p towards the anchor. When p is the anchor itself the line through
  // them has no direction; the tracked segment's direction, to which it is parallel, is used.
  CLineSeg through(p, a);
  if (p == a) {
    const CLineSeg& tracked = engine_.ParallelSegment().line;
    through = CLineSeg(
        p, CPoint2D(p.x + tracked.end.x - tracked.start.x, p.y + tracked.end.y - tracked.start.y));
  }
  if (through.start == through.end) {
    s = e = p;  // nothing to align with: a line of no length at p
  } else {
    (void)through.PointAt(through.ProjectParam(s), &s);
    (void)through.PointAt(through.ProjectParam(e), &e);
  }
  (void)scratch_[0]->PutCoords(s.x, s.y);
  (void)scratch_[1]->PutCoords(e.x, e.y);
  (void)line->put_FromPoint(scratch_[0].get());
  (void)line->put_ToPoint(scratch_[1].get());
  return 1;
}

// --- tracking -----------------------------------------------------------------------------------

// Draws the mark of a tracking point when the engine shows or hides it, and records which marks
// are on the screen, so that every mark is erased exactly once.
class CSystemSnap::TrackMarkDrawer final : public ASnapExtend::TrackMarks {
 public:
  TrackMarkDrawer(CSystemSnap& agent, ISymbol* mark) : agent_(agent), mark_(mark) {}
  void Show(const CCapSelectPoint& point) override { agent_.ShowMark(&point, mark_); }
  void Hide(const CCapSelectPoint& point) override { agent_.HideMark(&point, mark_); }

 private:
  CSystemSnap& agent_;
  // Null when DropTracking could not get the symbol; points are then only struck off the record,
  // without drawing.
  ISymbol* mark_;
};

// Extension and parallel share the cross, while bisector has the angle glyph. A symbol is built on
// first use and kept; a failure is not remembered, so the next call tries again.
ISymbol* CSystemSnap::TrackMark(LONG kind) {
  ComPtr<ISymbol>& mark = kind == SnapBisector ? angleGlyph_ : trackingCross_;
  if (!mark) {
    ASnapSymbol builder;
    ComPtr<ISymbol> built;
    const LONG ok = kind == SnapBisector ? builder.CreateAngleGlyph(built.put())
                                         : builder.CreateTrackingCross(built.put());
    if (ok != 1 || !built) return nullptr;
    mark = built;
  }
  (void)mark->put_DrawMode(kDrawModeInvert);
  return mark.get();
}

void CSystemSnap::ShowMark(const CCapSelectPoint* point, ISymbol* mark) {
  // A point already recorded must not be drawn again, since a second inversion would erase its
  // mark. The record goes by the address of the point, so a point has to stay where it is while
  // its mark is shown.
  if (!mark || markShown_.count(point) || !scratch_[0]) return;
  markShown_.insert(point);
  (void)scratch_[0]->PutCoords(point->point.x, point->point.y);
  DrawOn(mark, scratch_[0].As<IGeometry>().get());
}

void CSystemSnap::HideMark(const CCapSelectPoint* point, ISymbol* mark) {
  auto it = markShown_.find(point);
  if (it == markShown_.end()) return;
  // The record goes even when nothing can be drawn, so no address stays behind for a point that
  // the engine may discard.
  markShown_.erase(it);
  if (!mark || !scratch_[0]) return;
  (void)scratch_[0]->PutCoords(point->point.x, point->point.y);
  DrawOn(mark, scratch_[0].As<IGeometry>().get());
}

// For a disabled kind, or without a symbol, the engine is not called at all, so no tracking point
// can appear without a mark to draw for it.
void CSystemSnap::UpdateTracking(LONG kind) {
  if (!engine_.KindEnabled(kind)) return;
  ISymbol* mark = TrackMark(kind);
  if (!mark) return;
  TrackMarkDrawer drawer(*this, mark);
  engine_.UpdateTracking(kind, drawer);
}

void CSystemSnap::ClearTracking(LONG kind) {
  if (!engine_.KindEnabled(kind)) return;
  ISymbol* mark = TrackMark(kind);
  if (!mark) return;
  TrackMarkDrawer drawer(*this, mark);
  engine_.ClearTracking(kind, drawer);
}

// Unlike ClearTracking this does not ask whether the kind is enabled, because put_SnapKindEnabled
// calls it after the flag has been cleared. The early return avoids building a symbol when there
// is nothing to hide.
void CSystemSnap::DropTracking(LONG kind) {
  if (engine_.TrackPoints(kind).empty()) return;
  TrackMarkDrawer drawer(*this, TrackMark(kind));
  engine_.DropTracking(kind, drawer);
}

// The order matters: the marks are erased while the engine still has the points, then the engine
// is reset, and the addresses are forgotten last. An address left in markShown_ could match a new
// point at the same place in memory and suppress its mark.
void CSystemSnap::ResetTracking() {
  DropTracking(SnapParallel);
  DropTracking(SnapBisector);
  DropTracking(SnapExtension);
  engine_.Reset();
  markShown_.clear();
}

HRESULT CreateSystemSnap(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CSystemSnap>(outer, iid, ppv);
}

}  // namespace kest::edit
