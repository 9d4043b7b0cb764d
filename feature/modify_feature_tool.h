// The modify-feature tool (registered class ModifyFeatureTool): gives one existing feature a new
// shape drawn with queued sketch tools. The host hands it a feature collection (put_Features)
// and queues tools through IMultiTool; at activation the first queued tool gets the shapes of
// the given features (the first one normalised: a point becomes a multipoint, a path, line or
// arc a polyline, an envelope or a ring a polygon), the host's input is forwarded to it, and when
// it finishes its result goes to the next queued tool. The first geometry of the last result
// becomes the shape of the first given feature, stored inside one edit operation whose database
// operation is pushed on the private stack; OnShapeChanged is fired just before the store.
//
// The inner tools work on copies of the features' shapes, so a sketch that is given up never
// shows in the host's feature objects.
#pragma once

#include "editor/tool_events.h"
#include "feature/multi_tool.h"

namespace kest::edit {

class CModifyFeatureTool : public CMultiToolBase, public CProxyIEditToolEvent<CModifyFeatureTool> {
 public:
  KEST_BEGIN_INTERFACE_MAP(CModifyFeatureTool)
  KEST_INTERFACE(IEditTool)
  KEST_INTERFACE(IOperation)
  KEST_INTERFACE(IOperationStack)
  KEST_INTERFACE(IMultiTool)
  KEST_INTERFACE(IConnectionPointContainer)
  KEST_END_INTERFACE_MAP()

  CModifyFeatureTool();
  ~CModifyFeatureTool() override;

  // --- IEditTool.

  // E_INVALIDARG for null; S_FALSE, nothing changed, while the tool holds no cursor list.
  [[nodiscard]] HRESULT put_ActionCursors(IActionCursors* cursors) override;
  // S_FALSE: the tool takes and gives no geometries.
  [[nodiscard]] HRESULT get_Geometries(IUnknown** geometryCollection) override;
  [[nodiscard]] HRESULT put_Geometries(IUnknown* geometryCollection) override;
  // The given collection; S_FALSE while none is held.
  [[nodiscard]] HRESULT get_Features(IUnknown** featureCollection) override;
  // Keeps a collection of at least one feature; S_FALSE otherwise.
  [[nodiscard]] HRESULT put_Features(IUnknown* featureCollection) override;
  // Needs an edit session (error 122), a map (error 117), a current layer (error 121, S_FALSE)
  // and features; starts the first queued tool (an empty queue stores the input at once). S_OK
  // when an inner tool runs, else S_FALSE.
  [[nodiscard]] HRESULT Activate(IUnknown* editProvider) override;
  // Only Enter is forwarded; it moves on once the inner tool has finished.
  [[nodiscard]] HRESULT OnKeyUp(SHORT keyCode, SHORT shift) override;
  [[nodiscard]] HRESULT OnKeyDown(SHORT keyCode, SHORT shift) override;
  [[nodiscard]] HRESULT OnDblClick() override;
  [[nodiscard]] HRESULT OnMouseMove(SHORT button, SHORT shift, LONG x, LONG y) override;
  [[nodiscard]] HRESULT OnMouseUp(SHORT button, SHORT shift, LONG x, LONG y) override;
  [[nodiscard]] HRESULT OnMouseDown(SHORT button, SHORT shift, LONG x, LONG y) override;
  [[nodiscard]] HRESULT Refresh() override;

  // --- IOperation. Without a private stack every forwarded call gives E_INVALIDARG.

  [[nodiscard]] HRESULT OperationName(BSTR* name) override;
  [[nodiscard]] HRESULT put_Name(BSTR name) override;
  // E_INVALIDARG for null.
  [[nodiscard]] HRESULT put_Parent(IOperationStack* parent) override;
  [[nodiscard]] HRESULT OperationUndo() override;
  [[nodiscard]] HRESULT OperationRedo() override;

  // --- IOperationStack. Without a private stack every call gives E_INVALIDARG.

  [[nodiscard]] HRESULT StackCount(LONG* count) override;
  [[nodiscard]] HRESULT get_CurrentIndex(LONG* index) override;
  [[nodiscard]] HRESULT get_Item(LONG index, IOperation** op) override;
  using CMultiToolBase::get_Item;
  [[nodiscard]] HRESULT put_Standalone(LONG value) override;
  [[nodiscard]] HRESULT get_Standalone(LONG* value) override;
  [[nodiscard]] HRESULT StackCanUndo(VARIANT_BOOL* canUndo) override;
  [[nodiscard]] HRESULT StackCanRedo(VARIANT_BOOL* canRedo) override;
  // E_INVALIDARG for a null operation too.
  [[nodiscard]] HRESULT TruncateAfter(IOperation* op) override;
  // The last store (when it is the current entry) and the inner tool before it are undone; the
  // tool after the current entry is resumed. S_FALSE when that entry is no tool.
  [[nodiscard]] HRESULT StackUndo() override;
  // S_FALSE for an empty private stack or a redo that does not answer S_OK; a redone tool is
  // resumed, a redone store gives S_FALSE.
  [[nodiscard]] HRESULT StackRedo() override;
  // One step undone; after an undone store one more step of the tool before it.
  [[nodiscard]] HRESULT UndoStep() override;
  // One step redone; a redone store leaves the tool finished and inactive (S_FALSE).
  [[nodiscard]] HRESULT RedoStep() override;

  // --- Internal operations.

  // Drops the features, the input shapes, the inner tool, the lists and the map; inactive,
  // unfinished, empty; the private stack cleared and dropped. Keeps the provider, the screen
  // display, the queue and both areas.
  void Reset() override;

 protected:
  void StartNextTool() override;

 private:
  bool TakeInnerResult(kest::ComPtr<IUnknown>* result);
  bool StartInnerTool(IUnknown* result, IEditTool* tool);
  void StoreShape(IUnknown* result);
  bool PrepareInput();
  bool HasCurrentLayer() const;
  // Redraws the area before the edit and the area of the result.
  void RefreshBothAreas();
  // Forwards Enter and moves on once the inner tool has finished.
  HRESULT ForwardKey(SHORT keyCode, SHORT shift, bool keyUp);

  kest::ComPtr<IFeatureCollection> features_;
  kest::ComPtr<IGeometryCollection> inputShapes_;
  kest::ComPtr<IEnvelope> oldArea_;
  kest::ComPtr<IEnvelope> newArea_;
};

// The class factory's creator of ModifyFeatureTool.
HRESULT CreateModifyFeatureTool(IUnknown* outer, REFIID iid, void** ppv) noexcept;

}  // namespace kest::edit
