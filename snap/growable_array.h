// The growable array of the snapping code: a std::vector that grows by a fixed step of 100
// elements, with the index rules of its users: a read outside the elements gives a default
// element and a removal outside them changes nothing. Used for point, rectangle and segment-record
// lists and for lists of record lists.
#pragma once

#include <type_traits>
#include <utility>
#include <vector>

#include "kestrt/types.h"

namespace kest::edit {

struct CEnvelope2D;

template <class T>
class CGrowableArray {
 public:
  static constexpr LONG kGrowBy = 100;

  CGrowableArray() { items_.reserve(kGrowBy); }
  CGrowableArray(const CGrowableArray& other) : capacity_(other.capacity_) {
    items_.reserve(static_cast<size_t>(capacity_));
    items_ = other.items_;
  }
  CGrowableArray& operator=(const CGrowableArray& other) {
    if (this != &other) {
      CGrowableArray copy(other);
      std::swap(items_, copy.items_);
      std::swap(capacity_, copy.capacity_);
    }
    return *this;
  }
  ~CGrowableArray() = default;

  // Appends a copy of value, growing the capacity by kGrowBy elements when it is full. Returns 0;
  // a list of rectangles returns the new count instead.
  LONG Add(const T& value) {
    if (GetCount() == capacity_) {
      T copy(value);  // value may be one of the elements, which the growth moves
      items_.reserve(static_cast<size_t>(capacity_) + kGrowBy);
      capacity_ += kGrowBy;
      items_.push_back(std::move(copy));
    } else {
      items_.push_back(value);
    }
    if constexpr (std::is_same_v<T, CEnvelope2D>) {
      return GetCount();
    } else {
      return 0;
    }
  }

  // A copy of element i; a default (zeroed) element for an index outside [0, count).
  T GetAt(LONG i) const {
    if (i < 0 || i >= GetCount()) return T{};
    return items_[static_cast<size_t>(i)];
  }

  // Removes element i, moving the later ones down: 0, or 1 (nothing changed) for an index outside
  // [0, count).
  LONG RemoveAt(LONG i) {
    if (i < 0 || i >= GetCount()) return 1;
    items_.erase(items_.begin() + i);
    return 0;
  }

  LONG GetCount() const noexcept { return static_cast<LONG>(items_.size()); }
  LONG GetCapacity() const noexcept { return capacity_; }

  // The elements in order.
  const std::vector<T>& Items() const noexcept { return items_; }

 private:
  std::vector<T> items_;
  LONG capacity_ = kGrowBy;
};

}  // namespace kest::edit
