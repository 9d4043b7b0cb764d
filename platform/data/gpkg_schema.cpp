#include "data/gpkg_schema.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "kestplatform/data.h"

namespace kest::platform::data {

namespace {

constexpr char kRtreeDefinition[] = "http://www.geopackage.org/spec130/#extension_rtree";
constexpr char kGeometryTypesDefinition[] =
    "http://www.geopackage.org/spec130/#extension_geometry_types";
constexpr char kMetadataDefinition[] = "http://www.geopackage.org/spec130/#extension_metadata";
// What this component keeps about a class (its id, shape type, text class and reference scale,
// its fields' defaults and read-only flags) is one row of the standard metadata table per
// feature table, referenced to the table: GIS programs know that table, list no layer for it
// and carry it along. Files of earlier versions kept it in tables of their own (kest_classes,
// kest_fields), which are still read.
constexpr char kOwnMetadataUri[] = "urn:kestedit:class";
constexpr char kOwnExtension[] = "kest_edit_metadata";
constexpr char kOwnDefinition[] =
    "KestEdit editing metadata: kest_text_features (text and text style of each text feature)";

std::string Upper(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes above 127 can have as plain char.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// ---- SQL functions of the R*Tree triggers ----

std::optional<BlobHeader> HeaderOf(sqlite3_value* v) {
  // SQLite does not enforce column types, so a geometry column may hold text or numbers; these
  // give no header, just as NULL does.
  if (sqlite3_value_type(v) != SQLITE_BLOB) return std::nullopt;
  const auto* p = static_cast<const uint8_t*>(sqlite3_value_blob(v));
  std::span<const uint8_t> blob(p, static_cast<size_t>(sqlite3_value_bytes(v)));
  BlobHeader h;
  if (!ReadBlobHeader(blob, &h)) return std::nullopt;
  return h;
}

std::optional<Box> BoundsOf(sqlite3_value* v) {
  if (sqlite3_value_type(v) != SQLITE_BLOB) return std::nullopt;
  const auto* p = static_cast<const uint8_t*>(sqlite3_value_blob(v));
  return BlobBounds(std::span<const uint8_t>(p, static_cast<size_t>(sqlite3_value_bytes(v))));
}

// Answers 1, 0 or NULL. NULL stands for a value that is not a readable geometry, and in the insert
// trigger it makes the WHEN condition NULL as well, so such a row is not indexed.
void StIsEmpty(sqlite3_context* ctx, int, sqlite3_value** argv) {
  auto h = HeaderOf(argv[0]);
  if (!h) {
    sqlite3_result_null(ctx);
    return;
  }
  bool empty = h->empty;
  // Without an envelope, the flag in the header may say non-empty although the content is not,
  // such as a point of two NaN values, so the geometry itself is decoded. With an envelope the
  // header decides and the decoding is saved.
  if (!empty && !h->has_envelope) {
    const auto* p = static_cast<const uint8_t*>(sqlite3_value_blob(argv[0]));
    std::span<const uint8_t> blob(p, static_cast<size_t>(sqlite3_value_bytes(argv[0])));
    auto shape = DecodeWkb(blob.subspan(h->wkb_offset));
    if (!shape) {
      sqlite3_result_null(ctx);
      return;
    }
    empty = shape->IsEmpty();
  }
  sqlite3_result_int(ctx, empty ? 1 : 0);
}

// One body for all four bounds; the member pointer selects the side of the box at compile time.
// NULL is returned when there are no bounds.
template <double Box::*Member>
void StBound(sqlite3_context* ctx, int, sqlite3_value** argv) {
  auto b = BoundsOf(argv[0]);
  if (!b)
    sqlite3_result_null(ctx);
  else
    sqlite3_result_double(ctx, (*b).*Member);
}

// ---- DDL ----

std::string TriggerSql(const TableInfo& t) {
  std::string tq = QuoteIdent(t.name), c = QuoteIdent(t.geom().name), i = QuoteIdent(t.fid().name);
  std::string r = QuoteIdent(t.rtree);
  // Trigger names start with the index name, so tables with differently named indexes do not
  // clash.
  auto name = [&](const char* suffix) { return QuoteIdent(t.rtree + "_" + suffix); };
  // The order must match the columns of the virtual table in CreateFeatureTable: id, minx, maxx,
  // miny, maxy.
  std::string values = "VALUES (NEW." + i + ", ST_MinX(NEW." + c + "), ST_MaxX(NEW." + c +
                       "), ST_MinY(NEW." + c + "), ST_MaxY(NEW." + c + "))";
  std::string sql;
  // Rows with a NULL or empty geometry get no index entry, as they have no bounds.
  sql += "CREATE TRIGGER " + name("insert") + " AFTER INSERT ON " + tq + " WHEN (new." + c +
         " NOT NULL AND NOT ST_IsEmpty(NEW." + c + ")) BEGIN INSERT OR REPLACE INTO " + r + " " +
         values + "; END;\n";
  // Same id and a geometry with content: the entry is replaced, or made if the old geometry was
  // empty.
  sql += "CREATE TRIGGER " + name("update1") + " AFTER UPDATE OF " + c + " ON " + tq +
         " WHEN OLD." + i + " = NEW." + i + " AND (NEW." + c + " NOTNULL AND NOT ST_IsEmpty(NEW." +
         c + ")) BEGIN INSERT OR REPLACE INTO " + r + " " + values + "; END;\n";
  // Same id, but the geometry became NULL or empty, so the entry goes.
  sql += "CREATE TRIGGER " + name("update2") + " AFTER UPDATE OF " + c + " ON " + tq +
         " WHEN OLD." + i + " = NEW." + i + " AND (NEW." + c + " ISNULL OR ST_IsEmpty(NEW." + c +
         ")) BEGIN DELETE FROM " + r + " WHERE id = OLD." + i + "; END;\n";
  // Changed id with content: changing id 5 to 9 deletes entry 5 and writes entry 9. It listens to
  // all columns, because a change of id need not touch the geometry column.
  sql += "CREATE TRIGGER " + name("update3") + " AFTER UPDATE ON " + tq + " WHEN OLD." + i +
         " != NEW." + i + " AND (NEW." + c + " NOTNULL AND NOT ST_IsEmpty(NEW." + c +
         ")) BEGIN DELETE FROM " + r + " WHERE id = OLD." + i + "; INSERT OR REPLACE INTO " + r +
         " " + values + "; END;\n";
  // Changed id without content: entries under both the old and the new id are removed.
  sql += "CREATE TRIGGER " + name("update4") + " AFTER UPDATE ON " + tq + " WHEN OLD." + i +
         " != NEW." + i + " AND (NEW." + c + " ISNULL OR ST_IsEmpty(NEW." + c +
         ")) BEGIN DELETE FROM " + r + " WHERE id IN (OLD." + i + ", NEW." + i + "); END;\n";
  sql += "CREATE TRIGGER " + name("delete") + " AFTER DELETE ON " + tq + " WHEN old." + c +
         " NOT NULL BEGIN DELETE FROM " + r + " WHERE id = OLD." + i + "; END;\n";
  return sql;
}

// The counterpart of FieldTypeOf for new tables: each name returned here is read back by that
// function as the type it came from, such as MEDIUMINT for kFieldLong. Codes without a case of
// their own are declared as TEXT.
const char* DeclaredTypeOf(LONG field_type) {
  switch (field_type) {
    case kFieldShort:
      return "SMALLINT";
    case kFieldLong:
      return "MEDIUMINT";
    case kFieldSingle:
      return "FLOAT";
    case kFieldDouble:
      return "DOUBLE";
    case kFieldDate:
      return "DATETIME";
    case kFieldBlob:
      return "BLOB";
    default:
      return "TEXT";
  }
}

// The field type of a declared column type (GeoPackage names first, then SQLite's affinity).
LONG FieldTypeOf(std::string_view declared) {
  std::string t = Upper(declared);
  // Drops a length, so that TEXT(50) and VARCHAR(20) are compared as TEXT and VARCHAR.
  if (auto paren = t.find('('); paren != std::string::npos) t = t.substr(0, paren);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  if (t == "BOOLEAN" || t == "TINYINT" || t == "SMALLINT") return kFieldShort;
  if (t == "MEDIUMINT" || t == "INT" || t == "INTEGER") return kFieldLong;
  if (t == "FLOAT") return kFieldSingle;
  if (t == "DOUBLE" || t == "REAL") return kFieldDouble;
  if (t == "TEXT") return kFieldString;
  if (t == "DATE" || t == "DATETIME") return kFieldDate;
  if (t == "BLOB" || t.empty()) return kFieldBlob;
  // Must come before the search for INT below, since POINT contains those letters and would
  // otherwise be taken for an integer.
  if (ParseGeomTypeName(t)) return kFieldBlob;  // a second geometry column is only bytes here
  // Follows SQLite's own order of affinity rules, in which INT wins over the text names: BIGINT
  // ends here, and VARCHAR on the next test.
  if (t.find("INT") != std::string::npos) return kFieldLong;
  if (t.find("CHAR") != std::string::npos || t.find("CLOB") != std::string::npos ||
      t.find("TEXT") != std::string::npos)
    return kFieldString;
  if (t.find("REAL") != std::string::npos || t.find("FLOA") != std::string::npos ||
      t.find("DOUB") != std::string::npos)
    return kFieldDouble;
  return kFieldDouble;  // NUMERIC affinity
}

// A default value written in the table's DDL, when it is a plain literal.
SqlValue ParseDdlDefault(const std::string& text) {
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
    std::string out;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
      out.push_back(text[i]);
      // A doubled quote stands for one: after copying the first, the second is skipped, so 'it''s'
      // gives it's. The bound keeps the closing quote from being taken as the second of a pair.
      if (text[i] == '\'' && i + 2 < text.size() && text[i + 1] == '\'') ++i;
    }
    return out;
  }
  int64_t iv;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), iv);
  // For 1.5 the integer parse stops at the point, short of the end, and the text goes on to
  // strtod. An integer too large for 64 bits also goes there and becomes a double.
  if (ec == std::errc() && p == text.data() + text.size()) return iv;
  char* end = nullptr;
  double dv = std::strtod(text.c_str(), &end);
  if (!text.empty() && end == text.c_str() + text.size()) return dv;
  return std::monostate{};  // NULL, CURRENT_TIMESTAMP, expressions: no default of ours
}

// Single and multi types share a shape type, and curves count with their straight counterparts.
// GEOMETRY and GEOMETRYCOLLECTION fall to the default, since they do not settle on one kind.
LONG ShapeTypeOf(GeomType t) {
  switch (t) {
    case GeomType::kPoint:
      return kGeometryPoint;
    case GeomType::kMultiPoint:
      return kGeometryMultipoint;
    case GeomType::kLineString:
    case GeomType::kMultiLineString:
    case GeomType::kCircularString:
    case GeomType::kCompoundCurve:
    case GeomType::kMultiCurve:
    case GeomType::kCurve:
      return kGeometryPolyline;
    case GeomType::kPolygon:
    case GeomType::kMultiPolygon:
    case GeomType::kCurvePolygon:
    case GeomType::kMultiSurface:
    case GeomType::kSurface:
      return kGeometryPolygon;
    default:
      return kGeometryBag;
  }
}

void EnsureExtensionsTable(Connection& db) {
  db.Exec(
      "CREATE TABLE IF NOT EXISTS gpkg_extensions (table_name TEXT, column_name TEXT, "
      "extension_name TEXT NOT NULL, definition TEXT NOT NULL, scope TEXT NOT NULL, "
      "CONSTRAINT ge_tce UNIQUE (table_name, column_name, extension_name));");
}

// ---- class metadata ----

// What the metadata row of a class says.
struct ClassMetadata {
  LONG class_id = 0;
  LONG shape_type = 0;
  bool text_class = false;
  LONG reference_scale = 0;
  struct FieldInfo {
    SqlValue default_value;
    bool read_only = false;
  };
  std::map<std::string, FieldInfo> fields;  // by column name
};

nlohmann::json JsonOf(const SqlValue& v) {
  if (const int64_t* i = std::get_if<int64_t>(&v)) return *i;
  if (const double* d = std::get_if<double>(&v)) return *d;
  if (const std::string* t = std::get_if<std::string>(&v)) return *t;
  return nullptr;
}

SqlValue ValueOfJson(const nlohmann::json& j) {
  if (j.is_number_integer()) return j.get<int64_t>();
  if (j.is_number()) return j.get<double>();
  if (j.is_string()) return j.get<std::string>();
  return std::monostate{};
}

std::string MetadataText(const TableInfo& t) {
  nlohmann::json fields = nlohmann::json::array();
  for (const ColumnInfo& c : t.columns) {
    if (c.field_type == kFieldOID || c.field_type == kFieldGeometry) continue;
    if (IsNull(c.default_value) && !c.read_only) continue;
    fields.push_back(
        {{"name", c.name}, {"default", JsonOf(c.default_value)}, {"read_only", c.read_only}});
  }
  nlohmann::json j = {{"class_id", t.class_id},
                      {"shape_type", t.shape_type},
                      {"text_class", t.text_class},
                      {"reference_scale", t.reference_scale},
                      {"fields", fields}};
  return j.dump();
}

// Reads a metadata row; nothing for text that is not ours (edited by hand, say).
std::optional<ClassMetadata> ParseMetadata(const std::string& text) {
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  auto integer = [&](const char* key) -> std::optional<LONG> {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) return std::nullopt;
    int64_t v = it->get<int64_t>();
    if (v < 0 || v > 0x7FFFFFFF) return std::nullopt;
    return static_cast<LONG>(v);
  };
  ClassMetadata m;
  auto id = integer("class_id");
  auto shape = integer("shape_type");
  // Ids stay below the largest LONG, so that the next id handed out is one too.
  if (!id || !shape || *id == 0 || *id == 0x7FFFFFFF) return std::nullopt;
  switch (*shape) {
    case kGeometryPoint:
    case kGeometryMultipoint:
    case kGeometryPolyline:
    case kGeometryPolygon:
    case kGeometryText:
    case kGeometryBag:
      break;
    default:
      return std::nullopt;
  }
  m.class_id = *id;
  m.shape_type = *shape;
  m.reference_scale = integer("reference_scale").value_or(0);
  auto text_class = j.find("text_class");
  m.text_class = text_class != j.end() && text_class->is_boolean() && text_class->get<bool>();
  auto fields = j.find("fields");
  if (fields != j.end() && fields->is_array()) {
    for (const nlohmann::json& f : *fields) {
      if (!f.is_object() || !f.contains("name") || !f["name"].is_string()) continue;
      ClassMetadata::FieldInfo info;
      if (f.contains("default")) info.default_value = ValueOfJson(f["default"]);
      info.read_only =
          f.contains("read_only") && f["read_only"].is_boolean() && f["read_only"].get<bool>();
      m.fields[f["name"].get<std::string>()] = std::move(info);
    }
  }
  return m;
}

// The metadata rows of our classes, by lower-case table name (the newest row of a table).
std::map<std::string, ClassMetadata> ReadClassMetadata(const Connection& db) {
  std::map<std::string, ClassMetadata> out;
  if (!db.TableExists("gpkg_metadata") || !db.TableExists("gpkg_metadata_reference")) return out;
  Statement st = db.Prepare(
      "SELECT lower(r.table_name), m.metadata FROM gpkg_metadata m JOIN gpkg_metadata_reference r "
      "ON r.md_file_id = m.id WHERE m.md_standard_uri = ? AND r.reference_scope = 'table' "
      "ORDER BY m.id");
  st.Bind(1, std::string_view(kOwnMetadataUri));
  while (st.Step()) {
    if (auto m = ParseMetadata(st.Text(1))) out[st.Text(0)] = std::move(*m);
  }
  return out;
}

void EnsureMetadataTables(Connection& db) {
  db.Exec(
      "CREATE TABLE IF NOT EXISTS gpkg_metadata (id INTEGER CONSTRAINT m_pk PRIMARY KEY ASC "
      "NOT NULL, md_scope TEXT NOT NULL DEFAULT 'dataset', md_standard_uri TEXT NOT NULL, "
      "mime_type TEXT NOT NULL DEFAULT 'text/xml', metadata TEXT NOT NULL DEFAULT '');"
      "CREATE TABLE IF NOT EXISTS gpkg_metadata_reference (reference_scope TEXT NOT NULL, "
      "table_name TEXT, column_name TEXT, row_id_value INTEGER, timestamp DATETIME NOT NULL "
      "DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')), md_file_id INTEGER NOT NULL, "
      "md_parent_id INTEGER, CONSTRAINT crmr_mfi_fk FOREIGN KEY (md_file_id) REFERENCES "
      "gpkg_metadata(id), CONSTRAINT crmr_mpi_fk FOREIGN KEY (md_parent_id) REFERENCES "
      "gpkg_metadata(id));");
  EnsureExtensionsTable(db);
  Statement st = db.Prepare(
      "INSERT OR IGNORE INTO gpkg_extensions VALUES (?, NULL, 'gpkg_metadata', ?, 'read-write')");
  for (const char* table : {"gpkg_metadata", "gpkg_metadata_reference"}) {
    st.Reset();
    st.Bind(1, std::string_view(table));
    st.Bind(2, std::string_view(kMetadataDefinition));
    st.Run();
  }
}

// Writes the metadata row of a class that has none yet.
void RecordClass(Connection& db, const TableInfo& t,
                 const std::map<std::string, ClassMetadata>& known) {
  if (known.count(Lower(t.name))) return;
  Statement md = db.Prepare(
      "INSERT INTO gpkg_metadata (md_scope, md_standard_uri, mime_type, metadata) "
      "VALUES ('featureType', ?, 'application/json', ?)");
  md.Bind(1, std::string_view(kOwnMetadataUri));
  md.Bind(2, MetadataText(t));
  md.Run();
  Statement ref = db.Prepare(
      "INSERT INTO gpkg_metadata_reference (reference_scope, table_name, md_file_id) "
      "VALUES ('table', ?, ?)");
  ref.Bind(1, std::string_view(t.name));
  ref.Bind(2, static_cast<int64_t>(sqlite3_last_insert_rowid(db.get())));
  ref.Run();
}

}  // namespace

// Compares without regard to ASCII case, as SQLite does for column names. Returns -1 when there is
// no such column, so check before indexing.
int TableInfo::FindColumn(std::string_view name) const {
  for (size_t i = 0; i < columns.size(); ++i)
    if (EqualNoCase(columns[i].name, name)) return static_cast<int>(i);
  return -1;
}

void RegisterGeometryFunctions(sqlite3* db) {
  // Deterministic lets SQLite reuse a result for equal arguments. Innocuous permits the functions
  // inside triggers even on a connection that does not trust its schema.
  constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  struct Fn {
    const char* name;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
  };
  const Fn fns[] = {{"ST_IsEmpty", StIsEmpty},
                    {"ST_MinX", StBound<&Box::xmin>},
                    {"ST_MaxX", StBound<&Box::xmax>},
                    {"ST_MinY", StBound<&Box::ymin>},
                    {"ST_MaxY", StBound<&Box::ymax>}};
  // Registration belongs to the connection and is not stored in the file, so it has to be repeated
  // for each connection opened.
  for (const Fn& f : fns) {
    int rc =
        sqlite3_create_function_v2(db, f.name, 1, kFlags, nullptr, f.fn, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) ThrowSqlite(rc, "create function");
  }
}

void EnsureOwnTables(Connection& db) {
  if (db.TableExists(kTextTable)) return;
  db.Exec(
      "CREATE TABLE IF NOT EXISTS kest_text_features (table_name TEXT NOT NULL, "
      "fid INTEGER NOT NULL, text TEXT, font TEXT, size DOUBLE, color INTEGER, style INTEGER, "
      "PRIMARY KEY (table_name, fid));");
  EnsureExtensionsTable(db);
  Statement st =
      db.Prepare("INSERT OR IGNORE INTO gpkg_extensions VALUES (NULL, NULL, ?, ?, 'write-only')");
  st.Bind(1, std::string_view(kOwnExtension));
  st.Bind(2, std::string_view(kOwnDefinition));
  st.Run();
}

void CreateGeoPackage(Connection& db) {
  db.Exec("SAVEPOINT kest_create_file");
  try {
    db.Exec(
        "PRAGMA application_id = 1196444487;"
        "PRAGMA user_version = 10300;"
        "CREATE TABLE gpkg_spatial_ref_sys (srs_name TEXT NOT NULL, "
        "srs_id INTEGER NOT NULL PRIMARY KEY, organization TEXT NOT NULL, "
        "organization_coordsys_id INTEGER NOT NULL, definition TEXT NOT NULL, description TEXT);"
        "CREATE TABLE gpkg_contents (table_name TEXT NOT NULL PRIMARY KEY, "
        "data_type TEXT NOT NULL, identifier TEXT UNIQUE, description TEXT DEFAULT '', "
        "last_change DATETIME NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')), "
        "min_x DOUBLE, min_y DOUBLE, max_x DOUBLE, max_y DOUBLE, srs_id INTEGER, "
        "CONSTRAINT fk_gc_r_srs_id FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys(srs_id));"
        "CREATE TABLE gpkg_geometry_columns (table_name TEXT NOT NULL, column_name TEXT NOT NULL, "
        "geometry_type_name TEXT NOT NULL, srs_id INTEGER NOT NULL, z TINYINT NOT NULL, "
        "m TINYINT NOT NULL, CONSTRAINT pk_geom_cols PRIMARY KEY (table_name, column_name), "
        "CONSTRAINT uk_gc_table_name UNIQUE (table_name), "
        "CONSTRAINT fk_gc_tn FOREIGN KEY (table_name) REFERENCES gpkg_contents(table_name), "
        "CONSTRAINT fk_gc_srs FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys (srs_id));"
        "INSERT INTO gpkg_spatial_ref_sys VALUES ('Undefined cartesian SRS', -1, 'NONE', -1, "
        "'undefined', 'undefined cartesian coordinate reference system');"
        "INSERT INTO gpkg_spatial_ref_sys VALUES ('Undefined geographic SRS', 0, 'NONE', 0, "
        "'undefined', 'undefined geographic coordinate reference system');"
        "INSERT INTO gpkg_spatial_ref_sys VALUES ('WGS 84 geodetic', 4326, 'EPSG', 4326, "
        "'GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563,"
        "AUTHORITY[\"EPSG\",\"7030\"]],AUTHORITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0,"
        "AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\","
        "\"9122\"]],AXIS[\"Latitude\",NORTH],AXIS[\"Longitude\",EAST],"
        "AUTHORITY[\"EPSG\",\"4326\"]]', "
        "'longitude/latitude coordinates in decimal degrees on the WGS 84 spheroid');");
    db.Exec("RELEASE kest_create_file");
  } catch (...) {
    (void)sqlite3_exec(db.get(), "ROLLBACK TO kest_create_file; RELEASE kest_create_file", nullptr,
                       nullptr, nullptr);
    throw;
  }
}

bool IsGeoPackage(const Connection& db) {
  // The id alone is not enough: the two core tables must exist as well.
  int64_t app = db.QueryInt("PRAGMA application_id");
  // Files of GeoPackage 1.0 and 1.1 carry "GP10" and "GP11".
  if (app != kGpkgApplicationId && app != 0x47503130 && app != 0x47503131) return false;
  return db.TableExists("gpkg_spatial_ref_sys") && db.TableExists("gpkg_contents");
}

std::vector<TableInfo> LoadCatalog(const Connection& db) {
  std::vector<TableInfo> out;
  if (!db.TableExists("gpkg_geometry_columns")) return out;
  bool own = db.TableExists("kest_classes") && db.TableExists("kest_fields");
  bool extensions = db.TableExists("gpkg_extensions");
  std::map<std::string, ClassMetadata> metadata = ReadClassMetadata(db);
  Statement tables = db.Prepare(
      "SELECT c.table_name, g.column_name, g.geometry_type_name, g.srs_id, g.z, g.m "
      "FROM gpkg_contents c JOIN gpkg_geometry_columns g "
      "ON lower(c.table_name) = lower(g.table_name) "
      "WHERE c.data_type = 'features' ORDER BY c.rowid");
  LONG next_id = 1;
  if (own)
    next_id =
        static_cast<LONG>(std::clamp<int64_t>(
            db.QueryInt(
                "SELECT max(class_id) FROM kest_classes WHERE class_id BETWEEN 1 AND 2147483646"),
            0, 0x7FFFFFFE)) +
        1;
  for (const auto& [name, m] : metadata) next_id = std::max(next_id, m.class_id + 1);
  std::set<LONG> used_ids;
  while (tables.Step()) {
    TableInfo t;
    t.name = tables.Text(0);
    std::string geom = tables.Text(1);
    t.geometry_type = ParseGeomTypeName(tables.Text(2)).value_or(GeomType::kGeometry);
    t.srs_id = static_cast<int32_t>(tables.Int64(3));
    t.z_required = tables.Int64(4) == 1;
    t.m_required = tables.Int64(5) == 1;
    if (!db.TableExists(t.name)) continue;
    Statement cols = db.Prepare("PRAGMA table_info(" + QuoteIdent(t.name) + ")");
    int pk_count = 0;
    while (cols.Step()) {
      ColumnInfo c;
      c.name = cols.Text(1);
      c.declared_type = Upper(cols.Text(2));
      c.not_null = cols.Int64(3) != 0;
      bool pk = cols.Int64(5) != 0;
      if (pk) ++pk_count;
      if (pk && c.declared_type == "INTEGER") {
        c.field_type = kFieldOID;
        c.read_only = true;
        t.fid_index = static_cast<int>(t.columns.size());
      } else if (EqualNoCase(c.name, geom)) {
        c.field_type = kFieldGeometry;
        t.geom_index = static_cast<int>(t.columns.size());
      } else {
        c.field_type = FieldTypeOf(c.declared_type);
        c.read_only = c.field_type == kFieldBlob;
        if (!cols.IsNull(4)) c.default_value = ParseDdlDefault(cols.Text(4));
      }
      t.columns.push_back(std::move(c));
    }
    if (t.fid_index < 0 || pk_count != 1 || t.geom_index < 0) continue;  // not a feature table
    t.shape_type = ShapeTypeOf(t.geometry_type);
    t.class_id = 0;
    auto m = metadata.find(Lower(t.name));
    // An id another table took already (a file edited by hand) is not taken twice.
    if (m != metadata.end() && !used_ids.insert(m->second.class_id).second) m = metadata.end();
    if (m != metadata.end()) {
      t.class_id = m->second.class_id;
      t.shape_type = m->second.shape_type;
      t.text_class = m->second.text_class;
      t.reference_scale = m->second.reference_scale;
      for (const auto& [column, info] : m->second.fields) {
        int i = t.FindColumn(column);
        if (i < 0) continue;
        ColumnInfo& c = t.columns[static_cast<size_t>(i)];
        if (c.field_type == kFieldOID || c.field_type == kFieldGeometry) continue;
        c.default_value = info.default_value;
        c.read_only = c.read_only || info.read_only;
      }
    } else if (own) {
      Statement cls = db.Prepare(
          "SELECT class_id, shape_type, text_class, reference_scale FROM kest_classes "
          "WHERE table_name = ?");
      cls.Bind(1, std::string_view(t.name));
      if (cls.Step()) {
        int64_t id = cls.Int64(0);
        if (id > 0 && id < 0x7FFFFFFF && !used_ids.count(static_cast<LONG>(id)))
          t.class_id = static_cast<LONG>(id);
        t.shape_type = static_cast<LONG>(cls.Int64(1));
        t.text_class = cls.Int64(2) != 0;
        t.reference_scale = static_cast<LONG>(cls.Int64(3));
      }
      Statement fields = db.Prepare(
          "SELECT column_name, default_value, read_only FROM kest_fields WHERE table_name = ?");
      fields.Bind(1, std::string_view(t.name));
      while (fields.Step()) {
        int i = t.FindColumn(fields.Text(0));
        if (i < 0) continue;
        ColumnInfo& c = t.columns[static_cast<size_t>(i)];
        if (c.field_type == kFieldOID || c.field_type == kFieldGeometry) continue;
        c.default_value = fields.Value(1);
        c.read_only = c.read_only || fields.Int64(2) != 0;
      }
    }
    if (t.class_id == 0) {
      while (used_ids.count(next_id)) ++next_id;
      t.class_id = next_id++;
    }
    used_ids.insert(t.class_id);
    if (t.text_class) {
      // The text columns of a text class are the feature's text, not fields.
      bool all = true;
      for (const char* name : kTextColumns) all = all && t.FindColumn(name) >= 0;
      if (all) {
        t.text_in_table = true;
        std::string fid = t.fid().name, g = t.geom().name;
        std::erase_if(t.columns, [](const ColumnInfo& c) {
          for (const char* name : kTextColumns)
            if (EqualNoCase(c.name, name)) return true;
          return false;
        });
        t.fid_index = t.FindColumn(fid);
        t.geom_index = t.FindColumn(g);
      }
    }
    if (extensions) {
      std::string rtree = "rtree_" + t.name + "_" + t.geom().name;
      Statement ext = db.Prepare(
          "SELECT 1 FROM gpkg_extensions WHERE lower(table_name) = lower(?) AND "
          "lower(column_name) = lower(?) AND extension_name = 'gpkg_rtree_index'");
      ext.Bind(1, std::string_view(t.name));
      ext.Bind(2, std::string_view(t.geom().name));
      if (ext.Step() && db.TableExists(rtree)) t.rtree = rtree;
    }
    out.push_back(std::move(t));
  }
  return out;
}

// Records the curve types that a column holds, and can be called again with the same types: the
// unique key of table, column and extension name turns repeats into no-ops. The gpkg_extensions
// table must exist.
void RegisterGeometryTypes(Connection& db, const TableInfo& t, const std::vector<GeomType>& types) {
  if (types.empty()) return;
  Statement st =
      db.Prepare("INSERT OR IGNORE INTO gpkg_extensions VALUES (?, ?, ?, ?, 'read-write')");
  for (GeomType type : types) {
    // SQLite refuses to bind to a statement that has been stepped and not reset.
    st.Reset();
    st.Bind(1, std::string_view(t.name));
    st.Bind(2, std::string_view(t.geom().name));
    st.Bind(3, std::string("gpkg_geom_") + GeomTypeName(type));
    st.Bind(4, std::string_view(kGeometryTypesDefinition));
    st.Run();
  }
}

void CreateFeatureTable(Connection& db, const TableInfo& t,
                        const std::vector<TableInfo>& existing) {
  db.Exec("SAVEPOINT kest_create_class");
  try {
    EnsureExtensionsTable(db);
    std::string ddl = "CREATE TABLE " + QuoteIdent(t.name) + " (";
    for (size_t i = 0; i < t.columns.size(); ++i) {
      const ColumnInfo& c = t.columns[i];
      if (i) ddl += ", ";
      ddl += QuoteIdent(c.name) + " ";
      if (c.field_type == kFieldOID)
        ddl += "INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL";
      else if (c.field_type == kFieldGeometry)
        ddl += GeomTypeName(t.geometry_type);
      else
        ddl += DeclaredTypeOf(c.field_type);
    }
    if (t.text_in_table)
      ddl +=
          ", \"text\" TEXT, \"text_font\" TEXT, \"text_size\" DOUBLE, \"text_color\" INTEGER, "
          "\"text_style\" INTEGER";
    ddl += ")";
    db.Prepare(ddl).Run();

    Statement contents = db.Prepare(
        "INSERT INTO gpkg_contents (table_name, data_type, identifier, description, last_change, "
        "srs_id) VALUES (?, 'features', ?, '', strftime('%Y-%m-%dT%H:%M:%fZ','now'), ?)");
    contents.Bind(1, std::string_view(t.name));
    contents.Bind(2, std::string_view(t.name));
    contents.Bind(3, static_cast<int64_t>(t.srs_id));
    contents.Run();
    Statement columns = db.Prepare("INSERT INTO gpkg_geometry_columns VALUES (?, ?, ?, ?, 0, 0)");
    columns.Bind(1, std::string_view(t.name));
    columns.Bind(2, std::string_view(t.geom().name));
    columns.Bind(3, std::string_view(GeomTypeName(t.geometry_type)));
    columns.Bind(4, static_cast<int64_t>(t.srs_id));
    columns.Run();
    if (IsExtensionGeomType(t.geometry_type)) RegisterGeometryTypes(db, t, {t.geometry_type});

    db.Prepare("CREATE VIRTUAL TABLE " + QuoteIdent(t.rtree) +
               " USING rtree(id, minx, maxx, miny, maxy)")
        .Run();
    db.Exec(TriggerSql(t).c_str());
    Statement rtree = db.Prepare(
        "INSERT INTO gpkg_extensions VALUES (?, ?, 'gpkg_rtree_index', ?, 'write-only')");
    rtree.Bind(1, std::string_view(t.name));
    rtree.Bind(2, std::string_view(t.geom().name));
    rtree.Bind(3, std::string_view(kRtreeDefinition));
    rtree.Run();

    EnsureMetadataTables(db);
    std::map<std::string, ClassMetadata> known = ReadClassMetadata(db);
    for (const TableInfo& x : existing) RecordClass(db, x, known);
    RecordClass(db, t, known);
    db.Exec("RELEASE kest_create_class");
  } catch (...) {
    (void)sqlite3_exec(db.get(), "ROLLBACK TO kest_create_class; RELEASE kest_create_class",
                       nullptr, nullptr, nullptr);
    throw;
  }
}

std::optional<Box> BlobBounds(std::span<const uint8_t> blob) {
  BlobHeader h;
  if (!ReadBlobHeader(blob, &h) || h.empty) return std::nullopt;
  if (h.has_envelope) return h.envelope;
  auto shape = DecodeWkb(blob.subspan(h.wkb_offset));
  if (!shape || shape->IsEmpty()) return std::nullopt;
  return ShapeBounds(*shape);
}

}  // namespace kest::platform::data
