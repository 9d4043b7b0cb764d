#include "editor/db_operation.h"

#include "kestplatform/data.h"

namespace kest::edit {

CDBOperation::CDBOperation() : name_(u"数据库编辑") {}

void CDBOperation::Init(IUnknown* database, std::shared_ptr<const EditSessionCount> session) {
  database_ = database;
  canRedo_ = VARIANT_FALSE;
  canUndo_ = VARIANT_TRUE;
  sessionKnown_ = sessionLost_ = false;
  session_ = std::move(session);
  sessionNumber_ = session_ ? session_->load() : 0;
  if (auto session = kest::QueryTo<IDatabaseEditSession>(database)) {
    LONG serial = 0;
    if (SUCCEEDED(session->get_SessionSerial(&serial))) {
      sessionKnown_ = true;
      sessionSerial_ = serial;
    } else {
      sessionLost_ = true;  // of no known session: never applied to any
    }
    LONG unit = 0;
    unitId_ = SUCCEEDED(session->get_LastUnitId(&unit)) ? unit : 0;
  }
}

bool CDBOperation::IsNextStep(bool undo) {
  if (unitId_ == 0) return true;  // the database does not tell its units
  auto session = kest::QueryTo<IDatabaseEditSession>(database_.get());
  LONG next = 0;
  if (!session || FAILED(undo ? session->get_UndoUnitId(&next) : session->get_RedoUnitId(&next)))
    return false;
  return next == unitId_;
}

bool CDBOperation::InItsSession() {
  if (sessionLost_) return false;
  // Sessions never come back: once moved on, the operation stays out of every later one.
  if (session_ && session_->load() != sessionNumber_) sessionLost_ = true;
  if (!sessionLost_ && sessionKnown_) {
    auto session = kest::QueryTo<IDatabaseEditSession>(database_.get());
    LONG serial = 0;
    if (!session || FAILED(session->get_SessionSerial(&serial)) || serial != sessionSerial_)
      sessionLost_ = true;
  }
  return !sessionLost_;
}

HRESULT CDBOperation::get_Name(BSTR* name) {
  if (!name) return E_INVALIDARG;
  const std::u16string_view text = name_.view();
  BSTR copy = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (!copy) return E_OUTOFMEMORY;
  *name = copy;
  return S_OK;
}

HRESULT CDBOperation::put_Name(BSTR name) {
  return kest::Boundary([&]() -> HRESULT {
    name_ = kest::Bstr(kest::BstrView(name));
    return S_OK;
  });
}

HRESULT CDBOperation::put_Parent(IOperationStack* /*parent*/) {
  return S_OK;
}

HRESULT CDBOperation::get_Parent(IOperationStack** parent) {
  if (!parent) return E_INVALIDARG;
  *parent = nullptr;
  return S_OK;
}

HRESULT CDBOperation::Ask(bool undo, VARIANT_BOOL* answer) {
  if (!answer) return E_INVALIDARG;
  *answer = VARIANT_FALSE;
  if (!database_) return S_FALSE;
  if (!InItsSession()) return S_OK;
  kest::ComPtr<IDatabaseEdit> edit;
  HRESULT hr = database_->QueryInterface(IID_IDatabaseEdit, edit.put_void());
  if (FAILED(hr) || !edit) return hr;
  VARIANT_BOOL editing = VARIANT_FALSE;
  hr = edit->get_IsBeingEdited(&editing);
  if (FAILED(hr)) return hr;
  if (editing == VARIANT_FALSE) {
    sessionLost_ = true;  // its session has ended; a later one is not its own
    return S_OK;
  }
  VARIANT_BOOL can = VARIANT_FALSE;
  hr = undo ? edit->get_CanUndo(&can) : edit->get_CanRedo(&can);
  VARIANT_BOOL& flag = undo ? canUndo_ : canRedo_;
  if (flag == VARIANT_FALSE) can = VARIANT_FALSE;
  flag = can;
  *answer = can;
  return hr;
}

HRESULT CDBOperation::get_CanUndo(VARIANT_BOOL* canUndo) {
  return Ask(true, canUndo);
}

HRESULT CDBOperation::get_CanRedo(VARIANT_BOOL* canRedo) {
  return Ask(false, canRedo);
}

HRESULT CDBOperation::Apply(bool undo) {
  VARIANT_BOOL can = VARIANT_FALSE;
  HRESULT hr = Ask(undo, &can);
  if (FAILED(hr) || can != VARIANT_TRUE) return hr;
  kest::ComPtr<IDatabaseEdit> edit;
  hr = database_->QueryInterface(IID_IDatabaseEdit, edit.put_void());
  if (FAILED(hr)) return hr;
  if (!edit) return E_POINTER;
  // The database undoes its newest step (redoes its oldest undone one). When that is not this
  // operation's own step (a later edit was made outside the stacks that hold this one, as when a
  // tool undoes its whole stack on deactivation), taking it back would lose someone else's edit:
  // the operation refuses and changes nothing.
  if (!IsNextStep(undo)) return E_UNEXPECTED;
  // A database that could not take the step back (or forward), or that did nothing (S_FALSE),
  // leaves the operation as it was: the database still holds the step.
  hr = undo ? edit->UndoEditOperation() : edit->RedoEditOperation();
  if (FAILED(hr) || hr == S_FALSE) return hr;
  canUndo_ = undo ? VARIANT_FALSE : VARIANT_TRUE;
  canRedo_ = undo ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CDBOperation::Undo() {
  return Apply(true);
}

HRESULT CDBOperation::Redo() {
  return Apply(false);
}

HRESULT CDBOperation::get_IsEmpty(VARIANT_BOOL* empty) {
  if (!empty) return E_INVALIDARG;
  // Both answer S_OK; a database that cannot be asked leaves them false, so the step is empty.
  VARIANT_BOOL canUndo = VARIANT_FALSE, canRedo = VARIANT_FALSE;
  (void)get_CanUndo(&canUndo);
  (void)get_CanRedo(&canRedo);
  *empty = (canUndo == VARIANT_FALSE && canRedo == VARIANT_FALSE) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

}  // namespace kest::edit
