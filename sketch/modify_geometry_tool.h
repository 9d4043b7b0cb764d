// The modify-geometry tool (registered class ModifyGeometryTool): edits the vertices and points
// of the first geometry of the collection a host (or a multi-tool) hands it. A left press drags
// a vertex, a point or the whole geometry; Ctrl with a press inserts or deletes a vertex of a
// line or area, or adds or removes a point of a point set; Enter, a double click or the right
// button finishes, Esc stops. Each change is one step on the tool's private stack.
//
// Where it differs from the other sketch tools:
// - The sketch is the host's own first geometry, not a copy: edits made in place show in the
//   host's collection, and get_Geometries hands back that very collection with item 0 replaced
//   by the sketch. After an undo or redo the collection is a new bag of the tool's.
// - Deactivate (and IOperationStack::Clear) only rebuild the helpers: new default cursor and
//   symbol lists, a new empty private stack and a new hit tester. The tool keeps its sketch, its
//   state and its session, and an active tool stays active.
// - Steps never tell the parent stack; TruncateAfter and Add do nothing and answer S_OK.
// - Enter and Esc are handled in any state; IOperationStack::Undo makes the tool active again.
#pragma once

#include <string>
#include <vector>

#include "editor/tool_frame.h"
#include "kestplatform/display.h"
#include "kestplatform/geometry.h"

namespace kest::edit {

class CModifyGeometryTool : public CStackToolBase {
 public:
  // What a drag in progress moves.
  enum DragMode : LONG {
    DragNone = 0,
    DragPolylineVertex = 1,
    DragPolylineShape = 2,
    DragPolygonVertex = 3,
    DragPolygonShape = 4,
    DragEnvelopeCorner = 5,
    DragEnvelopeShape = 6,
    DragPoint = 7,  // a point sketch, or one point of a point set (no feedback)
  };

  KEST_BEGIN_INTERFACE_MAP(CModifyGeometryTool)
  KEST_INTERFACE(IEditTool)
  KEST_INTERFACE(IOperation)
  KEST_INTERFACE(IOperationStack)
  KEST_END_INTERFACE_MAP()

  CModifyGeometryTool();
  ~CModifyGeometryTool() override;

  // --- IEditTool.

  // The input collection with item 0 replaced by the sketch; S_FALSE (null) without a sketch.
  // A collection that refuses the sketch as its item 0 gives that failure and nothing.
  [[nodiscard]] HRESULT get_Geometries(IUnknown** geometryCollection) override;
  // The first geometry of the collection becomes the sketch (the object itself). No usable first
  // geometry: error 113, E_FAIL. Accepted while active too; a drag in progress is dropped.
  [[nodiscard]] HRESULT put_Geometries(IUnknown* geometryCollection) override;
  // Needs accepted input (error 123); the map of the provider (error 117). Does not require an
  // edit session.
  [[nodiscard]] HRESULT Activate(IUnknown* editProvider) override;
  // Only rebuilds the helpers; S_OK.
  [[nodiscard]] HRESULT Deactivate() override;
  [[nodiscard]] HRESULT OnKeyUp(SHORT keyCode, SHORT shift) override;
  // Enter finishes, Esc stops; also while inactive. S_OK.
  [[nodiscard]] HRESULT OnKeyDown(SHORT keyCode, SHORT shift) override;
  [[nodiscard]] HRESULT OnDblClick() override;
  [[nodiscard]] HRESULT OnMouseMove(SHORT button, SHORT shift, LONG x, LONG y) override;
  // Commits the drag in progress once the pointer moved; a release without a move keeps it
  // armed for the next move.
  [[nodiscard]] HRESULT OnMouseUp(SHORT button, SHORT shift, LONG x, LONG y) override;
  // The right button finishes; any other press first ends a drag left armed, then Ctrl edits at
  // the point and a plain press starts a drag.
  [[nodiscard]] HRESULT OnMouseDown(SHORT button, SHORT shift, LONG x, LONG y) override;
  [[nodiscard]] HRESULT Refresh() override;

  [[nodiscard]] HRESULT OperationUndo() override;
  [[nodiscard]] HRESULT OperationRedo() override;

  // --- IOperationStack.
  [[nodiscard]] HRESULT put_Standalone(LONG value) override;
  [[nodiscard]] HRESULT get_Standalone(LONG* value) override;
  // One step back; the tool becomes active (and unfinished) again.
  [[nodiscard]] HRESULT StackUndo() override;
  // One step forward; the tool's state stays.
  [[nodiscard]] HRESULT StackRedo() override;

  // --- Internal operations.
  void Reset() override;
  void InitHelpers() override;
  void RestoreSketch(IUnknown* geometry) override;

 private:
  // A vertex hit of the sketch.
  struct Hit {
    bool vertex = false;
    LONG part = 0, index = 0, kind = 0;
  };

  // The first geometry of collection becomes the sketch; false when there is none to edit.
  bool LoadSketch(IGeometryCollection* collection);
  // The 3-pixel hit tolerance in map units (1e-6 when the map cannot convert it).
  double Tolerance() const;
  // A new platform point; null when it cannot be made.
  kest::ComPtr<IPoint> NewPoint() const;
  // A new point for a hit test; null, with the creation error reported, when it cannot be made.
  kest::ComPtr<IPoint> NewHitPoint() const;
  // True when point lies inside the sketch's area.
  bool SketchContains(IPoint* point) const;
  // The hit test of the sketch at point, the nearest vertex written into hitPoint.
  Hit HitTestSketch(IPoint* point, IPoint* hitPoint, double tolerance) const;
  // Moves point onto a snap target of the provider's agents, anchored at the last press.
  void SnapPoint(IPoint* point);
  void SetCursorNamed(std::u16string_view name);
  // A rubber symbol of the symbol list by its key string (null when missing).
  kest::ComPtr<ISymbol> SymbolNamed(UINT keyId) const;

  bool CanFinish() const;
  bool FinishSketch();

  // A path, line segment or arc becomes a polyline, a ring a polygon holding it (not a step);
  // the sketch type is read again after a conversion. A conversion that fails keeps the sketch.
  void ConvertSketch();
  bool StartDrag(IPoint* point);
  bool StartPolylineDrag(IPoint* point);
  bool StartPolygonDrag(IPoint* point);
  bool StartEnvelopeDrag(IPoint* point);
  bool StartPointDrag(IPoint* point);
  // A new feedback of clsid, on the display, as I; reports error 108 when it cannot be made.
  template <class I>
  kest::ComPtr<I> NewFeedback(REFCLSID clsid);
  // A move of the whole sketch through a MoveGeometryFeedback; symbolKind 0 none, 1 line, 2 fill.
  bool StartShapeMove(IPoint* point, int symbolKind, DragMode mode);
  // Commits the drag in progress as one step.
  HRESULT CommitDrag(IPoint* releasePoint);
  // Ends a drag in progress without a step: the feedback's image is erased and it is dropped.
  void DropDrag();

  bool EditAtPoint(IPoint* point);
  bool EditVertex(IPoint* point);
  bool EditMultipoint(IPoint* point);

  // The two halves of every recorded edit: the sketch's area is redrawn and a step takes a copy
  // of the sketch (null without a private stack: the edit is made but not recorded); then the
  // step is named, takes a copy of the changed sketch and is pushed, and the sketch is drawn.
  kest::ComPtr<CKestOperation> BeginEdit();
  void RecordEdit(CKestOperation* step, UINT nameId);

  BYTE hasInput_ = 0;
  LONG sketchType_ = kGeometryNull;
  kest::ComPtr<IGeometryCollection> input_;
  kest::ComPtr<IGeometry> sketch_;
  kest::ComPtr<IDisplayFeedback> feedback_;
  BYTE moved_ = 0;
  BYTE dragging_ = 0;
  LONG draggedIndex_ = 0;
  DragMode dragMode_ = DragNone;
  // 1 while undo and redo run step by step (each restored step redraws itself).
  BYTE perStepRedraw_ = 0;
  kest::ComPtr<IGeometryHitTest> hitTester_;
  std::u16string cursorName_;
  kest::ComPtr<IPoint> lastPoint_;
  // The steps recorded on the current private stack, detached when it is replaced.
  std::vector<kest::ComPtr<CKestOperation>> madeSteps_;
};

}  // namespace kest::edit
