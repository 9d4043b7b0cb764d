// The snap cache (registered class SnapCache): for a list of feature classes, the features that
// meet one rectangular window, the cached box. The database is searched only by Refresh; between
// refreshes every call works on the tables in memory. Each entry keeps the envelope its shape had
// when it was loaded, and an index over those envelopes, rebuilt after any change of the tables,
// hands the snap agent only the features that meet its search box.
//
// For a class of a database that tells when its rows change (IDataVersion), an entry holds the
// shape's coordinates instead of the feature object: the snap agent computes on them, shapes
// handed out are new objects made from them (so nothing outside can change what the cache holds)
// and features handed out are read again by id. A refresh of such a class whose rows have not
// changed since its last load, for the same condition and a box that overlaps the old one, keeps
// the entries that still meet the new box and searches only the parts of the new box outside the
// old one: the result, which features are cached and in which order, is that of a full load.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/edit_object.h"
#include "kestedit/snap.h"
#include "snap/envelope2d.h"
#include "snap/envelope_index.h"

namespace kest::edit {

class CSnapCache;

// Answered only by this module's snap cache, so that the snap agent can tell it from any other
// cache and ask its index directly. Not part of the public interfaces.
KEST_INTERFACE_ID(ISnapCacheIndex, "{D577D173-A4B8-46A7-930B-A762A5983CB0}");
struct ISnapCacheIndex : IUnknown {
  virtual CSnapCache* Cache() noexcept = 0;
};

// The coordinates of a cached shape as its coordinate arrays give them (ICoordinateArrays); a
// point is one part of one vertex. type 0: none.
struct CSnapShape {
  LONG type = 0;
  std::vector<double> xy;
  std::vector<LONG> counts;
};

// One cached feature: the bounds of its shape at loading, and the feature itself or, for a class
// whose changes the cache follows, its shape's coordinates at loading.
// An entry of a followed class may also be kept, decoded, while the cached box does not meet it
// (inBox false): it is not cached then, and comes back without a search when the box meets it
// again while the rows stay.
struct CSnapCacheEntry {
  CEnvelope2D envelope;
  kest::ComPtr<IFeature> feature;
  CSnapShape shape;
  bool inBox = true;
  uint32_t flat = 0;  // its place in its table's walk list
};

class CSnapCache : public ISnapCache, public ISnapCacheIndex, public CEditObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(CSnapCache)
  KEST_INTERFACE(ISnapCache)
  KEST_INTERFACE(ISnapCacheIndex)
  KEST_END_INTERFACE_MAP()

  CSnapCache();
  ~CSnapCache() override;

  // ISnapCache
  [[nodiscard]] HRESULT AddFeatureClass(IFeatureClass* featureClass) override;
  [[nodiscard]] HRESULT RemoveFeatureClass(LONG index) override;
  [[nodiscard]] HRESULT RemoveAll() override;
  [[nodiscard]] HRESULT get_FeatureClassCount(LONG* count) override;
  [[nodiscard]] HRESULT put_FeatureClass(LONG index, IFeatureClass* featureClass) override;
  [[nodiscard]] HRESULT get_FeatureClass(LONG index, IFeatureClass** featureClass) override;
  [[nodiscard]] HRESULT HasFeatureClass(IFeatureClass* featureClass, VARIANT_BOOL* listed) override;
  [[nodiscard]] HRESULT get_Extent(IEnvelope** extent) override;
  [[nodiscard]] HRESULT ContainsPoint(IPoint* point, VARIANT_BOOL* inside) override;
  [[nodiscard]] HRESULT Refresh(IPoint* centre, double width, double height) override;
  [[nodiscard]] HRESULT GetFeatures(IFeatureClass* featureClass,
                                    IFeatureCollection** features) override;
  [[nodiscard]] HRESULT GetAllFeatures(IFeatureCollection** features) override;
  [[nodiscard]] HRESULT GetGeometries(IGeometryCollection** shapes,
                                      CEnvelope2D** envelopes) override;

  // ISnapCacheIndex
  CSnapCache* Cache() noexcept override { return this; }

  // Maintenance of single entries; no interface exposes them.
  // Drops the entry of the feature's object id from the class's table.
  [[nodiscard]] virtual HRESULT RemoveFeature(IFeatureClass* featureClass, IFeature* feature);
  // S_FALSE for a class that is not listed or has no table; S_OK otherwise.
  [[nodiscard]] virtual HRESULT RemoveFeatureByOID(IFeatureClass* featureClass, LONG id);
  // Stores the feature under its object id (replacing an entry of that id), listing the class
  // and giving it a table when needed.
  [[nodiscard]] virtual HRESULT AddFeature(IFeatureClass* featureClass, IFeature* feature);

  // The cached box, centre +- size / 2, as get_Extent reports it.
  CEnvelope2D CachedBox() const noexcept;
  // Appends to out the current shape of every cached feature whose recorded envelope meets box,
  // in the order in which GetGeometries hands the shapes out; features without a shape are left
  // out. Returns the number appended.
  LONG AppendShapesMeeting(const CEnvelope2D& box, IGeometryCollection* out);
  // Prepares the next boxes before they are needed: decodes, piece by piece and nearest to at
  // first, the features of the region a re-centring of the box can reach (the box widened by
  // half its size on every side) for the followed classes whose rows have not changed, and
  // stops once budgetMs milliseconds have passed (one piece at least). They are kept outside the
  // box, so that a refresh that meets them needs no search; nothing cached changes. Returns
  // whether anything is left to prepare.
  bool Prepare(const CPoint2D& at, double budgetMs);
  // Calls visit(coordinates, shape) for every cached entry whose recorded envelope meets box, in
  // the same order: with the coordinates the cache holds (shape null), or with the feature's
  // current shape (coordinates null); features without a shape are left out.
  template <class F>
  void VisitShapesMeeting(const CEnvelope2D& box, F&& visit);

 private:
  using ComPtr_IFeature = kest::ComPtr<IFeature>;
  // The part of an entry a refresh looks at, kept in one array per table so that walking
  // 100,000 held entries reads a few megabytes in a row instead of as many scattered map nodes.
  struct WalkItem {
    CEnvelope2D envelope;
    CSnapCacheEntry* entry;
    LONG id;
    bool inBox;
  };
  // The entries of a class by ascending object id, and their walk list in the order they were
  // added (valid while only added to; made again from rows after anything is taken out).
  struct Table {
    std::map<LONG, CSnapCacheEntry> rows;
    std::vector<WalkItem> walk;
    bool walkValid = true;
    void Clear() noexcept {
      rows.clear();
      walk.clear();
      walkValid = true;
    }
    // Adds or replaces the entry of id.
    void Put(LONG id, CSnapCacheEntry entry);
    void SetInBox(CSnapCacheEntry& entry, bool inBox) noexcept;
    std::vector<WalkItem>& Walk();
  };
  // The key's reference to its class is held by the slot. A table loaded for a class whose
  // changes the cache follows records what it was loaded for; reusable is false for every other
  // table and after any change of single entries.
  struct TableSlot {
    kest::ComPtr<IFeatureClass> key;
    std::unique_ptr<Table> table;
    bool reusable = false;
    int64_t version = 0;
    std::u16string clause;
    CEnvelope2D box{};
    // The boxes loaded since the last full load, whose features the table holds completely (in
    // the box or kept outside it).
    std::vector<CEnvelope2D> covered;
    // The pieces of the region around the box that Prepare has still to read (each with its
    // parts that no loaded box covers), once planned for the box.
    std::vector<std::pair<CEnvelope2D, std::vector<CEnvelope2D>>> toPrepare;
    bool planned = false;
  };

  bool IsListed(IFeatureClass* featureClass) const noexcept;
  Table* FindTable(IFeatureClass* featureClass) noexcept;
  Table& TableFor(IFeatureClass* featureClass);
  void DropTable(IFeatureClass* featureClass) noexcept;
  void DropAllTables() noexcept;
  HRESULT LoadClass(IFeatureClass* featureClass, ISpatialFilter* filter);
  // Brings the old table of a class whose rows are unchanged from its old box to the cached box
  // (window_): keeps what still meets it and adds what the searches of the new parts find.
  // S_FALSE, with the table dropped, when a search fails.
  HRESULT MoveClass(IFeatureClass* featureClass, TableSlot slot, ISpatialFilter* filter);
  // Searches the filter's window and adds every feature the table does not hold yet.
  // New entries are in the box or, with inBox false, kept outside it.
  HRESULT AddSearched(IFeatureClass* featureClass, ISpatialFilter* filter, Table& table,
                      bool follow, bool inBox = true);
  // Whether the entry, of the recorded envelope given, meets the box as a search of it finds
  // features; window is the box as a geometry.
  bool EntryMeets(const CEnvelope2D& envelope, const CSnapCacheEntry& entry, const CEnvelope2D& box,
                  ISpatialRelation* window);
  CSnapCacheEntry MakeEntry(ComPtr_IFeature feature, bool follow);
  CEnvelope2D FeatureEnvelope(IFeature* feature);
  // A new geometry of the coordinates; null when none can be made.
  kest::ComPtr<IGeometry> MakeShape(const CSnapShape& shape) const;
  // The current shape of an entry: the feature's own shape, or a new one of the coordinates.
  kest::ComPtr<IGeometry> EntryShape(const CSnapCacheEntry& entry) const;
  // Calls f(entry) for every cached entry in cache order: listed classes in list order that have
  // a table, and in each ascending object id.
  template <class F>
  void ForEachEntry(F&& f) const;
  void EnsureIndex();

  kest::ComPtr<IClassFactory> envelopeFactory_;
  kest::ComPtr<IClassFactory> bagFactory_;
  kest::ComPtr<IClassFactory> collectionFactory_;
  kest::ComPtr<ISpatialFilter> filter_;
  kest::ComPtr<IEnvelope> window_;
  kest::ComPtr<IEnvelope> scratch_;
  kest::ComPtr<IEnvelope> strip_;  // the window of one search of a refresh's new parts
  std::vector<kest::ComPtr<IFeatureClass>> classes_;
  std::map<IFeatureClass*, TableSlot> tables_;
  kest::ComPtr<IPoint> centre_;
  double cx_ = 0, cy_ = 0;
  double width_ = 0, height_ = 0;
  bool prepared_ = false;  // nothing left to prepare for the cached box

  // The index over the envelopes of every cached entry in cache order, with the entries
  // themselves; rebuilt on first use after the tables or the class list changed.
  bool indexValid_ = false;
  CEnvelopeIndex index_;
  std::vector<const CSnapCacheEntry*> indexed_;
  // Cache order of each indexed entry: its class's place in the list, then its object id. A
  // query's hits are put in this order, since the walk lists are not in id order.
  std::vector<uint64_t> order_;
  std::vector<uint32_t> hits_;
  // The index's hits for box, in cache order.
  void QueryIndex(const CEnvelope2D& box);
};

template <class F>
void CSnapCache::VisitShapesMeeting(const CEnvelope2D& box, F&& visit) {
  QueryIndex(box);
  for (uint32_t i : hits_) {
    const CSnapCacheEntry& e = *indexed_[i];
    if (!e.feature) {
      if (e.shape.type) visit(&e.shape, nullptr);
      continue;
    }
    kest::ComPtr<IGeometry> shape;
    if (FAILED(e.feature->get_Shape(shape.put())) || !shape) continue;
    visit(nullptr, shape.get());
  }
}

// The class factory's creator of SnapCache.
HRESULT CreateSnapCache(IUnknown* outer, REFIID iid, void** ppv) noexcept;

}  // namespace kest::edit
