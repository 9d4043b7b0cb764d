/*
 * Decides what a geometry bag may take in and builds geometry objects from type codes. NewGeometry
 * maps a code to a class, NewContainer fills such an object with ready members, and
 * CGeometryBag::Accept uses Holds to walk a candidate's member tree before it is let in.
 */
#include "geometry/geometry_bag.h"

#include "geometry/circular_arc.h"
#include "geometry/creators.h"
#include "geometry/envelope.h"
#include "geometry/line.h"
#include "geometry/multipoint.h"
#include "geometry/path.h"
#include "geometry/point.h"
#include "geometry/polygon.h"
#include "geometry/polyline.h"
#include "geometry/ring.h"

namespace kest::platform {
namespace {

// True when g is target or holds it somewhere among its members.
bool Holds(IGeometry* g, IUnknown* target) {
  // Compares object identity, not content, so an equal copy of target does not count.
  if (kest::SameObject(g, target)) return true;
  GeometryView v;
  // A foreign object cannot be looked into and counts as not holding target. Types without members
  // end the recursion.
  if (!ViewOf(g, &v)) return false;
  for (const auto& m : v.members)
    if (Holds(m.get(), target)) return true;
  return false;
}

}  // namespace

HRESULT CreateGeometryBag(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CGeometryBag>(outer, iid, ppv);
}

kest::ComPtr<IGeometry> NewContainer(LONG type, std::vector<kest::ComPtr<IGeometry>> members) {
  // The type must be that of a container class, because the cast below relies on it.
  kest::ComPtr<IGeometry> g = NewGeometry(type);
  auto impl = kest::QueryTo<IGeometryCollection>(g.get());
  // Every container class derives from CCollectionObject behind IGeometryCollection.
  static_cast<CCollectionObject*>(impl.get())->SetMembers(std::move(members));
  return g;
}

kest::ComPtr<IGeometry> NewGeometry(LONG type) {
  // The primary argument is a null pointer that only carries the type P and is not dereferenced.
  // Casting through P names the base that leads to IGeometry.
  auto make = [](auto obj, auto* primary) {
    using P = std::remove_pointer_t<decltype(primary)>;
    return kest::ComPtr<IGeometry>(static_cast<P*>(obj.get()));
  };
  switch (type) {
    case kGeometryPoint:
      return make(kest::MakeObject<CPoint>(), static_cast<IPoint*>(nullptr));
    case kGeometryPath:
      return make(kest::MakeObject<CPath>(), static_cast<IPath*>(nullptr));
    case kGeometryPolygon:
      return make(kest::MakeObject<CPolygon>(), static_cast<IPolygon*>(nullptr));
    case kGeometryBag:
      return make(kest::MakeObject<CGeometryBag>(), static_cast<IGeometry*>(nullptr));
    case kGeometryMultipoint:
      return make(kest::MakeObject<CMultipoint>(), static_cast<IMultipoint*>(nullptr));
    case kGeometryPolyline:
      return make(kest::MakeObject<CPolyline>(), static_cast<IPolyline*>(nullptr));
    case kGeometryEnvelope:
      return make(kest::MakeObject<CEnvelope>(), static_cast<IEnvelope*>(nullptr));
    case kGeometryLine:
      return make(kest::MakeObject<CLine>(), static_cast<ILine*>(nullptr));
    case kGeometryCircularArc:
      return make(kest::MakeObject<CCircularArc>(), static_cast<ICircularArc*>(nullptr));
    case kGeometryRing:
      return make(kest::MakeObject<CRing>(), static_cast<IRing*>(nullptr));
    default:
      // Thrown rather than returned, so a caller needs kest::Boundary or a handler of its own
      // around it.
      throw kest::HResultError(E_INVALIDARG);
  }
}

HRESULT CGeometryBag::Accept(IGeometry* part, kest::ComPtr<IGeometry>* stored) {
  GeometryView v;
  if (!ViewOf(part, &v)) return E_INVALIDARG;
  // The object has several IUnknown bases. The cast picks one of them, and the query yields the
  // pointer to compare identities with.
  auto self = kest::QueryTo<IUnknown>(static_cast<IGeometry*>(this));
  // If bag A holds bag B, putting A into B is refused, since Holds finds B inside A. Such a cycle
  // would keep the reference counts from reaching zero and make recursive walks like Holds
  // endless. Putting the bag into itself fails on the first comparison.
  if (Holds(part, self.get())) return E_INVALIDARG;
  *stored = part;
  return S_OK;
}

}  // namespace kest::platform
