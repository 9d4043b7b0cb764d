// FaceBuilder: the faces that a set of lines encloses. The lines are noded exactly (Planarize),
// GEOS forms the faces from the edges densified, and each face outline is mapped back onto the
// edges it runs along, so that faces keep the lines' own segments and arcs.
#pragma once

#include <vector>

#include "core/platform_object.h"
#include "geometry/part_data.h"
#include "kestplatform/topology.h"
#include "topology/planar_graph.h"

namespace kest::platform::topology {

class CFaceBuilder : public IFaceBuilder, public CPlatformObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(CFaceBuilder)
  KEST_INTERFACE(IFaceBuilder)
  KEST_END_INTERFACE_MAP()

  [[nodiscard]] HRESULT AddLine(VARIANT* counts, VARIANT* coordinates) override;
  [[nodiscard]] HRESULT BuildFaces(LONG mode) override;
  [[nodiscard]] HRESULT get_FaceCount(LONG* count) override;
  [[nodiscard]] HRESULT GetFace(LONG id, VARIANT* counts, VARIANT* coordinates) override;
  [[nodiscard]] HRESULT FacesAtPoint(VARIANT* counts, VARIANT* coordinates,
                                     VARIANT* faceIds) override;

  struct Face {
    std::vector<PartData> rings;  // the outline first, then the holes
    plane::Box box;
  };

 private:
  std::vector<InputPart> lines_;
  std::vector<Face> faces_;
};

}  // namespace kest::platform::topology
