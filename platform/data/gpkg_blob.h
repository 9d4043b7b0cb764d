// The geometry blob of a GeoPackage: the binary header ("GP", version, flags, srs id, optional
// envelope) followed by ISO well-known binary, with the curve types CIRCULARSTRING, COMPOUNDCURVE,
// CURVEPOLYGON, MULTICURVE and MULTISURFACE.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/shape.h"

namespace kest::platform::data {

// Geometry type names of a geometry column, with their well-known binary codes (CURVE and SURFACE
// are abstract: they name a column, never a stored value).
enum class GeomType : uint32_t {
  kGeometry = 0,
  kPoint = 1,
  kLineString = 2,
  kPolygon = 3,
  kMultiPoint = 4,
  kMultiLineString = 5,
  kMultiPolygon = 6,
  kGeometryCollection = 7,
  kCircularString = 8,
  kCompoundCurve = 9,
  kCurvePolygon = 10,
  kMultiCurve = 11,
  kMultiSurface = 12,
  kCurve = 13,
  kSurface = 14,
};

std::optional<GeomType> ParseGeomTypeName(std::string_view name);  // case-insensitive
const char* GeomTypeName(GeomType t);
// True for the types that need a gpkg_geom_<NAME> row in gpkg_extensions.
bool IsExtensionGeomType(GeomType t);

struct BlobHeader {
  bool empty = false;
  bool has_envelope = false;
  Box envelope;
  int32_t srs_id = 0;
  size_t wkb_offset = 0;
};

// Reads the header of a GeoPackage geometry blob; false when it is not one.
bool ReadBlobHeader(std::span<const uint8_t> blob, BlobHeader* header);

// The Z and M values of a blob's vertices, which a shape does not hold: whether the blob has
// each, and every vertex that has them with its x and y, in the order read (0 for one of the two
// a vertex lacks).
struct ZmValues {
  bool z = false;
  bool m = false;
  std::vector<std::pair<XY, std::array<double, 2>>> vertices;
};

// Decodes a blob (header and well-known binary) or bare well-known binary. Nothing for malformed
// input, for extended blobs, for types other than those named above (TIN, TRIANGLE, ...), for
// geometry collections that mix points, curves and surfaces, for compound curves whose members
// do not join, for one-point line strings and for coordinates that are not finite. zm, when
// given, receives the blob's Z and M values.
std::optional<Shape> DecodeBlob(std::span<const uint8_t> blob, ZmValues* zm = nullptr);
std::optional<Shape> DecodeWkb(std::span<const uint8_t> wkb, ZmValues* zm = nullptr);

// The Z and M values to write: which of the two, and the values of each vertex by its x and y
// (0 for a vertex not listed).
struct ZmOutput {
  bool z = false;
  bool m = false;
  std::map<std::pair<double, double>, std::array<double, 2>> values;
};

// True when every coordinate of the shape and its bounds are finite.
bool IsFinite(const Shape& shape);

struct EncodedBlob {
  std::vector<uint8_t> blob;
  std::vector<GeomType> extension_types;  // curve types written, for gpkg_extensions
};

// Encodes a shape for a column of the given type, choosing the most specific stored type the
// column allows; nothing when the shape does not fit the column (say, two paths for LINESTRING)
// or is not finite.
std::optional<EncodedBlob> EncodeBlob(const Shape& shape, GeomType column, int32_t srs_id,
                                      const ZmOutput* zm = nullptr);

}  // namespace kest::platform::data
