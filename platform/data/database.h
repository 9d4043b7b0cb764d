// The edit database object: one open GeoPackage with its edit session and undo history, and the
// one feature class object of each of its tables.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "core/platform_object.h"
#include "data/feature_store.h"
#include "data/internal_interfaces.h"
#include "kestplatform/data.h"

namespace kest::platform::data {

class CFeatureClass;

class CDatabase : public IDatabaseEdit,
                  public IDatabaseEditSession,
                  public IDataVersion,
                  public IDatabaseImpl,
                  public CPlatformObject {
 public:
  explicit CDatabase(std::unique_ptr<FeatureStore> store);
  ~CDatabase() override;

  KEST_BEGIN_INTERFACE_MAP(CDatabase)
  KEST_INTERFACE(IDatabaseEdit)
  KEST_INTERFACE(IDatabaseEditSession)
  KEST_INTERFACE(IDataVersion)
  KEST_INTERFACE(IDatabaseImpl)
  KEST_END_INTERFACE_MAP()

  // IDatabaseEdit
  [[nodiscard]] HRESULT get_IsBeingEdited(VARIANT_BOOL* editing) override;
  [[nodiscard]] HRESULT StartEditing() override;
  [[nodiscard]] HRESULT StopEditing(VARIANT_BOOL save) override;
  [[nodiscard]] HRESULT StartEditOperation() override;
  [[nodiscard]] HRESULT StopEditOperation() override;
  [[nodiscard]] HRESULT AbortEditOperation() override;
  [[nodiscard]] HRESULT UndoEditOperation() override;
  [[nodiscard]] HRESULT RedoEditOperation() override;
  [[nodiscard]] HRESULT get_CanUndo(VARIANT_BOOL* can) override;
  [[nodiscard]] HRESULT get_CanRedo(VARIANT_BOOL* can) override;
  [[nodiscard]] HRESULT ResetEditState() override;
  // IDatabaseEditSession
  [[nodiscard]] HRESULT get_SessionSerial(LONG* serial) override;
  [[nodiscard]] HRESULT get_LastUnitId(LONG* id) override;
  [[nodiscard]] HRESULT get_UndoUnitId(LONG* id) override;
  [[nodiscard]] HRESULT get_RedoUnitId(LONG* id) override;
  // IDataVersion
  [[nodiscard]] HRESULT get_DataVersion(int64_t* version) override;
  // IDatabaseImpl
  CDatabase* Object() noexcept override { return this; }

  FeatureStore& store() { return *store_; }
  // The class object of a table: the living one, or a new one.
  HRESULT ClassOf(const std::shared_ptr<const TableInfo>& table, IFeatureClass** out);
  // Called by a class object as it dies.
  void Forget(const TableInfo* table) noexcept;
  // The database as a counted IUnknown (its identity).
  IUnknown* Identity() { return static_cast<IDatabaseEdit*>(this); }

 private:
  std::unique_ptr<FeatureStore> store_;
  std::map<const TableInfo*, CFeatureClass*> classes_;  // not counted: each class holds us
  LONG serial_ = 0;
  // The data version and what it was last read from: the connection's count of changed rows,
  // SQLite's data version (moved by the commits of other connections) and the rollbacks that
  // took rows back without a write (aborted operations, discarded sessions).
  int64_t version_ = 0;
  int64_t seenChanges_ = -1, seenDataVersion_ = -1, seenRollbacks_ = -1;
  int64_t rollbacks_ = 0;
};

}  // namespace kest::platform::data
