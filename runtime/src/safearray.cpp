// One-dimensional SAFEARRAYs. The descriptor is allocated with the element type in front of it
// (FADF_HAVEVARTYPE); the data is a separate block of cElements * cbElements zeroed bytes, or null
// when the array has no elements. Every operation that can fail allocates before it changes
// anything, so a failure leaves the array as it was.
#include <cstddef>
#include <cstring>
#include <limits>

#include "kestrt/automation.h"

namespace {

// Callers hold only the address of array, so the element type travels in front of the descriptor
// unseen. The allocation starts at vt, which means it must be freed through BlockOf and not by the
// SAFEARRAY pointer.
struct ArrayBlock {
  VARTYPE vt;
  SAFEARRAY array;
};

// Steps back from the array member to the start of its block. This holds only for descriptors made
// by SafeArrayCreateVector; any other SAFEARRAY has no vt in front of it.
ArrayBlock* BlockOf(SAFEARRAY* a) {
  return reinterpret_cast<ArrayBlock*>(reinterpret_cast<char*>(a) - offsetof(ArrayBlock, array));
}

// Zero marks an unsupported type. SafeArrayCreateVector refuses it, so cbElements is nonzero in
// the arrays it makes and SafeArrayRedim can divide by it.
ULONG ElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
      return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_DATE:
      return 8;
    case VT_BSTR:
      return sizeof(BSTR);
    case VT_UNKNOWN:
      return sizeof(IUnknown*);
    case VT_VARIANT:
      return sizeof(VARIANT);
    default:
      return 0;
  }
}

// At most one flag is set, and it selects how elements are released, copied, read and stored. With
// none, elements own nothing and are handled as raw bytes.
USHORT OwnershipFlags(VARTYPE vt) {
  switch (vt) {
    case VT_BSTR:
      return FADF_BSTR;
    case VT_UNKNOWN:
      return FADF_UNKNOWN;
    case VT_VARIANT:
      return FADF_VARIANT;
    default:
      return 0;
  }
}

// True when count elements from lbound have an upper bound inside the LONG range (for no
// elements the upper bound is lbound - 1).
bool BoundsFit(LONG lbound, ULONG count) {
  // Worked in 64 bits because the sum can leave the LONG range. With a 32-bit LONG, lbound
  // 2147483647 fits one element but not two, and the lowest lbound with no elements fails because
  // its upper bound would lie below the range.
  const int64_t ubound = int64_t{lbound} + int64_t{count} - 1;
  return ubound <= std::numeric_limits<LONG>::max() && ubound >= std::numeric_limits<LONG>::min();
}

// The zero fill makes each new element a null pointer or an empty VARIANT, so a partly filled
// array can be released. The caller must have ruled out an overflowing product.
void* AllocateData(ULONG count, ULONG elem_size) {
  const size_t bytes = size_t{count} * elem_size;
  void* data = CoTaskMemAlloc(bytes);
  if (data) std::memset(data, 0, bytes);
  return data;
}

void* ElementAt(SAFEARRAY* a, size_t i) {
  return static_cast<char*>(a->pvData) + i * a->cbElements;
}

// Frees what the elements [first, end) of data own.
void ReleaseElements(USHORT features, void* data, size_t first, size_t end) {
  // An empty or reversed range does nothing: SafeArrayRedim passes first above end when the array
  // grows, and data may be null when there are no elements.
  for (size_t i = first; i < end; ++i) {
    if (features & FADF_BSTR) {
      SysFreeString(static_cast<BSTR*>(data)[i]);
    } else if (features & FADF_UNKNOWN) {
      if (IUnknown* p = static_cast<IUnknown**>(data)[i]) p->Release();
    } else if (features & FADF_VARIANT) {
      // A nested locked array cannot be freed; its element is dropped all the same.
      (void)VariantClear(&static_cast<VARIANT*>(data)[i]);
    }
  }
}

// The position of index in a, or -1 when it is outside the bounds.
int64_t Position(SAFEARRAY* a, LONG index) {
  // Widened first, since index minus lower bound can overflow a LONG. With lower bound 5 and 3
  // elements, index 7 gives 2, while index 8 gives 3 and so -1.
  const int64_t pos = int64_t{index} - a->rgsabound[0].lLbound;
  return pos >= 0 && pos < int64_t{a->rgsabound[0].cElements} ? pos : -1;
}

}  // namespace

// Null stands for an unsupported type, bounds out of range or lack of memory alike; the caller
// cannot tell which.
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lbound, ULONG count) {
  const ULONG elem_size = ElementSize(vt);
  if (elem_size == 0 || !BoundsFit(lbound, count)) return nullptr;
  if (size_t{count} > std::numeric_limits<size_t>::max() / elem_size) return nullptr;
  auto* block = static_cast<ArrayBlock*>(CoTaskMemAlloc(sizeof(ArrayBlock)));
  if (!block) return nullptr;
  void* data = nullptr;
  if (count > 0 && !(data = AllocateData(count, elem_size))) {
    CoTaskMemFree(block);
    return nullptr;
  }
  std::memset(block, 0, sizeof(ArrayBlock));
  block->vt = vt;
  SAFEARRAY* a = &block->array;
  a->cDims = 1;
  a->fFeatures = static_cast<USHORT>(FADF_HAVEVARTYPE | OwnershipFlags(vt));
  a->cbElements = elem_size;
  a->cLocks = 0;
  a->pvData = data;
  a->rgsabound[0] = {count, lbound};
  return a;
}

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds) {
  if (dims != 1 || !bounds) return nullptr;
  return SafeArrayCreateVector(vt, bounds[0].lLbound, bounds[0].cElements);
}

// A null array counts as destroyed. A locked one is refused with nothing freed. Elements go first,
// since releasing them reads the data block and the descriptor.
HRESULT SafeArrayDestroy(SAFEARRAY* a) {
  if (!a) return S_OK;
  if (a->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  ReleaseElements(a->fFeatures, a->pvData, 0, a->rgsabound[0].cElements);
  CoTaskMemFree(a->pvData);
  CoTaskMemFree(BlockOf(a));
  return S_OK;
}

// Elements keep their position, not their index. Going from lower bound 0 with 3 elements to lower
// bound 10 with 2, the element at index 0 is found at 10 and the third is released.
HRESULT SafeArrayRedim(SAFEARRAY* a, SAFEARRAYBOUND* bound) {
  if (!a || !bound) return E_INVALIDARG;
  if (a->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  const ULONG old_count = a->rgsabound[0].cElements;
  const ULONG new_count = bound->cElements;
  if (!BoundsFit(bound->lLbound, new_count)) return E_INVALIDARG;
  if (size_t{new_count} > std::numeric_limits<size_t>::max() / a->cbElements) return E_OUTOFMEMORY;
  void* new_data = nullptr;
  if (new_count > 0) {
    new_data = AllocateData(new_count, a->cbElements);
    if (!new_data) return E_OUTOFMEMORY;
    const ULONG kept = old_count < new_count ? old_count : new_count;
    // A bitwise move: no string is duplicated and no reference added, so the old block must not
    // release these elements.
    if (kept > 0) std::memcpy(new_data, a->pvData, size_t{kept} * a->cbElements);
  }
  // The array takes its new data and bounds before anything is released, because a Release can run
  // outside code that looks at this array.
  void* old_data = a->pvData;
  a->pvData = new_data;
  a->rgsabound[0] = {new_count, bound->lLbound};
  // The moved elements now belong to the new block; only the dropped ones are released.
  ReleaseElements(a->fFeatures, old_data, new_count, old_count);
  CoTaskMemFree(old_data);
  return S_OK;
}

// Locks nest as a count that makes destroy and redim refuse; they do not exclude other threads. A
// full count is refused, as wrapping to 0 would make the array look unlocked.
HRESULT SafeArrayLock(SAFEARRAY* a) {
  if (!a) return E_INVALIDARG;
  if (a->cLocks == std::numeric_limits<ULONG>::max()) return E_UNEXPECTED;
  ++a->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* a) {
  if (!a) return E_INVALIDARG;
  if (a->cLocks == 0) return E_UNEXPECTED;
  --a->cLocks;
  return S_OK;
}

// Each success needs one SafeArrayUnaccessData. Until then the pointer stays valid, because the
// lock holds off redim and destroy. It is null for an array with no elements.
HRESULT SafeArrayAccessData(SAFEARRAY* a, void** data) {
  if (!a || !data) return E_INVALIDARG;
  HRESULT hr = SafeArrayLock(a);
  if (FAILED(hr)) return hr;
  *data = a->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* a) {
  return SafeArrayUnlock(a);
}

HRESULT SafeArrayGetLBound(SAFEARRAY* a, UINT dim, LONG* lbound) {
  if (!a || !lbound) return E_INVALIDARG;
  if (dim != 1) return DISP_E_BADINDEX;
  *lbound = a->rgsabound[0].lLbound;
  return S_OK;
}

// An empty array reports one below its lower bound, such as -1 for lower bound 0. The cast loses
// nothing because BoundsFit was checked when the bounds were set.
HRESULT SafeArrayGetUBound(SAFEARRAY* a, UINT dim, LONG* ubound) {
  if (!a || !ubound) return E_INVALIDARG;
  if (dim != 1) return DISP_E_BADINDEX;
  *ubound = static_cast<LONG>(int64_t{a->rgsabound[0].lLbound} + a->rgsabound[0].cElements - 1);
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* a) {
  return a ? a->cDims : 0;
}

UINT SafeArrayGetElemsize(SAFEARRAY* a) {
  return a ? a->cbElements : 0;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* a, VARTYPE* vt) {
  if (!a || !vt || !(a->fFeatures & FADF_HAVEVARTYPE)) return E_INVALIDARG;
  *vt = BlockOf(a)->vt;
  return S_OK;
}

// Strings and variants are duplicated, while interface pointers are shared with an added
// reference. A null source gives a null copy and S_OK.
HRESULT SafeArrayCopy(SAFEARRAY* src, SAFEARRAY** dest) {
  if (!dest) return E_INVALIDARG;
  *dest = nullptr;
  if (!src) return S_OK;
  VARTYPE vt;
  HRESULT hr = SafeArrayGetVartype(src, &vt);
  if (FAILED(hr)) return hr;
  const ULONG count = src->rgsabound[0].cElements;
  // The copy starts zeroed, so if a later element fails, SafeArrayDestroy can release it whole,
  // including the slots not yet reached.
  SAFEARRAY* copy = SafeArrayCreateVector(vt, src->rgsabound[0].lLbound, count);
  if (!copy) return E_OUTOFMEMORY;
  if (src->fFeatures & FADF_BSTR) {
    for (ULONG i = 0; i < count; ++i) {
      BSTR s = static_cast<BSTR*>(src->pvData)[i];
      if (!s) continue;
      BSTR& d = static_cast<BSTR*>(copy->pvData)[i];
      // Copied by stored length, so embedded null characters survive.
      d = SysAllocStringLen(s, SysStringLen(s));
      if (!d) hr = E_OUTOFMEMORY;
      if (FAILED(hr)) break;
    }
  } else if (src->fFeatures & FADF_UNKNOWN) {
    for (ULONG i = 0; i < count; ++i) {
      IUnknown* p = static_cast<IUnknown**>(src->pvData)[i];
      if (p) p->AddRef();
      static_cast<IUnknown**>(copy->pvData)[i] = p;
    }
  } else if (src->fFeatures & FADF_VARIANT) {
    for (ULONG i = 0; i < count && SUCCEEDED(hr); ++i)
      hr = VariantCopy(&static_cast<VARIANT*>(copy->pvData)[i],
                       &static_cast<VARIANT*>(src->pvData)[i]);
  } else if (count > 0) {
    std::memcpy(copy->pvData, src->pvData, size_t{count} * src->cbElements);
  }
  if (FAILED(hr)) {
    (void)SafeArrayDestroy(copy);  // frees the elements copied so far
    return hr;
  }
  *dest = copy;
  return S_OK;
}

// The caller owns what it receives: a new string, an added reference or a copied VARIANT. When a
// copy fails, value is left unwritten.
HRESULT SafeArrayGetElement(SAFEARRAY* a, LONG* indices, void* value) {
  if (!a || !indices || !value) return E_INVALIDARG;
  const int64_t pos = Position(a, indices[0]);
  if (pos < 0) return DISP_E_BADINDEX;
  // Held while the element is copied, so that code run by AddRef or VariantCopy cannot redim or
  // destroy the array under elem.
  HRESULT hr = SafeArrayLock(a);
  if (FAILED(hr)) return hr;
  void* elem = ElementAt(a, static_cast<size_t>(pos));
  if (a->fFeatures & FADF_BSTR) {
    BSTR s = *static_cast<BSTR*>(elem);
    BSTR copy = s ? SysAllocStringLen(s, SysStringLen(s)) : nullptr;
    if (s && !copy)
      hr = E_OUTOFMEMORY;
    else
      *static_cast<BSTR*>(value) = copy;
  } else if (a->fFeatures & FADF_UNKNOWN) {
    IUnknown* p = *static_cast<IUnknown**>(elem);
    if (p) p->AddRef();
    *static_cast<IUnknown**>(value) = p;
  } else if (a->fFeatures & FADF_VARIANT) {
    // value receives the copy; whatever it held is not freed (it is an output).
    VARIANT copy;
    // VariantCopy clears its destination first, so it needs an initialised one, which value may
    // not be. The bytes then move to value, and copy is deliberately not cleared.
    VariantInit(&copy);
    hr = VariantCopy(&copy, static_cast<VARIANT*>(elem));
    if (SUCCEEDED(hr)) std::memcpy(value, &copy, sizeof copy);
  } else {
    std::memcpy(value, elem, a->cbElements);
  }
  (void)SafeArrayUnlock(a);  // the lock taken above: its unlock cannot fail
  return hr;
}

// For strings and interfaces, value is the BSTR or IUnknown pointer itself, not its address as in
// SafeArrayGetElement. The array stores its own copy or reference; the caller keeps its own.
HRESULT SafeArrayPutElement(SAFEARRAY* a, LONG* indices, void* value) {
  if (!a || !indices) return E_INVALIDARG;
  // A null BSTR or IUnknown* is a valid element; every other type needs a value to copy.
  if (!value && !(a->fFeatures & (FADF_BSTR | FADF_UNKNOWN))) return E_INVALIDARG;
  const int64_t pos = Position(a, indices[0]);
  if (pos < 0) return DISP_E_BADINDEX;
  HRESULT hr = SafeArrayLock(a);
  if (FAILED(hr)) return hr;
  void* elem = ElementAt(a, static_cast<size_t>(pos));
  if (a->fFeatures & FADF_BSTR) {
    BSTR s = static_cast<BSTR>(value);
    BSTR copy = s ? SysAllocStringLen(s, SysStringLen(s)) : nullptr;
    if (s && !copy) {
      hr = E_OUTOFMEMORY;
    } else {
      // The old string is freed only once the copy exists, so a failed allocation keeps the
      // element, and storing an element's own string works.
      BSTR old = std::exchange(*static_cast<BSTR*>(elem), copy);
      SysFreeString(old);
    }
  } else if (a->fFeatures & FADF_UNKNOWN) {
    auto* p = static_cast<IUnknown*>(value);
    // Referenced before the old pointer is released, so storing the same object again cannot drop
    // its last reference.
    if (p) p->AddRef();
    IUnknown* old = std::exchange(*static_cast<IUnknown**>(elem), p);
    if (old) old->Release();
  } else if (a->fFeatures & FADF_VARIANT) {
    hr = VariantCopy(static_cast<VARIANT*>(elem), static_cast<const VARIANT*>(value));
  } else {
    std::memcpy(elem, value, a->cbElements);
  }
  (void)SafeArrayUnlock(a);  // the lock taken above: its unlock cannot fail
  return hr;
}
