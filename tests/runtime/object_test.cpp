// The object framework: interface maps, identity, aggregation and the module's lock count.
#include "kestrt/object.h"

#include <gtest/gtest.h>

namespace {

// Builds a small class, CThing, on the framework and checks what queries and reference counts make
// of it, both alone and inside an Outer that aggregates it. A live CThing holds one lock on
// test_module, which these tests share, so the lifetime tests end by expecting a count of 0. The
// factory test has a Module of its own, and the GUID test needs none.
KEST_INTERFACE_ID(IAlpha, "{11111111-2222-3333-4444-555555555501}");
struct IAlpha : IUnknown {
  [[nodiscard]] virtual HRESULT Value(LONG* out) = 0;
};
KEST_INTERFACE_ID(IBeta, "{11111111-2222-3333-4444-555555555502}");
struct IBeta : IAlpha {
  [[nodiscard]] virtual HRESULT Twice(LONG* out) = 0;
};
KEST_INTERFACE_ID(IGamma, "{11111111-2222-3333-4444-555555555503}");
struct IGamma : IAlpha {};  // same shape as IAlpha, a pointer of its own
KEST_INTERFACE_ID(IOuterOnly, "{11111111-2222-3333-4444-555555555504}");
struct IOuterOnly : IUnknown {};

kest::Module test_module;

class TestObject : public kest::ObjectRoot {
 public:
  static kest::Module& OwningModule() { return test_module; }
};

class CThing : public IBeta, public IGamma, public TestObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(CThing)
  KEST_INTERFACE(IBeta)
  KEST_INTERFACE_AS(IAlpha, IBeta)
  KEST_INTERFACE(IGamma)
  KEST_END_INTERFACE_MAP()

  HRESULT Value(LONG* out) override {
    *out = 7;
    return S_OK;
  }
  HRESULT Twice(LONG* out) override {
    *out = 14;
    return S_OK;
  }
};

// An outer object that aggregates a CThing and answers IOuterOnly itself.
class Outer final : public IOuterOnly {
 public:
  Outer() { EXPECT_EQ(S_OK, kest::CreateComObject<CThing>(this, IID_IUnknown, inner_.put_void())); }
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IUnknown || iid == IID_IOuterOnly) {
      *ppv = static_cast<IOuterOnly*>(this);
      AddRef();
      return S_OK;
    }
    return inner_->QueryInterface(iid, ppv);
  }
  ULONG AddRef() override { return ++ref_; }
  ULONG Release() override {
    ULONG r = --ref_;
    if (r == 0) delete this;
    return r;
  }
  ULONG refs() const { return ref_; }

 private:
  // The creator's reference; the aggregation test gives it back with its final outer->Release().
  ULONG ref_ = 1;
  kest::ComPtr<IUnknown> inner_;
};

TEST(ObjectFramework, SamePointerForSameInterfaceAndIdentity) {
  kest::ComPtr<IBeta> beta;
  ASSERT_EQ(S_OK, kest::CreateComObject<CThing>(nullptr, IID_IBeta, beta.put_void()));
  EXPECT_EQ(1, test_module.LockCount());
  auto alpha = beta.As<IAlpha>();
  auto gamma = beta.As<IGamma>();
  ASSERT_TRUE(alpha && gamma);
  EXPECT_EQ(static_cast<void*>(alpha.get()), static_cast<void*>(beta.get()));
  // The second IAlpha base sits at another address in the same object, so only SameObject can tell
  // that the two pointers belong together.
  EXPECT_NE(static_cast<void*>(gamma.get()), static_cast<void*>(beta.get()));
  EXPECT_EQ(beta.As<IGamma>().get(), gamma.get());
  EXPECT_TRUE(kest::SameObject(gamma.get(), alpha.get()));
  EXPECT_FALSE(beta.As<IOuterOnly>());
  LONG v = 0;
  // One override of Value serves both IAlpha bases, so the call through gamma gives 7 as well.
  EXPECT_EQ(S_OK, gamma->Value(&v));
  EXPECT_EQ(7, v);
  beta = nullptr;
  alpha = nullptr;
  gamma = nullptr;
  EXPECT_EQ(0, test_module.LockCount());
}

TEST(ObjectFramework, AggregationDelegatesToOuter) {
  auto* outer = new Outer();
  // The lock belongs to the inner CThing; Outer does not derive from ObjectRoot and adds none.
  EXPECT_EQ(1, test_module.LockCount());
  kest::ComPtr<IBeta> beta;
  ASSERT_EQ(S_OK, outer->QueryInterface(IID_IBeta, beta.put_void()));
  EXPECT_EQ(2u, outer->refs());  // the inner interface counts on the outer object
  // A query outside the inner map, made on an inner interface, reaches the outer object.
  kest::ComPtr<IOuterOnly> only;
  ASSERT_EQ(S_OK, beta->QueryInterface(IID_IOuterOnly, only.put_void()));
  EXPECT_EQ(static_cast<IOuterOnly*>(outer), only.get());
  EXPECT_TRUE(kest::SameObject(beta.get(), outer));
  beta = nullptr;
  only = nullptr;
  outer->Release();
  EXPECT_EQ(0, test_module.LockCount());
}

TEST(ObjectFramework, AggregationAsksOnlyForIUnknown) {
  Outer outer_stub;  // never released through COM; only its address is used
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(CLASS_E_NOAGGREGATION, kest::CreateComObject<CThing>(&outer_stub, IID_IBeta, &p));
  EXPECT_EQ(nullptr, p);
}

TEST(ObjectFramework, ModuleFactoryLockCountsAndCaching) {
  static const CLSID clsid = kest::MakeGuid("{11111111-2222-3333-4444-5555555555AA}");
  static const CLSID unbuilt = kest::MakeGuid("{11111111-2222-3333-4444-5555555555AB}");
  // The table keeps the addresses of the ids, so they must live as long as it does. The second
  // entry has no creation function.
  static const kest::ClassEntry table[] = {
      {&clsid, &kest::CreateComObject<CThing>, "Thing", 101},
      {&unbuilt, nullptr, "Unbuilt", 102},
  };
  kest::Module m;
  m.Init(table, nullptr, GUID_NULL);
  kest::ComPtr<IClassFactory> f1, f2;
  ASSERT_EQ(S_OK, m.GetClassObject(clsid, IID_IClassFactory, f1.put_void()));
  ASSERT_EQ(S_OK, m.GetClassObject(clsid, IID_IClassFactory, f2.put_void()));
  EXPECT_EQ(f1.get(), f2.get());
  // f1 and f2 are still held here: references to a factory do not keep the module loaded, only
  // LockServer does.
  EXPECT_EQ(S_OK, m.CanUnloadNow());
  EXPECT_EQ(S_OK, f1->LockServer(1));
  EXPECT_EQ(S_FALSE, m.CanUnloadNow());
  EXPECT_EQ(S_OK, f1->LockServer(0));
  EXPECT_EQ(S_OK, m.CanUnloadNow());
  void* p = nullptr;
  // An entry without a creation function gets the same answer as an id that is not in the table.
  EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, m.GetClassObject(unbuilt, IID_IClassFactory, &p));
  EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, m.GetClassObject(GUID_NULL, IID_IClassFactory, &p));
  EXPECT_EQ(nullptr, p);
}

TEST(Guid, ParseFormatRoundTrip) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"{C39B17B0-D636-4d25-B893-E87378BCD7E5}", true},
      {"C39B17B0-D636-4D25-B893-E87378BCD7E5", true},
      {"{C39B17B0-D636-4D25-B893-E87378BCD7E}", false},
      {"{C39B17B0+D636-4D25-B893-E87378BCD7E5}", false},
      {"{G39B17B0-D636-4D25-B893-E87378BCD7E5}", false},
      {"", false},
  };
  // Braces are optional and hex digits may be in either case, but the text that comes back has
  // braces and capitals: "4d25" returns as "4D25". A missing digit, a wrong separator or a letter
  // beyond F is refused.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto g = kest::ParseGuid(c.text);
    ASSERT_EQ(c.ok, g.has_value());
    if (g) {
      EXPECT_EQ("{C39B17B0-D636-4D25-B893-E87378BCD7E5}", kest::FormatGuid(*g));
    }
  }
}

}  // namespace

namespace {

// A smart pointer to a class (not an interface) that answers several interfaces counts and
// queries through the object's controlling unknown.
TEST(ObjectFramework, ComPtrToClassWithSeveralInterfaces) {
  kest::ComPtr<CThing> thing = kest::MakeObject<CThing>();
  ASSERT_TRUE(thing);
  kest::ComPtr<CThing> copy = thing;
  auto gamma = thing.As<IGamma>();
  ASSERT_TRUE(gamma);
  EXPECT_EQ(kest::QueryTo<IBeta>(thing.get()).get(), static_cast<IBeta*>(thing.get()));
  copy = nullptr;
  gamma = nullptr;
  // The lock count follows objects, not references, so it is 1 however many pointers to the object
  // there are.
  EXPECT_EQ(1, test_module.LockCount());
  thing = nullptr;
  EXPECT_EQ(0, test_module.LockCount());
}

}  // namespace
