// The geometry component's own access to the content of its objects. Every geometry class
// answers IGeometryImpl (an interface id private to the platform); the operations read other
// geometries through it instead of copying them through the public interfaces. A geometry that
// does not answer it is not one of ours and is refused with E_INVALIDARG.
#pragma once

#include <span>
#include <vector>

#include "geometry/part_data.h"
#include "geometry/plane.h"
#include "kestplatform/geometry.h"

namespace kest::platform {

// What one geometry holds, by type: a point, an envelope's raw bounds, a segment, a path's or
// ring's part, or the members of a container (parts of a polyline or polygon, points of a
// multipoint, members of a bag). Valid while the object is alive and unchanged.
struct GeometryView {
  LONG type = kGeometryNull;
  bool set = false;                // points, envelopes and segments: coordinates were given
  plane::Pt point;                 // kGeometryPoint
  plane::Box box;                  // kGeometryEnvelope: raw bounds as put (box.set == set)
  plane::Seg seg;                  // kGeometryLine, kGeometryCircularArc
  const PartData* part = nullptr;  // kGeometryPath, kGeometryRing
  std::span<const kest::ComPtr<IGeometry>> members;  // polyline, polygon, multipoint, bag
};

KEST_INTERFACE_ID(IGeometryImpl, "{04EA8B10-2294-4103-8DBD-2A3BD567580D}");
struct IGeometryImpl : IUnknown {
  virtual void GetView(GeometryView* view) noexcept = 0;
  // The part of a path or ring, to change in place; null for other classes.
  virtual PartData* EditablePart() noexcept = 0;
  // The raw bounds of an envelope, to change in place; null for other classes.
  virtual plane::Box* EditableBox() noexcept = 0;
};

// The view of g; false when g is null or not one of ours.
bool ViewOf(IUnknown* g, GeometryView* view) noexcept;

// New objects, each defined beside its class; they throw std::bad_alloc on exhaustion.
// NewGeometry makes an empty object of the class with that type code (E_INVALIDARG thrown for
// a code without a class).
kest::ComPtr<IGeometry> NewGeometry(LONG type);
kest::ComPtr<IGeometry> NewPoint(const plane::Pt& p);
kest::ComPtr<IGeometry> NewEnvelope(const plane::Box& raw);  // unset when !raw.set
kest::ComPtr<IGeometry> NewSegment(const plane::Seg& s);     // a CircularArc when s.arc
kest::ComPtr<IGeometry> NewPart(bool ring, PartData part);
// A polyline, polygon, multipoint or bag holding exactly these members (not checked).
kest::ComPtr<IGeometry> NewContainer(LONG type, std::vector<kest::ComPtr<IGeometry>> members);

// The arc from a through m to b as a CircularArc given these three points keeps it: a through
// point at the angular midpoint stays as given, any other moves there.
plane::Seg ArcByThreePoints(const plane::Pt& a, const plane::Pt& m, const plane::Pt& b);

}  // namespace kest::platform
