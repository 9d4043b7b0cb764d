// The arc tool (registered class ArcTool): sketches a polyline or polygon whose segments are
// circular arcs, each given by three clicks: its start, a point it passes through and its end.
// The first arc of a part takes three clicks; every further arc continues from the end of the
// previous one and takes two. A rubber arc shows the arc through the start, the through point
// and the pointer; for polygons a rubber line closes the ring to the pointer. Every first vertex
// and every arc is one recorded step on the tool's private stack. Enter, a double click or the
// right button finishes; Esc throws away the part being drawn; Ctrl with a click starts a new
// part.
//
// Feedbacks never outlive the tool's hold on them: whenever the tool lets go of its rubber arc
// or closing line (after an arc, a refused arc, Esc, a restored step, finishing or a reset) it
// erases its image first, so no inverted image stays on the screen that nothing could remove.
#pragma once

#include <vector>

#include "editor/tool_frame.h"
#include "kestplatform/display.h"
#include "kestplatform/geometry.h"

namespace kest::edit {

class CArcTool : public CStackToolBase {
 public:
  KEST_BEGIN_INTERFACE_MAP(CArcTool)
  KEST_INTERFACE(IEditTool)
  KEST_INTERFACE(IOperation)
  KEST_INTERFACE(IOperationStack)
  KEST_END_INTERFACE_MAP()

  CArcTool();
  ~CArcTool() override;

  // --- IEditTool.

  // A new collection holding a copy of the sketch; S_FALSE and null before a sketch exists.
  [[nodiscard]] HRESULT get_Geometries(IUnknown** geometryCollection) override;
  // The sketch continues a copy of the collection's first geometry (a polygon or polyline; an
  // empty collection gives a new empty sketch). Error 113 and E_FAIL when it cannot.
  [[nodiscard]] HRESULT put_Geometries(IUnknown* geometryCollection) override;
  // Errors 116 (active already), 117 (no map) and 113 (no sketch), each with E_FAIL.
  [[nodiscard]] HRESULT Activate(IUnknown* editProvider) override;
  [[nodiscard]] HRESULT OnKeyUp(SHORT keyCode, SHORT shift) override;
  // Enter finishes, Esc throws away the current part; S_OK when the tool is finished afterwards.
  [[nodiscard]] HRESULT OnKeyDown(SHORT keyCode, SHORT shift) override;
  [[nodiscard]] HRESULT OnDblClick() override;
  [[nodiscard]] HRESULT OnMouseMove(SHORT button, SHORT shift, LONG x, LONG y) override;
  [[nodiscard]] HRESULT OnMouseUp(SHORT button, SHORT shift, LONG x, LONG y) override;
  [[nodiscard]] HRESULT OnMouseDown(SHORT button, SHORT shift, LONG x, LONG y) override;
  [[nodiscard]] HRESULT Refresh() override;

  [[nodiscard]] HRESULT OperationUndo() override;
  [[nodiscard]] HRESULT OperationRedo() override;

  // --- The tool as a stack: one recorded step at a time; undo puts the tool back into drawing.
  [[nodiscard]] HRESULT StackUndo() override;
  [[nodiscard]] HRESULT StackRedo() override;

  // --- Internal operations.
  void Reset() override;
  void InitHelpers() override;
  void RestoreSketch(IUnknown* geometry) override;
  // Appends a zero-length arc (its three defining points all the start point) to the current
  // part, as a recorded step "绘制圆弧", and redraws. S_FALSE, with nothing changed, while the
  // part has no vertex. Nothing in the module calls it.
  [[nodiscard]] HRESULT AddZeroLengthArc();

 private:
  // Builds the sketch members from collection (null: a new empty sketch of the current kind).
  // With openClosedRing, a polygon whose last ring is closed loses its closing segment, so that
  // drawing goes on at its last real vertex; a restored step keeps its ring as recorded. False,
  // with every member unchanged, when it cannot.
  bool InitSketch(IUnknown* collection, bool openClosedRing = true);
  // Moves p onto a snap target through the provider's snap agents.
  void SnapPoint(IPoint* p);
  void StartRubberFeedback();
  void StartNewPart();
  void FinishSketch();
  void CancelPart();
  // The current part becomes the sketch's last part again after FinishSketch removed one.
  void FollowLastPart();
  // The rectangle around the clicked points and the current part; null when there is none.
  kest::ComPtr<IEnvelope> ClickedEnvelope();
  // Erases and drops the rubber arc and the closing line.
  void DropRubberArc();
  void DropClosingLine();
  LONG PartPointCount();
  LONG PartSegmentCount();
  bool IsPolygon() const noexcept { return kind_ == kGeometryPolygon; }

  // Set once the sketch members were built (put_Geometries or the first Activate).
  BYTE sketchReady_ = 0;
  // The collection whose first item is the sketch.
  kest::ComPtr<IGeometryCollection> result_;
  kest::ComPtr<IGeometry> sketch_;
  // The last ring or path of the sketch, the one being drawn.
  kest::ComPtr<ISegmentCollection> partSegments_;
  kest::ComPtr<IPointCollection> partPoints_;
  // kGeometryPolygon or kGeometryPolyline; a new tool sketches polylines.
  LONG kind_ = kGeometryPolyline;
  // Where the next arc starts; null while the part has no vertex.
  kest::ComPtr<IPoint> start_;
  // The second click of the arc being drawn.
  kest::ComPtr<IPoint> through_;
  // The first vertex of the current ring: the start of the closing line.
  kest::ComPtr<IPoint> first_;
  kest::ComPtr<IRubberArcFeedback> rubberArc_;
  kest::ComPtr<IRubberLineFeedback> closingLine_;
  // The snapped point of the last mouse-down, handed to snapping.
  kest::ComPtr<IPoint> anchor_;
  // The snapped point of the last mouse move while a rubber arc exists.
  kest::ComPtr<IPoint> lastMouse_;
  // The points of the part being drawn as they were clicked: the area Esc redraws.
  std::vector<kest::ComPtr<IPoint>> clicked_;
  // Set: a restored step redraws the view and restarts the feedbacks; clear: it only rebuilds.
  BYTE redrawPerStep_ = 0;
};

HRESULT CreateArcTool(IUnknown* outer, REFIID iid, void** ppv) noexcept;

}  // namespace kest::edit
