// What the two multi-tools (the create-feature and modify-feature tools) share: the queue of inner
// tools behind IMultiTool, the inner tool that receives the host's forwarded input, the start of
// an inner tool and its place on the private stack, the look at the private stack's entries that
// undo and redo need, and the steps of a store's edit-operation bracket.
//
// An inner tool is driven only through IEditTool. Once started it is an entry of the private
// stack, with the multi-tool's own IOperationStack as its parent, so the steps it records cut
// the redo tails of the private stack and of the host's stack behind the multi-tool. The
// multi-tool and its started inner tools therefore refer to each other, as any stack and its
// entries do: Deactivate (or IOperationStack::Clear) clears the private stack and forgets the
// inner tool, which ends that.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "common/create.h"
#include "editor/tool_frame.h"
#include "kestedit/edit_provider.h"
#include "kestedit/edit_tool.h"
#include "kestedit/snap.h"
#include "kestplatform/data.h"
#include "kestplatform/display.h"
#include "kestplatform/geometry.h"

namespace kest::edit {

class CMultiToolBase : public CStackToolBase, public _IMultiTool<CMultiToolBase> {
 public:
  CMultiToolBase(LONG component, UINT nameId, UINT categoryId, ToolAnswers answers = {});
  ~CMultiToolBase() override;

  // IOperationStack::get_Item and Add keep their meaning next to IMultiTool's.
  using CStackToolBase::Add;
  using CStackToolBase::get_Item;

  // Lets the inner tools it made its own forget it (SetOwner), then the frame's Reset.
  void Reset() override;
  void ForgetOwnedTools() noexcept;

  // --- IMultiTool.

  // The inner tool with a reference added (null between tools).
  [[nodiscard]] HRESULT get_CurrentTool(IEditTool** tool) override;
  // The number of queued tools, not yet started.
  [[nodiscard]] virtual HRESULT QueueCount(LONG* count);
  // Queued tool index; outside the queue error 104 and E_EDIT_BAD_INDEX.
  [[nodiscard]] HRESULT get_Item(LONG index, IEditTool** tool) override;
  // Appends tool to the queue; with startNow -1 on an active multi-tool the next tool starts at
  // once. E_INVALIDARG for null, for the multi-tool itself (it would run itself inside itself)
  // and for a tool that was started since the last reset (it is an entry of the private stack);
  // E_POINTER for an object that is no IEditTool.
  [[nodiscard]] HRESULT Add(IUnknown* tool, VARIANT_BOOL startNow) override;
  // Empties the queue; the inner tool stays.
  [[nodiscard]] virtual HRESULT QueueClear();
  // Removes queued tool index; outside the queue error 104 and E_EDIT_BAD_INDEX.
  [[nodiscard]] HRESULT Remove(LONG index) override;

  // --- IOperation: the private stack answers, without a preset answer (E_INVALIDARG for a null
  // out or without a private stack).
  [[nodiscard]] HRESULT OperationCanUndo(VARIANT_BOOL* canUndo) override;
  [[nodiscard]] HRESULT OperationCanRedo(VARIANT_BOOL* canRedo) override;

  // --- IOperationStack. op is passed to the private stack (its answer is not used); then, unless
  // the private stack is standalone or there is no parent, the parent is truncated after this
  // tool and its answer returned. S_OK otherwise; S_FALSE without a private stack.
  [[nodiscard]] HRESULT TruncateAfter(IOperation* op) override;

 protected:
  // Runs after a tool was queued by Add, before a start the caller asked for.
  virtual void OnToolQueued() {}
  // Takes the inner tool's result and starts the next queued tool with it, or stores it.
  virtual void StartNextTool() = 0;

  // The inner tool's get_Finished after a forwarded event; preset is the answer when the query
  // fails (-1 after most events, 0 after a mouse press).
  VARIANT_BOOL InnerFinished(VARIANT_BOOL preset) const;
  // Removes and returns the front of the queue (null when it is empty).
  kest::ComPtr<IEditTool> TakeFrontTool();
  // Starts tool on collection: put_Geometries, the multi-tool's symbols and cursors, Activate
  // with the provider, which must give S_OK, and get_Active must then be non-zero. The tool's
  // IOperation is added to the private stack and given this tool as its parent; with
  // operationRequired a tool without IOperation, or an Add that does not answer S_OK, fails the
  // start. On success the tool is the inner tool.
  bool LaunchInnerTool(IUnknown* collection, IEditTool* tool, bool operationRequired);

  // The private stack's current index (-1 without one) and its number of entries.
  LONG CurrentIndex() const;
  LONG EntryCount() const;
  // Entry index as IEditTool: null when it is no tool or does not exist.
  kest::ComPtr<IEditTool> ToolEntry(LONG index) const;
  // True when the current entry is the last one and is no tool: the database operation of the
  // last store.
  bool CurrentIsLastStore() const;
  // Makes tool the inner tool again, the multi-tool active and not finished. An inner tool that
  // is no longer active (a whole-tool undo or redo leaves a finished sketch tool inactive) is
  // given its own geometries again and activated with the provider, so that the input the
  // multi-tool forwards reaches a tool that takes it; with renewInput an active one gets its own
  // geometries again too (it is never activated twice).
  void ResumeInnerTool(IEditTool* tool, bool renewInput = false);
  // Resumes the entry offset places after the current one (ResumeInnerTool): S_OK when it was
  // resumed or the private stack stands at its start, S_FALSE when that entry is no tool.
  HRESULT ResumeEntry(LONG offset, bool renewInput = false);
  // The whole-tool undo: the last store's database operation is undone together with the tool
  // before it, and the undone tool is resumed (ResumeEntry(1)).
  HRESULT UndoWholeTool();
  // What follows a redo that answered hr: at the private stack's start hr; a current entry that
  // is a tool is resumed (S_OK); one that is no tool is the redone last store, so area is redrawn
  // and the multi-tool ends finished and inactive (S_FALSE).
  HRESULT ResumeAfterRedo(HRESULT hr, IGeometry* area);

  // The store's bracket: the snap agents' feedback cleared; the edit operation opened, where a
  // failure (no edit session, or an operation the host holds open) reports error 157 and gives
  // false, and nothing may be written; the bracket closed and its database operation pushed on
  // the private stack (CommitEditOperation: false, reported and taken back, when either fails).
  void ClearSnapFeedback();
  bool OpenEditOperation();
  [[nodiscard]] bool PushEditOperation();
  // Redraws area (with the refresh margin) on the map; nothing without a map or area.
  void RefreshArea(IGeometry* area, LONG flags);

  // Platform objects by class id (Create of common/create.h).
  template <class I>
  static HRESULT NewObject(REFCLSID clsid, kest::ComPtr<I>* out) noexcept {
    return Create(clsid, out);
  }
  static std::u16string ResourceText(UINT id);
  // The symbol of the tool's list under the name of string id (null when it has none).
  kest::ComPtr<ISymbol> NamedSymbol(UINT nameId) const;
  // The envelope of a geometry collection (CEditUse::GetCollectionEnvelope); null when it has
  // none.
  kest::ComPtr<IEnvelope> CollectionEnvelope(IUnknown* collection) const;
  IOperationStack* SelfStack() noexcept { return static_cast<IOperationStack*>(this); }

  kest::ComPtr<IEditTool> inner_;
  // The inner tools of this module that hold this tool as their uncounted owner (SetOwner).
  std::vector<kest::ComPtr<IEditTool>> owned_;
  std::deque<kest::ComPtr<IEditTool>> queue_;
};

}  // namespace kest::edit
