// The aggregate tool (registered class AggregateTool): merges the loose ends of line features
// into one node.
//
// The host hands it a feature collection (put_Features) and activates it. Each dragged rectangle
// collects, feature by feature, the end of every line-like curve (a part of a polyline, a path, a
// line or a circular arc) that has exactly one of its two ends strictly inside the rectangle; the
// collected ends are drawn as vertex markers. Enter, a double click or the right button then
// moves every collected end to the arithmetic mean of them all inside one edit operation of the
// edit provider, firing OnShapeChanged and storing the feature once per collected end; the
// database operation goes onto the private stack. Esc abandons the tool.
//
// Where this tool differs from the other tools: get_Active gives 1, not -1; Activate answers
// S_FALSE after errors 116 and 117; recording never touches the parent stack, TruncateAfter and
// Add do nothing and answer S_OK; Reset drops the parent stack and first undoes everything the
// private stack holds, so deactivating or destroying the tool takes its merges back in the edit
// database while the session can still undo them.
//
// Collection stops at the first feature it cannot read, a shape that is no line-like curve, or a
// curve with both ends inside; the ends collected before it stay and are merged all the same.
// A merge that cannot write every collected end (a store or the closing of the edit operation
// fails, a curve cannot be read again) is aborted as a whole: nothing is pushed, the merged point
// is not drawn, and the held features are read back from the database so that they show the
// stored shapes again.
#pragma once

#include <vector>

#include "editor/tool_events.h"
#include "editor/tool_frame.h"
#include "kestplatform/data.h"
#include "kestplatform/display.h"
#include "kestplatform/geometry.h"

namespace kest::edit {

class CAggregateTool : public CStackToolBase, public CProxyIEditToolEvent<CAggregateTool> {
 public:
  KEST_BEGIN_INTERFACE_MAP(CAggregateTool)
  KEST_INTERFACE(IEditTool)
  KEST_INTERFACE(IOperation)
  KEST_INTERFACE(IOperationStack)
  KEST_INTERFACE(IConnectionPointContainer)
  KEST_END_INTERFACE_MAP()

  // One collected end: which feature, which curve of its shape and which of the curve's ends.
  struct NodeRecord {
    LONG featureIndex = 0;  // in the input features
    LONG geometryType = 0;  // of the feature's shape
    LONG partIndex = -1;    // the part of a polyline; -1 for a path, line or arc
    LONG end = 0;           // kFromEnd or kToEnd
  };
  static constexpr LONG kFromEnd = 1;
  static constexpr LONG kToEnd = 2;

  CAggregateTool();
  ~CAggregateTool() override;

  // --- IEditTool.

  // S_OK without writing the out value (E_INVALIDARG for a null out).
  [[nodiscard]] HRESULT get_Geometries(IUnknown** geometryCollection) override;
  // S_OK; nothing is kept.
  [[nodiscard]] HRESULT put_Geometries(IUnknown* geometryCollection) override;
  // The input features with a reference added (null when none).
  [[nodiscard]] HRESULT get_Features(IUnknown** featureCollection) override;
  // The collection (an IFeatureCollection; E_POINTER otherwise) becomes the input features; the
  // ends collected on the old ones are let go.
  [[nodiscard]] HRESULT put_Features(IUnknown* featureCollection) override;
  // Needs an edit session (error 122, E_FAIL), a map (error 117, S_FALSE) with its view and
  // display (S_FALSE). An active tool reports error 116 and answers S_FALSE. The provider is kept
  // from the start, also when a later step fails. With input features the tool starts taking
  // input (S_OK), with an empty collection it stays inactive (S_FALSE); without put_Features it
  // answers S_OK and stays inactive.
  [[nodiscard]] HRESULT Activate(IUnknown* editProvider) override;
  // Reset (undoing every merge), new helpers, inactive; S_OK.
  [[nodiscard]] HRESULT Deactivate() override;
  [[nodiscard]] HRESULT OnKeyUp(SHORT keyCode, SHORT shift) override;
  // Enter merges as the double click does (S_FALSE while inactive); Esc redraws the features'
  // area, lets the collected ends go and leaves the tool inactive and unfinished.
  [[nodiscard]] HRESULT OnKeyDown(SHORT keyCode, SHORT shift) override;
  // Merges the collected ends; while inactive (after Esc or a merge) S_FALSE and nothing else.
  [[nodiscard]] HRESULT OnDblClick() override;
  [[nodiscard]] HRESULT OnMouseMove(SHORT button, SHORT shift, LONG x, LONG y) override;
  // The left button ends the rectangle and collects the ends inside it.
  [[nodiscard]] HRESULT OnMouseUp(SHORT button, SHORT shift, LONG x, LONG y) override;
  // The right button merges; any other starts a rectangle.
  [[nodiscard]] HRESULT OnMouseDown(SHORT button, SHORT shift, LONG x, LONG y) override;
  // Redraws a rectangle being dragged and the collected ends.
  [[nodiscard]] HRESULT Refresh() override;

  // --- IOperation. E_INVALIDARG for null arguments; S_FALSE without a private stack.

  [[nodiscard]] HRESULT put_Name(BSTR name) override;
  // Every merge undone (redone); the tool is active and unfinished afterwards. The held features
  // are read back from the database and their area redrawn; the collected ends are forgotten.
  // E_INVALIDARG without a private stack; a failing undo (redo) returns its code.
  [[nodiscard]] HRESULT OperationUndo() override;
  [[nodiscard]] HRESULT OperationRedo() override;

  // --- IOperationStack.

  // The current merge undone, as OperationUndo (active and unfinished afterwards).
  [[nodiscard]] HRESULT StackUndo() override;
  // The next merge redone; the tool is finished and inactive afterwards.
  [[nodiscard]] HRESULT StackRedo() override;

  // --- Internal operations.

  // Undoes everything the private stack holds, then drops it, the parent stack, the input
  // features, the lists, the provider, the map, the display and the rectangle; clears every flag
  // and the collected ends and marks the tool empty. The rectangle feedback, the map view, the
  // vertex symbol and the refresh area stay.
  void Reset() override;
  // New default lists, the vertex symbol, a new rectangle feedback and a new private stack; stops
  // at the feedback or the stack when it cannot be made (error 108).
  void InitHelpers() override;

  // Whether point lies strictly inside rectangle (a point on the border is outside).
  static bool IsInRectangle(IEnvelope* rectangle, IPoint* point);

 private:
  enum class Replay { kOperationUndo, kOperationRedo, kStackUndo, kStackRedo };

  // Collects the ends inside the rectangle into the node lists; 0 when every feature was
  // examined, 1 when the collection stopped early (the ends collected until then stay).
  int CollectNodes();
  // Appends the end of the curve that lies inside the rectangle; false when both do.
  bool ExamineEnds(IPoint* from, IPoint* to, LONG featureIndex, LONG type, LONG part);
  void DrawNodes();
  // Moves every collected end to the mean of them all. merged receives the mean point when there
  // were at least two ends; failed is set when the edit operation had to be aborted.
  void MergeNodes(kest::ComPtr<IPoint>* merged, bool* failed);
  // Puts p as the end that record names, fires OnShapeChanged and stores the feature. False, with
  // storeFailed telling why, when the end could not be written.
  bool MoveEnd(const NodeRecord& record, IPoint* p, bool* storeFailed);
  // Enter, a double click or the right button: merge, mark the merged point, let the ends go,
  // finish.
  void Merge();
  // Esc: redraws the features' area and lets the ends go; inactive and unfinished.
  void Abandon();
  // The envelope of the features' shapes added to the refresh area (null: the area is dropped).
  void AddRefreshArea(IFeatureCollection* features);
  // Redraws the refresh area (grown by the features' envelope) and drops it; the whole view when
  // there is no area.
  void RefreshFeatures(IFeatureCollection* features);
  // The held features take the shapes the database holds now.
  HRESULT ReloadFeatures();
  // The shared pattern of the four undo and redo hooks.
  [[nodiscard]] HRESULT ReplayPrivateStack(Replay what);
  void ShowCursor();
  void RefreshView();

  kest::ComPtr<IFeatureCollection> features_;
  BYTE featuresGiven_ = 0;
  kest::ComPtr<IMapView> mapView_;
  kest::ComPtr<IRubberEnvelopeFeedback> rectFeedback_;
  kest::ComPtr<IEnvelope> rectangle_;
  kest::ComPtr<ISymbol> vertexSymbol_;
  kest::ComPtr<IEnvelope> refreshArea_;
  std::vector<kest::ComPtr<IPoint>> nodePoints_;
  std::vector<NodeRecord> nodeRecords_;
};

}  // namespace kest::edit
