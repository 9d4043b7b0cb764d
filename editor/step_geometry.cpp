/*
 * Turns a platform geometry into flat arrays of type, part sizes, coordinates and point codes, and
 * builds a new geometry from them on request. Make picks one of two forms: the arrays when the
 * type has a class to be rebuilt in and the object offers ICoordinateArrays, otherwise a clone.
 * ToGeometry and SameContent tell the forms apart by whether copy_ is set.
 */
#include "editor/step_geometry.h"

#include <cstring>
#include <new>

#include "editor/variant_array.h"
#include "kestrt/automation.h"
#include "kestrt/boundary.h"
#include "kestrt/creation.h"

namespace kest::edit {
namespace {

using kest::ComPtr;

// The class a geometry of a type is rebuilt in; null for the types kept as a copy.
const CLSID* ClassOfType(LONG type) noexcept {
  // Make and ToGeometry both rely on this choice: a type listed here is stored as arrays when it
  // can be, and is later created from the class returned. A new case therefore needs a class that
  // accepts PutCoordinateArrays.
  switch (type) {
    case kGeometryPoint:
      return &CLSID_Point;
    case kGeometryPath:
      return &CLSID_Path;
    case kGeometryPolygon:
      return &CLSID_Polygon;
    case kGeometryMultipoint:
      return &CLSID_Multipoint;
    case kGeometryPolyline:
      return &CLSID_Polyline;
    case kGeometryLine:
      return &CLSID_Line;
    case kGeometryCircularArc:
      return &CLSID_CircularArc;
    case kGeometryRing:
      return &CLSID_Ring;
    default:
      return nullptr;  // envelopes, bags and anything else
  }
}

// A new one-dimensional array of count elements of vt in a variant.
HRESULT NewArray(VARTYPE vt, size_t count, kest::Variant* out, void** data) {
  SAFEARRAY* array = SafeArrayCreateVector(vt, 0, static_cast<ULONG>(count));
  if (!array) return E_OUTOFMEMORY;
  HRESULT hr = SafeArrayAccessData(array, data);
  if (FAILED(hr)) {
    (void)SafeArrayDestroy(array);  // clean-up: the access failure is returned
    return hr;
  }
  // The data stays where it is and the variant owns it; out is a new variant of the caller that
  // holds nothing of its own to clear.
  (void)SafeArrayUnaccessData(array);
  (void)VariantClear(out);
  out->vt = static_cast<VARTYPE>(VT_ARRAY | vt);
  out->parray = array;
  return S_OK;
}

}  // namespace

// The result is built aside and handed to out as the last step, so a failure on the way leaves the
// caller's pointer as it was.
HRESULT CStepGeometry::Make(IGeometry* geometry, std::shared_ptr<const CStepGeometry>* out) {
  if (!geometry || !out) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    std::shared_ptr<CStepGeometry> made(new CStepGeometry());
    LONG type = kGeometryNull;
    HRESULT hr = geometry->get_GeometryType(&type);
    if (FAILED(hr)) return hr;
    auto arrays = kest::QueryTo<ICoordinateArrays>(geometry);
    if (ClassOfType(type) && arrays) {
      CDoubleArrayVariant coordinates;
      CLongArrayVariant counts;
      hr = arrays->QueryCoordinateArrays(&coordinates, &counts, nullptr);
      if (FAILED(hr)) return hr;
      const LONG n = counts.GetCount();
      const LONG* c = counts.GetData();
      // The counts array holds the type, the number of parts, one size for each part, then one
      // code for each point.
      if (n < 2 || !c || c[0] != type || c[1] < 0 || n < 2 + c[1]) return E_UNEXPECTED;
      const size_t parts = static_cast<size_t>(c[1]);
      // What remains after the two leading values and the part sizes is one code a point. A path
      // with parts of 3 and 2 points has n = 9 and parts = 2, so points = 9 - 2 - 2 = 5 and 10
      // coordinates are expected.
      const size_t points = static_cast<size_t>(n) - 2 - parts;
      if (static_cast<size_t>(coordinates.GetCount()) != 2 * points) return E_UNEXPECTED;
      // Keeps the type, part count and part sizes together: the first 4 values in the example
      // above.
      made->header_.assign(c, c + 2 + parts);
      made->codes_.reserve(points);
      for (size_t i = 0; i < points; ++i)
        made->codes_.push_back(static_cast<uint8_t>(c[2 + parts + i]));
      const double* xy = coordinates.GetData();
      if (points) made->coordinates_.assign(xy, xy + 2 * points);
    } else {
      auto clone = kest::QueryTo<IClone>(geometry);
      if (!clone) return E_NOINTERFACE;
      ComPtr<IClone> copy;
      hr = clone->Clone(copy.put());
      if (FAILED(hr)) return hr;
      // header_ stays empty in this form, so copy_ must be set or ToGeometry would have no type to
      // build from.
      made->copy_ = copy.As<IGeometry>();
      if (!made->copy_) return E_NOINTERFACE;
    }
    *out = std::move(made);
    return S_OK;
  });
}

HRESULT CStepGeometry::ToGeometry(IGeometry** out) const {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  return kest::Boundary([&]() -> HRESULT {
    if (copy_) {
      // Handed out as a copy again: the held one never changes.
      auto clone = copy_.As<IClone>();
      ComPtr<IClone> copy;
      HRESULT hr = clone ? clone->Clone(copy.put()) : E_NOINTERFACE;
      if (FAILED(hr)) return hr;
      auto geometry = copy.As<IGeometry>();
      if (!geometry) return E_NOINTERFACE;
      *out = geometry.Detach();
      return S_OK;
    }
    // An empty header_ stands for kGeometryNull, which has no class, and so ends in E_UNEXPECTED.
    const CLSID* clsid = ClassOfType(header_.empty() ? kGeometryNull : header_[0]);
    if (!clsid) return E_UNEXPECTED;
    ComPtr<ICoordinateArrays> made;
    HRESULT hr =
        CoCreateInstance(*clsid, nullptr, CLSCTX_ALL, IID_ICoordinateArrays, made.put_void());
    if (FAILED(hr)) return hr;
    if (!made) return E_NOINTERFACE;
    kest::Variant coordinates, counts;
    void* xy = nullptr;
    void* c = nullptr;
    hr = NewArray(VT_R8, coordinates_.size(), &coordinates, &xy);
    if (FAILED(hr)) return hr;
    // Joins again what Make split: 4 header values and 5 codes give 9 elements.
    hr = NewArray(VT_I4, header_.size() + codes_.size(), &counts, &c);
    if (FAILED(hr)) return hr;
    if (!coordinates_.empty())
      std::memcpy(xy, coordinates_.data(), coordinates_.size() * sizeof(double));
    LONG* longs = static_cast<LONG*>(c);
    std::memcpy(longs, header_.data(), header_.size() * sizeof(LONG));
    // The codes are held as bytes and the array takes LONGs, so each is widened on its own instead
    // of copied as a block.
    for (size_t i = 0; i < codes_.size(); ++i) longs[header_.size() + i] = codes_[i];
    hr = made->PutCoordinateArrays(&coordinates, &counts, kCoordinateLayoutParts);
    if (FAILED(hr)) return hr;
    auto geometry = made.As<IGeometry>();
    if (!geometry) return E_NOINTERFACE;
    *out = geometry.Detach();
    return S_OK;
  });
}

bool CStepGeometry::SameContent(const CStepGeometry& other) const noexcept {
  // A clone and a set of arrays never compare equal, and a failing IsEqual counts as different.
  // For arrays, 0.0 and -0.0 differ because their bits do.
  if (copy_ || other.copy_) {
    if (!copy_ || !other.copy_) return false;
    auto mine = copy_.As<IClone>();
    auto theirs = other.copy_.As<IClone>();
    VARIANT_BOOL equal = VARIANT_FALSE;
    return mine && theirs && SUCCEEDED(mine->IsEqual(theirs.get(), &equal)) &&
           equal != VARIANT_FALSE;
  }
  // Coordinates compared bit for bit, as IClone::IsEqual compares them exactly.
  return header_ == other.header_ && codes_ == other.codes_ &&
         coordinates_.size() == other.coordinates_.size() &&
         (coordinates_.empty() || std::memcmp(coordinates_.data(), other.coordinates_.data(),
                                              coordinates_.size() * sizeof(double)) == 0);
}

size_t CStepGeometry::HeldBytes() const noexcept {
  // Counts reserved capacity, not just the elements in use; a cloned geometry adds only the
  // pointer to it.
  return sizeof(*this) + header_.capacity() * sizeof(LONG) +
         coordinates_.capacity() * sizeof(double) + codes_.capacity();
}

}  // namespace kest::edit
