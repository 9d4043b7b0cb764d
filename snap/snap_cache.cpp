#include "snap/snap_cache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "kestrt/creation.h"
#include "snap/object_factories.h"

namespace kest::edit {

using kest::ComPtr;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

CSnapCache::CSnapCache() {
  envelopeFactory_ = FactoryOf(CLSID_Envelope);
  bagFactory_ = FactoryOf(CLSID_GeometryBag);
  collectionFactory_ = FactoryOf(CLSID_FeatureCollection);
  filter_ = NewObject<ISpatialFilter>(CLSID_SpatialFilter);
  window_ = NewFrom<IEnvelope>(envelopeFactory_.get());
  scratch_ = NewFrom<IEnvelope>(envelopeFactory_.get());
  centre_ = NewObject<IPoint>(CLSID_Point);
  if (centre_) (void)centre_->PutCoords(0, 0);
}

CSnapCache::~CSnapCache() {
  window_.reset();
  scratch_.reset();
  filter_.reset();
  centre_.reset();
  envelopeFactory_.reset();
  bagFactory_.reset();
  collectionFactory_.reset();
  (void)RemoveAll();
  DropAllTables();
}

// --- tables -----------------------------------------------------------------------------------

bool CSnapCache::IsListed(IFeatureClass* featureClass) const noexcept {
  return std::any_of(classes_.begin(), classes_.end(),
                     [&](const ComPtr<IFeatureClass>& c) { return c.get() == featureClass; });
}

CSnapCache::Table* CSnapCache::FindTable(IFeatureClass* featureClass) noexcept {
  auto it = tables_.find(featureClass);
  return it == tables_.end() ? nullptr : it->second.table.get();
}

CSnapCache::Table& CSnapCache::TableFor(IFeatureClass* featureClass) {
  indexValid_ = false;
  auto it = tables_.find(featureClass);
  if (it != tables_.end()) return *it->second.table;
  TableSlot slot{ComPtr<IFeatureClass>(featureClass), std::make_unique<Table>()};
  return *tables_.emplace(featureClass, std::move(slot)).first->second.table;
}

void CSnapCache::DropTable(IFeatureClass* featureClass) noexcept {
  auto it = tables_.find(featureClass);
  if (it == tables_.end()) return;
  indexValid_ = false;
  TableSlot slot = std::move(it->second);
  tables_.erase(it);
  slot.table.reset();  // releases the cached features, then the key's class reference
}

void CSnapCache::DropAllTables() noexcept {
  indexValid_ = false;
  std::map<IFeatureClass*, TableSlot> old;
  old.swap(tables_);
  old.clear();
}

template <class F>
void CSnapCache::ForEachEntry(F&& f) const {
  for (const ComPtr<IFeatureClass>& c : classes_) {
    auto it = tables_.find(c.get());
    if (it == tables_.end()) continue;
    for (const auto& [id, entry] : *it->second.table) f(entry);
  }
}

void CSnapCache::EnsureIndex() {
  if (indexValid_) return;
  indexed_.clear();
  std::vector<CEnvelope2D> rects;
  ForEachEntry([&](const CSnapCacheEntry& e) {
    indexed_.push_back(&e);
    rects.push_back(e.envelope);
  });
  index_.Build(rects);
  indexValid_ = true;
}

// --- ISnapCache -------------------------------------------------------------------------------

HRESULT CSnapCache::AddFeatureClass(IFeatureClass* featureClass) {
  if (!featureClass) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    if (IsListed(featureClass)) return S_OK;
    classes_.reserve(classes_.size() + 1);
    TableFor(featureClass).clear();  // empty until the next refresh
    classes_.emplace_back(featureClass);
    return S_OK;
  });
}

HRESULT CSnapCache::RemoveFeatureClass(LONG index) {
  if (index < 0 || static_cast<size_t>(index) >= classes_.size()) return S_FALSE;
  ComPtr<IFeatureClass> removed = std::move(classes_[index]);
  classes_.erase(classes_.begin() + index);
  indexValid_ = false;
  DropTable(removed.get());
  return S_OK;
}

HRESULT CSnapCache::RemoveAll() {
  std::vector<ComPtr<IFeatureClass>> old;
  old.swap(classes_);
  DropAllTables();
  return S_OK;
}

HRESULT CSnapCache::get_FeatureClassCount(LONG* count) {
  if (!count) return E_INVALIDARG;
  *count = static_cast<LONG>(classes_.size());
  return S_OK;
}

HRESULT CSnapCache::put_FeatureClass(LONG index, IFeatureClass* featureClass) {
  if (!featureClass) return E_INVALIDARG;
  if (IsListed(featureClass)) return S_OK;
  if (index < 0 || static_cast<size_t>(index) >= classes_.size()) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    Table& table = TableFor(featureClass);  // the replaced class keeps its table for now
    table.clear();
    classes_[index] = featureClass;
    indexValid_ = false;
    ComPtr<IPoint> centre = centre_;
    if (centre) (void)Refresh(centre.get(), width_, height_);
    return S_OK;
  });
}

HRESULT CSnapCache::get_FeatureClass(LONG index, IFeatureClass** featureClass) {
  if (!featureClass) return E_INVALIDARG;
  *featureClass = nullptr;
  if (index < 0 || static_cast<size_t>(index) >= classes_.size()) return E_INVALIDARG;
  return classes_[index].CopyTo(featureClass);
}

HRESULT CSnapCache::HasFeatureClass(IFeatureClass* featureClass, VARIANT_BOOL* listed) {
  if (!featureClass || !listed) return E_INVALIDARG;
  *listed = IsListed(featureClass) ? 1 : 0;
  return S_OK;
}

CEnvelope2D CSnapCache::CachedBox() const noexcept {
  return {cx_ - width_ / 2, cy_ - height_ / 2, cx_ + width_ / 2, cy_ + height_ / 2};
}

HRESULT CSnapCache::get_Extent(IEnvelope** extent) {
  if (!extent) return E_INVALIDARG;
  *extent = nullptr;
  ComPtr<IEnvelope> env = NewFrom<IEnvelope>(envelopeFactory_.get());
  if (!env) return E_FAIL;
  const CEnvelope2D box = CachedBox();
  (void)env->put_XMax(box.XMax);
  (void)env->put_YMax(box.YMax);
  (void)env->put_XMin(box.XMin);
  (void)env->put_YMin(box.YMin);
  *extent = env.Detach();
  return S_OK;
}

HRESULT CSnapCache::ContainsPoint(IPoint* point, VARIANT_BOOL* inside) {
  if (!point || !inside || !centre_) return E_INVALIDARG;
  double x = kNaN, y = kNaN;
  (void)point->QueryCoords(&x, &y);
  *inside = CachedBox().Contains(x, y) ? 1 : 0;
  return S_OK;
}

HRESULT CSnapCache::Refresh(IPoint* centre, double width, double height) {
  if (!centre) return E_INVALIDARG;
  // Sizes that are not finite are refused with the non-positive ones: the window envelope cannot
  // take them, so the search would run on the old window under the new box.
  if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height))
    return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    ComPtr<IPoint> keep(centre);  // the caller may hand in the centre object itself
    // A centre that cannot be read or is not finite is refused like a bad size: a box of NaN
    // bounds contains no search box, and the cache would never be re-centred again.
    double x = 0, y = 0;
    if (FAILED(centre->QueryCoords(&x, &y)) || !std::isfinite(x) || !std::isfinite(y))
      return S_FALSE;
    DropAllTables();
    if (centre_) (void)centre_->PutCoords(x, y);
    cx_ = x;
    cy_ = y;
    width_ = width;
    height_ = height;

    const CEnvelope2D box = CachedBox();
    if (window_) {
      (void)window_->put_XMin(box.XMin);
      (void)window_->put_YMin(box.YMin);
      (void)window_->put_XMax(box.XMax);
      (void)window_->put_YMax(box.YMax);
      if (filter_) (void)filter_->put_Geometry(kest::QueryTo<IGeometry>(window_.get()).get());
    }
    // A class may be listed or removed by nothing during the loop, but copy the list anyway so
    // that a platform call reaching back into the cache cannot invalidate the walk.
    const std::vector<ComPtr<IFeatureClass>> classes = classes_;
    for (const ComPtr<IFeatureClass>& c : classes) {
      if (!c) continue;
      kest::Bstr clause;
      if (auto def = kest::QueryTo<IFeatureClassDefinition>(c.get())) {
        if (FAILED(def->get_WhereClause(clause.put()))) clause = kest::Bstr();
      }
      if (filter_) (void)filter_->put_WhereClause(clause.get());  // null is the empty clause
      (void)LoadClass(c.get(), filter_.get());
    }
    EnsureIndex();
    return S_OK;
  });
}

HRESULT CSnapCache::LoadClass(IFeatureClass* featureClass, ISpatialFilter* filter) {
  if (!featureClass || !filter) return E_INVALIDARG;
  ComPtr<IQueryFilter> query = kest::QueryTo<IQueryFilter>(filter);
  ComPtr<IFeatureCursor> cursor;
  if (FAILED(featureClass->Search(query.get(), cursor.put())) || !cursor) return S_FALSE;
  Table& table = TableFor(featureClass);
  table.clear();
  for (;;) {
    ComPtr<IFeature> feature;
    const HRESULT hr = cursor->NextFeature(feature.put());
    if (hr == S_NO_MORE_FEATURES || FAILED(hr) || !feature) break;
    LONG id = 0;
    (void)feature->get_OID(&id);
    CSnapCacheEntry entry{FeatureEnvelope(feature.get()), std::move(feature)};
    table.insert_or_assign(id, std::move(entry));
  }
  return S_OK;
}

CEnvelope2D CSnapCache::FeatureEnvelope(IFeature* feature) {
  // A feature without a shape at loading gets a NaN envelope, which meets no search box.
  CEnvelope2D e(kNaN, kNaN, kNaN, kNaN);
  ComPtr<IGeometry> shape;
  if (!feature || FAILED(feature->get_Shape(shape.put())) || !shape || !scratch_) return e;
  if (FAILED(shape->QueryEnvelope(scratch_.get()))) return e;
  (void)scratch_->get_XMin(&e.XMin);
  (void)scratch_->get_XMax(&e.XMax);
  (void)scratch_->get_YMin(&e.YMin);
  (void)scratch_->get_YMax(&e.YMax);
  return e;
}

HRESULT CSnapCache::GetFeatures(IFeatureClass* featureClass, IFeatureCollection** features) {
  if (!featureClass || !features) return E_INVALIDARG;
  *features = nullptr;
  Table* table = FindTable(featureClass);
  if (!table) return S_FALSE;
  ComPtr<IFeatureCollection> out = NewFrom<IFeatureCollection>(collectionFactory_.get());
  if (!out) return S_FALSE;
  for (const auto& [id, entry] : *table)
    if (entry.feature) (void)out->Add(entry.feature.get());
  *features = out.Detach();
  return S_OK;
}

HRESULT CSnapCache::GetAllFeatures(IFeatureCollection** features) {
  if (!features) return E_INVALIDARG;
  *features = nullptr;
  ComPtr<IFeatureCollection> out = NewFrom<IFeatureCollection>(collectionFactory_.get());
  if (!out) return S_FALSE;
  for (const ComPtr<IFeatureClass>& c : classes_) {
    ComPtr<IFeatureCollection> part;
    if (GetFeatures(c.get(), part.put()) == S_OK && part) (void)out->AddCollection(part.get());
  }
  *features = out.Detach();
  return S_OK;
}

HRESULT CSnapCache::GetGeometries(IGeometryCollection** shapes, CEnvelope2D** envelopes) {
  if (!shapes || !envelopes) return E_INVALIDARG;
  *shapes = nullptr;
  return kest::Boundary([&]() -> HRESULT {
    ComPtr<IGeometryCollection> bag = NewFrom<IGeometryCollection>(bagFactory_.get());
    if (!bag) return E_FAIL;
    std::vector<CEnvelope2D> found;  // grows geometrically
    ForEachEntry([&](const CSnapCacheEntry& e) {
      ComPtr<IGeometry> shape;
      if (!e.feature || FAILED(e.feature->get_Shape(shape.put())) || !shape) return;
      if (FAILED(bag->AddGeometry(shape.get()))) return;
      found.push_back(e.envelope);
    });
    *shapes = bag.Detach();
    if (found.empty()) return E_FAIL;
    void* block = CoTaskMemAlloc(found.size() * sizeof(CEnvelope2D));
    if (!block) {
      (void)(*shapes)->RemoveAllGeometries();
      return E_OUTOFMEMORY;
    }
    std::memcpy(block, found.data(), found.size() * sizeof(CEnvelope2D));
    *envelopes = static_cast<CEnvelope2D*>(block);
    return S_OK;
  });
}

LONG CSnapCache::AppendShapesMeeting(const CEnvelope2D& box, IGeometryCollection* out) {
  if (!out) return 0;
  EnsureIndex();
  index_.Query(box, &hits_);
  LONG added = 0;
  for (uint32_t i : hits_) {
    const CSnapCacheEntry& e = *indexed_[i];
    ComPtr<IGeometry> shape;
    if (!e.feature || FAILED(e.feature->get_Shape(shape.put())) || !shape) continue;
    if (SUCCEEDED(out->AddGeometry(shape.get()))) ++added;
  }
  return added;
}

// --- entries ----------------------------------------------------------------------------------

HRESULT CSnapCache::RemoveFeature(IFeatureClass* featureClass, IFeature* feature) {
  if (!featureClass || !feature) return E_INVALIDARG;
  LONG id = 0;
  const HRESULT hr = feature->get_OID(&id);
  if (FAILED(hr)) return hr;
  return RemoveFeatureByOID(featureClass, id);
}

HRESULT CSnapCache::RemoveFeatureByOID(IFeatureClass* featureClass, LONG id) {
  if (!featureClass) return E_INVALIDARG;
  if (!IsListed(featureClass)) return S_FALSE;
  Table* table = FindTable(featureClass);
  if (!table) return S_FALSE;
  auto it = table->find(id);
  if (it != table->end()) {
    indexValid_ = false;
    CSnapCacheEntry old = std::move(it->second);
    table->erase(it);
  }
  return S_OK;
}

HRESULT CSnapCache::AddFeature(IFeatureClass* featureClass, IFeature* feature) {
  if (!featureClass || !feature) return E_INVALIDARG;
  LONG id = 0;
  const HRESULT hr = feature->get_OID(&id);
  if (FAILED(hr)) return hr;
  return kest::Boundary([&]() -> HRESULT {
    CSnapCacheEntry entry{FeatureEnvelope(feature), ComPtr<IFeature>(feature)};
    if (!IsListed(featureClass)) {
      classes_.reserve(classes_.size() + 1);
      (void)TableFor(featureClass);
      classes_.emplace_back(featureClass);
    }
    Table& table = TableFor(featureClass);
    table.insert_or_assign(id, std::move(entry));
    return S_OK;
  });
}

HRESULT CreateSnapCache(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CSnapCache>(outer, iid, ppv);
}

}  // namespace kest::edit
