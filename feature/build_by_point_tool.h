// The build-by-point tool (registered class BuildByPointTool): builds polygon features from the
// faces that boundary lines enclose.
//
// The host gives it boundary lines, as geometries (put_Geometries) or as features
// (put_Features; geometries win when both are given), and activates it on an edit provider whose
// current layer is a polygon layer. Activation hands every line to the platform's face builder,
// which forms the closed faces. Each click inside a face then creates one polygon feature of that
// face's shape in the current layer's class, inside one edit operation, firing OnFeatureCreated
// and OnShapeChanged; empty writable string fields get "NONE" first. The database operation goes
// onto the private stack, so each click can be undone on its own. A face already used is skipped,
// also when its feature could not be stored. Enter or the right button finishes the tool.
//
// Where this tool differs from the other tools: get_Finished gives 1, not -1; Activate reports
// nothing; Reset drops the parent stack and first undoes everything the private stack holds, so
// deactivating or destroying the tool (or a right release while it is active) takes back every
// polygon it built while the edit session can still undo them.
//
// The tool keeps the faces it used in step with its private stack: a face whose feature was
// recorded moves to the undone faces when its entry is undone (one per stack undo, all of them
// with the tool's IOperation::Undo) and back when it is redone, so a click can build an undone
// face again; recording a new polygon cuts the stack's redo tail and forgets the undone faces with
// it. A face whose feature failed stays used and takes no part in undo and redo.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "editor/tool_events.h"
#include "editor/tool_frame.h"
#include "kestplatform/data.h"
#include "kestplatform/geometry.h"
#include "kestplatform/topology.h"

namespace kest::edit {

class CBuildByPointTool : public CStackToolBase, public CProxyIEditToolEvent<CBuildByPointTool> {
 public:
  KEST_BEGIN_INTERFACE_MAP(CBuildByPointTool)
  KEST_INTERFACE(IEditTool)
  KEST_INTERFACE(IOperation)
  KEST_INTERFACE(IOperationStack)
  KEST_INTERFACE(IConnectionPointContainer)
  KEST_END_INTERFACE_MAP()

  // The text written into the empty writable string fields of a new feature.
  static constexpr std::u16string_view kDefaultText = u"NONE";

  CBuildByPointTool();
  ~CBuildByPointTool() override;

  // --- IEditTool.

  // The input geometries (features) with a reference added, or null.
  [[nodiscard]] HRESULT get_Geometries(IUnknown** geometryCollection) override;
  [[nodiscard]] HRESULT get_Features(IUnknown** featureCollection) override;
  // The boundary lines: an IGeometryCollection (IFeatureCollection); E_POINTER otherwise.
  [[nodiscard]] HRESULT put_Geometries(IUnknown* geometryCollection) override;
  [[nodiscard]] HRESULT put_Features(IUnknown* featureCollection) override;
  // E_INVALIDARG without a face builder; keeps the provider; S_FALSE when active already;
  // E_FAIL when not editing; S_FALSE without a map, without a polygon layer as current layer or
  // without input. Otherwise the faces are formed and S_OK is returned; the tool takes input
  // only when at least one face was formed.
  [[nodiscard]] HRESULT Activate(IUnknown* editProvider) override;
  // Reset (undoing every built polygon), new helpers, inactive; S_OK.
  [[nodiscard]] HRESULT Deactivate() override;
  // S_FALSE.
  [[nodiscard]] HRESULT OnKeyUp(SHORT keyCode, SHORT shift) override;
  // Enter finishes the tool.
  [[nodiscard]] HRESULT OnKeyDown(SHORT keyCode, SHORT shift) override;
  // S_FALSE.
  [[nodiscard]] HRESULT OnDblClick() override;
  // Shows the draw cursor; E_INVALIDARG without a cursor list.
  [[nodiscard]] HRESULT OnMouseMove(SHORT button, SHORT shift, LONG x, LONG y) override;
  // The right button deactivates the tool.
  [[nodiscard]] HRESULT OnMouseUp(SHORT button, SHORT shift, LONG x, LONG y) override;
  // The right button finishes the tool; any other builds the face under the pointer: S_FALSE
  // outside every face or when the polygon could not be made or stored, S_OK for a face used
  // already (nothing changes).
  [[nodiscard]] HRESULT OnMouseDown(SHORT button, SHORT shift, LONG x, LONG y) override;
  // S_OK; the tool draws nothing.
  [[nodiscard]] HRESULT Refresh() override;

  // --- IOperation. E_INVALIDARG for null arguments; S_FALSE without a private stack.

  [[nodiscard]] HRESULT put_Name(BSTR name) override;
  // Every recorded polygon undone (redone), the view redrawn. E_INVALIDARG without a private
  // stack; S_FALSE when there is nothing to undo (redo); a failing step returns its code.
  [[nodiscard]] HRESULT OperationUndo() override;
  [[nodiscard]] HRESULT OperationRedo() override;

  // --- IOperationStack.

  // E_INVALIDARG without a private stack; else forwarded.
  [[nodiscard]] HRESULT put_Standalone(LONG value) override;
  [[nodiscard]] HRESULT get_Standalone(LONG* value) override;
  [[nodiscard]] HRESULT TruncateAfter(IOperation* op) override;
  // The last recorded polygon undone (the next redone); the tool takes input again, unfinished;
  // the view is redrawn. E_INVALIDARG without a private stack; S_FALSE when there is nothing to
  // undo (redo).
  [[nodiscard]] HRESULT StackUndo() override;
  [[nodiscard]] HRESULT StackRedo() override;

  // --- Internal operations.

  // Undoes everything the private stack holds, then drops it, the map, the parent stack, the
  // inputs, the lists, the provider, the face builder and the target layer and class; inactive,
  // unfinished, empty.
  void Reset() override;
  // Forgets the used faces; new default lists, a new face builder and a new private stack (the
  // tool goes on without either when it cannot be made; nothing is reported).
  void InitHelpers() override;

 private:
  struct UsedFace {
    LONG id;
    bool recorded;  // its polygon's database operation is an entry of the private stack
  };

  // Feeds every input line to the face builder and forms the faces; true when at least one face
  // was formed.
  bool BuildFaces();
  // Creates, fills and stores the polygon feature of a face inside one edit operation. E_FAIL,
  // with error 156 reported and nothing written, when the edit operation cannot be opened.
  [[nodiscard]] HRESULT CreateFeatureFromFace(LONG faceId);
  // Writes "NONE" into every empty writable string field, up to the first empty object id or
  // shape field.
  static void SetDefaultValues(IFeature* feature);
  bool IsUsed(LONG faceId) const;
  // The index of the last recorded face in builtFaces_, or -1.
  ptrdiff_t LastRecorded() const;
  // One entry of the private stack undone (redone) with its face moved between the lists.
  [[nodiscard]] HRESULT UndoOne();
  [[nodiscard]] HRESULT RedoOne();
  void ShowDrawCursor();
  void RefreshView();

  kest::ComPtr<IGeometryCollection> inputGeometries_;
  kest::ComPtr<IFeatureCollection> inputFeatures_;
  BYTE inputGiven_ = 0;
  kest::ComPtr<IFaceBuilder> faceBuilder_;
  std::vector<UsedFace> builtFaces_;
  std::vector<LONG> undoneFaces_;
  kest::ComPtr<ILayer> targetLayer_;
  kest::ComPtr<IFeatureClass> targetClass_;
};

}  // namespace kest::edit
