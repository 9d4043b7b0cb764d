// The topology edit tool (registered class TopoEditTool): builds a node and edge model of the
// switched-on edit layers through the platform's topology engine, selects nodes and edges with a
// rectangle or a click, drags the selected edges, one node or one vertex, inserts, deletes and
// straightens vertices with Ctrl+click, and writes the shapes that the engine rebuilds back to
// the features of the edit database, one edit operation per gesture.
//
// Activate collects the edit layers (text layers left out), line layers first, each switched
// off; the host switches layers on (ITopoEditTool::put_LayerEnabled) and sets the tolerance.
// The model is built by the first rectangle selection and again whenever the view no longer
// contains the extent it was built for; Enter, every undo or redo, a failed write-back and
// Deactivate drop it, so that the next selection builds it afresh from the database.
//
// Every gesture that changes the model is written back inside one edit operation of the
// provider; its database operation goes on the private stack, so one host undo takes back one
// gesture. A write-back that fails is aborted as a whole and the model dropped.
//
// The tool's code is split over three files: topo_edit_tool.cpp (life cycle, IEditTool,
// IOperation, IOperationStack, drawing), topo_mouse_action.cpp (mouse handlers, hit tests,
// drags and vertex edits) and topo_edits.cpp (ITopoEditTool, the model build and the
// write-back).
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "editor/tool_events.h"
#include "editor/tool_frame.h"
#include "kestplatform/data.h"
#include "kestplatform/display.h"
#include "kestplatform/geometry.h"
#include "kestplatform/topology.h"
#include "kestrt/creation.h"

namespace kest::edit {

// What the mouse does in the tool.
enum TopoMode : LONG {
  // Nothing selected: a left drag draws the selection rectangle.
  TopoModeSelect = 2,
  // Something is selected: the pointer is hit-tested against the selection.
  TopoModeSelected = 3,
  // A drag of the selected edges, of one node or of one vertex is under way.
  TopoModeDragging = 4,
};

class CTopoEditTool : public CStackToolBase,
                      public CProxyIEditToolEvent<CTopoEditTool>,
                      public ITopoEditTool {
 public:
  KEST_BEGIN_INTERFACE_MAP(CTopoEditTool)
  KEST_INTERFACE(ITopoEditTool)
  KEST_INTERFACE(IEditTool)
  KEST_INTERFACE(IOperation)
  KEST_INTERFACE(IOperationStack)
  KEST_INTERFACE(IConnectionPointContainer)
  KEST_END_INTERFACE_MAP()

  // The hover and selection tolerance, in pixels.
  static constexpr LONG kHitPixels = 2;

  CTopoEditTool();
  ~CTopoEditTool() override;

  // --- IEditTool.

  // E_POINTER for a null out, else E_NOTIMPL: the tool has no result geometries or features.
  [[nodiscard]] HRESULT get_Geometries(IUnknown** geometryCollection) override;
  [[nodiscard]] HRESULT put_Geometries(IUnknown* geometryCollection) override;
  [[nodiscard]] HRESULT get_Features(IUnknown** featureCollection) override;
  [[nodiscard]] HRESULT put_Features(IUnknown* featureCollection) override;
  // Replaces the list; its entries 0, 1 and 2 become the node marker, the vertex marker and the
  // edge line. E_FAIL (reported) when one of them is missing or of the wrong kind.
  [[nodiscard]] HRESULT put_DrawSymbols(IDrawSymbols* symbols) override;
  // Takes the map, display and edit layers of the provider. E_INVALIDARG for a null provider or
  // one without a map or screen display; E_POINTER for an object that is no edit provider.
  [[nodiscard]] HRESULT Activate(IUnknown* editProvider) override;
  // Drops the model, renews the helpers and resets the tool; it reports itself empty. The
  // database steps of the tool's gestures that are not undone go to the host's stack first, so
  // that they stay undoable after the tool has gone.
  [[nodiscard]] HRESULT Deactivate() override;
  [[nodiscard]] HRESULT OnKeyUp(SHORT keyCode, SHORT shift) override;
  // Enter finishes (and drops the model); N hides or shows the vertex markers of the selection.
  [[nodiscard]] HRESULT OnKeyDown(SHORT keyCode, SHORT shift) override;
  [[nodiscard]] HRESULT OnDblClick() override;
  [[nodiscard]] HRESULT OnMouseMove(SHORT button, SHORT shift, LONG x, LONG y) override;
  [[nodiscard]] HRESULT OnMouseUp(SHORT button, SHORT shift, LONG x, LONG y) override;
  [[nodiscard]] HRESULT OnMouseDown(SHORT button, SHORT shift, LONG x, LONG y) override;
  // Draws the selected edges (with their vertex markers unless hidden) and nodes.
  [[nodiscard]] HRESULT Refresh() override;

  // --- ITopoEditTool.

  [[nodiscard]] HRESULT get_Tolerance(double* tolerance) override;
  [[nodiscard]] HRESULT put_Tolerance(double tolerance) override;
  [[nodiscard]] HRESULT GetLayerFeatureIds(LONG layer, VARIANT* ids, LONG* count) override;
  [[nodiscard]] HRESULT get_LayerCount(LONG* count) override;
  [[nodiscard]] HRESULT get_Layer(LONG index, IUnknown** layer) override;
  // E_INVALIDARG, nothing changed, for an index outside the collected layers.
  [[nodiscard]] HRESULT put_LayerEnabled(LONG index, VARIANT_BOOL enabled) override;

  // --- IOperation. E_INVALIDARG without a private stack.

  [[nodiscard]] HRESULT OperationName(BSTR* name) override;
  [[nodiscard]] HRESULT put_Name(BSTR name) override;
  // Everything recorded undone (redone) in the database; the model is dropped.
  [[nodiscard]] HRESULT OperationUndo() override;
  [[nodiscard]] HRESULT OperationRedo() override;

  // --- IOperationStack.

  // Forwarded, then the whole view is redrawn. E_INVALIDARG for null.
  [[nodiscard]] HRESULT TruncateAfter(IOperation* op) override;
  // The private stack's undo (redo); the tool takes input again and the model is dropped.
  [[nodiscard]] HRESULT StackUndo() override;
  [[nodiscard]] HRESULT StackRedo() override;
  [[nodiscard]] HRESULT UndoStep() override;
  [[nodiscard]] HRESULT RedoStep() override;
  // IOperationStack::Clear: deactivates the tool without handing its steps to the host's stack.
  [[nodiscard]] HRESULT StackClear() override;

  // --- The tool's own operations.

  // Empties the engine's model and the selection and forgets the saved extent, so that the next
  // selection builds the model again. E_INVALIDARG without a model.
  [[nodiscard]] virtual HRESULT ClearTopology();
  // A new point at the map position of window pixel (x, y).
  [[nodiscard]] virtual HRESULT ScreenPointToMap(LONG x, LONG y, IPoint** point);
  // The map length of a number of pixels.
  [[nodiscard]] virtual HRESULT PixelDistanceToMap(LONG pixels, double* distance);
  // Keeps the view's extent as the one the model is built for.
  [[nodiscard]] virtual HRESULT SaveViewExtent();
  // Builds the model of the switched-on layers inside the saved extent, with progress reports.
  [[nodiscard]] virtual HRESULT BuildTopology();
  // Write-back of the features that the selection (SaveAll), the nearest node (SaveNode) or the
  // nearest edge (SaveEdge) touches, as one edit operation.
  [[nodiscard]] virtual HRESULT SaveAll();
  [[nodiscard]] virtual HRESULT SaveNode();
  [[nodiscard]] virtual HRESULT SaveEdge();
  // Drawing of a node (point), an edge (path) and the interior vertices of an edge.
  [[nodiscard]] virtual HRESULT DrawNode(IUnknown* point);
  [[nodiscard]] virtual HRESULT DrawEdge(IUnknown* path);
  [[nodiscard]] virtual HRESULT DrawEdgeVertices(IUnknown* path);
  [[nodiscard]] virtual HRESULT DrawWithSymbol(ISymbol* symbol, IGeometry* geometry);
  // Builds the model again. E_INVALIDARG for null.
  [[nodiscard]] virtual HRESULT RebuildTopology(IUnknown* any);
  [[nodiscard]] virtual HRESULT StartRubberBand(IPoint* point);
  [[nodiscard]] virtual HRESULT StartMoveEdges(IPoint* point);
  [[nodiscard]] virtual HRESULT StartMoveNode(IPoint* point);
  [[nodiscard]] virtual HRESULT StartMoveVertex(IPoint* point);
  // Ctrl+click on a selected edge: deletes or straightens the vertex under the pointer, or
  // inserts one on the edge between vertices. S_FALSE for a refused edit.
  [[nodiscard]] virtual HRESULT EditEdgeVertex(IPoint* point);
  [[nodiscard]] virtual HRESULT TrackRubberBand(IPoint* point);
  // The hover test: the nearest selected node, else the nearest selected edge within the
  // tolerance.
  [[nodiscard]] virtual HRESULT HitTestNodesAndEdges(IPoint* point);
  [[nodiscard]] virtual HRESULT TrackMoveEdges(IPoint* point);
  [[nodiscard]] virtual HRESULT TrackMoveNode(IPoint* point);
  // Whether the pointer lies on a vertex of a selected edge (the first such edge wins).
  [[nodiscard]] virtual HRESULT HitTestEdgeVertex(IPoint* point);
  [[nodiscard]] virtual HRESULT TrackMoveVertex(IPoint* point);
  // The end of a rectangle: builds the model when needed, selects, draws the selection and
  // fires OnSelectionChanged.
  [[nodiscard]] virtual HRESULT SelectByRubberBand(IPoint* point);
  [[nodiscard]] virtual HRESULT EndMoveEdges(IPoint* point);
  [[nodiscard]] virtual HRESULT EndMoveNode(IPoint* point);
  [[nodiscard]] virtual HRESULT EndMoveVertex(IPoint* point);
  // The undo (redo) state of the private stack as one operation. Nothing in the module calls
  // them.
  [[nodiscard]] virtual HRESULT SessionCanUndo(VARIANT_BOOL* canUndo);
  [[nodiscard]] virtual HRESULT SessionCanRedo(VARIANT_BOOL* canRedo);

  // --- Internal operations.

  // A new model, cursor list, symbol list, the three symbols and a new private stack; stops at
  // the first of the lists, symbols or stack that cannot be made.
  void InitHelpers() override;
  // Clears the flags, the selection, the layers and everything bound to the session; keeps the
  // model, the lists, the symbols, the stacks and the empty flag.
  void Reset() override;
  // True when the view no longer contains the extent the model was built for.
  bool ViewExtentChanged();
  // The shape type of the class of the first feature along the nearest edge (left as it is when
  // there is none).
  [[nodiscard]] HRESULT GetEdgeClassShapeType(LONG* type);

  // Test access to the mode.
  TopoMode Mode() const noexcept { return mode_; }

 private:
  // A layer with its shape type, for sorting.
  struct LayerEntry {
    kest::ComPtr<ILayer> layer;
    LONG shapeType = 0;
  };
  // Layers of greater shape type first: polylines before polygons before points.
  static bool CompareLayersByShapeType(const LayerEntry& a, const LayerEntry& b) {
    return a.shapeType > b.shapeType;
  }

  // A selected node: its point (the key's own object) and reference.
  struct NodeEntry {
    kest::ComPtr<IPoint> point;
    LONG reference = 0;
  };
  // The three drag gestures the hover flags can name.
  enum class Gesture { kNone, kEdges, kNode, kVertex };
  Gesture HoverGesture() const noexcept;
  // The cursor of a drag gesture and its start, track and end steps; null for kNone.
  struct DragSteps {
    std::u16string_view cursor;
    HRESULT (CTopoEditTool::*start)(IPoint*);
    HRESULT (CTopoEditTool::*track)(IPoint*);
    HRESULT (CTopoEditTool::*end)(IPoint*);
  };
  static const DragSteps* StepsOf(Gesture gesture) noexcept;

  // A new object of clsid asked for I; null when it cannot be made.
  template <class I>
  static kest::ComPtr<I> New(REFCLSID clsid) {
    kest::ComPtr<I> p;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, kest::IidOfV<I>, p.put_void())))
      return nullptr;
    return p;
  }

  void SetCursorByName(std::u16string_view name) const;
  void RefreshView();
  // Empties both selection maps and forgets the nearest entries.
  void ClearSelectionMaps() noexcept;
  NodeEntry* NearestNode();
  IPath* NearestEdgePath();
  // The node search of the hover test at point: the entry found, or none.
  std::optional<IPoint*> FindNearestNode(IPoint* point);
  // Reads every selected edge's path and every selected node's reference from the engine.
  void ReloadSelection(bool edges);
  // The replacement failure of an edit: redraw, report, and hand the engine's code back.
  HRESULT ReplaceFailed(HRESULT code);
  // The touched features of a node or edge as (class id, object id) pairs, in the engine's
  // order.
  void NodeFeatures(IPoint* point, std::vector<std::pair<LONG, LONG>>* pairs);
  void EdgeFeatures(LONG reference, std::vector<std::pair<LONG, LONG>>* pairs);
  // The common steps of the write-back over the pairs given.
  HRESULT WriteBack(const std::vector<std::pair<LONG, LONG>>& pairs);
  // Stores one feature's rebuilt shape; false on any failure.
  bool WriteFeature(LONG classId, LONG objectId);
  // Deactivate, handing the done steps to the host's stack when keepSteps.
  HRESULT Shutdown(bool keepSteps);
  // The drag vector from the last press to the last release; false when it is zero.
  bool DragVector(double* dx, double* dy) const;
  // The end of a drag that changes nothing: the view and the selection are drawn again; S_FALSE.
  HRESULT NothingMoved();
  // False, with the refusal reported, when a polygon of the pairs would be stored with a ring
  // that is not valid while its stored shape has none.
  bool ShapesStayValid(const std::vector<std::pair<LONG, LONG>>& pairs);
  // The number of layers switched on with exactly VARIANT_TRUE.
  LONG SwitchedOnCount() const noexcept;

  double topologyTolerance_ = 0.0;
  double hitTolerance_ = 0.0;
  bool edgeHit_ = false;
  bool nodeHit_ = false;
  bool vertexHit_ = false;
  bool verticesHidden_ = false;
  bool rubberBandDragged_ = false;
  TopoMode mode_ = TopoModeSelect;
  // The selection: nodes keyed by their point object (identity order), edges by reference.
  std::map<IPoint*, NodeEntry> nodeMap_;
  std::optional<IPoint*> nearestNode_;
  std::map<LONG, kest::ComPtr<IPath>> edgeMap_;
  std::optional<LONG> nearestEdge_;
  std::map<LONG, kest::ComPtr<IFeatureClass>> classMap_;
  std::vector<kest::ComPtr<ILayer>> layers_;
  std::vector<VARIANT_BOOL> layerSwitches_;
  kest::ComPtr<IDisplayTransform> displayTransform_;
  kest::ComPtr<ITopoModel> topoModel_;
  kest::ComPtr<IEnvelope> savedExtent_;
  kest::ComPtr<IRubberEnvelopeFeedback> rubberBandFeedback_;
  kest::ComPtr<IMovePointFeedback> moveNodeFeedback_;
  kest::ComPtr<IMoveGeometryFeedback> moveEdgesFeedback_;
  kest::ComPtr<ILineVertexFeedback> moveVertexFeedback_;
  kest::ComPtr<IPoint> lastDownPoint_;
  kest::ComPtr<IPoint> lastUpPoint_;
  kest::ComPtr<IMarkerSymbol> nodeSymbol_;
  kest::ComPtr<IMarkerSymbol> vertexSymbol_;
  kest::ComPtr<ILineSymbol> edgeSymbol_;
  kest::ComPtr<IPolyline> vertexDragShape_;
};

}  // namespace kest::edit
