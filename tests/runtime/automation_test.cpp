// BSTR, UTF-8/UTF-16, VARIANT and SAFEARRAY behaviour, and allocation failures injected through
// the "alloc" fault point.
#include "kestrt/automation.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kestrt/fault.h"

namespace {

using kest::Utf16ToUtf8;
using kest::Utf8ToUtf16;

// An IUnknown that only counts its references; it is never deleted through Release.
struct CountingUnknown final : IUnknown {
  // The initial count stands for the test's own reference, so a test that has balanced its
  // references reads 1 again at the end.
  ULONG refs = 1;
  // No interface is handed out and no reference is taken here, so the count moves through AddRef
  // and Release alone.
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
};

// An armed fault point stays armed between calls, so it could hit a later test. TearDown also runs
// when an ASSERT leaves the test body early, which a reset at the end of the body would not.
class FaultReset : public ::testing::Test {
 protected:
  void TearDown() override { kest::fault::Reset(); }
};

// Reads through the array's own bounds, so a lower bound other than zero works: three elements
// from 5 are read at 5, 6 and 7. An empty array has an upper bound one below the lower, so the
// loop does not run. The starting values 0 and -1 give the same empty result if the bound calls
// fail.
std::vector<LONG> LongValues(SAFEARRAY* a) {
  LONG lb = 0, ub = -1;
  EXPECT_EQ(S_OK, SafeArrayGetLBound(a, 1, &lb));
  EXPECT_EQ(S_OK, SafeArrayGetUBound(a, 1, &ub));
  std::vector<LONG> out;
  for (LONG i = lb; i <= ub; ++i) {
    LONG v = 0;
    EXPECT_EQ(S_OK, SafeArrayGetElement(a, &i, &v));
    out.push_back(v);
  }
  return out;
}

// The caller owns the result and must destroy it or hand it to a Variant. With lbound 5, three
// values land at indices 5, 6 and 7.
SAFEARRAY* LongArray(const std::vector<LONG>& values, LONG lbound = 0) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_I4, lbound, static_cast<ULONG>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) {
    LONG index = lbound + static_cast<LONG>(i);
    LONG v = values[i];
    EXPECT_EQ(S_OK, SafeArrayPutElement(a, &index, &v));
  }
  return a;
}

// ---- UTF-8 / UTF-16 ----

TEST(Utf, RoundTripsThroughBstr) {
  // The Chinese rows pair literal text with escapes, so they depend on this source being compiled
  // as UTF-8. For the surrogate row, 0x1D11E - 0x10000 = 0xD11E; its top ten bits, 0x34, give D834
  // and its low ten bits, 0x11E, give DD1E.
  const struct {
    const char* utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"EditProvider", u"EditProvider"},
      {"错误位置：%s文件第%d行。",
       u"\u9519\u8bef\u4f4d\u7f6e\uff1a%s\u6587\u4ef6\u7b2c%d\u884c\u3002"},
      {"正在创建Topo模型...", u"\u6b63\u5728\u521b\u5efaTopo\u6a21\u578b..."},
      {"\xF0\x9D\x84\x9E", u"\xD834\xDD1E"},  // U+1D11E, four bytes, one surrogate pair
      {"\xC2\xA9\xE2\x82\xAC\xF4\x8F\xBF\xBF", u"\u00A9\u20AC\xDBFF\xDFFF"},  // to U+10FFFF
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(c.utf16, Utf8ToUtf16(c.utf8));
    kest::Bstr b(c.utf8);
    EXPECT_EQ(c.utf16, b.view());
    // The length counts UTF-16 units, not characters or bytes: the last row has three characters
    // but a length of 4.
    EXPECT_EQ(c.utf16.size(), SysStringLen(b.get()));
    EXPECT_EQ(c.utf8, b.utf8());
  }
}

TEST(Utf, MalformedUtf8BecomesReplacementWithoutEatingValidText) {
  const char16_t R = 0xFFFD;
  // A sequence that is valid so far but cut short gives one replacement for the whole prefix, as
  // E4 B8 before A does. A byte that cannot follow its lead ends the sequence at once: in E0 80 80
  // the lead counts as one error and each 80 as another, giving three. The literal before "A" is
  // split because A is a hex digit and would be read into the escape.
  const struct {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"\x80", {R}},         // stray continuation byte
      {"a\xC3", {u'a', R}},  // truncated at the end
      {"\xE4\xB8"
       "A",
       {R, u'A'}},                                    // truncated before ASCII
      {"\xC0\xAF", {R, R}},                           // overlong form
      {"\xE0\x80\x80", {R, R, R}},                    // overlong three-byte form
      {"\xED\xA0\x80", {R, R, R}},                    // encoded surrogate
      {"\xF4\x90\x80\x80", {R, R, R, R}},             // above U+10FFFF
      {"\xF0\x9F\x98", {R}},                          // truncated four-byte form
      {"\xFF\xE6\x96\x87", {R, u'\u6587'}},           // invalid lead, then a valid character
      {std::string("x\0y", 3), {u'x', u'\0', u'y'}},  // an embedded zero is kept
  };
  for (const auto& c : cases) {
    // The input is printed in escaped form because it is not valid UTF-8 and one row holds a zero.
    SCOPED_TRACE(::testing::PrintToString(c.in));
    EXPECT_EQ(c.out, Utf8ToUtf16(c.in));
  }
}

TEST(Utf, LoneSurrogatesBecomeReplacementInUtf8) {
  // Each unpaired unit becomes EF BF BD, the UTF-8 form of U+FFFD. A low surrogate before a high
  // one is not a pair, so that row gives two replacements, and the z after a lone high surrogate
  // survives.
  const struct {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"\xD834", "\xEF\xBF\xBD"},
      {u"\xDD1E\xD834", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // reversed pair
      {u"\xD834z", "\xEF\xBF\xBDz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.out));
    EXPECT_EQ(c.out, Utf16ToUtf8(c.in));
  }
}

// ---- BSTR ----

TEST(Bstr, LengthPrefixAndNullAsEmpty) {
  // A null BSTR counts as the empty string: its lengths are 0 and freeing it does nothing.
  EXPECT_EQ(nullptr, SysAllocString(nullptr));
  EXPECT_EQ(0u, SysStringLen(nullptr));
  EXPECT_EQ(0u, SysStringByteLen(nullptr));
  SysFreeString(nullptr);

  // The source has no terminator, so exactly three units may be read from it; the zero found at
  // s[3] is added by the allocation.
  const OLECHAR text[] = {u'a', 0, u'b'};
  BSTR s = SysAllocStringLen(text, 3);  // embedded zero: the prefix, not the terminator, counts
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(3u, SysStringLen(s));
  EXPECT_EQ(6u, SysStringByteLen(s));
  EXPECT_EQ(0, s[3]);
  BSTR t = SysAllocString(s);  // stops at the first zero
  EXPECT_EQ(1u, SysStringLen(t));
  SysFreeString(t);
  SysFreeString(s);

  // A null source with a length asks for a buffer of that size, here expected to be zero-filled.
  BSTR zeros = SysAllocStringLen(nullptr, 2);
  ASSERT_NE(nullptr, zeros);
  EXPECT_EQ(std::u16string(2, u'\0'), kest::BstrView(zeros));
  SysFreeString(zeros);

  // 0x7FFFFFFF units take 0xFFFFFFFE bytes, and the two bytes of a terminator bring that to 2^32.
  EXPECT_EQ(nullptr, SysAllocStringLen(nullptr, 0x7FFFFFFFu));  // byte length beyond 32 bits
}

// ---- fault injection ----

TEST_F(FaultReset, ArmedPointFailsItsNthCheckOnce) {
  // The count is of checks from now on: checks 1 and 2 pass, check 3 fails, and the point is then
  // spent, so 4 and 5 pass.
  kest::fault::Arm("write", 3);
  std::vector<bool> seen;
  for (int i = 0; i < 5; ++i) seen.push_back(kest::fault::ShouldFail("write"));
  EXPECT_EQ((std::vector<bool>{false, false, true, false, false}), seen);
  EXPECT_FALSE(kest::fault::ShouldFail(kest::fault::kAlloc));  // points are independent

  kest::fault::Arm("write", 1);
  // Arming again replaces the pending count, and -1 disarms the point; otherwise the next check
  // would fail.
  kest::fault::Arm("write", -1);
  EXPECT_FALSE(kest::fault::ShouldFail("write"));
  kest::fault::FailAllocationAfter(1);
  kest::fault::Reset();
  EXPECT_FALSE(kest::fault::ShouldFail(kest::fault::kAlloc));
}

// Each operation is run with its 1st, 2nd, ... allocation failing until it succeeds; every failed
// run must report the failure and leave its input as it was (the leak checker sees the rest).
TEST_F(FaultReset, AllocationFailuresReportAndLeakNothing) {
  // A run is called repeatedly, so it must free what it made on both the failed and the successful
  // path.
  struct Case {
    const char* name;
    // Runs the operation; true when it succeeded. Checks the failed state itself.
    std::function<bool()> run;
  };
  const OLECHAR text[] = u"\u6b63\u5728";
  // This array is shared by the runs of the redim case. Failed runs must leave it at three
  // elements; the first success leaves it at ten and ends the loop, and the final run without
  // faults then resizes ten to ten.
  SAFEARRAY* redim_target = LongArray({1, 2, 3});
  // Created before any fault is armed, so its own allocation is not among those counted.
  const kest::Bstr element("元素");
  const std::vector<Case> cases = {
      {"SysAllocString",
       [&] {
         BSTR s = SysAllocString(text);
         SysFreeString(s);
         return s != nullptr;
       }},
      {"CoTaskMemAlloc",
       [] {
         void* p = CoTaskMemAlloc(16);
         CoTaskMemFree(p);
         return p != nullptr;
       }},
      {"CoTaskMemRealloc",
       [] {
         auto* p = static_cast<char*>(CoTaskMemAlloc(4));
         // A failure here is the injected one hitting the first block; a larger n lets this pass
         // and reaches the reallocation.
         if (!p) return false;
         p[0] = 'k';
         void* q = CoTaskMemRealloc(p, 4096);
         if (!q) {
           EXPECT_EQ('k', p[0]);  // the old block is kept
         }
         // A successful reallocation takes over the old block, while a failed one leaves it with
         // the caller, so exactly one of the two pointers must be freed.
         CoTaskMemFree(q ? q : p);
         return q != nullptr;
       }},
      {"SafeArrayCreateVector",
       [] {
         SAFEARRAY* a = SafeArrayCreateVector(VT_R8, 0, 8);
         // Destroying a null array returns S_OK, so this check also holds when the creation
         // failed.
         EXPECT_EQ(S_OK, SafeArrayDestroy(a));
         return a != nullptr;
       }},
      {"SafeArrayRedim",
       [&] {
         SAFEARRAYBOUND b{10, 0};
         HRESULT hr = SafeArrayRedim(redim_target, &b);
         if (FAILED(hr)) {
           EXPECT_EQ(E_OUTOFMEMORY, hr);
           EXPECT_EQ(3u, redim_target->rgsabound[0].cElements);
         }
         // After a success there are ten elements, so the list is cut to the first three and one
         // check fits both outcomes.
         std::vector<LONG> values = LongValues(redim_target);
         values.resize(3);
         EXPECT_EQ((std::vector<LONG>{1, 2, 3}), values);
         return SUCCEEDED(hr);
       }},
      {"VariantCopy of a BSTR array",
       [&] {
         SAFEARRAY* a = SafeArrayCreateVector(VT_BSTR, 0, 3);
         if (!a) return false;
         for (LONG i = 0; i < 3; ++i) {
           // Storing a string copies it, which allocates, so any of the three puts may be the one
           // that fails. Destroying the partly filled array frees the copies made so far.
           if (FAILED(SafeArrayPutElement(a, &i, element.get()))) {
             EXPECT_EQ(S_OK, SafeArrayDestroy(a));
             return false;
           }
         }
         kest::Variant src, dest;
         src.vt = VT_ARRAY | VT_BSTR;
         // The array now belongs to src, whose destructor frees it together with its strings.
         src.parray = a;
         // A plain value in dest makes it visible that a failed copy, even one that fails partway
         // through the strings, has not touched the destination.
         dest.vt = VT_I4;
         dest.lVal = 5;
         HRESULT hr = VariantCopy(&dest, &src);
         if (FAILED(hr)) {
           EXPECT_EQ(E_OUTOFMEMORY, hr);
           EXPECT_EQ(VT_I4, dest.vt);
           EXPECT_EQ(5, dest.lVal);
         }
         return SUCCEEDED(hr);
       }},
      {"VariantCopy of a BSTR",
       [&] {
         kest::Variant src, dest;
         src.vt = VT_BSTR;
         src.bstrVal = SysAllocString(text);
         if (!src.bstrVal) return false;
         HRESULT hr = VariantCopy(&dest, &src);
         if (FAILED(hr)) {
           EXPECT_EQ(VT_EMPTY, dest.vt);
         }
         return SUCCEEDED(hr);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int failures = 0;
    // An operation with two allocations fails at n = 1 and n = 2 and succeeds at n = 3, where the
    // armed fault is not reached. The limit of 20 keeps an operation that never succeeds from
    // looping forever.
    for (int n = 1; n < 20; ++n) {
      kest::fault::FailAllocationAfter(n);
      const bool ok = c.run();
      // On success the fault is still pending, so it must be cleared before other code allocates.
      kest::fault::Reset();
      if (ok) break;
      ++failures;
    }
    // Without at least one failure the case would prove nothing, since the operation would not
    // have passed through the fault point.
    EXPECT_GE(failures, 1) << "the injected failure was never reached";
    EXPECT_TRUE(c.run()) << "the operation does not succeed without faults";
  }
  EXPECT_EQ(S_OK, SafeArrayDestroy(redim_target));
}

TEST_F(FaultReset, FailedBstrAllocationGivesNull) {
  kest::fault::FailAllocationAfter(1);
  EXPECT_EQ(nullptr, SysAllocStringLen(u"abc", 3));
  // The first fault was used up by the call above, so it has to be armed again.
  kest::fault::FailAllocationAfter(1);
  EXPECT_EQ(nullptr, SafeArrayCreateVector(VT_I4, 0, 0));  // the descriptor is an allocation too
  BSTR s = SysAllocStringLen(u"abc", 3);                   // one-shot: the next one works
  EXPECT_EQ(u"abc", kest::BstrView(s));
  SysFreeString(s);
}

// ---- VARIANT ----

TEST(Variant, CopyKeepsTypeAndValue) {
  // Both arrays pass to entries of cases below, and the variants free them; the test does not
  // destroy them itself.
  SAFEARRAY* ints = LongArray({4, 5});
  SAFEARRAY* doubles = SafeArrayCreateVector(VT_R8, 1, 2);
  // The lower bound of doubles is 1, so this index is its first element. The second element is
  // left at zero.
  LONG one = 1;
  double d = 2.5;
  ASSERT_EQ(S_OK, SafeArrayPutElement(doubles, &one, &d));

  std::vector<kest::Variant> cases(10);
  cases[0].vt = VT_EMPTY;
  cases[1].vt = VT_NULL;
  cases[2].vt = VT_I2, cases[2].iVal = -2;
  cases[3].vt = VT_I4, cases[3].lVal = -70000;
  cases[4].vt = VT_R4, cases[4].fltVal = 1.5f;
  cases[5].vt = VT_R8, cases[5].dblVal = 3.25;
  cases[6].vt = VT_DATE, cases[6].date = 45000.5;
  cases[7].vt = VT_BOOL, cases[7].boolVal = VARIANT_TRUE;
  cases[8].vt = VT_ARRAY | VT_I4, cases[8].parray = ints;
  cases[9].vt = VT_ARRAY | VT_R8, cases[9].parray = doubles;

  for (const auto& src : cases) {
    SCOPED_TRACE(src.vt);
    kest::Variant dest;
    ASSERT_EQ(S_OK, VariantCopy(&dest, &src));
    // This is an ASSERT because the switch below picks the union member to read from the type of
    // src. VT_EMPTY and VT_NULL carry no value, so the type is their whole check and they have no
    // case.
    ASSERT_EQ(src.vt, dest.vt);
    switch (src.vt) {
      case VT_I2:
        EXPECT_EQ(-2, dest.iVal);
        break;
      case VT_I4:
        EXPECT_EQ(-70000, dest.lVal);
        break;
      case VT_R4:
        EXPECT_EQ(1.5f, dest.fltVal);
        break;
      case VT_R8:
      case VT_DATE:
        // A date is stored as a double in the same union, so comparing dblVal covers both types.
        EXPECT_EQ(src.dblVal, dest.dblVal);
        break;
      case VT_BOOL:
        EXPECT_EQ(VARIANT_TRUE, dest.boolVal);
        break;
      case VT_ARRAY | VT_I4:
        EXPECT_NE(src.parray, dest.parray);  // a deep copy
        EXPECT_EQ((std::vector<LONG>{4, 5}), LongValues(dest.parray));
        break;
      case VT_ARRAY | VT_R8: {
        EXPECT_NE(src.parray, dest.parray);
        LONG lb = 0;
        double got = 0;
        EXPECT_EQ(S_OK, SafeArrayGetLBound(dest.parray, 1, &lb));
        EXPECT_EQ(1, lb);
        EXPECT_EQ(S_OK, SafeArrayGetElement(dest.parray, &one, &got));
        EXPECT_EQ(2.5, got);
        break;
      }
    }
  }
}

TEST(Variant, OwnedValuesAreCopiedAndFreed) {
  kest::Variant s;
  s.vt = VT_BSTR;
  s.bstrVal = SysAllocString(u"正在");
  kest::Variant s2(s);
  EXPECT_NE(s.bstrVal, s2.bstrVal);
  EXPECT_EQ(u"正在", kest::BstrView(s2.bstrVal));

  CountingUnknown unk;
  {
    kest::Variant u;
    u.vt = VT_UNKNOWN;
    u.punkVal = &unk;
    // The pointer was assigned directly, so u needs a reference of its own: 1 becomes 2, the copy
    // into u2 makes it 3, and leaving the scope releases both, back to 1.
    unk.AddRef();
    kest::Variant u2(u);
    EXPECT_EQ(3u, unk.refs);
    EXPECT_EQ(&unk, u2.punkVal);
  }
  EXPECT_EQ(1u, unk.refs);

  // A VT_BYREF variant owns nothing: copying and clearing leave the target alone.
  LONG target = 9;
  kest::Variant r;
  r.vt = VT_BYREF | VT_I4;
  r.byref = &target;
  kest::Variant r2(r);
  EXPECT_EQ(&target, r2.byref);
  EXPECT_EQ(S_OK, VariantClear(&r2));
  EXPECT_EQ(VT_EMPTY, r2.vt);
}

TEST(Variant, RefusalsChangeNothing) {
  const VARTYPE bad_types[] = {6 /* currency */, 9 /* dispatch */,   VT_VARIANT,
                               0x1003,           VT_ARRAY | VT_NULL, 0x8000 | VT_I4};
  for (VARTYPE vt : bad_types) {
    SCOPED_TRACE(vt);
    // A plain VARIANT is used because clearing this type is refused.
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    // The payload is not a valid pointer, so the type must be refused before the payload is
    // followed, for example as an array for VT_ARRAY | VT_NULL.
    v.lVal = 7;
    EXPECT_EQ(DISP_E_BADVARTYPE, VariantClear(&v));
    EXPECT_EQ(vt, v.vt);
    kest::Variant dest;
    dest.vt = VT_I2;
    dest.iVal = 3;
    EXPECT_EQ(DISP_E_BADVARTYPE, VariantCopy(&dest, &v));
    EXPECT_EQ(VT_I2, dest.vt);
    EXPECT_EQ(3, dest.iVal);
  }
  EXPECT_EQ(E_INVALIDARG, VariantClear(nullptr));

  // A locked array is neither cleared nor overwritten.
  kest::Variant locked;
  locked.vt = VT_ARRAY | VT_I4;
  locked.parray = LongArray({1});
  ASSERT_EQ(S_OK, SafeArrayLock(locked.parray));
  EXPECT_EQ(DISP_E_ARRAYISLOCKED, VariantClear(&locked));
  kest::Variant src;
  src.vt = VT_BSTR;
  src.bstrVal = SysAllocString(u"x");
  // Overwriting a variant means clearing its old value first, which the lock forbids, so the copy
  // fails with the same error as the clear.
  EXPECT_EQ(DISP_E_ARRAYISLOCKED, VariantCopy(&locked, &src));  // the copy of src is freed
  EXPECT_EQ(VT_ARRAY | VT_I4, locked.vt);
  EXPECT_EQ((std::vector<LONG>{1}), LongValues(locked.parray));
  // The lock must go before locked is destroyed, or its destructor could not free the array.
  ASSERT_EQ(S_OK, SafeArrayUnlock(locked.parray));
}

// ---- SAFEARRAY ----

TEST(SafeArray, DescribesItself) {
  // The sizes are those of a 64-bit build: 8 for a pointer and 24 for a VARIANT, whose 8-byte head
  // is followed by a union of 16 bytes.
  const struct {
    VARTYPE vt;
    UINT size;
  } cases[] = {{VT_UI1, 1}, {VT_I2, 2},   {VT_I4, 4},      {VT_R4, 4},
               {VT_R8, 8},  {VT_BSTR, 8}, {VT_UNKNOWN, 8}, {VT_VARIANT, 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vt);
    // The element count comes first, then the lower bound: five elements from -2 end at -2 + 5 - 1
    // = 2.
    SAFEARRAYBOUND bound{5, -2};
    SAFEARRAY* a = SafeArrayCreate(c.vt, 1, &bound);
    ASSERT_NE(nullptr, a);
    LONG lb = 0, ub = 0;
    VARTYPE vt = 0;
    EXPECT_EQ(1u, SafeArrayGetDim(a));
    EXPECT_EQ(c.size, SafeArrayGetElemsize(a));
    EXPECT_EQ(S_OK, SafeArrayGetVartype(a, &vt));
    EXPECT_EQ(c.vt, vt);
    EXPECT_EQ(S_OK, SafeArrayGetLBound(a, 1, &lb));
    EXPECT_EQ(S_OK, SafeArrayGetUBound(a, 1, &ub));
    EXPECT_EQ(-2, lb);
    EXPECT_EQ(2, ub);
    // Dimensions are numbered from 1, so for a one-dimensional array both 2 and 0 are out of
    // range.
    EXPECT_EQ(DISP_E_BADINDEX, SafeArrayGetLBound(a, 2, &lb));
    EXPECT_EQ(DISP_E_BADINDEX, SafeArrayGetUBound(a, 0, &ub));
    // New elements are zero, which is also the null BSTR and VT_EMPTY.
    void* data = nullptr;
    ASSERT_EQ(S_OK, SafeArrayAccessData(a, &data));
    EXPECT_EQ(std::string(5 * c.size, '\0'), std::string(static_cast<char*>(data), 5 * c.size));
    // Access holds a lock, and a locked array refuses to be destroyed.
    EXPECT_EQ(S_OK, SafeArrayUnaccessData(a));
    EXPECT_EQ(S_OK, SafeArrayDestroy(a));
  }
}

TEST(SafeArray, CreateRefusesWhatItCannotHold) {
  // Both bounds are valid by themselves; it is the second dimension that is refused.
  SAFEARRAYBOUND two[2] = {{1, 0}, {1, 0}};
  EXPECT_EQ(nullptr, SafeArrayCreate(VT_I4, 2, two));
  EXPECT_EQ(nullptr, SafeArrayCreate(VT_I4, 1, nullptr));
  EXPECT_EQ(nullptr, SafeArrayCreateVector(VT_EMPTY, 0, 1));
  EXPECT_EQ(nullptr, SafeArrayCreateVector(VT_NULL, 0, 1));
  // The last index would be 0x7FFFFFFF + 2 - 1 = 0x80000000, one more than a LONG can hold.
  EXPECT_EQ(nullptr, SafeArrayCreateVector(VT_I4, 0x7FFFFFFF, 2));  // upper bound overflows
  // Zero elements is a valid size, unlike the refused cases above; the upper bound is then 0 + 0 -
  // 1 = -1.
  SAFEARRAY* empty = SafeArrayCreateVector(VT_I4, 0, 0);
  ASSERT_NE(nullptr, empty);
  LONG ub = 0;
  EXPECT_EQ(S_OK, SafeArrayGetUBound(empty, 1, &ub));
  EXPECT_EQ(-1, ub);
  EXPECT_EQ(S_OK, SafeArrayDestroy(empty));
}

TEST(SafeArray, RedimKeepsValues) {
  // Values are kept by position, not by index. The array starts at lower bound 1, so with the new
  // bound 10 the value 1 moves from index 1 to index 10. Added elements are zero.
  const struct {
    const char* name;
    SAFEARRAYBOUND bound;
    std::vector<LONG> expected;
  } cases[] = {
      {"grow", {5, 0}, {1, 2, 3, 0, 0}},
      {"shrink", {2, 0}, {1, 2}},
      {"to nothing", {0, 0}, {}},
      {"new lower bound", {3, 10}, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SAFEARRAY* a = LongArray({1, 2, 3}, 1);
    // SafeArrayRedim takes a pointer to a non-const bound, and the table row is const.
    SAFEARRAYBOUND b = c.bound;
    ASSERT_EQ(S_OK, SafeArrayRedim(a, &b));
    LONG lb = 0;
    EXPECT_EQ(S_OK, SafeArrayGetLBound(a, 1, &lb));
    EXPECT_EQ(c.bound.lLbound, lb);
    EXPECT_EQ(c.expected, LongValues(a));
    EXPECT_EQ(S_OK, SafeArrayDestroy(a));
  }
  // Growing an empty array from nothing.
  SAFEARRAY* a = SafeArrayCreateVector(VT_I4, 0, 0);
  SAFEARRAYBOUND b{2, 0};
  ASSERT_EQ(S_OK, SafeArrayRedim(a, &b));
  EXPECT_EQ((std::vector<LONG>{0, 0}), LongValues(a));
  EXPECT_EQ(S_OK, SafeArrayDestroy(a));
}

TEST(SafeArray, LockedArrayRefusesDestroyAndRedim) {
  SAFEARRAY* a = LongArray({7, 8});
  void* data = nullptr;
  // Access counts as one lock, and the explicit lock below makes it two.
  ASSERT_EQ(S_OK, SafeArrayAccessData(a, &data));
  ASSERT_EQ(S_OK, SafeArrayLock(a));  // locks nest
  EXPECT_EQ(2u, a->cLocks);
  // Each round checks the refusals first and then drops one lock: the count goes from 2 to 1 and
  // then to 0. A single remaining lock must therefore still block both calls, while reading
  // elements goes on working.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    SAFEARRAYBOUND b{10, 0};
    EXPECT_EQ(DISP_E_ARRAYISLOCKED, SafeArrayRedim(a, &b));
    EXPECT_EQ(DISP_E_ARRAYISLOCKED, SafeArrayDestroy(a));
    EXPECT_EQ(data, a->pvData);
    EXPECT_EQ((std::vector<LONG>{7, 8}), LongValues(a));
    EXPECT_EQ(S_OK, round == 0 ? SafeArrayUnlock(a) : SafeArrayUnaccessData(a));
  }
  // With no lock left, a further unlock is an error and must not disturb the count, since the
  // destroy below still has to succeed.
  EXPECT_EQ(E_UNEXPECTED, SafeArrayUnlock(a));
  EXPECT_EQ(E_UNEXPECTED, SafeArrayUnaccessData(a));
  EXPECT_EQ(S_OK, SafeArrayDestroy(a));
  EXPECT_EQ(S_OK, SafeArrayDestroy(nullptr));
}

TEST(SafeArray, ElementAccessChecksIndexAndArguments) {
  SAFEARRAY* a = LongArray({1, 2, 3}, 5);
  LONG v = 42;
  // The valid indices are 5 to 7, so 4 and 8 are the nearest misses on either side.
  for (LONG bad : {4, 8, -5}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(DISP_E_BADINDEX, SafeArrayPutElement(a, &bad, &v));
    EXPECT_EQ(DISP_E_BADINDEX, SafeArrayGetElement(a, &bad, &v));
  }
  // Index 7 is valid, so the refusals below come from the null arguments alone.
  LONG i = 7;
  EXPECT_EQ(E_INVALIDARG, SafeArrayPutElement(a, &i, nullptr));
  EXPECT_EQ(E_INVALIDARG, SafeArrayGetElement(a, nullptr, &v));
  EXPECT_EQ((std::vector<LONG>{1, 2, 3}), LongValues(a));
  EXPECT_EQ(0u, a->cLocks);  // element access leaves no lock behind
  EXPECT_EQ(S_OK, SafeArrayDestroy(a));
}

TEST(SafeArray, OwnedElementsAreCopiedDeepAndFreed) {
  CountingUnknown unk;
  SAFEARRAY* bstrs = SafeArrayCreateVector(VT_BSTR, 0, 3);
  SAFEARRAY* unks = SafeArrayCreateVector(VT_UNKNOWN, 0, 2);
  SAFEARRAY* vars = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  kest::Bstr text("模型");
  // A BSTR or interface element is passed as the pointer itself, not as the address of a variable
  // holding it; other types, such as the variants below, are passed by address.
  for (LONG i = 0; i < 3; ++i) ASSERT_EQ(S_OK, SafeArrayPutElement(bstrs, &i, text.get()));
  for (LONG i = 0; i < 2; ++i) ASSERT_EQ(S_OK, SafeArrayPutElement(unks, &i, &unk));
  kest::Variant inner;
  inner.vt = VT_BSTR;
  inner.bstrVal = SysAllocString(u"inner");
  for (LONG i = 0; i < 2; ++i) ASSERT_EQ(S_OK, SafeArrayPutElement(vars, &i, &inner));
  // One reference is the test's own and each of the two elements holds another.
  EXPECT_EQ(3u, unk.refs);

  // Replacing an element frees the old one; the element is a copy, not the caller's string.
  LONG zero = 0;
  ASSERT_EQ(S_OK, SafeArrayPutElement(bstrs, &zero, text.get()));
  // The string read back is a fresh copy that the caller must free.
  BSTR got = nullptr;
  ASSERT_EQ(S_OK, SafeArrayGetElement(bstrs, &zero, &got));
  EXPECT_NE(text.get(), got);
  EXPECT_EQ(u"模型", kest::BstrView(got));
  SysFreeString(got);
  // Left uninitialised on purpose of the call: the element is written over it, and its old content
  // is not cleared first.
  VARIANT vgot;
  ASSERT_EQ(S_OK, SafeArrayGetElement(vars, &zero, &vgot));
  EXPECT_EQ(u"inner", kest::BstrView(vgot.bstrVal));
  EXPECT_EQ(S_OK, VariantClear(&vgot));

  SAFEARRAY* copies[3] = {};
  for (int k = 0; k < 3; ++k)
    ASSERT_EQ(S_OK, SafeArrayCopy(k == 0 ? bstrs : k == 1 ? unks : vars, &copies[k]));
  // The copy of unks takes a reference for each of its two elements, 3 + 2 = 5.
  EXPECT_EQ(5u, unk.refs);

  SAFEARRAYBOUND one{1, 0};
  ASSERT_EQ(S_OK, SafeArrayRedim(unks, &one));  // the dropped element is released
  EXPECT_EQ(4u, unk.refs);
  // The shrunken array holds one reference and its copy two, so destroying them takes the count
  // from 4 to 1.
  for (SAFEARRAY* a : {bstrs, unks, vars, copies[0], copies[1], copies[2]})
    EXPECT_EQ(S_OK, SafeArrayDestroy(a));
  EXPECT_EQ(1u, unk.refs);
}

}  // namespace
