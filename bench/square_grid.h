// The parcels of the topology benchmarks: a grid of adjacent squares whose sides carry middle
// vertices, so that neighbours share whole runs of vertices.
#pragma once

#include <vector>

namespace kest::bench {

struct XY {
  double x, y;
};

// The closed ring of the square of the side whose lower left corner is (x0, y0): counter-clockwise
// from that corner, per_side segments a side, the first vertex again at the end.
inline std::vector<XY> SquareRing(double x0, double y0, double side, int per_side) {
  std::vector<XY> ring;
  ring.reserve(4 * per_side + 1);
  for (int k = 0; k < per_side; ++k) ring.push_back({x0 + side * k / per_side, y0});
  for (int k = 0; k < per_side; ++k) ring.push_back({x0 + side, y0 + side * k / per_side});
  for (int k = 0; k < per_side; ++k) ring.push_back({x0 + side - side * k / per_side, y0 + side});
  for (int k = 0; k < per_side; ++k) ring.push_back({x0, y0 + side - side * k / per_side});
  ring.push_back(ring.front());
  return ring;
}

}  // namespace kest::bench
