// The shared implementation of Path and Ring: one part (segments with their own ends, or a lone
// point) reached as points (IPointCollection), as segments (ISegmentCollection) and by its ends
// (IPath). Points and segments given are copied in; those handed out are copies.
#pragma once

#include <type_traits>

#include "geometry/geometry_object.h"

namespace kest::platform {

// The content of one of our segments; E_POINTER for null, E_INVALIDARG for a foreign or unset
// segment.
HRESULT SegmentOf(ISegment* s, plane::Seg* out) noexcept;

template <class I>
class TPart : public TGeometry<I>, public IPointCollection, public ISegmentCollection {
 public:
  // Replaces the whole content without checking it; closure and continuity are up to the caller.
  void Set(PartData part) { part_ = std::move(part); }

  // IPath
  [[nodiscard]] HRESULT get_FromPoint(IPoint** point) override {
    if (!point) return E_POINTER;
    *point = nullptr;
    // An empty part has no vertex 0, which First() needs. The out pointer is already null here, so
    // a failed call leaves no stale value behind.
    if (part_.Empty()) return E_FAIL;
    return HandOutPoint(part_.First(), point);
  }
  [[nodiscard]] HRESULT put_FromPoint(IPoint* point) override { return MoveEnd(point, false); }
  [[nodiscard]] HRESULT get_ToPoint(IPoint** point) override {
    if (!point) return E_POINTER;
    *point = nullptr;
    if (part_.Empty()) return E_FAIL;
    return HandOutPoint(part_.Last(), point);
  }
  [[nodiscard]] HRESULT put_ToPoint(IPoint* point) override { return MoveEnd(point, true); }

  // IPointCollection
  [[nodiscard]] HRESULT get_PointCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = part_.PointCount();
    return S_OK;
  }
  [[nodiscard]] HRESULT get_Point(LONG index, IPoint** point) override {
    if (!point) return E_POINTER;
    *point = nullptr;
    // The count includes the closing end: three segments give four points, so indexes 0 to 3 pass
    // and 4 is refused.
    if (index < 0 || index >= part_.PointCount()) return E_INVALIDARG;
    return HandOutPoint(part_.Vertex(index), point);
  }
  [[nodiscard]] HRESULT AddPoint(IPoint* point) override {
    plane::Pt p;
    HRESULT hr = PointCoords(point, &p);
    if (FAILED(hr)) return hr;
    return kest::Boundary([&]() -> HRESULT {
      part_.AddPoint(p);
      return S_OK;
    });
  }
  [[nodiscard]] HRESULT RemovePoints(LONG index, LONG count) override {
    return kest::Boundary([&]() -> HRESULT { return part_.RemovePoints(index, count); });
  }
  [[nodiscard]] HRESULT RemoveAllPoints() override {
    part_.Clear();
    return S_OK;
  }
  [[nodiscard]] HRESULT UpdatePoint(LONG index, IPoint* point) override {
    plane::Pt p;
    HRESULT hr = PointCoords(point, &p);
    if (FAILED(hr)) return hr;
    return part_.UpdatePoint(index, p);
  }

  // ISegmentCollection
  [[nodiscard]] HRESULT get_SegmentCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(part_.segs.size());
    return S_OK;
  }
  [[nodiscard]] HRESULT get_Segment(LONG index, ISegment** segment) override {
    if (!segment) return E_POINTER;
    *segment = nullptr;
    if (index < 0 || index >= static_cast<LONG>(part_.segs.size())) return E_INVALIDARG;
    // Creating the object can fail, so it happens inside Boundary. QueryInterface supplies the
    // reference that the caller then owns.
    return kest::Boundary([&]() -> HRESULT {
      return NewSegment(part_.segs[static_cast<size_t>(index)])
          ->QueryInterface(IID_ISegment, reinterpret_cast<void**>(segment));
    });
  }
  [[nodiscard]] HRESULT AddSegment(ISegment* segment) override {
    plane::Seg s;
    HRESULT hr = SegmentOf(segment, &s);
    if (FAILED(hr)) return hr;
    return kest::Boundary([&]() -> HRESULT {
      part_.AddSegment(s);
      return S_OK;
    });
  }
  [[nodiscard]] HRESULT InsertSegment(LONG index, ISegment* segment) override {
    plane::Seg s;
    HRESULT hr = SegmentOf(segment, &s);
    if (FAILED(hr)) return hr;
    return kest::Boundary([&]() -> HRESULT { return part_.InsertSegment(index, s); });
  }
  [[nodiscard]] HRESULT RemoveSegments(LONG index, LONG count) override {
    return part_.RemoveSegments(index, count);
  }
  [[nodiscard]] HRESULT RemoveAllSegments() override {
    part_.Clear();
    return S_OK;
  }
  [[nodiscard]] HRESULT ReplaceSegment(LONG index, ISegment* segment) override {
    plane::Seg s;
    HRESULT hr = SegmentOf(segment, &s);
    if (FAILED(hr)) return hr;
    return part_.ReplaceSegment(index, s);
  }

  // IGeometryTransform
  [[nodiscard]] HRESULT Move(double dx, double dy) override {
    // A NaN or infinite shift would spoil the coordinates for good, since no later move could
    // bring them back.
    if (!Finite(dx, dy)) return E_INVALIDARG;
    part_.Move(dx, dy);
    return S_OK;
  }
  // IGeometryImpl
  void GetView(GeometryView* view) noexcept override {
    view->type = IsRing() ? kGeometryRing : kGeometryPath;
    // The view borrows part_ instead of copying it: it is valid only while this object lives, and
    // later edits show through it.
    view->part = &part_;
  }
  // Edits made through this pointer bypass the argument checks of the interface methods.
  PartData* EditablePart() noexcept override { return &part_; }

 protected:
  static constexpr bool IsRing() { return std::is_same_v<I, IRing>; }

  HRESULT MoveEnd(IPoint* point, bool last) {
    plane::Pt p;
    HRESULT hr = PointCoords(point, &p);
    if (FAILED(hr)) return hr;
    // Without this test an empty part would ask for index -1 at its last end. With three segments
    // the last end is vertex 3.
    if (part_.Empty()) return E_FAIL;
    return part_.UpdatePoint(last ? part_.PointCount() - 1 : 0, p);
  }

  // Accepts at most one point list; none at all empties the part.
  HRESULT Assign(const DecodedArrays& arrays) override {
    if (arrays.points.size() > 1) return E_INVALIDARG;
    PartData part;
    if (!arrays.points.empty()) {
      HRESULT hr = BuildPart(arrays.points[0], arrays.codes[0], &part);
      if (FAILED(hr)) return hr;
    }
    // The new part is built aside and moved in only on success, so a failed decode keeps the old
    // content.
    part_ = std::move(part);
    return S_OK;
  }

  PartData part_;
};

}  // namespace kest::platform
