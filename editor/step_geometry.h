// One geometry of a recorded sketch step, held compactly and never changed: the coordinates of
// its points (two doubles a point), its part sizes and one byte a point telling a vertex from an
// arc's through point or the start of a gap, read through the platform's coordinate arrays. A
// step of a 4,000-vertex sketch so takes about 68 kB instead of a platform geometry of 4,000
// segment objects. A geometry that has no coordinate arrays (a geometry bag) is held as a copy
// of its own.
//
// Steps share what they have in common: a step's before-geometry is, as a rule, the previous
// step's after-geometry, and the two steps then hold the same CStepGeometry (see
// CKestOperation::SetBeforeGeometry).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kestplatform/geometry.h"
#include "kestrt/unknown.h"

namespace kest::edit {

class CStepGeometry {
 public:
  // A compact copy of geometry: E_INVALIDARG for null; a geometry that gives neither its
  // coordinate arrays nor a clone returns the failure. Nothing is held on failure.
  [[nodiscard]] static HRESULT Make(IGeometry* geometry, std::shared_ptr<const CStepGeometry>* out);

  // A new platform geometry with the content, exactly as it was given (every coordinate, arc
  // through points, gaps, empty parts and lone points).
  [[nodiscard]] HRESULT ToGeometry(IGeometry** out) const;

  // True when both hold the same content, compared exactly.
  bool SameContent(const CStepGeometry& other) const noexcept;

  // The bytes held, for the benchmarks and tests of the memory a sketch takes.
  size_t HeldBytes() const noexcept;

 private:
  CStepGeometry() = default;

  // The geometry type code and, after it, the part count and each part's point count, as the
  // coordinate arrays give them.
  std::vector<LONG> header_;
  std::vector<double> coordinates_;
  // One kCoord* code a point.
  std::vector<uint8_t> codes_;
  // Set instead of the arrays for a geometry without coordinate arrays.
  kest::ComPtr<IGeometry> copy_;
};

}  // namespace kest::edit
