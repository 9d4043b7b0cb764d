// The database operation: one finished edit operation of the edit database. Undoing or redoing it
// asks the database to undo or redo its own newest (oldest undone) edit operation; the stacks
// meet the database's history in its own order. Made only by the edit provider when an edit
// operation stops (kest::MakeObject<CDBOperation>(), then Init); not registered and not creatable
// from outside.
//
// The operation belongs to the edit session it was made in. The edit provider numbers the
// sessions it starts, stops and resets (EditSessionCount) and stamps each operation with the
// number of its session; a database that tells its session (IDatabaseEditSession) is asked as
// well, at every question. In a later session, or once the database was seen not being edited,
// the operation can neither undo nor redo and reports itself empty, so it never takes back a step
// of a later session, whatever the database offers.
// Once the database answers that it cannot undo (or redo), the operation keeps that answer until
// a redo (or undo) of its own sets the flag again.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "common/edit_object.h"
#include "kestedit/operation.h"
#include "kestrt/automation.h"

namespace kest::edit {

// The number of the edit session an edit provider is in, shared with the database operations it
// made (they may outlive it). The provider moves it on whenever a session starts, stops or loses
// its undo history.
using EditSessionCount = std::atomic<std::uint64_t>;

class CDBOperation : public IOperation, public CEditObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(CDBOperation)
  KEST_INTERFACE(IOperation)
  KEST_END_INTERFACE_MAP()

  // The name is "数据库编辑" (database edit).
  CDBOperation();
  ~CDBOperation() override = default;

  // Holds the database (counted) and notes its session: the provider's session number (none:
  // only the database's own serial and its editing state tell the session) and the database's
  // serial; the step can be undone.
  void Init(IUnknown* database, std::shared_ptr<const EditSessionCount> session = nullptr);

  // IOperation.
  [[nodiscard]] HRESULT get_Name(BSTR* name) override;
  [[nodiscard]] HRESULT put_Name(BSTR name) override;
  // The operation keeps no parent: put_Parent is accepted and ignored, get_Parent gives null.
  [[nodiscard]] HRESULT put_Parent(IOperationStack* parent) override;
  [[nodiscard]] HRESULT get_Parent(IOperationStack** parent) override;
  // S_FALSE without a database; 0 when the database is not being edited or is in another
  // session; else the database's answer, latched as said above.
  [[nodiscard]] HRESULT get_CanUndo(VARIANT_BOOL* canUndo) override;
  [[nodiscard]] HRESULT get_CanRedo(VARIANT_BOOL* canRedo) override;
  // A failure of the database's undo (redo) is returned and leaves the operation as it was, and so
  // is S_FALSE, the database's "nothing undone (redone)"; E_UNEXPECTED, changing nothing, when the
  // database's next step is not this operation's own.
  [[nodiscard]] HRESULT Undo() override;
  [[nodiscard]] HRESULT Redo() override;
  // -1 when the step can neither be undone nor redone.
  [[nodiscard]] HRESULT get_IsEmpty(VARIANT_BOOL* empty) override;

 private:
  // The database's answer to one of its can-undo, can-redo questions, latched into flag.
  HRESULT Ask(bool undo, VARIANT_BOOL* answer);
  HRESULT Apply(bool undo);
  // False when the provider's session or the database's serial is not the one of Init, or once
  // the operation has found either moved on (or the database not being edited).
  bool InItsSession();
  // True when the database's next undo (redo) step is this operation's own unit, or when the
  // database does not tell its units.
  bool IsNextStep(bool undo);

  kest::Bstr name_;
  kest::ComPtr<IUnknown> database_;
  VARIANT_BOOL canRedo_ = VARIANT_FALSE;
  VARIANT_BOOL canUndo_ = VARIANT_FALSE;
  bool sessionKnown_ = false;  // the database told its session at Init
  bool sessionLost_ = false;   // it answers IDatabaseEditSession, but could not tell it at Init
  LONG sessionSerial_ = 0;
  std::shared_ptr<const EditSessionCount> session_;  // the provider's session number, if any
  std::uint64_t sessionNumber_ = 0;                  // its value at Init
  LONG unitId_ = 0;  // the database's unit made by the edit operation this one stands for
};

}  // namespace kest::edit
