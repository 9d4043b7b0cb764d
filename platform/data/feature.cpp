/*
 * Keeps one row in memory and carries it back to its table. The shape is decoded from its blob on
 * first use and then lives as a geometry object that callers may change in place. Beside it stay
 * the shape as first made and, where needed, the decoded blob with its arcs and its Z and M
 * values, so that a write can tell an edit from an untouched shape and restore stored details.
 * Changes reach the table only through Store or Delete, which both need an open edit operation.
 */
#include "data/feature.h"

#include <algorithm>
#include <limits>

#include "data/field_value.h"
#include "data/geometry_bridge.h"

namespace kest::platform::data {

namespace {

// The geometry types a class of the shape type takes, and the one it keeps as is.
bool Accepts(LONG class_type, LONG type) {
  switch (class_type) {
    case kGeometryPoint:
    case kGeometryText:
    case kGeometryMultipoint:
      return type == kGeometryPoint || type == kGeometryMultipoint;
    case kGeometryPolyline:
      return type == kGeometryPolyline || type == kGeometryPath || type == kGeometryLine ||
             type == kGeometryCircularArc;
    case kGeometryPolygon:
      return type == kGeometryPolygon || type == kGeometryRing || type == kGeometryEnvelope;
    default:
      return type == kGeometryPoint || type == kGeometryMultipoint || type == kGeometryPolyline ||
             type == kGeometryPolygon || type == kGeometryPath || type == kGeometryRing ||
             type == kGeometryLine || type == kGeometryCircularArc || type == kGeometryEnvelope ||
             type == kGeometryBag;
  }
}

// put_Shape clones a geometry of this type and rebuilds other accepted ones, except in a
// kGeometryBag class, which clones whatever it accepts. A text class holds plain points.
LONG NaturalType(LONG class_type) {
  return class_type == kGeometryText ? kGeometryPoint : class_type;
}

}  // namespace

// The counted reference keeps the class alive, so the plain pointer beside it stays valid. A
// caller that read the row earlier must pass the data version of that moment; with the current
// one, StoredRowChanged would miss a commit made in between.
CFeature::CFeature(CFeatureClass* cls, int64_t oid, RowValues row, std::optional<TextStyle> text,
                   bool stored, std::optional<int64_t> data_version, std::optional<Shape> decoded)
    : cls_ref_(static_cast<IFeatureClass*>(cls)),
      cls_(cls),
      oid_(oid),
      row_(std::move(row)),
      data_version_(data_version ? *data_version : cls->store().DataVersion()),
      exists_(stored),
      row_is_stored_(stored),
      text_(text.value_or(TextStyle{})),
      predecoded_(std::move(decoded)) {}

// Without a stored row there is no digest, and StoredRowChanged compares that state too. Once row_
// is edited a digest can no longer be made from it, so put_Value calls this before its change and
// the cached result serves from then on.
std::optional<uint64_t> CFeature::StoredDigest() {
  if (!exists_) return std::nullopt;
  if (!stored_digest_ && row_is_stored_) stored_digest_ = FeatureStore::RowDigest(row_);
  return stored_digest_;
}

kest::ComPtr<IFeature> CFeature::New(CFeatureClass* cls, int64_t oid, RowValues row,
                                     std::optional<TextStyle> text, bool stored,
                                     std::optional<int64_t> data_version,
                                     std::optional<Shape> decoded) {
  auto* obj = new kest::ComObject<CFeature>(cls, oid, std::move(row), std::move(text), stored,
                                            data_version, std::move(decoded));
  return kest::ComPtr<IFeature>(static_cast<IFeature*>(obj));
}

// Decodes once, whatever the outcome, because the flag is set first. A NULL column simply means no
// shape; a value of another type, a blob that does not decode and a shape that MakeGeometry
// refuses end as unreadable.
void CFeature::LoadShape() {
  if (shape_loaded_) return;
  shape_loaded_ = true;
  const SqlValue& stored = row_[static_cast<size_t>(info().geom_index)];
  if (IsNull(stored)) return;
  const SqlBlob* blob = std::get_if<SqlBlob>(&stored);
  std::optional<Shape> shape;
  // This path leaves zm_ untouched, so a blob with Z or M values must not arrive with a predecoded
  // shape: the values would be lost when a changed shape is written.
  if (predecoded_) {
    shape = std::move(predecoded_);  // a flat shape: no Z or M values
    predecoded_.reset();
  } else if (blob) {
    shape = DecodeBlob(*blob, &zm_);
  }
  if (!shape) {
    unreadable_ = true;  // kept as stored, never replaced by what we could make of it
    return;
  }
  try {
    shape_ = MakeGeometry(*shape);
    // A flat shape of straight segments without empty parts is what the object reads back,
    // exactly; only arcs, empty parts and Z or M values need the object read.
    const bool same = !shape->HasArcs() && !zm_.z && !zm_.m &&
                      std::none_of(shape->paths.begin(), shape->paths.end(),
                                   [](const Path& p) { return p.segments.empty(); });
    if (same && shape->kind != ShapeKind::kPoint && shape->kind != ShapeKind::kMultipoint) {
      loaded_ = std::move(*shape);
      return;
    }
    loaded_ = ShapeOf(shape_.get());
  } catch (const HResultError&) {
    shape_ = nullptr;
    loaded_.reset();
    unreadable_ = true;
    return;
  }
  if (shape->HasArcs() || zm_.z || zm_.m) decoded_ = std::move(shape);
}

HRESULT CFeature::get_OID(LONG* oid) {
  if (!oid) return E_POINTER;
  *oid = 0;
  // The id is held in 64 bits. With a 32-bit LONG, 2147483647 still passes and 2147483648 gives
  // the error, with the output left at 0.
  if (oid_ < std::numeric_limits<LONG>::min() || oid_ > std::numeric_limits<LONG>::max())
    return E_DB_ID_OUT_OF_RANGE;
  *oid = static_cast<LONG>(oid_);
  return S_OK;
}

HRESULT CFeature::get_Shape(IGeometry** shape) {
  if (!shape) return E_POINTER;
  *shape = nullptr;
  return kest::Boundary([&]() -> HRESULT {
    LoadShape();
    if (!shape_ && unreadable_ && !shape_set_) return E_DB_SHAPE_UNREADABLE;
    // The caller gets the feature's own object. Changes made to it need no put_Shape, since Store
    // compares the object with loaded_ and finds them.
    return shape_.CopyTo(shape);
  });
}

HRESULT CFeature::put_Shape(IGeometry* shape) {
  return kest::Boundary([&]() -> HRESULT {
    // Loaded even though it is about to be replaced: Store compares the new shape with the stored
    // one and carries over its Z and M values and unchanged arcs.
    LoadShape();
    if (!shape) {
      shape_ = nullptr;
      shape_set_ = true;
      return S_OK;
    }
    LONG type = 0;
    if (FAILED(shape->get_GeometryType(&type))) return E_INVALIDARG;
    LONG class_type = info().shape_type;
    if (!Accepts(class_type, type)) return E_INVALIDARG;
    kest::ComPtr<IGeometry> copy;
    if (type == NaturalType(class_type) || class_type == kGeometryBag) {
      kest::ComPtr<IClone> clone = kest::QueryTo<IClone>(shape);
      kest::ComPtr<IClone> cloned;
      if (!clone || FAILED(clone->Clone(cloned.put())) || !cloned) return E_INVALIDARG;
      copy = cloned.As<IGeometry>();
    } else {
      // Another kind of the class's family (a ring for a polygon class, a line for a polyline
      // class, a point for a point-set class) becomes an object of the class's own kind.
      Shape s = ShapeOf(shape);
      if (class_type == kGeometryMultipoint) s.kind = ShapeKind::kMultipoint;
      // A set of points fits a single-point class only when it holds no more than one: one point
      // becomes a plain point, two are refused.
      if (class_type == kGeometryPoint || class_type == kGeometryText) {
        if (s.points.size() > 1) return E_INVALIDARG;
        s.kind = ShapeKind::kPoint;
      }
      copy = MakeGeometry(s);
    }
    if (!copy) return E_INVALIDARG;
    shape_ = copy;
    shape_set_ = true;
    return S_OK;
  });
}

ZmOutput CFeature::ZmFor(const Shape& shape) const {
  ZmOutput out;
  out.z = zm_.z;
  out.m = zm_.m;
  if (!out.z && !out.m) return out;
  using Values = std::array<double, 2>;
  std::map<std::pair<double, double>, Values> old;
  // Lookup is by exact position and emplace keeps the first entry, so where two old vertices share
  // a place, the values of the first stand for both.
  for (const auto& [xy, v] : zm_.vertices) old.emplace(std::pair{xy.x, xy.y}, v);
  auto find = [&](XY p) -> std::optional<Values> {
    auto it = old.find({p.x, p.y});
    if (it == old.end()) return std::nullopt;
    return it->second;
  };
  // Resolves one chain of vertices: where it was, else where the vertex it replaces was, else
  // from its neighbours (the one before, or for leading vertices the first one after).
  auto chain = [&](const std::vector<XY>& now, const std::vector<XY>* before) {
    // Say the old vertices are (0,0) with Z 5 and (10,0) with Z 7. If the second moves to (10,4),
    // the counts match and it takes 7 from its index. If (5,0) is inserted between them, the
    // counts differ, no old chain is passed, and it takes 5 from the vertex before it.
    std::vector<std::optional<Values>> v(now.size());
    for (size_t i = 0; i < now.size(); ++i) {
      v[i] = find(now[i]);
      if (!v[i] && before) v[i] = find((*before)[i]);
    }
    std::optional<Values> last;
    for (auto& x : v) {
      if (!x) x = last;
      last = x;
    }
    std::optional<Values> next;
    for (size_t i = v.size(); i-- > 0;) {
      if (!v[i]) v[i] = next;
      next = v[i];
    }
    for (size_t i = 0; i < now.size(); ++i)
      out.values.emplace(std::pair{now[i].x, now[i].y}, v[i].value_or(Values{0, 0}));
  };
  const Shape* was = decoded_ ? &*decoded_ : nullptr;
  chain(shape.points, was && was->points.size() == shape.points.size() ? &was->points : nullptr);
  auto vertices = [](const Path& p) {
    std::vector<XY> v;
    // Each segment starts where the previous one ended, so only the first adds its start. A
    // straight segment followed by an arc gives 1 + 1 + 2 = 4 vertices.
    for (const Segment& s : p.segments) {
      if (v.empty()) v.push_back(s.from);
      if (s.arc) v.push_back(s.mid);
      v.push_back(s.to);
    }
    return v;
  };
  for (size_t i = 0; i < shape.paths.size(); ++i) {
    std::vector<XY> now = vertices(shape.paths[i]);
    std::vector<XY> before;
    if (was && i < was->paths.size()) before = vertices(was->paths[i]);
    chain(now, before.size() == now.size() ? &before : nullptr);
  }
  return out;
}

bool CFeature::StoredRowChanged() {
  FeatureStore& store = cls_->store();
  int64_t version = store.DataVersion();
  if (version == data_version_) return false;  // no other connection has committed since
  auto now = store.ReadRow(info(), oid_);
  std::optional<uint64_t> digest;
  if (now) digest = FeatureStore::RowDigest(*now);
  // The other commit may have touched different rows, so the digests decide. A row that has
  // vanished, or one that has appeared under the id of a feature not stored yet, counts as changed
  // too, because one side has no digest.
  if (digest != StoredDigest()) return true;
  data_version_ = version;
  return false;
}

// The geometry objects may give an arc another through point than the blob had. An arc still equal
// to its form in loaded_ gets the blob's point back; an edited one matches nothing and keeps its
// own.
Shape CFeature::ShapeToWrite(Shape current) const {
  if (!decoded_ || !loaded_ || !current.HasArcs()) return current;
  // An arc as the geometry objects give it, with the through point the file had for it.
  struct Kept {
    Segment made;
    XY stored_mid;
  };
  std::vector<Kept> kept;
  const Shape& a = *loaded_;
  const Shape& b = *decoded_;
  for (size_t p = 0; p < a.paths.size() && p < b.paths.size(); ++p) {
    const auto& sa = a.paths[p].segments;
    const auto& sb = b.paths[p].segments;
    if (sa.size() != sb.size()) continue;
    for (size_t i = 0; i < sa.size(); ++i)
      if (sa[i].arc && sb[i].arc) kept.push_back({sa[i], sb[i].mid});
  }
  size_t hint = 0;  // arcs mostly come back in their order
  for (Path& path : current.paths)
    for (Segment& s : path.segments) {
      if (!s.arc) continue;
      for (size_t k = 0; k < kept.size(); ++k) {
        // The search starts after the last match and wraps around: with three kept arcs and hint 2
        // it tries 2, 0, 1. With none kept the loop does not run, so the remainder never divides
        // by zero.
        const Kept& c = kept[(hint + k) % kept.size()];
        if (c.made == s) {
          s.mid = c.stored_mid;
          hint = (hint + k + 1) % kept.size();
          break;
        }
      }
    }
  return current;
}

// Works on a copy of the row and takes over the new state only after WriteRow has returned, so a
// failed call keeps the pending edits. Failures of all kinds reach the caller as one code.
HRESULT CFeature::Store() {
  if (!InOperation()) return E_FEATURE_STORE_FAILED;
  HRESULT hr = kest::Boundary([&]() -> HRESULT {
    const TableInfo& t = info();
    RowValues row = row_;
    row[static_cast<size_t>(t.fid_index)] = oid_;
    std::vector<GeomType> curves;
    // The bytes read (or last written) are written again unless the shape changed: a shape read
    // and left alone, one that could not be read, or one put back as it was is never written as
    // we would encode it, which could lose what the other program stored.
    bool write_shape = false;
    std::optional<Shape> current;
    std::optional<Shape> written;
    ZmValues written_zm;
    if (shape_loaded_) {
      if (shape_) current = ShapeOf(shape_.get());
      // Without a geometry object, only an earlier put_Shape(nullptr) asks for a write; an
      // unreadable blob alone does not.
      write_shape = shape_ ? !(loaded_ && *current == *loaded_) : shape_set_;
    }
    if (write_shape) {
      SqlValue& blob = row[static_cast<size_t>(t.geom_index)];
      if (!current) {
        blob = std::monostate{};
      } else {
        // Only shapes that had arcs or Z and M values need more than the shape itself.
        bool keeps = decoded_ || t.z_required || t.m_required;
        if (keeps) written = ShapeToWrite(*current);
        const Shape& out = keeps ? *written : *current;
        ZmOutput zm = ZmFor(out);
        zm.z = zm.z || t.z_required;
        zm.m = zm.m || t.m_required;
        auto encoded = EncodeBlob(out, t.geometry_type, t.srs_id, zm.z || zm.m ? &zm : nullptr);
        if (!encoded) return E_INVALIDARG;  // the column cannot hold this shape
        written_zm.z = zm.z;
        written_zm.m = zm.m;
        for (const auto& [xy, v] : zm.values)
          written_zm.vertices.push_back({{xy.first, xy.second}, v});
        curves = std::move(encoded->extension_types);
        blob = std::move(encoded->blob);
      }
    }
    // Must come before the write and before row_ is replaced, because the check needs the digest
    // of the row as read.
    if (StoredRowChanged()) return E_FEATURE_STORE_FAILED;  // another program's edit stays
    cls_->store().WriteRow(t, oid_, row, t.text_class ? &text_ : nullptr, curves);
    row_ = std::move(row);
    exists_ = true;
    row_is_stored_ = true;
    stored_digest_.reset();
    if (write_shape) {
      loaded_ = std::move(current);
      zm_ = std::move(written_zm);
      decoded_.reset();
      if (written && (written->HasArcs() || zm_.z || zm_.m)) decoded_ = std::move(written);
      unreadable_ = false;
    }
    shape_set_ = false;
    return S_OK;
  });
  return FAILED(hr) ? E_FEATURE_STORE_FAILED : S_OK;
}

// S_FALSE means that no row was deleted. Clearing exists_ makes the feature count as not stored,
// so a later Store expects no row under its id.
HRESULT CFeature::Delete() {
  if (!InOperation()) return E_FEATURE_STORE_FAILED;
  bool deleted = false;
  HRESULT hr = kest::Boundary([&]() -> HRESULT {
    deleted = cls_->store().DeleteRow(info(), oid_);
    exists_ = false;
    stored_digest_.reset();
    return S_OK;
  });
  if (FAILED(hr)) return E_FEATURE_STORE_FAILED;
  return deleted ? S_OK : S_FALSE;
}

HRESULT CFeature::get_Fields(IFields** fields) {
  return cls_->get_Fields(fields);
}

HRESULT CFeature::get_Value(LONG index, VARIANT* value) {
  if (!value) return E_POINTER;
  const TableInfo& t = info();
  if (index < 0 || index >= static_cast<LONG>(t.columns.size())) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    if (index == t.fid_index) {
      if (FAILED(VariantClear(value))) VariantInit(value);
      if (oid_ < std::numeric_limits<LONG>::min() || oid_ > std::numeric_limits<LONG>::max()) {
        value->vt = VT_I8;
        value->llVal = oid_;
      } else {
        value->vt = VT_I4;
        value->lVal = static_cast<LONG>(oid_);
      }
      return S_OK;
    }
    if (index == t.geom_index) {
      LoadShape();
      if (FAILED(VariantClear(value))) VariantInit(value);
      if (!shape_ && unreadable_ && !shape_set_) return E_DB_SHAPE_UNREADABLE;
      if (shape_) {
        value->vt = VT_UNKNOWN;
        value->punkVal = shape_.get();
        value->punkVal->AddRef();
      }
      return S_OK;
    }
    return VariantOf(t.columns[static_cast<size_t>(index)], row_[static_cast<size_t>(index)],
                     value);
  });
}

HRESULT CFeature::put_Value(LONG index, VARIANT value) {
  const TableInfo& t = info();
  if (index < 0 || index >= static_cast<LONG>(t.columns.size())) return E_INVALIDARG;
  const ColumnInfo& c = t.columns[static_cast<size_t>(index)];
  if (c.read_only) return E_ACCESSDENIED;
  if (index == t.geom_index) {
    if (value.vt == VT_EMPTY || value.vt == VT_NULL) return put_Shape(nullptr);
    if (value.vt != VT_UNKNOWN && value.vt != (VT_UNKNOWN | VT_BYREF)) return DISP_E_TYPEMISMATCH;
    IUnknown* unk = value.vt == VT_UNKNOWN ? value.punkVal : *static_cast<IUnknown**>(value.byref);
    kest::ComPtr<IGeometry> g = kest::QueryTo<IGeometry>(unk);
    if (!g) return DISP_E_TYPEMISMATCH;
    return put_Shape(g.get());
  }
  return kest::Boundary([&]() -> HRESULT {
    // Converted first, so that a value whose conversion throws leaves row_, its flag and the
    // digest as they were.
    SqlValue stored = StoredValue(c, value);
    (void)StoredDigest();  // taken while row_ is still the stored row; the result is kept inside
    row_[static_cast<size_t>(index)] = std::move(stored);
    row_is_stored_ = false;
    return S_OK;
  });
}

HRESULT CFeature::get_Class(IFeatureClass** cls) {
  if (!cls) return E_POINTER;
  return cls_ref_.CopyTo(cls);
}

HRESULT CFeature::get_FeatureType(LONG* type) {
  return cls_->get_FeatureType(type);
}

HRESULT CFeature::GetTextStyle(TextStyle* style) {
  if (!style) return E_POINTER;
  if (!info().text_class) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    *style = text_;
    return S_OK;
  });
}

// Changes the copy in memory only; Store passes it on together with the row.
HRESULT CFeature::SetTextStyle(const TextStyle& style) {
  if (!info().text_class) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    text_ = style;
    return S_OK;
  });
}

}  // namespace kest::platform::data
