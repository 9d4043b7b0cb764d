// A feature class: one feature table of a database, with its fields, its own where clause and
// its searches.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/platform_object.h"
#include "data/database.h"
#include "data/internal_interfaces.h"
#include "kestplatform/data.h"

namespace kest::platform::data {

class CFeatureClass : public IFeatureClass,
                      public IDataset,
                      public IFeatureClassDefinition,
                      public IFeatureClassImpl,
                      public CPlatformObject {
 public:
  CFeatureClass(CDatabase* db, std::shared_ptr<const TableInfo> table);
  ~CFeatureClass() override;

  KEST_BEGIN_INTERFACE_MAP(CFeatureClass)
  KEST_INTERFACE(IFeatureClass)
  KEST_INTERFACE(IDataset)
  KEST_INTERFACE(IFeatureClassDefinition)
  KEST_INTERFACE(IFeatureClassImpl)
  KEST_END_INTERFACE_MAP()

  // IFeatureClass
  [[nodiscard]] HRESULT CreateFeature(IFeature** feature) override;
  [[nodiscard]] HRESULT GetFeature(LONG oid, IFeature** feature) override;
  [[nodiscard]] HRESULT Search(IQueryFilter* filter, IFeatureCursor** cursor) override;
  [[nodiscard]] HRESULT get_ShapeType(LONG* type) override;
  [[nodiscard]] HRESULT get_FeatureType(LONG* type) override;
  [[nodiscard]] HRESULT get_ClassID(LONG* id) override;
  [[nodiscard]] HRESULT get_AnnotationInfo(IAnnotationClassInfo** info) override;
  [[nodiscard]] HRESULT get_Fields(IFields** fields) override;
  // IDataset
  [[nodiscard]] HRESULT get_Database(IUnknown** database) override;
  [[nodiscard]] HRESULT get_Name(BSTR* name) override;
  // IFeatureClassDefinition
  [[nodiscard]] HRESULT get_WhereClause(BSTR* clause) override;
  [[nodiscard]] HRESULT put_WhereClause(BSTR clause) override;
  // IFeatureClassImpl
  CFeatureClass* Object() noexcept override { return this; }

  CDatabase& database() { return *db_; }
  FeatureStore& store() { return db_->store(); }
  const TableInfo& info() const { return *table_; }

  // The stored state of one feature: its row and, for a text class, its text, as the database's
  // data version data_version had them.
  struct Record {
    RowValues row;
    std::optional<TextStyle> text;
    int64_t data_version = 0;
    std::optional<Shape> shape;  // the row's flat shape when a search decoded it already
  };
  // What a search found: the ids, ascending, and the records of the first of them as the search
  // read them, which stay current while the store's mark is mark.
  struct Found {
    std::vector<int64_t> ids;
    std::vector<std::optional<Record>> records;
    FeatureStore::RowMark mark;
  };
  // The features the filter selects (with the class's clause and extra, a layer's clause); with
  // keep_records a spatial search keeps the records it reads. Throws HResultError(E_INVALIDARG)
  // for a refused clause.
  Found Find(IQueryFilter* filter, std::u16string_view extra, bool keep_records);
  std::vector<int64_t> SearchIds(IQueryFilter* filter, std::u16string_view extra) {
    return Find(filter, extra, false).ids;
  }
  // A new feature object of the stored row; S_FALSE and null when there is none.
  HRESULT LoadFeature(int64_t oid, IFeature** feature);
  // The stored record, or nothing when there is none; throws HResultError.
  std::optional<Record> ReadRecord(int64_t oid);
  // The stored records of ids (ascending), read together; throws HResultError.
  std::vector<std::optional<Record>> ReadRecords(std::span<const int64_t> ids);
  // A new feature object showing the record.
  kest::ComPtr<IFeature> FeatureOf(int64_t oid, Record record);
  // Compiles a clause against the fields; nothing when refused.
  std::optional<CompiledWhere> Compile(std::u16string_view clause) const;

 private:
  kest::ComPtr<IDatabaseEdit> db_ref_;
  CDatabase* db_;
  std::shared_ptr<const TableInfo> table_;
  // Logs, once per feature, that a spatial search left out a shape it cannot read.
  void ReportUnreadable(int64_t fid);

  std::u16string where_;
  kest::ComPtr<IFields> fields_;
  std::set<int64_t> reported_;
};

}  // namespace kest::platform::data
