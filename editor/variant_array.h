// Variants that carry one-dimensional arrays of 32-bit integers (VT_ARRAY | VT_I4) and of doubles
// (VT_ARRAY | VT_R8), as some tool and platform interfaces pass lists of feature ids and
// coordinates. Each class is a VARIANT itself and adds no data, so it can be handed to any
// interface that fills or reads a VARIANT; it owns what it holds and clears it when destroyed.
#pragma once

#include "kestrt/automation.h"

namespace kest::edit {

class CLongArrayVariant : public kest::Variant {
 public:
  static constexpr VARTYPE kType = VT_ARRAY | VT_I4;

  // The number of elements: 0 when the variant holds no VT_ARRAY | VT_I4 array of 4-byte
  // elements, or its bounds cannot be read.
  LONG GetCount() const noexcept;
  bool IsEmpty() const noexcept { return GetCount() == 0; }
  // The first element; null when empty or when the data cannot be reached. Valid while the array
  // is neither resized nor freed.
  LONG* GetData() const noexcept;
  // Element i; the caller keeps i within 0 .. GetCount() - 1.
  LONG* GetAt(LONG i) const noexcept { return GetData() + i; }
  // Makes the array count elements long with lower bound 0. An empty variant (whatever it held)
  // gets a new zeroed array; otherwise the array is re-dimensioned and the elements that remain
  // keep their values. On failure (a negative count, a locked array, no memory) the variant is
  // unchanged.
  [[nodiscard]] HRESULT Resize(LONG count) noexcept;
};

class CDoubleArrayVariant : public kest::Variant {
 public:
  static constexpr VARTYPE kType = VT_ARRAY | VT_R8;

  // As CLongArrayVariant, for a VT_ARRAY | VT_R8 array of 8-byte elements.
  LONG GetCount() const noexcept;
  bool IsEmpty() const noexcept { return GetCount() == 0; }
  double* GetData() const noexcept;
};

static_assert(sizeof(CLongArrayVariant) == sizeof(VARIANT));
static_assert(sizeof(CDoubleArrayVariant) == sizeof(VARIANT));

}  // namespace kest::edit
