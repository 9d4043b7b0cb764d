/*
 * Moves copies of one or more geometries with the pointer. Start clones and reads the members
 * before it begins the move at the anchor, Image builds their picture at the present offset, and
 * Stop passes them to StopMove for the result. Because the shapes are read once in Start, Image
 * works on plain coordinates and leaves the geometry objects alone.
 */
#include "display/move_geometry_feedback.h"

#include "display/creators.h"
#include "display/object_factory.h"

namespace kest::platform::display {

void AppendByKind(const FlatShape& shape, const SymbolDesc& marker, const SymbolDesc& line,
                  const SymbolDesc& fill, std::vector<ImageItem>* image) {
  // One shape read from a bag can mix points, lines and areas, and each kind takes a different
  // symbol.
  FlatShape points, lines, areas;
  points.type = lines.type = areas.type = shape.type;
  points.points = shape.points;
  for (const Part& part : shape.parts) {
    if (part.lone) {
      // A part of one point has no segments to stroke or fill, so it gets the marker even when it
      // belongs to a polygon.
      points.points.push_back(part.point);
    } else {
      (part.area ? areas : lines).parts.push_back(part);
    }
  }
  if (!areas.Empty()) image->push_back({std::move(areas), fill});
  if (!lines.Empty()) image->push_back({std::move(lines), line});
  if (!points.Empty()) image->push_back({std::move(points), marker});
}

HRESULT CMoveGeometryFeedback::put_LineSymbol(ISymbol* symbol) {
  if (!symbol) return E_POINTER;
  line_ = symbol;
  return S_OK;
}

HRESULT CMoveGeometryFeedback::put_FillSymbol(ISymbol* symbol) {
  if (!symbol) return E_POINTER;
  fill_ = symbol;
  return S_OK;
}

HRESULT CMoveGeometryFeedback::put_MarkerSymbol(ISymbol* symbol) {
  if (!symbol) return E_POINTER;
  marker_ = symbol;
  return S_OK;
}

HRESULT CMoveGeometryFeedback::Start(IUnknown* geometries, IPoint* anchor) {
  if (!geometries || !anchor) return E_POINTER;
  Pt a;
  if (!PointCoords(anchor, &a)) return E_INVALIDARG;
  auto geometry = kest::QueryTo<IGeometry>(geometries);
  if (!geometry) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    // Copies of the members in order: the caller's geometries never move.
    std::vector<kest::ComPtr<IGeometry>> given;
    LONG type = kGeometryNull;
    kest::Check(geometry->get_GeometryType(&type));
    // Only the outer bag is opened. A bag inside it remains one member, which ReadShape flattens.
    if (type == kGeometryBag) {
      auto bag = kest::QueryTo<IGeometryCollection>(geometry.get());
      if (!bag) return E_INVALIDARG;
      LONG n = 0;
      kest::Check(bag->get_GeometryCount(&n));
      for (LONG i = 0; i < n; ++i) {
        kest::ComPtr<IGeometry> member;
        kest::Check(bag->get_Geometry(i, member.put()));
        if (member) given.push_back(member);
      }
    } else {
      given.push_back(geometry);
    }
    std::vector<Member> members;
    for (auto& g : given) {
      Member m;
      kest::Check(CloneGeometry(g.get(), &m.copy));
      kest::Check(ReadShape(m.copy.get(), &m.shape));
      members.push_back(std::move(m));
    }
    // Failures above leave before this point, so the previous members and move are still in place.
    BeginMove(a);
    members_ = std::move(members);
    return S_OK;
  });
}

std::vector<ImageItem> CMoveGeometryFeedback::Image() {
  // The symbols are described on each call, so one replaced during a move shows in the next image.
  const SymbolDesc marker = SymbolOr(marker_.get(), DefaultMarkerSymbol());
  const SymbolDesc line = SymbolOr(line_.get(), DefaultLineSymbol());
  const SymbolDesc fill = SymbolOr(fill_.get(), DefaultFillSymbol());
  std::vector<ImageItem> image;
  // The offset is applied afresh to the shape as read in Start, so rounding does not build up over
  // many pointer moves.
  for (const Member& m : members_) AppendByKind(ShiftedNow(m.shape), marker, line, fill, &image);
  return image;
}

HRESULT CMoveGeometryFeedback::Stop(IGeometryCollection** moved) {
  return StopMove(members_, moved);
}

HRESULT CreateMoveGeometryFeedback(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CMoveGeometryFeedback>(outer, iid, ppv);
}

}  // namespace kest::platform::display
