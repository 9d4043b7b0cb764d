#include "sketch/envelope_tool.h"

#include <string>
#include <utility>

#include "common/report_error.h"
#include "common/resources.h"
#include "editor/tool_access.h"
#include "kestedit/ids.h"
#include "kestrt/boundary.h"
#include "kestrt/creation.h"

namespace kest::edit {
namespace {

using kest::ComPtr;
using tool_access::Create;
using tool_access::NamedSymbol;
using tool_access::ResourceText;

}  // namespace

CEnvelopeTool::CEnvelopeTool()
    : CToolBase(COMP_ENVELOPETOOL, IDS_ENVELOPE_TOOL, IDS_SKETCH_TOOL_CATEGORY,
                /*privateStack=*/false) {
  Reset();
  InitHelpers();
}

CEnvelopeTool::~CEnvelopeTool() {
  DropRubberBand();
}

// --- IEditTool.

HRESULT CEnvelopeTool::get_Geometries(IUnknown** geometryCollection) {
  if (!geometryCollection) return E_INVALIDARG;
  *geometryCollection = nullptr;
  // finished_ decides, not result_: a collection given by put_Geometries, or a rectangle withdrawn
  // by undo, stays hidden although result_ is set.
  if (!finished_) return S_FALSE;
  *geometryCollection = result_.get();
  if (result_) result_->AddRef();
  return S_OK;
}

HRESULT CEnvelopeTool::put_Geometries(IUnknown* geometryCollection) {
  if (!geometryCollection) return E_INVALIDARG;
  auto collection = kest::QueryTo<IGeometryCollection>(geometryCollection);
  // Both refusals happen before the assignment, so a bad argument leaves the earlier result_ in
  // use.
  if (!collection) return E_POINTER;
  result_ = std::move(collection);
  return S_OK;
}

HRESULT CEnvelopeTool::get_Active(VARIANT_BOOL* active) {
  if (!active) return E_INVALIDARG;
  *active = active_ ? VARIANT_TRUE : VARIANT_FALSE;
  return active_ ? S_OK : S_FALSE;
}

HRESULT CEnvelopeTool::Activate(IUnknown* editProvider) {
  if (!editProvider) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    // Each interface goes into a local first and the members are assigned only after the last
    // check, so a refused activation leaves the earlier binding, flags and band as they were.
    auto provider = kest::QueryTo<IEditProvider>(editProvider);
    if (!provider) return E_POINTER;
    ComPtr<IUnknown> map;
    if (FAILED(provider->get_Map(map.put())) || !map) return S_FALSE;
    auto agents = kest::QueryTo<ISnapAgents>(editProvider);
    if (!agents) return S_FALSE;
    auto view = kest::QueryTo<IMapView>(map.get());
    if (!view) return S_FALSE;
    ComPtr<IScreenDisplay> screen;
    if (FAILED(view->get_ScreenDisplay(screen.put())) || !screen) return S_FALSE;
    auto display = kest::QueryTo<IScreenDisplay>(screen.get());
    if (!display) return S_FALSE;

    snapAgents_ = std::move(agents);
    map_ = std::move(map);
    mapView_ = std::move(view);
    display_ = std::move(display);
    // A repeated call while a rectangle is being drawn keeps the corner and the band, so the drag
    // goes on.
    if (!active_) {
      // A done or undone tool draws a new rectangle: the corner and band of the old one go.
      DropRubberBand();
      firstCorner_ = nullptr;
      dragging_ = 0;
    }
    empty_ = 0;
    active_ = 1;
    input_ = 1;
    finished_ = 0;
    return S_OK;
  });
}

HRESULT CEnvelopeTool::OnKeyUp(SHORT /*keyCode*/, SHORT /*shift*/) {
  return S_FALSE;
}

HRESULT CEnvelopeTool::OnKeyDown(SHORT /*keyCode*/, SHORT /*shift*/) {
  return S_FALSE;
}

HRESULT CEnvelopeTool::OnDblClick() {
  return S_FALSE;
}

HRESULT CEnvelopeTool::OnMouseDown(SHORT /*button*/, SHORT /*shift*/, LONG x, LONG y) {
  if (!input_) return S_FALSE;
  HRESULT hr = CheckCursors();
  // S_FALSE is a success code, so the comparison is with S_OK; FAILED would let an empty cursor
  // set through.
  if (hr != S_OK) return hr;
  return kest::Boundary([&]() -> HRESULT {
    editUse_.SetCursorByName(cursors_.get(), ResourceText(IDS_DRAW_CURSOR));
    ComPtr<IPoint> p = SnappedPoint(x, y);
    if (!p) return S_FALSE;
    anchor_ = p;
    // Later presses only move the snap anchor. A click without a drag leaves the band running, so
    // press at A, release, move to B, press and release also gives the rectangle A-B.
    if (firstCorner_) return S_OK;
    // The band is made first, so that a failure leaves the tool waiting for its first corner.
    ComPtr<IRubberEnvelopeFeedback> band;
    if (FAILED(Create(CLSID_RubberEnvelopeFeedback, &band))) return S_FALSE;
    // Drawing only: a failed draw changes no data; the next refresh draws again.
    if (auto symbol = NamedSymbol(symbols_.get(), IDS_RUBBER_FILL_SYMBOL))
      (void)band->put_Symbol(symbol.get());
    if (display_) (void)band->put_Display(display_.get());
    // Drawing only: a band that did not start shows nothing; the release reads Stop's result.
    (void)band->Start(p.get());
    firstCorner_ = p;
    rubberBand_ = std::move(band);
    return S_OK;
  });
}

HRESULT CEnvelopeTool::OnMouseMove(SHORT /*button*/, SHORT /*shift*/, LONG x, LONG y) {
  if (!input_) return S_FALSE;
  if (!cursors_) return E_POINTER;
  return kest::Boundary([&]() -> HRESULT {
    editUse_.SetCursorByName(cursors_.get(), ResourceText(IDS_DRAW_CURSOR));
    if (!firstCorner_) return S_FALSE;
    LONG count = 0;
    if (FAILED(cursors_->get_Count(&count)) || count == 0) return S_FALSE;
    if (!map_) return S_FALSE;
    ComPtr<IPoint> p = SnappedPoint(x, y);
    if (!p) return S_FALSE;
    if (rubberBand_) {
      VARIANT_BOOL tracking = VARIANT_FALSE;
      // Reads with a fallback: each out value starts at what is right when the call fails.
      (void)rubberBand_->get_Tracking(&tracking);
      // Drawing only: a failed draw changes no data; the next refresh draws again.
      (void)rubberBand_->MoveTo(p.get());
      dragging_ = 1;
    }
    return S_OK;
  });
}

HRESULT CEnvelopeTool::OnMouseUp(SHORT /*button*/, SHORT /*shift*/, LONG /*x*/, LONG /*y*/) {
  if (!input_) return S_FALSE;
  HRESULT hr = CheckCursors();
  if (hr != S_OK) return hr;
  return kest::Boundary([&]() -> HRESULT {
    editUse_.SetCursorByName(cursors_.get(), ResourceText(IDS_DRAW_CURSOR));
    // The release point itself is not read: the rectangle ends where the last move put the band,
    // and without a move there is nothing to complete.
    if (!dragging_) return S_OK;
    if (!rubberBand_) return S_FALSE;
    ComPtr<IEnvelope> stopped;
    // A stop that fails leaves stopped empty, which the next lines refuse.
    (void)rubberBand_->Stop(stopped.put());
    auto rectangle = kest::QueryTo<IGeometry>(stopped.get());
    if (!rectangle) return S_FALSE;
    ComPtr<IGeometryCollection> collection = result_;
    if (!collection && FAILED(Create(CLSID_GeometryBag, &collection))) {
      KEST_REPORT(component_, ERR_CREATE_OBJECT);
      return S_FALSE;
    }
    LONG count = 0;
    if (FAILED(collection->get_GeometryCount(&count))) return S_FALSE;
    // A host collection of three items keeps items 1 and 2 and gets the rectangle as item 0; an
    // empty one gets it appended, which is index 0 too.
    hr = count > 0 ? collection->ReplaceGeometry(0, rectangle.get())
                   : collection->AddGeometry(rectangle.get());
    if (FAILED(hr)) return S_FALSE;
    // Finished only now that the rectangle is delivered.
    result_ = std::move(collection);
    rectangle_ = std::move(rectangle);
    finished_ = 1;
    canUndo_ = 1;
    canRedo_ = 0;
    // input_ and active_ fall together, so stray mouse events after completion return S_FALSE; the
    // band is kept, for undo to erase.
    input_ = 0;
    active_ = 0;
    return S_OK;
  });
}

HRESULT CEnvelopeTool::Refresh() {
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  if (rubberBand_) (void)rubberBand_->Refresh(0);
  return S_OK;
}

// --- IOperation.

HRESULT CEnvelopeTool::OperationName(BSTR* name) {
  if (!name) return E_INVALIDARG;
  const std::u16string_view text = operationName_.view();
  BSTR copy = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (!copy) return E_OUTOFMEMORY;
  *name = copy;
  return S_OK;
}

HRESULT CEnvelopeTool::put_Name(BSTR name) {
  return kest::Boundary([&]() -> HRESULT {
    operationName_ = kest::Bstr(kest::BstrView(name));
    return S_OK;
  });
}

HRESULT CEnvelopeTool::put_Parent(IOperationStack* /*parent*/) {
  return S_FALSE;
}

HRESULT CEnvelopeTool::get_Parent(IOperationStack** parent) {
  if (parent) *parent = nullptr;
  return S_FALSE;
}

HRESULT CEnvelopeTool::OperationCanUndo(VARIANT_BOOL* canUndo) {
  if (!canUndo) return E_INVALIDARG;
  *canUndo = canUndo_ ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CEnvelopeTool::OperationCanRedo(VARIANT_BOOL* canRedo) {
  if (!canRedo) return E_INVALIDARG;
  *canRedo = canRedo_ ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CEnvelopeTool::OperationUndo() {
  // canUndo_ and canRedo_ are never both set: completion and redo give 1 and 0, undo gives 0 and
  // 1, and Reset clears both.
  if (!canUndo_) return S_FALSE;
  if (rubberBand_) {
    // Drawing only: a failed draw changes no data; the next refresh draws again.
    (void)rubberBand_->Erase();
    (void)rubberBand_->Refresh(0);
  }
  if (mapView_) (void)mapView_->Refresh();
  // result_ and rectangle_ are left alone, which is why OperationRedo needs no more than the
  // flags. Input stays closed, so a new rectangle still needs Activate.
  finished_ = 0;
  canUndo_ = 0;
  canRedo_ = 1;
  anchor_ = nullptr;
  return S_OK;
}

HRESULT CEnvelopeTool::OperationRedo() {
  if (!canRedo_) return S_FALSE;
  finished_ = 1;
  canUndo_ = 1;
  canRedo_ = 0;
  return S_OK;
}

// --- Internal operations.

void CEnvelopeTool::Reset() {
  CToolBase::Reset();
  empty_ = 1;
  input_ = 0;
  dragging_ = 0;
  canUndo_ = 0;
  canRedo_ = 0;
  firstCorner_ = nullptr;
  result_ = nullptr;
  rectangle_ = nullptr;
  DropRubberBand();
}

void CEnvelopeTool::InitHelpers() {
  cursors_ = nullptr;
  symbols_ = nullptr;
  // Without cursors the symbols are not even requested, and each mouse handler then ends with
  // E_POINTER while input is open.
  if (FAILED(editUse_.CreateActionCursors(cursors_.put())) || !cursors_) return;
  // Without the list the band is drawn with its default symbol (NamedSymbol answers none).
  (void)editUse_.CreateDrawSymbols(symbols_.put());
}

HRESULT CEnvelopeTool::CheckCursors() {
  if (!cursors_) return E_POINTER;
  LONG count = 0;
  if (FAILED(cursors_->get_Count(&count)) || count == 0) return S_FALSE;
  return S_OK;
}

ComPtr<IPoint> CEnvelopeTool::SnappedPoint(LONG x, LONG y) {
  ComPtr<IPoint> p;
  if (FAILED(editUse_.ScreenToMap(map_.get(), x, y, p.put())) || !p) return nullptr;
  if (snapAgents_) {
    // Neither Snap's result nor kind is looked at, so a point is returned even when no agent takes
    // hold of it.
    LONG kind = -1;
    // A snap that fails leaves the point where the mouse is, which is the right fallback.
    (void)snapAgents_->Snap(nullptr, anchor_.get(), p.get(), &kind);
  }
  return p;
}

void CEnvelopeTool::DropRubberBand() {
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  if (rubberBand_) (void)rubberBand_->Erase();
  rubberBand_ = nullptr;
}

HRESULT CreateEnvelopeTool(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CEnvelopeTool>(outer, iid, ppv);
}

}  // namespace kest::edit
