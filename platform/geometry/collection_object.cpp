/*
 * Implements an ordered list of geometry references with access by index, and the bulk move and
 * rebuild that containers build on. What gets stored is decided by the derived class through
 * Accept, which both AddGeometry and ReplaceGeometry call before they change the list. The same
 * object may occur more than once, and MoveMembers allows for that by tracking object identity.
 */
#include "geometry/collection_object.h"

#include <algorithm>

#include "geometry/coordinate_arrays.h"
#include "kestrt/boundary.h"

namespace kest::platform {

HRESULT CCollectionObject::get_GeometryCount(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(members_.size());
  return S_OK;
}

HRESULT CCollectionObject::get_Geometry(LONG index, IGeometry** part) {
  if (!part) return E_POINTER;
  *part = nullptr;
  // The out pointer is already null here, so a bad index never leaves a stale value. On success
  // the caller gets its own reference to release.
  if (index < 0 || index >= static_cast<LONG>(members_.size())) return E_INVALIDARG;
  return members_[static_cast<size_t>(index)].CopyTo(part);
}

HRESULT CCollectionObject::AddGeometry(IGeometry* part) {
  if (!part) return E_POINTER;
  return kest::Boundary([&]() -> HRESULT {
    kest::ComPtr<IGeometry> stored;
    // A refused part returns before push_back, leaving the list unchanged.
    HRESULT hr = Accept(part, &stored);
    if (FAILED(hr)) return hr;
    members_.push_back(std::move(stored));
    return S_OK;
  });
}

HRESULT CCollectionObject::RemoveGeometries(LONG index, LONG count) {
  const auto size = static_cast<LONG>(members_.size());
  // Compares count with size - index because index + count could overflow. With 5 members and
  // index 3, count may be up to 2; index 5 with count 0 is valid and removes nothing.
  if (index < 0 || count < 0 || index > size || count > size - index) return E_INVALIDARG;
  members_.erase(members_.begin() + index, members_.begin() + index + count);
  return S_OK;
}

HRESULT CCollectionObject::RemoveAllGeometries() {
  members_.clear();
  return S_OK;
}

HRESULT CCollectionObject::ReplaceGeometry(LONG index, IGeometry* part) {
  if (!part) return E_POINTER;
  if (index < 0 || index >= static_cast<LONG>(members_.size())) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    kest::ComPtr<IGeometry> stored;
    HRESULT hr = Accept(part, &stored);
    if (FAILED(hr)) return hr;
    // The old member is released only after the new one is held: replacing item i by itself is
    // safe.
    members_[static_cast<size_t>(index)] = std::move(stored);
    return S_OK;
  });
}

HRESULT CCollectionObject::MoveMembers(double dx, double dy) {
  if (!Finite(dx, dy)) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    std::vector<IUnknown*> moved;
    for (const auto& m : members_) {
      // COM guarantees one IUnknown pointer per object, so comparing these finds repeats. Without
      // the check, a part listed twice would shift by 2 * dx. The raw pointers stay valid because
      // members_ holds the objects.
      auto unk = kest::QueryTo<IUnknown>(m.get());
      if (std::find(moved.begin(), moved.end(), unk.get()) != moved.end()) continue;
      moved.push_back(unk.get());
      auto t = kest::QueryTo<IGeometryTransform>(m.get());
      if (!t) return E_INVALIDARG;
      HRESULT hr = t->Move(dx, dy);
      // Members moved before the failure stay moved.
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  });
}

// Relies on points and codes having one entry per part. The new parts are gathered in a local
// vector, so a part that cannot be built leaves the old members in place.
HRESULT CCollectionObject::AssignParts(const DecodedArrays& arrays, bool ring) {
  std::vector<kest::ComPtr<IGeometry>> parts;
  for (size_t i = 0; i < arrays.points.size(); ++i) {
    PartData part;
    HRESULT hr = BuildPart(arrays.points[i], arrays.codes[i], &part);
    if (FAILED(hr)) return hr;
    parts.push_back(NewPart(ring, std::move(part)));
  }
  members_ = std::move(parts);
  return S_OK;
}

}  // namespace kest::platform
