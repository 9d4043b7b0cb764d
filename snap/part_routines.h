// Free routines that read and change the parts, points and arcs of platform geometries, and
// tests of what a geometry holds. Every routine checks the indices it is given and answers its
// failure value (null, 0, false or a failure code) for a null argument, an index outside the
// range or a platform call that fails; none reports errors.
#pragma once

#include "kestplatform/geometry.h"
#include "kestrt/guid.h"
#include "snap/envelope2d.h"

// The kind of a shape, as some geometry objects report it beside their geometry type. The
// platform's own geometries do not answer it.
KEST_INTERFACE_ID(IShapeKind, "{6C3F0E52-8B1D-4F57-9E2A-3D1B7C4A5E90}");
struct IShapeKind : IUnknown {
  [[nodiscard]] virtual HRESULT get_Kind(LONG* kind) = 0;
};

namespace kest::edit {

// A new point holding the arc's through point; null without an arc or the point class.
kest::ComPtr<IPoint> GetArcThroughPoint(ICircularArc* arc) noexcept;
// Rebuilds the arc through its start, p and its end (ICircularArc::PutCoordsByThreePoints).
// E_INVALIDARG for a null argument, E_FAIL without the point class.
HRESULT SetArcThroughPoint(ICircularArc* arc, IPoint* p) noexcept;

// The number of parts (or items) of geometry; 0 without a part collection.
LONG GetPartCount(IUnknown* geometry) noexcept;
// Part index as a path (the part itself); null for an index outside [0, count).
kest::ComPtr<IPath> GetPartPath(IUnknown* geometry, LONG index) noexcept;
// The point collection of part index; null as for GetPartPath.
kest::ComPtr<IPointCollection> GetPartPoints(IUnknown* geometry, LONG index) noexcept;
// A new point at vertex index of the part; null for either index outside its range.
kest::ComPtr<IPoint> GetPartPoint(IUnknown* geometry, LONG part, LONG index) noexcept;
// Moves vertex index of the part to p (IPointCollection::UpdatePoint). E_INVALIDARG for a null
// point or a missing part; S_FALSE, nothing changed, for a vertex index outside [0, count).
HRESULT SetPartPoint(IPoint* p, IUnknown* geometry, LONG part, LONG index) noexcept;

// Reads the point count of part index and answers 0 whatever it is.
LONG ProbePartPointCount(IUnknown* geometry, LONG index) noexcept;
// Answers 0 for any three values.
LONG ReservedOfThree(double a, double b, double c) noexcept;

// IShapeKind::get_Kind; 0 when the object does not answer it or the call fails.
LONG GetShapeKind(IUnknown* geometry) noexcept;

// True for a point, envelope, line or circular arc and for the text type; for a path or ring
// that has points; for a multipoint that has members; for polygons, polylines and bags when any
// part or member has content (recursively). False for null and for other types.
bool HasContent(IGeometry* geometry) noexcept;
// True when some item of the collection has content.
bool AnyItemHasContent(IGeometryCollection* items) noexcept;

// The geometry's envelope (IGeometry::get_Envelope) as XMin, YMin, XMax, YMax. E_INVALIDARG for
// a null argument; a failing call returns its code and leaves out unchanged.
HRESULT EnvelopeOf(CEnvelope2D* out, IGeometry* geometry) noexcept;
// Makes env the smallest rectangle that holds the envelope of every item (IGeometry::
// QueryEnvelope). E_INVALIDARG for a null argument; S_FALSE, env unchanged, when no item has an
// envelope.
HRESULT UnionEnvelopes(IGeometryCollection* items, IEnvelope* env) noexcept;
// EnvelopesOverlap of box with the rectangle from the envelope's XMin to XMax and YMin to YMax;
// 0 for a null argument.
int EnvelopeMeetsBox(const CEnvelope2D* box, IEnvelope* envelope) noexcept;

}  // namespace kest::edit
