// The interfaces of the interactive tools: IEditTool, which every tool answers and through which
// a host (or a multi-tool running inner tools) drives it; IMultiTool, the queue of inner tools of
// the create-feature and modify-feature tools; ITopoEditTool, the topology tool's own settings;
// and IEditToolEvent, the outgoing interface through which the feature and topology tools tell
// the host what they did.
//
// Every tool is also an IOperation (kestedit/operation.h): everything it recorded, as one step of
// the host's undo stack; all tools but the envelope tool are an IOperationStack over their own
// private stack as well. The event-firing tools are connection-point containers with a single
// connection point, for IEditToolEvent (kestrt/connection.h).
//
// Shared rules: a null out pointer or a null required argument gives E_INVALIDARG unless the
// tool says otherwise; S_FALSE means nothing was done (for example, input to an inactive tool).
// VARIANT_BOOL answers are -1 for true and 0 for false (a few tools answer 1, as they say).
// Input positions are pixels of the map window; buttons, shift states and key codes are those of
// kestedit/tool_codes.h (kButtonLeft, kShiftCtrl, kKeyEnter, ...).
#pragma once

#include "kestedit/cursors_symbols.h"
#include "kestedit/ids.h"
#include "kestedit/tool_codes.h"
#include "kestrt/automation.h"

// The interface of every tool.
struct IEditTool : IUnknown {
  // The tool's cursor list with a reference added (null when it has none).
  [[nodiscard]] virtual HRESULT get_ActionCursors(IActionCursors** cursors) = 0;
  // Replaces the cursor list; the tool keeps a counted reference.
  [[nodiscard]] virtual HRESULT put_ActionCursors(IActionCursors* cursors) = 0;
  // The tool's result or input geometries as a geometry collection (the sketch tools give a
  // fresh copy of their sketch).
  [[nodiscard]] virtual HRESULT get_Geometries(IUnknown** geometryCollection) = 0;
  // Input geometries (the sketch tools start their sketch from a copy of them).
  [[nodiscard]] virtual HRESULT put_Geometries(IUnknown* geometryCollection) = 0;
  // The tool's feature collection; S_FALSE in the sketch tools.
  [[nodiscard]] virtual HRESULT get_Features(IUnknown** featureCollection) = 0;
  // Input features; S_FALSE in the sketch tools.
  [[nodiscard]] virtual HRESULT put_Features(IUnknown* featureCollection) = 0;
  // Whether the tool is activated and accepts input.
  [[nodiscard]] virtual HRESULT get_Active(VARIANT_BOOL* active) = 0;
  // The tool's fixed name, such as "LineTool".
  [[nodiscard]] virtual HRESULT get_Name(BSTR* name) = 0;
  // The tool's fixed category, such as "SketchTool".
  [[nodiscard]] virtual HRESULT get_Category(BSTR* category) = 0;
  // The tool's symbol list with a reference added.
  [[nodiscard]] virtual HRESULT get_DrawSymbols(IDrawSymbols** symbols) = 0;
  // Replaces the symbol list.
  [[nodiscard]] virtual HRESULT put_DrawSymbols(IDrawSymbols* symbols) = 0;
  // Whether the tool's work is complete.
  [[nodiscard]] virtual HRESULT get_Finished(VARIANT_BOOL* finished) = 0;
  // Binds the tool to the edit session of editProvider (an object answering IEditProvider) and
  // starts it. E_FAIL, reported, when the tool is active already or the provider has no map.
  [[nodiscard]] virtual HRESULT Activate(IUnknown* editProvider) = 0;
  // Resets the tool: it is inactive, unfinished and reports itself empty as an operation, with a
  // fresh private stack and new default cursor and symbol lists.
  [[nodiscard]] virtual HRESULT Deactivate() = 0;
  [[nodiscard]] virtual HRESULT OnKeyUp(SHORT keyCode, SHORT shift) = 0;
  // Enter (13) finishes, Esc (27) cancels the part being drawn.
  [[nodiscard]] virtual HRESULT OnKeyDown(SHORT keyCode, SHORT shift) = 0;
  [[nodiscard]] virtual HRESULT OnDblClick() = 0;
  [[nodiscard]] virtual HRESULT OnMouseMove(SHORT button, SHORT shift, LONG x, LONG y) = 0;
  [[nodiscard]] virtual HRESULT OnMouseUp(SHORT button, SHORT shift, LONG x, LONG y) = 0;
  [[nodiscard]] virtual HRESULT OnMouseDown(SHORT button, SHORT shift, LONG x, LONG y) = 0;
  // Redraws the tool's sketch and feedbacks after the host repainted the view.
  [[nodiscard]] virtual HRESULT Refresh() = 0;
};

// The queue of inner tools of a multi-tool (create-feature and modify-feature tools). The queue
// is consumed: each queued tool leaves it when it is started.
struct IMultiTool : IUnknown {
  // The inner tool now receiving the forwarded input, with a reference added (null between
  // tools).
  [[nodiscard]] virtual HRESULT get_CurrentTool(IEditTool** tool) = 0;
  // The number of queued tools not yet started.
  [[nodiscard]] virtual HRESULT get_Count(LONG* count) = 0;
  // Queued tool index with a reference added; E_EDIT_BAD_INDEX (reported) outside the queue.
  [[nodiscard]] virtual HRESULT get_Item(LONG index, IEditTool** tool) = 0;
  // Appends tool (an object answering IEditTool) to the queue; with startNow -1 on an active
  // multi-tool the next queued tool starts at once.
  [[nodiscard]] virtual HRESULT Add(IUnknown* tool, VARIANT_BOOL startNow) = 0;
  // Empties the queue; the inner tool stays.
  [[nodiscard]] virtual HRESULT Clear() = 0;
  // Removes queued tool index; E_EDIT_BAD_INDEX (reported) outside the queue.
  [[nodiscard]] virtual HRESULT Remove(LONG index) = 0;
};

// The topology tool's tolerance and its per-layer switches. The tool collects the edited layers
// when it is activated, each switched off; the host switches on those that take part.
struct ITopoEditTool : IUnknown {
  // The tolerance of the node and edge model.
  [[nodiscard]] virtual HRESULT get_Tolerance(double* tolerance) = 0;
  [[nodiscard]] virtual HRESULT put_Tolerance(double tolerance) = 0;
  // The object ids (a VT_ARRAY | VT_I4 variant, ascending, without duplicates) of the features of
  // collected layer `layer` that the current selection of nodes and edges touches, and their
  // number.
  [[nodiscard]] virtual HRESULT GetLayerFeatureIds(LONG layer, VARIANT* ids, LONG* count) = 0;
  // The number of collected layers.
  [[nodiscard]] virtual HRESULT get_LayerCount(LONG* count) = 0;
  // Collected layer index with a reference added; S_FALSE outside the list.
  [[nodiscard]] virtual HRESULT get_Layer(LONG index, IUnknown** layer) = 0;
  // Switches collected layer index on (-1) or off (0) for the model.
  [[nodiscard]] virtual HRESULT put_LayerEnabled(LONG index, VARIANT_BOOL enabled) = 0;
};

// The outgoing interface of the feature and topology tools, implemented by the host's sink.
// Events are called on the caller's thread, inside the tool method that caused them; they only
// inform: no tool reads a result or lets a sink veto anything. A feature argument is the
// platform's feature object (IFeature) passed as IUnknown; the sink may keep a reference.
struct IEditToolEvent : IUnknown {
  // The selection of the edit layers (or of the topology elements) changed.
  [[nodiscard]] virtual HRESULT OnSelectionChanged() = 0;
  // A new feature was created in a feature class; its shape is not set yet and it is not stored.
  [[nodiscard]] virtual HRESULT OnFeatureCreated(IUnknown* feature) = 0;
  // Never called; holds the place of the next method.
  [[nodiscard]] virtual HRESULT OnReserved() = 0;
  // A feature received a new shape.
  [[nodiscard]] virtual HRESULT OnShapeChanged(IUnknown* feature) = 0;
};
