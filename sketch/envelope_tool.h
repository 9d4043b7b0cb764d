// The envelope tool (registered class EnvelopeTool): the user drags one axis-parallel rectangle
// with a rubber band. A mouse-down fixes the first corner (snapped), dragging stretches the
// rectangle, and the mouse-up after a drag completes it; any button does. The rectangle becomes
// the first item of the result collection (the tool's own bag, or the collection the host gave),
// which get_Geometries hands out itself once the rectangle is complete. The tool then takes no
// more input.
//
// It keeps no private stack and no parent: as an IOperation it is one step of its own. Undo
// erases the rubber band, redraws the whole view and withdraws the finished state; redo gives the
// finished state back. It is not an IOperationStack.
//
// The tool is finished only once the rectangle is in the result collection; a second Activate
// starts a new rectangle at the next mouse-down; the rubber band's image is erased whenever the
// tool lets go of it.
#pragma once

#include "editor/tool_frame.h"
#include "kestedit/edit_provider.h"
#include "kestplatform/display.h"
#include "kestplatform/geometry.h"

namespace kest::edit {

class CEnvelopeTool : public CToolBase {
 public:
  KEST_BEGIN_INTERFACE_MAP(CEnvelopeTool)
  KEST_INTERFACE(IEditTool)
  KEST_INTERFACE(IOperation)
  KEST_END_INTERFACE_MAP()

  CEnvelopeTool();
  ~CEnvelopeTool() override;

  // --- IEditTool.

  // S_FALSE (and null) until the rectangle is complete; then the result collection itself.
  [[nodiscard]] HRESULT get_Geometries(IUnknown** geometryCollection) override;
  // The collection (it must answer IGeometryCollection) becomes the result collection as given;
  // its first item will be replaced by the rectangle.
  [[nodiscard]] HRESULT put_Geometries(IUnknown* geometryCollection) override;
  // -1 and S_OK while active, 0 and S_FALSE otherwise.
  [[nodiscard]] HRESULT get_Active(VARIANT_BOOL* active) override;
  // S_FALSE without a report when the provider gives no map, no snap agents or no display.
  [[nodiscard]] HRESULT Activate(IUnknown* editProvider) override;
  // Keys and double clicks are not used: S_FALSE.
  [[nodiscard]] HRESULT OnKeyUp(SHORT keyCode, SHORT shift) override;
  [[nodiscard]] HRESULT OnKeyDown(SHORT keyCode, SHORT shift) override;
  [[nodiscard]] HRESULT OnDblClick() override;
  [[nodiscard]] HRESULT OnMouseMove(SHORT button, SHORT shift, LONG x, LONG y) override;
  [[nodiscard]] HRESULT OnMouseUp(SHORT button, SHORT shift, LONG x, LONG y) override;
  [[nodiscard]] HRESULT OnMouseDown(SHORT button, SHORT shift, LONG x, LONG y) override;
  [[nodiscard]] HRESULT Refresh() override;

  // --- IOperation: the tool's own name and flags; no parent.
  [[nodiscard]] HRESULT OperationName(BSTR* name) override;
  [[nodiscard]] HRESULT put_Name(BSTR name) override;
  [[nodiscard]] HRESULT put_Parent(IOperationStack* parent) override;
  [[nodiscard]] HRESULT get_Parent(IOperationStack** parent) override;
  [[nodiscard]] HRESULT OperationCanUndo(VARIANT_BOOL* canUndo) override;
  [[nodiscard]] HRESULT OperationCanRedo(VARIANT_BOOL* canRedo) override;
  [[nodiscard]] HRESULT OperationUndo() override;
  [[nodiscard]] HRESULT OperationRedo() override;

  // --- Internal operations.
  void Reset() override;
  void InitHelpers() override;

 private:
  // The checks every mouse event starts with: S_OK to go on, else the event's result.
  HRESULT CheckCursors();
  // The map point of pixel (x, y), snapped; null when it cannot be converted.
  kest::ComPtr<IPoint> SnappedPoint(LONG x, LONG y);
  // Erases and drops the rubber band.
  void DropRubberBand();

  // Queried from the map at activation; redrawn whole on undo.
  kest::ComPtr<IMapView> mapView_;
  // Set while mouse input is taken.
  BYTE input_ = 0;
  // Set once the pointer moved with the rubber band started.
  BYTE dragging_ = 0;
  kest::ComPtr<IRubberEnvelopeFeedback> rubberBand_;
  // The snapped point of the first mouse-down; null until then.
  kest::ComPtr<IPoint> firstCorner_;
  // Holds the rectangle as its first item.
  kest::ComPtr<IGeometryCollection> result_;
  kest::ComPtr<IGeometry> rectangle_;
  // The edit provider as ISnapAgents (the provider itself is not kept).
  kest::ComPtr<ISnapAgents> snapAgents_;
  kest::Bstr operationName_;
  // The snapped point of the last mouse-down, handed to snapping.
  kest::ComPtr<IPoint> anchor_;
  BYTE canUndo_ = 0;
  BYTE canRedo_ = 0;
};

HRESULT CreateEnvelopeTool(IUnknown* outer, REFIID iid, void** ppv) noexcept;

}  // namespace kest::edit
