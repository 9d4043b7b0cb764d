/*
 * Puts a feature store's edit session and undo history behind COM methods, testing the session's
 * state before most calls that change it. Calls nest: StartEditing opens a session, operations
 * open and close one at a time inside it, and undo and redo run only between operations. Discards
 * and aborts are counted here because the data version is worked out from that count together with
 * SQLite's own counters. ClassOf and Forget maintain the map that gives each table one shared
 * class object.
 */
#include "data/database.h"

#include "data/feature_class.h"

namespace kest::platform::data {

// The store must not be null: the methods use it without a test.
CDatabase::CDatabase(std::unique_ptr<FeatureStore> store) : store_(std::move(store)) {}

CDatabase::~CDatabase() = default;

HRESULT CDatabase::get_IsBeingEdited(VARIANT_BOOL* editing) {
  if (!editing) return E_POINTER;
  *editing = store_->history().InSession() ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CDatabase::StartEditing() {
  return kest::Boundary([&]() -> HRESULT {
    if (store_->history().InSession()) return E_UNEXPECTED;
    if (store_->read_only()) return E_ACCESSDENIED;
    store_->PrepareForEditing();
    store_->history().StartSession();
    // Raised only once the session is open, so a refused or failed start keeps the old serial. The
    // first session has serial 1.
    ++serial_;
    return S_OK;
  });
}

HRESULT CDatabase::StopEditing(VARIANT_BOOL save) {
  return kest::Boundary([&]() -> HRESULT {
    if (!store_->history().InSession()) return E_UNEXPECTED;
    // Counted ahead of the call because StopSession may throw. A save that succeeds is counted
    // too, which at worst moves the data version once without need.
    ++rollbacks_;  // a discarded session, or a failed save, takes rows back
    store_->StopSession(save != VARIANT_FALSE);
    return S_OK;
  });
}

HRESULT CDatabase::StartEditOperation() {
  return kest::Boundary([&]() -> HRESULT {
    EditHistory& h = store_->history();
    if (!h.InSession() || h.InOperation()) return E_UNEXPECTED;
    h.StartOperation();
    return S_OK;
  });
}

HRESULT CDatabase::StopEditOperation() {
  return kest::Boundary([&]() -> HRESULT {
    if (!store_->history().InOperation()) return E_UNEXPECTED;
    store_->history().StopOperation();
    return S_OK;
  });
}

HRESULT CDatabase::AbortEditOperation() {
  return kest::Boundary([&]() -> HRESULT {
    if (!store_->history().InOperation()) return E_UNEXPECTED;
    ++rollbacks_;
    store_->AbortOperation();
    return S_OK;
  });
}

HRESULT CDatabase::UndoEditOperation() {
  return kest::Boundary([&]() -> HRESULT {
    EditHistory& h = store_->history();
    if (!h.InSession() || h.InOperation()) return E_UNEXPECTED;
    // S_FALSE tells that there was nothing to undo, and it passes SUCCEEDED. No rollback is
    // counted, since an undo writes rows through SQLite and so moves its change count.
    return h.Undo() ? S_OK : S_FALSE;
  });
}

HRESULT CDatabase::RedoEditOperation() {
  return kest::Boundary([&]() -> HRESULT {
    EditHistory& h = store_->history();
    if (!h.InSession() || h.InOperation()) return E_UNEXPECTED;
    return h.Redo() ? S_OK : S_FALSE;
  });
}

HRESULT CDatabase::get_CanUndo(VARIANT_BOOL* can) {
  if (!can) return E_POINTER;
  *can = store_->history().CanUndo() ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CDatabase::get_CanRedo(VARIANT_BOOL* can) {
  if (!can) return E_POINTER;
  *can = store_->history().CanRedo() ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CDatabase::ResetEditState() {
  if (!store_->history().InSession()) return E_UNEXPECTED;
  // Drops the undo and redo units but leaves the session open and the rows as edited. Unit ids go
  // on from where they were.
  store_->history().Reset();
  return S_OK;
}

HRESULT CDatabase::get_SessionSerial(LONG* serial) {
  if (!serial) return E_POINTER;
  *serial = serial_;
  return S_OK;
}

HRESULT CDatabase::get_LastUnitId(LONG* id) {
  if (!id) return E_POINTER;
  *id = store_->history().LastUnitId();
  return S_OK;
}

HRESULT CDatabase::get_UndoUnitId(LONG* id) {
  if (!id) return E_POINTER;
  *id = store_->history().UndoUnitId();
  return S_OK;
}

HRESULT CDatabase::get_RedoUnitId(LONG* id) {
  if (!id) return E_POINTER;
  *id = store_->history().RedoUnitId();
  return S_OK;
}

HRESULT CDatabase::get_DataVersion(int64_t* version) {
  if (!version) return E_POINTER;
  return kest::Boundary([&]() -> HRESULT {
    sqlite3* db = store_->db().get();
    const int64_t changes = db ? sqlite3_total_changes64(db) : 0;
    const int64_t dataVersion = db ? store_->db().QueryInt("PRAGMA data_version", 0) : 0;
    // The version moves when it is asked for, not when rows change. The seen values start at -1,
    // so the first call gives 1; a second call with nothing changed gives 1 again, and three row
    // writes before the next call give 2, not 4. Only a difference between two readings means
    // anything, not its size.
    if (changes != seenChanges_ || dataVersion != seenDataVersion_ ||
        rollbacks_ != seenRollbacks_) {
      ++version_;
      seenChanges_ = changes;
      seenDataVersion_ = dataVersion;
      seenRollbacks_ = rollbacks_;
    }
    *version = version_;
    return S_OK;
  });
}

HRESULT CDatabase::ClassOf(const std::shared_ptr<const TableInfo>& table, IFeatureClass** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return kest::Boundary([&]() -> HRESULT {
    // The key is the address of the table description, so the same TableInfo object has to be
    // passed to find the living class object.
    auto it = classes_.find(table.get());
    if (it != classes_.end()) {
      *out = static_cast<IFeatureClass*>(it->second);
      (*out)->AddRef();
      return S_OK;
    }
    auto* obj = new kest::ComObject<CFeatureClass>(this, table);
    // This reference keeps the object owned while the map insertion may still throw, and Detach
    // then passes it to the caller. The map entry itself counts nothing.
    kest::ComPtr<IFeatureClass> cls(static_cast<IFeatureClass*>(obj));
    classes_[table.get()] = obj;
    *out = cls.Detach();
    return S_OK;
  });
}

void CDatabase::Forget(const TableInfo* table) noexcept {
  // Removes the uncounted pointer before it can dangle; a table with no entry is simply ignored.
  classes_.erase(table);
}

}  // namespace kest::platform::data
