// The plain growable array of the snapping code: a heap block that grows by a fixed step, with
// element-by-element (deep) copies. Used for point, rectangle and segment-record lists and for
// lists of record lists.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "kestrt/types.h"

namespace kest::edit {

struct CEnvelope2D;

template <class T>
class CGrowableArray {
 public:
  static constexpr LONG kGrowBy = 100;

  CGrowableArray() : data(Allocate(kGrowBy)) {}
  CGrowableArray(const CGrowableArray& other)
      : data(Allocate(other.capacity)), growBy(other.growBy), capacity(other.capacity) {
    try {
      for (; count < other.count; ++count) new (data + count) T(other.data[count]);
    } catch (...) {
      Clear();
      ::operator delete(static_cast<void*>(data));
      throw;
    }
  }
  CGrowableArray& operator=(const CGrowableArray& other) {
    if (this != &other) {
      CGrowableArray copy(other);
      Swap(copy);
    }
    return *this;
  }
  ~CGrowableArray() {
    Clear();
    ::operator delete(static_cast<void*>(data));
  }

  // Appends a copy of value, growing the block by growBy elements when it is full. Returns 0; a
  // list of rectangles returns the new count instead.
  LONG Add(const T& value) {
    if (count == capacity) {
      GrowAndAppend(value);
    } else {
      new (data + count) T(value);
      ++count;
    }
    if constexpr (std::is_same_v<T, CEnvelope2D>) {
      return count;
    } else {
      return 0;
    }
  }

  // A copy of element i; a default (zeroed) element for an index outside [0, count).
  T GetAt(LONG i) const {
    if (i < 0 || i >= count) return T{};
    return data[i];
  }

  // Removes element i, moving the later ones down: 0, or 1 (nothing changed) for an index outside
  // [0, count).
  LONG RemoveAt(LONG i) {
    if (i < 0 || i >= count) return 1;
    for (LONG k = i; k + 1 < count; ++k) data[k] = data[k + 1];
    data[count - 1].~T();
    --count;
    return 0;
  }

  LONG GetCount() const noexcept { return count; }
  LONG GetCapacity() const noexcept { return capacity; }

 private:
  static T* Allocate(LONG n) { return static_cast<T*>(::operator new(sizeof(T) * size_t(n))); }

  // Copies the elements and then value (which may be one of them) into a block growBy elements
  // larger, then frees the old block.
  void GrowAndAppend(const T& value) {
    const LONG newCapacity = capacity + growBy;
    T* block = Allocate(newCapacity);
    LONG built = 0;
    try {
      for (; built < count; ++built) new (block + built) T(data[built]);
      new (block + built) T(value);
      ++built;
    } catch (...) {
      while (built > 0) block[--built].~T();
      ::operator delete(static_cast<void*>(block));
      throw;
    }
    Clear();
    ::operator delete(static_cast<void*>(data));
    data = block;
    count = built;
    capacity = newCapacity;
  }

  void Clear() noexcept {
    while (count > 0) data[--count].~T();
  }

  void Swap(CGrowableArray& other) noexcept {
    std::swap(data, other.data);
    std::swap(growBy, other.growBy);
    std::swap(count, other.count);
    std::swap(capacity, other.capacity);
  }

  T* data;
  LONG growBy = kGrowBy;
  LONG count = 0;
  LONG capacity = kGrowBy;
};

}  // namespace kest::edit
