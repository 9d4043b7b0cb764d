// The snapshot enumerator behind EnumConnections and EnumConnectionPoints.
#include "kestrt/connection.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Drives kest::CEnumSnapshot directly, once over CONNECTDATA items and once over bare interface
// pointers. Sinks that count their references show which ones the snapshot and the handed-out
// items hold, and enum_module's lock count shows whether an enumerator is still alive.
kest::Module enum_module;

class EnumTestObject : public kest::ObjectRoot {
 public:
  static kest::Module& OwningModule() { return enum_module; }
};

using ConnectionEnum = kest::CEnumSnapshot<IEnumConnections, CONNECTDATA, EnumTestObject>;

// An IUnknown that only counts its references.
struct CountingUnknown final : IUnknown {
  // Starts at the test's own reference. Release never deletes, because the sinks live on the
  // test's stack.
  ULONG refs = 1;
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
};

TEST(EnumSnapshot, WalksHoldsAndReleasesItsItems) {
  CountingUnknown sinks[3];
  std::vector<CONNECTDATA> items;
  for (auto& s : sinks) items.push_back({&s, reinterpret_cast<ULONG_PTR>(&s)});
  kest::ComPtr<IEnumConnections> e;
  ASSERT_EQ(S_OK, ConnectionEnum::Create(items, e.put()));
  EXPECT_EQ(1, enum_module.LockCount());
  for (auto& s : sinks) EXPECT_EQ(2u, s.refs);

  // Next in steps: each handed-out item carries a reference; a short step answers S_FALSE.
  const struct {
    ULONG ask;
    HRESULT hr;
    ULONG got;
  } steps[] = {{2, S_OK, 2}, {2, S_FALSE, 1}, {1, S_FALSE, 0}};
  // Runs on across the steps: the first takes sinks 0 and 1, the second sink 2, the third none.
  size_t seen = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.ask);
    CONNECTDATA out[2] = {};
    // A value no step expects, so Next must write the count even when it hands out nothing.
    ULONG got = 99;
    EXPECT_EQ(step.hr, e->Next(step.ask, out, &got));
    ASSERT_EQ(step.got, got);
    for (ULONG i = 0; i < got; ++i, ++seen) {
      EXPECT_EQ(&sinks[seen], out[i].pUnk);
      EXPECT_EQ(reinterpret_cast<ULONG_PTR>(&sinks[seen]), out[i].dwCookie);
      // One reference each for the test, the snapshot and the item just handed out.
      EXPECT_EQ(3u, sinks[seen].refs);
      out[i].pUnk->Release();
    }
  }

  // Clones share the snapshot and start where the original stands.
  ASSERT_EQ(S_OK, e->Reset());
  ASSERT_EQ(S_OK, e->Skip(1));
  kest::ComPtr<IEnumConnections> clone;
  ASSERT_EQ(S_OK, e->Clone(clone.put()));
  // Two items remain after the first, so skipping 5 falls short. The clone still yields sinks[1]
  // below, which shows that the positions are separate.
  EXPECT_EQ(S_FALSE, e->Skip(5));
  CONNECTDATA one{};
  ASSERT_EQ(S_OK, clone->Next(1, &one, nullptr));
  EXPECT_EQ(&sinks[1], one.pUnk);
  one.pUnk->Release();

  // The count pointer may be null only when a single item is asked for.
  EXPECT_EQ(E_POINTER, clone->Next(2, &one, nullptr));
  EXPECT_EQ(E_POINTER, clone->Next(1, nullptr, nullptr));
  EXPECT_EQ(E_POINTER, clone->Clone(nullptr));

  e.reset();
  EXPECT_EQ(2u, sinks[0].refs);  // the clone still holds the snapshot
  clone.reset();
  for (auto& s : sinks) EXPECT_EQ(1u, s.refs);
  EXPECT_EQ(0, enum_module.LockCount());
}

TEST(EnumSnapshot, EnumeratesInterfacePointers) {
  using PointEnum = kest::CEnumSnapshot<IEnumConnectionPoints, IConnectionPoint*, EnumTestObject>;
  kest::ComPtr<IEnumConnectionPoints> e;
  ASSERT_EQ(S_OK, PointEnum::Create({}, e.put()));
  // A dummy address that must not be used: the list is empty, so p is never followed.
  IConnectionPoint* p = reinterpret_cast<IConnectionPoint*>(1);
  ULONG got = 7;
  EXPECT_EQ(S_FALSE, e->Next(1, &p, &got));
  EXPECT_EQ(0u, got);
  EXPECT_EQ(E_POINTER, PointEnum::Create({}, nullptr));
}

}  // namespace
