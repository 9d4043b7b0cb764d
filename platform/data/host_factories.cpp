// The host side of the data component: opening databases, making classes and layers, listing
// classes.
#include <algorithm>
#include <cctype>

#include "data/database.h"
#include "data/feature_class.h"
#include "data/field_value.h"
#include "data/layer.h"
#include "kestplatform/data.h"

namespace kest::platform {

using data::CDatabase;
using data::ColumnInfo;
using data::GeomType;
using data::TableInfo;

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The limit counts UTF-8 bytes, not characters, so a name of 128 two-byte letters (256 bytes) is
// refused. The cast to unsigned matters where char is signed: the bytes of multi-byte letters
// would otherwise be negative and count as control characters.
bool ValidName(const std::string& name) {
  return !name.empty() && name.size() <= 255 && std::none_of(name.begin(), name.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20;
  });
}

// Compares the lower-cased name, at its start only: "GPKG_roads" is reserved, "my_gpkg_roads" is
// not.
bool Reserved(const std::string& name) {
  std::string l = Lower(name);
  for (const char* prefix : {"gpkg_", "rtree_", "sqlite_", "kest_"})
    if (l.rfind(prefix, 0) == 0) return true;
  return false;
}

// sqlite_master lists indexes, views and triggers as well as tables, so a name used by any of them
// counts as taken. Both sides are folded by SQL lower(), which makes the match independent of
// ASCII case.
bool NameTaken(data::Connection& db, const std::string& name) {
  data::Statement st = db.Prepare("SELECT 1 FROM sqlite_master WHERE lower(name) = lower(?)");
  st.Bind(1, std::string_view(name));
  return st.Step();
}

// Lines and areas get the multi-part curve types, so that one column type covers shapes with one
// or several parts, straight or curved. Describe has already refused unknown shape types, so from
// there the default case means polygons.
GeomType ColumnTypeFor(LONG shape_type) {
  switch (shape_type) {
    case kGeometryPoint:
    case kGeometryText:
      return GeomType::kPoint;
    case kGeometryMultipoint:
      return GeomType::kMultiPoint;
    case kGeometryPolyline:
      return GeomType::kMultiCurve;
    default:
      return GeomType::kMultiSurface;
  }
}

// The table a class description asks for; E_INVALIDARG (thrown) for a bad description.
TableInfo Describe(data::FeatureStore& store, const FeatureClassSpec& spec) {
  // Builds the exception but leaves the throw to each place of use, so every exit from the checks
  // below stays visible as a throw.
  auto bad = [](const char* why) { return kest::HResultError(E_INVALIDARG, why); };
  TableInfo t;
  t.name = kest::Utf16ToUtf8(spec.name);
  if (!ValidName(t.name) || Reserved(t.name)) throw bad("class name");
  switch (spec.shape_type) {
    case kGeometryPoint:
    case kGeometryMultipoint:
    case kGeometryPolyline:
    case kGeometryPolygon:
    case kGeometryText:
      break;
    default:
      throw bad("shape type");
  }
  // The second name is that of the index table for a shape column called "geom":
  // "rtree_roads_geom" for a class "roads". A shape column with a name of its own is checked
  // further down, once its index is known.
  if (NameTaken(store.db(), t.name) || NameTaken(store.db(), "rtree_" + t.name + "_geom"))
    throw bad("name taken");
  // A first pass finds out whether the id and shape fields are described, because the columns made
  // up for missing ones must come before all described fields.
  bool has_oid = false, has_geom = false;
  for (const FieldSpec& f : spec.fields) {
    if (f.type == kFieldOID) has_oid = true;
    if (f.type == kFieldGeometry) has_geom = true;
  }
  if (!has_oid) t.columns.push_back({"fid", "INTEGER", kFieldOID, true, {}, true});
  if (!has_geom) t.columns.push_back({"geom", "", kFieldGeometry, false, {}, false});
  for (const FieldSpec& f : spec.fields) {
    ColumnInfo c;
    c.name = kest::Utf16ToUtf8(f.name);
    if (!ValidName(c.name)) throw bad("field name");
    c.field_type = f.type;
    if (f.type == kFieldOID) {
      // Can only match an id column that came from the description, since the made-up one is added
      // only when there is none. The shape test below works the same way.
      if (std::any_of(t.columns.begin(), t.columns.end(),
                      [](const auto& x) { return x.field_type == kFieldOID; }))
        throw bad("two id fields");
      c.declared_type = "INTEGER";
      c.not_null = true;
      c.read_only = true;
    } else if (f.type == kFieldGeometry) {
      if (std::any_of(t.columns.begin(), t.columns.end(),
                      [](const auto& x) { return x.field_type == kFieldGeometry; }))
        throw bad("two shape fields");
    } else if (f.type >= kFieldShort && f.type <= kFieldDate) {
      c.read_only = f.read_only;
      c.declared_type = f.type == kFieldDate ? "DATETIME" : "";
      // StoredValue is given the column, so its type is set before this call. Whatever code the
      // conversion fails with, the caller gets E_INVALIDARG.
      try {
        c.default_value = data::StoredValue(c, f.default_value);
      } catch (const kest::HResultError&) {
        throw bad("default value");
      }
    } else {
      throw bad("field type");
    }
    t.columns.push_back(std::move(c));
  }
  // Made-up columns take part too: without a described id field, a field named "FID" clashes with
  // the added "fid". The same pass records where the id and shape columns ended up.
  for (size_t i = 0; i < t.columns.size(); ++i) {
    for (size_t j = 0; j < i; ++j)
      if (Lower(t.columns[i].name) == Lower(t.columns[j].name)) throw bad("field names repeat");
    // A text class keeps its texts in columns of these names.
    if (spec.shape_type == kGeometryText)
      for (const char* name : data::kTextColumns)
        if (Lower(t.columns[i].name) == name) throw bad("field names repeat");
    if (t.columns[i].field_type == kFieldOID) t.fid_index = static_cast<int>(i);
    if (t.columns[i].field_type == kFieldGeometry) t.geom_index = static_cast<int>(i);
  }
  // Must follow the loop above, because geom() reads geom_index.
  if (has_geom && NameTaken(store.db(), "rtree_" + t.name + "_" + t.geom().name))
    throw bad("name taken");
  t.geometry_type = ColumnTypeFor(spec.shape_type);
  t.columns[static_cast<size_t>(t.geom_index)].declared_type = data::GeomTypeName(t.geometry_type);
  t.srs_id = data::kUndefinedCartesianSrs;
  t.shape_type = spec.shape_type;
  t.text_class = spec.shape_type == kGeometryText;
  t.reference_scale = t.text_class ? spec.reference_scale : 0;
  // Applies to every shape type, so a negative scale is refused even for a class that would record
  // 0.
  if (spec.reference_scale < 0) throw bad("reference scale");
  return t;
}

}  // namespace

// Like the other entry points here it is noexcept, so an exception that got out would end the
// program; work that can throw therefore runs inside Boundary.
HRESULT OpenDatabase(const char* path, DWORD flags, IDatabaseEdit** db) noexcept {
  if (!db) return E_POINTER;
  *db = nullptr;
  if (!path) return E_POINTER;
  return kest::Boundary([&]() -> HRESULT {
    auto store = std::make_unique<data::FeatureStore>(path, (flags & kOpenCreate) != 0);
    auto* obj = new kest::ComObject<CDatabase>(std::move(store));
    kest::ComPtr<IDatabaseEdit> ref(static_cast<IDatabaseEdit*>(obj));
    *db = ref.Detach();
    return S_OK;
  });
}

// The object behind the database interface is borrowed: OurDatabase lets go of its own reference
// before returning, so the caller must hold the interface during the call.
HRESULT CreateFeatureClass(IUnknown* database, const FeatureClassSpec& spec,
                           IFeatureClass** cls) noexcept {
  if (!cls) return E_POINTER;
  *cls = nullptr;
  CDatabase* db = data::OurDatabase(database);
  if (!db) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    data::FeatureStore& store = db->store();
    // New tables are refused while an edit session is open, before anything is read or written.
    if (store.history().InSession()) return E_UNEXPECTED;
    // Describe only queries the file, so a bad description is thrown out before CreateTable is
    // entered.
    auto table = store.CreateTable(Describe(store, spec));
    return db->ClassOf(table, cls);
  });
}

HRESULT OpenFeatureClass(IUnknown* database, const char16_t* name, IFeatureClass** cls) noexcept {
  if (!cls) return E_POINTER;
  *cls = nullptr;
  CDatabase* db = data::OurDatabase(database);
  if (!db || !name) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    auto table = db->store().FindTable(kest::Utf16ToUtf8(name));
    if (!table) return E_INVALIDARG;
    return db->ClassOf(table, cls);
  });
}

HRESULT ListFeatureClasses(IUnknown* database, std::vector<std::u16string>* names) noexcept {
  if (!names) return E_POINTER;
  CDatabase* db = data::OurDatabase(database);
  if (!db) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    // Gathered in a local list first, so the caller's list keeps its old contents if a conversion
    // throws.
    std::vector<std::u16string> out;
    for (const auto& t : db->store().tables()) out.push_back(kest::Utf8ToUtf16(t->name));
    *names = std::move(out);
    return S_OK;
  });
}

HRESULT MakeLayer(IFeatureClass* cls, VARIANT_BOOL visible, VARIANT_BOOL selectable,
                  const char16_t* where, ILayer** layer) noexcept {
  if (!layer) return E_POINTER;
  *layer = nullptr;
  data::CFeatureClass* c = data::OurClass(cls);
  if (!c) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    kest::ComPtr<ILayer> l =
        data::CLayer::New(c, visible != VARIANT_FALSE, selectable != VARIANT_FALSE);
    // A null clause leaves the layer as New made it. Any other goes through put_WhereClause and
    // its check; on failure the local reference is dropped and the caller's pointer stays null.
    if (where) {
      kest::Bstr clause{std::u16string_view(where)};
      kest::ComPtr<ILayerDefinition> def = l.As<ILayerDefinition>();
      HRESULT hr = def->put_WhereClause(clause.get());
      if (FAILED(hr)) return hr;
    }
    *layer = l.Detach();
    return S_OK;
  });
}

}  // namespace kest::platform
