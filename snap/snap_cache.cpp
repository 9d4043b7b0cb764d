#include "snap/snap_cache.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "editor/variant_array.h"
#include "kestrt/creation.h"
#include "snap/object_factories.h"

namespace kest::edit {

using kest::ComPtr;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The boxes of a class remembered as loaded, and the entries kept outside the box before they
// are dropped.
constexpr size_t kCoveredBoxes = 1024;
// The region a re-centring can reach is prepared in pieces of an eighth of the box's width and
// height.
constexpr int kPieces = 16;
constexpr size_t kOutsideLimit = 250000;

// The data version of the class's database, when the class tells its database and the database
// tells its version.
std::optional<int64_t> DataVersionOf(IFeatureClass* featureClass) {
  auto dataset = kest::QueryTo<IDataset>(featureClass);
  ComPtr<IUnknown> database;
  if (!dataset || FAILED(dataset->get_Database(database.put())) || !database) return std::nullopt;
  auto versions = kest::QueryTo<IDataVersion>(database.get());
  int64_t version = 0;
  if (!versions || FAILED(versions->get_DataVersion(&version))) return std::nullopt;
  return version;
}

void SetBox(IEnvelope* e, const CEnvelope2D& box) {
  (void)e->put_XMin(box.XMin);
  (void)e->put_YMin(box.YMin);
  (void)e->put_XMax(box.XMax);
  (void)e->put_YMax(box.YMax);
}

bool Meets(const CEnvelope2D& a, const CEnvelope2D& b) noexcept {
  return !(a.XMax < b.XMin || a.XMin > b.XMax || a.YMax < b.YMin || a.YMin > b.YMax);
}

bool Inside(const CEnvelope2D& inner, const CEnvelope2D& outer) noexcept {
  return outer.XMin <= inner.XMin && inner.XMax <= outer.XMax && outer.YMin <= inner.YMin &&
         inner.YMax <= outer.YMax;
}

// The parts of box outside old (which overlaps it), as up to four rectangles that together with
// the overlap cover box: a full-height strip left and right, and between them one below and
// one above. Each shares its edge with the overlap.
std::vector<CEnvelope2D> NewParts(const CEnvelope2D& box, const CEnvelope2D& old) {
  const CEnvelope2D overlap(std::max(box.XMin, old.XMin), std::max(box.YMin, old.YMin),
                            std::min(box.XMax, old.XMax), std::min(box.YMax, old.YMax));
  std::vector<CEnvelope2D> parts;
  if (box.XMin < overlap.XMin) parts.emplace_back(box.XMin, box.YMin, overlap.XMin, box.YMax);
  if (overlap.XMax < box.XMax) parts.emplace_back(overlap.XMax, box.YMin, box.XMax, box.YMax);
  if (box.YMin < overlap.YMin)
    parts.emplace_back(overlap.XMin, box.YMin, overlap.XMax, overlap.YMin);
  if (overlap.YMax < box.YMax)
    parts.emplace_back(overlap.XMin, overlap.YMax, overlap.XMax, box.YMax);
  return parts;
}

// The pieces of parts outside every covered box: rectangles that together with the covered
// boxes cover the parts.
std::vector<CEnvelope2D> Uncovered(std::vector<CEnvelope2D> parts,
                                   const std::vector<CEnvelope2D>& covered) {
  for (const CEnvelope2D& c : covered) {
    if (std::none_of(parts.begin(), parts.end(), [&](const CEnvelope2D& p) { return Meets(p, c); }))
      continue;
    std::vector<CEnvelope2D> rest;
    for (const CEnvelope2D& p : parts) {
      if (Inside(p, c)) continue;
      if (!Meets(p, c)) {
        rest.push_back(p);
        continue;
      }
      for (const CEnvelope2D& q : NewParts(p, c)) rest.push_back(q);
    }
    parts = std::move(rest);
  }
  return parts;
}

// The coordinates of a shape; type 0 when it offers none.
CSnapShape ShapeCoordinates(IGeometry* shape) {
  CSnapShape out;
  LONG type = 0;
  if (!shape || FAILED(shape->get_GeometryType(&type))) return out;
  if (type == kGeometryPoint) {
    double x = 0, y = 0;
    if (FAILED(kest::QueryTo<IPoint>(shape)->QueryCoords(&x, &y))) return out;
    out.xy = {x, y};
    out.counts = {kGeometryPoint, 1, 1, kCoordVertex};
    out.type = type;
    return out;
  }
  auto arrays = kest::QueryTo<ICoordinateArrays>(shape);
  CDoubleArrayVariant xy;
  CLongArrayVariant counts;
  if (!arrays || FAILED(arrays->QueryCoordinateArrays(&xy, &counts, nullptr))) return out;
  if (xy.GetCount() && xy.GetData()) out.xy.assign(xy.GetData(), xy.GetData() + xy.GetCount());
  if (counts.GetCount() && counts.GetData())
    out.counts.assign(counts.GetData(), counts.GetData() + counts.GetCount());
  out.xy.shrink_to_fit();
  out.counts.shrink_to_fit();
  out.type = type;
  return out;
}

// A vertex of the shape (not an arc's through point) lies in the box, edges included.
bool VertexInside(const CSnapShape& shape, const CEnvelope2D& box) {
  const std::vector<LONG>& c = shape.counts;
  if (c.size() < 2 || c[1] < 0 || c.size() < 2 + static_cast<size_t>(c[1])) return false;
  const size_t codes = 2 + static_cast<size_t>(c[1]);
  for (size_t k = 0; 2 * k + 1 < shape.xy.size() && codes + k < c.size(); ++k) {
    if (c[codes + k] == kCoordArcMiddle) continue;
    if (box.Contains(shape.xy[2 * k], shape.xy[2 * k + 1])) return true;
  }
  return false;
}

template <class T>
bool FillArray(VARIANT* v, VARTYPE vt, const std::vector<T>& values) {
  SAFEARRAY* a = SafeArrayCreateVector(vt, 0, static_cast<ULONG>(values.size()));
  if (!a) return false;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(a, &data))) {
    (void)SafeArrayDestroy(a);
    return false;
  }
  if (!values.empty()) std::memcpy(data, values.data(), values.size() * sizeof(T));
  (void)SafeArrayUnaccessData(a);
  v->vt = static_cast<VARTYPE>(VT_ARRAY | vt);
  v->parray = a;
  return true;
}

}  // namespace

CSnapCache::CSnapCache() {
  envelopeFactory_ = FactoryOf(CLSID_Envelope);
  bagFactory_ = FactoryOf(CLSID_GeometryBag);
  collectionFactory_ = FactoryOf(CLSID_FeatureCollection);
  filter_ = NewObject<ISpatialFilter>(CLSID_SpatialFilter);
  window_ = NewFrom<IEnvelope>(envelopeFactory_.get());
  scratch_ = NewFrom<IEnvelope>(envelopeFactory_.get());
  strip_ = NewFrom<IEnvelope>(envelopeFactory_.get());
  centre_ = NewObject<IPoint>(CLSID_Point);
  if (centre_) (void)centre_->PutCoords(0, 0);
}

CSnapCache::~CSnapCache() {
  window_.reset();
  scratch_.reset();
  strip_.reset();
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
  TableSlot slot;
  slot.key = ComPtr<IFeatureClass>(featureClass);
  slot.table = std::make_unique<Table>();
  return *tables_.emplace(featureClass, std::move(slot)).first->second.table;
}

void CSnapCache::Table::Put(LONG id, CSnapCacheEntry entry) {
  auto [it, added] = rows.insert_or_assign(id, std::move(entry));
  if (!added) walkValid = false;  // the old entry's walk item is stale
  if (!walkValid) return;
  it->second.flat = static_cast<uint32_t>(walk.size());
  walk.push_back({it->second.envelope, &it->second, id, it->second.inBox});
}

void CSnapCache::Table::SetInBox(CSnapCacheEntry& entry, bool inBox) noexcept {
  entry.inBox = inBox;
  if (walkValid) walk[entry.flat].inBox = inBox;
}

std::vector<CSnapCache::WalkItem>& CSnapCache::Table::Walk() {
  if (!walkValid) {
    walk.clear();
    walk.reserve(rows.size());
    for (auto& [id, e] : rows) {
      e.flat = static_cast<uint32_t>(walk.size());
      walk.push_back({e.envelope, &e, id, e.inBox});
    }
    walkValid = true;
  }
  return walk;
}

void CSnapCache::DropTable(IFeatureClass* featureClass) noexcept {
  auto it = tables_.find(featureClass);
  if (it == tables_.end()) return;
  indexValid_ = false;
  // The slot leaves the map before its contents are released, so that a release which calls back
  // into the cache meets a map that is already consistent.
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
    for (const auto& [id, entry] : it->second.table->rows)
      if (entry.inBox) f(entry);
  }
}

void CSnapCache::EnsureIndex() {
  if (indexValid_) return;
  indexed_.clear();
  order_.clear();
  std::vector<CEnvelope2D> rects;
  uint64_t rank = 0;
  for (const ComPtr<IFeatureClass>& c : classes_) {
    ++rank;
    auto it = tables_.find(c.get());
    if (it == tables_.end()) continue;
    for (const WalkItem& w : it->second.table->Walk()) {
      if (!w.inBox) continue;
      indexed_.push_back(w.entry);
      rects.push_back(w.envelope);
      // Signed ids in ascending order as unsigned numbers.
      order_.push_back(rank << 32 | (static_cast<uint32_t>(w.id) ^ 0x80000000u));
    }
  }
  index_.Build(rects);
  indexValid_ = true;
}

void CSnapCache::QueryIndex(const CEnvelope2D& box) {
  EnsureIndex();
  index_.Query(box, &hits_);
  std::sort(hits_.begin(), hits_.end(),
            [&](uint32_t a, uint32_t b) { return order_[a] < order_[b]; });
}

// --- ISnapCache -------------------------------------------------------------------------------

HRESULT CSnapCache::AddFeatureClass(IFeatureClass* featureClass) {
  if (!featureClass) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    if (IsListed(featureClass)) return S_OK;
    classes_.reserve(classes_.size() + 1);
    TableFor(featureClass).Clear();  // empty until the next refresh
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
    table.Clear();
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

// A centre of (10, 20) with width 4 and height 2 gives the box from (8, 19) to (12, 21).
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
    // The old tables are set aside: a class whose rows have not changed takes its old entries
    // over; every other old table is dropped at the end.
    std::map<IFeatureClass*, TableSlot> old;
    old.swap(tables_);
    prepared_ = false;
    indexValid_ = false;
    if (centre_) (void)centre_->PutCoords(x, y);
    cx_ = x;
    cy_ = y;
    width_ = width;
    height_ = height;

    const CEnvelope2D box = CachedBox();
    if (window_) {
      SetBox(window_.get(), box);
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
      const std::optional<int64_t> version = DataVersionOf(c.get());
      const std::u16string text(clause.view());
      auto held = old.find(c.get());
      if (version && held != old.end() && held->second.reusable &&
          held->second.version == *version && held->second.clause == text &&
          Meets(held->second.box, box) && window_ && strip_ && filter_) {
        TableSlot slot = std::move(held->second);
        old.erase(held);
        (void)MoveClass(c.get(), std::move(slot), filter_.get());
      } else {
        if (held != old.end()) old.erase(held);  // dropped before the load: one table at a time
        (void)LoadClass(c.get(), filter_.get());
      }
      if (version) {
        auto loaded = tables_.find(c.get());
        if (loaded != tables_.end()) {
          loaded->second.reusable = true;
          loaded->second.version = *version;
          loaded->second.clause = text;
          loaded->second.box = box;
          if (loaded->second.covered.empty()) loaded->second.covered.push_back(box);
        }
      }
    }
    old.clear();  // releases the features and class references of the tables not taken over
    EnsureIndex();
    return S_OK;
  });
}

HRESULT CSnapCache::LoadClass(IFeatureClass* featureClass, ISpatialFilter* filter) {
  if (!featureClass || !filter) return E_INVALIDARG;
  const bool follow = DataVersionOf(featureClass).has_value();
  Table fresh;
  const HRESULT hr = AddSearched(featureClass, filter, fresh, follow);
  if (hr != S_OK) return hr;  // the class gets no table
  TableFor(featureClass) = std::move(fresh);
  return S_OK;
}

HRESULT CSnapCache::AddSearched(IFeatureClass* featureClass, ISpatialFilter* filter, Table& table,
                                bool follow, bool inBox) {
  ComPtr<IQueryFilter> query = kest::QueryTo<IQueryFilter>(filter);
  ComPtr<IFeatureCursor> cursor;
  if (FAILED(featureClass->Search(query.get(), cursor.put())) || !cursor) return S_FALSE;
  for (;;) {
    ComPtr<IFeature> feature;
    const HRESULT hr = cursor->NextFeature(feature.put());
    if (hr == S_NO_MORE_FEATURES || FAILED(hr) || !feature) break;
    LONG id = 0;
    (void)feature->get_OID(&id);
    // A row held already is the same row: the rows have not changed since it was read.
    if (follow) {
      auto held = table.rows.find(id);
      if (held != table.rows.end()) {
        if (inBox) table.SetInBox(held->second, true);
        continue;
      }
    }
    CSnapCacheEntry entry = MakeEntry(std::move(feature), follow);
    entry.inBox = inBox;
    table.Put(id, std::move(entry));
    if (inBox) indexValid_ = false;  // the index holds the entries in the box only
  }
  return S_OK;
}

CSnapCacheEntry CSnapCache::MakeEntry(ComPtr<IFeature> feature, bool follow) {
  CSnapCacheEntry entry{FeatureEnvelope(feature.get()), nullptr, {}};
  if (!follow) {
    entry.feature = std::move(feature);
    return entry;
  }
  ComPtr<IGeometry> shape;
  if (SUCCEEDED(feature->get_Shape(shape.put())) && shape)
    entry.shape = ShapeCoordinates(shape.get());
  // A shape that gives no coordinates is held as it is.
  if (shape && !entry.shape.type) entry.feature = std::move(feature);
  return entry;
}

bool CSnapCache::Prepare(const CPoint2D& at, double budgetMs) {
  if (prepared_ || !(width_ > 0) || !(height_ > 0) || !filter_ || !strip_ || !window_) return false;
  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
  };
  const HRESULT hr = kest::Boundary([&]() -> HRESULT {
    const CEnvelope2D box = CachedBox();
    const double pw = width_ / (kPieces / 2), ph = height_ / (kPieces / 2);
    const double x0 = box.XMin - width_ / 2, y0 = box.YMin - height_ / 2;
    bool left = false, searched = false;
    const std::vector<ComPtr<IFeatureClass>> classes = classes_;
    for (const ComPtr<IFeatureClass>& c : classes) {
      auto it = tables_.find(c.get());
      if (it == tables_.end() || !it->second.reusable) continue;
      const std::optional<int64_t> version = DataVersionOf(c.get());
      if (!version || *version != it->second.version) continue;
      TableSlot& slot = it->second;
      const CEnvelope2D region(x0, y0, box.XMax + width_ / 2, box.YMax + height_ / 2);
      if (!slot.planned) {
        slot.toPrepare.clear();
        for (int i = 0; i < kPieces; ++i) {
          for (int k = 0; k < kPieces; ++k) {
            const CEnvelope2D piece(x0 + i * pw, y0 + k * ph, x0 + (i + 1) * pw, y0 + (k + 1) * ph);
            std::vector<CEnvelope2D> rest = Uncovered({piece}, slot.covered);
            if (!rest.empty()) slot.toPrepare.emplace_back(piece, std::move(rest));
          }
        }
        slot.planned = true;
      }
      while (!slot.toPrepare.empty()) {
        if (searched && elapsed() >= budgetMs) {
          left = true;
          break;
        }
        // The piece nearest to at.
        size_t best = 0;
        double bestD = std::numeric_limits<double>::infinity();
        for (size_t n = 0; n < slot.toPrepare.size(); ++n) {
          const CEnvelope2D& piece = slot.toPrepare[n].first;
          const double dx = std::max({piece.XMin - at.x, 0.0, at.x - piece.XMax});
          const double dy = std::max({piece.YMin - at.y, 0.0, at.y - piece.YMax});
          if (dx * dx + dy * dy < bestD) {
            bestD = dx * dx + dy * dy;
            best = n;
          }
        }
        const auto [piece, parts] = slot.toPrepare[best];
        (void)filter_->put_WhereClause(kest::Bstr(std::u16string_view(slot.clause)).get());
        HRESULT hr = S_OK;
        for (const CEnvelope2D& part : parts) {
          SetBox(strip_.get(), part);
          (void)filter_->put_Geometry(kest::QueryTo<IGeometry>(strip_.get()).get());
          hr = AddSearched(c.get(), filter_.get(), *slot.table, true, false);
          if (hr != S_OK) break;
        }
        searched = true;
        if (hr != S_OK) {  // left to the next refresh
          slot.toPrepare.clear();
          break;
        }
        slot.toPrepare.erase(slot.toPrepare.begin() + static_cast<std::ptrdiff_t>(best));
        if (slot.covered.size() == kCoveredBoxes) slot.covered.erase(slot.covered.begin());
        slot.covered.push_back(piece);
        if (slot.toPrepare.empty()) {
          // The whole region is read: one box stands for its pieces.
          std::erase_if(slot.covered, [&](const CEnvelope2D& b) { return Inside(b, region); });
          slot.covered.push_back(region);
        }
      }
      if (left) break;
    }
    (void)filter_->put_Geometry(kest::QueryTo<IGeometry>(window_.get()).get());
    if (!left) prepared_ = true;
    return left ? S_OK : S_FALSE;
  });
  return hr == S_OK;  // S_FALSE: nothing left; a failure leaves the rest for later
}

bool CSnapCache::EntryMeets(const CEnvelope2D& envelope, const CSnapCacheEntry& e,
                            const CEnvelope2D& box, ISpatialRelation* window) {
  if (!Meets(envelope, box)) return false;
  if (Inside(envelope, box)) return true;
  // A vertex in the box is a point the two share; only the rest needs the exact test.
  if (!e.feature && VertexInside(e.shape, box)) return true;
  ComPtr<IGeometry> shape = EntryShape(e);
  VARIANT_BOOL meets = VARIANT_FALSE;
  return shape && window && SUCCEEDED(window->Meets(shape.get(), &meets)) && meets;
}

HRESULT CSnapCache::MoveClass(IFeatureClass* featureClass, TableSlot slot, ISpatialFilter* filter) {
  const CEnvelope2D box = CachedBox();
  Table& table = *slot.table;
  auto window = kest::QueryTo<ISpatialRelation>(window_.get());
  // Every entry decoded before is in the box when it meets it as a search of the box finds
  // features; the others are kept outside it.
  size_t outside = 0;
  for (WalkItem& w : table.Walk()) {
    // The envelope is read from the walk list: only entries on the box's edges reach their node.
    const bool in = EntryMeets(w.envelope, *w.entry, box, window.get());
    if (in != w.inBox) {
      w.inBox = in;
      w.entry->inBox = in;
    }
    outside += !in;
  }
  // The parts of the box outside the old one that no box loaded before covers are searched.
  HRESULT hr = S_OK;
  const std::vector<CEnvelope2D> parts =
      Meets(slot.box, box) ? NewParts(box, slot.box) : std::vector<CEnvelope2D>{box};
  for (const CEnvelope2D& part : Uncovered(parts, slot.covered)) {
    SetBox(strip_.get(), part);
    (void)filter->put_Geometry(kest::QueryTo<IGeometry>(strip_.get()).get());
    hr = AddSearched(featureClass, filter, table, true);
    if (hr != S_OK) break;
  }
  (void)filter->put_Geometry(kest::QueryTo<IGeometry>(window_.get()).get());
  if (hr != S_OK) return hr;  // the class gets no table, as after a failed search
  if (slot.covered.size() == kCoveredBoxes) slot.covered.erase(slot.covered.begin());
  slot.covered.push_back(box);
  if (outside > kOutsideLimit) {
    std::erase_if(table.rows, [](const auto& item) { return !item.second.inBox; });
    table.walkValid = false;
    slot.covered.assign(1, box);
    indexValid_ = false;
  }
  slot.reusable = false;  // set again by the refresh
  slot.planned = false;   // the region to prepare moves with the box
  slot.toPrepare.clear();
  tables_.emplace(featureClass, std::move(slot));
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

ComPtr<IGeometry> CSnapCache::MakeShape(const CSnapShape& shape) const {
  const CLSID* clsid = nullptr;
  switch (shape.type) {
    case kGeometryPoint:
      clsid = &CLSID_Point;
      break;
    case kGeometryMultipoint:
      clsid = &CLSID_Multipoint;
      break;
    case kGeometryPolyline:
      clsid = &CLSID_Polyline;
      break;
    case kGeometryPolygon:
      clsid = &CLSID_Polygon;
      break;
    default:
      return nullptr;
  }
  ComPtr<IGeometry> made = NewObject<IGeometry>(*clsid);
  if (!made) return nullptr;
  if (shape.type == kGeometryPoint) {
    if (shape.xy.size() != 2 ||
        FAILED(kest::QueryTo<IPoint>(made.get())->PutCoords(shape.xy[0], shape.xy[1])))
      return nullptr;
    return made;
  }
  auto arrays = kest::QueryTo<ICoordinateArrays>(made.get());
  kest::Variant xy, counts;
  if (!arrays || !FillArray(&xy, VT_R8, shape.xy) || !FillArray(&counts, VT_I4, shape.counts) ||
      FAILED(arrays->PutCoordinateArrays(&xy, &counts, kCoordinateLayoutParts)))
    return nullptr;
  return made;
}

ComPtr<IGeometry> CSnapCache::EntryShape(const CSnapCacheEntry& entry) const {
  ComPtr<IGeometry> shape;
  if (entry.feature) {
    if (FAILED(entry.feature->get_Shape(shape.put()))) shape.reset();
    return shape;
  }
  return entry.shape.type ? MakeShape(entry.shape) : nullptr;
}

HRESULT CSnapCache::GetFeatures(IFeatureClass* featureClass, IFeatureCollection** features) {
  if (!featureClass || !features) return E_INVALIDARG;
  *features = nullptr;
  Table* table = FindTable(featureClass);
  if (!table) return S_FALSE;
  ComPtr<IFeatureCollection> out = NewFrom<IFeatureCollection>(collectionFactory_.get());
  if (!out) return S_FALSE;
  for (const auto& [id, entry] : table->rows) {
    if (!entry.inBox) continue;
    if (entry.feature) {
      (void)out->Add(entry.feature.get());
    } else if (entry.shape.type) {
      // The cache holds only the coordinates: the feature is read again, as stored.
      ComPtr<IFeature> feature;
      if (SUCCEEDED(featureClass->GetFeature(id, feature.put())) && feature)
        (void)out->Add(feature.get());
    }
  }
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
      ComPtr<IGeometry> shape = EntryShape(e);
      if (!shape) return;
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
  QueryIndex(box);
  LONG added = 0;
  for (uint32_t i : hits_) {
    ComPtr<IGeometry> shape = EntryShape(*indexed_[i]);
    if (shape && SUCCEEDED(out->AddGeometry(shape.get()))) ++added;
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
  tables_.find(featureClass)->second.reusable = false;  // a load would bring the entry back
  auto it = table->rows.find(id);
  if (it != table->rows.end()) {
    indexValid_ = false;
    CSnapCacheEntry old = std::move(it->second);
    table->rows.erase(it);
    table->walkValid = false;
  }
  return S_OK;
}

HRESULT CSnapCache::AddFeature(IFeatureClass* featureClass, IFeature* feature) {
  if (!featureClass || !feature) return E_INVALIDARG;
  LONG id = 0;
  const HRESULT hr = feature->get_OID(&id);
  if (FAILED(hr)) return hr;
  return kest::Boundary([&]() -> HRESULT {
    CSnapCacheEntry entry{FeatureEnvelope(feature), ComPtr<IFeature>(feature), {}};
    if (!IsListed(featureClass)) {
      classes_.reserve(classes_.size() + 1);
      (void)TableFor(featureClass);
      classes_.emplace_back(featureClass);
    }
    Table& table = TableFor(featureClass);
    table.Put(id, std::move(entry));
    tables_.find(featureClass)->second.reusable = false;  // the table is not a load of its box
    return S_OK;
  });
}

HRESULT CreateSnapCache(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CSnapCache>(outer, iid, ppv);
}

}  // namespace kest::edit
