// The frame every tool is built on: the members all tools hold, the common meaning of the
// IEditTool, IOperation and IOperationStack methods, the helper lists and the private operation
// stack, the common steps of activation, and the recording of sketch steps.
//
// How a tool uses the frame:
//
//   class CLineTool : public CStackToolBase {   // CToolBase for a tool without IOperationStack
//    public:
//     KEST_BEGIN_INTERFACE_MAP(CLineTool)
//     KEST_INTERFACE(IEditTool)                   // the identity
//     KEST_INTERFACE(IOperation)
//     KEST_INTERFACE(IOperationStack)
//     KEST_END_INTERFACE_MAP()
//
//     CLineTool() : CStackToolBase(COMP_LINETOOL, IDS_LINE_TOOL, IDS_SKETCH_TOOL_CATEGORY) {
//       Reset();        // construction runs the tool's own Reset, then its InitHelpers
//       InitHelpers();
//     }
//     void Reset() override { CStackToolBase::Reset(); /* the tool's own members */ }
//     HRESULT Activate(IUnknown* editProvider) override {
//       kest::ComPtr<IEditProvider> provider;
//       HRESULT hr = BeginActivate(editProvider, /*needsEditing=*/false, &provider);
//       if (hr != S_OK) return hr;
//       ... the tool's own preparation ...
//       BindSession(provider);
//       ... draw the starting state ...
//       SetActive();
//       return S_OK;
//     }
//     // get_Geometries, put_Geometries, the input methods and Refresh are the tool's own; the
//     // hooks (OperationUndo, StackUndo, ...) are overridden where the tool redraws or resumes.
//   };
//
// Every IEditTool, IOperation and IOperationStack method has a default here with the meaning all
// tools share; a tool overrides the ones it does differently. Four names are shared by two of a
// tool's interfaces, so they reach the tool through differently named functions:
//   IEditTool::get_Name        -> ToolName          (the tool's fixed name)
//   IOperation::get_Name       -> OperationName     (the private stack's name)
//   IOperationStack::get_Count -> StackCount,  IOperationStack::Clear -> StackClear
//   IMultiTool::get_Count      -> QueueCount,  IMultiTool::Clear      -> QueueClear
// (and, through _IOperation and _IOperationStack, the four undo hooks of each). A tool class
// never declares get_Name, get_Count or Clear itself: that would override both interfaces' slots
// at once.
//
// Recording a sketch step (RecordStep, or BeginStep and EndStep around the change) makes a
// CKestOperation whose callback is the tool's RestoreSketch; the frame detaches every step it
// made when the tool resets or dies, so a step the host kept never calls a tool that is gone.
#pragma once

#include <initializer_list>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "common/edit_object.h"
#include "editor/edit_use.h"
#include "editor/kest_operation.h"
#include "editor/operation_templates.h"
#include "kestedit/edit_provider.h"
#include "kestedit/edit_tool.h"
#include "kestplatform/display.h"

namespace kest::edit {

// IEditTool with its get_Name routed to T::ToolName.
template <class T>
class _IEditTool : public IEditTool {
 public:
  [[nodiscard]] HRESULT get_Name(BSTR* name) override {
    return static_cast<T*>(this)->ToolName(name);
  }
};

// IOperation (through _IOperation) with its get_Name routed to T::OperationName.
template <class T>
class _IToolOperation : public _IOperation<T> {
 public:
  [[nodiscard]] HRESULT get_Name(BSTR* name) override {
    return static_cast<T*>(this)->OperationName(name);
  }
};

// IOperationStack (through _IOperationStack) with get_Count and Clear routed to T::StackCount
// and T::StackClear.
template <class T>
class _IToolStack : public _IOperationStack<T> {
 public:
  [[nodiscard]] HRESULT get_Count(LONG* count) override {
    return static_cast<T*>(this)->StackCount(count);
  }
  [[nodiscard]] HRESULT Clear() override { return static_cast<T*>(this)->StackClear(); }
};

// IMultiTool with get_Count and Clear routed to T::QueueCount and T::QueueClear.
template <class T>
class _IMultiTool : public IMultiTool {
 public:
  [[nodiscard]] HRESULT get_Count(LONG* count) override {
    return static_cast<T*>(this)->QueueCount(count);
  }
  [[nodiscard]] HRESULT Clear() override { return static_cast<T*>(this)->QueueClear(); }
};

// The answers in which tools differ, read by the frame's methods; each tool's constructor gives
// those it does not share with most tools.
struct ToolAnswers {
  // get_Active and get_Finished while the flag is set (most tools -1, a few 1).
  VARIANT_BOOL activeTrue = VARIANT_TRUE;
  VARIANT_BOOL finishedTrue = VARIANT_TRUE;
  // A null out pointer, or a null argument that the method needs (E_INVALIDARG in most tools).
  HRESULT nullArgument = E_INVALIDARG;
  // put_Parent with null: refused with nullArgument, or taken as "no parent".
  bool refusesNullParent = false;
  // IOperationStack::Add from outside takes nothing: refused (S_FALSE) or ignored (S_OK).
  HRESULT outsideAdd = S_FALSE;
  // IOperationStack::TruncateAfter does nothing and answers S_OK, instead of being forwarded.
  bool ignoresTruncate = false;
  // IOperation::get_CanUndo and get_CanRedo of a tool whose private stack could not be made.
  HRESULT canUndoWithoutStack = E_INVALIDARG;
};

// The frame of a tool that is an IEditTool and an IOperation. The private stack exists unless
// the tool is made without one (then every forwarded call answers S_FALSE or E_INVALIDARG).
class CToolBase : public _IEditTool<CToolBase>,
                  public _IToolOperation<CToolBase>,
                  public CEditObject {
 public:
  // component: the tool's component code in its reports (COMP_LINETOOL, ...); nameId and
  // categoryId: the string ids of get_Name and get_Category.
  // answers: where the tool's answers differ from most tools'.
  CToolBase(LONG component, UINT nameId, UINT categoryId, bool privateStack = true,
            ToolAnswers answers = {});
  ~CToolBase() override;

  // --- IEditTool. Activate, get_Geometries, put_Geometries, the six input methods and Refresh
  // are each tool's own.

  // The list with a reference added (null when none). A null argument of these and the other
  // frame methods gives the tool's answers_.nullArgument.
  [[nodiscard]] HRESULT get_ActionCursors(IActionCursors** cursors) override;
  // Replaces the list.
  [[nodiscard]] HRESULT put_ActionCursors(IActionCursors* cursors) override;
  [[nodiscard]] HRESULT get_DrawSymbols(IDrawSymbols** symbols) override;
  [[nodiscard]] HRESULT put_DrawSymbols(IDrawSymbols* symbols) override;
  // S_FALSE: a sketch tool has no features (a non-null out gets null).
  [[nodiscard]] HRESULT get_Features(IUnknown** features) override;
  [[nodiscard]] HRESULT put_Features(IUnknown* features) override;
  // answers_.activeTrue while the active flag is set, else 0.
  [[nodiscard]] HRESULT get_Active(VARIANT_BOOL* active) override;
  // The fixed category from the string table.
  [[nodiscard]] HRESULT get_Category(BSTR* category) override;
  // answers_.finishedTrue while the finished flag is set, else 0.
  [[nodiscard]] HRESULT get_Finished(VARIANT_BOOL* finished) override;
  // Reset, then InitHelpers (a fresh private stack and new default lists); the tool is then
  // inactive, unfinished and empty. S_OK.
  [[nodiscard]] HRESULT Deactivate() override;

  // IEditTool::get_Name: the fixed name from the string table.
  [[nodiscard]] virtual HRESULT ToolName(BSTR* name);

  // --- IOperation: the tool as one operation of the host's stack.

  // IOperation::get_Name: the private stack's name; S_FALSE without a private stack.
  [[nodiscard]] virtual HRESULT OperationName(BSTR* name);
  [[nodiscard]] HRESULT put_Name(BSTR name) override;
  // Keeps parent (counted; null accepted unless answers_.refusesNullParent) as the parent stack;
  // E_FAIL for the tool itself.
  [[nodiscard]] HRESULT put_Parent(IOperationStack* parent) override;
  // The parent stack with a reference added, or null.
  [[nodiscard]] HRESULT get_Parent(IOperationStack** parent) override;
  // -1 while the empty flag is set, else 0.
  [[nodiscard]] HRESULT get_IsEmpty(VARIANT_BOOL* empty) override;
  // answers_.nullArgument for a null out; else 0 is written and the private stack's IOperation
  // answers (answers_.canUndoWithoutStack without one).
  [[nodiscard]] virtual HRESULT OperationCanUndo(VARIANT_BOOL* canUndo);
  [[nodiscard]] virtual HRESULT OperationCanRedo(VARIANT_BOOL* canRedo);
  // Everything the tool recorded: the private stack's IOperation::Undo (Redo); S_FALSE without a
  // private stack. A tool that redraws afterwards overrides these.
  [[nodiscard]] virtual HRESULT OperationUndo();
  [[nodiscard]] virtual HRESULT OperationRedo();

  // --- Internal operations.

  // Clears the active and finished flags, drops the edit provider, map and screen display,
  // clears and drops the private stack (detaching every step recorded on it), and drops the
  // cursor and symbol lists. Keeps the parent stack and the empty flag. A tool extends it with
  // its own members.
  virtual void Reset();
  // New default cursor and symbol lists, and a new private stack (error 108 is reported, and the
  // tool goes on without one, when it cannot be created).
  virtual void InitHelpers();
  // Rebuilds the sketch from a copy of a recorded step's geometry (the callback of every step
  // that RecordStep or BeginStep makes). Nothing by default.
  virtual void RestoreSketch(IUnknown* geometry);

  // Makes owner, a multi-tool running this tool as an inner tool, its parent stack without a
  // counted reference: the owner holds this tool, and a counted reference back would keep both
  // alive for good once the host lets the owner go. The owner calls ForgetOwner before it stops
  // holding the tool or dies. put_Parent replaces the owner like any parent.
  void SetOwner(IOperationStack* owner) noexcept;
  void ForgetOwner(IOperationStack* owner) noexcept;

  // How often the tool was reset. A sink may call back into the tool inside an event, even
  // deactivate it: a tool that fires an event holds what it still needs in counted references of
  // its own and compares this count before and after the event; a changed count means its
  // members were dropped and the gesture is over.
  unsigned long ResetCount() const noexcept { return resets_; }
  // Counts a reset; the frame's Reset does, and so must a tool's Reset that does not call it.
  void CountReset() noexcept { ++resets_; }

  // The tool object's own lock: it guards the sink list of an event-firing tool and nothing else.
  std::mutex& ObjectLock() noexcept { return objectLock_; }

 protected:
  // The common steps of Activate, in order: a null argument gives E_INVALIDARG; an active tool
  // reports error 116 and gives E_FAIL; an object without IEditProvider gives E_POINTER; with
  // needsEditing a provider that is not editing reports error 122 and gives E_FAIL; a provider
  // without a map reports error 117 and gives E_FAIL. On S_OK the map is held and *provider is
  // the provider; on any failure the tool is unchanged.
  [[nodiscard]] HRESULT BeginActivate(IUnknown* editProvider, bool needsEditing,
                                      kest::ComPtr<IEditProvider>* provider);
  // Keeps the provider and fetches the screen display from the map.
  void BindSession(kest::ComPtr<IEditProvider> provider);
  // The active flag is set, the finished and empty flags are cleared.
  void SetActive() noexcept;
  // After an undo or redo that puts the tool back into drawing: the active flag is set and the
  // finished flag cleared, but only on a tool bound to a session (one with a map). A tool never
  // activated, or reset since, stays inactive: made active without a map it would refuse every
  // later Activate as a second one. True when the tool is active now.
  bool ResumeDrawing() noexcept;
  // Ends the edit operation that a store opened on provider and pushes the database operation it
  // gives, named name when one is given, on the private stack. A stop that fails is a failed
  // store: the operation is aborted. A push that fails would leave a committed edit that no undo
  // can reach: it is taken back through its own operation. Either failure is reported as error
  // `error` of the tool's component and gives false; the caller then shows again what the
  // database holds. Without a private stack (reported when it could not be made) the edit is
  // kept, as every edit of such a tool is.
  [[nodiscard]] bool CommitEditOperation(IEditProvider* provider, LONG error,
                                         const std::u16string_view* name = nullptr);
  // The display's drawing scale, kept before a tool changes it for texts and put back on every
  // way out: SaveDrawingScale keeps the scale in force once (a second text must not keep the
  // scale the first one put); RestoreDrawingScale puts exactly that value back, once, and does
  // nothing when none is kept.
  void SaveDrawingScale() noexcept;
  void RestoreDrawingScale() noexcept;
  // Takes the image of each feedback off the screen where it shows one, so that nothing drawn in
  // the inverting mode stays once the tool drops the feedback. Null feedbacks are skipped; with
  // onlyTracking, so are those not following the pointer (a gesture that is over).
  static void EraseFeedbacks(std::initializer_list<IUnknown*> feedbacks,
                             bool onlyTracking = false) noexcept;
  // The map's screen display (the map as IMapView, its get_ScreenDisplay, as IScreenDisplay),
  // held in display_; null when any step fails.
  void FetchScreenDisplay();

  // Records one step of the sketch: a CKestOperation gets a copy of sketch as its
  // before-geometry, change() changes the sketch (a failure is returned and nothing is
  // recorded), the step is named and gets a copy of the changed sketch, it is pushed on the
  // private stack (cutting its redo tail), the parent stack is told (see EndStep), and the sketch
  // is redrawn. Without a private stack the change is made and drawn, nothing is recorded and
  // S_FALSE is returned.
  template <class Change>
  [[nodiscard]] HRESULT RecordStep(IGeometry* sketch, std::u16string_view name, Change&& change,
                                   bool tellParent = true) {
    kest::ComPtr<CKestOperation> step;
    if (stack_) {
      HRESULT hr = BeginStep(sketch, &step);
      if (FAILED(hr)) return hr;
    }
    HRESULT hr = std::forward<Change>(change)();
    if (FAILED(hr)) return hr;
    if (step) hr = EndStep(step.get(), name, sketch, tellParent);
    // The step stands whether or not it could be drawn; the next Refresh draws the sketch.
    (void)editUse_.DrawGeometryOnMap(sketch, map_.get(), symbols_.get(), 0);
    if (FAILED(hr)) return hr;
    return step ? S_OK : S_FALSE;
  }
  // A new step with this tool's callback and a copy of sketch as its before-geometry. E_FAIL
  // without a private stack.
  [[nodiscard]] HRESULT BeginStep(IGeometry* sketch, kest::ComPtr<CKestOperation>* step);
  // Names step, gives it a copy of sketch as its after-geometry and pushes it on the private
  // stack. With tellParent, when the private stack is not standalone and a parent stack exists,
  // the parent is truncated after this tool, so the tool is the last entry of the host's stack.
  [[nodiscard]] HRESULT EndStep(CKestOperation* step, std::u16string_view name, IGeometry* sketch,
                                bool tellParent);

  // This tool as the IOperation that the host's stack holds.
  IOperation* SelfOperation() noexcept { return static_cast<IOperation*>(this); }
  // The parent stack: the counted one, or the owner.
  IOperationStack* Parent() const noexcept { return parent_ ? parent_.get() : owner_; }

  const LONG component_;
  const UINT nameId_;
  const UINT categoryId_;
  const bool hasPrivateStack_;
  const ToolAnswers answers_;

  CEditUse editUse_;
  kest::ComPtr<IActionCursors> cursors_;
  kest::ComPtr<IDrawSymbols> symbols_;
  BYTE active_ = 0;
  BYTE finished_ = 0;
  BYTE empty_ = 0;
  kest::ComPtr<IEditProvider> provider_;
  kest::ComPtr<IUnknown> map_;
  kest::ComPtr<IScreenDisplay> display_;
  // The private stack, also held as its IOperation.
  kest::ComPtr<IOperationStack> stack_;
  kest::ComPtr<IOperation> stackOperation_;
  // The host's stack that holds this tool (it holds the tool too; the cycle ends when it drops
  // the entry).
  kest::ComPtr<IOperationStack> parent_;

 private:
  // The drawing scale kept by SaveDrawingScale; scaleSaved_ while one is kept.
  double savedScale_ = 0;
  bool scaleSaved_ = false;
  static void StepCallback(void* user, IUnknown* geometry);
  // Detaches and forgets every step made since the last reset.
  void DetachSteps() noexcept;
  // Forgets the steps that only this list still holds (dropped by the private stack).
  void ForgetDroppedSteps() noexcept;

  std::vector<kest::ComPtr<CKestOperation>> steps_;
  IOperationStack* owner_ = nullptr;  // uncounted, see SetOwner
  std::mutex objectLock_;
  unsigned long resets_ = 0;
};

// The frame of a tool that is also an IOperationStack over its private stack.
class CStackToolBase : public CToolBase, public _IToolStack<CStackToolBase> {
 public:
  using CToolBase::CToolBase;

  // --- IOperationStack. Without a private stack every forwarded call gives S_FALSE (a null
  // out pointer E_INVALIDARG first).

  // Forwarded to the private stack.
  [[nodiscard]] virtual HRESULT StackCount(LONG* count);
  [[nodiscard]] HRESULT get_CurrentIndex(LONG* index) override;
  [[nodiscard]] HRESULT get_Item(LONG index, IOperation** op) override;
  [[nodiscard]] HRESULT put_Standalone(LONG value) override;
  [[nodiscard]] HRESULT get_Standalone(LONG* value) override;
  // Forwarded, or nothing and S_OK with answers_.ignoresTruncate.
  [[nodiscard]] HRESULT TruncateAfter(IOperation* op) override;
  // Takes nothing from outside: answers_.outsideAdd, op neither kept nor released.
  [[nodiscard]] HRESULT Add(IOperation* op) override;
  // The same as Undo and Redo; tools that give them their own meaning override these.
  [[nodiscard]] HRESULT UndoStep() override;
  [[nodiscard]] HRESULT RedoStep() override;
  // IOperationStack::Clear: the tool's Deactivate.
  [[nodiscard]] virtual HRESULT StackClear();

  // Forwarded to the private stack's IOperationStack.
  [[nodiscard]] virtual HRESULT StackCanUndo(VARIANT_BOOL* canUndo);
  [[nodiscard]] virtual HRESULT StackCanRedo(VARIANT_BOOL* canRedo);
  // The private stack's current entry (IOperationStack::Undo, Redo). A tool that goes back into
  // drawing afterwards overrides these.
  [[nodiscard]] virtual HRESULT StackUndo();
  [[nodiscard]] virtual HRESULT StackRedo();
};

}  // namespace kest::edit
