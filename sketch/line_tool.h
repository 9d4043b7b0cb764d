// The line tool (registered class LineTool): sketches a multipoint, a polyline or a polygon
// vertex by vertex, possibly of several parts. Every input point is snapped through the edit
// provider first; every added vertex is one step of the private stack, so the sketch can be
// undone and redone vertex by vertex. Enter, a double click or the right button finishes the
// sketch, Esc clears the part being drawn, Ctrl with a click starts a new part. The result is a
// geometry collection whose first item is the sketch (get_Geometries gives a copy of it).
//
// Vertices of a path or ring are kept as segments: the first click puts a lone point into the
// part, the second replaces it by the first segment. A polygon's current ring stays open while it
// is drawn; its closing segment is added when the sketch is finished. A rubber line follows the
// pointer from the last vertex and, for a polygon of two or more segments, a closing line from
// the ring's first vertex.
//
// Every rubber or closing line the tool lets go of is erased first, so nothing of the tool is
// left in the display's overlay once a sketch is finished, cleared or undone.
#pragma once

#include "editor/tool_frame.h"
#include "kestplatform/display.h"
#include "kestplatform/geometry.h"

namespace kest::edit {

class CLineTool : public CStackToolBase {
 public:
  KEST_BEGIN_INTERFACE_MAP(CLineTool)
  KEST_INTERFACE(IEditTool)
  KEST_INTERFACE(IOperation)
  KEST_INTERFACE(IOperationStack)
  KEST_END_INTERFACE_MAP()

  CLineTool();
  ~CLineTool() override;

  // --- IEditTool.

  // A new bag holding a copy of every item of the result collection (the sketch first). Null and
  // S_FALSE while the tool has no sketch (new or deactivated).
  [[nodiscard]] HRESULT get_Geometries(IUnknown** geometryCollection) override;
  // The sketch is continued from a copy of the collection's first item: a polygon (its last ring,
  // opened when it is closed), a polyline (its last path) or a multipoint; an empty collection
  // gets a new empty sketch of the current kind. Any other first item: error 113, E_FAIL, and the
  // tool keeps the sketch it had.
  [[nodiscard]] HRESULT put_Geometries(IUnknown* geometryCollection) override;
  // Takes the map from the provider (error 117 without one), builds an empty sketch the first
  // time (error 113 when it cannot), draws the sketch and starts the rubber lines. A finished
  // tool goes on with the sketch it finished.
  [[nodiscard]] HRESULT Activate(IUnknown* editProvider) override;
  [[nodiscard]] HRESULT OnKeyUp(SHORT keyCode, SHORT shift) override;
  // 13 finishes, 27 clears the current part; S_OK when the tool is finished afterwards.
  [[nodiscard]] HRESULT OnKeyDown(SHORT keyCode, SHORT shift) override;
  [[nodiscard]] HRESULT OnDblClick() override;
  [[nodiscard]] HRESULT OnMouseMove(SHORT button, SHORT shift, LONG x, LONG y) override;
  [[nodiscard]] HRESULT OnMouseUp(SHORT button, SHORT shift, LONG x, LONG y) override;
  [[nodiscard]] HRESULT OnMouseDown(SHORT button, SHORT shift, LONG x, LONG y) override;
  // Redraws the sketch and the rubber lines; works whether or not the tool is active.
  [[nodiscard]] HRESULT Refresh() override;

  // --- IOperation.

  // Everything recorded, undone (redone) at once; the sketch is redrawn once at the end. The
  // active and finished flags stay; a finished polygon redone is closed again (its closing
  // segment is no recorded step).
  [[nodiscard]] HRESULT OperationUndo() override;
  [[nodiscard]] HRESULT OperationRedo() override;

  // --- IOperationStack.

  // One step undone: the tool is drawing again (active, unfinished) once it has a map.
  [[nodiscard]] HRESULT StackUndo() override;
  // One step redone; the flags stay, and a finished sketch is completed again.
  [[nodiscard]] HRESULT StackRedo() override;

  // --- Internal operations.

  void Reset() override;
  // The callback of every recorded step: the sketch is rebuilt from a copy of the step's
  // geometry (and redrawn, with new rubber lines, when a single step was undone or redone).
  void RestoreSketch(IUnknown* geometry) override;
  // Appends a zero-length straight segment at the last vertex to the current part, as a
  // recorded step "绘制折线", and redraws. S_FALSE, with nothing changed, for a multipoint or
  // while the current part has no vertex. Nothing in the module calls it.
  [[nodiscard]] HRESULT AddZeroLengthLine();

 private:
  // The sketch members built from a collection; none of them is held until all were built.
  struct SketchParts;

  // Builds the sketch members from collection (null: a new bag with an empty sketch of the
  // current kind). With openClosedRing, a polygon whose last ring is closed loses its closing
  // segment, so that drawing goes on at its last real vertex. False, with the members unchanged,
  // when the first item cannot be sketched or an object cannot be made.
  bool InitSketch(IUnknown* collection, bool openClosedRing);
  bool BuildSketch(IUnknown* collection, bool openClosedRing, SketchParts* parts);
  // Moves p in place through the provider's snap agents.
  void SnapPoint(IPoint* p);
  void AddMultipointVertex(IPoint* p);
  HRESULT AddFirstVertex(IPoint* p);
  HRESULT AddSegmentTo(IPoint* p);
  // A new rubber line on the display with the "RubberLineSymbol", started at start.
  HRESULT NewRubberLine(IPoint* start, kest::ComPtr<IRubberLineFeedback>* line);
  void StartRubberFeedback();
  void StartNewPart();
  void FinishSketch();
  // Makes the sketch what a finished sketch is: no zero-length segment, the current ring closed,
  // an empty last part removed. False, when the sketch cannot be finished (empty, or a polygon
  // whose only ring is a single straight segment).
  bool CompleteSketch();
  // A finished tool whose sketch a redo replaced: the sketch is completed again, or the tool is
  // no longer finished.
  void KeepFinishedSketchComplete();
  // Removes the sketch's zero-length segments (the current part may become a lone point).
  void RemoveZeroLengthParts();
  void ClearCurrentPart();
  // The sketch members are rebuilt from the result collection (a finished polygon's ring is
  // opened again, a removed empty part is no longer the current part) and the rubber lines are
  // started anew.
  void ReopenSketch();
  // Erases the feedback's image and lets go of it.
  static void DropFeedback(kest::ComPtr<IRubberLineFeedback>* feedback) noexcept;
  LONG CurrentSegmentCount() const;
  LONG CurrentPointCount() const;

  BYTE sketchReady_ = 0;
  BYTE redrawPerStep_ = 0;
  LONG kind_ = kGeometryPolyline;
  kest::ComPtr<IGeometryCollection> result_;
  kest::ComPtr<IGeometry> sketch_;
  kest::ComPtr<ISegmentCollection> partSegments_;  // null for a multipoint
  kest::ComPtr<IPointCollection> partPoints_;
  kest::ComPtr<IPoint> lastPoint_;
  kest::ComPtr<IPoint> firstPoint_;
  kest::ComPtr<IPoint> anchor_;
  kest::ComPtr<IRubberLineFeedback> rubberLine_;
  kest::ComPtr<IRubberLineFeedback> closingLine_;
};

// The class factory's creator of LineTool.
HRESULT CreateLineTool(IUnknown* outer, REFIID iid, void** ppv) noexcept;

}  // namespace kest::edit
