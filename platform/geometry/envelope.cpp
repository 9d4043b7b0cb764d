/*
 * Keeps four raw bounds and a flag that says whether the envelope has been given coordinates.
 * Single puts collect in puts_ until every bound has arrived, while Set, Assign and a write
 * through EditableBox replace the whole box at once. The shared operations of CGeometryObject read
 * the outcome through GetView, so box_ and box_.set must agree after each change.
 */
#include "geometry/envelope.h"

#include <cmath>

#include "geometry/creators.h"

namespace kest::platform {

namespace {
constexpr unsigned kAllBounds = 0xF;
}  // namespace

HRESULT CreateEnvelope(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CEnvelope>(outer, iid, ppv);
}

kest::ComPtr<IGeometry> NewEnvelope(const plane::Box& raw) {
  auto obj = kest::MakeObject<CEnvelope>();
  obj->Set(raw);
  return kest::ComPtr<IGeometry>(static_cast<IEnvelope*>(obj.get()));
}

void CEnvelope::Set(const plane::Box& raw) {
  box_ = raw;
  // Marks every bound as put or none, so that puts_ matches box_.set and later single puts start
  // from a consistent state.
  puts_ = raw.set ? kAllBounds : 0;
  if (!raw.set) box_ = plane::Box{};
}

HRESULT CEnvelope::Get(const double& field, double* v) {
  if (!v) return E_POINTER;
  *v = field;
  return S_OK;
}

// The bounds may come in any order: xmin, xmax and ymin give 1 | 4 | 2 = 7, and the box stays
// unset until ymax adds 8. A NaN or infinity is refused before the field or puts_ changes.
HRESULT CEnvelope::Put(double& field, unsigned bit, double v) {
  if (!std::isfinite(v)) return E_INVALIDARG;
  field = v;
  puts_ |= bit;
  if (puts_ == kAllBounds) box_.set = true;  // a set box stays set
  return S_OK;
}

HRESULT CEnvelope::get_XMin(double* v) {
  return Get(box_.xmin, v);
}
HRESULT CEnvelope::put_XMin(double v) {
  return Put(box_.xmin, 1, v);
}
HRESULT CEnvelope::get_YMin(double* v) {
  return Get(box_.ymin, v);
}
HRESULT CEnvelope::put_YMin(double v) {
  return Put(box_.ymin, 2, v);
}
HRESULT CEnvelope::get_XMax(double* v) {
  return Get(box_.xmax, v);
}
HRESULT CEnvelope::put_XMax(double v) {
  return Put(box_.xmax, 4, v);
}
HRESULT CEnvelope::get_YMax(double* v) {
  return Get(box_.ymax, v);
}
HRESULT CEnvelope::put_YMax(double v) {
  return Put(box_.ymax, 8, v);
}

// Signed, because the bounds are raw: xmin 10 and xmax 4 give -6.
HRESULT CEnvelope::get_Width(double* v) {
  if (!v) return E_POINTER;
  *v = box_.xmax - box_.xmin;
  return S_OK;
}

HRESULT CEnvelope::get_Height(double* v) {
  if (!v) return E_POINTER;
  *v = box_.ymax - box_.ymin;
  return S_OK;
}

HRESULT CEnvelope::Union(IEnvelope* other) {
  if (!other) return E_POINTER;
  GeometryView o;
  if (!ViewOf(other, &o) || o.type != kGeometryEnvelope) return E_INVALIDARG;
  if (!o.box.set) return S_OK;
  // With no bounds of its own to extend, the envelope takes over the other's raw bounds, in
  // whatever order they were put.
  if (!box_.set) {
    Set(o.box);
    return S_OK;
  }
  // The other's bounds may be reversed, so both of them are compared: 0..4 joined with xmin 7 and
  // xmax 3 becomes 0..7.
  box_.xmin = std::min(box_.xmin, std::min(o.box.xmin, o.box.xmax));
  box_.ymin = std::min(box_.ymin, std::min(o.box.ymin, o.box.ymax));
  box_.xmax = std::max(box_.xmax, std::max(o.box.xmin, o.box.xmax));
  box_.ymax = std::max(box_.ymax, std::max(o.box.ymin, o.box.ymax));
  return S_OK;
}

HRESULT CEnvelope::Move(double dx, double dy) {
  // Refused before the first addition, so a bad offset leaves all four bounds as they were.
  if (!Finite(dx, dy)) return E_INVALIDARG;
  box_.xmin += dx;
  box_.xmax += dx;
  box_.ymin += dy;
  box_.ymax += dy;
  return S_OK;
}

void CEnvelope::GetView(GeometryView* view) noexcept {
  view->type = kGeometryEnvelope;
  view->set = box_.set;
  view->box = box_;
}

plane::Box* CEnvelope::EditableBox() noexcept {
  // Whoever writes through this pointer writes the whole box, set or unset; an unset box then
  // needs all four bounds put again.
  puts_ = 0;
  return &box_;
}

HRESULT CEnvelope::Assign(const DecodedArrays& arrays) {
  // Collects the extent of the points of every part. Without points b stays unset, and Set then
  // empties the envelope.
  plane::Box b;
  for (const auto& part : arrays.points)
    for (const plane::Pt& p : part) b.Add(p);
  Set(b);
  return S_OK;
}

}  // namespace kest::platform
