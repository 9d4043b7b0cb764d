// The bridge to GEOS: one GEOS context per thread whose error and notice handlers keep GEOS
// silent, conversion of our geometries to GEOS geometries (arcs densified) and of GEOS areas back
// to polygons. GEOS failures are thrown as kest::HResultError, to be turned into result codes at
// the interface boundary.
#pragma once

#include <geos_c.h>

#include <memory>

#include "geometry/geometry_impl.h"

namespace kest::platform {

// This thread's GEOS context, created on first use and finished when the thread ends.
GEOSContextHandle_t GeosHandle();

struct GeosGeomDeleter {
  void operator()(GEOSGeometry* g) const noexcept;
};
using GeosGeom = std::unique_ptr<GEOSGeometry, GeosGeomDeleter>;

// The sagitta arcs are densified with for exact-minded tests: a millionth of the extent.
double FineSagitta(const plane::Box& bounds);

// Our geometry as a GEOS geometry. Areas (polygons, rings, envelopes) become (multi)polygons,
// whose rings are sorted into shells and holes by nesting (even-odd); a ring that is not closed
// is closed by a straight line. strict keeps every ring, so that a ring too short for GEOS fails
// the conversion (validity); otherwise such rings are left out (they enclose nothing).
GeosGeom ToGeos(const GeometryView& v, double sagitta, bool strict);
GeosGeom GeosPoint(const plane::Pt& p);

// A GEOS predicate's answer; 2 (an exception inside GEOS) throws E_FAIL.
bool GeosAnswer(char result);

// A new Polygon holding the rings of every polygon in g (exterior first, then its holes).
kest::ComPtr<IGeometry> PolygonFromGeos(const GEOSGeometry* g);

}  // namespace kest::platform
