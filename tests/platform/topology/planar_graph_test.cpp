// The noding's model on larger inputs: parcel grids and random lines are noded and joined into
// chains, and the whole model (every node's coordinates, every edge's ends and segments, every
// part's edge uses and start) is reduced to a digest. The digests were taken from the noding as
// it was before its fast paths (twins found through a hash table, collinear neighbours that go
// on from each other kept out of the intersection, the tolerance join's neighbour cursors), so
// a fast path that changes any node, edge or vertex shows here.
#include "topology/planar_graph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using kest::plane::Pt;
using kest::plane::Seg;
using kest::platform::topology::InputPart;
using kest::platform::topology::JoinChains;
using kest::platform::topology::PlanarGraph;
using kest::platform::topology::Planarize;

// FNV-1a over the exact bits of what is added.
class Digest {
 public:
  void Add(uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      h_ ^= (v >> (8 * i)) & 0xFF;
      h_ *= 0x100000001B3ull;
    }
  }
  void Add(double d) {
    uint64_t b = 0;
    std::memcpy(&b, &d, sizeof b);
    Add(b);
  }
  void Add(const Pt& p) {
    Add(p.x);
    Add(p.y);
  }
  uint64_t Value() const { return h_; }

 private:
  uint64_t h_ = 0xCBF29CE484222325ull;
};

uint64_t DigestOf(const PlanarGraph& g) {
  Digest d;
  d.Add(static_cast<uint64_t>(g.nodes.size()));
  for (const Pt& p : g.nodes) d.Add(p);
  d.Add(static_cast<uint64_t>(g.edges.size()));
  for (const auto& e : g.edges) {
    d.Add(static_cast<uint64_t>(e.from));
    d.Add(static_cast<uint64_t>(e.to));
    d.Add(static_cast<uint64_t>(e.segs.size()));
    for (const Seg& s : e.segs) {
      d.Add(s.from);
      d.Add(s.to);
      d.Add(static_cast<uint64_t>(s.arc));
      if (s.arc) d.Add(s.mid);
    }
  }
  for (const auto& p : g.parts) {
    d.Add(static_cast<uint64_t>(p.ring));
    d.Add(static_cast<uint64_t>(static_cast<int64_t>(p.node)));
    if (p.ring) d.Add(p.start);
    d.Add(static_cast<uint64_t>(p.uses.size()));
    for (const auto& u : p.uses) {
      d.Add(static_cast<uint64_t>(u.edge));
      d.Add(static_cast<uint64_t>(u.reversed));
    }
  }
  return d.Value();
}

std::vector<Seg> Lines(const std::vector<Pt>& pts) {
  std::vector<Seg> segs;
  for (size_t i = 1; i < pts.size(); ++i) segs.push_back(Seg::Line(pts[i - 1], pts[i]));
  return segs;
}

// Adjacent squares of side 10 with 12 segments a side, turned by degrees about the origin.
std::vector<InputPart> Grid(int columns, int rows, double degrees) {
  const double c = std::cos(degrees * M_PI / 180), s = std::sin(degrees * M_PI / 180);
  std::vector<InputPart> parts;
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < columns; ++i) {
      const double x0 = i * 10.0, y0 = j * 10.0;
      std::vector<Pt> pts;
      for (int k = 0; k < 12; ++k) pts.push_back({x0 + 10.0 * k / 12, y0});
      for (int k = 0; k < 12; ++k) pts.push_back({x0 + 10, y0 + 10.0 * k / 12});
      for (int k = 0; k < 12; ++k) pts.push_back({x0 + 10 - 10.0 * k / 12, y0 + 10});
      for (int k = 0; k < 12; ++k) pts.push_back({x0, y0 + 10 - 10.0 * k / 12});
      pts.push_back(pts.front());
      for (Pt& p : pts) p = {p.x * c - p.y * s, p.x * s + p.y * c};
      InputPart part;
      part.ring = true;
      part.segs = Lines(pts);
      parts.push_back(std::move(part));
    }
  }
  return parts;
}

// Random walks of 5 steps in a square of 300: four in five go on from the end of the one before,
// every tenth ends in an arc, and every fiftieth doubles back along half its last step.
std::vector<InputPart> Walks(int count) {
  std::mt19937 rng(7);
  auto unit = [&] { return static_cast<double>(rng()) / 4294967296.0; };
  std::vector<InputPart> parts;
  Pt at{0, 0};
  for (int i = 0; i < count; ++i) {
    if (i % 5 == 0) at = {300 * unit(), 300 * unit()};
    InputPart part;
    for (int k = 0; k < 5; ++k) {
      const double a = 2 * M_PI * unit(), len = 5 + 10 * unit();
      const Pt next{at.x + len * std::cos(a), at.y + len * std::sin(a)};
      if (i % 10 == 0 && k == 4) {
        const Pt mid{(at.x + next.x) / 2 - (next.y - at.y) / 4,
                     (at.y + next.y) / 2 + (next.x - at.x) / 4};
        part.segs.push_back(Seg{at, mid, next, true});
      } else {
        part.segs.push_back(Seg::Line(at, next));
      }
      at = next;
    }
    if (i % 50 == 1) {
      const Seg& last = part.segs.back();
      const Pt back{(last.from.x + last.to.x) / 2, (last.from.y + last.to.y) / 2};
      part.segs.push_back(Seg::Line(last.to, back));
      at = back;
    }
    parts.push_back(std::move(part));
  }
  return parts;
}

TEST(PlanarGraphTest, ModelOfLargerInputsIsTheOneTheNodingAlwaysMade) {
  struct Case {
    std::string name;
    std::vector<InputPart> parts;
    double tolerance;
    size_t nodes, edges;
    uint64_t digest;
  };
  const Case cases[] = {
      {"12 x 10 squares", Grid(12, 10, 0), 0, 139, 258, 0x285d91ab4e7146daull},
      {"12 x 10 squares turned 7 degrees", Grid(12, 10, 7), 0, 139, 258, 0x844e02a3f3790176ull},
      {"12 x 10 squares turned 7 degrees, tolerance 0.9", Grid(12, 10, 7), 0.9, 1, 40,
       0xba412a0bbfb902f2ull},
      {"1,500 random walks", Walks(1500), 0, 21392, 40714, 0x959c64582fb4c998ull},
      {"1,500 random walks, tolerance 0.5", Walks(1500), 0.5, 11528, 23785, 0x3e6349b2a6c59273ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlanarGraph g = Planarize(c.parts, c.tolerance);
    JoinChains(&g);
    EXPECT_EQ(g.nodes.size(), c.nodes);
    EXPECT_EQ(g.edges.size(), c.edges);
    EXPECT_EQ(DigestOf(g), c.digest) << std::hex << "0x" << DigestOf(g);
  }
}

// Straight neighbours meet at their shared vertex only: a line that runs on straight (also off
// the axes, where its segments are collinear only within rounding) stays one edge. Neighbours
// that double back along each other still overlap: a ring of three segments that folds back
// (each pair of its segments neighbours) is cut where its second segment ends on its first,
// into two edges.
TEST(PlanarGraphTest, StraightNeighboursAreNotCutAndNeighboursThatDoubleBackAre) {
  struct Case {
    std::string name;
    bool ring;
    std::vector<Pt> pts;
    size_t nodes, edges, uses;
  };
  const Case cases[] = {
      {"straight", false, {{0, 0}, {4, 0}, {7, 0}, {10, 0}}, 2, 1, 1},
      {"straight, turned", false, {{0, 0}, {4, 0.7}, {7, 1.225}, {10, 1.75}}, 2, 1, 1},
      {"line doubled back", false, {{0, 0}, {4, 0}, {10, 0}, {6, 0}}, 2, 2, 2},
      {"ring folded back", true, {{0, 0}, {10, 0}, {6, 0}, {0, 0}}, 1, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputPart part;
    part.ring = c.ring;
    part.segs = Lines(c.pts);
    PlanarGraph g = Planarize({part}, 0);
    JoinChains(&g);
    EXPECT_EQ(g.nodes.size(), c.nodes);
    EXPECT_EQ(g.edges.size(), c.edges);
    ASSERT_EQ(g.parts.size(), 1u);
    EXPECT_EQ(g.parts[0].uses.size(), c.uses);
  }
}

}  // namespace
