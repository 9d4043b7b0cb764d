// The shared implementation of the two segment classes, Line and CircularArc: ends that are
// copied in and out, the exact nearest point, and the segment's own content.
#pragma once

#include <type_traits>

#include "geometry/geometry_object.h"

namespace kest::platform {

template <class I>
class TSegment : public TGeometry<I> {
 public:
  // The class decides the kind, not s.arc: an arc given to a line would keep only its two ends.
  // Assign therefore checks the kind before it calls this.
  void Set(const plane::Seg& s) {
    seg_ = s;
    seg_.arc = IsArc();
    if (!seg_.arc) seg_.mid = {};
    set_ = true;
  }

  // ISegment
  [[nodiscard]] HRESULT get_FromPoint(IPoint** point) override {
    return HandOutPoint(seg_.from, point);
  }
  [[nodiscard]] HRESULT put_FromPoint(IPoint* point) override { return PutEnd(point, &seg_.from); }
  [[nodiscard]] HRESULT get_ToPoint(IPoint** point) override {
    return HandOutPoint(seg_.to, point);
  }
  [[nodiscard]] HRESULT put_ToPoint(IPoint* point) override { return PutEnd(point, &seg_.to); }
  [[nodiscard]] HRESULT QueryFromPoint(IPoint* point) override {
    return WritePoint(point, seg_.from);
  }
  [[nodiscard]] HRESULT QueryToPoint(IPoint* point) override { return WritePoint(point, seg_.to); }
  [[nodiscard]] HRESULT get_SegmentType(LONG* type) override {
    if (!type) return E_POINTER;
    *type = IsArc() ? kGeometryCircularArc : kGeometryLine;
    return S_OK;
  }
  [[nodiscard]] HRESULT QueryPointAndDistance(IPoint* point, LONG flag, IPoint* nearest,
                                              double* along, double* distance) override {
    if (!distance) return E_POINTER;
    if (flag != 0 && flag != 1) return E_INVALIDARG;
    plane::Pt p;
    HRESULT hr = PointCoords(point, &p);
    if (FAILED(hr)) return hr;
    const plane::Nearest n = plane::NearestOn(seg_, p);
    if (nearest) {
      hr = WritePoint(nearest, n.point);
      if (FAILED(hr)) return hr;
    }
    if (along) {
      // For a length of 8 and a nearest point 2 along, flag 0 gives 2 and flag 1 gives 0.25. A
      // segment of zero length gives 0 instead of dividing by zero.
      const double len = plane::LengthOf(seg_);
      *along = flag == 0 ? n.along : (len > 0 ? n.along / len : 0.0);
    }
    *distance = n.distance;
    return S_OK;
  }

  // IGeometryTransform
  [[nodiscard]] HRESULT Move(double dx, double dy) override {
    // Checked before any point is touched, so a refused move leaves the segment as it was.
    if (!Finite(dx, dy)) return E_INVALIDARG;
    for (plane::Pt* q : {&seg_.from, &seg_.mid, &seg_.to}) {
      // A line's mid carries no meaning and stays as it is.
      if (q == &seg_.mid && !seg_.arc) continue;
      q->x += dx;
      q->y += dy;
    }
    return S_OK;
  }
  // IGeometryImpl
  void GetView(GeometryView* view) noexcept override {
    view->type = IsArc() ? kGeometryCircularArc : kGeometryLine;
    view->set = set_;
    view->seg = seg_;
  }

 protected:
  static constexpr bool IsArc() { return std::is_same_v<I, ICircularArc>; }

  // One end is enough to mark the segment as set; the other end keeps the value it had. When the
  // point cannot be read, nothing changes.
  HRESULT PutEnd(IPoint* point, plane::Pt* end) {
    plane::Pt p;
    HRESULT hr = PointCoords(point, &p);
    if (FAILED(hr)) return hr;
    *end = p;
    set_ = true;
    return S_OK;
  }

  HRESULT Assign(const DecodedArrays& arrays) override {
    if (arrays.points.size() != 1) return E_INVALIDARG;
    PartData part;
    HRESULT hr = BuildPart(arrays.points[0], arrays.codes[0], &part);
    if (FAILED(hr)) return hr;
    // The data must hold exactly one segment of this class's own kind. seg_ is replaced only after
    // this last test, so bad data leaves the old segment in place.
    if (part.segs.size() != 1 || part.segs[0].arc != IsArc()) return E_INVALIDARG;
    Set(part.segs[0]);
    return S_OK;
  }

  plane::Seg seg_{{}, {}, {}, IsArc()};
  bool set_ = false;
};

}  // namespace kest::platform
