// The integer- and double-array variants: what counts as a present array, Resize from empty and
// from an existing array, and Resize failures that must leave the variant as it was.
#include "editor/variant_array.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "kestrt/fault.h"

namespace {

using kest::edit::CDoubleArrayVariant;
using kest::edit::CLongArrayVariant;

// Builds a one-dimensional VT_I4 array whose first index is lbound. The caller owns the result
// until it is put into a variant.
SAFEARRAY* LongArray(const std::vector<LONG>& values, LONG lbound = 0) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_I4, lbound, static_cast<ULONG>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) {
    // SafeArrayPutElement takes indexes in the array's own bounds, so with lbound 5 the third
    // value goes to index 7.
    LONG index = lbound + static_cast<LONG>(i);
    LONG v = values[i];
    EXPECT_EQ(S_OK, SafeArrayPutElement(a, &index, &v));
  }
  return a;
}

// The lower bound is fixed at 0, so the loop counter serves directly as the element index.
SAFEARRAY* DoubleArray(const std::vector<double>& values) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(values.size()));
  for (LONG i = 0; i < static_cast<LONG>(values.size()); ++i) {
    double v = values[i];
    EXPECT_EQ(S_OK, SafeArrayPutElement(a, &i, &v));
  }
  return a;
}

// The variant's array values from element 0 up to its count.
std::vector<LONG> Values(const CLongArrayVariant& v) {
  std::vector<LONG> out;
  for (LONG i = 0; i < v.GetCount(); ++i) out.push_back(*v.GetAt(i));
  return out;
}

LONG LowerBound(const VARIANT& v) {
  // A value that no test expects, so a failed bound query cannot pass for a real lower bound.
  LONG lb = -99;
  EXPECT_EQ(S_OK, SafeArrayGetLBound(v.parray, 1, &lb));
  return lb;
}

// Hands the variant's contents to the wrapper, which takes ownership.
template <class W>
void Load(W& wrapper, VARTYPE vt, SAFEARRAY* a) {
  // Frees what the wrapper held before its fields are overwritten; without this an earlier array
  // would leak.
  ASSERT_EQ(S_OK, VariantClear(&wrapper));
  wrapper.vt = vt;
  wrapper.parray = a;
}

class VariantArray : public ::testing::Test {
 protected:
  // Also runs when an ASSERT ends a test early, so an armed allocation failure cannot reach the
  // next test.
  void TearDown() override { kest::fault::Reset(); }
};

// Copies each source variant into both wrappers, so every row checks that one type accepts the
// contents and that the other, or both, report nothing.
TEST_F(VariantArray, OnlyItsOwnArrayTypeCounts) {
  const struct {
    const char* name;
    std::function<void(VARIANT&)> fill;
    LONG long_count;
    LONG double_count;
  } cases[] = {
      {"empty", [](VARIANT&) {}, 0, 0},
      {"single integer",
       [](VARIANT& v) {
         v.vt = VT_I4;
         v.lVal = 12;
       },
       0, 0},
      {"integer array tag, null array",
       [](VARIANT& v) {
         v.vt = VT_ARRAY | VT_I4;
         v.parray = nullptr;
       },
       0, 0},
      {"integer array from 5",
       [](VARIANT& v) {
         v.vt = VT_ARRAY | VT_I4;
         // The elements sit at indexes 5 to 7, yet the count must be 3: it is the number of
         // elements, not the upper bound.
         v.parray = LongArray({4, 5, 6}, 5);
       },
       3, 0},
      {"double array",
       [](VARIANT& v) {
         v.vt = VT_ARRAY | VT_R8;
         v.parray = DoubleArray({1.5, 2.5});
       },
       0, 2},
      // A double tag on 4-byte elements: reading it as doubles would run past the data.
      {"mistagged integer array",
       [](VARIANT& v) {
         v.vt = VT_ARRAY | VT_R8;
         // Four LONGs take 16 bytes while four doubles need 32. The integer wrapper must refuse
         // the tag, and the double wrapper must refuse the element type behind a matching tag.
         v.parray = LongArray({1, 2, 3, 4});
       },
       0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kest::Variant source;
    c.fill(source);
    CLongArrayVariant longs;
    CDoubleArrayVariant doubles;
    // VariantCopy duplicates the array, so source and both wrappers each free their own.
    ASSERT_EQ(S_OK, VariantCopy(&longs, &source));
    ASSERT_EQ(S_OK, VariantCopy(&doubles, &source));
    EXPECT_EQ(c.long_count, longs.GetCount());
    EXPECT_EQ(c.long_count == 0, longs.IsEmpty());
    EXPECT_EQ(c.long_count == 0, longs.GetData() == nullptr);
    EXPECT_EQ(c.double_count, doubles.GetCount());
    EXPECT_EQ(c.double_count == 0, doubles.IsEmpty());
    EXPECT_EQ(c.double_count == 0, doubles.GetData() == nullptr);
  }
}

TEST_F(VariantArray, DataPointsAtTheElements) {
  CLongArrayVariant longs;
  Load(longs, VT_ARRAY | VT_I4, LongArray({7, 8, 9}, 1));
  EXPECT_EQ((std::vector<LONG>{7, 8, 9}), Values(longs));
  *longs.GetAt(1) = 80;
  // Index 2 is offset 1 above the lower bound of 1, so this reads back the element just written
  // through GetAt(1).
  LONG index = 2;
  LONG got = 0;
  ASSERT_EQ(S_OK, SafeArrayGetElement(longs.parray, &index, &got));
  EXPECT_EQ(80, got);
  EXPECT_EQ(0u, longs.parray->cLocks);  // GetData leaves no lock behind

  CDoubleArrayVariant doubles;
  Load(doubles, VT_ARRAY | VT_R8, DoubleArray({0.5, -1.25}));
  ASSERT_NE(nullptr, doubles.GetData());
  EXPECT_EQ(-1.25, doubles.GetData()[1]);
}

TEST_F(VariantArray, ResizeOfAnEmptyVariantMakesAZeroedIntegerArray) {
  const struct {
    const char* name;
    std::function<void(VARIANT&)> fill;
  } before[] = {
      {"empty", [](VARIANT&) {}},
      {"single integer",
       [](VARIANT& v) {
         v.vt = VT_I4;
         v.lVal = 3;
       }},
      {"string",
       [](VARIANT& v) {
         v.vt = VT_BSTR;
         v.bstrVal = SysAllocString(u"要素");
       }},
      {"double array",
       [](VARIANT& v) {
         v.vt = VT_ARRAY | VT_R8;
         v.parray = DoubleArray({1.0});
       }},
      {"integer array of no elements",
       [](VARIANT& v) {
         v.vt = VT_ARRAY | VT_I4;
         // The lower bound of 4 must not survive: an array without elements is treated like no
         // array, and the result starts at 0.
         v.parray = LongArray({}, 4);
       }},
  };
  for (const auto& b : before) {
    for (LONG count : {0, 3}) {
      SCOPED_TRACE(testing::Message() << b.name << ", count " << count);
      CLongArrayVariant v;
      // The fill functions overwrite the fields without clearing them, so each count needs a fresh
      // variant.
      b.fill(v);
      ASSERT_EQ(S_OK, v.Resize(count));
      EXPECT_EQ(VT_ARRAY | VT_I4, v.vt);
      ASSERT_NE(nullptr, v.parray);
      EXPECT_EQ(0, LowerBound(v));
      EXPECT_EQ(count, v.GetCount());
      EXPECT_EQ(count == 0, v.IsEmpty());
      EXPECT_EQ(std::vector<LONG>(count, 0), Values(v));
    }
  }
}

TEST_F(VariantArray, ResizeKeepsValues) {
  CLongArrayVariant v;
  Load(v, VT_ARRAY | VT_I4, LongArray({1, 2, 3}, 1));
  ASSERT_EQ(S_OK, v.Resize(5));
  // Growing also rebases the array: the values at indexes 1 to 3 are now at 0 to 2, followed by
  // two zeros.
  EXPECT_EQ(0, LowerBound(v));
  EXPECT_EQ((std::vector<LONG>{1, 2, 3, 0, 0}), Values(v));
  ASSERT_EQ(S_OK, v.Resize(2));
  EXPECT_EQ((std::vector<LONG>{1, 2}), Values(v));
}

TEST_F(VariantArray, FailedResizeChangesNothing) {
  const struct {
    const char* name;
    bool start_with_array;  // else the variant holds a locked double array
    // Independent of the starting array: the last two cases hold a double array that is not
    // locked.
    bool lock;
    int fail_allocation;  // the nth allocation fails; 0 for none
    LONG count;
    HRESULT expected;
  } cases[] = {
      {"locked array", true, true, 0, 5, DISP_E_ARRAYISLOCKED},
      {"no memory to grow", true, false, 1, 5, E_OUTOFMEMORY},
      {"negative count", true, false, 0, -1, E_INVALIDARG},
      {"locked array of another type", false, true, 0, 4, DISP_E_ARRAYISLOCKED},
      {"no memory for a new array", false, false, 1, 4, E_OUTOFMEMORY},
      {"no memory for new data", false, false, 2, 4, E_OUTOFMEMORY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CLongArrayVariant v;
    if (c.start_with_array)
      Load(v, VT_ARRAY | VT_I4, LongArray({4, 5, 6}, 2));
    else
      Load(v, VT_ARRAY | VT_R8, DoubleArray({9.5}));
    // Both pointers are kept because a failed Resize must neither replace the array nor move its
    // data.
    SAFEARRAY* array = v.parray;
    void* data = array->pvData;
    if (c.lock) {
      ASSERT_EQ(S_OK, SafeArrayLock(array));
    }
    // Armed only after Load, so the allocations that build the starting array are not counted.
    kest::fault::FailAllocationAfter(c.fail_allocation);
    EXPECT_EQ(c.expected, v.Resize(c.count));
    kest::fault::Reset();

    EXPECT_EQ(c.start_with_array ? VT_ARRAY | VT_I4 : VT_ARRAY | VT_R8, v.vt);
    EXPECT_EQ(array, v.parray);
    EXPECT_EQ(data, array->pvData);
    // A successful Resize would have moved the lower bound from 2 to 0, so finding 2 shows that
    // the array was left alone.
    EXPECT_EQ(c.start_with_array ? 2 : 0, LowerBound(v));
    if (c.start_with_array) {
      EXPECT_EQ((std::vector<LONG>{4, 5, 6}), Values(v));
    }
    if (c.lock) {
      // A locked array cannot be destroyed, so the lock must go before the wrapper releases it at
      // the end of the loop body.
      ASSERT_EQ(S_OK, SafeArrayUnlock(array));
    }
  }
}

}  // namespace
