// The select-feature tool (registered class SelectFeatureTool): selects features of the edited
// layers with a click (a box of 3 pixels around the pointer) or a dragged rectangle, and drags
// the selected features to a new place.
//
// The selection itself is each layer's own (IFeatureSelection); after every selection the tool
// reads the layers' whole selection sets back into two feature collections, the ordinary
// features and the text features (of classes whose feature type is 1), and fires
// OnSelectionChanged. While the pointer rests on the selection the move cursor shows; pressing
// there and dragging moves every selected feature by the same offset, ordinary features through
// a geometry drag feedback and texts through a text drag feedback. Releasing stores the moved
// shapes inside one edit operation named "移动地物", whose database operation goes onto the
// private stack; OnShapeChanged is fired for each moved feature before it is stored. Ctrl (shift
// value 2, or the Ctrl key held) turns a press on the selection into a selection that adds to
// the layers' selections. Enter or the right button finishes the tool, storing a drag that is
// under way.
//
// Where this tool differs from the other tools: Activate reports nothing and answers S_FALSE
// when the map, view, display or one of its helper objects cannot be had; get_Active gives 1,
// not -1; a null out pointer gives S_FALSE for most getters; the tool keeps an input flag of
// its own besides the active flag (a stack undo after finishing lets it take input again while
// get_Active stays 0); Reset drops the parent stack and marks the tool empty; recording never
// touches the parent stack, and IOperationStack::TruncateAfter does nothing.
//
// A move whose store fails (a feature refuses its moved shape, a store or the closing of the
// edit operation fails, or a moved shape is missing) is aborted as a whole; the tool then reads
// the selection back from the layers, so that it holds the stored shapes again, and redraws the
// view. Undo and redo through the tool read the selection back the same way.
#pragma once

#include <vector>

#include "editor/tool_events.h"
#include "editor/tool_frame.h"
#include "kestplatform/data.h"
#include "kestplatform/display.h"
#include "kestplatform/geometry.h"

namespace kest::edit {

class CSelectFeatureTool : public CStackToolBase, public CProxyIEditToolEvent<CSelectFeatureTool> {
 public:
  KEST_BEGIN_INTERFACE_MAP(CSelectFeatureTool)
  KEST_INTERFACE(IEditTool)
  KEST_INTERFACE(IOperation)
  KEST_INTERFACE(IOperationStack)
  KEST_INTERFACE(IConnectionPointContainer)
  KEST_END_INTERFACE_MAP()

  // The hit-test box, the envelope margin and the pointer test around a point, in pixels.
  static constexpr LONG kTolerancePixels = 3;

  CSelectFeatureTool();
  ~CSelectFeatureTool() override;

  // --- IEditTool.

  // The shapes of the ordinary features (moved after a drag), null when none were gathered.
  // E_INVALIDARG for a null out.
  [[nodiscard]] HRESULT get_Geometries(IUnknown** geometryCollection) override;
  // Replaces the collection that the next drag moves (null too); S_FALSE.
  [[nodiscard]] HRESULT put_Geometries(IUnknown* geometryCollection) override;
  // The ordinary features. E_INVALIDARG for a null out.
  [[nodiscard]] HRESULT get_Features(IUnknown** featureCollection) override;
  // A collection of at least one feature becomes the ordinary features, and its shapes the
  // geometry collection; S_FALSE (nothing changed) for null or an empty collection.
  [[nodiscard]] HRESULT put_Features(IUnknown* featureCollection) override;
  // Takes the map, view and display, creates the collections, the annotation helpers and the
  // drag feedbacks, adopts what the edit layers have selected already and starts taking input.
  // S_FALSE, nothing reported and nothing changed, when any of them cannot be had.
  [[nodiscard]] HRESULT Activate(IUnknown* editProvider) override;
  [[nodiscard]] HRESULT OnKeyUp(SHORT keyCode, SHORT shift) override;
  [[nodiscard]] HRESULT OnKeyDown(SHORT keyCode, SHORT shift) override;
  // S_FALSE: a double click means nothing to this tool.
  [[nodiscard]] HRESULT OnDblClick() override;
  [[nodiscard]] HRESULT OnMouseMove(SHORT button, SHORT shift, LONG x, LONG y) override;
  [[nodiscard]] HRESULT OnMouseUp(SHORT button, SHORT shift, LONG x, LONG y) override;
  [[nodiscard]] HRESULT OnMouseDown(SHORT button, SHORT shift, LONG x, LONG y) override;
  // Shows the move cursor over the selection and redraws the feedbacks; works while inactive.
  [[nodiscard]] HRESULT Refresh() override;

  // --- IOperation. S_FALSE for a null out or a missing private stack.

  // Everything recorded, undone (redone); the view is redrawn and the selection read back from
  // the layers. S_FALSE when there is nothing to undo (redo); a failing undo returns its code.
  [[nodiscard]] HRESULT OperationUndo() override;
  [[nodiscard]] HRESULT OperationRedo() override;
  // The same as OperationCanUndo and OperationCanRedo.
  [[nodiscard]] virtual HRESULT PrivateCanUndo(VARIANT_BOOL* canUndo);
  [[nodiscard]] virtual HRESULT PrivateCanRedo(VARIANT_BOOL* canRedo);

  // --- IOperationStack. S_FALSE without a private stack.

  // A null out gives S_OK and does nothing.
  [[nodiscard]] HRESULT StackCount(LONG* count) override;
  [[nodiscard]] HRESULT get_CurrentIndex(LONG* index) override;
  [[nodiscard]] HRESULT get_Item(LONG index, IOperation** op) override;
  [[nodiscard]] HRESULT put_Standalone(LONG value) override;
  [[nodiscard]] HRESULT get_Standalone(LONG* value) override;
  [[nodiscard]] HRESULT StackCanUndo(VARIANT_BOOL* canUndo) override;
  [[nodiscard]] HRESULT StackCanRedo(VARIANT_BOOL* canRedo) override;
  // The current entry undone (UndoStep: one elementary step); the view is redrawn, the selection
  // read back, and the tool takes input again (unfinished; the active flag stays).
  [[nodiscard]] HRESULT StackUndo() override;
  [[nodiscard]] HRESULT UndoStep() override;
  // The next entry redone (RedoStep: one elementary step); the view is redrawn and the selection
  // read back; no flag changes.
  [[nodiscard]] HRESULT StackRedo() override;
  [[nodiscard]] HRESULT RedoStep() override;

  // --- Internal operations.

  // Drops everything the tool holds but the map view and the drag anchor (the parent stack
  // too), clears the private stack, marks the tool empty and clears every other flag.
  void Reset() override;
  // New default lists, a new private stack and a new rectangle feedback; stops at the first of
  // them that cannot be made (a missing private stack is reported, error 108).
  void InitHelpers() override;
  // Empties the tool's cursor list and fills it with the module's cursors for selecting: the
  // select cursor (resource 204) under "DrawCursor" and "SelectCursor", the move cursor
  // (resource 211) under "MoveObjectCursor". 1 once the list is filled, 0 without a list.
  // Nothing in the module calls it.
  LONG LoadSelectCursors();

 private:
  // The look of the rectangle: a dotted black outline around a hollow green fill.
  void CreateRectangleSymbol();
  // Reads the edit layers' selection sets into the two collections (the selection of a layer
  // that is hidden or not selectable is cleared), then the shapes and the selection envelope.
  void LoadLayerSelections();
  // Appends layer's whole selection set to the text or the ordinary features.
  void GatherSelection(IFeatureSelection* selection, LONG featureType);
  // Grows the envelope by the tolerance on every side.
  void GrowByTolerance(IEnvelope* envelope);
  // A click: selects with the box between the map points of (x - 3, y - 3) and (x + 3, y + 3).
  bool SelectAtPoint(LONG x, LONG y);
  // Selects with shape in every edit layer (adding to the layers' selections while Ctrl is held),
  // reads the selections back and fires OnSelectionChanged. False, and no event, without a shape
  // or an edit layer.
  bool SelectByShape(IGeometry* shape);
  // Whether the point is on the selection: inside the grown selection envelope and near a
  // selected ordinary feature, or on the outline of a selected text.
  bool IsOverSelection(IPoint* point);
  // The hover test of a mouse move: sets the hover and move-mode flags and the cursor.
  void HoverTest(IPoint* point);
  static bool EnvelopeContains(IEnvelope* envelope, IPoint* point);
  [[nodiscard]] HRESULT IsSelectedFeatureAt(IPoint* point, bool* hit);
  bool IsOnSelectedText(IPoint* point);
  // The scale at which a text is measured: the map's reference scale, else that of the text's
  // class. False when the map has none and the class or its information cannot be had.
  bool TextScale(IFeature* feature, double mapReference, double* scale);
  // The outline of a text drawn at shape with symbol at scale, measured on the display.
  kest::ComPtr<IGeometryCollection> MeasureText(ITextSymbol* symbol, IGeometry* shape, double scale,
                                                double* savedScale);
  // A new text symbol filled with the feature's text and style (null when it cannot be made).
  kest::ComPtr<ITextSymbol> TextSymbolOf(IFeature* feature);

  void StartDrag(IPoint* point);
  void PrepareGeometryDrag();
  void PrepareTextDrag();
  void DragMove(IPoint* point);
  void EndDrag(IPoint* point);
  // Stores the moved shapes: the i-th moved shape is given to the i-th ordinary feature and the
  // k-th moved text to the k-th text that the drag moved. True when the edit operation was
  // closed with every feature stored; otherwise it was aborted, the selection was read back from
  // the layers and the view redrawn.
  bool StoreMovedFeatures(IGeometryCollection* movedShapes, IGeometryCollection* movedTexts);
  // One moved feature: its shape put, OnShapeChanged, stored. False when the shape is missing
  // or refused or the store fails (for a text any result but S_OK fails).
  bool StoreMovedFeature(IFeature* feature, IGeometryCollection* moved, LONG index, bool text);
  // Aborts the open edit operation (reported as error 157), then as after a failed store.
  void AbortMove();
  // The selection read back from the layers and the whole view redrawn.
  void ReloadAfterFailedStore();
  // Redraws the old and the new place of the moved selection; the envelopes follow the offset.
  void MoveSelectionFrames(IPoint* point);
  // Enter or the right button: finishes the tool, storing a drag whose pointer moved, or
  // recording an empty edit operation when none is pending.
  void Finish();

  // Redraws the view (IMapView::Refresh) when there is a view.
  void RefreshView();
  // The private stack's undo or redo with the flags and redraw of the stack and operation hooks.
  [[nodiscard]] HRESULT AfterUndoOrRedo(HRESULT result);
  // The private stack's undo (redo) through step, followed by AfterUndoOrRedo: S_FALSE without a
  // private stack or when it has nothing to undo (redo). After an undo the tool takes input again
  // and is not finished.
  [[nodiscard]] HRESULT UndoThrough(HRESULT (IOperationStack::*step)());
  [[nodiscard]] HRESULT RedoThrough(HRESULT (IOperationStack::*step)());
  // The cursor of the list's entry under string id nameId.
  void ShowCursor(UINT nameId);
  // A copy of an envelope (null when it cannot be made).
  kest::ComPtr<IEnvelope> CopyEnvelope(IEnvelope* envelope);
  void OffsetEnvelope(IEnvelope* envelope, IPoint* point);
  // The tolerance in map units; 0.0 when it cannot be converted.
  double ToleranceDistance();
  kest::ComPtr<IEditLayers> EditLayers() const;

  kest::ComPtr<IMapView> mapView_;
  kest::ComPtr<IRubberEnvelopeFeedback> rectFeedback_;
  kest::ComPtr<IMoveGeometryFeedback> geometryFeedback_;
  kest::ComPtr<IMoveTextFeedback> textFeedback_;
  kest::ComPtr<IAnnotationUtility> annotationUtility_;
  kest::ComPtr<IAnnotationQuery> annotationQuery_;
  kest::ComPtr<IFeatureCollection> features_;
  kest::ComPtr<IFeatureCollection> texts_;
  kest::ComPtr<IGeometryCollection> geometries_;
  kest::ComPtr<IGeometryCollection> movedTexts_;
  // The texts the running drag moves, in the order they were given to the text feedback.
  std::vector<kest::ComPtr<IFeature>> draggedTexts_;
  kest::ComPtr<IEnvelope> selectionEnvelope_;
  kest::ComPtr<IEnvelope> textEnvelope_;
  kest::ComPtr<IPoint> anchor_;
  double dragScale_ = 0.0;
  double savedDrawingScale_ = 0.0;

  BYTE input_ = 0;
  BYTE hasSelection_ = 0;
  BYTE moveMode_ = 0;
  BYTE hover_ = 0;
  BYTE ctrl_ = 0;
  BYTE moving_ = 0;
  BYTE moved_ = 0;
  BYTE rectDragged_ = 0;
  BYTE fullRefresh_ = 0;
};

// Reads the coordinate arrays of geometry (ICoordinateArrays::QueryCoordinateArrays) into a
// double-array and an integer-array variant and takes their counts and data; the counts are
// given back in coordinates and counts when they are not null. E_INVALIDARG for a null geometry,
// E_NOINTERFACE for one without coordinate arrays, or the failure of the query. Nothing in the
// module calls it.
[[nodiscard]] HRESULT ReadGeometryArrays(IGeometry* geometry, LONG* coordinates = nullptr,
                                         LONG* counts = nullptr);

}  // namespace kest::edit
