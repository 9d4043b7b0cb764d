// SimplePolygon: the vertex list of a polygon marker's glyph.
#pragma once

#include <vector>

#include "core/platform_object.h"
#include "display/flat_shape.h"
#include "kestplatform/display.h"

namespace kest::platform::display {

// Vertices keep the order in which they were added, and duplicates are accepted.
class CSimplePolygon : public ISimplePolygon, public CPlatformObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(CSimplePolygon)
  KEST_INTERFACE(ISimplePolygon)
  KEST_END_INTERFACE_MAP()

  HRESULT AddVertex(double x, double y) override;
  HRESULT get_VertexCount(LONG* count) override;
  // Both outputs are required; a null pointer or a bad index leaves them unwritten.
  HRESULT GetVertex(LONG index, double* x, double* y) override;
  HRESULT RemoveAllVertices() override;

 private:
  // Not closed by the class: the first vertex is not repeated.
  std::vector<Pt> vertices_;
};

}  // namespace kest::platform::display
