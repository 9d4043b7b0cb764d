// The create-feature tool (registered class CreateFeatureTool): creates new features in the
// current edit layer, in one of three modes.
// - Mode 0, sketch: a queue of inner sketch tools (IMultiTool) runs one after another, each
//   starting from the geometries the previous one produced (the first from an empty geometry of
//   the layer's type); when the queue is used up the last result is stored.
// - Mode 1, paste geometries (put_Geometries): the geometries that do not fit the layer are
//   dropped from the given collection, the rest is dragged with a move feedback and stored where
//   it is placed (Enter or a mouse press).
// - Mode 2, paste features (put_Features): as mode 1 with the features' shapes; text features
//   pasted into a text layer keep their text and text symbol.
//
// Every store is one edit operation of the edit provider; its database operation becomes an
// entry of the private stack after the inner tools that drew the sketch, so the host undoes a
// store and then the sketch tool by tool, or step by step (UndoStep). For each stored feature the
// host hears OnFeatureCreated, OnShapeChanged and OnSelectionChanged, in that order.
#pragma once

#include "editor/tool_events.h"
#include "feature/multi_tool.h"

namespace kest::edit {

class CCreateFeatureTool : public CMultiToolBase, public CProxyIEditToolEvent<CCreateFeatureTool> {
 public:
  KEST_BEGIN_INTERFACE_MAP(CCreateFeatureTool)
  KEST_INTERFACE(IEditTool)
  KEST_INTERFACE(IOperation)
  KEST_INTERFACE(IOperationStack)
  KEST_INTERFACE(IConnectionPointContainer)
  KEST_INTERFACE(IMultiTool)
  KEST_END_INTERFACE_MAP()

  CCreateFeatureTool();
  ~CCreateFeatureTool() override;

  // --- IEditTool.

  // The input collection of mode 1, or the collection last handed to an inner tool; S_OK.
  [[nodiscard]] HRESULT get_Geometries(IUnknown** geometryCollection) override;
  // Mode 1 with this collection (features dropped); S_FALSE for an empty collection.
  [[nodiscard]] HRESULT put_Geometries(IUnknown* geometryCollection) override;
  [[nodiscard]] HRESULT get_Features(IUnknown** featureCollection) override;
  // Mode 2 with this collection (geometries dropped); S_FALSE for an empty collection.
  [[nodiscard]] HRESULT put_Features(IUnknown* featureCollection) override;
  // Needs an edit session (error 122) and a map (error 117). Mode 0 starts the first queued tool
  // and gives S_FALSE, the tool staying inactive, when none starts; modes 1 and 2 start the drag.
  [[nodiscard]] HRESULT Activate(IUnknown* editProvider) override;
  [[nodiscard]] HRESULT Deactivate() override;
  // Enter runs the next tool (or the store) when the inner tool has finished.
  [[nodiscard]] HRESULT OnKeyUp(SHORT keyCode, SHORT shift) override;
  // Mode 0: forwarded; Enter moves on once the inner tool has finished. Modes 1 and 2: Enter
  // places the paste, Esc cancels the drag (finished, still active).
  [[nodiscard]] HRESULT OnKeyDown(SHORT keyCode, SHORT shift) override;
  [[nodiscard]] HRESULT OnDblClick() override;
  // Mode 0: forwarded. Modes 1 and 2: the drag follows the pointer.
  [[nodiscard]] HRESULT OnMouseMove(SHORT button, SHORT shift, LONG x, LONG y) override;
  [[nodiscard]] HRESULT OnMouseUp(SHORT button, SHORT shift, LONG x, LONG y) override;
  // Mode 0: forwarded (the next tool starts first when there is none). Modes 1 and 2: any button
  // places the paste.
  [[nodiscard]] HRESULT OnMouseDown(SHORT button, SHORT shift, LONG x, LONG y) override;
  [[nodiscard]] HRESULT Refresh() override;

  // --- IOperation.

  // Everything recorded, undone: the private stack's answer; nothing is redrawn.
  [[nodiscard]] HRESULT OperationUndo() override;
  // Everything recorded, redone; S_FALSE unless the private stack answers S_OK; the stored area
  // is redrawn.
  [[nodiscard]] HRESULT OperationRedo() override;

  // --- IOperationStack.

  // The last store (when it is the current entry) and the inner tool before it are undone; the
  // tool after the current entry is resumed. S_FALSE when that entry is no tool.
  [[nodiscard]] HRESULT StackUndo() override;
  // The next entry redone: a tool is resumed (S_OK); a store leaves the tool finished and
  // inactive (S_FALSE).
  [[nodiscard]] HRESULT StackRedo() override;
  // One elementary step undone; an undone store redraws its area, and the tool at the current
  // entry is resumed (with its own geometries again when the step moved to it).
  [[nodiscard]] HRESULT UndoStep() override;
  // One elementary step redone, as StackRedo for what it reaches.
  [[nodiscard]] HRESULT RedoStep() override;

  // --- Internal operations.

  // Mode 0; drops the lists, the inputs, the map, both feedbacks and the inner tool; inactive,
  // unfinished, empty; the private stack cleared and dropped. Keeps the provider, the screen
  // display, the queue, the layer type, the refresh area and the remembered text symbol.
  void Reset() override;
  // A new bag holding the start geometry of a sketch begun at the first point (the map point of
  // the first press since the last reset), by layer type: an empty multipoint for a point
  // layer, a polygon of one ring or a polyline of one path holding a zero-length straight
  // segment at the first point. S_FALSE and null without a first point or for another layer
  // type. Nothing in the module calls it.
  [[nodiscard]] HRESULT BuildStartGeometry(IGeometryCollection** bag);

 protected:
  void OnToolQueued() override;
  void StartNextTool() override;

 private:
  // The result of the inner tool (finished with Enter, what is left of it cancelled with Esc)
  // or, without one, the input of the mode. False when there is nothing to take.
  bool TakeInnerResult(kest::ComPtr<IUnknown>* result);
  // Starts tool on result (null: a new bag with an empty geometry of the layer type).
  bool StartInnerTool(IUnknown* result, IEditTool* tool);
  // Writes one store: a feature per geometry that fits the current layer's class.
  void StoreFeatures(IUnknown* collection);
  // After a store that created nothing: the tool is reset as by Deactivate, but the stores it
  // made before stay on its private stack, undoable.
  void EndEmptyStore();
  // The geometry to store for the class's shape type; null when it does not fit.
  kest::ComPtr<IGeometry> StoreCheck(IGeometry* geometry, LONG classType) const;
  void ApplyTextSymbol(IFeature* feature, LONG index);
  void FillDefaultValues(IFeature* feature) const;
  // A new text feature's outline grows the refresh area (mode 0, text classes).
  void AddTextOutline(IFeature* feature, IFeatureClass* cls, IDisplayTransform* transform);
  // The provider's current layer (error 121 when it has none).
  kest::ComPtr<ILayer> GetCurrentLayer() const;
  bool ReadLayerType();
  void ClearEditLayerSelections() const;
  bool PreparePasteGeometries();
  bool PreparePasteFeatures();
  void StartPasteDrag(IUnknown* collection);
  void PlacePaste();
  void CancelPasteDrag();
  kest::ComPtr<IDisplayTransform> DisplayTransform() const;

  LONG mode_ = 0;
  kest::ComPtr<IGeometryCollection> geometries_;
  kest::ComPtr<IFeatureCollection> features_;
  LONG layerType_ = 0;
  kest::ComPtr<IMoveGeometryFeedback> moveGeometry_;
  kest::ComPtr<IMoveTextFeedback> moveText_;
  // For each text of the move-text feedback, the index of its given feature.
  std::vector<LONG> textSources_;
  kest::ComPtr<IEnvelope> refreshArea_;
  kest::ComPtr<ITextSymbol> textSymbol_;
  // The map point of the first press since the last reset; read only by BuildStartGeometry.
  kest::ComPtr<IPoint> firstPoint_;
};

// The class factory's creator of CreateFeatureTool.
HRESULT CreateCreateFeatureTool(IUnknown* outer, REFIID iid, void** ppv) noexcept;

}  // namespace kest::edit
