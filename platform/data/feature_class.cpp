/*
 * Presents one table as a feature class: it makes new features, loads stored ones by id and
 * searches. A search joins the class's own where clause with those of the caller, lets the store
 * scan the table, and hands the ids found to a cursor. With a filter geometry it narrows the rows
 * by bounds and then by an exact test, and passes on rows it has already read. Features hold a
 * reference to this object and use its store for their own writes.
 */
#include "data/feature_class.h"

#include "data/annotation_class_info.h"
#include "data/feature.h"
#include "data/feature_cursor.h"
#include "data/fields.h"
#include "data/geometry_bridge.h"
#include "kestplatform/support.h"

namespace kest::platform::data {

namespace {

// Appends another compiled clause, joined by AND.
void Join(CompiledWhere* into, const CompiledWhere& w) {
  // An empty clause adds neither text nor parameters. Parameters are appended in the order of
  // their clauses, so both lists stay in step.
  if (w.sql.empty()) return;
  into->sql = into->sql.empty() ? w.sql : into->sql + " AND " + w.sql;
  into->params.insert(into->params.end(), w.params.begin(), w.params.end());
}

// The records a spatial search keeps for its cursor at most; the cursor reads the others.
constexpr size_t kKeptRecords = 16384;

// Shared edges count as inside: a box from 0 to 10 contains another from 0 to 10.
bool Contains(const Box& outer, const Box& inner) {
  return outer.xmin <= inner.xmin && inner.xmax <= outer.xmax && outer.ymin <= inner.ymin &&
         inner.ymax <= outer.ymax;
}

}  // namespace

CFeatureClass::CFeatureClass(CDatabase* db, std::shared_ptr<const TableInfo> table)
    : db_ref_(static_cast<IDatabaseEdit*>(db)), db_(db), table_(std::move(table)) {}

// The table description serves as the key here. It is still alive, because members are destroyed
// only after this body has run.
CFeatureClass::~CFeatureClass() {
  db_->Forget(table_.get());
}

HRESULT CFeatureClass::CreateFeature(IFeature** feature) {
  if (!feature) return E_POINTER;
  *feature = nullptr;
  return kest::Boundary([&]() -> HRESULT {
    // The id is reserved now, so the caller can read it before the feature is stored. No row is
    // written here; the final false marks the feature as new, and its Store later expects the id
    // to be free.
    int64_t oid = store().ReserveId(*table_);
    RowValues row;
    for (const ColumnInfo& c : table_->columns) row.push_back(c.default_value);
    row[static_cast<size_t>(table_->fid_index)] = oid;
    row[static_cast<size_t>(table_->geom_index)] = std::monostate{};
    *feature = CFeature::New(this, oid, std::move(row), std::nullopt, false).Detach();
    return S_OK;
  });
}

std::optional<CFeatureClass::Record> CFeatureClass::ReadRecord(int64_t oid) {
  // Holds one read transaction over the calls below, so that the row, its text and the data
  // version describe the same state of the file.
  FeatureStore::ReadBatch batch(store());
  auto row = store().ReadRow(*table_, oid);
  if (!row) return std::nullopt;
  Record record{std::move(*row), std::nullopt, store().DataVersion(), std::nullopt};
  if (table_->text_class) record.text = store().ReadText(*table_, oid);
  return record;
}

std::vector<std::optional<CFeatureClass::Record>> CFeatureClass::ReadRecords(
    std::span<const int64_t> ids) {
  FeatureStore::ReadBatch batch(store());
  const int64_t version = store().DataVersion();
  std::vector<std::optional<RowValues>> rows = store().ReadRows(*table_, ids);
  // The result runs parallel to ids, with an empty entry for a missing row: for ids 7 and 9 with 9
  // deleted, it is a record followed by nothing.
  std::vector<std::optional<Record>> out(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    if (!rows[i]) continue;
    out[i] = Record{std::move(*rows[i]), std::nullopt, version, std::nullopt};
    if (table_->text_class) out[i]->text = store().ReadText(*table_, ids[i]);
  }
  return out;
}

kest::ComPtr<IFeature> CFeatureClass::FeatureOf(int64_t oid, Record record) {
  return CFeature::New(this, oid, std::move(record.row), std::move(record.text), true,
                       record.data_version, std::move(record.shape));
}

HRESULT CFeatureClass::LoadFeature(int64_t oid, IFeature** feature) {
  *feature = nullptr;
  auto record = ReadRecord(oid);
  if (!record) return S_FALSE;
  *feature = FeatureOf(oid, std::move(*record)).Detach();
  return S_OK;
}

HRESULT CFeatureClass::GetFeature(LONG oid, IFeature** feature) {
  if (!feature) return E_POINTER;
  *feature = nullptr;
  return kest::Boundary([&]() -> HRESULT {
    HRESULT hr = LoadFeature(oid, feature);
    // LoadFeature reports a missing row as S_FALSE, which a caller testing only for failure would
    // take for success.
    return hr == S_OK ? S_OK : E_INVALIDARG;
  });
}

std::optional<CompiledWhere> CFeatureClass::Compile(std::u16string_view clause) const {
  return CompileWhere(clause, [this](std::string_view name) -> std::optional<std::string> {
    // The quoted name comes from the table description and not from the clause, so the caller's
    // spelling of a column does not enter the SQL. An unknown name yields nothing.
    int i = table_->FindColumn(name);
    if (i < 0) return std::nullopt;
    return QuoteIdent(table_->columns[static_cast<size_t>(i)].name);
  });
}

CFeatureClass::Found CFeatureClass::Find(IQueryFilter* filter, std::u16string_view extra,
                                         bool keep_records) {
  CompiledWhere where;
  auto add = [&](std::u16string_view clause) {
    auto w = Compile(clause);
    if (!w) throw HResultError(E_INVALIDARG, "where clause refused");
    Join(&where, *w);
  };
  add(where_);
  add(extra);
  kest::ComPtr<IGeometry> geometry;
  if (filter) {
    kest::Bstr clause;
    Check(filter->get_WhereClause(clause.put()));
    add(clause.view());
    // A filter without ISpatialFilter leaves geometry empty, and the search then takes the path
    // that collects ids only.
    if (auto spatial = kest::QueryTo<ISpatialFilter>(filter))
      Check(spatial->get_Geometry(geometry.put()));
  }
  Found found;
  if (!geometry) {
    // The rows are read when the cursor reaches them, a batch at a time.
    store().Scan(
        *table_, where, nullptr, false,
        [&](int64_t fid, std::span<const uint8_t>, const Statement*) { found.ids.push_back(fid); });
    return found;
  }
  // Intersects: the spatial index and the stored bounds first, then the exact test of the
  // geometry component; a candidate lying inside a filter rectangle needs no exact test.
  Shape region = ShapeOf(geometry.get());
  if (region.IsEmpty()) return found;
  Box box = ShapeBounds(region);
  LONG type = 0;
  Check(geometry->get_GeometryType(&type));
  // Only for an envelope is the box the region itself. For a triangle (0,0), (10,0), (0,10) the
  // box reaches to (10,10), and a point at (9,9) lies inside the box but outside the triangle, so
  // it needs the exact test.
  bool rectangle = type == kGeometryEnvelope;
  kest::ComPtr<ISpatialRelation> relation = geometry.As<ISpatialRelation>();
  if (!relation) throw HResultError(E_INVALIDARG, "filter geometry without ISpatialRelation");
  // The rows the search reads are kept for the cursor (up to a bound on their number), all read
  // in one read transaction; a text class's texts are read by the cursor.
  const bool keep = keep_records && !table_->text_class;
  FeatureStore::ReadBatch batch(store());
  const int64_t version = keep ? store().DataVersion() : 0;
  store().Scan(*table_, where, &box, keep,
               [&](int64_t fid, std::span<const uint8_t> blob, const Statement* row) {
                 ZmValues zm;
                 auto shape = DecodeBlob(blob, &zm);
                 if (!shape) {
                   // A shape that cannot be read (one with a coordinate that is not finite, say)
                   // meets nothing; the search goes on without it.
                   ReportUnreadable(fid);
                   return;
                 }
                 if (shape->IsEmpty()) return;
                 Box bounds = ShapeBounds(*shape);
                 if (!bounds.Intersects(box)) return;
                 if (!(rectangle && Contains(box, bounds))) {
                   kest::ComPtr<IGeometry> candidate = MakeGeometry(*shape);
                   VARIANT_BOOL meets = VARIANT_FALSE;
                   Check(relation->Meets(candidate.get(), &meets));
                   if (!meets) return;
                 }
                 found.ids.push_back(fid);
                 // Record i must belong to id i, so records cover an unbroken run from the first
                 // id. After 16384 records the next id gets none, and from then on the sizes no
                 // longer match and no later row is kept. The decoded shape goes along only
                 // without Z and M values, since the feature takes it as flat; otherwise the
                 // feature decodes the blob itself.
                 if (row && found.records.size() + 1 == found.ids.size() &&
                     found.records.size() < kKeptRecords)
                   found.records.push_back(
                       Record{FeatureStore::RowFrom(*row, table_->columns.size()), std::nullopt,
                              version, zm.z || zm.m ? std::nullopt : std::move(shape)});
               });
  // Taken while the read batch is still open, so that it belongs to the same state as the ids and
  // records.
  found.mark = store().Mark();
  return found;
}

void CFeatureClass::ReportUnreadable(int64_t fid) {
  // Each id is logged once per class object; otherwise every search that meets the row would log
  // it again.
  if (!reported_.insert(fid).second) return;
  std::string text = "feature " + std::to_string(fid) + " of " + table_->name +
                     " has a shape that cannot be read; spatial searches leave it out";
  std::u16string wide = Utf8ToUtf16(text);
  FireKestLog(wide.c_str(), 1, static_cast<LONG>(E_DB_SHAPE_UNREADABLE));
}

HRESULT CFeatureClass::Search(IQueryFilter* filter, IFeatureCursor** cursor) {
  if (!cursor) return E_POINTER;
  *cursor = nullptr;
  return kest::Boundary([&]() -> HRESULT {
    *cursor = CFeatureCursor::New(this, Find(filter, {}, true)).Detach();
    return S_OK;
  });
}

HRESULT CFeatureClass::get_ShapeType(LONG* type) {
  if (!type) return E_POINTER;
  *type = table_->shape_type;
  return S_OK;
}

HRESULT CFeatureClass::get_FeatureType(LONG* type) {
  if (!type) return E_POINTER;
  *type = table_->text_class ? FEATURE_TYPE_ANNOTATION : FEATURE_TYPE_SIMPLE;
  return S_OK;
}

HRESULT CFeatureClass::get_ClassID(LONG* id) {
  if (!id) return E_POINTER;
  *id = table_->class_id;
  return S_OK;
}

HRESULT CFeatureClass::get_AnnotationInfo(IAnnotationClassInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  return kest::Boundary([&]() -> HRESULT {
    *info = CAnnotationClassInfo::New(table_->reference_scale).Detach();
    return S_OK;
  });
}

HRESULT CFeatureClass::get_Fields(IFields** fields) {
  if (!fields) return E_POINTER;
  *fields = nullptr;
  return kest::Boundary([&]() -> HRESULT {
    // Built on first request and then shared by later calls.
    if (!fields_) fields_ = CFields::New(table_);
    return fields_.CopyTo(fields);
  });
}

HRESULT CFeatureClass::get_Database(IUnknown** database) {
  if (!database) return E_POINTER;
  *database = db_->Identity();
  (*database)->AddRef();
  return S_OK;
}

HRESULT CFeatureClass::get_Name(BSTR* name) {
  if (!name) return E_POINTER;
  return kest::Boundary([&]() -> HRESULT {
    *name = kest::Bstr(std::string_view(table_->name)).Detach();
    return S_OK;
  });
}

HRESULT CFeatureClass::get_WhereClause(BSTR* clause) {
  if (!clause) return E_POINTER;
  return kest::Boundary([&]() -> HRESULT {
    *clause = kest::Bstr(std::u16string_view(where_)).Detach();
    return S_OK;
  });
}

HRESULT CFeatureClass::put_WhereClause(BSTR clause) {
  return kest::Boundary([&]() -> HRESULT {
    std::u16string_view text = kest::BstrView(clause);
    // Compiled only as a check, before where_ changes, so a refused clause leaves the old one in
    // force. Find compiles the text again for each search.
    if (!Compile(text)) return E_INVALIDARG;
    where_ = IsBlankWhere(text) ? std::u16string() : std::u16string(text);
    return S_OK;
  });
}

}  // namespace kest::platform::data
