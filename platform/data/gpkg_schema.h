// The GeoPackage schema: the core tables of a new file, the check that a file is a GeoPackage,
// feature tables with their R*Tree spatial index and its standard triggers, the SQL functions
// those triggers call, and the catalogue of feature tables with what this component keeps about
// them in tables of its own (class ids, text classes, field defaults and read-only flags, the
// texts of text features).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/gpkg_blob.h"
#include "data/sqlite_db.h"
#include "kestrt/types.h"

namespace kest::platform::data {

inline constexpr int32_t kGpkgApplicationId = 0x47504B47;  // "GPKG"
inline constexpr int32_t kGpkgUserVersion = 10300;         // GeoPackage 1.3.0
inline constexpr int32_t kUndefinedCartesianSrs = -1;

// The table of the texts and text styles of text features, one row per feature, in files of
// earlier versions; a text class made now keeps them in columns of its own table (kTextColumns),
// where other programs find them to label the points.
inline constexpr char kTextTable[] = "kest_text_features";
inline constexpr const char* kTextColumns[] = {"text", "text_font", "text_size", "text_color",
                                               "text_style"};

struct ColumnInfo {
  std::string name;           // UTF-8, as in the table
  std::string declared_type;  // as declared, upper case
  LONG field_type = 0;        // kField* of kestplatform/data.h
  bool not_null = false;
  SqlValue default_value;  // null: none
  bool read_only = false;
};

struct TableInfo {
  std::string name;
  std::vector<ColumnInfo> columns;  // in table order, the id and shape columns included
  int fid_index = -1;
  int geom_index = -1;
  GeomType geometry_type = GeomType::kGeometry;
  int32_t srs_id = kUndefinedCartesianSrs;
  LONG class_id = 0;
  LONG shape_type = 0;  // kGeometry*
  bool text_class = false;
  LONG reference_scale = 0;
  std::string rtree;           // the R*Tree table's name; empty without a spatial index
  bool z_required = false;     // the shape column must hold Z values (z is 1)
  bool m_required = false;     // the shape column must hold M values (m is 1)
  bool text_in_table = false;  // a text class with kTextColumns (which columns leaves out)

  const ColumnInfo& fid() const { return columns[static_cast<size_t>(fid_index)]; }
  const ColumnInfo& geom() const { return columns[static_cast<size_t>(geom_index)]; }
  // The index of the column of that name, case-insensitively; -1 when none.
  int FindColumn(std::string_view name) const;
};

// The bounds of a geometry blob as the R*Tree triggers index them: from its header's envelope, or
// from its geometry when it has none; nothing for an empty shape or what is not a blob.
std::optional<Box> BlobBounds(std::span<const uint8_t> blob);

// Registers ST_IsEmpty, ST_MinX, ST_MaxX, ST_MinY and ST_MaxY on the connection (the standard
// R*Tree triggers call them on every write of a feature table).
void RegisterGeometryFunctions(sqlite3* db);

// Writes the core tables and required rows of a new GeoPackage and this component's own tables.
void CreateGeoPackage(Connection& db);
// True when the connection's file carries a GeoPackage application id and the core tables.
bool IsGeoPackage(const Connection& db);
// Creates the text table of earlier versions when it is missing.
void EnsureOwnTables(Connection& db);

// Reads every feature table listed in gpkg_contents and gpkg_geometry_columns, in the order of
// gpkg_contents. Tables without an integer primary key are left out.
std::vector<TableInfo> LoadCatalog(const Connection& db);

// A new feature table as described (columns in order, fid_index and geom_index set; names
// checked by the caller), its spatial index and its rows in the core and own tables, all inside
// a savepoint: made whole or not at all. class_id, shape_type, text_class and reference_scale
// are recorded as given; the class ids of the tables in existing are recorded too, so that the
// ids handed out so far stay what they are.
void CreateFeatureTable(Connection& db, const TableInfo& table,
                        const std::vector<TableInfo>& existing);

// Registers the curve geometry types a stored blob used, for the table's shape column.
void RegisterGeometryTypes(Connection& db, const TableInfo& table,
                           const std::vector<GeomType>& types);

}  // namespace kest::platform::data
