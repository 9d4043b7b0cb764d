// Outgoing interfaces: a connectable object (IConnectionPointContainer) hands out one connection
// point per outgoing interface, to which a host advises its sink. A connection cookie is
// pointer-sized, so that an implementation may use the sink's pointer value as its cookie.
//
// CEnumSnapshot implements either enumerator over a snapshot of items taken when it is made.
#pragma once

#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "kestrt/object.h"

struct IConnectionPointContainer;

struct CONNECTDATA {
  IUnknown* pUnk;
  ULONG_PTR dwCookie;
};

KEST_INTERFACE_ID(IEnumConnections, "{B196B287-BAB4-101A-B69C-00AA00341D07}");
struct IEnumConnections : IUnknown {
  [[nodiscard]] virtual HRESULT Next(ULONG cConnections, CONNECTDATA* rgcd, ULONG* pcFetched) = 0;
  [[nodiscard]] virtual HRESULT Skip(ULONG cConnections) = 0;
  [[nodiscard]] virtual HRESULT Reset() = 0;
  [[nodiscard]] virtual HRESULT Clone(IEnumConnections** ppEnum) = 0;
};

KEST_INTERFACE_ID(IConnectionPoint, "{B196B286-BAB4-101A-B69C-00AA00341D07}");
struct IConnectionPoint : IUnknown {
  [[nodiscard]] virtual HRESULT GetConnectionInterface(IID* pIID) = 0;
  [[nodiscard]] virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) = 0;
  [[nodiscard]] virtual HRESULT Advise(IUnknown* pUnkSink, ULONG_PTR* pdwCookie) = 0;
  [[nodiscard]] virtual HRESULT Unadvise(ULONG_PTR dwCookie) = 0;
  [[nodiscard]] virtual HRESULT EnumConnections(IEnumConnections** ppEnum) = 0;
};

KEST_INTERFACE_ID(IEnumConnectionPoints, "{B196B285-BAB4-101A-B69C-00AA00341D07}");
struct IEnumConnectionPoints : IUnknown {
  [[nodiscard]] virtual HRESULT Next(ULONG cConnections, IConnectionPoint** ppCP,
                                     ULONG* pcFetched) = 0;
  [[nodiscard]] virtual HRESULT Skip(ULONG cConnections) = 0;
  [[nodiscard]] virtual HRESULT Reset() = 0;
  [[nodiscard]] virtual HRESULT Clone(IEnumConnectionPoints** ppEnum) = 0;
};

KEST_INTERFACE_ID(IConnectionPointContainer, "{B196B284-BAB4-101A-B69C-00AA00341D07}");
struct IConnectionPointContainer : IUnknown {
  [[nodiscard]] virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) = 0;
  [[nodiscard]] virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) = 0;
};

namespace kest {

// How an enumerator holds and hands out its items: each handed-out item carries a reference of
// its own.
template <class Item>
struct EnumItemTraits;
template <class I>
struct EnumItemTraits<I*> {
  static void AddRef(I* p) noexcept {
    if (p) p->AddRef();
  }
  static void Release(I* p) noexcept {
    if (p) p->Release();
  }
};
template <>
struct EnumItemTraits<CONNECTDATA> {
  static void AddRef(const CONNECTDATA& d) noexcept {
    if (d.pUnk) d.pUnk->AddRef();
  }
  static void Release(const CONNECTDATA& d) noexcept {
    if (d.pUnk) d.pUnk->Release();
  }
};

// An enumerator (IEnumConnections with CONNECTDATA, IEnumConnectionPoints with
// IConnectionPoint*) over a snapshot of items that holds a reference to each. Clones share the
// snapshot and start at the position of the original. Base is the library's object base, which
// names the module the enumerator keeps locked.
template <class IEnum, class Item, class Base>
class CEnumSnapshot : public IEnum, public Base {
  using Traits = EnumItemTraits<Item>;
  struct Snapshot {
    std::vector<Item> items;
    Snapshot() = default;
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
    ~Snapshot() {
      for (const Item& item : items) Traits::Release(item);
    }
  };

 public:
  KEST_BEGIN_INTERFACE_MAP(CEnumSnapshot)
  KEST_INTERFACE(IEnum)
  KEST_END_INTERFACE_MAP()

  // Makes an enumerator over items; E_OUTOFMEMORY when it cannot be made.
  [[nodiscard]] static HRESULT Create(std::span<const Item> items, IEnum** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    return Boundary([&]() -> HRESULT {
      auto snapshot = std::make_shared<Snapshot>();
      snapshot->items.reserve(items.size());
      for (const Item& item : items) {
        Traits::AddRef(item);
        snapshot->items.push_back(item);  // cannot throw: the room is reserved
      }
      *out = MakeObject<CEnumSnapshot>(std::move(snapshot), size_t{0}).Detach();
      return S_OK;
    });
  }

  // Hands out up to count items; S_FALSE when fewer were left. fetched may be null only when
  // count is 1.
  [[nodiscard]] HRESULT Next(ULONG count, Item* items, ULONG* fetched) override {
    if (fetched) *fetched = 0;
    if (!items || (!fetched && count != 1)) return E_POINTER;
    const auto& all = snapshot_->items;
    ULONG got = 0;
    while (got < count && pos_ < all.size()) {
      items[got] = all[pos_++];
      Traits::AddRef(items[got]);
      ++got;
    }
    if (fetched) *fetched = got;
    return got == count ? S_OK : S_FALSE;
  }
  [[nodiscard]] HRESULT Skip(ULONG count) override {
    const size_t left = snapshot_->items.size() - pos_;
    if (count > left) {
      pos_ = snapshot_->items.size();
      return S_FALSE;
    }
    pos_ += count;
    return S_OK;
  }
  [[nodiscard]] HRESULT Reset() override {
    pos_ = 0;
    return S_OK;
  }
  [[nodiscard]] HRESULT Clone(IEnum** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return Boundary([&]() -> HRESULT {
      *out = MakeObject<CEnumSnapshot>(snapshot_, pos_).Detach();
      return S_OK;
    });
  }

 protected:
  CEnumSnapshot(std::shared_ptr<Snapshot> snapshot, size_t pos)
      : snapshot_(std::move(snapshot)), pos_(pos) {}

 private:
  std::shared_ptr<Snapshot> snapshot_;
  size_t pos_;
};

}  // namespace kest
